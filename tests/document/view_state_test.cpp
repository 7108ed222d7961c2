#include "document/view_state.h"
#include "document/panel_session.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "platform/sys/error_tag.h"
#include "support/test_support.h"

namespace {

using pv::ComputeView;
using pv::DisplayImage;
using pv::ViewRequest;
using pv::ViewResult;
using pv::ViewState;

// ---- opening view ----------------------------------------------------------

TEST(InitialView, FittedSizeAndZoom) {
    struct Case {
        int sw, sh, w, h, max_w, max_h;
        int fitted_w, fitted_h;
        double zoom;
    };
    // Screen 1920 x 1080: the fitted size must fit 1680 x 918.
    const Case cases[] = {
        // Smaller than the area: opens at 100 %.
        {1920, 1080, 800, 600, 1587, 900, 800, 600, 1.0},
        // Large picture: height-bound.
        {1920, 1080, 6000, 4000, 1587, 900, 1377, 918, 900.0 / 4000},
        // Panorama: the height zoom would be too wide, lowered to the width.
        {1920, 1080, 10000, 1000, 1587, 900, 1680, 168, 1587.0 / 10000},
        // Tall and narrow: narrower than the area, so the fitted width decides.
        {1920, 1080, 500, 3000, 1587, 900, 153, 918, 153.0 / 500},
        // Short but wider than the area.
        {1920, 1080, 1600, 500, 1587, 900, 1600, 500, 1587.0 / 1600},
        // A thread of a picture keeps at least one column.
        {1920, 1080, 1, 100000, 1587, 900, 1, 918, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const pv::InitialView v = pv::ComputeInitialView(c.sw, c.sh, c.w, c.h, c.max_w, c.max_h);
        EXPECT_EQ(v.fitted.width, c.fitted_w);
        EXPECT_EQ(v.fitted.height, c.fitted_h);
        EXPECT_DOUBLE_EQ(v.zoom, c.zoom);
    }
}

// ---- zoom slider -----------------------------------------------------------

TEST(ZoomSlider, PositionIsTheInverseOfTheSliderScaleAndStaysInRange) {
    struct Case {
        int zoom, pos;
    };
    for (const Case& c : {Case{500, 0}, Case{3000, 10}, Case{10000, 19}, Case{148700, 76}, Case{150000, 77},
                          // Below 5 % the root is of a negative number: position 0.
                          Case{499, 0}, Case{100, 0}, Case{0, 0}, Case{-20000, 0},
                          // Far above the largest slider zoom: the last position.
                          Case{2000000, 77}, Case{2147483647, 77}}) {
        EXPECT_EQ(pv::ZoomSliderPosition(c.zoom), c.pos) << c.zoom;
    }
    // Position p stands for trunc((p / 10)^2 x 25 + 5) percent; going back
    // lands on p or, where the percent was truncated, one below.
    for (int p = 0; p <= pv::kZoomSliderMax; ++p) {
        const int percent = int((p / 10.0) * (p / 10.0) * 25 + 5);
        const int back = pv::ZoomSliderPosition(percent * 100);
        EXPECT_TRUE(back == p || back == p - 1) << p << " -> " << percent << "% -> " << back;
    }
}

// ---- view geometry ---------------------------------------------------------

struct GeometryCase {
    const char* name;
    ViewRequest req;
    int dw, dh;
    int left, right, top, bottom;
    bool larger;
    int zoom;
    bool clamped;
};

ViewRequest Req(int w, int h, int zoom, int cx, int cy, int dw = -1, int dh = -1, int max_w = 600, int max_h = 500) {
    ViewRequest r;
    r.image_width = w;
    r.image_height = h;
    r.zoom = zoom;
    r.centre_x = cx;
    r.centre_y = cy;
    r.display_width = dw;
    r.display_height = dh;
    r.max_display_width = max_w;
    r.max_display_height = max_h;
    return r;
}

TEST(ComputeView, VisibleRectangleDisplaySizeAndFlags) {
    ViewRequest fit = Req(1000, 800, 5000, 500, 400);
    fit.fit_to_window = true;
    fit.client_width = 700;  // wider than the picture at 50 %: held to 500
    fit.client_height = 300;
    ViewRequest clamp = Req(1000, 800, 20000, 500, 400);
    clamp.clamp_zoom = true;
    clamp.fitted_zoom = 0.5;

    const GeometryCase cases[] = {
        {"centred at 100%", Req(1000, 800, 10000, 500, 400), 600, 500, 200, 799, 150, 649, true, 10000, false},
        // Scrolled past the right edge: held so that the last column is width - 1.
        {"right edge", Req(1000, 800, 10000, 990, 400), 600, 500, 400, 999, 150, 649, true, 10000, false},
        // Scrolled past the left and bottom edges: held at 0.
        {"left edge", Req(1000, 800, 10000, -50, 3), 600, 500, 0, 599, 0, 499, true, 10000, false},
        // Odd sizes take one more pixel off the left and top.
        {"odd size at 200%", Req(1000, 800, 20000, 500, 400, 301, 201), 301, 201, 424, 574, 349, 449, true, 20000,
         false},
        // A size beyond the picture is held to the picture at this zoom.
        {"explicit size too large", Req(100, 80, 10000, 50, 40, 500, 400, 1000, 1000), 100, 80, 0, 99, 0, 79, false,
         10000, false},
        {"explicit size beyond largest area", Req(2000, 2000, 10000, 1000, 1000, 900, 900), 600, 500, 700, 1299,
         750, 1249, true, 10000, false},
        {"fit to window", fit, 500, 300, 0, 998, 100, 698, true, 5000, false},
        // A zoom so small that the picture is less than a pixel still shows one.
        {"1% zoom", Req(100, 80, 100, 50, 40), 1, 1, 0, 0, 0, 0, false, 100, false},
        {"zoom 0 is taken as the smallest zoom", Req(100, 80, 0, 50, 40), 1, 1, 0, 0, 0, 0, false, 1, false},
        {"zoom clamped to fitted", clamp, 500, 400, 0, 998, 0, 798, false, 5000, true},
        {"one column", Req(1, 50, 10000, 0, 25), 1, 50, 0, 0, 0, 49, false, 10000, false},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.name);
        ViewState st;
        const ViewResult r = ComputeView(c.req, st);
        EXPECT_EQ(r.display_width, c.dw);
        EXPECT_EQ(r.display_height, c.dh);
        EXPECT_EQ(r.visible_left, c.left);
        EXPECT_EQ(r.visible_right, c.right);
        EXPECT_EQ(r.visible_top, c.top);
        EXPECT_EQ(r.visible_bottom, c.bottom);
        EXPECT_EQ(r.image_larger_than_view, c.larger);
        EXPECT_EQ(r.zoom, c.zoom);
        EXPECT_EQ(r.zoom_clamped, c.clamped);
        EXPECT_DOUBLE_EQ(r.zoom_factor, c.zoom / 10000.0);
        EXPECT_EQ(r.slider_position, pv::ZoomSliderPosition(c.zoom));
        EXPECT_EQ(st.display_columns, c.dw);
        EXPECT_EQ(st.display_rows, c.dh);
        EXPECT_EQ(st.visible_left, c.left);
        EXPECT_EQ(st.visible_top, c.top);
        EXPECT_EQ(st.origin_offset, uint64_t(c.top) * st.work_stride + uint64_t(c.left) * 6);
        // Every display pixel maps inside the picture.
        EXPECT_LE(c.left + st.column_index[size_t(c.dw - 1)], c.req.image_width - 1);
        EXPECT_LE(c.top + st.row_index[size_t(c.dh - 1)], c.req.image_height - 1);
    }
}

TEST(ComputeView, TablesStepsAndStrides) {
    ViewState st;
    st.AllocateTables(600, 500);
    EXPECT_EQ(st.TableColumns(), 600 + 59);
    EXPECT_EQ(st.TableRows(), 500 + 59);

    // 30 %: 10,000 / 3,000 = 3.333 source pixels per display pixel = 853/256.
    ComputeView(Req(1000, 800, 3000, 500, 400, -1, -1), st);
    EXPECT_EQ(st.column_step, 853);
    EXPECT_EQ(st.row_step, 853);
    EXPECT_EQ(st.display_columns, 300);
    EXPECT_EQ(st.display_rows, 240);
    EXPECT_EQ(st.work_stride, 6000u);
    EXPECT_EQ(st.display_stride, 900u);
    const int want_index[] = {0, 3, 6, 9, 13, 16};  // (i x 853) >> 8
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(st.column_index[size_t(i)], want_index[i]);
        EXPECT_EQ(st.column_offsets[size_t(i)], uint32_t(want_index[i] * 6));
        EXPECT_EQ(st.row_index[size_t(i)], want_index[i]);
        EXPECT_EQ(st.row_offsets[size_t(i)], uint64_t(want_index[i]) * 6000);
    }
    EXPECT_EQ(st.TableColumns(), 659);  // the tables fit and are not remade

    // A 1-pixel-wide picture: strides 6 and 4, one column.
    ViewState one;
    ComputeView(Req(1, 7, 10000, 0, 3), one);
    EXPECT_EQ(one.work_stride, 6u);
    EXPECT_EQ(one.display_stride, 4u);
    EXPECT_EQ(one.display_columns, 1);
    EXPECT_EQ(one.column_offsets[0], 0u);
    EXPECT_EQ(one.column_index[0], 0);
    EXPECT_GE(one.TableColumns(), 1 + 59);

    // Row offsets of tall pictures do not fit 32 bits.
    ViewState tall;
    ComputeView(Req(200000, 20000, 100, 100000, 10000, -1, -1, 2000, 200), tall);
    EXPECT_EQ(tall.display_rows, 200);
    EXPECT_EQ(tall.row_offsets[199], uint64_t(tall.row_index[199]) * 1200000u);
    EXPECT_GT(tall.row_offsets[199], uint64_t(UINT32_MAX));
}

// ---- display bitmap --------------------------------------------------------

// Display pixel (c, r) from first principles: step = floor(2,560,000 / zoom).
std::vector<uint8_t> ReferenceDisplay(const pv::WorkImage& img, const ViewResult& v) {
    const int64_t step = 2560000 / v.zoom;
    const size_t stride = size_t((3 * v.display_width + 3) / 4 * 4);
    std::vector<uint8_t> out(stride * size_t(v.display_height), 0);
    for (int r = 0; r < v.display_height; ++r)
        for (int c = 0; c < v.display_width; ++c) {
            const int64_t sx = v.visible_left + ((c * step) >> 8);
            const int64_t sy = v.visible_top + ((r * step) >> 8);
            if (sx >= img.width() || sy >= img.height()) {
                ADD_FAILURE() << "source (" << sx << ", " << sy << ") outside the picture";
                return out;
            }
            const uint16_t* p = img.Row(int(sy)) + 3 * sx;
            for (int k = 0; k < 3; ++k) out[size_t(r) * stride + size_t(c) * 3 + size_t(k)] = uint8_t(p[k] >> 8);
        }
    return out;
}

std::vector<uint8_t> Bytes(const DisplayImage& d) {
    return std::vector<uint8_t>(d.data(), d.data() + d.stride() * uint64_t(d.rows()));
}

TEST(RebuildDisplay, MatchesReferenceOnRandomViews) {
    std::mt19937 rng(12345);
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{1, 1}, {1, 37}, {53, 1}, {97, 61}, {640, 480}, {1203, 301}};
    const int zooms[] = {100, 833, 2500, 3333, 5000, 7777, 10000, 12345, 20000, 40000, 148700};
    for (const Size& s : sizes) {
        const pv::WorkImage img = pvtest::MakeTestImage(s.w, s.h, false, uint32_t(s.w * 31 + s.h));
        pv::WorkImage8 img8;
        pv::Narrow16To8(img, img8);
        for (int zoom : zooms) {
            for (int trial = 0; trial < 3; ++trial) {
                ViewRequest req = Req(s.w, s.h, zoom, int(rng() % uint32_t(s.w + 40)) - 20,
                                      int(rng() % uint32_t(s.h + 40)) - 20);
                if (trial == 2) {  // an explicit, odd, possibly oversized display
                    req.display_width = int(rng() % 400) + 1;
                    req.display_height = int(rng() % 300) + 1;
                }
                req.max_display_width = 333;
                req.max_display_height = 251;
                SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " zoom " << zoom << " centre "
                                                  << req.centre_x << "," << req.centre_y << " display "
                                                  << req.display_width << "x" << req.display_height);
                ViewState st;
                const ViewResult v = ComputeView(req, st);
                DisplayImage d;
                d.AllocateFor(333, 251);
                std::fill(d.data(), d.data() + d.capacity(), uint8_t(0xAB));  // padding must be rewritten
                ASSERT_TRUE(pv::RebuildDisplay(img, st, d));
                EXPECT_EQ(d.columns(), v.display_width);
                EXPECT_EQ(d.rows(), v.display_height);
                const std::vector<uint8_t> want = ReferenceDisplay(img, v);
                ASSERT_EQ(Bytes(d), want);

                // The 8-bit copy through the index tables gives the same bitmap.
                std::fill(d.data(), d.data() + d.capacity(), uint8_t(0xCD));
                ASSERT_TRUE(pv::RebuildDisplay8(img8, st, d));
                ASSERT_EQ(Bytes(d), want);
            }
        }
    }
}

TEST(RebuildDisplay, OddWidthRowsArePaddedAndThreadCountDoesNotMatter) {
    const pv::WorkImage img = pvtest::MakeTestImage(777, 555, false, 9);
    ViewState st;
    // Large enough (401 x 203) for the rebuild to run on all threads.
    const ViewResult v = ComputeView(Req(777, 555, 7000, 400, 300, 401, 203, 700, 500), st);
    ASSERT_EQ(v.display_width, 401);
    EXPECT_EQ(st.display_stride, 1204u);  // 1,203 bytes of pixels + 1 byte of padding

    const int saved = omp_get_max_threads();
    std::vector<std::vector<uint8_t>> results;
    for (int threads : {1, 2}) {
        omp_set_num_threads(threads);
        DisplayImage d;
        d.AllocateFor(700, 500);
        std::fill(d.data(), d.data() + d.capacity(), uint8_t(0xFF));
        ASSERT_TRUE(pv::RebuildDisplay(img, st, d));
        EXPECT_EQ(d.stride(), 1204u);
        for (int r = 0; r < d.rows(); ++r) ASSERT_EQ(d.Row(r)[1203], 0) << "row " << r;
        results.push_back(Bytes(d));
    }
    omp_set_num_threads(saved);
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], ReferenceDisplay(img, v));
}

TEST(RebuildDisplay, EightBitDataSurvivesWideningAndDisplay) {
    const pv::WorkImage8 img8 = pvtest::MakeTestImage8(123, 45, 5);
    pv::WorkImage wide;
    pv::Widen8To16(img8, wide);
    pv::WorkImage8 back;
    pv::Narrow16To8(wide, back);
    for (int y = 0; y < img8.height(); ++y)
        ASSERT_EQ(0, std::memcmp(img8.Row(y), back.Row(y), 3 * size_t(img8.width())));

    // At 100 % the display is the 8-bit picture itself, row for row.
    ViewState st;
    ComputeView(Req(123, 45, 10000, 61, 22, -1, -1, 200, 200), st);
    DisplayImage d;
    d.AllocateFor(200, 200);
    ASSERT_TRUE(pv::RebuildDisplay(wide, st, d));
    ASSERT_EQ(d.stride(), img8.Stride());
    for (int y = 0; y < 45; ++y) ASSERT_EQ(0, std::memcmp(d.Row(y), img8.Row(y), 3 * 123)) << y;
}

TEST(RebuildDisplay, RefusesMismatchedSourceOrSmallBitmap) {
    const pv::WorkImage img = pvtest::MakeTestImage(64, 48);
    ViewState st;
    ComputeView(Req(64, 48, 10000, 32, 24), st);

    DisplayImage small;
    small.AllocateFor(10, 10);
    std::fill(small.data(), small.data() + small.capacity(), uint8_t(7));
    EXPECT_FALSE(pv::RebuildDisplay(img, st, small));
    EXPECT_EQ(small.data()[0], 7);

    DisplayImage d;
    d.AllocateFor(64, 48);
    const pv::WorkImage other = pvtest::MakeTestImage(63, 48);
    EXPECT_FALSE(pv::RebuildDisplay(other, st, d));  // resized since the view was made
    const pv::WorkImage8 other8 = pvtest::MakeTestImage8(64, 47);
    EXPECT_FALSE(pv::RebuildDisplay8(other8, st, d));
    EXPECT_FALSE(pv::RebuildDisplay8(nullptr, 64, 48, 192, st, d));
    EXPECT_FALSE(pv::RebuildDisplay8(other8.Data(), 64, 48, 100, st, d));  // stride too short
    ViewState unset;
    EXPECT_FALSE(pv::RebuildDisplay(img, unset, d));
    EXPECT_TRUE(pv::RebuildDisplay(img, st, d));
}

TEST(DisplayImage, BufferSizeForTheScreen) {
    EXPECT_EQ(DisplayImage::BytesForScreen(1920, 1080), 5520u * 982u);
    EXPECT_EQ(DisplayImage::BytesForScreen(1366, 768), 3860u * 670u);
    EXPECT_EQ(DisplayImage::BytesForScreen(70, 1080), 0u);
    EXPECT_EQ(DisplayImage::BytesForScreen(1920, 90), 0u);
}

// ---- rebuild sequence --------------------------------------------------------

class DisplayRebuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        pv::ClearErrorLog();
        img_ = pvtest::MakeTestImage(40, 30);
        pv::ComputeView(Req(40, 30, 10000, 20, 15), view_);
        display_.AllocateFor(40, 30);
        pv::DisplayTarget t;
        t.draw = [this](const DisplayImage& d) {
            calls_ += "draw(" + std::to_string(d.columns()) + "x" + std::to_string(d.rows()) + ")";
            filled_when_drawn_ = d.columns() == 40 && d.Row(0)[1] == uint8_t(img_.Row(0)[1] >> 8);
        };
        t.flush = [this] { calls_ += "flush "; };
        t.end_batch = [this] { calls_ += " end"; };
        rebuilder_.SetTarget(t);
    }
    void Hook() { calls_ += "hook "; }

    pv::WorkImage img_;
    ViewState view_;
    DisplayImage display_;
    pv::DisplayRebuilder rebuilder_;
    std::string calls_;
    bool filled_when_drawn_ = false;
};

TEST_F(DisplayRebuilderTest, CallOrder) {
    rebuilder_.Rebuild(img_, view_, display_, false);
    EXPECT_EQ(calls_, "draw(40x30) end");
    EXPECT_TRUE(filled_when_drawn_);

    calls_.clear();
    rebuilder_.Rebuild(img_, view_, display_, true);  // no draw
    EXPECT_EQ(calls_, "");

    rebuilder_.SetDisplayHook([this] { Hook(); }, false);
    rebuilder_.Rebuild(img_, view_, display_, false);
    EXPECT_EQ(calls_, "hook draw(40x30) end");
    calls_.clear();
    rebuilder_.ShowNewView(img_, view_, display_);
    EXPECT_EQ(calls_, "hook draw(40x30)");

    // Exclusive: the hook runs before and after the fill; a view change leaves the filling to it.
    rebuilder_.SetDisplayHook([this] { Hook(); }, true);
    calls_.clear();
    rebuilder_.Rebuild(img_, view_, display_, false);
    EXPECT_EQ(calls_, "hook flush hook draw(40x30) end");
    calls_.clear();
    rebuilder_.ShowNewView(img_, view_, display_);
    EXPECT_EQ(calls_, "hook ");

    rebuilder_.SetDisplayHook(nullptr, true);  // removed
    EXPECT_FALSE(rebuilder_.HookInstalled());
    EXPECT_FALSE(rebuilder_.HookExclusive());
    calls_.clear();
    rebuilder_.ShowNewView(img_, view_, display_);
    EXPECT_EQ(calls_, "draw(40x30)");
}

TEST_F(DisplayRebuilderTest, HookErrorsAreLoggedAndHooksMayRemoveThemselves) {
    rebuilder_.SetDisplayHook([] { throw pv::ErrorTag(pv::Tag::Unknown, "overlay"); }, false);
    EXPECT_NO_THROW(rebuilder_.Rebuild(img_, view_, display_, false));
    EXPECT_NE(pv::ErrorLogText().find("[kErr_Unknown]{overlay}"), std::string::npos);
    EXPECT_EQ(calls_, "");  // the draw after the failing hook is skipped
    pv::ClearErrorLog();

    rebuilder_.SetDisplayHook(
        [this] {
            Hook();
            rebuilder_.SetDisplayHook(nullptr, false);
        },
        false);
    rebuilder_.Rebuild(img_, view_, display_, false);
    rebuilder_.Rebuild(img_, view_, display_, false);
    EXPECT_EQ(calls_, "hook draw(40x30) enddraw(40x30) end");
}

// Overlays find the display pixel of a picture pixel: every pixel of the
// visible rectangle lands on the display pixel that shows it (zoomed in) or
// covers it (zoomed out); pixels outside the view have none.
TEST(DisplayPointOfPicture, InverseOfTheViewTables) {
    for (const int zoom : {3000, 10000, 25000}) {
        SCOPED_TRACE(zoom);
        ViewState st;
        st.AllocateTables(600, 500);
        const ViewResult r = ComputeView(Req(1000, 800, zoom, 500, 400, -1, -1), st);
        for (int c = r.visible_left; c <= r.visible_right; c += 7) {
            int x = -1, y = -1;
            ASSERT_TRUE(pv::DisplayPointOfPicture(st, c, r.visible_top, &x, &y)) << c;
            const int shown = st.visible_left + st.column_index[size_t(x)];
            EXPECT_LE(shown, c);
            EXPECT_GT(shown + std::max(1, (st.column_step + 255) / 256), c);
            EXPECT_EQ(y, 0);
        }
        int x = 0, y = 0;
        EXPECT_FALSE(pv::DisplayPointOfPicture(st, 1000, 400, &x, &y));
        if (r.visible_left > 0) {
            EXPECT_FALSE(pv::DisplayPointOfPicture(st, r.visible_left - 1, 400, &x, &y));
        }
    }
}

}  // namespace
