/*
 * Checks the shared lookup tables. P row a holds a x b / 255 rounded down, Q row k holds (255 - k)
 * x b / 255, identity maps each byte to itself, and the min/max tables give the smaller and larger
 * byte of a 16-bit index. Each shared accessor returns the same object every time.
 */
#include "document/product_tables.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(ProductTables, SpotValuesOfPAndQ) {
    const pv::ProductTables& t = pv::SharedProductTables();
    struct Case {
        int a, b, p;
    };
    // p = a * b / 255 rounded down; the last rows are pairs where a
    // double-precision product would fall one short.
    for (const Case& c : {Case{255, 255, 255}, Case{0, 255, 0}, Case{255, 0, 0}, Case{128, 255, 128},
                          Case{255, 128, 128}, Case{255, 3, 3}, Case{100, 200, 78}, Case{1, 254, 0},
                          Case{51, 155, 31}, Case{85, 147, 49}, Case{204, 155, 124}}) {
        EXPECT_EQ(t.P(c.a)[c.b], c.p) << c.a << " x " << c.b;
        // Row a of P starts at a x 256 in the flat p array.
        EXPECT_EQ(t.p[size_t(c.a * 256 + c.b)], c.p);
    }
    // Q row k scales by 255 - k.
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(t.Q(0)[b], b);       // weight 255: unchanged
        EXPECT_EQ(t.Q(255)[b], 0);     // weight 0
        // Q row 55 scales by 255 - 55 = 200, so it equals P row 200.
        EXPECT_EQ(t.Q(55)[b], t.P(200)[b]);
        EXPECT_EQ(t.identity[size_t(b)], b);
    }
    // Q row 155 scales by 100: 100 x 100 / 255 = 10000 / 255 = 39.2, rounded down to 39.
    EXPECT_EQ(t.Q(155)[100], 39);  // 100 x 100 / 255
}

TEST(ProductTables, EveryEntryIsTheTruncatedProduct) {
    const pv::ProductTables& t = pv::SharedProductTables();
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            ASSERT_EQ(t.P(a)[b], a * b / 255) << a << " x " << b;
            ASSERT_EQ(t.Q(a)[b], (255 - a) * b / 255) << a << " x " << b;
        }
    EXPECT_EQ(&pv::SharedProductTables(), &t);  // built once
}

TEST(ByteMinMaxTables, SmallerAndLargerOfTheTwoBytes) {
    const pv::ByteMinMaxTables& t = pv::SharedByteMinMaxTables();
    EXPECT_EQ(t.smaller[0x12F0], 0x12);
    EXPECT_EQ(t.larger[0x12F0], 0xF0);
    EXPECT_EQ(t.smaller[0xF012], 0x12);
    EXPECT_EQ(t.larger[0xF012], 0xF0);
    EXPECT_EQ(t.smaller[0xFFFF], 0xFF);
    EXPECT_EQ(t.larger[0x0000], 0x00);
    EXPECT_EQ(t.smaller[0x00FF], 0x00);
    EXPECT_EQ(t.larger[0x00FF], 0xFF);
    for (int i = 0; i < 65536; ++i) {
        // The index splits into its high byte (i >> 8) and low byte (i & 0xFF): 0x12F0 gives 0x12
        // and 0xF0, whichever comes first.
        ASSERT_EQ(t.smaller[size_t(i)], std::min(i & 0xFF, i >> 8));
        ASSERT_EQ(t.larger[size_t(i)], std::max(i & 0xFF, i >> 8));
    }
}

}  // namespace
