// JPEG XL reading: files written by libjxl at test time in the sample
// formats photographers meet (8 and 16 bits, floating point, grey, alpha),
// orientation, profile and EXIF kept, and the refusals of damaged files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fileio/codec_common.h"
#include "fileio/jxl.h"
#include "fileio/open_save.h"
#include "fileio/orientation.h"
#include "support/test_support.h"

#if __has_include(<jxl/encode.h>)
#include <jxl/encode.h>
#define PV_TEST_HAVE_JXL_ENCODER 1
#endif

namespace {

using pv::FileStatus;
using pv::LoadedImage;
using pvtest::TempDir;
using ::testing::HasSubstr;

#ifdef PV_TEST_HAVE_JXL_ENCODER

enum class Sample { U8, U16, F32 };

struct JxlSpec {
    int width = 24;
    int height = 16;
    Sample sample = Sample::U8;
    bool grey = false;
    bool alpha = false;
    int orientation = 1;
    std::vector<uint8_t> icc;
    std::vector<uint8_t> exif;  // TIFF structure; the box's offset is added
};

// The test picture's channel c of pixel (x, y) on a 0..1 scale.
double Value(const JxlSpec& s, int x, int y, int c) {
    if (c == 3) return double((x * 7 + y * 3) % 16) / 15.0;  // alpha
    return double((x * 2711 + y * 1013 + c * 40503) % 65536) / 65535.0;
}

std::vector<uint8_t> EncodeJxl(const JxlSpec& s) {
    JxlEncoder* enc = JxlEncoderCreate(nullptr);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = uint32_t(s.width);
    info.ysize = uint32_t(s.height);
    const int bits = s.sample == Sample::U8 ? 8 : s.sample == Sample::U16 ? 16 : 32;
    info.bits_per_sample = uint32_t(bits);
    info.exponent_bits_per_sample = s.sample == Sample::F32 ? 8 : 0;
    info.num_color_channels = s.grey ? 1 : 3;
    info.num_extra_channels = s.alpha ? 1 : 0;
    info.alpha_bits = s.alpha ? uint32_t(bits) : 0;
    info.alpha_exponent_bits = s.alpha ? info.exponent_bits_per_sample : 0;
    info.uses_original_profile = JXL_TRUE;
    info.orientation = JxlOrientation(s.orientation);
    std::vector<uint8_t> out;
    const auto fail = [&] {
        JxlEncoderDestroy(enc);
        return std::vector<uint8_t>{};
    };
    if (!s.exif.empty() && JxlEncoderUseBoxes(enc) != JXL_ENC_SUCCESS) return fail();
    if (JxlEncoderSetBasicInfo(enc, &info) != JXL_ENC_SUCCESS) return fail();
    if (!s.icc.empty()) {
        if (JxlEncoderSetICCProfile(enc, s.icc.data(), s.icc.size()) != JXL_ENC_SUCCESS) return fail();
    } else {
        JxlColorEncoding colour;
        JxlColorEncodingSetToSRGB(&colour, s.grey ? JXL_TRUE : JXL_FALSE);
        if (JxlEncoderSetColorEncoding(enc, &colour) != JXL_ENC_SUCCESS) return fail();
    }
    if (!s.exif.empty()) {
        std::vector<uint8_t> box = {0, 0, 0, 0};
        box.insert(box.end(), s.exif.begin(), s.exif.end());
        if (JxlEncoderAddBox(enc, "Exif", box.data(), box.size(), JXL_FALSE) != JXL_ENC_SUCCESS) return fail();
    }
    JxlEncoderFrameSettings* fs = JxlEncoderFrameSettingsCreate(enc, nullptr);
    JxlEncoderSetFrameLossless(fs, JXL_TRUE);
    JxlEncoderFrameSettingsSetOption(fs, JXL_ENC_FRAME_SETTING_EFFORT, 1);
    const int channels = (s.grey ? 1 : 3) + (s.alpha ? 1 : 0);
    const JxlPixelFormat format{uint32_t(channels),
                                s.sample == Sample::U8    ? JXL_TYPE_UINT8
                                : s.sample == Sample::U16 ? JXL_TYPE_UINT16
                                                          : JXL_TYPE_FLOAT,
                                JXL_NATIVE_ENDIAN, 0};
    const size_t count = size_t(s.width) * size_t(s.height) * size_t(channels);
    std::vector<uint8_t> u8(s.sample == Sample::U8 ? count : 0);
    std::vector<uint16_t> u16(s.sample == Sample::U16 ? count : 0);
    std::vector<float> f32(s.sample == Sample::F32 ? count : 0);
    size_t i = 0;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            for (int c = 0; c < channels; ++c, ++i) {
                const double v = Value(s, x, y, s.alpha && c == channels - 1 ? 3 : c);
                if (!u8.empty()) u8[i] = uint8_t(v * 255 + 0.5);
                if (!u16.empty()) u16[i] = uint16_t(v * 65535 + 0.5);
                if (!f32.empty()) f32[i] = float(v);
            }
    const void* pixels = !u8.empty() ? static_cast<const void*>(u8.data())
                         : !u16.empty() ? static_cast<const void*>(u16.data())
                                        : static_cast<const void*>(f32.data());
    const size_t bytes = count * (s.sample == Sample::U8 ? 1 : s.sample == Sample::U16 ? 2 : 4);
    if (JxlEncoderAddImageFrame(fs, &format, pixels, bytes) != JXL_ENC_SUCCESS) return fail();
    JxlEncoderCloseInput(enc);
    out.resize(4096);
    uint8_t* next = out.data();
    size_t avail = out.size();
    JxlEncoderStatus st;
    while ((st = JxlEncoderProcessOutput(enc, &next, &avail)) == JXL_ENC_NEED_MORE_OUTPUT) {
        const size_t used = size_t(next - out.data());
        out.resize(out.size() * 2);
        next = out.data() + used;
        avail = out.size() - used;
    }
    if (st != JXL_ENC_SUCCESS) return fail();
    out.resize(size_t(next - out.data()));
    JxlEncoderDestroy(enc);
    return out;
}

// The 16-bit sample the editor should hold for channel c at (x, y): red,
// green, blue of the colour (or the grey) composited over white.
double Expected16(const JxlSpec& s, int x, int y, int c) {
    // 8-bit samples hold the values in 8-bit steps.
    const auto q = [&](double v) { return s.sample == Sample::U8 ? std::round(v * 255) / 255 : v; };
    const double v = q(Value(s, x, y, s.grey ? 0 : c));
    const double a = s.alpha ? q(Value(s, x, y, 3)) : 1.0;
    return (v * a + (1.0 - a)) * 65535.0;
}

// A bare codestream header declaring `side` x `side` pixels and default
// metadata, bits least significant first.
std::vector<uint8_t> ForgedHeader(uint32_t side) {
    std::vector<uint8_t> out = {0xFF, 0x0A};
    uint64_t bits = 0;
    int n = 0;
    const auto put = [&](uint64_t v, int count) {
        bits |= v << n;
        n += count;
    };
    put(0, 1);             // not a multiple of 8
    put(2, 2);             // height in 18 bits
    put(side - 1, 18);
    put(1, 3);             // width = height
    put(1, 1);             // default metadata
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(bits >> (8 * i)));
    out.resize(64, 0);
    return out;
}

// Largest difference between the loaded picture (top-down rows, red first)
// and the expected one.
double MaxError(const LoadedImage& img, const JxlSpec& s) {
    double worst = 0;
    const int h = img.image16.height();
    for (int y = 0; y < s.height; ++y) {
        const uint16_t* row = img.image16.Row(h - 1 - y);
        for (int x = 0; x < s.width; ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(double(row[3 * x + 2 - c]) - Expected16(s, x, y, c)));
    }
    return worst;
}

TEST(Jxl, SampleFormatsOpenIntoTheSixteenBitPicture) {
    ASSERT_TRUE(pv::JxlSupported());
    TempDir dir;
    struct Case {
        const char* name;
        JxlSpec spec;
        int depth;
        double tolerance;  // in 16-bit steps
    };
    JxlSpec u8, u16, f32, grey, rgba, greyAlpha;
    u16.sample = Sample::U16;
    f32.sample = Sample::F32;
    grey.grey = true;
    grey.sample = Sample::U16;
    rgba.alpha = true;
    greyAlpha.grey = greyAlpha.alpha = true;
    // 8-bit sources are exact to their 8-bit steps (widened by a shift, so
    // up to 255 below the full-scale value), with alpha one more step for
    // the 8-bit compositing; 16-bit ones are exact to the bit, floats to
    // their conversion's rounding.
    for (const Case& c : {Case{"u8.jxl", u8, 8, 255}, Case{"u16.jxl", u16, 16, 1.0}, Case{"f32.jxl", f32, 16, 2.0},
                          Case{"grey16.jxl", grey, 16, 1.0}, Case{"rgba8.jxl", rgba, 8, 255 + 257},
                          Case{"greya8.jxl", greyAlpha, 8, 255 + 257}}) {
        const std::vector<uint8_t> bytes = EncodeJxl(c.spec);
        ASSERT_FALSE(bytes.empty()) << c.name;
        pvtest::WriteFileBytes(dir.File(c.name), bytes);
        LoadedImage img;
        const FileStatus st = pv::LoadImageFile(dir.File(c.name), false, img);
        ASSERT_TRUE(st.ok()) << c.name << ": " << st.message;
        EXPECT_EQ(img.source_depth, c.depth) << c.name;
        ASSERT_EQ(img.image16.width(), c.spec.width) << c.name;
        ASSERT_EQ(img.image16.height(), c.spec.height) << c.name;
        ASSERT_EQ(img.image8.width(), c.spec.width) << c.name;
        EXPECT_LE(MaxError(img, c.spec), c.tolerance) << c.name;
        EXPECT_EQ(img.notes.size(), c.spec.alpha ? 1u : 0u) << c.name;
        EXPECT_TRUE(img.metadata.icc.empty()) << c.name << ": sRGB needs no profile";
    }
    // By content whatever the name: a JPEG XL file called .jpg and one
    // without an extension.
    pvtest::WriteFileBytes(dir.File("really.jpg"), EncodeJxl(u16));
    pvtest::WriteFileBytes(dir.File("noname"), EncodeJxl(u16));
    for (const char* name : {"really.jpg", "noname"}) {
        LoadedImage img;
        const FileStatus st = pv::LoadImageFile(dir.File(name), false, img);
        ASSERT_TRUE(st.ok()) << name << ": " << st.message;
        EXPECT_LE(MaxError(img, u16), 1.0) << name;
    }
}

TEST(Jxl, OrientationProfileAndExifAreKept) {
    JxlSpec s;
    s.sample = Sample::U16;
    s.orientation = 6;
    s.icc = pvtest::WideGamutProfileBytes();
    // Little-endian EXIF with one tag, orientation 6.
    s.exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> bytes = EncodeJxl(s);
    ASSERT_FALSE(bytes.empty());
    TempDir dir;
    pvtest::WriteFileBytes(dir.File("turned.jxl"), bytes);
    LoadedImage img;
    const FileStatus st = pv::LoadImageFile(dir.File("turned.jxl"), false, img);
    ASSERT_TRUE(st.ok()) << st.message;
    // As stored, with the orientation for the caller.
    EXPECT_EQ(img.orientation, 6);
    EXPECT_EQ(img.image16.width(), 24);
    EXPECT_EQ(img.metadata.icc, s.icc);
    EXPECT_EQ(img.metadata.exif, s.exif);
    EXPECT_LE(MaxError(img, s), 1.0);
    // Turned upright: stored row 0 becomes the right-hand column.
    pv::ApplyOrientation(img);
    ASSERT_EQ(img.image16.width(), 16);
    ASSERT_EQ(img.image16.height(), 24);
    const uint16_t* top = img.image16.Row(img.image16.height() - 1);
    EXPECT_NEAR(top[3 * 15 + 2], Expected16(s, 0, 0, 0), 1.0);
}

TEST(Jxl, DamagedAndHostileFilesAreRefused) {
    JxlSpec s;
    s.sample = Sample::U16;
    const std::vector<uint8_t> good = EncodeJxl(s);
    ASSERT_GT(good.size(), 40u);
    // A header of a few bytes asking for 400 million pixels: its size is
    // judged against the file before anything is allocated.
    const std::vector<uint8_t> bomb = ForgedHeader(20000);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"cut in half", std::vector<uint8_t>(good.begin(), good.begin() + ptrdiff_t(good.size() / 2)), ""},
        {"signature only", {0xFF, 0x0A}, ""},
        {"signature and noise", {0xFF, 0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, ""},
        {"too large for its file", bomb, "too small for its picture size (20000 x 20000 pixels)"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(pv::LooksLikeJxl(c.bytes.data(), c.bytes.size())) << c.name;
        LoadedImage img;
        const FileStatus st = pv::ReadJxlMemory(c.bytes.data(), c.bytes.size(), img);
        EXPECT_EQ(st.code, pv::kCodecStatusInvalid) << c.name;
        EXPECT_THAT(st.message, HasSubstr("not a valid JPEG XL file")) << c.name;
        EXPECT_THAT(st.message, HasSubstr(c.why)) << c.name;
        EXPECT_TRUE(img.image16.empty()) << c.name;
        EXPECT_TRUE(img.image8.empty()) << c.name;
    }
}

#endif

}  // namespace
