#include "document/view_tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// ---- zoom steps and slider --------------------------------------------------------

TEST(ZoomSteps, StepUpAndDownFromTheTable) {
    struct Case {
        int percent;
        bool up;
        int expected;
    };
    for (const Case& c : {Case{80, true, 85}, Case{1487, true, 1487}, Case{2000, true, 1487}, Case{5, false, 5},
                          Case{6, false, 5}, Case{1, false, 5}, Case{1, true, 5}, Case{100, true, 125},
                          Case{100, false, 90}, Case{33, true, 40}, Case{34, false, 33}, Case{1487, false, 1400}}) {
        EXPECT_EQ(pv::ZoomStepFrom(c.percent * 100, c.up), c.expected * 100) << c.percent << (c.up ? " up" : " down");
    }
    // A zoom between whole percents goes by its whole percent: 85.5 % up is 90 %.
    EXPECT_EQ(pv::ZoomStepFrom(8550, true), 9000);
    // Stepping up through the table visits every step once.
    int z = 500, visited = 1;
    while (z < pv::kZoomMaxPercent * 100) z = pv::ZoomStepFrom(z, true), ++visited;
    EXPECT_EQ(visited, int(pv::kZoomSteps.size()));
}

TEST(ZoomSlider, EveryPositionMapsToItselfAndTheEndsShowTheirPercent) {
    for (int p = pv::kZoomSliderMin; p <= pv::kZoomSliderMax; ++p) {
        const int zoom = pv::ZoomOfSliderPosition(p);
        EXPECT_EQ(pv::ZoomSliderPosition(zoom), p) << p;
        // The read-out shows trunc((p / 10)^2 x 25 + 5) = trunc(p^2 / 4) + 5.
        EXPECT_EQ(pv::ZoomPercent(zoom), p * p / 4 + 5) << p;
        if (p > 0) {
            EXPECT_GT(zoom, pv::ZoomOfSliderPosition(p - 1));
        }
    }
    EXPECT_EQ(pv::ZoomPercent(pv::ZoomOfSliderPosition(0)), 5);
    EXPECT_EQ(pv::ZoomPercent(pv::ZoomOfSliderPosition(77)), 1487);
    EXPECT_EQ(pv::ZoomOfSliderPosition(-3), pv::ZoomOfSliderPosition(0));
    EXPECT_EQ(pv::ZoomOfSliderPosition(500), pv::ZoomOfSliderPosition(77));
}

TEST(ZoomSlider, AFittedZoomBelowFivePercentGivesPositionZero) {
    // A 60000-pixel-wide picture fitted into 1300 pixels: about 2 %.
    pv::ViewState st;
    pv::ViewRequest req;
    req.image_width = 60000;
    req.image_height = 40000;
    req.max_display_width = 1300;
    req.max_display_height = 900;
    req.zoom = 1300 * 10000 / 60000;
    req.centre_x = 30000;
    req.centre_y = 20000;
    const pv::ViewResult r = pv::ComputeView(req, st);
    EXPECT_EQ(r.slider_position, 0);
    for (int z : {1, 50, 216, 499, 500}) EXPECT_EQ(pv::ZoomSliderPosition(z), 0) << z;
}

// ---- zooming about a point ----------------------------------------------------------

// The picture pixel under window point (x, y) of a view.
std::pair<int, int> PixelUnder(const pv::ViewState& st, const pv::ViewResult& r, int x, int y) {
    return {st.visible_left + st.column_index[size_t(x)],
            st.visible_top + st.row_index[size_t(r.display_height - 1 - y)]};
}

TEST(ZoomAbout, ThePixelUnderThePointerStaysUnderIt) {
    const int w = 6000, h = 4000, max_w = 1600, max_h = 1000;
    pv::ViewState st;
    pv::ViewRequest req;
    req.image_width = w;
    req.image_height = h;
    req.max_display_width = max_w;
    req.max_display_height = max_h;
    req.zoom = 10000;
    req.centre_x = 2500;
    req.centre_y = 1800;
    pv::ViewResult r = pv::ComputeView(req, st);
    struct Step {
        int new_zoom, x, y;
    };
    // In and out at points all over the window, the largest area filled.
    for (const Step& s : {Step{12500, 400, 300}, Step{20000, 1200, 900}, Step{15000, 10, 10}, Step{40000, 800, 500},
                          Step{30000, 1599, 999}, Step{20000, 700, 20}}) {
        const auto before = PixelUnder(st, r, s.x, s.y);
        pv::ZoomAboutRequest z;
        z.image_width = w;
        z.image_height = h;
        z.max_display_width = max_w;
        z.max_display_height = max_h;
        z.zoom = r.zoom;
        z.new_zoom = s.new_zoom;
        z.visible_left = r.visible_left;
        z.visible_top = r.visible_top;
        z.display_width = r.display_width;
        z.display_height = r.display_height;
        z.x = s.x;
        z.y = s.y;
        const pv::ViewCentre c = pv::ZoomAboutPoint(z);
        req.zoom = s.new_zoom;
        req.centre_x = c.x;
        req.centre_y = c.y;
        r = pv::ComputeView(req, st);
        const auto after = PixelUnder(st, r, s.x, s.y);
        // Within a source pixel of the old zoom (the view's edges may stop it
        // only at the picture's border, which these points do not reach).
        EXPECT_LE(std::abs(after.first - before.first), 1) << s.new_zoom << " at " << s.x;
        EXPECT_LE(std::abs(after.second - before.second), 1) << s.new_zoom << " at " << s.y;
    }
}

TEST(ZoomAbout, PanningStopsAtThePictureEdges) {
    pv::ViewState st;
    pv::ViewRequest req;
    req.image_width = 3000;
    req.image_height = 2000;
    req.max_display_width = 1000;
    req.max_display_height = 800;
    req.zoom = 10000;
    req.centre_x = 1500;
    req.centre_y = 1000;
    pv::ViewResult r = pv::ComputeView(req, st);
    const int left = r.visible_left;
    pv::ViewCentre c = pv::PanBy(r, r.zoom, 3000, 2000, 100, 0);  // drag right: earlier columns
    req.centre_x = c.x;
    req.centre_y = c.y;
    r = pv::ComputeView(req, st);
    EXPECT_EQ(r.visible_left, left - 100);
    c = pv::PanBy(r, r.zoom, 3000, 2000, 100000, -100000);
    req.centre_x = c.x;
    req.centre_y = c.y;
    r = pv::ComputeView(req, st);
    EXPECT_EQ(r.visible_left, 0);
    EXPECT_EQ(r.visible_top, 0);  // dragged up: the bottom memory rows
    c = pv::PanBy(r, r.zoom, 3000, 2000, -100000, 100000);
    req.centre_x = c.x;
    req.centre_y = c.y;
    r = pv::ComputeView(req, st);
    EXPECT_EQ(r.visible_right, 2999);
    EXPECT_EQ(r.visible_bottom, 1999);
}

// ---- navigator -------------------------------------------------------------------------

TEST(Navigator, ThumbnailSidesAtTheExtremes) {
    struct Case {
        int w, h, tw, th;
    };
    for (const Case& c : {Case{6000, 4000, 200, 133}, Case{4000, 6000, 133, 200}, Case{100, 100, 200, 200},
                          Case{100000, 10, 200, 1}, Case{10, 100000, 1, 200}, Case{1, 1, 200, 200},
                          Case{3, 1, 200, 66}}) {
        const pv::NavigatorThumb t = pv::NavigatorThumbSize(c.w, c.h);
        EXPECT_EQ(t.width, c.tw) << c.w << "x" << c.h;
        EXPECT_EQ(t.height, c.th) << c.w << "x" << c.h;
    }
}

TEST(Navigator, RectangleFollowsTheViewAndCentringMapsBack) {
    const int w = 6000, h = 4000;
    const pv::NavigatorThumb t = pv::NavigatorThumbSize(w, h);
    pv::ViewResult whole;
    whole.visible_left = 0;
    whole.visible_right = w - 1;
    whole.visible_top = 0;
    whole.visible_bottom = h - 1;
    const pv::ThumbRect all = pv::NavigatorRect(t, w, h, whole);
    EXPECT_EQ(all, (pv::ThumbRect{0, 0, 199, 132}));
    EXPECT_FALSE(pv::NavigatorRectPartial(t, all));

    // The bottom-left quarter of the picture (low memory rows) is the lower
    // left of the thumbnail.
    pv::ViewResult quarter;
    quarter.visible_left = 0;
    quarter.visible_right = w / 2 - 1;
    quarter.visible_top = 0;
    quarter.visible_bottom = h / 2 - 1;
    const pv::ThumbRect q = pv::NavigatorRect(t, w, h, quarter);
    EXPECT_EQ(q.left, 0);
    EXPECT_EQ(q.right, 99);
    EXPECT_EQ(q.top, 66);
    EXPECT_EQ(q.bottom, 132);
    EXPECT_TRUE(pv::NavigatorRectPartial(t, q));

    // A click in the thumbnail centres there (rows flipped); near the right
    // and top edges the centre is moved back so the view stays inside.
    pv::ViewCentre c;
    ASSERT_TRUE(pv::NavigatorCentre(t, w, h, 100, 66, 1000, 800, 10000, &c));
    EXPECT_EQ(c.x, 3000);
    EXPECT_NEAR(c.y, h - 1 - 66 * h / 133, 1);
    ASSERT_TRUE(pv::NavigatorCentre(t, w, h, 199, 0, 1000, 800, 10000, &c));
    EXPECT_EQ(c.x, w - 1 - 500);
    EXPECT_EQ(c.y, h - 1 - 400);
    EXPECT_FALSE(pv::NavigatorCentre(t, w, h, 200, 10, 1000, 800, 10000, &c));
    EXPECT_FALSE(pv::NavigatorCentre(t, w, h, -1, 10, 1000, 800, 10000, &c));
    EXPECT_FALSE(pv::NavigatorCentre(t, w, h, 10, 133, 1000, 800, 10000, &c));
}

TEST(Comparison, ScaledIndicesStayInsideTinyPictures) {
    // round(c x w0 / window) reaches w0 for the last columns of a window
    // wider than the picture; the index stays on the last pixel.
    for (int source : {1, 2, 3, 7}) {
        for (int window : {1, 2, 5, 64, 1000}) {
            for (int c = 0; c < window; ++c) {
                const int i = pv::ScaledSourceIndex(c, source, window);
                ASSERT_GE(i, 0);
                ASSERT_LT(i, source) << c << " of " << window << " over " << source;
            }
        }
    }
    EXPECT_EQ(pv::ScaledSourceIndex(2, 1, 3), 0);
    EXPECT_EQ(pv::ScaledSourceIndex(50, 1000, 100), 500);

    // A 2 x 1 picture (red, blue) shown in a 5 x 3 window.
    std::vector<uint8_t> src = {0, 0, 255, 255, 0, 0, 0, 0};  // one padded row
    pv::DisplayImage d;
    d.AllocateFor(5, 3);
    ASSERT_TRUE(pv::FillScaled8(src.data(), 2, 1, 8, 5, 3, d));
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(d.Row(r)[2], 255);           // first column red
        EXPECT_EQ(d.Row(r)[4 * 3 + 0], 255);   // last column blue
        EXPECT_EQ(d.Row(r)[15], 0);            // padding
    }
    EXPECT_FALSE(pv::FillScaled8(src.data(), 2, 1, 8, 0, 3, d));
    EXPECT_FALSE(pv::FillScaled8(src.data(), 2, 1, 8, 500, 300, d));  // too small a buffer
}

TEST(FullScreen, PictureSizesAndBorder) {
    // A 1200 x 900 picture on a 1920 x 1080 screen.
    pv::FullScreenLayout l =
        pv::ComputeFullScreenLayout(pv::FullScreenMode::kPostcardWithBorder, 1920, 1080, 1200, 900);
    EXPECT_EQ(l.width, 960);
    EXPECT_EQ(l.height, 720);
    EXPECT_EQ(l.border, 12);
    EXPECT_EQ(l.left, 480);
    EXPECT_EQ(l.top, 180);
    EXPECT_FALSE(l.one_to_one);
    l = pv::ComputeFullScreenLayout(pv::FullScreenMode::kFullScreen, 1920, 1080, 1200, 900);
    EXPECT_TRUE(l.one_to_one);
    EXPECT_EQ(l.width, 1200);
    EXPECT_EQ(l.border, 0);
    EXPECT_EQ(l.left, 360);
    l = pv::ComputeFullScreenLayout(pv::FullScreenMode::kFullScreen, 1920, 1080, 6000, 4000);
    EXPECT_EQ(l.width, 1620);
    EXPECT_EQ(l.height, 1080);
    l = pv::ComputeFullScreenLayout(pv::FullScreenMode::kPostcard, 1920, 1080, 100000, 2);
    EXPECT_EQ(l.width, 1280);
    EXPECT_EQ(l.height, 1);
    EXPECT_EQ(pv::FitZoom(6000, 4000, 1500, 1000), 2500);
    EXPECT_EQ(pv::FitZoom(100, 100, 1500, 1000), 10000);
}

}  // namespace
