#include "document/snapshots.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/test_support.h"

namespace pvtest {
namespace {

namespace fs = std::filesystem;

bool SamePixels(const pv::WorkImage& a, const pv::WorkImage& b) {
    return a.width() == b.width() && a.height() == b.height() && std::memcmp(a.Bytes8(), b.Bytes8(), a.Bytes()) == 0;
}

int FileCount(const fs::path& dir) {
    int n = 0;
    for (auto it = fs::directory_iterator(dir); it != fs::directory_iterator(); ++it) ++n;
    return n;
}

// The thumbnail keeps the picture's proportions with the longer side 100
// and never has a side of 0, however thin the picture.
TEST(SnapshotThumbnail, SizesAtTheExtremes) {
    struct Case {
        int w, h, tw, th;
    } cases[] = {
        {4000, 1000, 100, 25}, {1000, 4000, 25, 100}, {100, 100, 100, 100}, {3, 3, 100, 100},
        {1000, 999, 100, 99},  {5000, 10, 100, 1},    {10, 5000, 1, 100},   {1, 1, 100, 100},
        {200000, 3, 100, 1},   {3, 200000, 1, 100},   {1, 2, 50, 100},
    };
    for (const Case& c : cases) {
        const pv::ThumbSize t = pv::SnapshotThumbnailSize(c.w, c.h);
        EXPECT_EQ(t.width, c.tw) << c.w << "x" << c.h;
        EXPECT_EQ(t.height, c.th) << c.w << "x" << c.h;
    }
    // A made thumbnail of a 1000 x 5 strip is 100 x 1 and readable.
    pv::WorkImage8 thumb;
    pv::MakeThumbnail(MakeTestImage(1000, 5), thumb);
    EXPECT_EQ(thumb.width(), 100);
    EXPECT_EQ(thumb.height(), 1);
}

// Ten snapshots keep the nine newest, listed oldest first; the tenth reuses
// slot 0. Every file goes when the ring dies, and nothing else is left.
TEST(SnapshotRing, RingOrderAndCleanUp) {
    TempDir dir;
    std::vector<pv::WorkImage> pictures;
    {
        pv::SnapshotRing ring(dir.path().string());
        for (int i = 0; i < 10; ++i) {
            pictures.push_back(MakeTestImage(30 + i, 20, false, uint32_t(i + 1)));
            EXPECT_EQ(ring.Take(pictures.back()), i % 9);
        }
        EXPECT_EQ(ring.Count(), 9);
        EXPECT_EQ(ring.NextSlot(), 1);
        const std::vector<int> order = ring.SlotsOldestFirst();
        ASSERT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 0}));
        EXPECT_EQ(FileCount(dir.path()), 18);
        // Slot 0 now holds the tenth picture.
        pv::StoredImageFile f;
        f.Open(ring.ImagePath(0));
        EXPECT_EQ(f.Width(), 39);
        pv::WorkImage back;
        f.ReadInto(back, pv::kReadingSnapshotText);
        EXPECT_TRUE(SamePixels(back, pictures[9]));
        // And its thumbnail file matches the kept one.
        pv::WorkImage8 thumb;
        ASSERT_TRUE(ring.ReadThumbnail(0, thumb));
        EXPECT_EQ(thumb.width(), ring.At(0).thumb.width());
        EXPECT_EQ(std::memcmp(thumb.Data(), ring.At(0).thumb.Data(), thumb.Bytes()), 0);
    }
    EXPECT_EQ(FileCount(dir.path()), 0);
}

// Two documents (two running copies) with their own folders never touch each
// other's files; a name already taken by someone else is not followed.
TEST(SnapshotRing, FilesAreExclusiveToTheirFolder) {
    TempDir a, b;
    pv::SnapshotRing ra(a.path().string()), rb(b.path().string());
    ra.Take(MakeTestImage(20, 20));
    rb.Take(MakeTestImage(20, 20, false, 7));
    rb.RemoveFiles();
    EXPECT_EQ(FileCount(a.path()), 2);
    // A link planted under the temporary name is refused, not written through.
    const std::string victim = a.File("victim");
    { std::ofstream(victim) << "keep"; }
    fs::create_symlink(victim, ra.ImagePath(1) + ".new");
    try {
        ra.Take(MakeTestImage(20, 20));
    } catch (const pv::SnapshotError&) {
    }
    std::ifstream in(victim);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep");
}

// A failed write reports code 2, keeps the slot's earlier snapshot and the
// count, and leaves no partial file.
TEST(SnapshotRing, FailedWriteKeepsWhatWasThere) {
    TempDir dir;
    int writes = 0;
    bool fail = false;
    pv::FileIo io;
    io.pwrite = [&](int fd, const void* d, size_t n, off_t o) -> ssize_t {
        ++writes;
        if (fail && writes > 3) {
            errno = ENOSPC;
            return -1;
        }
        return ::pwrite(fd, d, n, o);
    };
    pv::SnapshotRing ring(dir.path().string(), io);
    const pv::WorkImage first = MakeTestImage(40, 300);
    for (int i = 0; i < 9; ++i) ring.Take(first);
    fail = true;
    writes = 0;
    try {
        ring.Take(MakeTestImage(40, 300, false, 9));
        FAIL() << "the write should fail";
    } catch (const pv::SnapshotError& e) {
        EXPECT_EQ(e.code, 2);
        EXPECT_STREQ(e.Text(), "Could not write to snapshot file");
    }
    EXPECT_EQ(ring.Count(), 9);
    EXPECT_EQ(ring.NextSlot(), 0);
    EXPECT_EQ(FileCount(dir.path()), 18);
    pv::StoredImageFile f;
    f.Open(ring.ImagePath(0));
    pv::WorkImage back;
    f.ReadInto(back, pv::kReadingSnapshotText);
    EXPECT_TRUE(SamePixels(back, first));
}

// Reading back: the tag, and width x height against the file's length, are
// checked before any memory is taken; a missing file is an open failure.
TEST(StoredImageFile, HeadersThatDoNotMatchTheFileAreRefused) {
    TempDir dir;
    pv::SnapshotRing ring(dir.path().string());
    const pv::WorkImage pic = MakeTestImage(16, 12);
    ring.Take(pic);
    std::ifstream in(ring.ImagePath(0), std::ios::binary);
    std::vector<uint8_t> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(good.size(), 26u + 16 * 12 * 6);

    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
        bool refused;
    } cases[] = {
        {"wrong tag", [](auto& b) { b[0] = 'X'; }, true},
        {"truncated rows", [](auto& b) { b.resize(b.size() - 1); }, true},
        {"extra bytes", [](auto& b) { b.push_back(0); }, true},
        {"huge width", [&](auto& b) { put32(b, 18, 1u << 20); }, true},
        {"huge both", [&](auto& b) { put32(b, 18, 65536), put32(b, 22, 65536); }, true},
        {"negative height", [&](auto& b) { put32(b, 22, uint32_t(-12)); }, true},
        {"swapped sides", [&](auto& b) { put32(b, 18, 12), put32(b, 22, 16); }, false},  // same length: accepted
        {"header only", [](auto& b) { b.resize(20); }, true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.spoil(bytes);
        const std::string path = dir.File("spoilt");
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        pv::StoredImageFile f;
        try {
            f.Open(path);
            pv::WorkImage w;
            f.ReadInto(w, pv::kReadingSnapshotText);
            EXPECT_FALSE(c.refused) << c.what;
        } catch (const pv::ErrorTagString& e) {
            EXPECT_TRUE(c.refused) << c.what;
            EXPECT_EQ(e.tag(), pv::Tag::BadFile) << c.what << ": " << e.text();
            EXPECT_EQ(e.user_text(), "Snapshot file is corrupted.") << c.what;
        }
    }
    pv::StoredImageFile missing;
    try {
        missing.Open(dir.File("none"));
        FAIL();
    } catch (const pv::ErrorTagString& e) {
        EXPECT_EQ(e.tag(), pv::Tag::OpenFile);
        EXPECT_EQ(e.user_text(), "Could not open snapshot file.");
    }
}

// Thumbnail files: a missing file or sides outside 1..100 or a length that
// does not match are refused.
TEST(SnapshotRing, ThumbnailFilesAreChecked) {
    TempDir dir;
    pv::SnapshotRing ring(dir.path().string());
    ring.Take(MakeTestImage(2000, 8));  // 100 x 1
    pv::WorkImage8 t;
    ASSERT_TRUE(ring.ReadThumbnail(0, t));
    EXPECT_EQ(t.width(), 100);
    EXPECT_EQ(t.height(), 1);
    EXPECT_FALSE(ring.ReadThumbnail(1, t));  // no such file
    {
        std::fstream f(ring.ThumbPath(0), std::ios::in | std::ios::out | std::ios::binary);
        const char wide[4] = {101, 0, 0, 0};
        f.write(wide, 4);
    }
    EXPECT_FALSE(ring.ReadThumbnail(0, t));
    {
        std::fstream f(ring.ThumbPath(0), std::ios::in | std::ios::out | std::ios::binary);
        const char two[8] = {100, 0, 0, 0, 2, 0, 0, 0};  // claims two rows, holds one
        f.write(two, 8);
    }
    EXPECT_FALSE(ring.ReadThumbnail(0, t));
}

}  // namespace
}  // namespace pvtest
