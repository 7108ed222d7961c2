#include "document/load_picture.h"

#include <gtest/gtest.h>

#include "fileio/bmp.h"
#include "fileio/jpeg.h"
#include "fileio/open_save.h"
#include "fileio/tiff.h"
#include "support/test_support.h"

namespace pv {
namespace {

void ExpectSameHistograms(const Histograms& a, const Histograms& b) {
    EXPECT_EQ(a.channel8, b.channel8);
    EXPECT_EQ(a.channel16, b.channel16);
    EXPECT_EQ(a.lightness, b.lightness);
    EXPECT_EQ(a.average, b.average);
    EXPECT_EQ(a.maximum, b.maximum);
}

// Streaming readers count the picture band by band on a second thread; the
// others are counted afterwards. Either way the document gets the histograms
// of the whole picture, the as-loaded copy, and a WorkImage of exactly x256.
TEST(LoadPicture, HistogramsAndBuffersMatchAWholePictureCount) {
    pvtest::TempDir dir;
    struct Case {
        const char* name;
        int w, h;
    } cases[] = {{"a.jpg", 1, 1}, {"b.jpg", 517, 301}, {"c.jpg", 3, 1000}, {"d.tif", 40, 70}, {"e.bmp", 33, 65}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkImage src = pvtest::MakeTestImage(c.w, c.h, true, 5);
        const std::string path = dir.File(c.name);
        const std::string n = c.name;
        const FileStatus written = n.ends_with(".jpg")   ? WriteJpegFile(path, src, 9, {}, 72)
                                   : n.ends_with(".tif") ? WriteTiffFile(path, src)
                                                         : WriteBmpFile(path, src);
        ASSERT_TRUE(written.ok());

        LoadedImage img;
        Histograms h;
        ASSERT_TRUE(LoadPicture(path, false, img, h).ok());
        EXPECT_FALSE(img.onRowsReady);
        Histograms whole;
        ComputeHistograms(img.image8, whole);
        ExpectSameHistograms(h, whole);
        EXPECT_EQ(h.channel16_loaded, h.channel16);
        for (int r = 0; r < c.h; ++r)
            for (int i = 0; i < 3 * c.w; ++i) ASSERT_EQ(img.image16.Row(r)[i], img.image8.Row(r)[i] << 8);
    }
}

// JPEG pictures are announced band by band, every row once, so that the
// counting really overlaps the decoding.
TEST(LoadPicture, JpegRowsAreAnnouncedOnceEach) {
    pvtest::TempDir dir;
    WorkImage src = pvtest::MakeTestImage(64, 300, true, 2);
    ASSERT_TRUE(WriteJpegFile(dir.File("p.jpg"), src, 9, {}, 72).ok());
    std::vector<int> seen(300, 0);
    LoadedImage img;
    img.onRowsReady = [&](const WorkImage8&, int first, int last) {
        for (int r = first; r < last; ++r) ++seen[size_t(r)];
    };
    ASSERT_TRUE(LoadImageFile(dir.File("p.jpg"), false, img).ok());
    EXPECT_EQ(seen, std::vector<int>(300, 1));
}

TEST(LoadPicture, FailureLeavesNothingBehind) {
    pvtest::TempDir dir;
    pvtest::WriteFileBytes(dir.File("x.jpg"), {0xFF, 0xD8, 0xFF});
    LoadedImage img;
    Histograms h;
    EXPECT_FALSE(LoadPicture(dir.File("x.jpg"), false, img, h).ok());
    EXPECT_TRUE(img.image8.empty());
    EXPECT_TRUE(img.image16.empty());
}

}  // namespace
}  // namespace pv
