// Re-encoding a JPEG band by band gives the very file the whole-picture path
// (open, operation, save) writes, and steps aside, writing nothing, whenever
// it cannot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "adjust/basic_ops.h"
#include "fileio/exif.h"
#include "fileio/jpeg.h"
#include "fileio/open_save.h"
#include "support/test_support.h"

namespace {

using pv::JpegMarker;
using pv::LoadedImage;
using pv::WorkImage;
using pvtest::ReadFileBytes;
using pvtest::TempDir;
using pvtest::WriteFileBytes;
using Bytes = std::vector<uint8_t>;

// A minimal EXIF block (little-endian TIFF header, IFD0 with the orientation).
Bytes ExifMarkerData(int orientation) {
    Bytes b = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0};
    b.insert(b.end(), {0x12, 0x01, 3, 0, 1, 0, 0, 0, uint8_t(orientation), 0, 0, 0, 0, 0, 0, 0});
    return b;
}

// A greyscale JPEG straight from the library.
Bytes GreyJpeg(int w, int h) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) row[size_t(x)] = uint8_t((x * 7 + y * 3) & 255);
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

// What the batch tool's whole-picture path writes: open, operation, save.
Bytes WholePicturePath(const std::string& in, const std::string& out, int quality, bool invert) {
    LoadedImage img;
    img.keep8 = false;
    EXPECT_TRUE(pv::LoadImageFile(in, false, img).ok());
    if (invert) pv::InvertImage(img.image16);
    const int w = img.image16.width(), h = img.image16.height();
    EXPECT_TRUE(pv::WriteJpegFile(out, img.image16, quality, pv::JpegMarkersForSave(img.markers, img.metadata, w, h),
                                  img.resolution)
                    .ok());
    return ReadFileBytes(out);
}

// A colour picture saved by us with markers and a resolution, in the sizes
// that matter for the bands: one band, several with a short last one, and
// more bands than the ring holds.
std::string ColourSource(TempDir& dir, const std::string& name, int w, int h, int orientation) {
    const WorkImage pic = pvtest::MakeTestImage(w, h, true, uint32_t(w + h));
    const std::vector<JpegMarker> markers = {
        {JPEG_APP0 + 1, ExifMarkerData(orientation)},
        {JPEG_COM, {'h', 'e', 'l', 'l', 'o'}},
    };
    const std::string path = dir.File(name);
    EXPECT_TRUE(pv::WriteJpegFile(path, pic, 8, markers, 300).ok());
    return path;
}

TEST(JpegTranscode, WritesTheSameFileAsTheWholePicturePath) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string source;
        bool invert;
    };
    const Case cases[] = {
        {"one band", ColourSource(dir, "a.jpg", 45, 20, 1), false},
        {"short last band", ColourSource(dir, "b.jpg", 301, 203, 1), false},
        {"more bands than the ring", ColourSource(dir, "c.jpg", 97, 517, 1), true},
        {"grey", "", false},
        {"grey inverted", "", true},
    };
    WriteFileBytes(dir.File("grey.jpg"), GreyJpeg(130, 70));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = c.source.empty() ? dir.File("grey.jpg") : c.source;
        const Bytes expected = WholePicturePath(source, dir.File("whole.jpg"), 7, c.invert);
        pv::JpegTranscodeOptions options;
        options.qualitySetting = 7;
        options.refuseTurned = true;
        if (c.invert) options.pointOperation = [](WorkImage& band, int) { pv::InvertImage(band); };
        const std::string out = dir.File("banded.jpg");
        ASSERT_TRUE(pv::TranscodeJpegFile(source, out, options));
        EXPECT_EQ(ReadFileBytes(out), expected);
    }
}

// Refusals leave nothing: no new file, an existing target as it was.
TEST(JpegTranscode, StepsAsideAndWritesNothingWhenItCannot) {
    TempDir dir;
    const std::string turned = ColourSource(dir, "turned.jpg", 64, 48, 6);
    Bytes trailing = ReadFileBytes(ColourSource(dir, "plain.jpg", 64, 48, 1));
    // A comment after the picture data, before the end marker.
    trailing.insert(trailing.end() - 2, {0xFF, 0xFE, 0, 4, 'h', 'i'});
    WriteFileBytes(dir.File("trailing.jpg"), trailing);
    Bytes cut = ReadFileBytes(dir.File("plain.jpg"));
    cut.resize(cut.size() / 2);
    WriteFileBytes(dir.File("cut.jpg"), cut);
    WriteFileBytes(dir.File("notjpeg.jpg"), Bytes(5000, 0x42));

    struct Case {
        const char* name;
        std::string in, out;
    };
    const Case cases[] = {
        {"turned by its EXIF tag", turned, dir.File("out.jpg")},
        {"markers after the picture data", dir.File("trailing.jpg"), dir.File("out.jpg")},
        {"truncated", dir.File("cut.jpg"), dir.File("out.jpg")},
        {"not a JPEG", dir.File("notjpeg.jpg"), dir.File("out.jpg")},
        {"missing", dir.File("none.jpg"), dir.File("out.jpg")},
        {"no such folder", dir.File("plain.jpg"), dir.File("none/out.jpg")},
    };
    pv::JpegTranscodeOptions options;
    options.refuseTurned = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(c.out == dir.File("out.jpg") ? c.out : dir.File("other.jpg"), {'o', 'l', 'd'});
        EXPECT_FALSE(pv::TranscodeJpegFile(c.in, c.out, options));
        if (c.out == dir.File("out.jpg")) EXPECT_EQ(ReadFileBytes(c.out), (Bytes{'o', 'l', 'd'}));
        else EXPECT_FALSE(std::filesystem::exists(c.out));
    }

    // Without the refusal a turned picture goes through unturned, its tag
    // kept, as the whole-picture path saves it when not asked to turn it.
    options.refuseTurned = false;
    const Bytes expected = WholePicturePath(turned, dir.File("whole.jpg"), 9, false);
    ASSERT_TRUE(pv::TranscodeJpegFile(turned, dir.File("out.jpg"), options));
    EXPECT_EQ(ReadFileBytes(dir.File("out.jpg")), expected);
}

}  // namespace
