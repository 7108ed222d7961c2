#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "fileio/dib.h"
#include "masks/mask_brush.h"
#include "masks/mask_state.h"

namespace {

using pv::MaskBrush;
using pv::MaskBrushKind;

pv::BrushView FullView(int w, int h) {
    pv::BrushView v;
    v.columns = w;
    v.rows = h;
    for (int i = 0; i < w; ++i) v.column_index.push_back(i);
    for (int i = 0; i < h; ++i) v.row_index.push_back(i);
    v.zoom = 10000;
    return v;
}

TEST(MaskFootprint, CentreRimAndSmallBrushes) {
    pv::MaskFootprint f;
    // h = 10.1 (slider 40): 254 at the centre before the rim comes off.
    const struct {
        int size, centre;
    } cases[] = {{3, 51}, {5, 153}, {20, 253}, {60, 253}, {200, 253}};
    for (const auto& c : cases) {
        pv::RebuildMaskFootprint(f, c.size, 10.1);
        EXPECT_EQ(f.At(0, 0), c.centre) << "R = " << c.size;
        EXPECT_EQ(f.At(c.size - 1, 0), 0) << "the rim becomes 0, R = " << c.size;
        EXPECT_EQ(f.At(c.size, 0), 0);
        EXPECT_EQ(f.outline[size_t(c.size) * pv::kMaskFootprintSide + size_t(2 * c.size - 1)], 255);
    }
    pv::RebuildMaskFootprint(f, 20, 10.1);
    EXPECT_EQ(f.At(6, 8), f.At(8, -6));  // round
    EXPECT_GT(f.At(5, 0), f.At(15, 0));
    for (int size : {1, 2}) {
        pv::RebuildMaskFootprint(f, size, 10.1);
        for (uint8_t v : f.footprint) ASSERT_EQ(v, 0) << "R = " << size;
    }
    EXPECT_EQ(pv::HardnessSlider(pv::kMaskBrushHardness), 40);
}

TEST(MaskPaint, Formulas) {
    struct Case {
        int m, b, ref, add, sub, fill;
    };
    // add: m + P(255 - m, b); subtract: max(0, P(255 - b, m) - b);
    // fill: min(255, P(b + 1, ref) + P(255 - b, m)) with P(256, r) = r.
    const Case cases[] = {
        {0, 254, 0, 254, 0, 0},        {255, 200, 0, 255, 0, 55},  {100, 0, 255, 100, 100, 101},
        {100, 0, 254, 100, 100, 100},  {255, 0, 255, 255, 255, 255}, {100, 255, 37, 255, 0, 37},
        {128, 128, 200, 191, 0, 164},  {200, 10, 0, 202, 182, 192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "m " << c.m << " b " << c.b << " ref " << c.ref);
        EXPECT_EQ(pv::MaskPaintAdd(uint8_t(c.m), uint8_t(c.b)), c.add);
        EXPECT_EQ(pv::MaskPaintSubtract(uint8_t(c.m), uint8_t(c.b)), c.sub);
        EXPECT_EQ(pv::MaskPaintFill(uint8_t(c.m), uint8_t(c.b), uint8_t(c.ref)), c.fill);
    }
    // The darkened gray of the fill brush's display.
    const std::vector<uint8_t>& g = pv::FillDisplayGrayTable();
    ASSERT_EQ(g.size(), 766u);
    EXPECT_EQ(g[0], 0);
    EXPECT_EQ(g[765], 255);
    EXPECT_EQ(g[3 * 128], 161);
}

TEST(MaskBrush, StrokesUndoClearInvertAndReset) {
    std::vector<uint8_t> mask(size_t(100) * 80, 0);
    MaskBrush b(MaskBrushKind::kEditor, mask, 100, 80);
    b.SetView(FullView(100, 80));
    b.SetSize(10);
    EXPECT_FALSE(b.Undo());  // nothing to undo before the first stroke
    b.BeginStroke(20, 40);
    b.MoveStroke(60, 40);
    EXPECT_TRUE(b.EndStroke());
    const std::vector<uint8_t> painted = mask;
    // Window row 40 of an 80-row view is memory row 39.
    EXPECT_GT(mask[size_t(39) * 100 + 40], 0);
    EXPECT_EQ(mask[size_t(5) * 100 + 90], 0);
    ASSERT_TRUE(b.Undo());
    for (uint8_t v : mask) ASSERT_EQ(v, 0);
    ASSERT_TRUE(b.Undo());  // a second Ctrl+Z brings the stroke back
    EXPECT_EQ(mask, painted);

    // Subtract at the centre of the stroke.
    b.SetSubtract(true);
    b.BeginStroke(40, 40);
    b.EndStroke();
    EXPECT_EQ(mask[size_t(39) * 100 + 40], 0);

    // Reset leaves the undo copy: Ctrl+Z then gives the mask before the
    // last stroke.
    b.Reset();
    for (uint8_t v : mask) ASSERT_EQ(v, 0);
    ASSERT_TRUE(b.Undo());
    EXPECT_EQ(mask, painted);

    b.Invert();
    EXPECT_EQ(mask[0], 255);
    b.Clear();
    for (uint8_t v : mask) ASSERT_EQ(v, 0);
    ASSERT_TRUE(b.Undo());
    EXPECT_EQ(mask[0], 255);  // the inverted mask comes back
    b.RestoreEntry();
    for (uint8_t v : mask) ASSERT_EQ(v, 0);
}

TEST(MaskBrush, PointsOutsideTheViewPaintAlongItsEdge) {
    std::vector<uint8_t> mask(size_t(60) * 40, 0);
    MaskBrush b(MaskBrushKind::kEditor, mask, 60, 40);
    b.SetView(FullView(60, 40));
    b.SetSize(5);
    b.SetHardnessSlider(40);
    b.BeginStroke(-50, 20);  // left of the view: painted at column 0
    b.EndStroke();
    EXPECT_EQ(mask[size_t(19) * 60 + 0], 153);
    EXPECT_EQ(mask[size_t(19) * 60 + 10], 0);
    b.BeginStroke(30, -9);  // above it: along the top row
    b.MoveStroke(50, -9);
    b.EndStroke();
    EXPECT_GT(mask[size_t(39) * 60 + 40], 0);
    EXPECT_EQ(mask[size_t(20) * 60 + 40], 0);
    // A brush at the corner is clipped to the picture.
    EXPECT_EQ(b.PaintAt(59, 39).right, 59);
}

TEST(MaskBrush, FillBrushPaintsTheFillMaskOrTheEntryCopy) {
    std::vector<uint8_t> mask(size_t(40) * 40, 77);
    MaskBrush b(MaskBrushKind::kFill, mask, 40, 40);
    b.SetView(FullView(40, 40));
    b.SetSize(3);
    b.SetHardnessSlider(40);
    std::vector<uint8_t> fill(mask.size(), 255);
    b.SetFillMask(fill);
    b.PaintAt(20, 20);
    // Centre weight 51: P(52, 255) + P(204, 77) = 52 + 61.
    EXPECT_EQ(mask[size_t(20) * 40 + 20], 113);
    EXPECT_EQ(mask[size_t(20) * 40 + 22], 78);  // weight 0 under a reference of 255 adds 1
    EXPECT_EQ(mask[size_t(20) * 40 + 24], 77);  // outside the square
    b.Fill();
    EXPECT_EQ(mask, fill);
    b.SetSubtract(true);  // paints the entry copy back
    for (int i = 0; i < 200; ++i) b.PaintAt(10, 10);
    uint8_t expect = 255;
    for (int i = 0; i < 200; ++i) expect = pv::MaskPaintFill(expect, 51, 77);
    EXPECT_EQ(mask[size_t(10) * 40 + 10], expect);  // the centre's own formula, stamp after stamp
    EXPECT_NEAR(expect, 77, 2);  // the truncating products settle just short of the entry
    b.Clear();
    EXPECT_EQ(mask[0], 77);
    ASSERT_TRUE(b.Undo());
    EXPECT_EQ(mask[0], 255);
}

TEST(MaskBrush, QueueOverflowLosesNoQueuedPoint) {
    pv::StrokeQueue q(pv::kMaskQueueCapacity);
    ASSERT_EQ(q.Capacity(), 32768u);
    for (int i = 0; i < 40000; ++i) q.Push({int16_t(i & 0x7FFF), int16_t(i >> 15)});
    // A full ring refuses points (and counts them); what it holds is intact.
    EXPECT_EQ(q.Pending(), 32768u);
    EXPECT_EQ(q.Dropped(), 40000u - 32768u);
    pv::StrokePoint p;
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(q.Pop(&p));
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(q.Push({int16_t(i), 7}));
    EXPECT_EQ(q.Pending(), 32768u);
    for (int i = 100; i < 32768; ++i) {
        ASSERT_TRUE(q.Pop(&p));
        ASSERT_EQ(p.x, int16_t(i)) << i;
    }
    for (int i = 0; i < 100; ++i) {  // the points written across the wrap
        ASSERT_TRUE(q.Pop(&p));
        ASSERT_EQ(p.x, i);
        ASSERT_EQ(p.y, 7);
    }
    EXPECT_FALSE(q.Pop(&p));

    // A stroke longer than the ring, drained as it goes, keeps every point.
    std::vector<uint8_t> mask(size_t(300) * 300, 0);
    MaskBrush b(MaskBrushKind::kEditor, mask, 300, 300);
    b.SetView(FullView(300, 300));
    b.SetSize(1);  // spacing 1
    b.BeginStroke(0, 0);
    uint64_t painted = 0;
    for (int k = 0; k < 50; ++k) {
        b.MoveStroke((k % 2) ? 0 : 299, 0);
        painted += b.Queue().Pending();
        b.PaintPending();
    }
    b.EndStroke();
    EXPECT_EQ(painted, 1u + 50u * 299u);  // the button-down point and every spacing
    EXPECT_EQ(b.Queue().Dropped(), 0u);
}

TEST(MaskBrush, MouseAndEditorThreads) {
    std::vector<uint8_t> mask(size_t(400) * 300, 0);
    MaskBrush b(MaskBrushKind::kEditor, mask, 400, 300);
    b.SetView(FullView(400, 300));
    b.SetSize(15);
    std::atomic<bool> stop{false};
    std::thread mouse([&] {
        for (int s = 0; s < 40; ++s) {
            b.BeginStroke(20, 20 + s * 5);  // the undo copy, under the painting lock
            for (int x = 20; x < 380; x += 7) b.MoveStroke(x, 20 + s * 5 + (x % 11));
            b.EndStroke();
        }
        stop.store(true);
    });
    pv::DisplayImage d;
    d.AllocateFor(400, 300);
    d.SetShape(400, 300);
    uint64_t sum = 0;
    int passes = 0;
    while (!stop.load() || b.Queue().Pending() > 0) {
        b.PaintPending();
        if (++passes % 50 == 0) b.Undo();
        if (passes % 7 == 0) b.SetSize(10 + passes % 20);
        b.DrawMask(d, false, false);
        b.DrawOutline(d, 200, 150);
        b.WithMask([&](const uint8_t* m) { sum += m[size_t(150) * 400 + 200]; });
    }
    mouse.join();
    b.PaintPending();
    EXPECT_EQ(b.Queue().Pending(), 0u);
    uint64_t total = 0;
    b.WithMask([&](const uint8_t* m) {
        for (int i = 0; i < 400 * 300; ++i) total += m[i];
    });
    EXPECT_GT(total, 0u);
}

TEST(MaskBrush, DisplayShowsTheMaskInRedOrOpaque) {
    std::vector<uint8_t> mask(size_t(4) * 4, 0);
    mask[size_t(1) * 4 + 2] = 200;
    MaskBrush editor(MaskBrushKind::kEditor, mask, 4, 4);
    editor.SetView(FullView(4, 4));
    pv::DisplayImage d;
    d.AllocateFor(4, 4);
    d.SetShape(4, 4);
    for (int r = 0; r < 4; ++r) std::fill_n(d.Row(r), 12, uint8_t(90));
    editor.DrawMask(d, false, false);
    EXPECT_EQ(d.Row(1)[3 * 2 + 2], 200);  // red
    EXPECT_EQ(d.Row(1)[3 * 2 + 0], 90);
    EXPECT_EQ(d.Row(0)[2], 0);
    editor.DrawMask(d, true, false);
    EXPECT_EQ(d.Row(1)[3 * 2 + 0], 200);
    EXPECT_EQ(d.Row(1)[3 * 2 + 1], 200);

    MaskBrush fill(MaskBrushKind::kFill, mask, 4, 4);
    fill.SetView(FullView(4, 4));
    fill.SetFillMask(std::vector<uint8_t>(16, 33));
    for (int r = 0; r < 4; ++r) std::fill_n(d.Row(r), 12, uint8_t(128));
    fill.DrawMask(d, false, false);
    EXPECT_EQ(d.Row(1)[3 * 2 + 0], 161);  // G[384]
    EXPECT_EQ(d.Row(1)[3 * 2 + 2], 200);
    fill.DrawMask(d, false, true);  // the Fill-Mask in place of the mask
    EXPECT_EQ(d.Row(1)[3 * 2 + 2], 33);
}

TEST(MaskClipboard, MaskSurvivesTheBitmapRoundTrip) {
    const int w = 37, h = 11;  // rows padded in the bitmap
    std::vector<uint8_t> mask(size_t(w) * h);
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = uint8_t(i * 7);
    const std::vector<uint8_t> dib = pv::MaskToDib(mask.data(), w, h);
    pv::LoadedImage loaded;
    ASSERT_TRUE(pv::DecodeDib(dib.data(), dib.size(), loaded).ok());
    std::vector<uint8_t> back;
    ASSERT_TRUE(pv::MaskFromPicture(loaded.image16, back));
    EXPECT_EQ(back, mask);
}

}  // namespace
