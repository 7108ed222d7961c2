// Layout tables: every record kind and flag, re-runs that move instead of
// creating, group placement, and a screenshot of a whole themed panel.
#include <QImage>

#include <cstdio>

#include "data/data_store.h"
#include "data/embedded_stores.h"
#include "theme_fixture.h"
#include "ui/layout_table.h"
#include "ui_env.h"
#include "support/test_support.h"

namespace pvtest {
namespace {

using pv::platform::Rgb;
using namespace pv::ui;

// Fixture for the layout-table tests. SetUp makes a synthetic theme current, registers the three
// fonts the records name, and opens a 256x430 panel whose background is drawn before any table
// runs. TearDown clears the theme again. The members give rectangles, visibility and back-buffer
// pixels of what a run made.
class Layout : public UiTest {
protected:
    // The order matters: the theme must be current before any RunLayout, or nothing is created
    // (see NothingWithoutATheme). The fonts must exist before records ask for
    // "ProgramDefaultSmall" or "TestFont" by name.
    void SetUp() override {
        UiTest::SetUp();
        theme = LoadSyntheticTheme();
        ASSERT_TRUE(theme);
        SetCurrentTheme(theme);
        mgr->AddFont("ProgramDefault", "Arial,12,normal");
        mgr->AddFont("ProgramDefaultSmall", "Arial,11,bold");
        mgr->AddFont("TestFont", "Arial,13,normal");
        panel = mgr->OpenWindow(root, 40, 40, 256, 430, "Remove Color Cast (Adjust Graypoint)",
                                "innersize asdialog nosizing");
        ASSERT_TRUE(panel);
        // With auto-present off, screenshots show only what the tests put on screen through their
        // own mgr->Present and Pump calls before grabbing.
        mgr->SetAutoPresent(panel, false);
        DrawPanelBackground(*mgr, *theme, panel);
        mgr->SetFont(panel, "ProgramDefault");
    }
    void TearDown() override {
        // Unsets the current theme set in SetUp before the base teardown, so the next test starts
        // without a current theme.
        SetCurrentTheme(nullptr);
        UiTest::TearDown();
    }
    // Starts from {-1,-1,-1,-1}, so a null widget, or a lookup that leaves the rect unchanged,
    // fails the rect comparisons instead of crashing.
    plat::Rect RectOf(const ThemedWidget* w) {
        plat::Rect r{-1, -1, -1, -1};
        if (w) mgr->GetControlRect(w->id(), &r);
        return r;
    }
    // Asks the platform about the native handle, so it reflects the real window state rather than
    // the widget's own shown() flag. A null widget counts as not visible.
    bool Visible(const ThemedWidget* w) { return w && plat::IsVisible(H(w->id())); }
    // The panel's back buffer as last read by Snap().
    void Snap() { snap = plat::ReadPixels(H(panel), &snap_size); }
    // Row-major index into the last Snap(). Call Snap() after the drawing being checked, and keep
    // x and y inside snap_size.
    Color PanelAt(int x, int y) { return FromRgb32(snap[size_t(y) * size_t(snap_size.width) + size_t(x)]); }
    std::vector<uint32_t> snap;
    plat::Rect snap_size;
    std::shared_ptr<Theme> theme;
    WindowId panel = 0;
};

// Indices into EveryKindTable, in the order its records are pushed. kEnd is the index of the
// LayoutEnd terminator, so the table holds kEnd + 1 records.
enum Rec {
    kGroupA, kSliderA, kPlateCheck, kGroupB, kSliderB, kPanelSlider, kTextRec, kRadio, kCheck, kReset, kDone,
    kCancel, kPicture, kList, kDecoration, kFramed, kStored, kUnknown, kHiddenList, kEnd
};

// One record for each kind and flag under test. The push order must match Rec, because every test
// indexes the result by those names.
std::vector<LayoutRecord> EveryKindTable() {
    std::vector<LayoutRecord> t;
    t.push_back(LayoutGroup(0.0, 8, 8, 240, 100, true, "Color Adjustment", Rgb(255, 255, 255)));
    t.push_back(LayoutSlider(4, 6, 0, 24));
    t.push_back(LayoutCheckBox(10, 0, 2, "Keep Luminance"));
    // Frame variant 1 with kLayoutBelowGroup. Its y of 10 is measured from the previous group's
    // bottom, 8 + 100, giving 118.
    t.push_back(LayoutGroup2(0.4, 8, 10, 240, 70, true, "Extended Color Adjustment", Rgb(255, 255, 255), 1,
                             kLayoutBelowGroup));
    t.push_back(LayoutSlider(4, 4, 20, 20));
    // Style 12 is placed at panel coordinates (10, 380), not inside a group's title band.
    t.push_back(LayoutSlider(10, 380, 12, 42));
    t.push_back(LayoutText(10, 194, "ProgramDefaultSmall", "{DarkBlue}Image Views{/}", Rgb(0, 0, 0)));
    // This is the kRadio record, whose widget text is "Working". Its font and colours apply only
    // because kLayoutOwnFont is set.
    t.push_back(LayoutCheckBox(10, 212, 15, "Working", kLayoutOwnFont, "ProgramDefaultSmall", Rgb(0, 0, 0),
                               Rgb(0, 0, 200)));
    t.push_back(LayoutCheckBox(100, 212, 5, "Show Instructions"));
    t.push_back(LayoutPushButton(8, 236, 74, 0, kButtonReset));
    t.push_back(LayoutPushButton(90, 236, 74, 0, kButtonDone));
    t.push_back(LayoutPushButton(172, 236, 74, 5, kButtonCancel));
    t.push_back(LayoutPictureButton(226, 270, 2));
    t.push_back(LayoutDropDownWithList(8, 270, 150, 0, 0, 1));
    t.push_back(LayoutDecoration(8, 302, 1));
    t.push_back(LayoutFramedBox(8, 322, 240, 50, "Options", "ProgramDefaultSmall", Rgb(0, 0, 128)));
    t.push_back(LayoutPicture(210, 338, "star"));
    // A record of kind 13 is skipped by RunLayout and keeps a null widget.
    LayoutRecord unknown;
    unknown.kind_flags = 13;  // no such kind: skipped
    t.push_back(unknown);
    // kLayoutHidden (bit 6): the drop-down is created but not shown.
    t.push_back(LayoutDropDown(170, 270, 50, 1, 1, kLayoutHidden));
    t.push_back(LayoutEnd());
    return t;
}

TEST_F(Layout, EveryKindIsCreatedAndPlaced) {
    std::vector<LayoutRecord> t = EveryKindTable();
    // Guards every Rec index used below.
    ASSERT_EQ(t.size(), size_t(kEnd) + 1);
    // RunLayout also returns 0 when it creates nothing (NothingWithoutATheme), so the test checks
    // the widgets rather than the return value.
    EXPECT_EQ(RunLayout(panel, t), 0);

    for (int i : {kGroupA, kSliderA, kPlateCheck, kGroupB, kSliderB, kPanelSlider, kRadio, kCheck, kReset, kDone,
                  kCancel, kPicture, kList, kDecoration, kHiddenList}) {
        SCOPED_TRACE(i);
        ASSERT_NE(t[size_t(i)].widget(), nullptr);
        EXPECT_TRUE(mgr->IsAlive(t[size_t(i)].widget()->id()));
    }
    // These records make no control. Text, framed box and stored picture paint into the panel
    // instead (checked after Snap), and the unknown kind is skipped.
    for (int i : {kTextRec, kFramed, kStored, kUnknown}) EXPECT_EQ(t[size_t(i)].widget(), nullptr) << i;
    ASSERT_TRUE(t[kGroupA].group());
    ASSERT_TRUE(t[kSliderA].slider());
    ASSERT_TRUE(t[kList].list());
    ASSERT_TRUE(t[kHiddenList].list());

    // Groups: A at its place; B (bit 7) below A's bottom edge plus its own y.
    EXPECT_EQ(RectOf(t[kGroupA].widget()), (plat::Rect{8, 8, 240, 100}));
    // Worked: group A's bottom 8 + 100, plus B's own y of 10, gives 118.
    EXPECT_EQ(RectOf(t[kGroupB].widget()), (plat::Rect{8, 8 + 100 + 10, 240, 70}));
    EXPECT_EQ(t[kGroupB].group()->PlateColor(), theme->group_alt.base);  // frame variant 1
    // Sliders inside their group's title band; style 12 at the panel's x, y.
    EXPECT_EQ(RectOf(t[kSliderA].widget()), (plat::Rect{8 + 4, 8 + kGroupTitleHeight + 6, kTrackPictureWidth,
                                                        kTrackPictureHeight}));
    // Group B's top at 118, plus the title band, plus the slider's own offset 4.
    EXPECT_EQ(RectOf(t[kSliderB].widget()).y, 118 + kGroupTitleHeight + 4);
    EXPECT_EQ(RectOf(t[kPanelSlider].widget()).x, 10);
    EXPECT_EQ(RectOf(t[kPanelSlider].widget()).y, 380);
    // The slider's value label follows its value-label kind.
    EXPECT_EQ(t[kSliderA].slider()->GetSliderSteps(), 256);
    // A plate-bottom check box sits on the group's bottom edge.
    const plat::Rect pc = RectOf(t[kPlateCheck].widget());
    EXPECT_EQ(pc.x, 8 + 10);
    // The plate check's bottom equals group A's bottom, 8 + 100 = 108, whatever the check box's
    // height.
    EXPECT_EQ(pc.y + pc.height, 8 + 100);
    // Plain records at x, y of the panel.
    EXPECT_EQ(RectOf(t[kReset].widget()), (plat::Rect{8, 236, 74, kPlateHeight}));
    EXPECT_EQ(t[kReset].widget()->GetWidgetText(), "Reset");
    EXPECT_EQ(t[kDone].widget()->GetWidgetText(), "Done");
    EXPECT_EQ(t[kCancel].widget()->GetWidgetText(), "Cancel");
    EXPECT_EQ(RectOf(t[kPicture].widget()), (plat::Rect{226, 270, 20, 20}));
    // The record gives only the position. The 120x4 size comes from the decoration kind.
    EXPECT_EQ(RectOf(t[kDecoration].widget()), (plat::Rect{8, 302, 120, 4}));
    EXPECT_EQ(RectOf(t[kList].widget()).width, 150);
    EXPECT_EQ(t[kRadio].widget()->GetWidgetText(), "Working");

    // Bit 6: created hidden; the rest shown.
    EXPECT_FALSE(t[kHiddenList].widget()->shown());
    EXPECT_FALSE(Visible(t[kHiddenList].widget()));
    EXPECT_TRUE(Visible(t[kDone].widget()));
    EXPECT_TRUE(Visible(t[kPlateCheck].widget()));

    // Kinds 9, 11 and 12 drew into the panel.
    Snap();
    EXPECT_EQ(PanelAt(210 + 8, 338 + 8), Rgb(255, 200, 0));           // the stored picture
    // Etched frame of the 8,322,240,50 box: dark at x = 8 and light at 9. On the right, dark at 8
    // + 240 - 2 = 246 and light at 247. On the bottom, dark at 322 + 48 and light at 322 + 49.
    EXPECT_EQ(PanelAt(8, 350), Rgb(128, 128, 128));                   // framed box: dark left edge ...
    EXPECT_EQ(PanelAt(9, 350), Rgb(255, 255, 255));                   // ... and the light one beside it
    EXPECT_EQ(PanelAt(246, 350), Rgb(128, 128, 128));                 // the right edge, light outside
    EXPECT_EQ(PanelAt(247, 350), Rgb(255, 255, 255));
    EXPECT_EQ(PanelAt(8 + 30, 322 + 48), Rgb(128, 128, 128));         // the bottom edge
    EXPECT_EQ(PanelAt(8 + 30, 322 + 49), Rgb(255, 255, 255));
    EXPECT_EQ(PanelAt(8 + 3, 322), Rgb(128, 128, 128));               // top edge before the gap
    EXPECT_EQ(PanelAt(200, 322), Rgb(128, 128, 128));                 // and after it
    int navy = 0, blue = 0;
    for (int y = 310; y < 334; ++y)
        for (int x = 8 + 7; x < 8 + 14 + 40; ++x) {
            const Color c = PanelAt(x, y);
            navy += plat::BlueOf(c) > 90 && plat::RedOf(c) < 60 && plat::GreenOf(c) < 60;
            // Where the caption sits, the top edge at y = 322 must break: x from 17 to 21 is not
            // frame gray.
            if (y == 322 && x > 8 + 8 && x < 8 + 14) EXPECT_NE(c, Rgb(128, 128, 128)) << x;  // the gap
        }
    EXPECT_GT(navy, 10);  // the caption in its colour
    for (int y = 194; y < 210; ++y)
        for (int x = 10; x < 90; ++x) {
            const Color c = PanelAt(x, y);
            blue += plat::BlueOf(c) > 60 && plat::RedOf(c) < 40 && plat::GreenOf(c) < 40;
        }
    EXPECT_GT(blue, 10);  // the text record, in its markup colour
}

// Re-running a table must reuse the widgets its records already hold. EntryCount shows nothing new
// is created, and positions and visibility follow the edited records.
TEST_F(Layout, RunningAgainMovesShowsAndHidesWithoutCreating) {
    std::vector<LayoutRecord> t = EveryKindTable();
    RunLayout(*mgr, *theme, panel, t);
    const int entries = mgr->EntryCount();
    std::vector<ThemedWidget*> before;
    for (auto& r : t) before.push_back(r.widget());

    // The second run over the same table keeps the same widget pointers, checked one by one below.
    RunLayout(*mgr, *theme, panel, t);
    EXPECT_EQ(mgr->EntryCount(), entries);
    for (size_t i = 0; i < t.size(); ++i) EXPECT_EQ(t[i].widget(), before[i]) << i;
    EXPECT_FALSE(Visible(t[kHiddenList].widget()));  // bit 6 keeps it hidden

    // Move the first group down: everything placed by it follows.
    t[kGroupA].y = 28;
    t[kDone].x = 100;
    // SetHidden changes the record's hidden bit. It takes effect on the next run: the list becomes
    // shown and Done becomes hidden.
    t[kHiddenList].SetHidden(false);
    t[kDone].SetHidden(true);
    RunLayout(*mgr, *theme, panel, t);
    EXPECT_EQ(mgr->EntryCount(), entries);
    EXPECT_EQ(RectOf(t[kGroupA].widget()).y, 28);
    EXPECT_EQ(RectOf(t[kSliderA].widget()).y, 28 + kGroupTitleHeight + 6);
    const plat::Rect pc = RectOf(t[kPlateCheck].widget());
    EXPECT_EQ(pc.y + pc.height, 128);
    EXPECT_EQ(RectOf(t[kGroupB].widget()).y, 128 + 10);
    EXPECT_EQ(RectOf(t[kSliderB].widget()).y, 138 + kGroupTitleHeight + 4);
    EXPECT_EQ(RectOf(t[kDone].widget()).x, 100);
    EXPECT_FALSE(Visible(t[kDone].widget()));
    EXPECT_TRUE(Visible(t[kHiddenList].widget()));  // bit cleared: shown
    EXPECT_EQ(t[kDone].widget()->GetWidgetText(), "Done");

    // Run in a new panel (the old one closed), the table makes its controls anew.
    WindowId second = mgr->OpenWindow(root, 60, 60, 256, 430, "Again", "innersize asdialog nosizing");
    // The second panel is opened before the first is destroyed. Pump lets the destruction be
    // processed, so the next run finds its old widgets gone and builds them under the new parent.
    mgr->DestroyWindowById(panel);
    Pump(10);
    RunLayout(*mgr, *theme, second, t);
    ASSERT_NE(t[kDone].widget(), nullptr);
    EXPECT_EQ(t[kDone].widget()->parent(), second);
    EXPECT_TRUE(mgr->IsAlive(t[kDone].widget()->id()));
    EXPECT_EQ(mgr->ParentOf(t[kSliderA].widget()->id()), second);

    // A copy of a table is a fresh table: its run creates its own controls.
    std::vector<LayoutRecord> copy = t;
    EXPECT_EQ(copy[kDone].widget(), nullptr);
    // HideLayout hides every widget the table made, groups included.
    HideLayout(t);
    EXPECT_FALSE(Visible(t[kReset].widget()));
    EXPECT_FALSE(Visible(t[kGroupA].widget()));
}

// Group headers: tinted by a non-zero hue shift, left out when the header flag is false, and
// placed at the plate's right edge.
TEST_F(Layout, GroupHeadersAreTintedByTheirHueShift) {
    std::vector<LayoutRecord> t = {
        LayoutGroup(0.0, 8, 8, 240, 60, true, "Plain", Rgb(255, 255, 255)),
        LayoutGroup(0.4, 8, 80, 240, 60, true, "Tinted", Rgb(255, 255, 255)),
        LayoutGroup(0.4, 8, 150, 240, 60, false, "No header", Rgb(255, 255, 255)),
        LayoutEnd(),
    };
    // This overload takes a pointer to the records, so the LayoutEnd record is what ends the
    // table.
    RunLayout(panel, t.data());
    ThemedGroup* plain = t[0].group();
    ThemedGroup* tinted = t[1].group();
    ASSERT_TRUE(plain && tinted && t[2].group());
    ASSERT_TRUE(plain->HeaderRight() && plain->HeaderLeft());
    // A group made with the header flag false has no header widgets.
    EXPECT_EQ(t[2].group()->HeaderRight(), nullptr);
    // The header sits at the plate's right edge.
    const plat::Rect hr = RectOf(plain->HeaderRight());
    // The right header ends at the plate's right edge, 8 + 240 = 248, and starts at the plate's
    // top.
    EXPECT_EQ(hr.x + hr.width, 8 + 240);
    EXPECT_EQ(hr.y, 8);
    // The left header starts 16 px to the left of the right header.
    EXPECT_EQ(RectOf(plain->HeaderLeft()).x + 16, hr.x);
    // Reads a pixel from the given widget's own back buffer, not from the panel's.
    auto at = [&](ThemedWidget* w, int x, int y) {
        plat::Rect size;
        const auto px = plat::ReadPixels(H(w->id()), &size);
        return FromRgb32(px[size_t(y) * size_t(size.width) + size_t(x)]);
    };
    // With a shift of 0.0 the header shows the theme picture's pixel unchanged. With a shift of
    // 0.4 that pixel changes.
    const Color own = theme->group_header.right[0].Pixel(8, 8);
    EXPECT_EQ(at(plain->HeaderRight(), 8, 8), own);
    const Color shifted = at(tinted->HeaderRight(), 8, 8);
    EXPECT_NE(shifted, own);
    EXPECT_GT(plat::GreenOf(shifted), plat::RedOf(shifted));  // red turned towards green
    // The title band and the plate colour.
    EXPECT_EQ(at(plain, 120, 3), kGroupBand);
    EXPECT_EQ(at(plain, 120, 40), kGroupPlate);
    EXPECT_EQ(plain->Title(), "Plain");
}

TEST_F(Layout, CheckBoxFontAndColoursOnlyWithTheirFlag) {
    std::vector<LayoutRecord> t = {
        LayoutCheckBox(10, 10, 5, "Keep Luminance", 0, "TestFont", Rgb(255, 0, 0), Rgb(255, 0, 0)),
        LayoutCheckBox(10, 40, 5, "Keep Luminance", kLayoutOwnFont, "TestFont", Rgb(255, 0, 0), Rgb(255, 0, 0)),
        LayoutEnd(),
    };
    RunLayout(panel, t);
    auto reds = [&](ThemedWidget* w) {
        plat::Rect size;
        const auto px = plat::ReadPixels(H(w->id()), &size);
        int n = 0;
        for (uint32_t p : px) {
            const Color c = FromRgb32(p);
            n += plat::RedOf(c) > 200 && plat::GreenOf(c) < 80 && plat::BlueOf(c) < 80;
        }
        return n;
    };
    // Without kLayoutOwnFont, the record's font and red colours are ignored, so no strongly red
    // pixels appear.
    EXPECT_EQ(reds(t[0].widget()), 0);   // defaults: "ProgramDefaultSmall" and the library's colours
    EXPECT_GT(reds(t[1].widget()), 10);  // its own colour
    const plat::Size small = plat::MeasureText(mgr->GetNamedFont(panel, "ProgramDefaultSmall"), "Keep Luminance");
    const plat::Size own = plat::MeasureText(mgr->GetNamedFont(panel, "TestFont"), "Keep Luminance");
    // A check box is as wide as kCheckSize plus its caption measured in the font actually used,
    // "ProgramDefaultSmall" unless the flag is set.
    EXPECT_EQ(t[0].widget()->width(), kCheckSize + small.width);
    EXPECT_EQ(t[1].widget()->width(), kCheckSize + own.width);
}

// With no current theme, RunLayout creates nothing: no widget on the record and no new entries.
TEST_F(Layout, NothingWithoutATheme) {
    SetCurrentTheme(nullptr);
    std::vector<LayoutRecord> t = {LayoutPushButton(8, 8, 70, 0, kButtonDone), LayoutEnd()};
    const int entries = mgr->EntryCount();
    EXPECT_EQ(RunLayout(panel, t), 0);
    EXPECT_EQ(t[0].widget(), nullptr);
    EXPECT_EQ(mgr->EntryCount(), entries);
}

// The whole panel as the user sees it, with the list opened.
TEST_F(Layout, ScreenshotOfAThemedPanel) {
    std::vector<LayoutRecord> t = EveryKindTable();
    RunLayout(panel, t);
    // Values and checks are set after the run, so the screenshot shows a populated panel rather
    // than defaults.
    t[kSliderA].slider()->SetSliderValue(150);
    t[kSliderB].slider()->SetValueLabel(ValueLabelOfKind(20));
    t[kSliderB].slider()->SetSliderValue(96);
    t[kPanelSlider].slider()->SetSliderValue(40);
    t[kCheck].widget()->SetWidgetChecked(true);
    t[kRadio].widget()->SetWidgetChecked(true);
    ThemedList* list = t[kList].list();
    list->AddListEntry("Auto Levels On");
    list->AddListEntry("Auto Levels Off");
    list->AddListEntry("---------------------");
    // Adds entries for n = 95, 90 and 85.
    for (int n = 95; n >= 85; n -= 5) list->AddListEntry("Auto Levels " + std::to_string(n) + "%");
    // Selects index 1, "Auto Levels Off", the item whose highlight is checked below.
    list->SelectListEntry(1);
    mgr->Present(panel);
    Pump(50);
    // The closed state is grabbed first. After OpenList the panel is presented and pumped again
    // before the second grab.
    ASSERT_TRUE(plat::GrabWindowPng(H(panel), pvtest::ShotPath("widgets_layout_closed.png")));
    list->OpenList();
    mgr->Present(panel);
    Pump(50);
    const std::string png = pvtest::ShotPath("widgets_layout.png");
    std::remove(png.c_str());
    ASSERT_TRUE(plat::GrabWindowPng(H(panel), png));
    QImage grab(QString::fromStdString(png));
    ASSERT_FALSE(grab.isNull());
    // Offset of the client area inside the grab: the grab's height minus the panel's client height
    // of 430.
    const int oy = grab.height() - 430;
    auto at = [&](int x, int y) { return FromRgb32(grab.pixel(x, oy + y) & 0xFFFFFFu); };
    EXPECT_EQ(at(200, 10), kGroupBand);               // group A's title band
    EXPECT_EQ(at(200, 80), kGroupPlate);              // its plate, under nothing
    const plat::Rect lr = list->ListRect();
    const int ih = list->ItemHeight();
    // The middle of item 1 (the selected one), if items start 2 px below the list rect's top: lr.y
    // + 2 + ih + ih / 2.
    EXPECT_EQ(at(lr.x + 3, lr.y + 2 + ih + ih / 2), Rgb(50, 90, 160));  // the open list, its current item highlighted
}

}  // namespace
}  // namespace pvtest

namespace pvtest {
namespace {

// The same panel drawn with the theme the program ships.
TEST_F(Layout, ShippedThemeLoadsAndDrawsThePanel) {
    // The theme store built into the program; empty bytes mean no theme to test.
    const auto bytes = pv::EmbeddedThemeStore();
    ASSERT_FALSE(bytes.empty());
    pv::DataStore store = pv::DataStore::OpenStore(bytes.data(), bytes.size());
    auto shipped = std::make_shared<Theme>();
    std::string error;
    // LoadTheme fills the theme from the store. On failure, error carries the message shown.
    ASSERT_TRUE(LoadTheme(store, shipped.get(), &error)) << error;
    SetCurrentTheme(shipped);
    DrawPanelBackground(*mgr, *shipped, panel, "REMOVECOLORCAST", true);
    std::vector<LayoutRecord> t = EveryKindTable();
    RunLayout(panel, t);
    for (int i : {kGroupA, kSliderA, kPlateCheck, kGroupB, kSliderB, kRadio, kCheck, kReset, kDone, kCancel, kList})
        ASSERT_NE(t[size_t(i)].widget(), nullptr) << i;
    t[kSliderA].slider()->SetSliderValue(150);
    t[kSliderB].slider()->SetSliderValue(96);
    t[kCheck].widget()->SetWidgetChecked(true);
    t[kRadio].widget()->SetWidgetChecked(true);
    for (const char* e : {"Auto Levels On", "Auto Levels Off", "---------------------", "Auto Levels 95%"})
        t[kList].list()->AddListEntry(e);
    mgr->Present(panel);
    Pump(50);
    ASSERT_TRUE(plat::GrabWindowPng(H(panel), pvtest::ShotPath("widgets_layout_shipped.png")));
    // The frame's corners sit in the panel's corners.
    Snap();
    const auto& f = shipped->panel_frame;
    EXPECT_EQ(PanelAt(0, 0), f.top_left.Pixel(0, 0));
    EXPECT_EQ(PanelAt(255, 0), f.top_right.Pixel(f.top_right.width - 1, 0));
    EXPECT_EQ(PanelAt(0, 429), f.lower_left.Pixel(0, f.lower_left.height - 1));
    EXPECT_EQ(PanelAt(255, 429), f.lower_right.Pixel(f.lower_right.width - 1, f.lower_right.height - 1));
    // The left edge tiles middle_left downward from below top_left. For example, with a top_left
    // height of 20 and a tile height of 16, row 200 maps to tile row (200 - 20) % 16 = 4.
    EXPECT_EQ(PanelAt(0, 200), f.middle_left.Pixel(0, (200 - f.top_left.height) % f.middle_left.height));
    // The buttons are as high as the shipped plate pictures.
    EXPECT_EQ(t[kDone].widget()->height(), shipped->plates.at(0).pictures.height());
}

}  // namespace
}  // namespace pvtest
