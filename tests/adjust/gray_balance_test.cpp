#include "adjust/gray_balance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/sys/error_tag.h"

namespace {

using pv::ChannelCurveChain;
using pv::GrayPointSession;
using pv::WorkImage;

// A picture filled with one 8-bit colour (red, green, blue).
WorkImage Flat(int w, int h, int r, int g, int b) {
    WorkImage img;
    img.Allocate(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t* p = img.Row(y) + 3 * x;
            p[0] = uint16_t(b << 8);
            p[1] = uint16_t(g << 8);
            p[2] = uint16_t(r << 8);
        }
    return img;
}

void Set(WorkImage& img, int x, int y, int r, int g, int b) {
    uint16_t* p = img.Row(y) + 3 * x;
    p[0] = uint16_t(b << 8);
    p[1] = uint16_t(g << 8);
    p[2] = uint16_t(r << 8);
}

// Last added point of each channel of the gray step (the sampled one).
std::array<pv::CurvePoint, 3> GrayPoints(const GrayPointSession& s) {
    return {s.GrayStep().Points(0).back(), s.GrayStep().Points(1).back(), s.GrayStep().Points(2).back()};
}

TEST(GraySampling, BoxAroundTheClick) {
    struct Case {
        const char* name;
        int x, y, side, w, h;
        pv::SampleBox want;
    } cases[] = {
        {"inside", 10, 20, 5, 100, 100, {8, 13, 18, 23}},
        {"top left corner", 0, 0, 5, 100, 100, {0, 3, 0, 3}},
        // The end is kept at size - 1: the last column and row are not sampled.
        {"right and bottom edge", 99, 98, 5, 100, 100, {97, 99, 96, 99}},
        {"even side", 10, 98, 4, 100, 100, {8, 12, 95, 99}},
        // One pixel wide or high: the box would be empty; it becomes the
        // clicked column or row.
        {"one pixel wide", 0, 5, 5, 1, 50, {0, 1, 3, 8}},
        {"one pixel high", 7, 0, 5, 50, 1, {5, 10, 0, 1}},
        {"one pixel", 0, 0, 5, 1, 1, {0, 1, 0, 1}},
        {"click beyond the picture", 60, -4, 5, 50, 1, {49, 50, 0, 1}},
    };
    for (const Case& c : cases) {
        const pv::SampleBox b = pv::GraySampleBox(c.x, c.y, c.side, c.w, c.h);
        EXPECT_EQ(b.first_x, c.want.first_x) << c.name;
        EXPECT_EQ(b.end_x, c.want.end_x) << c.name;
        EXPECT_EQ(b.first_y, c.want.first_y) << c.name;
        EXPECT_EQ(b.end_y, c.want.end_y) << c.name;
        EXPECT_GT(b.PixelCount(), 0u) << c.name;
    }
}

TEST(GraySampling, OnePixelWidePictureSamplesWithoutDividingByZero) {
    WorkImage img = Flat(1, 9, 10, 20, 30);
    Set(img, 0, 4, 100, 110, 120);
    ChannelCurveChain chain;
    GrayPointSession s(chain, img);
    ASSERT_TRUE(s.ChooseAutoLevelsItem(1));  // "Auto Levels Off"
    s.SampleAt(0, 4);
    // Rows 2..6: one colored pixel among four flat ones.
    const auto p = s.CurrentPoint();
    EXPECT_EQ(p.red, (4 * 10 + 100) / 5);
    EXPECT_EQ(p.green, (4 * 20 + 110) / 5);
    EXPECT_EQ(p.blue, (4 * 30 + 120) / 5);
}

TEST(GrayAutoLevelsList, ItemsAndStrengths) {
    const auto items = pv::AutoLevelsListItems();
    ASSERT_EQ(items.size(), 22u);
    EXPECT_EQ(items[0], "Auto Levels On");
    EXPECT_EQ(items[1], "Auto Levels Off");
    EXPECT_EQ(items[2], "---------------------");
    EXPECT_EQ(items[3], "Auto Levels 95%");
    EXPECT_EQ(items[21], "Auto Levels 5%");
    const std::pair<int, int> strengths[] = {{0, 100}, {1, 0}, {2, -1}, {3, 95}, {12, 50}, {21, 5}, {22, -1}, {-1, -1}};
    for (auto [item, want] : strengths) EXPECT_EQ(pv::AutoLevelsStrengthForItem(item), want) << item;
}

TEST(GrayColour, HslRoundTrip) {
    for (auto rgb : {std::array<int, 3>{200, 100, 100}, {0, 0, 0}, {255, 255, 255}, {12, 200, 77}, {90, 90, 250}}) {
        const pv::Hsl c = pv::RgbToHsl(rgb[0], rgb[1], rgb[2]);
        const auto back = pv::HslToRgb8(c);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[size_t(i)], rgb[size_t(i)], 1) << rgb[0] << " " << i;
    }
    EXPECT_NEAR(pv::RgbToHsl(0, 0, 255).h, 2.0 / 3.0, 1e-12);
}

// ---- the session -------------------------------------------------------------------

// A 64 x 32 picture: a ramp of grays 0..255 with a few colours, so the
// automatic levels have something to clip.
WorkImage Scene() {
    WorkImage img;
    img.Allocate(64, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            const int v = (x * 4 + y) % 256;
            Set(img, x, y, v, std::max(v - 20, 0), std::min(v + 10, 255));
        }
    return img;
}

TEST(GrayPoint, OpeningFindsTheAutomaticLevels) {
    const WorkImage img = Scene();
    ChannelCurveChain chain;
    GrayPointSession s(chain, img);
    EXPECT_EQ(chain.SequenceCount(), 1);
    EXPECT_EQ(chain.Sequence(0)->name, "Gray Point Levels");
    EXPECT_EQ(s.Strength(), 100);
    EXPECT_TRUE(s.KeepLuminance());
    EXPECT_TRUE(s.NewPointPending());
    // 2048 pixels: 0.1 % is 2 pixels from each end of each channel.
    const pv::ClipPoints& a = s.AutomaticPoints();
    EXPECT_EQ(a.low[0], 0);
    EXPECT_EQ(a.high[1], 235 * 256);
    EXPECT_EQ(a.low[2], 10 * 256);
    // Rescaled at 95 %: trunc(float(95 x low / 100)) and
    // trunc(float(65535 - (65535 - high) x 95 / 100)).
    ASSERT_TRUE(s.ChooseAutoLevelsItem(3));
    const auto& blue = chain.Sequence(0)->steps[0]->Points(2);
    EXPECT_EQ(blue[2], (pv::CurvePoint{int(95.0f * float(10 * 256) / 100.0f), 0}));
    EXPECT_EQ(blue[3].input, int(65535.0f - float(65535 - a.high[2]) * 95.0f / 100.0f));
    // The separator changes nothing.
    EXPECT_FALSE(s.ChooseAutoLevelsItem(2));
    EXPECT_EQ(s.Strength(), 95);
    EXPECT_EQ(s.LevelChoice(), 3);
}

TEST(GrayPoint, WithoutLevelsOrPointThePreviewIsTheIdentity) {
    const WorkImage img = Scene();
    ChannelCurveChain chain;
    GrayPointSession s(chain, img);
    ASSERT_TRUE(s.ChooseAutoLevelsItem(1));
    const auto t = s.PreviewTables();
    for (size_t c = 0; c < 3; ++c)
        for (size_t i = 0; i < 256; ++i) ASSERT_EQ(t[c][i], i) << c;
    const auto done = s.DoneTables();
    for (size_t c = 0; c < 3; ++c)
        for (size_t v = 0; v < 65536; v += 13) ASSERT_EQ(done.rgb[c][v], v) << c;
}

TEST(GrayPoint, SampledPointsAndTheirAdjustments) {
    WorkImage img = Flat(20, 20, 200, 100, 100);
    Set(img, 0, 0, 128, 128, 128);
    ChannelCurveChain chain;
    GrayPointSession s(chain, img);
    ASSERT_TRUE(s.ChooseAutoLevelsItem(1));
    // A neutral spot adds points that map each channel onto itself.
    s.SampleAt(1, 1);  // box 0..3 x 0..3: 8 of 9 pixels reddish
    s.Reset();
    EXPECT_EQ(s.PointCount(), 0);
    s.SampleAt(10, 10);
    const auto p = GrayPoints(s);
    // Hue shift 0: exactly the sampled colour onto its mean (133).
    EXPECT_EQ(p[0], (pv::CurvePoint{200 * 256, 133 * 256}));
    EXPECT_EQ(p[1], (pv::CurvePoint{100 * 256, 133 * 256}));
    EXPECT_EQ(p[2], (pv::CurvePoint{100 * 256, 133 * 256}));
    // A negative hue shift turns red toward magenta (hue 1 - 0.1), not toward orange.
    s.SetHueShift(-10);
    auto q = GrayPoints(s);
    EXPECT_GT(q[0].input, q[2].input);
    EXPECT_GT(q[2].input, q[1].input);
    const auto magenta = pv::HslToRgb8({0.9, pv::RgbToHsl(200, 100, 100).s, pv::RgbToHsl(200, 100, 100).l});
    EXPECT_EQ(q[2].input, magenta[2] * 256);
    // Offsets count only with "More Options"; keep luminance recomputes the mean.
    s.SetHueShift(0);
    s.SetExtendedSliders(50, 0, -20);  // offsets -50, 0, +20
    EXPECT_EQ(GrayPoints(s)[0].input, 200 * 256);
    s.SetMoreOptions(true);
    q = GrayPoints(s);
    EXPECT_EQ(q[0], (pv::CurvePoint{150 * 256, (150 + 100 + 120) / 3 * 256}));
    s.SetKeepLuminance(false);
    q = GrayPoints(s);
    EXPECT_EQ(q[2], (pv::CurvePoint{120 * 256, 133 * 256}));
    // A new click replaces the point and clears its adjustments.
    s.SampleAt(10, 10);
    EXPECT_EQ(s.CurrentPoint().red_offset, 0);
    EXPECT_EQ(s.PointCount(), 1);
}

TEST(GrayPoint, NeutralSpotMapsOntoItself) {
    WorkImage img = Flat(20, 20, 90, 90, 90);
    ChannelCurveChain chain;
    GrayPointSession s(chain, img);
    ASSERT_TRUE(s.ChooseAutoLevelsItem(1));
    s.SampleWholeImage();
    for (const auto& p : GrayPoints(s)) EXPECT_EQ(p, (pv::CurvePoint{90 * 256, 90 * 256}));
}

TEST(GrayPoint, DoneReturnsACastToGray) {
    // A patch of gray 160 and a ramp of darker grays, all seen through
    // gains (1, 0.9, 0.75). Clicking the patch neutralises the whole ramp.
    WorkImage img;
    img.Allocate(200, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 200; ++x) {
            const double v = x < 40 ? 160 : (x - 40);
            uint16_t* p = img.Row(y) + 3 * x;
            p[2] = uint16_t(v * 256);
            p[1] = uint16_t(v * 0.9 * 256);
            p[0] = uint16_t(v * 0.75 * 256);
        }
    ChannelCurveChain chain;
    GrayPointSession s(chain, img);
    ASSERT_TRUE(s.ChooseAutoLevelsItem(1));
    s.SampleAt(20, 10);
    pv::ApplyLevelTables(img, s.DoneTables());
    for (int x = 0; x < 200; ++x) {
        const uint16_t* p = img.Row(5) + 3 * x;
        const int b = p[0] >> 8, g = p[1] >> 8, r = p[2] >> 8;
        ASSERT_LE(std::max({r, g, b}) - std::min({r, g, b}), 1) << x;
    }
    // The preview tables are the 8-bit view of the same change.
    const auto t = s.PreviewTables();
    EXPECT_EQ(t[2][120], 141);  // blue patch 120 onto the mean (160 + 144 + 120) / 3
}

TEST(GrayPoint, OpeningAndClosingReleasesItsSequence) {
    const WorkImage img = Scene();
    ChannelCurveChain chain;
    for (int i = 0; i < 200; ++i) {
        GrayPointSession s(chain, img);
        s.SampleAt(5, 5);
    }
    EXPECT_EQ(chain.SequenceCount(), 0);
    // True exhaustion still fails, with the message, and leaves nothing behind.
    std::vector<std::unique_ptr<GrayPointSession>> open;
    for (int i = 0; i < ChannelCurveChain::kMaxSequences; ++i)
        open.push_back(std::make_unique<GrayPointSession>(chain, img));
    try {
        GrayPointSession one_more(chain, img);
        FAIL() << "no error";
    } catch (const pv::ErrorTagString& e) {
        EXPECT_EQ(e.tag(), pv::Tag::SequenceMax);
        EXPECT_EQ(e.note(), " Reached Limit of Sequences");
    }
    EXPECT_EQ(chain.SequenceCount(), 49);
    open.clear();
    EXPECT_EQ(chain.SequenceCount(), 0);
}

// The panel's mouse: a press or a drag over the picture samples there;
// moves, releases and points beside the picture do not. Reset forgets what
// the sliders were set to, also before the first sample.
TEST(GrayPoint, MouseSamplesAndResetClearsTheSliders) {
    const WorkImage img = Scene();
    ChannelCurveChain chain;
    GrayPointSession s(chain, img);
    s.SetHueShift(12);
    s.SetExtendedSlider(1, 7);
    EXPECT_EQ(s.ExtendedSlider(1), 7);
    s.Reset();
    EXPECT_EQ(s.HueShift(), 0);
    EXPECT_EQ(s.ExtendedSlider(1), 0);

    using K = pv::PictureMouseKind;
    struct Case {
        K kind;
        bool inside;
        bool samples;
    };
    for (const Case c : {Case{K::Move, true, false}, Case{K::Release, true, false}, Case{K::Press, false, false},
                         Case{K::Press, true, true}, Case{K::Drag, true, true}}) {
        pv::PictureMouse m;
        m.kind = c.kind;
        m.inside = c.inside;
        m.column = 10;
        m.row = 3;
        const int before = s.PointCount();
        EXPECT_EQ(s.OnMouse(m), c.samples) << int(c.kind);
        EXPECT_EQ(s.PointCount(), c.samples ? std::max(before, 1) : before);
    }
    // Done is the session's tables, under the function's step name.
    const pv::PictureChange change = s.Done();
    EXPECT_EQ(change.step, GrayPointSession::kStepName);
    EXPECT_FALSE(change.size_changes);
}

}  // namespace
