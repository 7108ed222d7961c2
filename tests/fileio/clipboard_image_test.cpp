// The picture as the clipboard carries it between programs: the formats
// Copy offers and what Paste accepts or refuses.
#include <gtest/gtest.h>

#include <cstring>

#include "fileio/dib.h"
#include "fileio/jpeg.h"
#include "fileio/png.h"
#include "support/test_support.h"

namespace pvtest {
namespace {

void Put32(std::vector<uint8_t>& d, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + size_t(i)] = uint8_t(v >> (8 * i));
}

pv::WorkImage HighBytes(const pv::WorkImage& src) {
    pv::WorkImage out;
    out.Allocate(src.width(), src.height());
    for (int r = 0; r < src.height(); ++r)
        for (int k = 0; k < 3 * src.width(); ++k) out.Row(r)[k] = uint16_t(src.Row(r)[k] & 0xff00);
    return out;
}

bool Same(const pv::WorkImage& a, const pv::WorkImage& b) {
    return a.width() == b.width() && a.height() == b.height() && std::memcmp(a.Bytes8(), b.Bytes8(), a.Bytes()) == 0;
}

// Copy's formats read back by Paste: the bitmap and the 8-bit PNG give the
// high bytes; the 16-bit PNG gives every sample.
TEST(ClipboardImage, CopiedFormatsPasteBack) {
    const pv::WorkImage src = MakeTestImage(37, 23);
    const pv::WorkImage high = HighBytes(src);
    EXPECT_EQ(pv::ClipboardCopyFormats(), (std::vector<std::string>{"image/png", "image/bmp"}));
    struct Case {
        const char* format;
        int depth;
        bool exact;
    } cases[] = {{"image/bmp", 8, false}, {"image/png", 8, false}, {"image/png", 16, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.depth));
        const std::vector<uint8_t> bytes = pv::EncodeClipboardImage(src, c.format, c.depth);
        ASSERT_FALSE(bytes.empty());
        pv::LoadedImage back;
        ASSERT_TRUE(pv::DecodeClipboardImage(c.format, bytes.data(), bytes.size(), back).ok());
        EXPECT_TRUE(Same(back.image16, c.exact ? src : high));
        EXPECT_EQ(back.resolution, 100);
        EXPECT_EQ(back.source_depth, c.exact ? 16 : 8);
    }
    EXPECT_TRUE(pv::EncodeClipboardImage(src, "text/plain", 8).empty());
}

// What other programs put there: a JPEG, a bitmap file whose rows start past
// a gap, a bare top-down DIB; and what is refused with the design's texts.
TEST(ClipboardImage, OtherProgramsPicturesAndRefusals) {
    const pv::WorkImage src = MakeTestImage(30, 20, true);
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(pv::WriteJpegMemory(src, 10, {}, 72, jpeg).ok());
    pv::LoadedImage img;
    ASSERT_TRUE(pv::DecodeClipboardImage("image/jpeg", jpeg.data(), jpeg.size(), img).ok());
    EXPECT_EQ(img.image16.width(), 30);

    // A bitmap file with 8 unused bytes between its header and its rows.
    std::vector<uint8_t> bmp = pv::EncodeClipboardImage(src, "image/bmp", 8);
    std::vector<uint8_t> gapped(bmp.begin(), bmp.begin() + 54);
    gapped.insert(gapped.end(), 8, 0xAA);
    gapped.insert(gapped.end(), bmp.begin() + 54, bmp.end());
    Put32(gapped, 10, 54 + 8);
    Put32(gapped, 2, uint32_t(gapped.size()));
    ASSERT_TRUE(pv::DecodeClipboardImage("image/bmp", gapped.data(), gapped.size(), img).ok());
    EXPECT_TRUE(Same(img.image16, src));

    // A bare DIB, top-down (negative height): read, not refused as too small.
    std::vector<uint8_t> dib = pv::EncodeDib(src);
    std::vector<uint8_t> top_down(dib.begin(), dib.begin() + 40);
    const size_t stride = (30 * 3 + 3) & ~size_t(3);
    for (int r = 19; r >= 0; --r)
        top_down.insert(top_down.end(), dib.begin() + 40 + long(r * stride), dib.begin() + 40 + long((r + 1) * stride));
    Put32(top_down, 8, uint32_t(-20));
    ASSERT_TRUE(pv::DecodeClipboardImage("image/x-win-bitmap", top_down.data(), top_down.size(), img).ok());
    EXPECT_TRUE(Same(img.image16, src));

    std::vector<uint8_t> tiny;
    ASSERT_TRUE(pv::WritePngMemory(MakeTestImage(100, 9), 8, 1, tiny));
    const std::string text = "not a picture at all";
    std::vector<uint8_t> truncated_png;
    ASSERT_TRUE(pv::WritePngMemory(src, 8, 1, truncated_png));
    truncated_png.resize(truncated_png.size() / 2);
    std::vector<uint8_t> past_end = bmp;
    Put32(past_end, 10, uint32_t(bmp.size() + 100));  // rows past the data
    std::vector<uint8_t> sixteen_bit = dib;
    sixteen_bit[14] = 16;
    struct Case {
        const char* what;
        std::string format;
        std::vector<uint8_t> bytes;
        int code;
    } cases[] = {
        {"nothing", "image/png", {}, pv::kDibStatusUnknown},
        {"text", "image/png", std::vector<uint8_t>(text.begin(), text.end()), pv::kDibStatusUnknown},
        {"9 pixels high", "image/png", tiny, pv::kDibStatusTooSmall},
        {"half a PNG", "image/png", truncated_png, -1},
        {"rows past the end", "image/bmp", past_end, -1},
        {"16-bit DIB", "image/bmp", sixteen_bit, pv::kDibStatusBitCount},
        {"header only", "image/bmp", std::vector<uint8_t>(bmp.begin(), bmp.begin() + 30), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pv::LoadedImage out;
        const pv::FileStatus st = pv::DecodeClipboardImage(c.format, c.bytes.data(), c.bytes.size(), out);
        EXPECT_FALSE(st.ok());
        if (c.code >= 0) EXPECT_EQ(st.code, c.code);
        EXPECT_FALSE(st.message.empty());
        EXPECT_TRUE(out.image16.empty());
    }
}

}  // namespace
}  // namespace pvtest
