#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "masks/blend.h"
#include "masks/retouch_kernels.h"
#include "masks/retouch_sessions.h"

namespace {

using pv::WorkImage;

WorkImage Noise(int w, int h, uint32_t seed) {
    WorkImage img;
    img.Allocate(w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x) img.Row(y)[x] = uint16_t(rng());
    return img;
}

WorkImage Copy(const WorkImage& src) {
    WorkImage out;
    pv::CopyWorkImage(src, out);
    return out;
}

bool Same(const WorkImage& a, const WorkImage& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.Row(y), b.Row(y), size_t(a.width()) * 6)) return false;
    return true;
}

// A view that shows the picture one to one from its bottom-left corner.
pv::ViewState OneToOne(int w, int h) {
    pv::ViewState v;
    v.display_columns = w, v.display_rows = h;
    v.image_width = w, v.image_height = h;
    v.column_step = v.row_step = 256;
    for (int x = 0; x < w; ++x) v.column_index.push_back(x);
    for (int y = 0; y < h; ++y) v.row_index.push_back(y);
    return v;
}

// ---- dodge and burn tables -------------------------------------------------------------------

struct Family {
    int action, brighten_range, darken_range, brighten_curve;
};
const Family kFamilies[] = {
    {pv::kDodgeBrighten, pv::kRangeLows, 0, 1},   {pv::kDodgeBrighten, pv::kRangeMidtones, 0, 1},
    {pv::kDodgeBrighten, pv::kRangeHighs, 0, 1},  {pv::kDodgeBrighten, pv::kRangeHighs, 0, 2},
    {pv::kDodgeHighlight, pv::kRangeHighs, 0, 0}, {pv::kDodgeDarken, 2, pv::kRangeLows, 1},
    {pv::kDodgeDarken, 2, pv::kRangeMidtones, 1}, {pv::kDodgeDarken, 2, pv::kRangeHighs, 1},
};

pv::DodgeBurnSettings SettingsOf(const Family& f) {
    pv::DodgeBurnSettings s;
    s.action = f.action, s.brighten_range = f.brighten_range, s.darken_range = f.darken_range;
    s.brighten_curve = f.brighten_curve;
    return s;
}

TEST(DodgeBurnTable, RowZeroIsTheIdentityForEveryFamily) {
    pv::DodgeBurnTable t;
    for (const Family& f : kFamilies) {
        pv::BuildDodgeBurnTable(SettingsOf(f), t);
        for (int v = 0; v < 256; ++v) ASSERT_EQ(t[0][size_t(v)], v) << f.action << " " << v;
        // Each family moves values the way its name says at full strength.
        const int mid = t[255][128];
        if (f.action == pv::kDodgeDarken) {
            EXPECT_LE(mid, 128);
        } else if (f.action == pv::kDodgeBrighten) {
            EXPECT_GE(mid, 128);
        }
    }
}

TEST(DodgeBurnTable, FullStrengthValues) {
    pv::DodgeBurnTable t;
    pv::BuildDodgeBurnTable(SettingsOf({pv::kDodgeBrighten, pv::kRangeHighs, 0, pv::kCurveNormal}), t);
    EXPECT_EQ(t[255][128], 255);
    EXPECT_EQ(t[255][100], 200);
    pv::BuildDodgeBurnTable(SettingsOf({pv::kDodgeBrighten, pv::kRangeLows, 0, 1}), t);
    EXPECT_EQ(t[255][0], 128);
    EXPECT_EQ(t[255][255], 255);
    pv::BuildDodgeBurnTable(SettingsOf({pv::kDodgeDarken, 2, pv::kRangeHighs, 1}), t);
    EXPECT_EQ(t[255][255], 127);
    pv::BuildDodgeBurnTable(SettingsOf({pv::kDodgeDarken, 2, pv::kRangeLows, 1}), t);
    EXPECT_EQ(t[255][255], 255);
    EXPECT_EQ(t[255][128], 1);  // the distance from white doubled
    pv::BuildDodgeBurnTable(SettingsOf({pv::kDodgeBrighten, pv::kRangeHighs, 0, pv::kCurveSoft}), t);
    const double c = 1.0 + (100.0 - 1.0) / 30.0;
    EXPECT_EQ(t[255][128], 255 - int(255.0 * std::pow(127 / 255.0, c)));
    // The highlight curve: the doubled values pulled back by a bump of -31.
    pv::BuildDodgeBurnTable(SettingsOf({pv::kDodgeHighlight, pv::kRangeHighs, 0, 0}), t);
    const auto bump = pv::BumpCurve(-31);
    EXPECT_EQ(t[255][100], bump[200]);
    EXPECT_EQ(t[255][200], bump[255]);
}

TEST(DodgeBurnTable, BumpCurveStaysInsideItsEntriesAtAnyAmplitude) {
    const auto flat = pv::BumpCurve(0);
    for (int v = 0; v < 256; ++v) ASSERT_EQ(flat[size_t(v)], v);
    const auto up = pv::BumpCurve(70);
    EXPECT_GT(up[128], 150);
    EXPECT_EQ(up[0], 0);
    EXPECT_EQ(up[255], 255);
    // At the limit of +-200 half the points fall outside the 256 entries:
    // they are left out, and the gaps are filled from their neighbours.
    for (double b : {200.0, -200.0, 1000.0}) {
        const auto c = pv::BumpCurve(b);
        EXPECT_EQ(c[0], 0);
        EXPECT_EQ(c[255], 255);
        if (b > 0) EXPECT_GT(c[128], 200);
        else EXPECT_LT(c[128], 60);
    }
}

TEST(DodgeBurnCommit, LooksUpEveryByteAndLeavesUnpaintedPixels) {
    const int w = 64, h = 40;
    WorkImage img = Noise(w, h, 1);
    const WorkImage orig = Copy(img);
    pv::DodgeBurnTable t;
    pv::BuildDodgeBurnTable(pv::DodgeBurnSettings{}, t);
    std::vector<uint16_t> m(size_t(w) * h, 0);
    pv::CommitDodgeBurn(img, m.data(), t);
    EXPECT_TRUE(Same(img, orig));  // no strokes, no change
    m[size_t(5) * w + 7] = 65535;
    m[size_t(6) * w + 7] = 255;  // high byte 0: row 0
    pv::CommitDodgeBurn(img, m.data(), t);
    for (int c = 0; c < 3; ++c) {
        const uint16_t s = orig.Row(5)[3 * 7 + c];
        EXPECT_EQ(img.Row(5)[3 * 7 + c], uint16_t(t[255][s >> 8] << 8 | t[255][s & 255]));
        EXPECT_EQ(img.Row(6)[3 * 7 + c], orig.Row(6)[3 * 7 + c]);
    }
}

TEST(DodgeBurnSession, RangeChangesCommitAndStartOverReloads) {
    WorkImage img = Noise(120, 90, 2);
    const WorkImage before = Copy(img);
    pv::DodgeBurnSession s(img, before);
    s.engine().SetBrush(10, 5.0, 255);
    for (int i = 0; i < 20; ++i) s.engine().StampAt(60, 45);
    // The range already selected: nothing committed, the strokes stay.
    s.SetRange(pv::kRangeHighs);
    EXPECT_TRUE(Same(img, before));
    EXPECT_FALSE(s.ImageChanged());
    s.SetRange(pv::kRangeLows);
    EXPECT_FALSE(Same(img, before));
    EXPECT_TRUE(s.ImageChanged());
    uint32_t left = 0;
    s.engine().WithMasks([&](const uint16_t* m, const uint16_t*) {
        for (int i = 0; i < 120 * 90; ++i) left += m[i];
    });
    EXPECT_EQ(left, 0u);
    // Darken always starts with the lows, Brighten with the highs and Normal.
    s.SetAction(pv::kDodgeDarken);
    EXPECT_EQ(s.Range(), pv::kRangeLows);
    s.SetAction(pv::kDodgeBrighten);
    EXPECT_EQ(s.Range(), pv::kRangeHighs);
    EXPECT_EQ(s.Curve(), pv::kCurveNormal);
    s.StartOver();
    EXPECT_TRUE(Same(img, before));
    // Done with no strokes changes nothing.
    s.Done().apply(img);
    EXPECT_TRUE(Same(img, before));
}

// ---- clone -------------------------------------------------------------------------------------------

TEST(CloneApply, StampRules) {
    const int w = 40, h = 30;
    WorkImage img = Noise(w, h, 3);
    const WorkImage orig = Copy(img);
    std::vector<uint16_t> scratch;
    std::vector<uint16_t> m(size_t(w) * h, 65535);
    // An offset of (0, 0) at full weight changes nothing.
    pv::ApplyClone(img, m.data(), 0, 0, scratch);
    EXPECT_TRUE(Same(img, orig));
    // Offset (3, -2): every pixel takes the one 3 right and 2 rows down, as
    // it was before the apply; pixels whose source is outside stay.
    pv::ApplyClone(img, m.data(), 3, -2, scratch);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const bool inside = x + 3 < w && y - 2 >= 0;
                const uint16_t want = inside ? orig.Row(y - 2)[3 * (x + 3) + c] : orig.Row(y)[3 * x + c];
                ASSERT_EQ(img.Row(y)[3 * x + c], want) << x << "," << y;
            }
    // Half weight: the rounded mix, and weight 0 is exact.
    WorkImage flat;
    flat.Allocate(4, 1);
    const uint16_t px[4][3] = {{0xFF00, 0xFF00, 0xFF00}, {0x1000, 0x2000, 0x3000}, {0xAB00, 0xAB00, 0xAB00}, {}};
    for (int x = 0; x < 4; ++x)
        for (int c = 0; c < 3; ++c) flat.Row(0)[3 * x + c] = px[x][c];
    std::vector<uint16_t> wm = {0, 32768, 0, 0};
    pv::ApplyClone(flat, wm.data(), 1, 0, scratch);
    EXPECT_EQ(flat.Row(0)[0], 0xFF00);
    EXPECT_EQ(flat.Row(0)[3], pv::BlendWeighted(0x1000, 0xAB00, 32768));
    EXPECT_EQ(flat.Row(0)[6], 0xAB00);
}

TEST(CloneStamp, ASourceLeavingThePictureIsNotPainted) {
    pv::BrushEngine e(100, 80);
    e.SetBrush(10, 5.0, 255);
    e.SetSourceOffset(true, 20, 0);
    EXPECT_TRUE(e.StampAt(75, 40).empty());   // 85 + 20 > 98
    EXPECT_FALSE(e.StampAt(60, 40).empty());  // 70 + 20 <= 98
    e.SetSourceOffset(true, 0, 30);
    EXPECT_TRUE(e.StampAt(50, 40).empty());  // the upper edge
    e.SetSourceOffset(true, -5, 0);
    EXPECT_TRUE(e.StampAt(12, 40).empty());  // the left edge
}

// The clone's background apply against the mouse and the preview: run
// under the thread sanitizer (scripts/test-sanitized.sh --tsan).
TEST(CloneSession, SourceRequestsRaceNeitherTheMouseNorThePreview) {
    const int w = 160, h = 120;
    WorkImage img = Noise(w, h, 4);
    const WorkImage before = Copy(img);
    pv::CloneSession s(img, before);
    const pv::ViewState view = OneToOne(w, h);
    pv::DisplayImage shown;
    shown.AllocateFor(w, h);
    shown.SetShape(w, h);
    s.DrawOverlay(shown, view);  // the brush learns the view
    s.SetSize(8);
    EXPECT_TRUE(s.WaitingForSource());
    // Source at (30, 40); the first press at window (50, h - 1 - 40) fixes
    // the offset (-20, 0).
    s.OnMouse({pv::PictureMouseKind::Press, 30, 40, true, 30, 40});
    EXPECT_TRUE(s.SourcePending());
    s.ButtonDown(50, h - 1 - 40);
    EXPECT_EQ(s.OffsetX(), -20);
    EXPECT_EQ(s.OffsetY(), 0);
    for (int x = 50; x < 120; x += 3) s.ButtonMove(x, h - 1 - 40, true);
    s.ButtonUp();
    s.DrawOverlay(shown, view);
    EXPECT_TRUE(Same(img, before));  // only previewed so far

    std::atomic<bool> stop{false};
    std::thread mouse([&] {
        int i = 0;
        while (!stop.load()) {
            const int y = 20 + (i++ % 60);
            s.ButtonDown(60, y);
            s.ButtonMove(90, y, true);
            s.ButtonUp();
        }
    });
    for (int round = 0; round < 5; ++round) {
        s.RequestSource();
        s.DrawOverlay(shown, view);
        s.OnMouse({pv::PictureMouseKind::Move, 10, 10, true, 0, 0});
        s.OnMouse({pv::PictureMouseKind::Press, 30, 40, true, 30, 40});
    }
    stop.store(true);
    mouse.join();
    s.WaitIdle();
    EXPECT_FALSE(s.Busy());
    // The strokes of the first source went into the picture.
    EXPECT_FALSE(Same(img, before));
    s.Reload();
    EXPECT_TRUE(Same(img, before));
}

// ---- undo brush ----------------------------------------------------------------------------------

TEST(UndoBrush, MergeZeroKeepsTheMergeFullReachesAndFillGivesTheUndoImage) {
    const int w = 50, h = 30;
    WorkImage cur = Noise(w, h, 5);
    const WorkImage orig = Copy(cur);
    const WorkImage undo = Noise(w, h, 6);
    {
        pv::UndoBrushSession s(cur, Copy(undo));
        s.SetMergePercent(0);
        s.Done().apply(cur);
        EXPECT_TRUE(Same(cur, orig));  // no strokes, no change (0xFF00 stays 0xFF00)
    }
    {
        pv::UndoBrushSession s(cur, Copy(undo));
        s.SetMergePercent(255);  // weights 65280
        WorkImage out = Copy(cur);
        s.Done().apply(out);
        for (int x = 0; x < 3 * w; ++x)
            ASSERT_EQ(out.Row(7)[x], pv::BlendWeighted(orig.Row(7)[x], undo.Row(7)[x], 65280));
        s.FillAll();
        out = Copy(cur);
        s.Done().apply(out);
        EXPECT_TRUE(Same(out, undo));
        // Ctrl+Z takes the fill back to the merged weights.
        s.UndoStroke();
        s.engine().WithMasks([](const uint16_t* m, const uint16_t*) { EXPECT_EQ(m[0], 65280); });
    }
}

TEST(Brushes, NoStrokesChangeNothing) {
    WorkImage img = Noise(33, 17, 7);
    for (int y = 0; y < 17; ++y) img.Row(y)[0] = 0xFF00, img.Row(y)[1] = 0xAB00;
    const WorkImage orig = Copy(img);
    {
        pv::DodgeBurnSession s(img, orig);
        s.Done().apply(img);
    }
    {
        pv::CloneSession s(img, orig);
        s.Done().apply(img);
    }
    {
        pv::UndoBrushSession s(img, Noise(33, 17, 8));
        s.Done().apply(img);
    }
    EXPECT_TRUE(Same(img, orig));
}

}  // namespace
