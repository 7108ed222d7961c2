#include <gtest/gtest.h>

#include <algorithm>

#include "masks/mask_state.h"
#include "masks/selection.h"
#include "support/test_support.h"

namespace {

using pv::PixelFeatures;
using pv::SelectionMethod;
using pv::SelectionParams;
using pv::SelectionTables;

TEST(SelectionFeatures, Hsl) {
    struct Case {
        int r, g, b;
        PixelFeatures f;
    };
    for (const Case& c : {
             Case{128, 128, 128, {0, 0, 32768}},   // gray: no hue, no saturation
             Case{255, 0, 0, {0, 65535, 32640}},   // saturation 65536 is kept at 65535
             Case{0, 255, 0, {21845, 65535, 32640}},
             Case{0, 0, 255, {43690, 65535, 32640}},
             // d = 150: d x 256 x 65536 does not fit 32 bits.
             Case{200, 50, 50, {0, 39321, 32000}},
             Case{255, 0, 10, {uint16_t(-(10 * 65536 / (6 * 255))), 65535, 32640}},  // hue wraps below 0
         }) {
        EXPECT_EQ(pv::HslFeatures(c.r, c.g, c.b), c.f) << c.r << "," << c.g << "," << c.b;
    }
    // Light colours use the other divisor: max + min = 400.
    const PixelFeatures f = pv::HslFeatures(250, 150, 150);
    EXPECT_EQ(f[1], uint16_t(int64_t(100) * 256 * 65536 / (130560 - 400 * 256)));
}

TEST(SelectionFeatures, YuvChromaIsSigned) {
    const PixelFeatures blue = pv::YuvFeatures(0, 0, 255);
    const PixelFeatures red = pv::YuvFeatures(255, 0, 0);
    EXPECT_EQ(int(blue[2]), int(255 * 256 * 0.114));  // Y
    EXPECT_LT(int16_t(blue[0]), 0);                    // Cr of blue below 0
    EXPECT_GT(int16_t(blue[1]), 0);
    EXPECT_GT(int16_t(red[0]), 0);
    const PixelFeatures gray = pv::YuvFeatures(90, 90, 90);
    EXPECT_LE(std::abs(int(int16_t(gray[0]))), 200);
}

TEST(SelectionTables, DistanceTablesAndTheirFaults) {
    std::vector<uint32_t> w;
    pv::BuildDistanceTable(50, 255, w);
    const int a = 50 * 65535 / 255;
    EXPECT_EQ(w[0], 0u);
    EXPECT_EQ(w[size_t(a)], 65536u);  // exactly the width away adds 65536
    // Width 0: a = 1 and (256 i)^2 passed 32 bits, so W[256] became 0 and
    // far pixels were selected. Entries are clamped instead.
    pv::BuildDistanceTable(0, 255, w);
    EXPECT_EQ(w[0], 0u);
    EXPECT_EQ(w[1], 65536u);
    EXPECT_GE(w[256], uint32_t(pv::kFalloffFar));
    EXPECT_GE(w[65535], uint32_t(pv::kFalloffFar));
    // Three entries at their ends add up without wrapping.
    EXPECT_LT(uint64_t(w[65535]) * 3, uint64_t(1) << 32);
}

TEST(SelectionTables, TransferTable) {
    const auto id = pv::BuildTransferTable(0, false, false, false);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(id[size_t(i)], i);
    for (auto t : {pv::BuildTransferTable(255, false, false, false), pv::BuildTransferTable(100, true, false, false),
                   pv::BuildTransferTable(0, true, false, false)}) {
        EXPECT_EQ(t[0], 0);
        EXPECT_EQ(t[1], 255);
    }
    const auto soft = pv::BuildTransferTable(200, false, false, false);  // k = 255 / 55
    EXPECT_EQ(soft[0], 0);
    EXPECT_EQ(soft[10], 46);
    EXPECT_EQ(soft[100], 255);
    const auto inv = pv::BuildTransferTable(0, false, true, false);
    EXPECT_EQ(inv[255], 0);
    EXPECT_EQ(inv[0], 255);
    const auto off = pv::BuildTransferTable(0, false, true, true);
    for (uint8_t v : off) EXPECT_EQ(v, 0);
}

SelectionParams Hsl(std::array<int, 3> ref, std::array<int, 3> widths) {
    SelectionParams p;
    p.method = SelectionMethod::kHsl;
    p.reference = ref;
    p.widths = widths;
    p.transfer = 0;  // identity
    return p;
}

uint8_t Value(const SelectionParams& p, PixelFeatures f) {
    SelectionTables t;
    pv::BuildSelectionTables(p, t);
    return pv::SelectionValue(t, f);
}

TEST(SelectionValue, ReferenceNeighboursAndFar) {
    SelectionParams p = Hsl({30000, 40000, 20000}, {50, 50, 50});
    EXPECT_EQ(Value(p, {30000, 40000, 20000}), 255);  // F[0] = T[255]
    EXPECT_EQ(Value(p, {0, 0, 65535}), 0);
    p.invert = true;
    EXPECT_EQ(Value(p, {0, 0, 65535}), 255);  // beyond the table: everything with invert
    p.invert = false;
    // Hue wraps: 65500 and 30 are 66 apart.
    SelectionParams h = Hsl({65500, 0, 0}, {10, 255, 255});
    h.enabled = {true, false, false};
    EXPECT_GT(Value(h, {30, 0, 0}), 200);
    EXPECT_EQ(Value(h, {32000, 0, 0}), 0);
    // All components off: distance 0 everywhere.
    SelectionParams none = Hsl({0, 0, 0}, {1, 1, 1});
    none.enabled = {false, false, false};
    EXPECT_EQ(Value(none, {40000, 50000, 60000}), 255);
    // Restrictions switch components off like the enables.
    SelectionParams light = Hsl({0, 0, 30000}, {5, 5, 50});
    light.restrict.light_only = true;
    EXPECT_EQ(Value(light, {40000, 50000, 30000}), 255);
    // Auto-masking disabled selects nothing.
    p.auto_disabled = true;
    EXPECT_EQ(Value(p, {30000, 40000, 20000}), 0);
}

TEST(SelectionValue, YuvChromaDoesNotWrap) {
    SelectionParams p;
    p.method = SelectionMethod::kYuv;
    p.transfer = 0;
    p.widths = {40, 40, 255};
    p.reference = {-1000, 0, 32768};
    // Cr +1000 is 2000 away, not 63536 as unsigned 16-bit samples would say.
    const PixelFeatures near{uint16_t(int16_t(1000)), 0, 32768};
    EXPECT_GT(Value(p, near), 150);
    // Cr +30000 against -30000 is far, although the unsigned difference is small.
    p.reference = {-30000, 0, 32768};
    EXPECT_EQ(Value(p, {uint16_t(int16_t(30000)), 0, 32768}), 0);
}

TEST(MaskState, ViewSelectionOverlayAndFullMask) {
    // Left half blue sky, right half brown ground.
    const int w = 64, h = 48;
    pv::WorkImage img;
    img.Allocate(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t* p = img.Row(y) + 3 * x;
            const bool sky = x < w / 2;
            p[0] = uint16_t((sky ? 230 : 40) << 8);
            p[1] = uint16_t((sky ? 160 : 80) << 8);
            p[2] = uint16_t((sky ? 90 : 120) << 8);
        }
    pv::ViewState view;
    pv::ViewRequest req;
    req.image_width = w;
    req.image_height = h;
    req.max_display_width = 32;
    req.max_display_height = 24;
    req.zoom = 5000;
    req.centre_x = w / 2;
    req.centre_y = h / 2;
    pv::ComputeView(req, view);
    ASSERT_EQ(view.display_columns, 32);

    pv::MaskState m(pv::MaskTool::kColorPicker, w, h);
    m.params.transfer = 0;
    m.params.widths = {30, 60, 60};
    m.params.enabled = {true, true, false};
    m.ReferenceFromClick(img, 5, 5);
    m.RebuildTables();
    m.SetView(img, view);
    m.ComputeViewSelection();
    const std::vector<uint8_t>& sel = m.ViewSelection();
    EXPECT_EQ(sel[0], 255);
    EXPECT_EQ(sel[31], 0);

    pv::DisplayImage d;
    d.AllocateFor(32, 24);
    ASSERT_TRUE(pv::RebuildDisplay(img, view, d));
    m.DrawOverlay(d);
    EXPECT_EQ(d.Row(0)[0], 255);      // selected: white
    EXPECT_EQ(d.Row(0)[3 * 31], 20);  // not selected: half of 40
    m.opaque = true;
    ASSERT_TRUE(pv::RebuildDisplay(img, view, d));
    m.DrawOverlay(d);
    EXPECT_EQ(d.Row(0)[3 * 31 + 1], 0);

    // The full mask agrees with the view; feathering softens the border.
    std::vector<uint8_t> full = m.FullResolutionMask(img);
    EXPECT_EQ(full[0], 255);
    EXPECT_EQ(full[size_t(w - 1)], 0);
    m.feather = 4;
    full = m.FullResolutionMask(img);
    EXPECT_GT(full[size_t(w / 2)], 0);
    EXPECT_LT(full[size_t(w / 2)], 255);
    EXPECT_EQ(m.ImageMask()[0], 0);  // the image mask is left alone
    // Subtract from a full base leaves the unselected part.
    m.feather = 0;
    m.Invert();
    m.add = false;
    full = m.FullResolutionMask(img);
    EXPECT_EQ(full[0], 0);
    EXPECT_EQ(full[size_t(w - 1)], 255);
    m.Commit(img);
    EXPECT_EQ(m.ImageMask(), full);
}

}  // namespace
