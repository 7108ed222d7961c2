/*
 * Checks that the preview maps each display byte through three 8-bit lookup tables, both from a
 * ready display copy and straight from the 16-bit picture through a computed view, and that a
 * target or picture that does not fit is refused.
 */
#include "adjust/table_preview.h"

#include <gtest/gtest.h>

#include "document/view_state.h"

namespace {

pv::PreviewTables8 Tables() {
    pv::PreviewTables8 t{};
    for (size_t i = 0; i < 256; ++i) {
        // Table 0 acts on the third byte of each pixel and table 2 on the first, as the checks
        // below show: a source byte of 40 at index 2 comes out as 215.
        t[0][i] = uint8_t(255 - i);  // red inverted
        t[1][i] = uint8_t(i / 2);    // green halved
        t[2][i] = uint8_t(i);        // blue kept
    }
    return t;
}

TEST(TablePreview, DisplayCopyThroughTheTables) {
    pv::DisplayImage unadjusted, display;
    unadjusted.AllocateFor(5, 3);
    unadjusted.SetShape(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 15; ++x) unadjusted.Row(y)[x] = uint8_t(y * 50 + x);
    display.AllocateFor(5, 3);
    // The one- and two-thread runs must give the same bytes.
    for (int threads : {1, 2}) {
        ASSERT_TRUE(pv::PreviewThroughTables(unadjusted, display, Tables(), threads));
        EXPECT_EQ(display.columns(), 5);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const uint8_t* s = unadjusted.Row(y) + 3 * x;
                const uint8_t* d = display.Row(y) + 3 * x;
                ASSERT_EQ(d[0], s[0]);
                ASSERT_EQ(d[1], s[1] / 2);
                ASSERT_EQ(d[2], 255 - s[2]);
            }
    }
    pv::DisplayImage small;
    small.AllocateFor(2, 2);
    // A target allocated for 2x2 cannot hold the 5x3 copy, so the call fails.
    EXPECT_FALSE(pv::PreviewThroughTables(unadjusted, small, Tables()));
}

TEST(TablePreview, StraightFromThePictureThroughTheView) {
    pv::WorkImage work;
    work.Allocate(40, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x) work.Row(y)[x] = uint16_t((x * 500 + y * 977) & 0xFFFF);
    pv::ViewRequest r;
    r.image_width = 40;
    r.image_height = 30;
    r.zoom = 5000;
    r.centre_x = 20;
    r.centre_y = 15;
    r.max_display_width = 600;
    r.max_display_height = 500;
    pv::ViewState view;
    pv::ComputeView(r, view);
    pv::DisplayImage plain, preview;
    plain.AllocateFor(600, 500);
    preview.AllocateFor(600, 500);
    // The plain rebuild is the reference that the table preview must match, byte by byte after
    // mapping.
    ASSERT_TRUE(pv::RebuildDisplay(work, view, plain));
    ASSERT_TRUE(pv::PreviewWorkThroughTables(work, view, preview, Tables()));
    ASSERT_EQ(preview.columns(), plain.columns());
    for (int y = 0; y < plain.rows(); ++y)
        for (int x = 0; x < plain.columns(); ++x) {
            ASSERT_EQ(preview.Row(y)[3 * x + 2], 255 - plain.Row(y)[3 * x + 2]);
            ASSERT_EQ(preview.Row(y)[3 * x + 1], plain.Row(y)[3 * x + 1] / 2);
        }
    pv::WorkImage other;
    other.Allocate(10, 10);
    // A 10x10 picture does not fit the view computed for 40x30, so the call is expected to fail.
    EXPECT_FALSE(pv::PreviewWorkThroughTables(other, view, preview, Tables()));
}

}  // namespace
