/*
 * Tests JPEG reading, writing, estimating and quality mapping against libjpeg itself.
 * EncodeWithLibjpeg and DecodeWithLibjpeg make and read files without the code under test, and
 * MarkersInFile walks segment bytes to list every APPn and COM segment. The editor's pictures are
 * 16-bit, bottom row first, in BGR order, and only the high bytes reach the file; helpers compare
 * them with libjpeg's top-first RGB. The tests cover round trips through files and memory, grey
 * input, copying and filtering of markers, density and resolution, bad input that must leave the
 * record empty, write failures, progress reports, and estimates that can be interrupted.
 */
#include "fileio/jpeg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>

#include "support/test_support.h"

namespace {

using pv::FileStatus;
using pv::JpegMarker;
using pv::LoadedImage;
using pv::WorkImage;
using pvtest::ReadFileBytes;
using pvtest::TempDir;
using pvtest::WriteFileBytes;
using Bytes = std::vector<uint8_t>;

// --- files made with libjpeg directly, independent of the code under test ---

struct LibjpegFile {
    int width = 8;
    int height = 8;
    // Passed as input_components; each row holds width * components samples.
    int components = 3;
    J_COLOR_SPACE colourSpace = JCS_RGB;
    // Passed to jpeg_set_colorspace after the defaults, so a file can be stored as RGB or YCCK on
    // purpose.
    J_COLOR_SPACE storedAs = JCS_UNKNOWN;  // JCS_UNKNOWN: the library's choice
    // Sample c of picture pixel (x, y), y = 0 the top row.
    std::function<uint8_t(int x, int y, int c)> sample = [](int x, int y, int c) {
        return uint8_t(40 * c + 3 * x + 2 * y);
    };
    // Written in order right after the file header, before any image data.
    std::vector<JpegMarker> markers;
    bool progressive = false;
    // The density fields below are used only when this is 0 or more.
    int densityUnit = -1;  // -1: the library default
    int xDensity = 1;
    int yDensity = 1;
};

// Uses libjpeg's standard error manager, which ends the program on an error, so a bad spec stops
// the test run instead of returning.
Bytes EncodeWithLibjpeg(const LibjpegFile& spec) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows buffer itself; it is copied into out and then released with
    // std::free.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(spec.width);
    cinfo.image_height = JDIMENSION(spec.height);
    cinfo.input_components = spec.components;
    cinfo.in_color_space = spec.colourSpace;
    // jpeg_set_defaults picks the stored colour space from in_color_space, so the input fields
    // must be set first and storedAs applied after it.
    jpeg_set_defaults(&cinfo);
    if (spec.storedAs != JCS_UNKNOWN) jpeg_set_colorspace(&cinfo, spec.storedAs);
    // Quality 95 with baseline tables forced.
    jpeg_set_quality(&cinfo, 95, TRUE);
    if (spec.progressive) jpeg_simple_progression(&cinfo);
    if (spec.densityUnit >= 0) {
        cinfo.density_unit = UINT8(spec.densityUnit);
        cinfo.X_density = UINT16(spec.xDensity);
        cinfo.Y_density = UINT16(spec.yDensity);
    }
    jpeg_start_compress(&cinfo, TRUE);
    // Markers can only be written between jpeg_start_compress, which has already written the file
    // header and JFIF block, and the first scanline.
    for (const JpegMarker& m : spec.markers)
        jpeg_write_marker(&cinfo, m.code, m.data.data(), unsigned(m.data.size()));
    Bytes row(size_t(spec.width) * size_t(spec.components));
    for (int y = 0; y < spec.height; ++y) {
        for (int x = 0; x < spec.width; ++x)
            for (int c = 0; c < spec.components; ++c) row[size_t(x * spec.components + c)] = spec.sample(x, y, c);
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// A JPEG file decoded by libjpeg: RGB, top row first.
struct Decoded {
    int width = 0, height = 0;
    Bytes rgb;
    int densityUnit = 0, xDensity = 0, yDensity = 0;
    int lumaQuant[DCTSIZE2] = {};
};

// Captures density and table 0 of the quantisation tables right after the header, then forces RGB
// output so grey and YCbCr files come back as RGB, top row first.
Decoded DecodeWithLibjpeg(const Bytes& file) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    Decoded d;
    d.densityUnit = cinfo.density_unit;
    d.xDensity = cinfo.X_density;
    d.yDensity = cinfo.Y_density;
    for (int i = 0; i < DCTSIZE2; ++i) d.lumaQuant[i] = cinfo.quant_tbl_ptrs[0]->quantval[i];
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    d.width = int(cinfo.output_width);
    d.height = int(cinfo.output_height);
    d.rgb.resize(size_t(d.width) * size_t(d.height) * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Rows are placed by output_scanline, so the buffer fills top to bottom.
        JSAMPROW p = d.rgb.data() + size_t(cinfo.output_scanline) * size_t(d.width) * 3;
        jpeg_read_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return d;
}

// Every APPn and COM segment of a file in order, found by walking its bytes.
std::vector<JpegMarker> MarkersInFile(const Bytes& b) {
    std::vector<JpegMarker> out;
    // Starts after the two-byte start-of-image marker; a byte other than 0xFF where a marker
    // should be ends the walk.
    size_t pos = 2;
    while (pos + 1 < b.size()) {
        if (b[pos] != 0xFF) return out;
        const int code = b[pos + 1];
        // 0xFF fill bytes before a marker code are skipped one at a time.
        if (code == 0xFF) {
            ++pos;
            continue;
        }
        if (code == 0xD9) break;
        // Restart markers and TEM carry no length field.
        if ((code >= 0xD0 && code <= 0xD7) || code == 0x01) {
            pos += 2;
            continue;
        }
        if (pos + 4 > b.size()) break;
        // The length counts its own two bytes, so the payload starts at pos + 4 and is len - 2
        // bytes long; len 7 gives 5 bytes. The end is clamped to the buffer.
        const size_t len = size_t(b[pos + 2]) << 8 | b[pos + 3];
        if ((code >= 0xE0 && code <= 0xEF) || code == 0xFE) {
            JpegMarker m;
            m.code = code;
            m.data.assign(b.begin() + ptrdiff_t(pos + 4), b.begin() + ptrdiff_t(std::min(b.size(), pos + 2 + len)));
            out.push_back(std::move(m));
        }
        pos += 2 + len;
        // After the scan header, skip entropy data up to a 0xFF that is followed by neither 0x00
        // (a stuffed byte) nor a restart code.
        if (code == 0xDA) {  // entropy-coded data up to the next real marker
            while (pos + 1 < b.size() &&
                   !(b[pos] == 0xFF && b[pos + 1] != 0x00 && !(b[pos + 1] >= 0xD0 && b[pos + 1] <= 0xD7)))
                ++pos;
        }
    }
    return out;
}

bool IsJfif(const JpegMarker& m) {
    // An APP0 payload starting with the four letters and a zero byte, five bytes in all.
    return m.code == 0xE0 && m.data.size() >= 5 && std::memcmp(m.data.data(), "JFIF\0", 5) == 0;
}

// The writer adds its own JFIF block, so comparisons drop it from both sides.
std::vector<JpegMarker> WithoutJfif(std::vector<JpegMarker> v) {
    v.erase(std::remove_if(v.begin(), v.end(), IsJfif), v.end());
    return v;
}

// The payload is head followed by extra bytes from a linear congruential generator seeded with
// seed, one top byte per step.
JpegMarker Marker(int code, const std::string& head, size_t extra, uint32_t seed) {
    JpegMarker m;
    m.code = code;
    m.data.assign(head.begin(), head.end());
    uint32_t x = seed;
    for (size_t i = 0; i < extra; ++i) {
        x = x * 1664525u + 1013904223u;
        m.data.push_back(uint8_t(x >> 24));  // includes 0xFF bytes
    }
    return m;
}

JpegMarker IccChunk(int seq, int count, size_t bytes, uint32_t seed) {
    // The 12-byte name with its zero byte, then the sequence number and count, 14 bytes before the
    // body.
    std::string head("ICC_PROFILE\0", 12);
    head += char(seq);
    head += char(count);
    return Marker(JPEG_APP0 + 2, head, bytes, seed);
}

bool SameMarker(const JpegMarker& a, const JpegMarker& b) { return a.code == b.code && a.data == b.data; }

// Compares marker lists; on a difference lists both as code:length.
::testing::AssertionResult SameMarkers(const std::vector<JpegMarker>& a, const std::vector<JpegMarker>& b) {
    // Equal only if both lists have the same length and each pair matches in code and payload.
    if (std::equal(a.begin(), a.end(), b.begin(), b.end(), SameMarker)) return ::testing::AssertionSuccess();
    auto describe = [](const std::vector<JpegMarker>& v) {
        std::string s;
        for (const JpegMarker& m : v)
            s.append(" ").append(std::to_string(m.code)).append(":").append(std::to_string(m.data.size()));
        return s;
    };
    return ::testing::AssertionFailure() << "markers differ:" << describe(a) << " vs" << describe(b);
}

// --- pictures ------------------------------------------------------------------

int Tri(int t) {
    // A triangle wave of period 60 rising from 0 to 30 and back; 45 gives 15.
    t %= 60;
    return t < 30 ? t : 60 - t;
}

// Smooth in every channel, different in each, and not symmetric top to bottom,
// so that a flipped or swapped picture is far off. Low bytes are set to show
// that only the high bytes count.
WorkImage SmoothPicture(int w, int h) {
    WorkImage img;
    img.Allocate(w, h);
    for (int r = 0; r < h; ++r) {
        // Memory row r is picture row h - 1 - r, so the top of the picture varies like the bottom
        // of the memory.
        const int y = h - 1 - r;  // picture row
        uint16_t* p = img.Row(r);
        for (int x = 0; x < w; ++x) {
            // The high bytes range over blue 40 to 190, green 60 to 210 and red 200 down to 110.
            p[3 * x + 0] = uint16_t((40 + 5 * Tri(y)) << 8 | 0xAB);
            p[3 * x + 1] = uint16_t((60 + 5 * Tri(x)) << 8 | 0x12);
            p[3 * x + 2] = uint16_t((200 - 3 * Tri(x + y)) << 8 | 0xFF);
        }
    }
    return img;
}

int MaxDifference(const WorkImage& src, const pv::WorkImage8& got) {
    int worst = 0;
    for (int r = 0; r < src.height(); ++r)
        for (int i = 0; i < 3 * src.width(); ++i)
            worst = std::max(worst, std::abs(int(src.Row(r)[i] >> 8) - int(got.Row(r)[i])));
    return worst;
}

void ExpectWideMatchesNarrow(const LoadedImage& img) {
    ASSERT_EQ(img.image16.width(), img.image8.width());
    ASSERT_EQ(img.image16.height(), img.image8.height());
    for (int r = 0; r < img.image8.height(); ++r)
        for (int i = 0; i < 3 * img.image8.width(); ++i)
            ASSERT_EQ(img.image16.Row(r)[i], uint16_t(img.image8.Row(r)[i] << 8)) << "row " << r << " sample " << i;
}

void ExpectPaddingZero(const pv::WorkImage8& img) {
    for (int r = 0; r < img.height(); ++r)
        for (size_t i = size_t(3 * img.width()); i < img.Stride(); ++i)
            ASSERT_EQ(img.Row(r)[i], 0) << "padding written in row " << r;
}

// A failed read must clear the pictures and the markers.
void ExpectEmpty(const LoadedImage& img) {
    EXPECT_TRUE(img.image8.empty());
    EXPECT_TRUE(img.image16.empty());
    EXPECT_TRUE(img.markers.empty());
}

using Calls = std::vector<std::pair<int, std::string>>;
pv::ProgressFn Collect(Calls& calls) {
    // Holds calls by reference, so calls must outlive the returned function.
    return [&calls](int p, const std::string& m) { calls.emplace_back(p, m); };
}

// --- quality -------------------------------------------------------------------

TEST(JpegQuality, SettingMapsToLibraryQualityAndTheFileUsesIt) {
    const int expected[11] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 95, 100};
    // Settings 0 to 8 give ten times the setting; 9 gives 95 and 10 gives 100.
    for (int q = 0; q <= 10; ++q) EXPECT_EQ(pv::JpegQualityFromSetting(q), expected[q]) << "setting " << q;
    // Values outside 0 to 10 are clamped to the ends.
    EXPECT_EQ(pv::JpegQualityFromSetting(-3), 10);
    EXPECT_EQ(pv::JpegQualityFromSetting(11), 100);
    EXPECT_EQ(pv::kJpegQualitySettingDefault, 9);

    TempDir dir;
    const WorkImage img = SmoothPicture(16, 16);
    // cinfo is only used to build the reference table for the mapped quality and is destroyed
    // without compressing anything.
    for (int q : {0, 4, 9, 10}) {
        const std::string path = dir.File(std::string("q").append(std::to_string(q)).append(".jpg"));
        ASSERT_TRUE(pv::WriteJpegFile(path, img, q, {}, 1).ok());
        // The luminance table libjpeg builds for the expected quality, baseline forced.
        jpeg_compress_struct cinfo;
        jpeg_error_mgr jerr;
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_compress(&cinfo);
        cinfo.in_color_space = JCS_RGB;
        cinfo.input_components = 3;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, expected[q], TRUE);
        const Decoded d = DecodeWithLibjpeg(ReadFileBytes(path));
        for (int i = 0; i < DCTSIZE2; ++i)
            ASSERT_EQ(d.lumaQuant[i], cinfo.quant_tbl_ptrs[0]->quantval[i]) << "setting " << q << " entry " << i;
        jpeg_destroy_compress(&cinfo);
    }
}

// --- round trips -----------------------------------------------------------------

class JpegRoundTrip : public ::testing::TestWithParam<std::pair<int, int>> {};

// Setting 10 maps to quality 100; the high bytes may then differ by up to 8.
TEST_P(JpegRoundTrip, WriteThenReadKeepsSizeLayoutAndPixels) {
    const auto [w, h] = GetParam();
    TempDir dir;
    const std::string path = dir.File("round.jpg");
    const WorkImage src = SmoothPicture(w, h);
    ASSERT_TRUE(pv::WriteJpegFile(path, src, 10, {}, 1).ok());

    LoadedImage img;
    const FileStatus st = pv::ReadJpegFile(path, img);
    ASSERT_TRUE(st.ok()) << st.message;
    ASSERT_EQ(img.image8.width(), w);
    ASSERT_EQ(img.image8.height(), h);
    EXPECT_EQ(img.source_depth, 8);
    EXPECT_LE(MaxDifference(src, img.image8), 8);
    ExpectWideMatchesNarrow(img);
    ExpectPaddingZero(img.image8);

    // The same bytes through memory.
    LoadedImage mem;
    const Bytes file = ReadFileBytes(path);
    ASSERT_TRUE(pv::ReadJpegMemory(file.data(), file.size(), mem).ok());
    ASSERT_EQ(mem.image8.Bytes(), img.image8.Bytes());
    // Reading from memory and from the file must give the same bytes, padding included.
    EXPECT_EQ(std::memcmp(mem.image8.Data(), img.image8.Data(), img.image8.Bytes()), 0);
}

// Sizes include 1 by 1, sides that aren't multiples of 8, and pictures one row or one column wide.
INSTANTIATE_TEST_SUITE_P(Sizes, JpegRoundTrip,
                         ::testing::Values(std::pair{1, 1}, std::pair{3, 5}, std::pair{7, 3}, std::pair{17, 9},
                                           std::pair{33, 31}, std::pair{1, 300}, std::pair{2, 257},
                                           std::pair{300, 1}, std::pair{125, 64}));

// Files are stored top row first in RGB; the editor keeps the bottom row first
// in BGR. Checked against libjpeg itself in both directions.
TEST(JpegLayout, TopRowAndChannelOrderAgreeWithLibjpeg) {
    TempDir dir;
    const int w = 16, h = 16;
    // Picture: top half pure red, bottom half pure blue.
    LibjpegFile spec;
    spec.width = w;
    spec.height = h;
    // Picture rows with y below h / 2 are red, the rest blue; c is the RGB component.
    spec.sample = [&](int, int y, int c) { return uint8_t(y < h / 2 ? (c == 0 ? 255 : 0) : (c == 2 ? 255 : 0)); };
    LoadedImage img;
    // Both the usual YCbCr coding and RGB stored without a transform must decode alike.
    for (J_COLOR_SPACE stored : {JCS_YCbCr, JCS_RGB}) {  // the usual coding, and RGB without a transform
        spec.storedAs = stored;
        const Bytes file = EncodeWithLibjpeg(spec);
        ASSERT_TRUE(pv::ReadJpegMemory(file.data(), file.size(), img).ok());
        // The last memory row is the top of the picture; index 2 of a BGR pixel is red.
        const uint8_t* top = img.image8.Row(h - 1);
        const uint8_t* bottom = img.image8.Row(0);
        EXPECT_GT(top[2], 240);  // red
        EXPECT_LT(top[0], 15);
        EXPECT_GT(bottom[0], 240);  // blue
        EXPECT_LT(bottom[2], 15);
    }

    const std::string path = dir.File("layout.jpg");
    // Writes back the picture from the last read, the RGB-stored file.
    ASSERT_TRUE(pv::WriteJpegFile(path, img.image16, 10, {}, 1).ok());
    const Decoded d = DecodeWithLibjpeg(ReadFileBytes(path));
    ASSERT_EQ(d.width, w);
    ASSERT_EQ(d.height, h);
    EXPECT_GT(d.rgb[0], 240);  // top-left pixel red
    EXPECT_LT(d.rgb[2], 15);
    // The start of the bottom row in libjpeg's top-first RGB buffer.
    const size_t last = (size_t(h - 1) * w) * 3;
    EXPECT_LT(d.rgb[last], 15);  // bottom-left pixel blue
    EXPECT_GT(d.rgb[last + 2], 240);
}

TEST(JpegRead, GreyPictureOpensWithThreeEqualChannels) {
    LibjpegFile spec;
    spec.width = 9;
    spec.height = 7;
    spec.components = 1;
    spec.colourSpace = JCS_GRAYSCALE;
    // Values run from 20 to 202, so no sample is clamped.
    spec.sample = [](int x, int y, int) { return uint8_t(20 + 4 * x + 25 * y); };
    const Bytes file = EncodeWithLibjpeg(spec);
    LoadedImage img;
    ASSERT_TRUE(pv::ReadJpegMemory(file.data(), file.size(), img).ok());
    ASSERT_EQ(img.image8.width(), 9);
    ASSERT_EQ(img.image8.height(), 7);
    for (int y = 0; y < 7; ++y) {
        // Picture row y is memory row 6 - y.
        const uint8_t* row = img.image8.Row(7 - 1 - y);
        for (int x = 0; x < 9; ++x) {
            EXPECT_EQ(row[3 * x], row[3 * x + 1]);
            EXPECT_EQ(row[3 * x], row[3 * x + 2]);
            EXPECT_NEAR(row[3 * x], 20 + 4 * x + 25 * y, 3) << x << "," << y;
        }
    }
    ExpectWideMatchesNarrow(img);
    ExpectPaddingZero(img.image8);
}

// --- markers -----------------------------------------------------------------------

// Appends a comment segment after the image data, before the end marker.
Bytes WithTrailingComment(Bytes file, const std::string& text) {
    // The length field counts its own two bytes, so it is text size + 2.
    Bytes seg = {0xFF, 0xFE, uint8_t((text.size() + 2) >> 8), uint8_t(text.size() + 2)};
    seg.insert(seg.end(), text.begin(), text.end());
    // Inserted before the last two bytes, the end-of-image marker.
    file.insert(file.end() - 2, seg.begin(), seg.end());
    return file;
}

TEST(JpegMarkers, EveryMarkerOfTheOpenedFileIsSavedByteExactInOrder) {
    TempDir dir;
    std::string xmp("http://ns.adobe.com/xap/1.0/\0", 29);
    // An APP1 block with a namespace header and a short packet, no random bytes.
    xmp += "<x:xmpmeta>rating 5</x:xmpmeta>";
    LibjpegFile spec;
    spec.width = 24;
    spec.height = 16;
    spec.markers = {
        Marker(JPEG_APP0 + 1, std::string("Exif\0\0", 6), 3000, 1),
        Marker(JPEG_APP0 + 1, xmp, 0, 2),
        IccChunk(1, 2, 65533 - 14, 3),  // the largest payload a segment holds
        IccChunk(2, 2, 1200, 4),
        Marker(JPEG_APP0 + 13, std::string("Photoshop 3.0\0", 14), 200, 5),
        Marker(JPEG_COM, "first comment", 0, 6),
        Marker(JPEG_COM, "", 0, 7),  // an empty comment is still a marker
    };
    const std::string source = dir.File("source.jpg");
    WriteFileBytes(source, WithTrailingComment(EncodeWithLibjpeg(spec), "after the scan"));

    std::vector<JpegMarker> expected = spec.markers;
    // The comment after the scan must be read and saved too, after all the others.
    expected.push_back(Marker(JPEG_COM, "after the scan", 0, 0));

    LoadedImage doc;
    ASSERT_TRUE(pv::ReadJpegFile(source, doc).ok());
    ASSERT_FALSE(doc.markers.empty());
    EXPECT_TRUE(IsJfif(doc.markers.front()));  // APP0 is kept as well
    EXPECT_TRUE(SameMarkers(WithoutJfif(doc.markers), expected));

    const std::string saved = dir.File("saved.jpg");
    // The loaded markers, JFIF included, go back to the writer, which must still write only one
    // JFIF block of its own.
    ASSERT_TRUE(pv::WriteJpegFile(saved, doc.image16, 9, doc.markers, doc.resolution).ok());
    const std::vector<JpegMarker> inFile = MarkersInFile(ReadFileBytes(saved));
    ASSERT_FALSE(inFile.empty());
    EXPECT_TRUE(IsJfif(inFile.front()));
    EXPECT_EQ(std::count_if(inFile.begin(), inFile.end(), IsJfif), 1) << "one JFIF block, not two";
    EXPECT_TRUE(SameMarkers(WithoutJfif(inFile), expected));

    // And the saved file opens with the same markers.
    LoadedImage again;
    ASSERT_TRUE(pv::ReadJpegFile(saved, again).ok());
    EXPECT_TRUE(SameMarkers(WithoutJfif(again.markers), expected));
}

TEST(JpegMarkers, CodingMarkersOfTheSourceAreNotCopied) {
    // An Adobe block saying "RGB, no transform" would make readers misread the
    // new YCbCr file; a second JFIF block is invalid.
    TempDir dir;
    // Of these, only the comment may reach the file: JFIF and APP14 are dropped, 0xDB is not an
    // application marker, and 70000 bytes don't fit in one segment.
    std::vector<JpegMarker> markers = {
        Marker(JPEG_APP0, std::string("JFIF\0\1\2\0\0\1\0\1\0\0", 14), 0, 1),
        Marker(JPEG_APP0 + 14, std::string("Adobe\0\144\0\0\0\0\0", 12), 0, 2),
        Marker(JPEG_COM, "kept", 0, 3),
        Marker(0xDB, "not an application marker", 0, 4),
        Marker(JPEG_APP0 + 3, "", 70000, 5),  // too long for one segment
    };
    WorkImage red;
    red.Allocate(8, 8);
    for (int r = 0; r < 8; ++r)
        for (int x = 0; x < 8; ++x) red.Row(r)[3 * x + 2] = 0xFF00;
    const std::string path = dir.File("coding.jpg");
    ASSERT_TRUE(pv::WriteJpegFile(path, red, 9, markers, 1).ok());
    const std::vector<JpegMarker> inFile = MarkersInFile(ReadFileBytes(path));
    ASSERT_EQ(inFile.size(), 2u);
    EXPECT_TRUE(IsJfif(inFile[0]));
    EXPECT_TRUE(SameMarker(inFile[1], markers[2]));
    // Read as the YCbCr file it is, red stays red.
    const Decoded d = DecodeWithLibjpeg(ReadFileBytes(path));
    ASSERT_EQ(d.width, 8);
    EXPECT_GT(d.rgb[0], 240);
    EXPECT_LT(d.rgb[1], 15);
    EXPECT_LT(d.rgb[2], 15);
}

TEST(JpegMarkers, MarkersStayWithTheirDocument) {
    TempDir dir;
    LibjpegFile withMarkers;
    withMarkers.markers = {Marker(JPEG_APP0 + 1, std::string("Exif\0\0", 6), 100, 1), Marker(JPEG_COM, "A", 0, 2)};
    const std::string a = dir.File("a.jpg");
    WriteFileBytes(a, EncodeWithLibjpeg(withMarkers));
    const std::string b = dir.File("b.jpg");
    WriteFileBytes(b, EncodeWithLibjpeg(LibjpegFile{}));

    LoadedImage doc;
    ASSERT_TRUE(pv::ReadJpegFile(a, doc).ok());
    ASSERT_EQ(WithoutJfif(doc.markers).size(), 2u);
    // Opening another file into the same record replaces the markers.
    ASSERT_TRUE(pv::ReadJpegFile(b, doc).ok());
    EXPECT_TRUE(WithoutJfif(doc.markers).empty());
    const std::string saved = dir.File("b_saved.jpg");
    ASSERT_TRUE(pv::WriteJpegFile(saved, doc.image16, 9, doc.markers, doc.resolution).ok());
    EXPECT_TRUE(WithoutJfif(MarkersInFile(ReadFileBytes(saved))).empty());

    // A failed open leaves nothing behind either.
    ASSERT_TRUE(pv::ReadJpegFile(a, doc).ok());
    // A start marker, then a comment marker whose length is cut off.
    const Bytes junk = {0xFF, 0xD8, 0xFF, 0xFE, 0x00};
    EXPECT_FALSE(pv::ReadJpegMemory(junk.data(), junk.size(), doc).ok());
    ExpectEmpty(doc);
}

// --- resolution ----------------------------------------------------------------

TEST(JpegDensity, ResolutionIsReadFromAndWrittenToTheJfifDensity) {
    TempDir dir;
    struct Case {
        int unit, xd, yd, resolution;
    } cases[] = {
        {1, 300, 300, 300},  // dots per inch
        {1, 72, 72, 72},
        {2, 118, 118, 300},  // dots per centimetre, in dots per inch
        {0, 1, 1, 1},        // aspect ratio only
    };
    for (const Case& c : cases) {
        LibjpegFile spec;
        spec.densityUnit = c.unit;
        spec.xDensity = c.xd;
        spec.yDensity = c.yd;
        const Bytes file = EncodeWithLibjpeg(spec);
        LoadedImage img;
        ASSERT_TRUE(pv::ReadJpegMemory(file.data(), file.size(), img).ok());
        EXPECT_EQ(img.resolution, c.resolution) << "unit " << c.unit << " density " << c.xd;

        const std::string path = dir.File("d.jpg");
        ASSERT_TRUE(pv::WriteJpegFile(path, img.image16, 9, {}, img.resolution).ok());
        const Decoded d = DecodeWithLibjpeg(ReadFileBytes(path));
        // A resolution above 1 is written as dots per inch; otherwise unit 0 with a 1:1 ratio.
        if (c.resolution > 1) {
            EXPECT_EQ(d.densityUnit, 1);
            EXPECT_EQ(d.xDensity, c.resolution);
            EXPECT_EQ(d.yDensity, c.resolution);
        } else {
            EXPECT_EQ(d.densityUnit, 0);
            EXPECT_EQ(d.xDensity, 1);
            EXPECT_EQ(d.yDensity, 1);
        }
    }
}

// --- bad input ---------------------------------------------------------------------

// Replaces the height and width of the first frame header (baseline or progressive).
Bytes WithFrameSize(Bytes file, int width, int height) {
    // After the SOF0 or SOF2 code come two length bytes and one precision byte, then height and
    // width, each big-endian; only the first frame header is changed.
    for (size_t i = 2; i + 9 < file.size(); ++i)
        if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC2)) {
            file[i + 5] = uint8_t(height >> 8);
            file[i + 6] = uint8_t(height);
            file[i + 7] = uint8_t(width >> 8);
            file[i + 8] = uint8_t(width);
            return file;
        }
    ADD_FAILURE() << "no frame header";
    return file;
}

TEST(JpegRead, BrokenAndHostileFilesAreRefused) {
    LibjpegFile plain;
    plain.width = 64;
    plain.height = 48;
    const Bytes good = EncodeWithLibjpeg(plain);
    LibjpegFile progressive = plain;
    progressive.progressive = true;
    const Bytes goodProgressive = EncodeWithLibjpeg(progressive);
    LibjpegFile cmyk = plain;
    cmyk.components = 4;
    cmyk.colourSpace = JCS_CMYK;
    LibjpegFile ycck = cmyk;
    ycck.storedAs = JCS_YCCK;
    LibjpegFile two = plain;
    two.components = 2;
    two.colourSpace = JCS_UNKNOWN;

    Bytes garbage(3000);
    // A fixed, repeatable byte pattern, not random data.
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 7919u >> 3);
    // The PNG signature and the start of its first chunk.
    const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};

    struct Case {
        const char* name;
        Bytes file;
        int code;
        // Empty text matches any message in HasSubstr below.
        const char* fileReason = "";  // the reason given after the text for the file
    };
    const std::vector<Case> cases = {
        {"empty", {}, pv::kJpegStatusInvalid, "Empty input file"},
        {"garbage", garbage, pv::kJpegStatusInvalid, "Not a JPEG file"},
        {"png", png, pv::kJpegStatusInvalid, "Not a JPEG file: starts with 0x89 0x50"},
        {"header only", Bytes(good.begin(), good.begin() + 200), pv::kJpegStatusInvalid},
        {"half", Bytes(good.begin(), good.begin() + ptrdiff_t(good.size() / 2)), pv::kJpegStatusInvalid,
         "Premature end of JPEG file"},
        {"progressive cut", Bytes(goodProgressive.begin(), goodProgressive.end() - 300), pv::kJpegStatusInvalid},
        {"huge frame", WithFrameSize(good, 65000, 65000), pv::kJpegStatusTooLarge},
        {"zero width", WithFrameSize(good, 0, 48), pv::kJpegStatusInvalid, "Empty JPEG image"},
        // Sizes the editor takes, with data for a small picture only: far too
        // little for the header (refused before decoding), and some rows short.
        {"frame far larger than data", WithFrameSize(good, 20000, 20000), pv::kJpegStatusInvalid},
        {"frame larger than data", WithFrameSize(good, 256, 256), pv::kJpegStatusInvalid},
        {"progressive frame larger than data", WithFrameSize(goodProgressive, 256, 256), pv::kJpegStatusInvalid},
        {"cmyk", EncodeWithLibjpeg(cmyk), pv::kJpegStatusColour},
        {"ycck", EncodeWithLibjpeg(ycck), pv::kJpegStatusColour},
        {"two components", EncodeWithLibjpeg(two), pv::kJpegStatusColour},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedImage img;
        // A stale marker checks that a failed read clears the markers too.
        img.markers.push_back(Marker(JPEG_COM, "stale", 0, 0));
        FileStatus st = pv::ReadJpegMemory(c.file.data(), c.file.size(), img);
        EXPECT_EQ(st.code, c.code) << st.message;
        EXPECT_FALSE(st.message.empty());
        EXPECT_FALSE(st.caption.empty());
        ExpectEmpty(img);

        const std::string path = dir.File("bad.jpg");
        WriteFileBytes(path, c.file);
        // The same bytes read from a file must give the same status code.
        st = pv::ReadJpegFile(path, img);
        EXPECT_EQ(st.code, c.code);
        ExpectEmpty(img);
        if (c.code == pv::kJpegStatusInvalid) {
            // The general text, then what went wrong.
            EXPECT_THAT(st.message, testing::StartsWith(std::string(pv::kJpegInvalidText) + "\n\n"));
            EXPECT_GT(st.message.size(), std::string(pv::kJpegInvalidText).size() + 10);
            EXPECT_THAT(st.message, testing::HasSubstr(c.fileReason));
        }
    }

    // A folder named like a JPEG file.
    std::filesystem::create_directory(dir.File("folder.jpg"));
    LoadedImage img;
    FileStatus st = pv::ReadJpegFile(dir.File("folder.jpg"), img);
    EXPECT_EQ(st.code, pv::kJpegStatusInvalid);
    EXPECT_THAT(st.message, testing::HasSubstr("It is a folder"));

    const FileStatus missing = pv::ReadJpegFile(dir.File("missing.jpg"), img);
    EXPECT_EQ(missing.code, pv::kJpegStatusInvalid);
    EXPECT_EQ(missing.caption, "Open Error");
    EXPECT_EQ(missing.message,
              "Sorry, there was an unknown error.  The image could not be loaded, and does not appear to be a valid "
              ".JPEG file\n\nIt cannot be read: No such file or directory.");
}

// --- writing failures ------------------------------------------------------------

TEST(JpegWrite, FailuresAreReportedAndLeaveNothingBehind) {
    TempDir dir;
    const WorkImage img = SmoothPicture(40, 30);

    FileStatus st = pv::WriteJpegFile(dir.File("no/such/folder/x.jpg"), img, 9, {}, 1);
    EXPECT_EQ(st.code, pv::kJpegSaveStatusCreate);
    EXPECT_EQ(st.caption, "Save File");
    EXPECT_THAT(st.message,
                testing::StartsWith("The output file could not be created. Make sure you have write permission in "
                                    "this dorectory or file. The directory might be full.\n\nA new file cannot be "
                                    "created in the folder"));
    EXPECT_THAT(st.message, testing::HasSubstr("No such file or directory"));

    // Writes to this device fail for lack of space; the device must still exist afterwards.
    if (std::filesystem::exists("/dev/full")) {  // a device that is always full
        st = pv::WriteJpegFile("/dev/full", img, 9, {}, 1);
        EXPECT_EQ(st.code, pv::kJpegSaveStatusUnknown);
        EXPECT_EQ(st.message, "There was an unknown error when attempting to write the file. The disk may be full.");
        EXPECT_TRUE(std::filesystem::exists("/dev/full"));
    }

    WorkImage tooWide;
    // One pixel wider than the largest side allowed.
    tooWide.Allocate(pv::kJpegMaxSide + 1, 1);
    st = pv::WriteJpegFile(dir.File("wide.jpg"), tooWide, 9, {}, 1);
    EXPECT_EQ(st.code, pv::kJpegSaveStatusTooLarge);
    EXPECT_FALSE(st.message.empty());

    EXPECT_FALSE(pv::WriteJpegFile(dir.File("empty.jpg"), WorkImage{}, 9, {}, 1).ok());
    // Neither a partial file nor a temporary file may remain in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no file or temporary left";
}

TEST(JpegWrite, SavingOverAFileReplacesItAndReportsSuccess) {
    TempDir dir;
    const std::string path = dir.File("photo.jpg");
    // A 100-byte non-JPEG file is replaced, and no second file is left beside it.
    WriteFileBytes(path, Bytes(100, 'x'));
    const FileStatus st = pv::WriteJpegFile(path, SmoothPicture(20, 10), 9, {}, 1);
    ASSERT_TRUE(st.ok());
    EXPECT_EQ(st.caption, "Save File");
    EXPECT_EQ(st.message, "JPEG Image Saved Successfully.");
    LoadedImage img;
    ASSERT_TRUE(pv::ReadJpegFile(path, img).ok());
    EXPECT_EQ(img.image8.width(), 20);
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
}

// --- progress --------------------------------------------------------------------

TEST(JpegProgress, OneRowPictureReportsOnceAndTallPicturesRiseToHundred) {
    TempDir dir;
    const std::string path = dir.File("row.jpg");
    Calls writing, reading;
    // A one-row picture reports only once, at 100, both when writing and when reading.
    ASSERT_TRUE(pv::WriteJpegFile(path, SmoothPicture(300, 1), 9, {}, 1, Collect(writing)).ok());
    EXPECT_EQ(writing, (Calls{{100, "Writing File. Please Wait"}}));
    LoadedImage img;
    ASSERT_TRUE(pv::ReadJpegFile(path, img, Collect(reading)).ok());
    EXPECT_EQ(reading, (Calls{{100, "Loading Image. Please Wait."}}));

    for (int h : {2, 201}) {
        writing.clear();
        reading.clear();
        ASSERT_TRUE(pv::WriteJpegFile(path, SmoothPicture(8, h), 9, {}, 1, Collect(writing)).ok());
        ASSERT_TRUE(pv::ReadJpegFile(path, img, Collect(reading)).ok());
        for (const Calls* calls : {&writing, &reading}) {
            ASSERT_FALSE(calls->empty());
            EXPECT_EQ(calls->front().first, 0);
            EXPECT_EQ(calls->back().first, 100);
            for (size_t i = 1; i < calls->size(); ++i) EXPECT_GT((*calls)[i].first, (*calls)[i - 1].first);
        }
        // Writing reports once per row but with at most 101 strictly rising percentages, 0 to 100;
        // so 2 rows give 2 calls and 201 rows give 101.
        EXPECT_EQ(writing.size(), size_t(std::min(h, 101)));
    }
}

// --- estimate ----------------------------------------------------------------------

TEST(JpegEstimate, SizeAndPreviewAreThoseOfTheSavedFile) {
    TempDir dir;
    const WorkImage img = SmoothPicture(50, 40);
    const std::vector<JpegMarker> markers = {Marker(JPEG_COM, "note", 0, 1),
                                             Marker(JPEG_APP0 + 1, std::string("Exif\0\0", 6), 500, 2)};
    for (int q : {2, 9}) {
        Calls calls;
        pv::JpegEstimate est;
        // The estimate must match a real save with the same quality, markers and resolution, both
        // in byte count and in decoded preview.
        ASSERT_TRUE(pv::EstimateJpeg(img, q, markers, 300, est, Collect(calls)).ok());
        const std::string path = dir.File("e.jpg");
        ASSERT_TRUE(pv::WriteJpegFile(path, img, q, markers, 300).ok());
        const Bytes file = ReadFileBytes(path);
        EXPECT_EQ(est.bytes, file.size());
        LoadedImage saved;
        ASSERT_TRUE(pv::ReadJpegMemory(file.data(), file.size(), saved).ok());
        ASSERT_EQ(est.preview.Bytes(), saved.image8.Bytes());
        EXPECT_EQ(std::memcmp(est.preview.Data(), saved.image8.Data(), saved.image8.Bytes()), 0);

        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front().first, 0);
        EXPECT_EQ(calls.back().first, 100);
        // Progress must pass exactly 50 on its way from 0 to 100.
        EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](auto& c) { return c.first == 50; }));
        for (size_t i = 1; i < calls.size(); ++i) EXPECT_GT(calls[i].first, calls[i - 1].first);
    }
}

TEST(JpegEstimate, InterruptionStopsCompressionOrPreview) {
    const WorkImage img = SmoothPicture(30, 40);
    // Compression polls once per row, so poll 41 falls in the preview.
    for (int stopAt : {1, 20, 41}) {
        int polls = 0;
        pv::JpegEstimate est;
        const FileStatus st =
            pv::EstimateJpeg(img, 9, {}, 1, est, {}, [&] { return ++polls >= stopAt; });
        EXPECT_EQ(st.code, pv::kJpegStatusInterrupted) << stopAt;
        // The stop function is polled exactly stopAt times; after an interruption the estimate
        // holds no size and no preview.
        EXPECT_EQ(polls, stopAt);
        EXPECT_EQ(est.bytes, 0u);
        EXPECT_TRUE(est.preview.empty());
    }
    std::vector<uint8_t> out;
    int polls = 0;
    // Stops on the sixth poll; an interrupted write must leave out empty.
    EXPECT_EQ(pv::WriteJpegMemory(img, 9, {}, 1, out, {}, [&] { return ++polls > 5; }).code,
              pv::kJpegStatusInterrupted);
    EXPECT_TRUE(out.empty());
}

}  // namespace
