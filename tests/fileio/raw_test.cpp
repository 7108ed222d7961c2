/*
 * Tests the RAW importer on small DNG files that WriteDng builds with libtiff from a Scene
 * function. The RawImport parameter picks either a 2x2 RGGB colour filter array or three samples
 * per pixel. Each test writes a file into a TempDir, loads it with ReadRawFile, and measures the
 * result with Mean over rectangles of memory rows. Memory rows run bottom-up and hold samples in
 * blue, green, red order, so each picture region is mapped to those ranges. The grey test also
 * reads the same bytes through ReadRawMemory. The last test gives broken or lying files and
 * expects the fixed RAW load message.
 */
#include "fileio/raw.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <functional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using pv::FileStatus;
using pv::LoadedImage;
using pvtest::TempDir;
using ::testing::StartsWith;

// The failure text starts with this; the tests match it only as a prefix, so the reader may append
// a reason after it.
constexpr const char* kRawLoadText =
    "Sorry, the file cannot be loaded. The file is not a RAW file, is corrupted, or is in a RAW format not "
    "supported by this program.";

// Camera-space value of colour c (0 red, 1 green, 2 blue) at sensor pixel (x, y),
// y counted from the top of the sensor.
using Scene = std::function<uint16_t(int x, int y, int c)>;

// Layout of the test DNG. The defaults give a 64 x 48 CFA file with neutral white balance,
// orientation 1 and every row written.
struct DngLayout {
    bool cfa = true;  // CFA (RGGB) or LinearRaw with three samples
    int width = 64;
    int height = 48;
    float neutral[3] = {1.f, 1.f, 1.f};  // AsShotNeutral
    uint16_t orientation = 1;
    // When this is -1, all `height` rows are written. Otherwise only this many rows are stored
    // while the header still gives `height`.
    int rowsWritten = -1;  // fewer rows than the header claims: a lying file
};

// A minimal DNG written with libtiff: one full-resolution image, 16-bit
// uncompressed samples, identity colour matrix.
bool WriteDng(const std::string& path, const DngLayout& d, const Scene& scene) {
    // Returns false on any libtiff failure. The file is still closed, and it may be left half
    // written.
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) return false;
    const uint8_t version[4] = {1, 4, 0, 0};
    const float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // A CFA sensor stores one sample per pixel. The three-sample layout stores red, green and blue
    // for each pixel.
    const uint16_t spp = d.cfa ? 1 : 3;
    // The && chain stops at the first TIFFSetField that fails, and `ok` stays false so no rows are
    // written.
    bool ok = TIFFSetField(t, TIFFTAG_SUBFILETYPE, 0) && TIFFSetField(t, TIFFTAG_IMAGEWIDTH, d.width) &&
              TIFFSetField(t, TIFFTAG_IMAGELENGTH, d.height) && TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16) &&
              TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
              TIFFSetField(t, TIFFTAG_PHOTOMETRIC, d.cfa ? PHOTOMETRIC_CFA : 34892) &&
              TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp) &&
              TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, d.rowsWritten < 0 ? d.height : 1) && TIFFSetField(t, TIFFTAG_ORIENTATION, d.orientation) &&
              TIFFSetField(t, TIFFTAG_MAKE, "Pictavio") && TIFFSetField(t, TIFFTAG_MODEL, "Test Sensor") &&
              TIFFSetField(t, TIFFTAG_DNGVERSION, version) && TIFFSetField(t, TIFFTAG_DNGBACKWARDVERSION, version) &&
              TIFFSetField(t, TIFFTAG_UNIQUECAMERAMODEL, "Pictavio Test Sensor") &&
              TIFFSetField(t, TIFFTAG_COLORMATRIX1, 9, matrix) &&
              TIFFSetField(t, TIFFTAG_CALIBRATIONILLUMINANT1, 21) &&
              TIFFSetField(t, TIFFTAG_ASSHOTNEUTRAL, 3, d.neutral);
    // The pattern values 0, 1, 1, 2 mean red, green, green, blue over the 2x2 repeat, which
    // matches the scene channel indices.
    if (d.cfa) {
        const uint16_t dim[2] = {2, 2};
        const uint8_t rggb[4] = {0, 1, 1, 2};
        ok = ok && TIFFSetField(t, TIFFTAG_CFAREPEATPATTERNDIM, dim) && TIFFSetField(t, TIFFTAG_CFAPATTERN, 4, rggb);
    }
    // One scanline, reused for every row. It holds width samples for CFA and 3 x width samples
    // otherwise.
    std::vector<uint16_t> line(size_t(d.width) * spp);
    const int rows = d.rowsWritten < 0 ? d.height : d.rowsWritten;
    for (int y = 0; ok && y < rows; ++y) {
        for (int x = 0; x < d.width; ++x) {
            // (y & 1) + (x & 1) gives 0 at even x and even y (red), 1 when exactly one of them is
            // odd (green), and 2 when both are odd (blue).
            if (d.cfa)
                line[x] = scene(x, y, (y & 1) + (x & 1));  // R G / G B
            else
                for (int c = 0; c < 3; ++c) line[3 * x + c] = scene(x, y, c);
        }
        // A failed scanline ends the loop through `ok`.
        ok = TIFFWriteScanline(t, line.data(), uint32_t(y), 0) >= 0;
    }
    TIFFClose(t);
    return ok;
}

// Mean of channel c (0 blue, 1 green, 2 red) over memory rows [y0, y1) and columns [x0, x1).
double Mean(const pv::WorkImage& img, int c, int x0, int x1, int y0, int y1) {
    // Samples are read as 3 * x + c, so c counts in memory order: 0 blue, 1 green, 2 red. This is
    // the reverse of Scene's order.
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) sum += img.Row(y)[3 * x + c];
    // Divides by the number of pixels in the rectangle. For example, columns 4 to 60 and rows 4 to
    // 44 give 56 x 40 = 2240 pixels.
    return sum / double((x1 - x0) * (y1 - y0));
}

// The parameter is true for the CFA layout and false for the three-sample layout.
class RawImport : public ::testing::TestWithParam<bool> {};  // CFA or LinearRaw

TEST_P(RawImport, GreySceneStaysNeutralLinearAndSixteenBit) {
    TempDir dir;
    DngLayout d;
    d.cfa = GetParam();
    // With these gains a grey object reads 8000, 16000 and 11200. A correct white balance divides
    // them back to about 16000 in each channel.
    d.neutral[0] = 0.5f;  // the camera sees a grey object through these gains
    d.neutral[1] = 1.0f;
    d.neutral[2] = 0.7f;
    const std::string path = dir.File("grey.dng");
    ASSERT_TRUE(WriteDng(path, d, [&](int, int, int c) { return uint16_t(16000 * d.neutral[c]); }));

    std::vector<std::string> texts;
    int lastPercent = -1;
    LoadedImage img;
    // The callback keeps each progress text only when it differs from the one before, so the test
    // sees the sequence of phases and the last percent reported.
    const FileStatus st = pv::ReadRawFile(path, img, [&](int p, const std::string& text) {
        if (texts.empty() || texts.back() != text) texts.push_back(text);
        lastPercent = p;
    });
    ASSERT_TRUE(st.ok()) << st.message;
    ASSERT_EQ(img.image16.width(), d.width);
    ASSERT_EQ(img.image16.height(), d.height);
    EXPECT_EQ(img.source_depth, 16);
    // The DNG has no resolution tag, so the loader's default of 100 is expected.
    EXPECT_EQ(img.resolution, 100);
    EXPECT_EQ(texts, (std::vector<std::string>{"Reading Raw File. Please Wait...", "Processing Raw File. Please Wait...",
                                                "Translating Raw Image File. Please Wait."}));
    EXPECT_EQ(lastPercent, 100);

    const int w = d.width, h = d.height;
    // A 4-pixel margin on every side is left out of the means.
    const double b = Mean(img.image16, 0, 4, w - 4, 4, h - 4);
    const double g = Mean(img.image16, 1, 4, w - 4, 4, h - 4);
    const double r = Mean(img.image16, 2, 4, w - 4, 4, h - 4);
    EXPECT_NEAR(r / g, 1.0, 0.05);
    EXPECT_NEAR(b / g, 1.0, 0.05);
    // Linear: 16000 of 65535 stays near 16000 (a gamma curve would lift it past 30000).
    EXPECT_NEAR(g, 16000, 2500);
    // The 8-bit picture must be exactly the high byte of each 16-bit sample.
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < 3 * w; ++i)
            ASSERT_EQ(img.image8.Row(y)[i], img.image16.Row(y)[i] >> 8) << "row " << y;

    // The memory reader gives the same picture.
    const std::vector<uint8_t> bytes = pvtest::ReadFileBytes(path);
    LoadedImage fromMemory;
    // Both readers must give byte-identical 16-bit pictures: first the sizes are compared, then
    // the contents with memcmp.
    ASSERT_TRUE(pv::ReadRawMemory(bytes.data(), bytes.size(), fromMemory).ok());
    ASSERT_EQ(fromMemory.image16.Bytes(), img.image16.Bytes());
    EXPECT_EQ(std::memcmp(fromMemory.image16.Bytes8(), img.image16.Bytes8(), img.image16.Bytes()), 0);
}

// Top half of the sensor red, bottom half blue, brighter to the right.
uint16_t RedOverBlue(int x, int y, int c, int w, int h) {
    // The gain runs from 0.3 at x = 0 to 1.0 at x = w - 1. Red is 30000 in the top half and 3000
    // in the bottom half; blue is the reverse; green is always 4000.
    const double gain = 0.3 + 0.7 * x / (w - 1);
    const bool top = y < h / 2;
    const double v = c == 0 ? (top ? 30000 : 3000) : c == 1 ? 4000 : (top ? 3000 : 30000);
    return uint16_t(v * gain);
}

TEST_P(RawImport, ColoursAndDirectionsLandInPlace) {
    TempDir dir;
    DngLayout d;
    d.cfa = GetParam();
    const std::string path = dir.File("scene.dng");
    ASSERT_TRUE(WriteDng(path, d, [&](int x, int y, int c) { return RedOverBlue(x, y, c, d.width, d.height); }));
    LoadedImage img;
    const FileStatus st = pv::ReadRawFile(path, img);
    ASSERT_TRUE(st.ok()) << st.message;
    const int w = d.width, h = d.height;
    // Memory rows are bottom-up: the top of the picture is at the end.
    const double topRed = Mean(img.image16, 2, 4, w - 4, h - 16, h - 4);
    const double topBlue = Mean(img.image16, 0, 4, w - 4, h - 16, h - 4);
    const double bottomRed = Mean(img.image16, 2, 4, w - 4, 4, 16);
    const double bottomBlue = Mean(img.image16, 0, 4, w - 4, 4, 16);
    EXPECT_GT(topRed, 3 * topBlue);
    EXPECT_GT(bottomBlue, 3 * bottomRed);
    // The means cover columns 2 to 11 (average gain about 0.372) and columns 52 to 61 (about
    // 0.928). Their ratio is about 2.5, which clears 1.8.
    const double left = Mean(img.image16, 1, 2, 12, 4, h - 4);
    const double right = Mean(img.image16, 1, w - 12, w - 2, 4, h - 4);
    EXPECT_GT(right, 1.8 * left);
}

TEST_P(RawImport, CameraOrientationIsApplied) {
    TempDir dir;
    DngLayout d;
    d.cfa = GetParam();
    d.orientation = ORIENTATION_RIGHTTOP;  // the camera was turned: rotate 90 degrees clockwise
    const std::string path = dir.File("turned.dng");
    ASSERT_TRUE(WriteDng(path, d, [&](int x, int y, int c) { return RedOverBlue(x, y, c, d.width, d.height); }));
    LoadedImage img;
    const FileStatus st = pv::ReadRawFile(path, img);
    ASSERT_TRUE(st.ok()) << st.message;
    // A 90-degree turn swaps the sizes, so the upright picture is 48 wide and 64 tall.
    const int w = d.height, h = d.width;  // upright size
    ASSERT_EQ(img.image16.width(), w);
    ASSERT_EQ(img.image16.height(), h);
    // The sensor's top (red) is now on the right, its bright right side at the bottom.
    EXPECT_GT(Mean(img.image16, 2, w - 16, w - 4, 4, h - 4), 3 * Mean(img.image16, 0, w - 16, w - 4, 4, h - 4));
    // The sensor's blue bottom half ends up on the left side of the picture.
    EXPECT_GT(Mean(img.image16, 0, 4, 16, 4, h - 4), 3 * Mean(img.image16, 2, 4, 16, 4, h - 4));
    // Memory rows 2 to 11 are the picture's bottom, which is where the sensor's bright right edge
    // ends up. They must be brighter than the top rows.
    EXPECT_GT(Mean(img.image16, 1, 4, w - 4, 2, 12), 1.8 * Mean(img.image16, 1, 4, w - 4, h - 12, h - 2));
}

// Each parameterised test runs twice, and the suffixes Cfa and LinearRaw name the two runs.
INSTANTIATE_TEST_SUITE_P(Dng, RawImport, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Cfa" : "LinearRaw"; });

// Every broken input must fail with code 1 and the RAW message, whether it is read from a file or
// from memory.
TEST(RawImport, BrokenFilesFailWithTheRawMessage) {
    TempDir dir;
    DngLayout d;
    const std::string good = dir.File("good.dng");
    ASSERT_TRUE(WriteDng(good, d, [](int, int, int) { return uint16_t(12000); }));
    const std::vector<uint8_t> bytes = pvtest::ReadFileBytes(good);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    DngLayout liar;
    // The header claims 12000 x 9000 = 108 million pixels. Only 2 rows of 12000 16-bit samples
    // (48000 bytes) are stored.
    liar.width = 12000;
    liar.height = 9000;
    liar.rowsWritten = 2;
    const std::string lying = dir.File("lying.dng");
    ASSERT_TRUE(WriteDng(lying, liar, [](int, int, int) { return uint16_t(12000); }));

    // Per the case name, a JPEG-looking start padded with filler to 600 bytes and saved under a
    // .NEF name.
    std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    jpeg.resize(600, 0x55);
    const Case cases[] = {
        {"jpeg_named_nef", jpeg},
        {"dng_cut_in_half", std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2)},
        {"dng_header_only", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16)},
        {"garbage", std::vector<uint8_t>(5000, 0xA5)},
        {"dng_claiming_108_megapixels_in_50_kb", pvtest::ReadFileBytes(lying)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a .NEF name, so the name alone never decides the format.
        const std::string path = dir.File(std::string(c.name) + ".NEF");
        pvtest::WriteFileBytes(path, c.bytes);
        LoadedImage img;
        FileStatus st = pv::ReadRawFile(path, img);
        EXPECT_EQ(st.code, 1);
        EXPECT_EQ(st.caption, "Load File");
        EXPECT_THAT(st.message, StartsWith(kRawLoadText));
        // A failed load must leave both pictures empty.
        EXPECT_TRUE(img.image16.empty());
        EXPECT_TRUE(img.image8.empty());
        // The same bytes go through the memory reader. It reuses `img`, and only its code is
        // checked.
        st = pv::ReadRawMemory(c.bytes.data(), c.bytes.size(), img);
        EXPECT_EQ(st.code, 1);
    }
    LoadedImage img;
    EXPECT_EQ(pv::ReadRawFile(dir.File("missing.NEF"), img).code, 1);
    // A null buffer of length zero must also fail, not crash.
    EXPECT_EQ(pv::ReadRawMemory(nullptr, 0, img).code, 1);
}

}  // namespace
