#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "masks/brush_engine.h"

namespace {

using pv::BrushEngine;
using pv::StrokePoint;
using pv::StrokeQueue;

TEST(BrushFootprint, ShapeOutlineAndMarker) {
    pv::BrushFootprint b;
    pv::RebuildFootprint(b, 100, 5.0);
    EXPECT_EQ(b.At(b.footprint, 0, 0), 254);  // 255 (1 - (1 - sin 1)^5) less the outer ring's 0
    EXPECT_EQ(b.At(b.footprint, 99, 0), 0);   // the outermost ring becomes 0
    EXPECT_EQ(b.At(b.footprint, 100, 0), 0);
    EXPECT_GT(b.At(b.footprint, 50, 0), b.At(b.footprint, 80, 0));
    EXPECT_EQ(b.At(b.footprint, 30, 40), b.At(b.footprint, 40, -30));  // round
    EXPECT_EQ(b.At(b.outline, 99, 0), 255);
    EXPECT_EQ(b.At(b.outline, 0, -99), 255);
    EXPECT_EQ(b.At(b.outline, 0, 0), 0);
    EXPECT_EQ(b.At(b.marker, 0, 0), 255);
    EXPECT_EQ(b.At(b.marker, 0, 37), 255);
    for (int size : {0, 1}) {
        pv::RebuildFootprint(b, size, 5.0);
        for (uint8_t v : b.footprint) ASSERT_EQ(v, 0);
    }
    pv::RebuildFootprint(b, 500, 0.1);  // the largest brush fits the tables
    EXPECT_GT(b.At(b.footprint, 0, 0), 0);
    EXPECT_EQ(pv::HardnessSlider(5.0), 20);
    EXPECT_DOUBLE_EQ(pv::HardnessExponent(20), 5.1);
}

TEST(BrushStroke, SpacingAndInterpolation) {
    EXPECT_EQ(pv::BrushSpacing(10000, 100), 25);
    EXPECT_EQ(pv::BrushSpacing(1000, 20), 1);  // at least 1
    // Shorter than the spacing both ways: nothing.
    EXPECT_TRUE(pv::InterpolateStroke(10, 10, 19, 1, 10).empty());
    // A diagonal of 10 spacings: exactly 10 points (y-major on ties).
    auto d = pv::InterpolateStroke(0, 0, 50, 50, 5);
    ASSERT_EQ(d.size(), 10u);
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(d[size_t(k)].y, 5 * (k + 1));
        EXPECT_EQ(d[size_t(k)].x, 5 * (k + 1));
    }
    // x-major, leftwards, the y stepped in single precision and truncated.
    auto x = pv::InterpolateStroke(100, 0, 70, 7, 10);
    ASSERT_EQ(x.size(), 3u);
    EXPECT_EQ(x[0].x, 90);
    EXPECT_EQ(x[0].y, 2);  // 7 / 3 = 2.33
    EXPECT_EQ(x[2].x, 70);
    EXPECT_EQ(x[2].y, 7);
    // The remainder beyond the last spacing is not carried.
    auto r = pv::InterpolateStroke(0, 0, 0, 29, 10);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].y, 20);
}

// A 1:1 view of the whole picture.
pv::BrushView FullView(int w, int h) {
    pv::BrushView v;
    v.columns = w;
    v.rows = h;
    for (int i = 0; i < w; ++i) v.column_index.push_back(i);
    for (int i = 0; i < h; ++i) v.row_index.push_back(i);
    v.zoom = 10000;
    return v;
}

TEST(BrushStroke, StampsRaiseLowerAndClip) {
    BrushEngine e(300, 200);
    e.SetView(FullView(300, 200));
    e.SetBrush(20, 5.0, 255);
    // A stamp at the corner is clipped to the picture.
    const BrushEngine::Area a = e.StampAt(0, 0);
    EXPECT_EQ(a.left, 0);
    EXPECT_EQ(a.top, 0);
    EXPECT_EQ(a.right, 20);
    EXPECT_EQ(a.bottom, 20);
    uint16_t centre = 0, outside = 1;
    e.WithMasks([&](const uint16_t* s, const uint16_t*) {
        centre = s[0];
        outside = s[30];
    });
    EXPECT_EQ(centre, (254u * 65535u) >> 8);
    EXPECT_EQ(outside, 0);
    // Raising approaches 65535 and stays there; lowering approaches 0.
    for (int i = 0; i < 200; ++i) e.StampAt(0, 0);
    e.WithMasks([&](const uint16_t* s, const uint16_t*) { centre = s[0]; });
    EXPECT_GE(centre, 65000);
    EXPECT_LE(centre, 65535);
    e.SetSubtract(true);
    for (int i = 0; i < 200; ++i) e.StampAt(0, 0);
    e.WithMasks([&](const uint16_t* s, const uint16_t*) { centre = s[0]; });
    EXPECT_LT(centre, 300);
    // Pressure 0 changes nothing.
    e.SetSubtract(false);
    e.SetBrush(20, 5.0, 0);
    std::vector<uint16_t> before;
    e.WithMasks([&](const uint16_t* s, const uint16_t*) { before.assign(s, s + 300 * 200); });
    e.StampAt(150, 100);
    e.WithMasks([&](const uint16_t* s, const uint16_t*) { EXPECT_TRUE(std::equal(before.begin(), before.end(), s)); });
}

TEST(BrushStroke, StrokeUndoAndReset) {
    BrushEngine e(100, 80);
    e.SetView(FullView(100, 80));
    e.SetBrush(10, 5.0, 100);
    e.BeginStroke(50, 40);
    e.MoveStroke(70, 40);
    e.EndStroke();
    uint16_t after = 0;
    e.WithMasks([&](const uint16_t* s, const uint16_t* p) {
        after = s[size_t(39) * 100 + 60];  // window row 40 is picture row 80 - 1 - 40
        EXPECT_EQ(p[size_t(39) * 100 + 60], 0);
    });
    EXPECT_GT(after, 0);
    e.SwapMasks();
    e.WithMasks([&](const uint16_t* s, const uint16_t*) { EXPECT_EQ(s[size_t(39) * 100 + 60], 0); });
    e.SwapMasks();  // twice: back as before the first
    e.WithMasks([&](const uint16_t* s, const uint16_t*) { EXPECT_EQ(s[size_t(39) * 100 + 60], after); });
    e.ClearStrokes();
    e.WithMasks([&](const uint16_t* s, const uint16_t* p) {
        EXPECT_EQ(s[size_t(39) * 100 + 60], 0);
        EXPECT_EQ(p[size_t(39) * 100 + 60], after);
    });
    // Points outside the view are skipped.
    e.BeginStroke(-5, 10);
    e.MoveStroke(-5, 70);
    e.EndStroke();
    e.WithMasks([&](const uint16_t* s, const uint16_t*) {
        for (int i = 0; i < 100 * 80; ++i) ASSERT_EQ(s[i], 0);
    });
}

TEST(StrokeQueue, OverflowIsRefused) {
    StrokeQueue q;
    for (uint32_t i = 0; i < StrokeQueue::kCapacity; ++i) ASSERT_TRUE(q.Push({int16_t(i), 0}));
    EXPECT_FALSE(q.Push({1, 1}));
    EXPECT_EQ(q.Dropped(), 1u);
    StrokePoint p;
    ASSERT_TRUE(q.Pop(&p));
    EXPECT_EQ(p.x, 0);
    EXPECT_TRUE(q.Push({7, 7}));
    EXPECT_EQ(q.Pending(), StrokeQueue::kCapacity);
}

TEST(StrokeQueue, ConcurrentProducersAndConsumer) {
    StrokeQueue q;
    constexpr int kProducers = 3, kEach = 400000;  // more than the ring holds in all
    std::atomic<int> done{0};
    std::vector<std::thread> producers;
    for (int t = 0; t < kProducers; ++t)
        producers.emplace_back([&, t] {
            for (int i = 0; i < kEach;) {
                if (q.Push({int16_t(t), int16_t(i % 30000)})) ++i;
                else std::this_thread::yield();
            }
            done.fetch_add(1);
        });
    std::vector<int> next(kProducers, 0);
    int received = 0;
    StrokePoint p;
    while (done.load() < kProducers || q.Pending() > 0) {
        if (!q.Pop(&p)) continue;
        ASSERT_GE(p.x, 0);
        ASSERT_LT(p.x, kProducers);
        // Each producer's points arrive whole and in order.
        ASSERT_EQ(p.y, next[size_t(p.x)] % 30000);
        ++next[size_t(p.x)];
        ++received;
    }
    for (auto& t : producers) t.join();
    EXPECT_EQ(received, kProducers * kEach);
}

// The mouse (one thread) strokes while the editor thread stamps, swaps and
// reads the masks; the lock keeps them apart (run under the thread sanitizer).
TEST(BrushStroke, MouseAndEditorThreads) {
    BrushEngine e(400, 300);
    e.SetView(FullView(400, 300));
    e.SetBrush(15, 5.0, 60);
    std::atomic<bool> stop{false};
    std::thread mouse([&] {
        for (int s = 0; s < 40; ++s) {
            e.BeginStroke(20, 20 + s * 5);
            for (int x = 20; x < 380; x += 7) e.MoveStroke(x, 20 + s * 5 + (x % 11));
            e.EndStroke();
        }
        stop.store(true);
    });
    uint64_t sum = 0;
    int passes = 0;
    while (!stop.load() || e.Queue().Pending() > 0) {
        e.StampPending();
        if (++passes % 50 == 0) e.SwapMasks();
        e.WithMasks([&](const uint16_t* s, const uint16_t*) { sum += s[size_t(150) * 400 + 200]; });
    }
    mouse.join();
    e.StampPending();
    EXPECT_EQ(e.Queue().Pending(), 0u);
    uint64_t total = 0;
    e.WithMasks([&](const uint16_t* s, const uint16_t* p) {
        for (int i = 0; i < 400 * 300; ++i) total += uint64_t(s[i]) + p[i];
    });
    EXPECT_GT(total, 0u);
}

TEST(BrushOutline, XorOutlineKeepsItsSizeInPicturePixels) {
    BrushEngine e(200, 200);
    // A view at 50 %: every second picture pixel.
    pv::BrushView v;
    v.columns = v.rows = 100;
    for (int i = 0; i < 100; ++i) {
        v.column_index.push_back(2 * i);
        v.row_index.push_back(2 * i);
    }
    v.zoom = 5000;
    e.SetView(v);
    e.SetBrush(21, 5.0, 10);  // outline radius 20 picture pixels = 10 view pixels
    pv::DisplayImage d;
    d.AllocateFor(100, 100);
    d.SetShape(100, 100);
    for (int r = 0; r < 100; ++r) std::fill_n(d.Row(r), 300, uint8_t(200));
    e.DrawOutline(d, 50, 49);  // window row 49 is display row 50
    EXPECT_EQ(d.Row(50)[3 * 60], (200 ^ 255) >> 1);
    EXPECT_EQ(d.Row(50)[3 * 40], (200 ^ 255) >> 1);
    EXPECT_EQ(d.Row(50)[3 * 50], 200);  // the centre is left alone
    EXPECT_EQ(d.Row(50)[3 * 70], 200);
}

}  // namespace
