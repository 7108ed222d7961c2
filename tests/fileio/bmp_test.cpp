/*
 * Tests the BMP reader and writer by building bitmap files byte by byte with BuildBmp from a
 * BmpSpec, writing them to temporary folders or handing them over in memory, then checking the
 * LoadedImage's 8-bit and 16-bit copies and the FileStatus code, caption and message. Round-trip
 * tests write a WorkImage with WriteBmpFile and read it back. Depth tests compare every pixel with
 * an expected function of file row and column, flipping the row order for top-down files. Hostile
 * tests patch one field of a valid file and expect a refusal that leaves both images empty, while
 * FileSizeLimit makes a write fail part way through.
 */
#include "fileio/bmp.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "support/test_support.h"

namespace {

using pv::FileStatus;
using pv::LoadedImage;
using pvtest::TempDir;

// Stores the low 16 bits of x little-endian at v[at] and v[at + 1], so 24 becomes 0x18, 0x00;
// higher bits are dropped and the caller must keep at + 1 inside v.
void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
}
// Stores all four bytes of x little-endian, lowest first; 54 becomes 0x36, 0, 0, 0.
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}
// Reassembles what Put32 wrote, byte at as the lowest.
uint32_t Get32(const std::vector<uint8_t>& v, size_t at) {
    return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 | uint32_t(v[at + 3]) << 24;
}

// A bitmap file assembled field by field. Pixel bytes of stored row `row`
// (file order) and column x come from `pixel`; the caller describes the
// pixel bytes, the builder pads rows and fixes the offsets and the size field.
struct BmpSpec {
    int width = 5;
    int height = 3;  // negative: top-down
    // BuildBmp lays out bit_count / 8 bytes per pixel, so only multiples of 8 give correctly sized
    // rows.
    int bit_count = 24;
    // Written at offset 30; the cases use 3 together with masks.
    uint32_t compression = 0;
    // Written at offset 46, the header's count of palette entries; 0 leaves the count to the
    // reader.
    uint32_t clrUsed = 0;
    // Written at offset 14; the palette starts at 14 + infoSize.
    uint32_t infoSize = 40;
    // Always written from offset 54, but only counted before the palette when infoSize is 40.
    std::vector<uint32_t> masks;       // written after the 40-byte header
    std::vector<uint8_t> palette;      // 4 bytes per entry
    // When empty, every pixel is bytes of zero.
    std::function<std::vector<uint8_t>(int row, int x)> pixel;
};

// Row stride rounds bytesPerPixel x width up to a multiple of 4: 5 pixels of 24 bits are 15 bytes,
// (15 + 3) & ~3 = 16. The pixel offset is 14 + infoSize, plus 4 per mask for a 40-byte header,
// plus the palette, so a 40-byte header with a 256-entry palette gives 1078. Size and offset
// fields always agree with the buffer, so tests that want a broken file patch them afterwards.
std::vector<uint8_t> BuildBmp(const BmpSpec& s) {
    // A negative (top-down) height still stores |height| rows.
    const int rows = s.height < 0 ? -s.height : s.height;
    const size_t bytesPerPixel = size_t(s.bit_count / 8);
    const size_t row_bytes = (bytesPerPixel * size_t(s.width) + 3) & ~size_t(3);
    size_t tables = 14 + s.infoSize;
    if (s.infoSize == 40) tables += 4 * s.masks.size();
    const size_t offBits = tables + s.palette.size();
    // The buffer starts zeroed, so padding and every header field not set below (reserved words,
    // resolutions) stay 0.
    std::vector<uint8_t> f(offBits + row_bytes * size_t(rows), 0);
    f[0] = 'B';
    f[1] = 'M';
    Put32(f, 2, uint32_t(f.size()));
    Put32(f, 10, uint32_t(offBits));
    Put32(f, 14, s.infoSize);
    Put32(f, 18, uint32_t(s.width));
    Put32(f, 22, uint32_t(s.height));
    Put16(f, 26, 1);
    Put16(f, 28, uint32_t(s.bit_count));
    Put32(f, 30, s.compression);
    Put32(f, 46, s.clrUsed);
    // Masks go right after the 40-byte header even when infoSize is larger, landing inside that
    // header's own bytes.
    for (size_t i = 0; i < s.masks.size(); ++i) Put32(f, 54 + 4 * i, s.masks[i]);
    std::copy(s.palette.begin(), s.palette.end(), f.begin() + long(tables));
    for (int r = 0; r < rows; ++r) {
        for (int x = 0; x < s.width; ++x) {
            // The callback's bytes are copied as given at the pixel's offset; it should return
            // bytesPerPixel bytes.
            const std::vector<uint8_t> px = s.pixel ? s.pixel(r, x) : std::vector<uint8_t>(bytesPerPixel, 0);
            std::copy(px.begin(), px.end(), f.begin() + long(offBits + size_t(r) * row_bytes + size_t(x) * bytesPerPixel));
        }
    }
    return f;
}

// Int members let expected values computed in int arithmetic compare directly; the defaulted ==
// compares all three.
struct Bgr {
    int b, g, r;
    bool operator==(const Bgr&) const = default;
};

// Reads the three stored bytes of column x in the given memory row, in b, g, r order.
Bgr Pixel8(const pv::WorkImage8& img, int memRow, int x) {
    const uint8_t* p = img.Row(memRow) + 3 * x;
    return {p[0], p[1], p[2]};
}

// The 8-bit result and the WorkImage must describe the same picture.
void ExpectConsistent(const LoadedImage& img) {
    ASSERT_EQ(img.image16.width(), img.image8.width());
    ASSERT_EQ(img.image16.height(), img.image8.height());
    // Each 16-bit sample must be exactly the 8-bit sample shifted up by 8, with a zero low byte:
    // 0xAB becomes 0xAB00.
    for (int r = 0; r < img.image8.height(); ++r)
        for (int k = 0; k < 3 * img.image8.width(); ++k)
            ASSERT_EQ(img.image16.Row(r)[k], uint16_t(img.image8.Row(r)[k] << 8)) << "row " << r << " sample " << k;
    EXPECT_EQ(img.source_depth, 8);
}

// Sends bytes to the in-memory reader, so refusal tests need no files.
FileStatus ReadBytes(const std::vector<uint8_t>& bytes, LoadedImage& out) {
    return pv::ReadBmpMemory(bytes.data(), bytes.size(), out);
}

// --- writing and reading back ------------------------------------------------

TEST(BmpRoundTrip, EveryRowPaddingAndOneRowImages) {
    TempDir dir;
    // Row lengths 3, 6, 9, 12, 15, 51 and 1920 bytes need every padding from 0 to 3, and two sizes
    // have a single row.
    for (auto [w, h] : {std::pair{1, 1}, {2, 7}, {3, 1}, {4, 4}, {5, 3}, {17, 9}, {640, 2}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        const pv::WorkImage src = pvtest::MakeTestImage(w, h, false, uint32_t(w * 31 + h));
        const std::string path = dir.File("round.bmp");
        std::vector<int> percents;
        // Records each reported percent; they must never fall and must end at 100.
        const FileStatus ws = pv::WriteBmpFile(path, src, [&](int pct, const std::string& msg) {
            EXPECT_EQ(msg, "Writing .BMP File. Please Wait...");
            percents.push_back(pct);
        });
        ASSERT_TRUE(ws.ok()) << ws.message;
        EXPECT_EQ(ws.caption, "Save File");
        EXPECT_EQ(ws.message, "Bitmap File Saved Successfully");
        ASSERT_FALSE(percents.empty());
        EXPECT_EQ(percents.back(), 100);
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));

        const auto bytes = pvtest::ReadFileBytes(path);
        // A 54-byte header and Stride8(w) bytes per row, with no palette.
        EXPECT_EQ(bytes.size(), 54 + pv::Stride8(uint64_t(w)) * uint64_t(h));

        LoadedImage img;
        std::vector<int> loadPercents;
        const FileStatus rs = pv::ReadBmpFile(path, img, [&](int pct, const std::string& msg) {
            EXPECT_EQ(msg, "Loading Image. Please Wait.");
            loadPercents.push_back(pct);
        });
        ASSERT_TRUE(rs.ok()) << rs.message;
        ASSERT_EQ(img.image8.width(), w);
        ASSERT_EQ(img.image8.height(), h);
        for (int r = 0; r < h; ++r)
            for (int k = 0; k < 3 * w; ++k) ASSERT_EQ(img.image8.Row(r)[k], src.Row(r)[k] >> 8);
        ExpectConsistent(img);
        ASSERT_FALSE(loadPercents.empty());
        EXPECT_EQ(loadPercents.back(), 100);
    }
}

TEST(BmpWrite, HeaderFieldsAndZeroPadding) {
    TempDir dir;
    const pv::WorkImage src = pvtest::MakeTestImage(5, 3);
    ASSERT_TRUE(pv::WriteBmpFile(dir.File("h.bmp"), src).ok());
    const auto f = pvtest::ReadFileBytes(dir.File("h.bmp"));
    ASSERT_EQ(f.size(), 54u + 16u * 3u);  // row = ((5 + 1) x 3) & ~3 = 16
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(Get32(f, 2), f.size());
    EXPECT_EQ(Get32(f, 6), 0u);   // reserved words
    EXPECT_EQ(Get32(f, 10), 54u);
    EXPECT_EQ(Get32(f, 14), 40u);
    EXPECT_EQ(Get32(f, 18), 5u);
    EXPECT_EQ(Get32(f, 22), 3u);  // positive: bottom-up
    EXPECT_EQ(f[26] | f[27] << 8, 1);
    EXPECT_EQ(f[28] | f[29] << 8, 24);
    // Offsets 30 to 53 (compression, image size, resolutions and colour counts) must all be 0.
    for (size_t at = 30; at < 54; at += 4) EXPECT_EQ(Get32(f, at), 0u) << "field at " << at;
    for (int r = 0; r < 3; ++r) {
        // With a positive height, file row r holds memory row r.
        EXPECT_EQ(f[54 + 16 * r], src.Row(r)[0] >> 8);  // memory row order
        EXPECT_EQ(f[54 + 16 * r + 15], 0) << "padding of row " << r;
    }
}

TEST(BmpWrite, OverwritesAnExistingFileAndLeavesNothingElse) {
    TempDir dir;
    const std::string path = dir.File("keep.bmp");
    // Ten stale bytes; reading succeeds afterwards only if the writer replaced them all.
    pvtest::WriteFileBytes(path, std::vector<uint8_t>(10, 7));
    ASSERT_TRUE(pv::WriteBmpFile(path, pvtest::MakeTestImage(8, 8)).ok());
    LoadedImage img;
    EXPECT_TRUE(pv::ReadBmpFile(path, img).ok());
    size_t entries = 0;
    // A single entry means no temporary or leftover file sits beside the target.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(BmpWrite, UncreatableFileIsStateTwo) {
    TempDir dir;
    // Three missing nested folders make creation fail.
    const FileStatus st = pv::WriteBmpFile(dir.File("no/such/folder/x.bmp"), pvtest::MakeTestImage(4, 4));
    EXPECT_EQ(st.code, pv::kSaveStatusCreate);
    EXPECT_EQ(st.caption, "Save File");
    // The text, then the reason after a blank line.
    EXPECT_EQ(st.message,
              "The output file could not be created. Make sure you have write permission in this dorectory or file. "
              "The directory might be full.\n\nA new file cannot be created in the folder \"" +
                  dir.File("no/such/folder/") + "\": No such file or directory.");
}

TEST(BmpWrite, EmptyImageIsNotReportedAsSaved) {
    TempDir dir;
    // A default WorkImage is empty; the writer must fail and create no file.
    EXPECT_FALSE(pv::WriteBmpFile(dir.File("e.bmp"), pv::WorkImage{}).ok());
    EXPECT_FALSE(std::filesystem::exists(dir.File("e.bmp")));
}

// A file size limit makes the disk "full" part way through the rows.
class FileSizeLimit {
public:
    // Saves the current limit, ignores SIGXFSZ so that going over the limit makes the write return
    // an error instead of ending the process, then lowers only the soft limit.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = saved_;
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    // Restores the limit first, then the earlier signal handler.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    // The whole pair is saved, so the hard limit comes back unchanged.
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
};

TEST(BmpWrite, PartialWriteFailsRemovesThePartAndKeepsTheOldFile) {
    TempDir dir;
    const std::string path = dir.File("old.bmp");
    const std::vector<uint8_t> old(100, 42);
    pvtest::WriteFileBytes(path, old);
    // 300 x 200 x 3 = 180,000 bytes of rows, far past the 4096-byte limit, so the write fails
    // after the header and a few rows.
    const pv::WorkImage big = pvtest::MakeTestImage(300, 200);  // 180 kB of rows
    FileStatus st;
    {
        FileSizeLimit limit(4096);
        st = pv::WriteBmpFile(path, big);
    }
    EXPECT_EQ(st.code, pv::kSaveStatusUnknown);
    EXPECT_EQ(st.caption, "Save File");
    EXPECT_EQ(st.message, "There was an unknown error when attempting to write the file. The disk may be full.");
    // The old bytes must be intact, so the target must not have been truncated before the write
    // failed.
    EXPECT_EQ(pvtest::ReadFileBytes(path), old);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u) << "the partial file was left behind";

    // A new name: nothing at all remains.
    {
        FileSizeLimit limit(4096);
        st = pv::WriteBmpFile(dir.File("new.bmp"), big);
    }
    EXPECT_FALSE(st.ok());
    EXPECT_FALSE(std::filesystem::exists(dir.File("new.bmp")));
}

// --- reading the depths -------------------------------------------------------

struct DepthCase {
    const char* name;
    BmpSpec spec;
    // Takes the file row, not the memory row; the test does the mapping.
    std::function<Bgr(int fileRow, int x)> expected;
};

// Entry i is blue i, green 255 - i, red i ^ 0x5a, so every channel differs and swapped channels
// show; the fourth byte 0xee must be ignored.
std::vector<uint8_t> GreyPalette256() {
    std::vector<uint8_t> p(1024);
    for (int i = 0; i < 256; ++i) {
        p[4 * i] = uint8_t(i);            // blue
        p[4 * i + 1] = uint8_t(255 - i);  // green
        p[4 * i + 2] = uint8_t(i ^ 0x5a); // red
        p[4 * i + 3] = 0xee;              // ignored
    }
    return p;
}

// A spread of 16-bit values per position; the mask keeps them in range.
uint16_t Value16(int row, int x) { return uint16_t((row * 7919 + x * 104729 + 12345) & 0xffff); }

std::vector<DepthCase> DepthCases() {
    std::vector<DepthCase> c;
    {
        BmpSpec s;
        s.width = 5;  // 3 padding bytes per row
        s.height = 4;
        s.bit_count = 8;
        s.palette = GreyPalette256();
        // The index wraps in uint8_t, which the expected value matches with & 255.
        s.pixel = [](int r, int x) { return std::vector<uint8_t>{uint8_t(r * 60 + x * 13)}; };
        c.push_back({"8-bit palette", s, [](int r, int x) {
                         const int i = (r * 60 + x * 13) & 255;
                         return Bgr{i, 255 - i, i ^ 0x5a};
                     }});
    }
    {
        BmpSpec s;
        s.width = 3;  // odd: 2 padding bytes per row
        s.height = 3;
        s.bit_count = 16;
        s.pixel = [](int r, int x) {
            const uint16_t v = Value16(r, x);
            return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)};
        };
        // 5-5-5: blue is bits 0-4, green 5-9, red 10-14, each moved to the top of its byte with
        // zero low bits and bit 15 ignored; 0x7FFF gives 248, 248, 248.
        c.push_back({"16-bit 5-5-5", s, [](int r, int x) {
                         const int v = Value16(r, x);
                         return Bgr{(v * 8) & 255, (v >> 2) & 248, (v >> 7) & 248};
                     }});
    }
    {
        BmpSpec s;
        s.width = 3;
        s.height = 2;
        s.bit_count = 16;
        s.compression = 3;
        // Each field lands at the top of its byte without filling the low bits, so a full green
        // field 0x3F reads as 252.
        s.masks = {0xF800, 0x07E0, 0x001F};  // red, green, blue: 5-6-5
        s.pixel = [](int r, int x) {
            const uint16_t v = Value16(r, x);
            return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)};
        };
        c.push_back({"16-bit bitfields 5-6-5", s, [](int r, int x) {
                         const int v = Value16(r, x);
                         return Bgr{(v & 0x1F) << 3, ((v >> 5) & 0x3F) << 2, ((v >> 11) & 0x1F) << 3};
                     }});
    }
    {
        BmpSpec s;
        s.width = 5;
        s.height = 3;
        s.bit_count = 32;
        s.pixel = [](int r, int x) {
            // The fourth byte 0x77 must not show in any channel.
            return std::vector<uint8_t>{uint8_t(10 * r + x), uint8_t(100 + x), uint8_t(200 + r), 0x77};
        };
        c.push_back({"32-bit", s, [](int r, int x) { return Bgr{10 * r + x, 100 + x, 200 + r}; }});
    }
    {
        BmpSpec s;
        s.width = 2;
        s.height = 3;
        s.bit_count = 32;
        s.compression = 3;
        // Red in the low byte turns stored bytes (10r + x, 100 + x, 200 + r) into blue 200 + r and
        // red 10r + x.
        s.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};  // red in the low byte
        s.pixel = [](int r, int x) {
            return std::vector<uint8_t>{uint8_t(10 * r + x), uint8_t(100 + x), uint8_t(200 + r), 0x77};
        };
        c.push_back({"32-bit bitfields RGBX", s, [](int r, int x) { return Bgr{200 + r, 100 + x, 10 * r + x}; }});
    }
    {
        BmpSpec s;
        s.width = 3;
        s.height = 2;
        s.bit_count = 24;
        // BuildBmp puts the pixels at 14 + 124 = 138.
        s.infoSize = 124;  // the longest header version
        s.pixel = [](int r, int x) { return std::vector<uint8_t>{uint8_t(r), uint8_t(x), uint8_t(r + x + 50)}; };
        c.push_back({"24-bit with a 124-byte header", s, [](int r, int x) { return Bgr{r, x, r + x + 50}; }});
    }
    {
        BmpSpec s;
        s.width = 6;
        s.height = 2;
        s.bit_count = 8;
        // Four entries; pixels with index 200 are expected to read as black.
        s.clrUsed = 4;  // a 16-byte palette; index 200 lies past it
        // Entry x holds 3x + 1, 3x + 2, 3x + 3 as blue, green, red.
        s.palette = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0};
        s.pixel = [](int r, int x) { return std::vector<uint8_t>{uint8_t(x < 4 ? x : 200)}; };
        c.push_back({"8-bit short palette", s, [](int r, int x) {
                         return x < 4 ? Bgr{3 * x + 1, 3 * x + 2, 3 * x + 3} : Bgr{0, 0, 0};
                     }});
    }
    return c;
}

TEST(BmpRead, EachDepthBottomUpAndTopDown) {
    TempDir dir;
    for (const DepthCase& dc : DepthCases()) {
        for (bool topDown : {false, true}) {
            SCOPED_TRACE(testing::Message() << dc.name << (topDown ? " top-down" : " bottom-up"));
            BmpSpec s = dc.spec;
            // A negative height marks the same bytes as top-down.
            if (topDown) s.height = -s.height;
            // The spec's positive height, before any negation.
            const int rows = dc.spec.height;
            const std::string path = dir.File("depth.bmp");
            pvtest::WriteFileBytes(path, BuildBmp(s));
            LoadedImage img;
            const FileStatus st = pv::ReadBmpFile(path, img);
            ASSERT_TRUE(st.ok()) << st.message;
            ASSERT_EQ(img.image8.width(), s.width);
            ASSERT_EQ(img.image8.height(), rows);
            for (int fileRow = 0; fileRow < rows; ++fileRow) {
                // Memory rows run bottom-up, so file row 0 of a top-down file is the last memory
                // row: with 3 rows, file row 0 maps to memory row 2.
                const int memRow = topDown ? rows - 1 - fileRow : fileRow;
                for (int x = 0; x < s.width; ++x)
                    ASSERT_EQ(Pixel8(img.image8, memRow, x), dc.expected(fileRow, x)) << "row " << fileRow << " x " << x;
            }
            ExpectConsistent(img);
        }
    }
}

TEST(BmpRead, MemoryAndFileReadersAgree) {
    TempDir dir;
    const pv::WorkImage src = pvtest::MakeTestImage(7, 5);
    ASSERT_TRUE(pv::WriteBmpFile(dir.File("m.bmp"), src).ok());
    const auto bytes = pvtest::ReadFileBytes(dir.File("m.bmp"));
    LoadedImage a, b;
    ASSERT_TRUE(pv::ReadBmpFile(dir.File("m.bmp"), a).ok());
    ASSERT_TRUE(ReadBytes(bytes, b).ok());
    // Sizes are compared first, so the memcmp length is valid for both images.
    ASSERT_EQ(a.image16.Bytes(), b.image16.Bytes());
    EXPECT_EQ(0, std::memcmp(a.image16.Bytes8(), b.image16.Bytes8(), a.image16.Bytes()));
}

// --- refusing ----------------------------------------------------------------

std::vector<uint8_t> Valid24() {
    // 16-byte rows give a 54 + 48 = 102-byte file.
    BmpSpec s;
    s.width = 5;
    s.height = 3;
    s.pixel = [](int r, int x) { return std::vector<uint8_t>{1, 2, 3}; };
    return BuildBmp(s);
}

// Pixels at 54 + 1024 = 1078, two 4-byte rows, 1086 bytes in all.
std::vector<uint8_t> Valid8() {
    BmpSpec s;
    s.width = 4;
    s.height = 2;
    s.bit_count = 8;
    s.palette = GreyPalette256();
    return BuildBmp(s);
}

struct HostileCase {
    const char* name;
    std::function<std::vector<uint8_t>()> make;
    int code;
};

// Each case breaks one thing in a valid file; the reader must return the listed code with the
// "Open File" caption and leave both images empty.
TEST(BmpRead, HostileHeadersAreRefusedWithTheirMessage) {
    const std::vector<HostileCase> cases = {
        {"size field differs from the file length", [] { auto f = Valid24(); Put32(f, 2, uint32_t(f.size() + 1)); return f; }, pv::kBmpStatusInvalid},
        {"not BM", [] { auto f = Valid24(); f[1] = 'A'; return f; }, pv::kBmpStatusInvalid},
        {"shorter than a header", [] { auto f = Valid24(); f.resize(53); Put32(f, 2, 53); return f; }, pv::kBmpStatusInvalid},
        {"pixel offset past the end", [] { auto f = Valid24(); Put32(f, 10, uint32_t(f.size() + 100)); return f; }, pv::kBmpStatusInvalid},
        {"pixel offset 0xFFFFFFFF", [] { auto f = Valid24(); Put32(f, 10, 0xFFFFFFFFu); return f; }, pv::kBmpStatusInvalid},
        {"pixel offset inside the header", [] { auto f = Valid24(); Put32(f, 10, 20); return f; }, pv::kBmpStatusInvalid},
        {"pixel offset leaves too few rows", [] { auto f = Valid24(); Put32(f, 10, 58); return f; }, pv::kBmpStatusInvalid},
        {"data shorter than rows x stride", [] { auto f = Valid24(); f.resize(f.size() - 1); Put32(f, 2, uint32_t(f.size())); return f; }, pv::kBmpStatusInvalid},
        {"info header of 12 bytes", [] { auto f = Valid24(); Put32(f, 14, 12); return f; }, pv::kBmpStatusInvalid},
        {"info header larger than the file", [] { auto f = Valid24(); Put32(f, 14, 0x7FFFFFF0u); return f; }, pv::kBmpStatusInvalid},
        {"run-length compression", [] { auto f = Valid8(); Put32(f, 30, 1); return f; }, pv::kBmpStatusCompressed},
        {"embedded JPEG", [] { auto f = Valid24(); Put32(f, 30, 4); return f; }, pv::kBmpStatusCompressed},
        {"bitfields on 24 bits", [] { auto f = Valid24(); Put32(f, 30, 3); return f; }, pv::kBmpStatusInvalid},
        {"bitfields without room for masks", [] {
             // Compression is set to bitfields after building, so the pixel offset stays 54 with
             // no bytes between header and pixels for masks.
             BmpSpec s; s.width = 2; s.height = 2; s.bit_count = 16;
             auto f = BuildBmp(s); Put32(f, 30, 3); return f; }, pv::kBmpStatusInvalid},
        {"bitfields with a broken mask", [] {
             // The red mask 0xF00F is not one run of bits and shares its low bits with the blue
             // mask.
             BmpSpec s; s.width = 2; s.height = 2; s.bit_count = 16; s.compression = 3; s.masks = {0xF00F, 0x07E0, 0x001F};
             return BuildBmp(s); }, pv::kBmpStatusInvalid},
        {"bitfields with an empty mask", [] {
             // The green mask is 0.
             BmpSpec s; s.width = 2; s.height = 2; s.bit_count = 32; s.compression = 3; s.masks = {0xFF0000, 0, 0xFF};
             return BuildBmp(s); }, pv::kBmpStatusInvalid},
        {"palette of 257 colours", [] { auto f = Valid8(); Put32(f, 46, 257); return f; }, pv::kBmpStatusInvalid},
        {"palette of 4 billion colours", [] { auto f = Valid8(); Put32(f, 46, 0xFFFFFFFFu); return f; }, pv::kBmpStatusInvalid},
        {"palette overlapping the pixels", [] { auto f = Valid8(); Put32(f, 10, 54 + 512); return f; }, pv::kBmpStatusInvalid},
        {"palette shorter than 1,024 bytes", [] {
             // clrUsed 0 with 8 bits means 256 entries, yet only 64 palette bytes precede the
             // pixels.
             BmpSpec s; s.width = 4; s.height = 2; s.bit_count = 8; s.palette.assign(64, 9);  // 16 entries, clrUsed 0
             return BuildBmp(s); }, pv::kBmpStatusInvalid},
        {"width 0", [] { auto f = Valid24(); Put32(f, 18, 0); return f; }, pv::kBmpStatusInvalid},
        {"negative width", [] { auto f = Valid24(); Put32(f, 18, uint32_t(-5)); return f; }, pv::kBmpStatusInvalid},
        {"height 0", [] { auto f = Valid24(); Put32(f, 22, 0); return f; }, pv::kBmpStatusInvalid},
        {"height INT_MIN", [] { auto f = Valid24(); Put32(f, 22, 0x80000000u); return f; }, pv::kBmpStatusInvalid},
        {"huge width", [] { auto f = Valid24(); Put32(f, 18, 0x7FFFFFFFu); return f; }, pv::kBmpStatusInvalid},
        {"huge height", [] { auto f = Valid24(); Put32(f, 22, 0x7FFFFFFFu); return f; }, pv::kBmpStatusInvalid},
        {"huge top-down height", [] { auto f = Valid24(); Put32(f, 22, uint32_t(-0x7FFFFFFF)); return f; }, pv::kBmpStatusInvalid},
        {"huge width and height", [] { auto f = Valid24(); Put32(f, 18, 0x7FFFFFFFu); Put32(f, 22, 0x7FFFFFFFu); return f; }, pv::kBmpStatusInvalid},
        {"wider than the editor takes", [] {
             // 1,048,577 one-byte pixels per row make a consistent file, so the expected refusal
             // is the allocation status, not the invalid one.
             BmpSpec s; s.width = (1 << 20) + 1; s.height = 1; s.bit_count = 8; s.palette = GreyPalette256();
             return BuildBmp(s); }, pv::kBmpStatusAllocation},
    };
    for (const HostileCase& hc : cases) {
        SCOPED_TRACE(hc.name);
        LoadedImage img;
        const FileStatus st = ReadBytes(hc.make(), img);
        EXPECT_EQ(st.code, hc.code) << st.message;
        EXPECT_EQ(st.caption, "Open File");
        // The message text is checked only for these two codes; compressed files are checked by
        // code and caption.
        if (hc.code == pv::kBmpStatusInvalid) {
            EXPECT_EQ(st.message, "The Input file does not appear to be a valid .BMP file or is corrupted");
        }
        if (hc.code == pv::kBmpStatusAllocation) {
            EXPECT_EQ(st.message,
                      "There was a memory allocation error when attempting to open this file.  You should close the "
                      "program and try again.");
        }
        EXPECT_TRUE(img.image8.empty());
        EXPECT_TRUE(img.image16.empty());
    }
}

TEST(BmpRead, UnsupportedDepthsNameTheDepth) {
    // Includes 0 and 65535; the message names the number as given.
    for (int depth : {1, 4, 48, 0, 65535}) {
        auto f = Valid24();
        Put16(f, 28, uint32_t(depth));
        LoadedImage img;
        const FileStatus st = ReadBytes(f, img);
        EXPECT_EQ(st.code, pv::kBmpStatusDepth);
        EXPECT_EQ(st.caption, "Open File");
        EXPECT_EQ(st.message, "The input .BMP file is a " + std::to_string(depth) +
                                  "-bit image. Only 8-,16-,24-,and 32-bit .BMP files are supported");
    }
}

// Passes if every prefix is refused and every single-byte header change either is refused or loads
// a consistent image; an out-of-range read would end the run instead.
TEST(BmpRead, EveryTruncationAndHeaderByteIsSafe) {
    const auto valid = Valid8();
    for (size_t n = 0; n < valid.size(); ++n) {
        std::vector<uint8_t> cut(valid.begin(), valid.begin() + long(n));
        // From 6 bytes on, the size field matches the cut length, so only later checks can refuse
        // the prefix.
        if (n >= 6) Put32(cut, 2, uint32_t(n));  // even with a matching size field
        LoadedImage img;
        EXPECT_FALSE(ReadBytes(cut, img).ok()) << "length " << n;
    }
    for (size_t at = 0; at < 54; ++at) {
        for (uint8_t v : {uint8_t(0), uint8_t(0x80), uint8_t(0xFF)}) {
            auto f = valid;
            f[at] = v;
            LoadedImage img;
            const FileStatus st = ReadBytes(f, img);
            // Some changed bytes, such as resolution fields, still load; those images must still
            // agree.
            if (st.ok()) ExpectConsistent(img);
        }
    }
}

TEST(BmpRead, FileProblemsAreLoggedTexts) {
    TempDir dir;
    const std::string empty = dir.File("empty.bmp");
    pvtest::WriteFileBytes(empty, {});
    LoadedImage img;
    FileStatus st = pv::ReadBmpFile(empty, img);
    // Problems with the file itself get the log-only code and a message with a bracketed key,
    // compared exactly.
    EXPECT_EQ(st.code, pv::kFileStatusLogOnly);
    EXPECT_EQ(st.message, "[kErr_FileSizeZero]File " + empty + "does not contain any data (0 bytes long).");

    const std::string missing = dir.File("missing.bmp");
    st = pv::ReadBmpFile(missing, img);
    EXPECT_EQ(st.code, pv::kFileStatusLogOnly);
    EXPECT_EQ(st.message, "[kErr_OpenFile]Could not open input file " + missing + ".");

    // A folder path must also fail with the log-only code.
    st = pv::ReadBmpFile(dir.path().string(), img);
    EXPECT_EQ(st.code, pv::kFileStatusLogOnly) << "a folder is not a file";
    EXPECT_TRUE(img.image8.empty());
}

}  // namespace
