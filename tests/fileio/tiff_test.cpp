/*
 * Tests the TIFF reader and writer. WriteFixture turns a FixtureKind into a file with libtiff,
 * taking every sample from Pattern. Expected uses the same Pattern to build the bottom-up,
 * blue-green-red WorkImage the reader must return, and Difference compares the two sample by
 * sample. Refused kinds, signed samples, truncated and corrupt files, and files built byte by byte
 * with HandMadeTiff must all fail through ExpectLoadFailure, with the load message and no picture.
 * The writing tests check round trips, the exact layout of the written file, progress reports and
 * resolution, and that failed saves keep the old file and leave no temporary.
 */
#include "fileio/tiff.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <tiffio.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using pv::FileStatus;
using pv::LoadedImage;
using pv::WorkImage;
using pvtest::TempDir;
using ::testing::StartsWith;

// Load failures must start with this text. Refusals add a blank line and then a reason.
constexpr const char* kLoadText =
    "Sorry, the file cannot be loaded. The file is not a .TIF file, is corrupted, or is in a .TIF format not "
    "supported by this program.";

// ---------------------------------------------------------------------------
// Fixture files written with libtiff.

uint32_t Mix(uint32_t x) {
    // A mixing function of its input alone, so a sample's value can be recomputed from its
    // coordinates.
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    return x ^ (x >> 16);
}

// Sample s of file pixel (x, y), y counted from the top of the picture.
uint16_t Pattern(uint32_t x, uint32_t y, uint32_t s, int bps) {
    // The value depends only on x, y and the sample index. Writer and Expected therefore agree
    // without storing the picture.
    const uint32_t v = Mix(x * 73856093u ^ y * 19349663u ^ (s + 1) * 83492791u);
    // For 8-bit files only the low byte is kept. Expected then widens it by shifting left 8.
    return uint16_t(bps == 8 ? v & 0xff : v & 0xffff);
}

uint16_t PaletteEntry(int i, int channel) {  // colour map, 16-bit values
    // Red rises with the index, green falls, and blue takes (i * 37) & 255. Multiplying by 257
    // fills both bytes, so 255 maps to 65535.
    const int v = channel == 0 ? i : channel == 1 ? 255 - i : (i * 37) & 255;
    return uint16_t(v * 257);
}

// Describes one fixture. Fields left at their defaults give a big-endian, uncompressed,
// contiguous, 16-bit RGB strip file.
struct FixtureKind {
    const char* name;
    uint32_t width;
    uint32_t height;
    uint16_t bps = 16;
    uint16_t spp = 3;
    uint16_t photometric = PHOTOMETRIC_RGB;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t predictor = 0;
    bool littleEndian = false;
    uint32_t tile = 0;          // tile width and length; 0 for strips
    uint32_t rows_per_strip = 0;  // 0: libtiff's default
    uint16_t sampleFormat = 0;  // 0: not written
    const char* why = "";       // for refused files, the reason given
};

// Lets gtest print a parameter by its name.
std::ostream& operator<<(std::ostream& os, const FixtureKind& s) { return os << s.name; }

bool WriteFixture(const std::string& path, const FixtureKind& s) {
    // "wl" writes a little-endian file and "wb" a big-endian one.
    TIFF* t = TIFFOpen(path.c_str(), s.littleEndian ? "wl" : "wb");
    if (!t) return false;
    bool ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.width) && TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.height) &&
              TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bps) && TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.spp) &&
              TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric) &&
              TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression) && TIFFSetField(t, TIFFTAG_PLANARCONFIG, s.planar);
    // RGB pictures have 3 colour samples and the other kinds have 1. Any further samples are
    // declared as unassociated alpha, which the reader must skip.
    const uint16_t colours = s.photometric == PHOTOMETRIC_RGB ? 3 : 1;
    if (s.spp > colours) {
        std::vector<uint16_t> extra(s.spp - colours, EXTRASAMPLE_UNASSALPHA);
        ok = ok && TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(extra.size()), extra.data());
    }
    if (s.predictor) ok = ok && TIFFSetField(t, TIFFTAG_PREDICTOR, s.predictor);
    if (s.sampleFormat) ok = ok && TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, s.sampleFormat);
    // A colour map of 256 entries per channel is written only for palette pictures. That is enough
    // for 8-bit indices.
    std::vector<uint16_t> map[3];
    if (s.photometric == PHOTOMETRIC_PALETTE) {
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i) map[c].push_back(PaletteEntry(i, c));
        ok = ok && TIFFSetField(t, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
    }
    // With separate planes, each plane holds one sample per pixel and is written in full before
    // the next, so p becomes the sample index.
    const bool separate = s.planar == PLANARCONFIG_SEPARATE;
    const uint32_t perPixel = separate ? 1 : s.spp;
    const int planes = separate ? s.spp : 1;
    // 8-bit samples take one byte. Every other depth takes two bytes in host order, including
    // depths the reader refuses.
    auto put = [&](std::vector<uint8_t>& buf, size_t index, uint16_t v) {
        if (s.bps == 8)
            buf[index] = uint8_t(v);
        else
            std::memcpy(&buf[2 * index], &v, 2);
    };
    if (s.tile) {
        ok = ok && TIFFSetField(t, TIFFTAG_TILEWIDTH, s.tile) && TIFFSetField(t, TIFFTAG_TILELENGTH, s.tile);
        // Room for 16-bit samples whatever the depth (refused depths get filler).
        std::vector<uint8_t> buf(std::max(size_t(TIFFTileSize(t)), size_t(s.tile) * s.tile * perPixel * 2));
        for (int p = 0; ok && p < planes; ++p)
            for (uint32_t ty = 0; ok && ty < s.height; ty += s.tile)
                for (uint32_t tx = 0; ok && tx < s.width; tx += s.tile) {
                    // Edge tiles reach past the image: for 37 x 21 with 16-pixel tiles, the right
                    // tiles cover columns 32 to 47. Pattern fills the columns past the edge too,
                    // and the reader must drop them.
                    std::fill(buf.begin(), buf.end(), 0);
                    for (uint32_t r = 0; r < s.tile; ++r)
                        for (uint32_t c = 0; c < s.tile; ++c)
                            for (uint32_t k = 0; k < perPixel; ++k)
                                put(buf, (size_t(r) * s.tile + c) * perPixel + k,
                                    Pattern(tx + c, ty + r, separate ? p : k, s.bps));
                    ok = TIFFWriteTile(t, buf.data(), tx, ty, 0, uint16_t(p)) >= 0;
                }
    } else {
        // When rows_per_strip is 0, libtiff's default strip height is used.
        ok = ok && TIFFSetField(t, TIFFTAG_ROWSPERSTRIP,
                                s.rows_per_strip ? s.rows_per_strip : TIFFDefaultStripSize(t, 0));
        // As with tiles, the line has room for two bytes per sample whatever the depth.
        std::vector<uint8_t> buf(std::max(size_t(TIFFScanlineSize(t)), size_t(s.width) * perPixel * 2));
        for (int p = 0; ok && p < planes; ++p)
            for (uint32_t y = 0; ok && y < s.height; ++y) {
                for (uint32_t x = 0; x < s.width; ++x)
                    for (uint32_t k = 0; k < perPixel; ++k)
                        put(buf, size_t(x) * perPixel + k, Pattern(x, y, separate ? p : k, s.bps));
                ok = TIFFWriteScanline(t, buf.data(), y, uint16_t(p)) >= 0;
            }
    }
    TIFFClose(t);
    return ok;
}

// The WorkImage the reader must produce from a fixture.
WorkImage Expected(const FixtureKind& s) {
    // Memory row height - 1 - y holds file row y, so the top of the picture is stored last.
    WorkImage img;
    img.Allocate(int(s.width), int(s.height));
    // 8-bit values are widened by shifting, not scaling: 255 becomes 65280, not 65535.
    auto wide = [&](uint32_t v) { return uint16_t(s.bps == 8 ? v << 8 : v); };
    const uint32_t maxValue = s.bps == 8 ? 255 : 65535;
    for (uint32_t y = 0; y < s.height; ++y) {
        uint16_t* row = img.Row(int(s.height - 1 - y));
        for (uint32_t x = 0; x < s.width; ++x) {
            uint16_t* px = row + 3 * size_t(x);
            const uint16_t first = Pattern(x, y, 0, s.bps);
            switch (s.photometric) {
                case PHOTOMETRIC_RGB:
                    // File samples are red, green, blue, and memory holds them in reverse order.
                    px[0] = wide(Pattern(x, y, 2, s.bps));
                    px[1] = wide(Pattern(x, y, 1, s.bps));
                    px[2] = wide(first);
                    break;
                case PHOTOMETRIC_MINISBLACK: px[0] = px[1] = px[2] = wide(first); break;
                // Min-is-white inverts before widening: file value 10 becomes 245 << 8 = 62720.
                case PHOTOMETRIC_MINISWHITE: px[0] = px[1] = px[2] = wide(maxValue - first); break;
                case PHOTOMETRIC_PALETTE:
                    // Only the high byte of each colour map entry is kept. For index 3 on the red
                    // channel, 3 * 257 = 771 becomes 768.
                    for (int c = 0; c < 3; ++c) px[2 - c] = uint16_t(PaletteEntry(first, c) & 0xff00);
                    break;
            }
        }
    }
    return img;
}

// First differing sample, or "" when the images are the same.
std::string Difference(const WorkImage& a, const WorkImage& b) {
    // A size mismatch is reported first, so the sample loop never indexes past the smaller image.
    if (a.width() != b.width() || a.height() != b.height())
        return "size " + std::to_string(a.width()) + "x" + std::to_string(a.height()) + " vs " +
               std::to_string(b.width()) + "x" + std::to_string(b.height());
    for (int y = 0; y < a.height(); ++y)
        for (int i = 0; i < 3 * a.width(); ++i)
            if (a.Row(y)[i] != b.Row(y)[i])
                return "memory row " + std::to_string(y) + " sample " + std::to_string(i) + ": " +
                       std::to_string(a.Row(y)[i]) + " vs " + std::to_string(b.Row(y)[i]);
    return "";
}

// image8 must hold the high bytes of image16.
std::string EightBitMismatch(const LoadedImage& img) {
    // image8 must have the same size as image16, and each of its bytes must be the high byte of
    // the matching 16-bit sample.
    if (img.image8.width() != img.image16.width() || img.image8.height() != img.image16.height()) return "size";
    for (int y = 0; y < img.image16.height(); ++y)
        for (int i = 0; i < 3 * img.image16.width(); ++i)
            if (img.image8.Row(y)[i] != uint8_t(img.image16.Row(y)[i] >> 8)) return "row " + std::to_string(y);
    return "";
}

// A refused load has code 1, the load caption and message, and both pictures empty.
void ExpectLoadFailure(const FileStatus& st, const LoadedImage& img) {
    EXPECT_EQ(st.code, 1);
    EXPECT_EQ(st.caption, "Load File");
    EXPECT_THAT(st.message, StartsWith(kLoadText));
    EXPECT_TRUE(img.image16.empty());
    EXPECT_TRUE(img.image8.empty());
}

// ---------------------------------------------------------------------------
// Reading the kinds of TIFF the reader accepts.

class TiffReadKinds : public ::testing::TestWithParam<FixtureKind> {};

// Each kind is read from a file and from memory, and both must equal Expected exactly.
TEST_P(TiffReadKinds, ReadsExactSamplesBottomUpInBgrOrder) {
    const FixtureKind& s = GetParam();
    TempDir dir;
    const std::string path = dir.File("in.tif");
    ASSERT_TRUE(WriteFixture(path, s));
    const WorkImage want = Expected(s);

    LoadedImage fromFile;
    const FileStatus st = pv::ReadTiffFile(path, fromFile);
    ASSERT_TRUE(st.ok()) << st.message;
    EXPECT_EQ(Difference(fromFile.image16, want), "");
    EXPECT_EQ(EightBitMismatch(fromFile), "");
    // 8-bit files report depth 8. Every other accepted file reports 16.
    EXPECT_EQ(fromFile.source_depth, s.bps == 8 ? 8 : 16);
    // The fixtures write no resolution tag, so the default 100 is expected.
    EXPECT_EQ(fromFile.resolution, 100);

    const std::vector<uint8_t> bytes = pvtest::ReadFileBytes(path);
    LoadedImage fromMemory;
    const FileStatus mst = pv::ReadTiffMemory(bytes.data(), bytes.size(), fromMemory);
    ASSERT_TRUE(mst.ok()) << mst.message;
    EXPECT_EQ(Difference(fromMemory.image16, want), "");
}

// Covers 8- and 16-bit samples, both byte orders, LZW, Deflate with a horizontal predictor,
// PackBits, alpha samples, separate planes, tiles that are partial or larger than the image, grey,
// min-is-white, palette, and extreme strip shapes.
const FixtureKind kReadable[] = {
    {.name = "rgb8", .width = 13, .height = 7, .bps = 8},
    {.name = "rgb16_little_endian", .width = 13, .height = 7, .littleEndian = true},
    {.name = "rgb16_lzw", .width = 31, .height = 9, .compression = COMPRESSION_LZW, .littleEndian = true},
    {.name = "rgb16_deflate_predictor",
     .width = 29,
     .height = 11,
     .compression = COMPRESSION_ADOBE_DEFLATE,
     .predictor = PREDICTOR_HORIZONTAL},
    {.name = "rgb8_packbits", .width = 17, .height = 5, .bps = 8, .compression = COMPRESSION_PACKBITS},
    {.name = "rgba8_alpha_skipped", .width = 11, .height = 6, .bps = 8, .spp = 4},
    {.name = "rgb16_separate_planes_lzw",
     .width = 15,
     .height = 8,
     .compression = COMPRESSION_LZW,
     .planar = PLANARCONFIG_SEPARATE},
    {.name = "rgba16_separate_planes", .width = 9, .height = 4, .spp = 4, .planar = PLANARCONFIG_SEPARATE},
    {.name = "tiled16_partial_edge_tiles", .width = 37, .height = 21, .tile = 16},
    {.name = "tiled8_separate_lzw",
     .width = 40,
     .height = 33,
     .bps = 8,
     .compression = COMPRESSION_LZW,
     .planar = PLANARCONFIG_SEPARATE,
     .tile = 16},
    {.name = "tiled16_deflate_tile_larger_than_image",
     .width = 5,
     .height = 3,
     .compression = COMPRESSION_ADOBE_DEFLATE,
     .tile = 32},
    {.name = "gray8", .width = 12, .height = 5, .bps = 8, .spp = 1, .photometric = PHOTOMETRIC_MINISBLACK},
    {.name = "gray16_le",
     .width = 12,
     .height = 5,
     .spp = 1,
     .photometric = PHOTOMETRIC_MINISBLACK,
     .littleEndian = true},
    {.name = "gray8_alpha", .width = 7, .height = 3, .bps = 8, .spp = 2, .photometric = PHOTOMETRIC_MINISBLACK},
    {.name = "gray8_min_is_white", .width = 7, .height = 3, .bps = 8, .spp = 1, .photometric = PHOTOMETRIC_MINISWHITE},
    {.name = "palette8", .width = 10, .height = 4, .bps = 8, .spp = 1, .photometric = PHOTOMETRIC_PALETTE},
    {.name = "tall_thin_one_row_per_strip", .width = 1, .height = 300, .rows_per_strip = 1},
    {.name = "single_row", .width = 50, .height = 1, .bps = 8},
};

// Each kind runs as its own test, named after the kind.
INSTANTIATE_TEST_SUITE_P(Kinds, TiffReadKinds, ::testing::ValuesIn(kReadable),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TiffRead, JpegYCbCrIsConvertedToRgb) {
    TempDir dir;
    const std::string path = dir.File("jpeg.tif");
    const uint32_t w = 48, h = 32;
    {
        TIFF* t = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(t, nullptr);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        // libtiff takes RGB scanlines and stores them as JPEG-compressed YCbCr. The reader must
        // turn them back into RGB.
        TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        TIFFSetField(t, TIFFTAG_JPEGQUALITY, 100);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
        std::vector<uint8_t> line(3 * w);
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                line[3 * x] = uint8_t(40 + 4 * x);  // red grows to the right
                line[3 * x + 1] = 128;
                line[3 * x + 2] = uint8_t(40 + 5 * y);  // blue grows downwards
            }
            // Red goes up to 40 + 4 * 47 = 228 and blue to 40 + 5 * 31 = 195, so both stay inside
            // 8 bits.
            ASSERT_GE(TIFFWriteScanline(t, line.data(), y, 0), 0);
        }
        TIFFClose(t);
    }
    LoadedImage img;
    const FileStatus st = pv::ReadTiffFile(path, img);
    ASSERT_TRUE(st.ok()) << st.message;
    EXPECT_EQ(img.source_depth, 8);
    int worst = 0;
    for (uint32_t y = 0; y < h; ++y) {
        // The picture's top row is the last row in memory, and samples are in blue, green, red
        // order.
        const uint8_t* row = img.image8.Row(int(h - 1 - y));
        for (uint32_t x = 0; x < w; ++x) {
            worst = std::max(worst, std::abs(row[3 * x] - int(40 + 5 * y)));
            worst = std::max(worst, std::abs(row[3 * x + 1] - 128));
            worst = std::max(worst, std::abs(row[3 * x + 2] - int(40 + 4 * x)));
        }
    }
    // JPEG compression is lossy, so each sample may be off by up to 12.
    EXPECT_LE(worst, 12);
}

TEST(TiffRead, ReportsProgressOnOneRowPictures) {
    TempDir dir;
    const std::string path = dir.File("row.tif");
    ASSERT_TRUE(WriteFixture(path, {.name = "row", .width = 9, .height = 1}));
    std::vector<int> percents;
    LoadedImage img;
    const FileStatus st = pv::ReadTiffFile(path, img, [&](int p, const std::string& text) {
        EXPECT_EQ(text, "Reading File. Please Wait.");
        percents.push_back(p);
    });
    ASSERT_TRUE(st.ok()) << st.message;
    // Even a one-row picture must report progress, exactly once, at 100.
    EXPECT_EQ(percents, std::vector<int>{100});
}

// ---------------------------------------------------------------------------
// Files the reader refuses.

class TiffRefused : public ::testing::TestWithParam<FixtureKind> {};

// Each refusal must put the load text, a blank line, and then this kind's specific reason.
TEST_P(TiffRefused, WithTheLoadMessage) {
    TempDir dir;
    const std::string path = dir.File("bad.tif");
    ASSERT_TRUE(WriteFixture(path, GetParam()));
    LoadedImage img;
    const FileStatus st = pv::ReadTiffFile(path, img);
    ExpectLoadFailure(st, img);
    EXPECT_THAT(st.message, StartsWith(std::string(kLoadText) + "\n\n"));
    EXPECT_THAT(st.message, ::testing::HasSubstr(GetParam().why));
}

// Each kind here has a depth, sample count or colour model the reader refuses. `why` is the text
// its message must contain.
const FixtureKind kRefused[] = {
    {.name = "depth12", .width = 8, .height = 4, .bps = 12, .why = "12-bit samples are not supported"},
    {.name = "depth4_palette", .width = 8, .height = 4, .bps = 4, .spp = 1, .photometric = PHOTOMETRIC_PALETTE,
     .why = "Palette pictures with 4-bit indices are not supported"},
    {.name = "rgb_two_samples", .width = 8, .height = 4, .spp = 2, .why = "this one has 2"},
    {.name = "cmyk", .width = 8, .height = 4, .bps = 8, .spp = 4, .photometric = PHOTOMETRIC_SEPARATED,
     .why = "CMYK colour"},
    {.name = "depth1_bilevel", .width = 16, .height = 4, .bps = 1, .spp = 1, .photometric = PHOTOMETRIC_MINISBLACK,
     .why = "1-bit samples"},
    {.name = "float32", .width = 8, .height = 4, .bps = 32, .sampleFormat = SAMPLEFORMAT_IEEEFP,
     .why = "32-bit floating-point samples are not supported"},
};

// Each refused kind runs as its own test, named after the kind.
INSTANTIATE_TEST_SUITE_P(Hostile, TiffRefused, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TiffRead, RefusesSignedSamples) {
    TempDir dir;
    const std::string path = dir.File("signed.tif");
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 4);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_INT);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    // Every sample is -5, stored as signed 16-bit, so the file is refused for its sample format
    // and not for its values.
    std::vector<int16_t> line(12, -5);
    for (uint32_t y = 0; y < 2; ++y) TIFFWriteScanline(t, line.data(), y, 0);
    TIFFClose(t);
    LoadedImage img;
    ExpectLoadFailure(pv::ReadTiffFile(path, img), img);
}

TEST(TiffRead, RefusesTruncatedAndCorruptFiles) {
    TempDir dir;
    const FixtureKind cases[] = {
        {.name = "plain", .width = 40, .height = 30},
        {.name = "deflate", .width = 40, .height = 30, .compression = COMPRESSION_ADOBE_DEFLATE},
        {.name = "tiled", .width = 40, .height = 30, .tile = 16},
    };
    for (const FixtureKind& s : cases) {
        SCOPED_TRACE(s.name);
        const std::string path = dir.File(std::string(s.name) + ".tif");
        ASSERT_TRUE(WriteFixture(path, s));
        const std::vector<uint8_t> bytes = pvtest::ReadFileBytes(path);
        // Cut at two thirds: libtiff puts the directory last, so it goes too.
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + bytes.size() * 2 / 3);
        LoadedImage img;
        ExpectLoadFailure(pv::ReadTiffMemory(cut.data(), cut.size(), img), img);
    }
    // Compressed data that cannot be decoded: a broken zlib header in strip 0.
    const std::string path = dir.File("deflate.tif");
    std::vector<uint8_t> bytes = pvtest::ReadFileBytes(path);
    TIFF* t = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(t, nullptr);
    // The offset of strip 0 is read through libtiff, so the test does not depend on where the
    // writer put the data.
    const uint64_t off = TIFFGetStrileOffset(t, 0);
    TIFFClose(t);
    ASSERT_LT(off + 2, bytes.size());
    // Overwriting the first two bytes of the strip breaks its zlib header, so decoding fails while
    // the header stays readable.
    bytes[off] = 0xFF;
    bytes[off + 1] = 0xFF;
    LoadedImage img;
    ExpectLoadFailure(pv::ReadTiffMemory(bytes.data(), bytes.size(), img), img);
}

// Builds a little-endian TIFF by hand: entries (tag, type, count, value),
// value either inline or the offset of the data block appended after the
// directory when `kData` is given.
constexpr uint32_t kData = 0xFFFFFFFFu;
// One directory entry. `value` holds a SHORT or LONG directly, or kData to point at the appended
// data.
struct Entry {
    uint16_t tag;
    uint16_t type;  // 3 SHORT, 4 LONG
    uint32_t count;
    uint32_t value;
};

// Entries are taken by value and sorted by tag, so callers can append entries in any order and
// still index their own vector afterwards.
std::vector<uint8_t> HandMadeTiff(std::vector<Entry> entries, const std::vector<uint8_t>& data) {
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    // The byte order is "II" (little-endian), then 42, then a first-directory offset of 8, right
    // after this header.
    std::vector<uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto u16 = [&](uint16_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    // The data block comes right after the directory. With the 9 GrayStrip entries it starts at 8
    // + 2 + 108 + 4 = 122.
    const uint32_t dataOffset = uint32_t(8 + 2 + 12 * entries.size() + 4);
    u16(uint16_t(entries.size()));
    for (const Entry& e : entries) {
        u16(e.tag);
        u16(e.type);
        u32(e.count);
        const uint32_t v = e.value == kData ? dataOffset : e.value;
        // A SHORT sits in the first two bytes of the four-byte value field, followed by zero
        // padding.
        if (e.type == 3) {
            u16(uint16_t(v));
            u16(0);
        } else {
            u32(v);
        }
    }
    // A next-directory offset of 0 ends the chain after one directory.
    u32(0);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Describes a one-strip, 8-bit, one-sample uncompressed picture whose pixels are the appended data
// block. byteCount is the strip length the header claims.
std::vector<Entry> GrayStrip(uint32_t width, uint32_t height, uint32_t byteCount) {
    return {{256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 1, 8},       {259, 3, 1, 1},
            {262, 3, 1, 1},     {273, 4, 1, kData},  {277, 3, 1, 1},       {278, 4, 1, height},
            {279, 4, 1, byteCount}};
}

TEST(TiffRead, HandMadeBaselineFileIsRead) {
    // Guards the builder: the hostile variants below differ in one field only.
    const std::vector<uint8_t> pixels = {10, 20, 30, 40, 50, 60};
    // Three pixels per row for two rows: 10, 20, 30 on top and 40, 50, 60 below.
    const std::vector<uint8_t> file = HandMadeTiff(GrayStrip(3, 2, 6), pixels);
    LoadedImage img;
    const FileStatus st = pv::ReadTiffMemory(file.data(), file.size(), img);
    ASSERT_TRUE(st.ok()) << st.message;
    EXPECT_EQ(img.image8.Row(1)[0], 10);  // top row last in memory
    // Sample 6 of the bottom row is pixel 2, whose grey 60 fills all three samples.
    EXPECT_EQ(img.image8.Row(0)[6], 60);
    // Sample 7 is that pixel's green in image16: 60 << 8 = 15360.
    EXPECT_EQ(img.image16.Row(0)[7], 60 << 8);
}

TEST(TiffRead, RefusesHostileHeaders) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Entry> hugeTiles = GrayStrip(16, 16, 64);
    // Index 5 is the strip-offset entry, as placed by GrayStrip.
    hugeTiles.erase(hugeTiles.begin() + 5);  // no strip offsets
    hugeTiles.pop_back();
    hugeTiles.pop_back();  // no rows per strip, no strip byte counts
    // Four tile entries are added. The case name reads them as a 65536 x 65536 tile, about 4.3
    // billion pixels; the tile's data is the appended block and its byte count is 64.
    hugeTiles.push_back({322, 4, 1, 65536});
    hugeTiles.push_back({323, 4, 1, 65536});
    hugeTiles.push_back({324, 4, 1, kData});
    hugeTiles.push_back({325, 4, 1, 64});
    std::vector<Entry> missingTile = hugeTiles;
    // The last four entries are the added tile ones, in the order they were pushed. Here they
    // become a 16 x 16 tile of 256 bytes whose data would sit at 1 GiB.
    missingTile[missingTile.size() - 4].value = 16;
    missingTile[missingTile.size() - 3].value = 16;
    missingTile[missingTile.size() - 2].value = 1u << 30;  // offset far beyond the file
    missingTile.back().value = 256;

    // 64 data bytes, far fewer than most headers below claim.
    const std::vector<uint8_t> few(64, 7);
    // Widths of 1 << 21, 10 billion pixels, a 900 MB strip in a small file, a 64-byte strip for
    // 300 rows of 300, a 90000-byte strip with 64 bytes present, zero width, bad tiles, garbage, a
    // truncated header, a directory offset past the end, and no bytes at all.
    const Case cases[] = {
        {"width_beyond_limit", HandMadeTiff(GrayStrip(1u << 21, 1, 64), few)},
        {"pixels_beyond_limit", HandMadeTiff(GrayStrip(100000, 100000, 64), few)},
        {"claims_more_than_file_holds", HandMadeTiff(GrayStrip(30000, 30000, 900000000u), few)},
        {"strip_shorter_than_rows", HandMadeTiff(GrayStrip(300, 300, 64), few)},
        {"strip_runs_past_end_of_file", HandMadeTiff(GrayStrip(300, 300, 90000), few)},
        {"zero_width", HandMadeTiff(GrayStrip(0, 4, 64), few)},
        {"tile_of_four_gigapixels", HandMadeTiff(hugeTiles, few)},
        {"tile_outside_file", HandMadeTiff(missingTile, few)},
        {"garbage", std::vector<uint8_t>(300, 0xA5)},
        {"header_only", {'I', 'I', 42, 0}},
        {"directory_offset_outside", {'M', 'M', 0, 42, 0x7f, 0xff, 0xff, 0xff}},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedImage img;
        ExpectLoadFailure(pv::ReadTiffMemory(c.bytes.data(), c.bytes.size(), img), img);
    }
}

TEST(TiffRead, MissingFileAndFailedReadLeaveNoPicture) {
    TempDir dir;
    LoadedImage img;
    // The output already holds a picture, so the test also proves a failed load clears it.
    img.image16 = pvtest::MakeTestImage(4, 4);  // stale content must go
    ExpectLoadFailure(pv::ReadTiffFile(dir.File("none.tif"), img), img);
    // A folder path must fail like a missing file.
    ExpectLoadFailure(pv::ReadTiffFile(dir.path().string(), img), img);  // a folder
}

// ---------------------------------------------------------------------------
// Writing.

// The resolution comes back as written, so a resolution-only change of the
// editor survives a save; centimetre units are converted, and a missing,
// unitless or insane value reads as the default 100.
TEST(TiffRead, ResolutionIsReadInPixelsPerInch) {
    // A file the program wrote at 300 must read back as 300.
    TempDir dir;
    const WorkImage src = pvtest::MakeTestImage(4, 3, false, 7);
    const std::string written = dir.File("dpi.tif");
    ASSERT_TRUE(pv::WriteTiffFile(written, src, 300).ok());
    LoadedImage back;
    ASSERT_TRUE(pv::ReadTiffFile(written, back).ok());
    EXPECT_EQ(back.resolution, 300);

    struct Case {
        const char* name;
        float x;          // 0: no XResolution tag
        uint16_t unit;    // 0: no ResolutionUnit tag (inches)
        int expected;
    } cases[] = {
        {"inch", 240, RESUNIT_INCH, 240},   {"cm", 118.11f, RESUNIT_CENTIMETER, 300},
        {"default unit", 72, 0, 72},        {"no unit", 300, RESUNIT_NONE, 100},
        {"none", 0, 0, 100},                {"negative", -5, RESUNIT_INCH, 100},
        {"huge", 1e30f, RESUNIT_INCH, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(std::string(c.name) + ".tif");
        TIFF* t = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(t, nullptr);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 2);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // The comma operator sets both resolutions to the same value, but only when a value is
        // given.
        if (c.x != 0) TIFFSetField(t, TIFFTAG_XRESOLUTION, c.x), TIFFSetField(t, TIFFTAG_YRESOLUTION, c.x);
        if (c.unit != 0) TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, c.unit);
        std::vector<uint8_t> line(6, 128);
        TIFFWriteScanline(t, line.data(), 0, 0);
        TIFFClose(t);
        LoadedImage img;
        ASSERT_TRUE(pv::ReadTiffFile(path, img).ok());
        EXPECT_EQ(img.resolution, c.expected);
    }
}

TEST(TiffWrite, RoundTripKeepsEverySample) {
    // The sizes include one pixel, a single column of 300, wide short pictures, and rows that do
    // not fill a whole number of strips.
    const std::pair<int, int> sizes[] = {{1, 1}, {3, 5}, {17, 2}, {1, 300}, {301, 3}, {64, 33}};
    TempDir dir;
    for (auto [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        // The last argument differs per size, so each case gets different content.
        const WorkImage src = pvtest::MakeTestImage(w, h, false, uint32_t(w * 31 + h));
        const std::string path = dir.File("rt.tif");
        const FileStatus ws = pv::WriteTiffFile(path, src);
        ASSERT_TRUE(ws.ok()) << ws.message;
        LoadedImage back;
        const FileStatus rs = pv::ReadTiffFile(path, back);
        ASSERT_TRUE(rs.ok()) << rs.message;
        EXPECT_EQ(Difference(back.image16, src), "");
        EXPECT_EQ(EightBitMismatch(back), "");
        // The writer always stores 16 bits, so a round trip reports depth 16.
        EXPECT_EQ(back.source_depth, 16);
    }
}

TEST(TiffWrite, FileIsBigEndianUncompressedRgb16TopDown) {
    TempDir dir;
    const int w = 7, h = 37;
    const WorkImage src = pvtest::MakeTestImage(w, h);
    const std::string path = dir.File("out.tif");
    ASSERT_TRUE(pv::WriteTiffFile(path, src, 300).ok());

    const std::vector<uint8_t> bytes = pvtest::ReadFileBytes(path);
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(bytes[0], 'M');
    EXPECT_EQ(bytes[1], 'M');

    TIFF* t = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(TIFFIsBigEndian(t));
    // depth starts at 99, so reading 0 proves the tag was really reported.
    uint32_t width = 0, height = 0, rps = 0, depth = 99;
    uint16_t bps = 0, spp = 0, comp = 0, photo = 0, planar = 0, orient = 0, fill = 0, unit = 0;
    float xres = 0, yres = 0;
    EXPECT_TRUE(TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width));
    EXPECT_TRUE(TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height));
    EXPECT_TRUE(TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bps));
    EXPECT_TRUE(TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &spp));
    EXPECT_TRUE(TIFFGetField(t, TIFFTAG_COMPRESSION, &comp));
    EXPECT_TRUE(TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photo));
    EXPECT_TRUE(TIFFGetField(t, TIFFTAG_PLANARCONFIG, &planar));
    EXPECT_TRUE(TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &rps));
    EXPECT_TRUE(TIFFGetField(t, TIFFTAG_ORIENTATION, &orient));
    EXPECT_TRUE(TIFFGetField(t, TIFFTAG_FILLORDER, &fill));
    EXPECT_TRUE(TIFFGetField(t, TIFFTAG_IMAGEDEPTH, &depth));
    EXPECT_TRUE(TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres));
    EXPECT_TRUE(TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres));
    // The writer stores no resolution unit.
    EXPECT_FALSE(TIFFGetField(t, TIFFTAG_RESOLUTIONUNIT, &unit));
    EXPECT_EQ(width, uint32_t(w));
    EXPECT_EQ(height, uint32_t(h));
    EXPECT_EQ(bps, 16);
    EXPECT_EQ(spp, 3);
    EXPECT_EQ(comp, COMPRESSION_NONE);
    EXPECT_EQ(photo, PHOTOMETRIC_RGB);
    EXPECT_EQ(planar, PLANARCONFIG_CONTIG);
    // 16 rows per strip over 37 rows gives 3 strips, the last one holding 5 rows.
    EXPECT_EQ(rps, 16u);
    EXPECT_EQ(orient, ORIENTATION_TOPLEFT);
    EXPECT_EQ(fill, FILLORDER_MSB2LSB);
    EXPECT_EQ(depth, 0u);
    EXPECT_FLOAT_EQ(xres, 300.f);
    EXPECT_FLOAT_EQ(yres, 300.f);
    EXPECT_EQ(TIFFNumberOfStrips(t), 3u);

    // The first stored bytes are the top-left pixel's red sample, high byte first.
    const uint64_t off = TIFFGetStrileOffset(t, 0);
    ASSERT_LT(off + 6, bytes.size());
    // The picture's top row is the last row in memory. Its red sample sits at index 2 and must be
    // stored first in the file.
    const uint16_t* topLeft = src.Row(h - 1);
    EXPECT_EQ(bytes[off], topLeft[2] >> 8);
    EXPECT_EQ(bytes[off + 1], topLeft[2] & 0xff);
    // Bytes 4 and 5 hold the third stored sample, which is blue, memory index 0.
    EXPECT_EQ(bytes[off + 4], topLeft[0] >> 8);
    EXPECT_EQ(bytes[off + 5], topLeft[0] & 0xff);
    // Every row, read back by libtiff as RGB, top row first.
    std::vector<uint16_t> line(3 * w);
    for (int y = 0; y < h; ++y) {
        ASSERT_GE(TIFFReadScanline(t, line.data(), uint32_t(y), 0), 0);
        // File row y comes from memory row h - 1 - y, and each sample trio is reversed from memory
        // order.
        const uint16_t* mem = src.Row(h - 1 - y);
        for (int x = 0; x < w; ++x)
            ASSERT_TRUE(line[3 * x] == mem[3 * x + 2] && line[3 * x + 1] == mem[3 * x + 1] &&
                        line[3 * x + 2] == mem[3 * x])
                << "row " << y << " pixel " << x;
    }
    TIFFClose(t);
}

TEST(TiffWrite, EightBitPictureIsSavedAsSixteenBits) {
    TempDir dir;
    const std::string in = dir.File("in8.tif"), out = dir.File("out16.tif");
    ASSERT_TRUE(WriteFixture(in, {.name = "rgb8", .width = 6, .height = 4, .bps = 8}));
    LoadedImage img;
    ASSERT_TRUE(pv::ReadTiffFile(in, img).ok());
    ASSERT_EQ(img.source_depth, 8);
    // The 16-bit copy of an 8-bit picture is saved, and it must read back unchanged as 16 bits.
    ASSERT_TRUE(pv::WriteTiffFile(out, img.image16).ok());
    LoadedImage back;
    ASSERT_TRUE(pv::ReadTiffFile(out, back).ok());
    EXPECT_EQ(back.source_depth, 16);
    EXPECT_EQ(Difference(back.image16, img.image16), "");
}

TEST(TiffWrite, ReportsProgressOnOneRowPictures) {
    TempDir dir;
    std::vector<int> percents;
    const FileStatus st = pv::WriteTiffFile(dir.File("row.tif"), pvtest::MakeTestImage(5, 1),
                                            [&](int p, const std::string& text) {
                                                EXPECT_EQ(text, "Writing File. Please Wait.");
                                                percents.push_back(p);
                                            });
    ASSERT_TRUE(st.ok()) << st.message;
    // One progress report at 100, even for a one-row picture.
    EXPECT_EQ(percents, std::vector<int>{100});
}

TEST(TiffWrite, CreationFailuresAreReportedNotSaved) {
    TempDir dir;
    const WorkImage img = pvtest::MakeTestImage(4, 4);
    // A file in a missing folder cannot be created. That is code 1, with the Save File caption and
    // the system's reason appended.
    FileStatus st = pv::WriteTiffFile(dir.File("no/such/folder/x.tif"), img);
    EXPECT_EQ(st.code, 1);
    EXPECT_EQ(st.caption, "Save File");
    // A file that cannot be made is reported as the write failure it is, with the reason.
    EXPECT_THAT(st.message, StartsWith("Could not write to TIF File. You may be out of disk space..\n\n"));
    EXPECT_THAT(st.message, ::testing::HasSubstr("No such file or directory"));

    // Saving an empty picture fails with code 1 and creates no file.
    st = pv::WriteTiffFile(dir.File("empty.tif"), WorkImage{});
    EXPECT_EQ(st.code, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.File("empty.tif")));

    // A device that is always full: nothing can be written, and it stays a device.
    if (std::filesystem::exists("/dev/full")) {
        // Writes to /dev/full fail after the file has been opened, which gives code 2. The device
        // must stay a device afterwards, not be replaced by a regular file.
        st = pv::WriteTiffFile("/dev/full", img);
        EXPECT_EQ(st.code, 2);
        EXPECT_THAT(st.message, StartsWith("Could not write to TIF File. You may be out of disk space.."));
        EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    }
}

// Exits 0 when the write fails with the write error under a file size limit.
[[noreturn]] void WriteWithFileSizeLimit(const std::string& path, const WorkImage& img, rlim_t limit) {
    // With SIGXFSZ ignored, going past the size limit makes the write fail instead of killing the
    // process.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit lim{limit, limit};
    setrlimit(RLIMIT_FSIZE, &lim);
    const FileStatus st = pv::WriteTiffFile(path, img);
    // Only a code 2 failure with the write message counts as success.
    std::_Exit(st.code == 2 && st.message.rfind("Could not write to TIF File.", 0) == 0 ? 0 : 1);
}

TEST(TiffWrite, DiskFullKeepsTheOldFileAndLeavesNoPartialFile) {
    TempDir dir;
    const std::string target = dir.File("photo.tif");
    pvtest::WriteFileBytes(target, {'o', 'l', 'd'});
    // 100 x 100 pixels x 3 samples x 2 bytes is 60000 bytes, three times the 20000-byte limit set
    // below.
    const WorkImage img = pvtest::MakeTestImage(100, 100);  // 60 KB of samples

    // The child runs out of file size (as on a full disk) part-way through.
    // Forked, not a death test: a re-run test body would make a folder of its
    // own and leave it behind.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child never returns: WriteWithFileSizeLimit always ends in _Exit.
    if (pid == 0) WriteWithFileSizeLimit(target, img, 20000);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Exit status 0 means the child saw the expected write failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(pvtest::ReadFileBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
    // Only photo.tif may remain in the folder, with its old contents.
    EXPECT_EQ(files, 1) << "a partial temporary file was left behind";
}

TEST(TiffWrite, OverwriteKeepsTheFileMode) {
    TempDir dir;
    const std::string target = dir.File("photo.tif");
    pvtest::WriteFileBytes(target, {'o', 'l', 'd'});
    std::filesystem::permissions(target, std::filesystem::perms(0640));
    ASSERT_TRUE(pv::WriteTiffFile(target, pvtest::MakeTestImage(3, 3)).ok());
    // Replacing the file must keep its mode 0640, and the new file must still read as a TIFF.
    EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0640));
    LoadedImage back;
    EXPECT_TRUE(pv::ReadTiffFile(target, back).ok());
}

}  // namespace
