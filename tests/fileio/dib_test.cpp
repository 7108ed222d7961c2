/*
 * Tests the DIB encoder and decoder by building packed bitmaps byte by byte, passing them to
 * DecodeDib through the Decode wrapper, and checking pixels, depth, resolution and status codes
 * and texts. BuildDib lays out a 40-byte header, then optional masks, then a colour table, then
 * rows that come from the spec's pixel callback. Tests can then patch header fields with Put16 and
 * Put32 to make bad input. DepthCases pairs one spec per accepted layout with the 16-bit blue,
 * green and red it should decode to, and each case runs bottom-up and top-down. The other tests
 * cover encoding, a round trip, size limits, refused bit counts, malformed headers and every
 * truncation.
 */
#include "fileio/dib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <vector>

#include "support/test_support.h"

namespace {

using pv::FileStatus;
using pv::LoadedImage;

// Writes the low 16 bits of x little-endian at offset at; at + 1 must lie inside v.
void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
}
// Writes x as four little-endian bytes, lowest first, so 40 becomes 0x28 0x00 0x00 0x00.
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}
// Reverse of Put32: reads four little-endian bytes starting at at.
uint32_t Get32(const std::vector<uint8_t>& v, size_t at) {
    return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 | uint32_t(v[at + 3]) << 24;
}

// A packed bitmap: 40-byte header, optional masks, colour table, rows.
struct DibSpec {
    int width = 12;
    int height = 10;  // negative: top-down
    int bit_count = 24;
    // Goes to header offset 16; the tests use 3 together with masks and patch in 1 to test a
    // refusal.
    uint32_t compression = 0;
    // Goes to header offset 32 as the number of table entries; in the two-colour case it cuts the
    // table to 2 entries, so larger indices fall outside it.
    uint32_t clrUsed = 0;
    // Written as 32-bit values straight after the header, before the table; each mask shifts the
    // pixel offset by 4 bytes.
    std::vector<uint32_t> masks;
    std::vector<uint8_t> table;  // 4 bytes per entry
    // Returns the stored bytes of the pixel at file row r, column x, in file order (blue first);
    // its size should be bit_count / 8.
    std::function<std::vector<uint8_t>(int row, int x)> pixel;
};

// 48-bit rows are taken as exactly 6 * width bytes with no rounding, so the 11-wide case has
// 66-byte rows the decoder must accept. Other depths round up to a multiple of 4: 24 bits at width
// 13 gives 39, then 40; 8 bits at width 101 gives 104.
size_t RowBytes(int bit_count, int width) {
    if (bit_count == 48) return size_t(6 * width);
    return (size_t(bit_count / 8) * size_t(width) + 3) & ~size_t(3);
}

// The height sign only goes into the header: file row r is always written at off + r * row_bytes,
// so a negated height makes the same bytes describe a vertically flipped picture.
std::vector<uint8_t> BuildDib(const DibSpec& s) {
    const int rows = s.height < 0 ? -s.height : s.height;
    const size_t row_bytes = RowBytes(s.bit_count, s.width);
    // Pixel data starts after the header, the masks and the table, e.g. 40 + 0 + 1024 = 1064 for a
    // full 8-bit palette.
    const size_t off = 40 + 4 * s.masks.size() + s.table.size();
    // Zero filling leaves unwritten header fields (offsets 20 to 31 and 36 to 39) and row padding
    // at zero.
    std::vector<uint8_t> d(off + row_bytes * size_t(rows), 0);
    Put32(d, 0, 40);
    Put32(d, 4, uint32_t(s.width));
    Put32(d, 8, uint32_t(s.height));
    // Plane count, which is 1.
    Put16(d, 12, 1);
    Put16(d, 14, uint32_t(s.bit_count));
    Put32(d, 16, s.compression);
    Put32(d, 32, s.clrUsed);
    for (size_t i = 0; i < s.masks.size(); ++i) Put32(d, 40 + 4 * i, s.masks[i]);
    std::copy(s.table.begin(), s.table.end(), d.begin() + long(40 + 4 * s.masks.size()));
    // 1 for 8-bit, 3, 4 or 6 for the wider depths; the pixel bytes for column x start at x * bpp.
    const size_t bpp = size_t(s.bit_count / 8);
    for (int r = 0; r < rows; ++r)
        for (int x = 0; x < s.width; ++x) {
            const auto px = s.pixel(r, x);
            std::copy(px.begin(), px.end(), d.begin() + long(off + size_t(r) * row_bytes + size_t(x) * bpp));
        }
    return d;
}

// Calls the decoder with no progress callback.
FileStatus Decode(const std::vector<uint8_t>& d, LoadedImage& out) { return pv::DecodeDib(d.data(), d.size(), out); }

TEST(DibEncode, HeaderAndRowsOfHighBytes) {
    // 13 pixels of 3 bytes give 39 bytes, and rounding up to a multiple of 4 gives the 40-byte
    // stride checked below.
    const pv::WorkImage src = pvtest::MakeTestImage(13, 11);  // 39 bytes of pixels, 1 padding byte
    const auto d = pv::EncodeDib(src);
    const uint32_t stride = 40;
    ASSERT_EQ(d.size(), 40u + stride * 11u);
    EXPECT_EQ(Get32(d, 0), 40u);
    EXPECT_EQ(Get32(d, 4), 13u);
    EXPECT_EQ(Get32(d, 8), 11u);
    EXPECT_EQ(d[12] | d[13] << 8, 1);
    EXPECT_EQ(d[14] | d[15] << 8, 24);
    EXPECT_EQ(Get32(d, 16), 0u);
    // The image-size field must equal stride times rows, padding included.
    EXPECT_EQ(Get32(d, 20), stride * 11u);
    // Compression at 16 is checked above; the resolution, colour-count and important-colour fields
    // must all be zero.
    for (size_t at = 24; at < 40; at += 4) EXPECT_EQ(Get32(d, at), 0u) << "field at " << at;
    for (int r = 0; r < 11; ++r) {
        // Each stored byte is the high byte of the matching 16-bit sample, in the work image's own
        // order, so memory row r becomes file row r with no flip.
        for (int k = 0; k < 39; ++k) ASSERT_EQ(d[40 + stride * size_t(r) + size_t(k)], src.Row(r)[k] >> 8);
        EXPECT_EQ(d[40 + stride * size_t(r) + 39], 0);
    }
    // An empty work image encodes to no bytes at all.
    EXPECT_TRUE(pv::EncodeDib(pv::WorkImage{}).empty());
}

// Encoding keeps only high bytes, so decoding gives each sample as its high byte times 256 (low
// byte zero) in image16, and that same byte in image8.
TEST(DibRoundTrip, SendingAndPastingGivesTheHighBytesTimes256) {
    for (auto [w, h] : {std::pair{10, 10}, {101, 13}, {64, 200}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        const pv::WorkImage src = pvtest::MakeTestImage(w, h, false, uint32_t(w + h));
        const auto d = pv::EncodeDib(src);
        LoadedImage img;
        std::vector<int> percents;
        // Every progress call must carry the clipboard text; the percentages are collected to
        // check order.
        const FileStatus st = pv::DecodeDib(d.data(), d.size(), img, [&](int pct, const std::string& msg) {
            EXPECT_EQ(msg, "Reading Clipboard. Please Wait.");
            percents.push_back(pct);
        });
        ASSERT_TRUE(st.ok()) << st.message;
        ASSERT_EQ(img.image16.width(), w);
        ASSERT_EQ(img.image16.height(), h);
        for (int r = 0; r < h; ++r)
            for (int k = 0; k < 3 * w; ++k) {
                ASSERT_EQ(img.image16.Row(r)[k], uint16_t(src.Row(r)[k] & 0xff00));
                ASSERT_EQ(img.image8.Row(r)[k], src.Row(r)[k] >> 8);
            }
        EXPECT_EQ(img.source_depth, 8);
        EXPECT_EQ(img.resolution, 100);
        ASSERT_FALSE(percents.empty());
        EXPECT_EQ(percents.back(), 100);
        // Percentages may repeat but must never fall, and the last one is 100.
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    }
}

// One accepted layout: its spec, the source_depth it should report, and its expected colours.
struct DepthCase {
    const char* name;
    DibSpec spec;
    int source_depth;
    // Expected 16-bit blue, green, red of file row r, column x.
    std::function<std::array<uint16_t, 3>(int r, int x)> expected;
};

std::vector<DepthCase> DepthCases() {
    std::vector<DepthCase> c;
    {
        DibSpec s;
        // 101 one-byte pixels round up to 104 bytes per row.
        s.width = 101;  // 3 padding bytes per row
        s.bit_count = 8;
        s.table.resize(1024);
        // Table entries are stored blue, green, red, and a fourth byte left at zero by resize, so
        // entry i decodes to blue i, green i / 2, red 255 - i.
        for (int i = 0; i < 256; ++i) {
            s.table[4 * i] = uint8_t(i);
            s.table[4 * i + 1] = uint8_t(i / 2);
            s.table[4 * i + 2] = uint8_t(255 - i);
        }
        // The byte truncates r * 17 + x, which the expected function repeats with & 255.
        s.pixel = [](int r, int x) { return std::vector<uint8_t>{uint8_t(r * 17 + x)}; };
        c.push_back({"8-bit, 101 wide", s, 8, [](int r, int x) {
                         const int i = (r * 17 + x) & 255;
                         return std::array<uint16_t, 3>{uint16_t(i << 8), uint16_t((i / 2) << 8), uint16_t((255 - i) << 8)};
                     }});
    }
    {
        DibSpec s;
        s.width = 11;
        s.bit_count = 8;
        s.clrUsed = 2;
        s.table = {10, 20, 30, 0, 40, 50, 60, 0};
        // Indices cycle 0, 1, 77; 77 lies outside the two-entry table and must decode as black.
        // Index 0 gives blue 10, green 20, red 30, so the expected value is 0x0A00, 0x1400,
        // 0x1E00.
        s.pixel = [](int r, int x) { return std::vector<uint8_t>{uint8_t(x % 3 == 2 ? 77 : x % 3)}; };
        c.push_back({"8-bit, two colours", s, 8, [](int r, int x) {
                         if (x % 3 == 2) return std::array<uint16_t, 3>{0, 0, 0};  // past the table
                         const uint16_t b = x % 3 == 0 ? 10 : 40;
                         return std::array<uint16_t, 3>{uint16_t(b << 8), uint16_t((b + 10) << 8), uint16_t((b + 20) << 8)};
                     }});
    }
    {
        DibSpec s;
        s.width = 13;  // 1 padding byte per row
        // Stored blue, green, red, so r becomes blue, x green and r ^ x red.
        s.pixel = [](int r, int x) { return std::vector<uint8_t>{uint8_t(r), uint8_t(x), uint8_t(r ^ x)}; };
        c.push_back({"24-bit", s, 8, [](int r, int x) {
                         return std::array<uint16_t, 3>{uint16_t(r << 8), uint16_t(x << 8), uint16_t((r ^ x) << 8)};
                     }});
    }
    {
        DibSpec s;
        s.width = 13;
        // The rows sit 12 bytes further on, so the decoder must skip a table even at 24 bits.
        s.clrUsed = 3;  // an optional colour table before the rows
        s.table.assign(12, 0xAB);
        s.pixel = [](int r, int x) { return std::vector<uint8_t>{uint8_t(r), uint8_t(x), uint8_t(r ^ x)}; };
        c.push_back({"24-bit with a colour table", s, 8, [](int r, int x) {
                         return std::array<uint16_t, 3>{uint16_t(r << 8), uint16_t(x << 8), uint16_t((r ^ x) << 8)};
                     }});
    }
    {
        DibSpec s;
        s.width = 10;
        s.bit_count = 32;
        // The fourth byte (0xFF here, 0 in the bitfields case) is not part of the colour.
        s.pixel = [](int r, int x) { return std::vector<uint8_t>{uint8_t(r + 1), uint8_t(x + 2), uint8_t(r + x), 0xFF}; };
        c.push_back({"32-bit", s, 8, [](int r, int x) {
                         return std::array<uint16_t, 3>{uint16_t((r + 1) << 8), uint16_t((x + 2) << 8), uint16_t((r + x) << 8)};
                     }});
    }
    {
        DibSpec s;
        s.width = 10;
        s.bit_count = 32;
        s.compression = 3;
        // These masks put red in byte 2, green in byte 1 and blue in byte 0, the same as plain
        // 32-bit, so the expected colours are unchanged.
        s.masks = {0x00FF0000, 0x0000FF00, 0x000000FF};
        s.pixel = [](int r, int x) { return std::vector<uint8_t>{uint8_t(r + 1), uint8_t(x + 2), uint8_t(r + x), 0}; };
        c.push_back({"32-bit bitfields", s, 8, [](int r, int x) {
                         return std::array<uint16_t, 3>{uint16_t((r + 1) << 8), uint16_t((x + 2) << 8), uint16_t((r + x) << 8)};
                     }});
    }
    {
        DibSpec s;
        s.width = 11;  // 66 bytes per row, no padding
        s.bit_count = 48;
        // Each sample is a full 16-bit value stored low byte first, e.g. sample(1, 0, 0) = 4100;
        // image8 must hold its high byte.
        auto sample = [](int r, int x, int c) { return uint16_t(r * 4099 + x * 257 + c * 13 + 1); };
        s.pixel = [sample](int r, int x) {
            std::vector<uint8_t> p;
            for (int c = 0; c < 3; ++c) {
                p.push_back(uint8_t(sample(r, x, c)));
                p.push_back(uint8_t(sample(r, x, c) >> 8));
            }
            return p;
        };
        c.push_back({"48-bit", s, 16, [sample](int r, int x) {
                         return std::array<uint16_t, 3>{sample(r, x, 0), sample(r, x, 1), sample(r, x, 2)};
                     }});
    }
    return c;
}

// Memory row 0 is the first file row of a bottom-up bitmap, and the last file row of a top-down
// one.
TEST(DibDecode, EachAcceptedDepthBottomUpAndTopDown) {
    for (const DepthCase& dc : DepthCases()) {
        for (bool topDown : {false, true}) {
            SCOPED_TRACE(testing::Message() << dc.name << (topDown ? " top-down" : ""));
            DibSpec s = dc.spec;
            if (topDown) s.height = -s.height;
            // Taken from the unflipped spec, so it is positive even when s.height was negated.
            const int rows = dc.spec.height;
            LoadedImage img;
            const FileStatus st = Decode(BuildDib(s), img);
            ASSERT_TRUE(st.ok()) << st.message;
            EXPECT_EQ(img.source_depth, dc.source_depth);
            EXPECT_EQ(img.resolution, 100);
            ASSERT_EQ(img.image16.width(), s.width);
            ASSERT_EQ(img.image16.height(), rows);
            for (int fileRow = 0; fileRow < rows; ++fileRow) {
                const int memRow = topDown ? rows - 1 - fileRow : fileRow;
                for (int x = 0; x < s.width; ++x) {
                    const auto want = dc.expected(fileRow, x);
                    for (int c = 0; c < 3; ++c) {
                        ASSERT_EQ(img.image16.Row(memRow)[3 * x + c], want[c]) << "row " << fileRow << " x " << x;
                        ASSERT_EQ(img.image8.Row(memRow)[3 * x + c], want[c] >> 8);
                    }
                }
            }
        }
    }
}

// Every pixel byte is 9; 8-bit specs get a full 256-entry table of ones, so every index is inside
// it.
DibSpec Plain(int w, int h, int bits = 24) {
    DibSpec s;
    s.width = w;
    s.height = h;
    s.bit_count = bits;
    s.pixel = [bits](int, int) { return std::vector<uint8_t>(size_t(bits / 8), 9); };
    if (bits == 8) s.table.assign(1024, 1);
    return s;
}

// Both sides must be at least 10; a negative height counts by its size, while a negative width is
// refused.
TEST(DibDecode, SidesBelowTenAreTooSmall) {
    struct Case {
        int w, h;
        bool ok;
    };
    for (const Case& c : {Case{10, 10, true}, Case{9, 100, false}, Case{100, 9, false}, Case{10, -10, true},
                          Case{10, -9, false}, Case{-12, 12, false}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        // Built with the positive width, then the header width is overwritten with the raw value,
        // possibly negative.
        auto d = BuildDib(Plain(std::abs(c.w), c.h));
        Put32(d, 4, uint32_t(c.w));
        LoadedImage img;
        const FileStatus st = Decode(d, img);
        EXPECT_EQ(st.ok(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(st.code, pv::kDibStatusTooSmall);
            EXPECT_EQ(st.caption, "Paste Image from Clipboard");
            EXPECT_EQ(st.message, "There is no compatible image in the clipboard.\n\nThe Clipboard Image is too small.");
        }
    }
}

TEST(DibDecode, OtherBitCountsNameTheirBits) {
    for (int bits : {16, 1, 4, 64}) {
        // The body stays 24-bit; only the header bit count changes, and the message must name that
        // number.
        auto d = BuildDib(Plain(12, 12));
        Put16(d, 14, uint32_t(bits));
        LoadedImage img;
        const FileStatus st = Decode(d, img);
        EXPECT_EQ(st.code, pv::kDibStatusBitCount);
        EXPECT_EQ(st.caption, "Paste Image from Clipboard");
        EXPECT_EQ(st.message,
                  "There is no compatible image in the clipboard.\n\nTo paste into Pictavio Image Editor, images must "
                  "be 8-, 24-, 32- or 48-bit.\nThe image in the clipboard is " +
                      std::to_string(bits) + " bits.");
    }
}

// Each malformed input must fail with the generic unknown status and its "Load File" texts, and
// leave image16 empty.
TEST(DibDecode, HostileHeadersAreRefused) {
    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>()> make;
    };
    const std::vector<Case> cases = {
        {"shorter than a header", [] { return std::vector<uint8_t>(39, 0); }},
        {"header size 12", [] { auto d = BuildDib(Plain(12, 12)); Put32(d, 0, 12); return d; }},
        {"header size past the data", [] { auto d = BuildDib(Plain(12, 12)); Put32(d, 0, uint32_t(d.size() + 1)); return d; }},
        {"header size 0xFFFFFFFF", [] { auto d = BuildDib(Plain(12, 12)); Put32(d, 0, 0xFFFFFFFFu); return d; }},
        {"rows cut short by one byte", [] { auto d = BuildDib(Plain(12, 12)); d.pop_back(); return d; }},
        {"48-bit rows cut short", [] { auto d = BuildDib(Plain(11, 10, 48)); d.resize(d.size() - 2); return d; }},
        {"height INT_MIN", [] { auto d = BuildDib(Plain(12, 12)); Put32(d, 8, 0x80000000u); return d; }},
        {"huge width", [] { auto d = BuildDib(Plain(12, 12)); Put32(d, 4, 0x7FFFFFFFu); return d; }},
        {"huge width and height", [] { auto d = BuildDib(Plain(12, 12)); Put32(d, 4, 0x7FFFFFFFu); Put32(d, 8, 0x7FFFFFFFu); return d; }},
        {"palette of 257 colours", [] { auto d = BuildDib(Plain(12, 12, 8)); Put32(d, 32, 257); return d; }},
        {"palette cut off", [] { auto d = BuildDib(Plain(12, 12, 8)); d.resize(40 + 1000); return d; }},
        {"colour table of 4 billion entries", [] { auto d = BuildDib(Plain(12, 12)); Put32(d, 32, 0xFFFFFFFFu); return d; }},
        {"run-length compression", [] { auto d = BuildDib(Plain(12, 12, 8)); Put32(d, 16, 1); return d; }},
        {"bitfields on 24 bits", [] { auto d = BuildDib(Plain(12, 12)); Put32(d, 16, 3); return d; }},
        {"bitfields on 48 bits", [] { auto d = BuildDib(Plain(12, 12, 48)); Put32(d, 16, 3); return d; }},
        {"bitfields with a broken mask", [] {
             // The red mask has two separate runs of set bits.
             DibSpec s = Plain(12, 12, 32); s.compression = 3; s.masks = {0xFF00FF, 0xFF00, 0xFF}; return BuildDib(s); }},
        {"bitfields without the masks", [] {
             // Cutting the data to 46 bytes leaves 6 bytes after the header, fewer than the 12
             // that three masks need.
             auto d = BuildDib(Plain(10, 10, 32)); Put32(d, 16, 3); d.resize(46); return d; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedImage img;
        const FileStatus st = Decode(c.make(), img);
        EXPECT_EQ(st.code, pv::kDibStatusUnknown);
        EXPECT_EQ(st.caption, "Load File");
        EXPECT_EQ(st.message, "There was an unknown error.");
        EXPECT_TRUE(img.image16.empty());
    }
    LoadedImage img;
    // A null pointer with a non-zero size must also fail.
    EXPECT_FALSE(pv::DecodeDib(nullptr, 100, img).ok());
}

TEST(DibDecode, EveryTruncationIsRefused) {
    // 40 header bytes, a 1024-byte table and 10 rows of 12 bytes, so 1184 bytes; every prefix from
    // 0 to 1183 bytes must be refused.
    const auto valid = BuildDib(Plain(10, 10, 8));
    for (size_t n = 0; n < valid.size(); ++n) {
        LoadedImage img;
        EXPECT_FALSE(pv::DecodeDib(valid.data(), n, img).ok()) << "length " << n;
    }
}

}  // namespace
