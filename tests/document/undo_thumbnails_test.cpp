/*
 * Tests that MakeThumbnail shrinks a 16-bit picture to fit a square box while keeping its aspect
 * ratio, averages the source pixels and keeps the high byte of each channel. It also tests that
 * UndoThumbnails holds at most twenty thumbnails keyed by state number and evicts the least
 * recently used one, counting Find as a use.
 */
#include "document/undo_thumbnails.h"

#include <gtest/gtest.h>

namespace {

// Every pixel gets the same blue, green and red, stored three channels per pixel.
pv::WorkImage Flat(int w, int h, uint16_t b, uint16_t g, uint16_t r) {
    pv::WorkImage img;
    img.Allocate(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t* p = img.Row(y) + 3 * x;
            p[0] = b, p[1] = g, p[2] = r;
        }
    return img;
}

TEST(UndoThumbnails, FitTheBoxAndAverageTheSource) {
    // For example, 400 x 300 in a 100 box scales by a quarter to 100 x 75, and 40 x 30 already
    // fits, so it stays as it is.
    struct Case {
        int w, h, box, tw, th;
    } cases[] = {{400, 300, 100, 100, 75}, {300, 400, 100, 75, 100}, {40, 30, 100, 40, 30}, {1000, 1, 100, 100, 1}};
    for (const Case& c : cases) {
        const pv::WorkImage8 t = pv::MakeThumbnail(Flat(c.w, c.h, 0x1000, 0x8000, 0xFF00), c.box);
        EXPECT_EQ(t.width(), c.tw) << c.w << "x" << c.h;
        EXPECT_EQ(t.height(), c.th) << c.w << "x" << c.h;
        // Blue 0x1000 keeps its high byte, 0x10.
        EXPECT_EQ(t.Row(0)[0], 0x10);
        EXPECT_EQ(t.Row(t.height() - 1)[3 * (t.width() - 1) + 2], 0xFF);
    }
    // Two source columns per thumbnail column: black and white make gray.
    pv::WorkImage stripes = Flat(4, 2, 0, 0, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 1; x < 4; x += 2) std::fill_n(stripes.Row(y) + 3 * x, 3, uint16_t(0xFF00));
    const pv::WorkImage8 t = pv::MakeThumbnail(stripes, 2);
    ASSERT_EQ(t.width(), 2);
    // The average of 0 and 0xFF00 is 0x7F80, whose high byte is 0x7F.
    EXPECT_EQ(t.Row(0)[0], 0x7F);
}

TEST(UndoThumbnails, TwentyEntriesTheLeastRecentlyUsedGoes) {
    pv::UndoThumbnails cache;
    const pv::WorkImage red = Flat(8, 8, 0, 0, 0xFF00), blue = Flat(8, 8, 0xFF00, 0, 0);
    for (uint32_t s = 1; s <= 20; ++s) cache.Get(s, red, 4);
    EXPECT_EQ(cache.size(), 20u);
    ASSERT_NE(cache.Find(1), nullptr);  // 1 is used again: 2 is now the oldest
    const pv::WorkImage8& kept = *cache.Find(3);
    cache.Get(21, blue, 4);
    EXPECT_EQ(cache.size(), 20u);
    EXPECT_EQ(cache.Find(2), nullptr);
    EXPECT_NE(cache.Find(1), nullptr);
    // Eviction must not move surviving entries, so earlier references stay valid.
    EXPECT_EQ(&kept, cache.Find(3)) << "entries stay where they are";
    EXPECT_EQ(cache.Find(21)->Row(0)[0], 0xFF);
    // A cached state is not made again, even from another picture.
    EXPECT_EQ(cache.Get(21, red, 4).Row(0)[0], 0xFF);
}

}  // namespace
