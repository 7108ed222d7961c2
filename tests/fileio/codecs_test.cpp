// PNG, WebP and HEIF: round trips, colour types, metadata kept byte for byte
// and the refusals of damaged or hostile files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fileio/codec_common.h"
#include "fileio/heif.h"
#include "fileio/open_save.h"
#include "fileio/png.h"
#include "fileio/webp.h"
#include "support/test_support.h"

namespace {

using pv::FileStatus;
using pv::ImageMetadata;
using pv::LoadedImage;
using pv::WorkImage;
using pvtest::TempDir;
using ::testing::HasSubstr;

// A little-endian EXIF block with one tag (orientation 1).
std::vector<uint8_t> SmallExif() {
    return {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
}

// Fills all three metadata kinds with non-empty bytes, so a round trip can compare the ICC
// profile, EXIF and XMP exactly and an empty result cannot pass by accident.
ImageMetadata SampleMetadata() {
    ImageMetadata m;
    m.icc = pvtest::SrgbProfileBytes();
    m.exif = SmallExif();
    const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF/></x:xmpmeta>";
    m.xmp.assign(xmp.begin(), xmp.end());
    return m;
}

// Sample (x, y) of channel c (0 red, 1 green, 2 blue) with y = 0 the top row.
uint16_t At(const WorkImage& img, int x, int y, int c) { return img.Row(img.height() - 1 - y)[3 * x + 2 - c]; }

// Size is checked first, so pictures of different shapes are never compared. The rows are then
// compared one by one through Row(), stopping at the first row that differs.
bool SameSamples(const WorkImage& a, const WorkImage& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.Row(y), b.Row(y), a.Stride()) != 0) return false;
    return true;
}

// Averages the absolute difference over all 3 × width × height samples, in 16-bit units. Callers
// pass thresholds as a count of 8-bit levels times 256; for example, 12.0 * 256 allows about 12
// levels on average. Both pictures must have the same size, which is not checked here.
double MeanAbsDiff(const WorkImage& a, const WorkImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int i = 0; i < 3 * a.width(); ++i) sum += std::abs(int(a.Row(y)[i]) - int(b.Row(y)[i]));
    return sum / (3.0 * a.width() * a.height());
}

// ---------------------------------------------------------------------------
// PNG

TEST(Png, SixteenBitRoundTripsExactlyWithItsMetadata) {
    TempDir dir;
    const WorkImage src = pvtest::MakeTestImage(37, 23);
    const ImageMetadata meta = SampleMetadata();
    const std::string path = dir.File("out.png");
    // Depth 16 with a resolution of 300, which the reader must give back as img.resolution.
    FileStatus st = pv::WritePngFile(path, src, 16, meta, 300);
    ASSERT_TRUE(st.ok()) << st.message;

    LoadedImage img;
    st = pv::ReadPngFile(path, img);
    ASSERT_TRUE(st.ok()) << st.message;
    EXPECT_EQ(img.source_depth, 16);
    EXPECT_EQ(img.resolution, 300);
    EXPECT_TRUE(SameSamples(img.image16, src));
    // The 8-bit copy holds the high byte of each 16-bit sample, so the first sample shifted right
    // by 8 must match.
    EXPECT_EQ(img.image8.Row(0)[0], src.Row(0)[0] >> 8);
    EXPECT_EQ(img.metadata.icc, meta.icc);
    EXPECT_EQ(img.metadata.exif, meta.exif);
    EXPECT_EQ(img.metadata.xmp, meta.xmp);
    // The test picture has no alpha, so no compositing note is expected.
    EXPECT_TRUE(img.notes.empty());

    // At 8 bits the high bytes are kept.
    ASSERT_TRUE(pv::WritePngFile(path, src, 8, {}, 0).ok());
    // The same LoadedImage is reused, so these checks also show that the second read replaces what
    // the first one left.
    ASSERT_TRUE(pv::ReadPngFile(path, img).ok());
    EXPECT_EQ(img.source_depth, 8);
    // The write passed empty metadata, so the profile from the first file must not carry over.
    EXPECT_TRUE(img.metadata.icc.empty());
    for (int y = 0; y < src.height(); ++y)
        for (int i = 0; i < 3 * src.width(); ++i) ASSERT_EQ(img.image16.Row(y)[i], src.Row(y)[i] & 0xFF00);

    // Found by content whatever the name, through the common entry point.
    const std::string misnamed = dir.File("really_a_png.jpg");
    // The file keeps its PNG content under a .jpg name, so LoadImageFile can only succeed by
    // looking at the bytes.
    std::filesystem::rename(path, misnamed);
    LoadedImage any;
    st = pv::LoadImageFile(misnamed, false, any);
    ASSERT_TRUE(st.ok()) << st.message;
    EXPECT_EQ(any.image16.width(), 37);
}

// A single-row PNG description for MakePng. Palette and tRNS default to empty, so the
// brace-initialised cases can leave them out and MakePng then writes neither chunk.
struct RawPng {
    int colourType;
    int depth;
    int width;
    std::vector<uint8_t> row;  // one row, in the file's layout (16-bit big-endian)
    bool interlace = false;
    std::vector<png_color> palette = {};
    std::vector<uint8_t> trns = {};
};

// A one-row PNG written with libpng.
std::vector<uint8_t> MakePng(const RawPng& r) {
    // libpng hands each block of output to the lambda below. The lambda appends it to this vector,
    // reached through the io pointer. No flush callback is needed for memory output.
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep d, png_size_t n) {
            auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            v->insert(v->end(), d, d + n);
        },
        nullptr);
    // The height is always 1, so each case writes exactly one row.
    png_set_IHDR(png, info, r.width, 1, r.depth, r.colourType, r.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!r.palette.empty()) png_set_PLTE(png, info, r.palette.data(), int(r.palette.size()));
    if (!r.trns.empty()) png_set_tRNS(png, info, r.trns.data(), int(r.trns.size()), nullptr);
    png_write_info(png, info);
    // Returns 7 for Adam7 interlacing and 1 otherwise. The whole row is handed to libpng on every
    // pass, and libpng picks out the pixels each pass needs.
    const int passes = png_set_interlace_handling(png);
    std::vector<uint8_t> row = r.row;
    for (int p = 0; p < passes; ++p) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

TEST(Png, EveryColourTypeOpensAsRgbWithAlphaOverWhite) {
    struct Case {
        const char* name;
        RawPng png;
        std::vector<uint16_t> rgb;  // the two pixels, red-green-blue, 16-bit
        bool alphaNote;
    };
    // Expected values are 8-bit levels moved to the high byte, so 0x10 becomes 0x1000 and a 1-bit
    // white becomes 0xFF00, not 0xFFFF. For "grey 1", the byte 0x40 gives pixel 0 the bit 0
    // (black) and pixel 1 the bit 1 (white). In "grey alpha", pixel 0 is transparent and shows as
    // white. In "rgba 16 half", alpha 0x8000 blends black with white to about 0x7FFF. The
    // palette's tRNS value 0 makes entry 0 fully transparent.
    const std::vector<Case> cases = {
        {"grey 8", {PNG_COLOR_TYPE_GRAY, 8, 2, {0x10, 0xF0}}, {0x1000, 0x1000, 0x1000, 0xF000, 0xF000, 0xF000}, false},
        {"grey 16", {PNG_COLOR_TYPE_GRAY, 16, 2, {0x12, 0x34, 0xAB, 0xCD}}, {0x1234, 0x1234, 0x1234, 0xABCD, 0xABCD, 0xABCD}, false},
        {"grey 1", {PNG_COLOR_TYPE_GRAY, 1, 2, {0x40}}, {0, 0, 0, 0xFF00, 0xFF00, 0xFF00}, false},
        {"grey alpha", {PNG_COLOR_TYPE_GRAY_ALPHA, 8, 2, {0, 0, 0, 255}}, {0xFF00, 0xFF00, 0xFF00, 0, 0, 0}, true},
        {"rgb 16 interlaced", {PNG_COLOR_TYPE_RGB, 16, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, true},
         {0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 0x0B0C}, false},
        {"rgba 16 half", {PNG_COLOR_TYPE_RGB_ALPHA, 16, 2, {0, 0, 0, 0, 0, 0, 0x80, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF}},
         {0x7FFF, 0x7FFF, 0x7FFF, 0xFFFF, 0, 0}, true},
        {"palette with transparency",
         {PNG_COLOR_TYPE_PALETTE, 8, 2, {0, 1}, false, {{200, 10, 20}, {1, 2, 3}}, {0}},
         {0xFF00, 0xFF00, 0xFF00, 0x0100, 0x0200, 0x0300}, true},
    };
    // Every case is decoded from memory. The 0x100 tolerance in the checks below allows for the
    // rounding of compositing. A picture with an alpha channel or tRNS must leave exactly one
    // note.
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = MakePng(c.png);
        LoadedImage img;
        const FileStatus st = pv::ReadPngMemory(bytes.data(), bytes.size(), img);
        ASSERT_TRUE(st.ok()) << c.name << ": " << st.message;
        ASSERT_EQ(img.image16.width(), 2) << c.name;
        for (int x = 0; x < 2; ++x)
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(At(img.image16, x, 0, ch), c.rgb[size_t(3 * x + ch)], 0x100) << c.name << " " << x << " " << ch;
        EXPECT_EQ(img.notes.size(), c.alphaNote ? 1u : 0u) << c.name;
    }
}

// A signature and an IHDR chunk with a correct CRC, then `rest`.
std::vector<uint8_t> PngHeader(uint32_t w, uint32_t h, int depth, int colourType) {
    // The PNG signature, then the IHDR chunk's length field (13) and its type.
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    auto be32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
    };
    be32(w);
    be32(h);
    out.insert(out.end(), {uint8_t(depth), uint8_t(colourType), 0, 0, 0});
    // The CRC covers the chunk type and its data, 4 + 13 = 17 bytes, starting at offset 12, just
    // after the 8-byte signature and the 4-byte length.
    be32(uint32_t(crc32(0, out.data() + 12, 17)));
    // The start of a picture data chunk, where the header reading stops.
    out.insert(out.end(), {0, 0, 0, 10, 'I', 'D', 'A', 'T', 0x78, 0x9C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    return out;
}

TEST(Png, DamagedAndHostileFilesAreRefused) {
    TempDir dir;
    const WorkImage src = pvtest::MakeTestImage(64, 64);
    ASSERT_TRUE(pv::WritePngFile(dir.File("good.png"), src, 16, {}, 0).ok());
    const std::vector<uint8_t> good = pvtest::ReadFileBytes(dir.File("good.png"));
    std::vector<uint8_t> badCrc = good;
    // XOR with 0x55 changes one byte halfway through the file, so the data no longer passes the
    // file's checks.
    badCrc[good.size() / 2] ^= 0x55;

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int code;
        const char* why;
    };
    // An empty why matches any message, because every string contains the empty substring. The
    // width 1 << 21 (2097152) is refused on its side alone. 40000 × 40000 is refused on its pixel
    // count, and the size is repeated in the message. 30000 × 30000 gets past those limits but
    // cannot fit in a file of a few dozen bytes, so it is refused as invalid rather than too
    // large.
    const std::vector<Case> cases = {
        {"empty", {}, pv::kCodecStatusInvalid, ""},
        {"signature only", std::vector<uint8_t>(good.begin(), good.begin() + 8), pv::kCodecStatusInvalid, ""},
        {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + ptrdiff_t(good.size() / 2)),
         pv::kCodecStatusInvalid, ""},
        {"damaged data", badCrc, pv::kCodecStatusInvalid, ""},
        {"side beyond the limit", PngHeader(1u << 21, 1, 8, PNG_COLOR_TYPE_RGB), pv::kCodecStatusTooLarge,
         "too large"},
        {"pixels beyond the limit", PngHeader(40000, 40000, 16, PNG_COLOR_TYPE_RGB), pv::kCodecStatusTooLarge,
         "40000 x 40000"},
        {"huge picture in a tiny file", PngHeader(30000, 30000, 8, PNG_COLOR_TYPE_RGB), pv::kCodecStatusInvalid,
         "too small for its picture size"},
    };
    for (const Case& c : cases) {
        LoadedImage img;
        const FileStatus st = pv::ReadPngMemory(c.bytes.data(), c.bytes.size(), img);
        EXPECT_EQ(st.code, c.code) << c.name << ": " << st.message;
        // Every read failure carries the same caption, whatever the cause.
        EXPECT_EQ(st.caption, "Open File") << c.name;
        EXPECT_THAT(st.message, HasSubstr("not a valid PNG file")) << c.name;
        EXPECT_THAT(st.message, HasSubstr(c.why)) << c.name;
        // A failed read must leave both the 16-bit and the 8-bit picture empty.
        EXPECT_TRUE(img.image16.empty() && img.image8.empty()) << c.name;
    }
}

// The process's peak resident size so far.
long PeakRssMiB() {
    // On Linux, ru_maxrss is in kilobytes, so dividing by 1024 gives MiB. The figure is a peak and
    // never goes down, so a difference between two calls shows only growth beyond the earlier
    // peak.
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

// A chunk whose length field claims a gigabyte, or just under the largest
// chunk a big file may hold: libpng would allocate and clear a buffer of that
// size before finding the file's end.
TEST(Png, AChunkClaimingMoreThanTheFileCostsNoMemory) {
    TempDir dir;
    ASSERT_TRUE(pv::WritePngFile(dir.File("good.png"), pvtest::MakeTestImage(9, 7), 8, {}, 0).ok());
    const std::vector<uint8_t> good = pvtest::ReadFileBytes(dir.File("good.png"));
    const long before = PeakRssMiB();
    // Each length is a big-endian chunk length field that is far larger than the file itself.
    for (const std::vector<uint8_t> length : {std::vector<uint8_t>{0x40, 0x00, 0xab, 0x25},
                                              std::vector<uint8_t>{0x03, 0xff, 0xff, 0x25}}) {
        // The trace shows the first length byte, which tells the two cases apart in a failure.
        SCOPED_TRACE(int(length[0]));
        std::vector<uint8_t> hugeText = length;
        // Only the chunk type and four data bytes follow, with no CRC. The rest of the real file
        // becomes the claimed chunk's data until the bytes run out.
        for (char c : std::string("tEXtdate")) hugeText.push_back(uint8_t(c));
        auto insertAt = [&](size_t at) {
            std::vector<uint8_t> bytes(good.begin(), good.begin() + ptrdiff_t(at));
            bytes.insert(bytes.end(), hugeText.begin(), hugeText.end());
            bytes.insert(bytes.end(), good.begin() + ptrdiff_t(at), good.end());
            return bytes;
        };
        // IHDR takes 4 (length) + 4 (type) + 13 (data) + 4 (CRC) = 25 bytes.
        const size_t afterHeader = 8 + 25;                // signature, then IHDR with its length and CRC
        // IEND has no data, so its length, type and CRC make 12 bytes.
        const size_t beforeEnd = good.size() - 12;        // the IEND chunk
        {
            // After the picture data: every row was read, so the picture opens.
            const std::vector<uint8_t> bytes = insertAt(beforeEnd);
            LoadedImage img;
            EXPECT_TRUE(pv::ReadPngMemory(bytes.data(), bytes.size(), img).ok());
            EXPECT_EQ(img.image16.width(), 9);
        }
        {
            // Before it: the file is refused.
            const std::vector<uint8_t> bytes = insertAt(afterHeader);
            LoadedImage img;
            EXPECT_EQ(pv::ReadPngMemory(bytes.data(), bytes.size(), img).code, pv::kCodecStatusInvalid);
        }
    }
    // Both lengths and both insert positions together may raise the peak by less than 32 MiB, far
    // below the gigabyte the first chunk claims.
    EXPECT_LT(PeakRssMiB() - before, 32);
}

TEST(Png, FailedSaveKeepsTheExistingFile) {
    TempDir dir;
    const std::string path = dir.File("keep.png");
    // Fills the target with three known bytes, so the test can tell whether the failed save
    // touched it.
    pvtest::WriteFileBytes(path, {1, 2, 3});
    // An empty WorkImage cannot be saved. The three bytes must still be there afterwards.
    FileStatus st = pv::WritePngFile(path, WorkImage{}, 16, {}, 0);
    EXPECT_FALSE(st.ok());
    EXPECT_EQ(pvtest::ReadFileBytes(path), (std::vector<uint8_t>{1, 2, 3}));
    // The folder does not exist, so the write fails and must report a save error, not an open
    // error.
    st = pv::WritePngFile(dir.File("no/such/folder/x.png"), pvtest::MakeTestImage(4, 4), 16, {}, 0);
    EXPECT_EQ(st.caption, "Save File");
    EXPECT_THAT(st.message, HasSubstr("The PNG file could not be written."));
}

// ---------------------------------------------------------------------------
// WebP

TEST(Webp, LossyRoundTripKeepsThePictureAndItsMetadata) {
    TempDir dir;
    const WorkImage src = pvtest::MakeTestImage(64, 48, true);
    const ImageMetadata meta = SampleMetadata();
    const std::string path = dir.File("out.webp");
    FileStatus st = pv::WriteWebpFile(path, src, 10, meta);
    ASSERT_TRUE(st.ok()) << st.message;
    LoadedImage img;
    // Goes through the common entry point, so the WebP content is detected there rather than by
    // calling the WebP reader directly.
    st = pv::LoadImageFile(path, false, img);
    ASSERT_TRUE(st.ok()) << st.message;
    // WebP holds 8 bits per sample, so that is the depth reported.
    EXPECT_EQ(img.source_depth, 8);
    ASSERT_EQ(img.image16.width(), 64);
    ASSERT_EQ(img.image16.height(), 48);
    // Lossy coding is allowed an average error of up to 12 8-bit levels.
    EXPECT_LT(MeanAbsDiff(img.image16, src), 12.0 * 256);
    EXPECT_EQ(img.metadata.icc, meta.icc);
    EXPECT_EQ(img.metadata.exif, meta.exif);
    EXPECT_EQ(img.metadata.xmp, meta.xmp);

    // Without metadata it is a plain file, and the row padding is clear.
    ASSERT_TRUE(pv::WriteWebpFile(path, pvtest::MakeTestImage(5, 3), 9, {}).ok());
    ASSERT_TRUE(pv::ReadWebpFile(path, img).ok());
    EXPECT_TRUE(img.metadata.icc.empty());
    // At a width of 5, bytes 0 to 14 hold the pixels. Byte 15 is the first padding byte after them
    // and must be zero.
    EXPECT_EQ(img.image8.Row(0)[15], 0);

    // WebP sides are limited to 16383 pixels, so a width of 16384 makes the encoder fail. The
    // message must name the limit.
    st = pv::WriteWebpFile(path, pvtest::MakeTestImage(16384, 1), 9, {});
    EXPECT_EQ(st.code, pv::kCodecSaveStatusEncode);
    EXPECT_THAT(st.message, HasSubstr("16,383"));
}

TEST(Webp, AlphaIsCompositedOverWhite) {
    const uint8_t rgba[] = {255, 0, 0, 0, 0, 0, 255, 255};  // transparent red, opaque blue
    uint8_t* out = nullptr;
    // A stride of 8 bytes is 2 pixels of 4 bytes each.
    const size_t n = WebPEncodeLosslessRGBA(rgba, 2, 1, 8, &out);
    ASSERT_GT(n, 0u);
    LoadedImage img;
    const FileStatus st = pv::ReadWebpMemory(out, n, img);
    WebPFree(out);
    ASSERT_TRUE(st.ok()) << st.message;
    // Transparent red over white shows as white, so red and green are both 0xFF00.
    EXPECT_EQ(At(img.image16, 0, 0, 0), 0xFF00);
    EXPECT_EQ(At(img.image16, 0, 0, 1), 0xFF00);
    // The opaque blue pixel is unchanged: full blue and no red.
    EXPECT_EQ(At(img.image16, 1, 0, 2), 0xFF00);
    EXPECT_EQ(At(img.image16, 1, 0, 0), 0);
    ASSERT_EQ(img.notes.size(), 1u);
    EXPECT_THAT(img.notes[0], HasSubstr("composited over white"));
}

TEST(Webp, DamagedFilesAreRefused) {
    TempDir dir;
    ASSERT_TRUE(pv::WriteWebpFile(dir.File("a.webp"), pvtest::MakeTestImage(64, 64), 9, {}).ok());
    const std::vector<uint8_t> good = pvtest::ReadFileBytes(dir.File("a.webp"));
    // A RIFF/WEBP header with no chunk after it.
    std::vector<uint8_t> header = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P'};
    // The three inputs are half of a valid file, the bare header and the first 30 bytes of the
    // file. The size is printed to tell them apart.
    for (const auto& bytes : {std::vector<uint8_t>(good.begin(), good.begin() + ptrdiff_t(good.size() / 2)), header,
                              std::vector<uint8_t>(good.begin(), good.begin() + 30)}) {
        LoadedImage img;
        const FileStatus st = pv::ReadWebpMemory(bytes.data(), bytes.size(), img);
        EXPECT_EQ(st.code, pv::kCodecStatusInvalid) << bytes.size();
        EXPECT_THAT(st.message, HasSubstr("not a valid WebP file"));
        EXPECT_TRUE(img.image8.empty());
    }
}

// ---------------------------------------------------------------------------
// HEIF and AVIF, made with the library's own encoder tool.

bool HaveTool(const char* name) {
    // The shell's command -v succeeds only when the tool is on the PATH, and std::system then
    // returns 0.
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(Heif, HeicAndAvifOpenWithTheirFullPrecision) {
    // Without the encoder there is nothing to decode, so the test is skipped rather than failed.
    if (!HaveTool("heif-enc")) GTEST_SKIP() << "heif-enc is not installed";
    TempDir dir;
    // A smooth picture: lossy coding keeps it close.
    WorkImage src;
    src.Allocate(64, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            uint16_t* p = src.Row(y) + 3 * x;
            // Every channel stays within 16 bits. At the largest x and y, red is 63000, green
            // 20000 + 31 × 900 = 47900 and blue 30000 + 12600 + 3100 = 45700.
            p[0] = uint16_t(x * 1000);
            p[1] = uint16_t(20000 + y * 900);
            p[2] = uint16_t(30000 + x * 200 + y * 100);
        }
    // 16-bit sources give 10- and 12-bit files, 8-bit ones 8-bit files.
    ASSERT_TRUE(pv::WritePngFile(dir.File("src.png"), src, 16, {}, 0).ok());
    ASSERT_TRUE(pv::WritePngFile(dir.File("src8.png"), src, 8, {}, 0).ok());
    struct Case {
        const char* name;
        const char* options;
        int depth;
    };
    // Each case names the output file, the heif-enc options and the depth expected back. The 8-bit
    // cases read the 8-bit PNG, and the others read the 16-bit one.
    for (const Case& c : {Case{"a10.heic", "-b 10", 16}, Case{"a8.heic", "", 8}, Case{"a12.avif", "-A -b 12", 16}, Case{"a8.avif", "-A", 8}}) {
        const std::string cmd = std::string("heif-enc -q 95 ") + c.options + " -o " + dir.File(c.name) + " " +
                                dir.File(c.depth == 8 ? "src8.png" : "src.png") + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        LoadedImage img;
        const FileStatus st = pv::LoadImageFile(dir.File(c.name), false, img);
        ASSERT_TRUE(st.ok()) << c.name << ": " << st.message;
        EXPECT_EQ(img.source_depth, c.depth) << c.name;
        ASSERT_EQ(img.image16.width(), 64);
        ASSERT_EQ(img.image16.height(), 32);
        // Lossy coding of this smooth picture must stay within 3 8-bit levels on average.
        EXPECT_LT(MeanAbsDiff(img.image16, src), 3.0 * 256) << c.name;
        if (c.depth == 16) {
            // Deeper than 8 bits: the low bytes carry information.
            int lowBits = 0;
            // Counts, in row 5, the samples whose low byte is not zero. An 8-bit decode would give
            // 0 for all 192, so more than 64 shows the extra precision survived.
            for (int i = 0; i < 3 * 64; ++i) lowBits += (img.image16.Row(5)[i] & 0xFF) != 0;
            EXPECT_GT(lowBits, 64) << c.name;
        }
    }

    // Damaged: cut in half, and a bare file-type box.
    const std::vector<uint8_t> good = pvtest::ReadFileBytes(dir.File("a10.heic"));
    const std::vector<uint8_t> half(good.begin(), good.begin() + ptrdiff_t(good.size() / 2));
    const std::vector<uint8_t> ftyp = {0, 0, 0, 16, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0};
    for (const auto& bytes : {half, ftyp}) {
        // Both inputs still start like HEIF, so the HEIF reader is reached and must be the one
        // that refuses them.
        ASSERT_TRUE(pv::LooksLikeHeif(bytes.data(), bytes.size()));
        LoadedImage img;
        const FileStatus st = pv::ReadHeifMemory(bytes.data(), bytes.size(), img);
        EXPECT_EQ(st.code, pv::kCodecStatusInvalid);
        EXPECT_THAT(st.message, HasSubstr("not a valid HEIF file"));
        EXPECT_TRUE(img.image16.empty());
    }
}

TEST(Heif, SizesTheFileCannotHoldAreRefusedBeforeDecoding) {
    // A declared size far beyond what the file's few hundred bytes can code
    // is refused before anything is decoded; so is a grid larger than the
    // picture it makes up (the decoder would fill gigabytes first).
    {
        std::vector<uint8_t> forged = pvtest::ReadFileBytes(std::string(PICTAVIO_TEST_DATA) + "/heif/small.heic");
        int patched = 0;
        // Every "ispe" box is patched. Width and height sit 8 and 12 bytes after the box type,
        // past the version and flags, and the bound i + 16 keeps both fields inside the file.
        for (size_t i = 0; i + 16 <= forged.size(); ++i)
            if (std::memcmp(forged.data() + i, "ispe", 4) == 0) {
                const uint8_t side[4] = {0, 0, 0x4e, 0x20};  // 20000
                std::memcpy(forged.data() + i + 8, side, 4);
                std::memcpy(forged.data() + i + 12, side, 4);
                ++patched;
            }
        // At least one box must have been found, or the check below would prove nothing.
        ASSERT_GT(patched, 0);
        LoadedImage img;
        // The peak is taken before any forged file is read, so the final check covers all of them.
        const long before = PeakRssMiB();
        const FileStatus st = pv::ReadHeifMemory(forged.data(), forged.size(), img);
        EXPECT_EQ(st.code, pv::kCodecStatusInvalid);
        EXPECT_THAT(st.message, HasSubstr("too small for its picture size (20000 x 20000 pixels)"));
        // Grids whose declared sizes the decoder would allocate for: a
        // 196624 x 4 grid made of one 64 x 64 tile, the same grid with its
        // tile declared 196624 x 4 (a thin picture costs whole coding blocks),
        // a grid its tiles do not cover, and grids larger than their picture.
        struct GridCase {
            const char* name;
            const char* why;
        };
        // As with PNG, an empty why accepts any message, and only the status code is checked for
        // those files.
        for (const GridCase& c : {GridCase{"grid_larger_than_picture.heic", ""},
                                  GridCase{"grid_larger_than_picture_2.heic", ""},
                                  GridCase{"grid_tiles_short_of_output.heic", "too small for its picture size (196624 x 4 pixels)"},
                                  GridCase{"grid_tiles_short_of_output_small.heic", "(1 x 1 of 64 x 64 pixels) do not make up its 1024 x 4 pixels"},
                                  GridCase{"grid_tile_thin_and_wide.heic", "too small for its picture size (196624 x 4 pixels)"},
                                  // 16 items of 65535 extents of no bytes each.
                                  GridCase{"iloc_empty_extents.heic", ""}}) {
            const std::vector<uint8_t> grid =
                pvtest::ReadFileBytes(std::string(PICTAVIO_TEST_DATA) + "/heif/" + c.name);
            ASSERT_FALSE(grid.empty()) << c.name;
            // The same LoadedImage is reused for every grid; each read must still fail.
            const FileStatus gst = pv::ReadHeifMemory(grid.data(), grid.size(), img);
            EXPECT_EQ(gst.code, pv::kCodecStatusInvalid) << c.name;
            EXPECT_THAT(gst.message, HasSubstr(c.why)) << c.name;
        }
        // All the forged files together may raise the peak by less than 64 MiB.
        EXPECT_LT(PeakRssMiB() - before, 64);
    }
    // The same grid with its output size in 32-bit fields opens.
    {
        const std::vector<uint8_t> wide =
            pvtest::ReadFileBytes(std::string(PICTAVIO_TEST_DATA) + "/heif/grid_wide_fields.heic");
        LoadedImage img;
        const FileStatus st = pv::ReadHeifMemory(wide.data(), wide.size(), img);
        ASSERT_TRUE(st.ok()) << st.message;
        // The 16 × 12 output size comes from the grid's 32-bit fields.
        EXPECT_EQ(img.image16.width(), 16);
        EXPECT_EQ(img.image16.height(), 12);
    }

}

}  // namespace
