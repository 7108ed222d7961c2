// EXIF orientation applied on open and reset on save, the EXIF fields
// rewritten for the saved picture, and the colour profile and metadata kept
// byte for byte across formats.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fileio/exif.h"
#include "fileio/jpeg.h"
#include "fileio/open_save.h"
#include "fileio/orientation.h"
#include "fileio/png.h"
#include "fileio/tiff.h"
#include "fileio/webp.h"
#include "support/test_support.h"

namespace {

using pv::ImageMetadata;
using pv::JpegMarker;
using pv::LoadedImage;
using pv::WorkImage;
using pvtest::TempDir;

// Sample of picture pixel (x, y), y = 0 the top row, channel 0 (blue in memory).
uint16_t At(const WorkImage& img, int x, int y) { return img.Row(img.height() - 1 - y)[3 * x]; }

// A picture whose every pixel is told apart by its value.
LoadedImage Numbered(int w, int h) {
    LoadedImage img;
    img.image16.Allocate(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) img.image16.Row(h - 1 - y)[3 * x + c] = uint16_t((y * w + x + 1) * 256 + c);
    img.image8.Allocate(w, h);
    pv::Narrow16To8(img.image16, img.image8);
    return img;
}

TEST(Orientation, EveryValueTurnsThePictureUpright) {
    const int W = 4, H = 3;
    // Stored pixel (sx, sy) shown at (dx, dy), per orientation.
    struct Case {
        int orientation;
        int shownW, shownH;
        int (*sx)(int dx, int dy);
        int (*sy)(int dx, int dy);
    };
    const Case cases[] = {
        {1, W, H, [](int dx, int) { return dx; }, [](int, int dy) { return dy; }},
        {2, W, H, [](int dx, int) { return W - 1 - dx; }, [](int, int dy) { return dy; }},
        {3, W, H, [](int dx, int) { return W - 1 - dx; }, [](int, int dy) { return H - 1 - dy; }},
        {4, W, H, [](int dx, int) { return dx; }, [](int, int dy) { return H - 1 - dy; }},
        {5, H, W, [](int, int dy) { return dy; }, [](int dx, int) { return dx; }},
        {6, H, W, [](int, int dy) { return dy; }, [](int dx, int) { return H - 1 - dx; }},
        {7, H, W, [](int, int dy) { return W - 1 - dy; }, [](int dx, int) { return H - 1 - dx; }},
        {8, H, W, [](int, int dy) { return W - 1 - dy; }, [](int dx, int) { return dx; }},
    };
    for (const Case& c : cases) {
        const LoadedImage stored = Numbered(W, H);
        LoadedImage img = Numbered(W, H);
        img.orientation = c.orientation;
        pv::ApplyOrientation(img);
        ASSERT_EQ(img.image16.width(), c.shownW) << c.orientation;
        ASSERT_EQ(img.image16.height(), c.shownH) << c.orientation;
        ASSERT_EQ(img.image8.width(), c.shownW) << c.orientation;
        for (int dy = 0; dy < c.shownH; ++dy)
            for (int dx = 0; dx < c.shownW; ++dx) {
                EXPECT_EQ(At(img.image16, dx, dy), At(stored.image16, c.sx(dx, dy), c.sy(dx, dy)))
                    << "orientation " << c.orientation << " at " << dx << "," << dy;
                EXPECT_EQ(img.image8.Row(c.shownH - 1 - dy)[3 * dx], At(img.image16, dx, dy) >> 8);
            }
        EXPECT_EQ(img.orientation, 1);
        EXPECT_EQ(img.metadata.orientation, c.orientation == 1 ? 0 : 1) << c.orientation;
    }
}

// An EXIF block: IFD0 with the orientation and the EXIF directory pointer,
// the EXIF directory with the pixel dimensions (X as SHORT, Y as LONG), and a
// thumbnail directory linked after IFD0.
std::vector<uint8_t> MakeExif(bool little, int orientation, int pixelX, int pixelY) {
    std::vector<uint8_t> b;
    auto u16 = [&](uint32_t v) {
        if (little) b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
        else b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
    };
    auto u32 = [&](uint32_t v) {
        if (little) b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
        else b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    };
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
        u16(tag);
        u16(type);
        u32(1);
        if (type == 3) {
            u16(value);
            u16(0);
        } else {
            u32(value);
        }
    };
    b = little ? std::vector<uint8_t>{'I', 'I', 42, 0} : std::vector<uint8_t>{'M', 'M', 0, 42};
    u32(8);
    // IFD0 at 8: 2 entries -> 8 + 2 + 24 + 4 = 38
    u16(2);
    entry(0x0112, 3, uint32_t(orientation));
    entry(0x8769, 4, 38);
    u32(68);  // IFD1
    // EXIF IFD at 38: 2 entries -> 38 + 2 + 24 + 4 = 68
    u16(2);
    entry(0xA002, 3, uint32_t(pixelX));
    entry(0xA003, 4, uint32_t(pixelY));
    u32(0);
    // IFD1 at 68: one entry
    u16(1);
    entry(0x0103, 3, 6);
    u32(0);
    return b;
}

TEST(Exif, SaveResetsOrientationUpdatesTheSizeAndDropsTheThumbnail) {
    for (bool little : {true, false}) {
        const std::vector<uint8_t> exif = MakeExif(little, 6, 4000, 3000);
        EXPECT_EQ(pv::ExifOrientation(exif), 6);
        const std::vector<uint8_t> saved = pv::ExifForSave(exif, 1, 70000, 4000);
        ASSERT_EQ(saved.size(), exif.size());
        EXPECT_EQ(pv::ExifOrientation(saved), 1);
        // The size is written; the SHORT too small for 70000 became a LONG.
        // Entry of PixelXDimension: 38 + 2; type at +2, value at +8.
        const size_t px = 40;
        EXPECT_EQ(little ? saved[px + 2] : saved[px + 3], 4) << "type LONG";
        const uint32_t x = little ? uint32_t(saved[px + 8]) | uint32_t(saved[px + 9]) << 8 | uint32_t(saved[px + 10]) << 16
                                  : uint32_t(saved[px + 8]) << 24 | uint32_t(saved[px + 9]) << 16 |
                                        uint32_t(saved[px + 10]) << 8 | saved[px + 11];
        EXPECT_EQ(x, 70000u);
        // The link to the thumbnail directory is cut.
        EXPECT_EQ(std::vector<uint8_t>(saved.begin() + 34, saved.begin() + 38), std::vector<uint8_t>(4, 0));
        // Orientation 0 leaves the tag; a block that is not EXIF is left alone.
        EXPECT_EQ(pv::ExifOrientation(pv::ExifForSave(exif, 0, 1, 1)), 6);
        const std::vector<uint8_t> junk = {1, 2, 3};
        EXPECT_EQ(pv::ExifForSave(junk, 1, 5, 5), junk);
    }
    // Truncated directories are never read past their end.
    std::vector<uint8_t> cut = MakeExif(true, 8, 1, 1);
    cut.resize(20);
    EXPECT_EQ(pv::ExifOrientation(cut), 1);
    EXPECT_EQ(pv::ExifForSave(cut, 1, 9, 9).size(), 20u);
}

TEST(Orientation, JpegWithOrientationSixOpensUprightAndSavesTopLeft) {
    TempDir dir;
    const WorkImage src = pvtest::MakeTestImage(32, 16, true);
    JpegMarker exif{0xE1, {'E', 'x', 'i', 'f', 0, 0}};
    const std::vector<uint8_t> block = MakeExif(false, 6, 32, 16);
    exif.data.insert(exif.data.end(), block.begin(), block.end());
    ImageMetadata withIcc;
    withIcc.icc = pvtest::SrgbProfileBytes();
    // The profile goes in as APP2 chunks made from the metadata.
    const std::vector<JpegMarker> markers = pv::JpegMarkersForSave({exif}, withIcc, 32, 16);
    const std::string path = dir.File("phone.jpg");
    ASSERT_TRUE(pv::WriteJpegFile(path, src, 10, markers, 72).ok());

    LoadedImage img;
    ASSERT_TRUE(pv::LoadImageFile(path, false, img).ok());
    EXPECT_EQ(img.orientation, 6);
    EXPECT_EQ(img.metadata.icc, withIcc.icc);
    EXPECT_EQ(pv::ExifOrientation(img.metadata.exif), 6);
    pv::ApplyOrientation(img);
    EXPECT_EQ(img.image16.width(), 16);
    EXPECT_EQ(img.image16.height(), 32);

    // Saved in each format that holds EXIF: orientation 1, the profile byte
    // for byte, and read back without a turn.
    const std::string jpg = dir.File("out.jpg"), png = dir.File("out.png"), webp = dir.File("out.webp"),
                      tif = dir.File("out.tif");
    ASSERT_TRUE(pv::WriteJpegFile(jpg, img.image16, 9, pv::JpegMarkersForSave(img.markers, img.metadata, 16, 32), 72).ok());
    ASSERT_TRUE(pv::WritePngFile(png, img.image16, 8, img.metadata, 72).ok());
    ASSERT_TRUE(pv::WriteWebpFile(webp, img.image16, 9, img.metadata).ok());
    ASSERT_TRUE(pv::WriteTiffFile(tif, img.image16, 72, img.metadata).ok());
    for (const std::string& p : {jpg, png, webp, tif}) {
        LoadedImage back;
        ASSERT_TRUE(pv::LoadImageFile(p, false, back).ok()) << p;
        EXPECT_EQ(back.orientation, 1) << p;
        EXPECT_EQ(back.image16.width(), 16) << p;
        EXPECT_EQ(back.metadata.icc, withIcc.icc) << p;
        if (p != tif) {
            EXPECT_EQ(pv::ExifOrientation(back.metadata.exif), 1) << p;
            EXPECT_EQ(back.metadata.exif.size(), block.size()) << p;
        }
    }
}

}  // namespace
