// EXIF orientation applied on open and reset on save, the EXIF fields
// rewritten for the saved picture, and the colour profile and metadata kept
// byte for byte across formats.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cmath>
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

// An EXIF block with text in its first directory, a rational in the EXIF
// directory and a GPS directory, in either byte order.
std::vector<uint8_t> RichExif(bool little, int orientation, uint32_t pixelX, uint32_t pixelY) {
    std::vector<uint8_t> b = little ? std::vector<uint8_t>{'I', 'I', 42, 0} : std::vector<uint8_t>{'M', 'M', 0, 42};
    auto u16 = [&](uint32_t v) {
        if (little) b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
        else b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
    };
    auto u32 = [&](uint32_t v) {
        if (little) b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
        else b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    };
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        u16(tag);
        u16(type);
        u32(count);
        if (type == 3 && count == 1) {
            u16(value);
            u16(0);
        } else {
            u32(value);
        }
    };
    u32(8);
    u16(4);  // IFD0 at 8, ends at 62
    entry(0x010F, 2, 7, 62);
    entry(0x0112, 3, 1, uint32_t(orientation));
    entry(0x8769, 4, 1, 70);
    entry(0x8825, 4, 1, 120);
    u32(0);
    for (char c : std::string("Camera")) b.push_back(uint8_t(c));
    b.insert(b.end(), {0, 0});  // 62..70
    u16(3);  // EXIF directory at 70, ends at 112
    entry(0x829A, 5, 1, 112);
    entry(0xA002, 4, 1, pixelX);
    entry(0xA003, 4, 1, pixelY);
    u32(0);
    u32(1);  // 1/250 s at 112
    u32(250);
    u16(1);  // GPS directory at 120: version 2.2.0.0 in place
    u16(0);
    u16(1);
    u32(4);
    b.insert(b.end(), {2, 2, 0, 0});
    u32(0);
    return b;
}

TEST(Tiff, SaveKeepsExifXmpIptcAndProfile) {
    TempDir dir;
    const WorkImage pixels = pvtest::MakeTestImage(20, 12, true);
    // IPTC records: a caption (2:120) of an odd length.
    const std::vector<uint8_t> iptc = {0x1C, 2, 120, 0, 5, 'H', 'e', 'l', 'l', 'o'};
    struct Case {
        bool little;
        int savedOrientation;  // metadata.orientation: 1 after a turn, 0 as stored
        int expectTag;
    };
    for (const Case& c : {Case{true, 1, 1}, Case{false, 1, 1}, Case{true, 0, 6}}) {
        ImageMetadata m;
        m.icc = pvtest::WideGamutProfileBytes();
        m.xmp = {'<', 'x', '/', '>'};
        m.iptc = iptc;
        m.exif = RichExif(c.little, 6, 4000, 3000);
        m.orientation = c.savedOrientation;
        const std::string path = dir.File(std::string("meta_") + (c.little ? "ii" : "mm") + std::to_string(c.savedOrientation) + ".tif");
        ASSERT_TRUE(pv::WriteTiffFile(path, pixels, 72, m).ok()) << path;

        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr) << path;
        uint16_t orientation = 0;
        EXPECT_TRUE(TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation));
        EXPECT_EQ(orientation, c.expectTag) << path;
        char* make = nullptr;
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_MAKE, &make));
        EXPECT_STREQ(make, "Camera");
        uint64_t exifAt = 0, gpsAt = 0;
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_EXIFIFD, &exifAt));
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_GPSIFD, &gpsAt));
        ASSERT_TRUE(TIFFReadEXIFDirectory(tif, exifAt)) << path;
        uint32_t px = 0, py = 0;
        float exposure = 0;
        EXPECT_TRUE(TIFFGetField(tif, EXIFTAG_PIXELXDIMENSION, &px));
        EXPECT_TRUE(TIFFGetField(tif, EXIFTAG_PIXELYDIMENSION, &py));
        EXPECT_TRUE(TIFFGetField(tif, EXIFTAG_EXPOSURETIME, &exposure));
        EXPECT_EQ(px, 20u) << path;
        EXPECT_EQ(py, 12u) << path;
        EXPECT_NEAR(exposure, 1.0 / 250, 1e-7) << path;
        ASSERT_TRUE(TIFFReadGPSDirectory(tif, gpsAt)) << path;
        uint8_t* version = nullptr;
        ASSERT_TRUE(TIFFGetField(tif, GPSTAG_VERSIONID, &version));
        EXPECT_EQ(version[0], 2);
        EXPECT_EQ(version[1], 2);
        TIFFClose(tif);

        LoadedImage back;
        const pv::FileStatus st = pv::LoadImageFile(path, false, back);
        ASSERT_TRUE(st.ok()) << st.message;
        EXPECT_EQ(back.metadata.icc, m.icc) << path;
        EXPECT_EQ(back.metadata.xmp, m.xmp) << path;
        EXPECT_EQ(back.metadata.iptc, iptc) << path;
        EXPECT_EQ(back.orientation, c.expectTag) << path;
        EXPECT_EQ(back.image16.width(), 20);
    }

    // IPTC from a JPEG's Photoshop block goes to a later JPEG save too.
    ImageMetadata m;
    m.iptc = iptc;
    const std::vector<JpegMarker> markers = pv::JpegMarkersForSave({}, m, 20, 12);
    EXPECT_EQ(pv::IptcOfMarkers(markers), iptc);
}

}  // namespace
