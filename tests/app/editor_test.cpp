// The editor run headless: its main loop on an editor thread, menu commands
// injected as a user's clicks would arrive, dialogs answered by a script.
#include <sys/stat.h>

#include <QImage>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "adjust/balance_recipes.h"
#include "adjust/basic_ops.h"
#include "adjust/levels.h"
#include "adjust/quick_edit_stages.h"
#include "geometry/border.h"
#include "geometry/crop.h"
#include "geometry/resample.h"
#include "app/editor/tool_menu.h"
#include "app/editor/tool_strip.h"
#include "document/view_tools.h"
#include "ui/theme.h"
#include "ui/themed_widgets.h"
#include "app/editor/editor.h"
#include "filters/dynamic_light.h"
#include "filters/sharpen_blur.h"
#include "fileio/jpeg.h"
#include "fileio/tiff.h"
#include "platform/qt/platform_printing.h"
#include "platform/sys/paths.h"
#include "editor_fixture.h"
#include "settings_ui_env.h"
#include "support/test_support.h"

namespace pvtest {
namespace {

using namespace std::chrono;
using pv::app::Editor;
using pv::app::StartOptions;
namespace cmd = pv::app::cmd;
namespace fs = std::filesystem;

// A picture with every channel varying, so that a wrong operation shows.
pv::WorkImage Pattern(int w, int h) {
    pv::WorkImage img;
    img.Allocate(w, h);
    for (int y = 0; y < h; ++y) {
        uint16_t* row = img.Row(y);
        for (int x = 0; x < w; ++x) {
            row[3 * x + 0] = uint16_t(((x * 255) / (w - 1)) << 8);
            row[3 * x + 1] = uint16_t(((y * 255) / (h - 1)) << 8);
            row[3 * x + 2] = uint16_t((((x + y) * 7) & 255) << 8);
        }
    }
    return img;
}

bool SamePixels(const pv::WorkImage& a, const pv::WorkImage& b) {
    return a.width() == b.width() && a.height() == b.height() &&
           std::memcmp(a.Bytes8(), b.Bytes8(), a.Bytes()) == 0;
}

pv::WorkImage Inverted(const pv::WorkImage& src) {
    pv::WorkImage out;
    out.Allocate(src.width(), src.height());
    pv::CopyWorkImage(src, out);
    pv::InvertImage(out);
    return out;
}

class EditorTest : public EditorFixture {
protected:
    EditorTest() : EditorFixture("pvedit-") {}

    // Writes a JPEG of the pattern and returns the picture as the editor will open it.
    pv::LoadedImage MakeJpeg(const std::string& path, int w, int h) {
        pv::WorkImage img = Pattern(w, h);
        EXPECT_TRUE(pv::WriteJpegFile(path, img, 9, {}, 72).ok());
        pv::LoadedImage back;
        EXPECT_TRUE(pv::ReadJpegFile(path, back).ok());
        return back;
    }

    // A press and release on a panel's slider where value `value` of the
    // theme's track style 0 lies.
    void SetSlider(const std::string& name, int value, int steps = 256) {
        const WindowId slider = Await(name);
        ASSERT_NE(slider, 0);
        const auto theme = pv::ui::CurrentTheme();
        ASSERT_TRUE(theme);
        const pv::ui::SliderTrackTheme& t = theme->tracks[0];
        const int x = pv::ui::SliderPixelFromValue(value, t.zero_x, t.slider_width, steps);
        ASSERT_TRUE(plat::InjectMouse(H(slider), plat::InjectMouseKind::Down, x, t.zero_y));
        plat::InjectMouse(H(slider), plat::InjectMouseKind::Up, x, t.zero_y);
        AwaitIdle();
    }
};

// Open from the command line, Invert, Undo, Redo, Save with the proposed
// "_edited" name through the JPEG options window, Exit: the saved file holds
// the inversion, written at the chosen quality, and no temporary file stays.
TEST_F(EditorTest, InvertUndoRedoSaveWritesTheInversion) {
    const std::string photo = dir_ + "/photo.jpg";
    pv::LoadedImage opened = MakeJpeg(photo, 96, 64);
    const pv::WorkImage inverted = Inverted(opened.image16);
    const std::string saved = dir_ + "/photo_edited.jpg";

    RunEditor(Options(photo), [&](Editor& e) {
        ASSERT_NE(e.Document(), nullptr);
        EXPECT_TRUE(SamePixels(e.Document()->Work(), opened.image16));
        EXPECT_EQ(plat::GetTitle(H(e.MainWindow())), "Pictavio Image Editor");
        EXPECT_EQ(plat::GetTitle(H(e.ImageWindow())), photo + "  (96x64, 8/16-bits per-channel)");
        EXPECT_FALSE(e.MenuItemEnabled(cmd::Undo));
        EXPECT_TRUE(e.MenuItemEnabled(cmd::Save));
        EXPECT_EQ(e.MenuItemText(cmd::Recent1), photo);  // added to the recent files

        Command(e, cmd::Invert);
        EXPECT_TRUE(SamePixels(e.Document()->Work(), inverted));
        EXPECT_TRUE(e.MenuItemEnabled(cmd::Undo));
        EXPECT_EQ(e.MenuItemText(cmd::Undo), "&Undo Invert Image");
        // The image window shows the change (display bytes are the high bytes).
        const pv::DisplayImage& d = e.Document()->Display();
        ASSERT_GT(d.columns(), 0);
        EXPECT_EQ(d.Row(0)[0], uint8_t(inverted.Row(0)[0] >> 8));

        Command(e, cmd::Undo);
        EXPECT_TRUE(SamePixels(e.Document()->Work(), opened.image16));
        EXPECT_FALSE(e.MenuItemEnabled(cmd::Undo));
        EXPECT_TRUE(e.MenuItemEnabled(cmd::Redo));
        Command(e, cmd::Redo);
        EXPECT_TRUE(SamePixels(e.Document()->Work(), inverted));
        Grab(e.MainWindow(), pvtest::ShotPath("pictavio_app_inverted.png"));
        Grab(e.ImageWindow(), pvtest::ShotPath("pictavio_app_image.png"));

        modal.AnswerPath(saved);
        modal.AnswerMessage(plat::answer::Ok);
        const int before = e.CommandsDone();
        Command(e, cmd::Save, false);
        Click(Await("JpegSave"));
        WaitDone(e, before);
        EXPECT_EQ(plat::GetTitle(H(e.ImageWindow())), saved + "  (96x64, 8/16-bits per-channel)");
        Exit(e);
    });

    const auto asked = modal.Asked();
    ASSERT_GE(asked.size(), 3u);
    EXPECT_EQ(asked[0].kind, "save");
    EXPECT_EQ(asked[0].text, "photo_edited.jpg");  // the proposal
    EXPECT_EQ(asked[1].caption, "Save File");
    EXPECT_EQ(asked[1].text, "JPEG Image Saved Successfully.");
    EXPECT_EQ(asked.back().text, "Are you sure you want to close the program?");
    EXPECT_EQ(modal.Unanswered(), 0);

    pv::LoadedImage got, want;
    ASSERT_TRUE(pv::ReadJpegFile(saved, got).ok());
    const std::string expected = dir_ + "/expected.jpg";
    ASSERT_TRUE(pv::WriteJpegFile(expected, inverted, 9, opened.markers, opened.resolution).ok());
    ASSERT_TRUE(pv::ReadJpegFile(expected, want).ok());
    EXPECT_TRUE(SamePixels(got.image16, want.image16));
    // The undo file and the backup of the opened picture went with the document.
    EXPECT_TRUE(fs::is_empty(temp_));
}

// Local Normalization is recorded like every other function: Undo brings the
// picture back. Quarter turns change the size and the title; Undo returns them.
TEST_F(EditorTest, OneShotCommandsRecordTheirStep) {
    const std::string photo = dir_ + "/turn.jpg";
    pv::LoadedImage opened = MakeJpeg(photo, 40, 24);
    RunEditor(Options(photo), [&](Editor& e) {
        ASSERT_NE(e.Document(), nullptr);
        Command(e, cmd::LocalNormalization);
        EXPECT_FALSE(SamePixels(e.Document()->Work(), opened.image16));
        EXPECT_EQ(e.MenuItemText(cmd::Undo), "&Undo Local Normalization");
        Command(e, cmd::Undo);
        EXPECT_TRUE(SamePixels(e.Document()->Work(), opened.image16));

        Command(e, cmd::Rotate90);
        EXPECT_EQ(e.Document()->Work().width(), 24);
        EXPECT_EQ(e.Document()->Work().height(), 40);
        EXPECT_EQ(plat::GetTitle(H(e.ImageWindow())), photo + "  (24x40, 8/16-bits per-channel)");
        Command(e, cmd::Grayscale);
        Command(e, cmd::Undo);
        Command(e, cmd::Undo);
        EXPECT_TRUE(SamePixels(e.Document()->Work(), opened.image16));
        EXPECT_EQ(plat::GetTitle(H(e.ImageWindow())), photo + "  (40x24, 8/16-bits per-channel)");

        // Merge Luminance takes the luminance of the state before: after an
        // inversion, 100 % brings back the original's luminance, and it is a
        // recorded step of its own.
        Command(e, cmd::Invert);
        Command(e, cmd::Merge100);
        EXPECT_EQ(e.MenuItemText(cmd::Undo), "&Undo Merge Colors from Undo Buffer - 100%");
        EXPECT_FALSE(SamePixels(e.Document()->Work(), Inverted(opened.image16)));
        Command(e, cmd::Undo);
        EXPECT_TRUE(SamePixels(e.Document()->Work(), Inverted(opened.image16)));

        // Every function of the menus is there: with a picture open and no
        // mask window, only the mask window's own operations are greyed.
        for (int c : {3003, 3004, 3006, 3007, 3011, 3012, 3017, 3018, 3019, 2005, 2006, 8001, 8002, 6001, 6005, 5003})
            EXPECT_TRUE(e.MenuItemEnabled(c)) << c;
        for (int c : {5005, 5006, 5007, 5008}) EXPECT_FALSE(e.MenuItemEnabled(c)) << c;
        Exit(e);
    });
    EXPECT_EQ(modal.Unanswered(), 0);
}

// Levels: moving the white point previews on the display only; Done changes
// the 16-bit picture by exactly the apply tables and records one step that
// Undo takes back.
TEST_F(EditorTest, LevelsPanelPreviewsThenRecordsOneStep) {
    const std::string photo = dir_ + "/photo.jpg";
    pv::LoadedImage opened = MakeJpeg(photo, 120, 80);
    RunEditor(Options(photo), [&](Editor& e) {
        const int before = e.CommandsDone();
        Command(e, cmd::Levels, false);
        ASSERT_NE(Await("LEVELSPanel"), 0);
        // Help is the one menu item that answers while a panel is open.
        ASSERT_TRUE(plat::InjectMenuCommand(H(e.MainWindow()), cmd::Help));
        ASSERT_NE(Await("HelpWindow"), 0);
        const auto shown = steady_clock::now();
        while (!plat::IsVisible(H(mgr->FindByName("HelpWindow"))) && steady_clock::now() - shown < seconds(10))
            std::this_thread::sleep_for(milliseconds(5));
        EXPECT_TRUE(plat::IsVisible(H(mgr->FindByName("HelpWindow"))));
        ClickNamed("HelpClose");
        SetSlider("LevelsHighs", 160);
        // Only the display changed so far.
        EXPECT_TRUE(SamePixels(e.Document()->Work(), opened.image16));
        Grab(mgr->FindByName("LEVELSPanel"), pvtest::ShotPath("pictavio_levels_panel.png"));
        ClickNamed("LEVELSDone");
        WaitDone(e, before);

        pv::LevelSettings s;
        s.pairs[0].white = 160;
        pv::WorkImage expected = Copy(opened.image16);
        pv::ApplyLevelTables(expected, pv::BuildLevelApplyTables(s));
        EXPECT_TRUE(SamePixels(e.Document()->Work(), expected));
        EXPECT_EQ(e.MenuItemText(cmd::Undo), "&Undo Level Adjustment");
        Command(e, cmd::Undo);
        EXPECT_TRUE(SamePixels(e.Document()->Work(), opened.image16));

        // Cancel leaves the picture alone and records nothing.
        const int again = e.CommandsDone();
        Command(e, cmd::AutoLevels, false);
        ASSERT_NE(Await("LEVELSPanel"), 0);
        ClickNamed("LEVELSCancel");
        WaitDone(e, again);
        EXPECT_TRUE(SamePixels(e.Document()->Work(), opened.image16));
        EXPECT_EQ(e.MenuItemText(cmd::Redo), "&Redo Level Adjustment");
        Exit(e);
    });
}

// Shadows and highlights, blur and sharpen, and the one-click sharpens: each
// previews on the display only, and Done records one step with the pixels of
// the engine's kernels. At their defaults the panels record nothing.
TEST_F(EditorTest, LightAndDetailPanelsRecordTheirKernelsPixels) {
    const std::string photo = dir_ + "/photo.jpg";
    pv::LoadedImage opened = MakeJpeg(photo, 160, 110);
    const char* shots = std::getenv("PICTAVIO_SHOTS");
    const std::string shot_dir = shots ? shots : dir_;
    RunEditor(Options(photo), [&](Editor& e) {
        // Defaults: Done changes nothing and records nothing.
        int before = e.CommandsDone();
        Command(e, cmd::DynamicLight, false);
        ASSERT_NE(Await("SMARTLIGHTPanel"), 0);
        ClickNamed("SMARTLIGHTDone");
        WaitDone(e, before);
        EXPECT_TRUE(SamePixels(e.Document()->Work(), opened.image16));
        EXPECT_EQ(e.MenuItemText(cmd::Undo), "&Undo");

        before = e.CommandsDone();
        Command(e, cmd::DynamicLight, false);
        ASSERT_NE(Await("SMARTLIGHTPanel"), 0);
        SetSlider("LightShadowRangeSimple", 200);
        SetSlider("LightContrastSimple", 150, 201);
        EXPECT_TRUE(SamePixels(e.Document()->Work(), opened.image16));
        Grab(mgr->FindByName("SMARTLIGHTPanel"), shot_dir + "/pictavio_light_panel.png");
        Grab(e.Document()->ImageWindow(), shot_dir + "/pictavio_light_preview.png");
        ClickNamed("LightMoreSimple");  // the advanced layout keeps every setting
        Grab(mgr->FindByName("SMARTLIGHTPanel"), shot_dir + "/pictavio_light_panel_advanced.png");
        ClickNamed("SMARTLIGHTDone");
        WaitDone(e, before);
        EXPECT_FALSE(SamePixels(e.Document()->Work(), opened.image16));
        EXPECT_EQ(e.MenuItemText(cmd::Undo), "&Undo Shadows and Highlights");
        Command(e, cmd::Undo);
        EXPECT_TRUE(SamePixels(e.Document()->Work(), opened.image16));

        // Blur and sharpen: blur level 3 on this picture's range.
        before = e.CommandsDone();
        Command(e, cmd::SharpenBlur, false);
        ASSERT_NE(Await("SHARPENBLURPanel"), 0);
        const int steps = pv::MaxBlurLevel(160, 110, false) + 1;
        SetSlider("DetailBlurLevel", 3, steps);
        Grab(mgr->FindByName("SHARPENBLURPanel"), shot_dir + "/pictavio_blur_panel.png");
        ClickNamed("SHARPENBLURDone");
        WaitDone(e, before);
        pv::WorkImage expected = Copy(opened.image16);
        pv::BlurImage(expected, {3, false, false});
        EXPECT_TRUE(SamePixels(e.Document()->Work(), expected));
        EXPECT_EQ(e.MenuItemText(cmd::Undo), "&Undo Blur Image");
        Command(e, cmd::Undo);

        for (int command : {cmd::Sharpen, cmd::SharpenStronger, cmd::SharpenVeryStrong}) {
            Command(e, command);
            const auto which = pv::OneClickSharpen(command - cmd::Sharpen + 1);
            pv::WorkImage want = Copy(opened.image16);
            pv::SharpenImage(want, pv::OneClickSharpenSettings(which));
            EXPECT_TRUE(SamePixels(e.Document()->Work(), want)) << command;
            EXPECT_EQ(e.MenuItemText(cmd::Undo), std::string("&Undo ") + pv::OneClickSharpenName(which));
            Command(e, cmd::Undo);
        }
        EXPECT_TRUE(SamePixels(e.Document()->Work(), opened.image16));
        Exit(e);
    });
}

// Histogram Equalization at full "Normal" strength gives the pixels of the
// kernel; the one-click balances give those of the batch tool's functions.
TEST_F(EditorTest, EqualizationPanelAndOneClickBalancesMatchTheirKernels) {
    const std::string photo = dir_ + "/photo.jpg";
    pv::LoadedImage opened = MakeJpeg(photo, 120, 80);
    RunEditor(Options(photo), [&](Editor& e) {
        const int before = e.CommandsDone();
        Command(e, cmd::HistogramEqualization, false);
        ASSERT_NE(Await("EQUALIZEPanel"), 0);
        SetSlider("EqualizeNormal", 255);
        Grab(mgr->FindByName("EQUALIZEPanel"), pvtest::ShotPath("pictavio_equalize_panel.png"));
        ClickNamed("EQUALIZEDone");
        WaitDone(e, before);
        pv::WorkImage expected = Copy(opened.image16);
        pv::ApplyEqualization16(expected, pv::BuildEqualizationTable16(expected, {0, 255, 0}), false);
        EXPECT_TRUE(SamePixels(e.Document()->Work(), expected));
        EXPECT_EQ(e.MenuItemText(cmd::Undo), "&Undo Histogram Equalization");
        Command(e, cmd::Undo);

        for (int command : {cmd::QuickAutoBalance, 7003, 7006}) {
            SCOPED_TRACE(command);
            pv::WorkImage want = Copy(opened.image16);
            pv::WorkImage8 analysis;
            const pv::BalanceChange change =
                pv::ComputeBalanceChange(*pv::BalanceCommandForMenu(command), want, analysis);
            pv::ApplyBalanceChange(change, want);
            Command(e, command);
            EXPECT_TRUE(SamePixels(e.Document()->Work(), want));
            EXPECT_EQ(e.MenuItemText(cmd::Undo), "&Undo " + change.step_name);
            Command(e, cmd::Undo);
            EXPECT_TRUE(SamePixels(e.Document()->Work(), opened.image16));
        }
        Exit(e);
    });
}

// Remove Color Cast: a click on a gray patch with a cast makes that patch
// neutral (within one 8-bit level) once Done is pressed.
TEST_F(EditorTest, RemoveColorCastNeutralisesTheClickedPatch) {
    const std::string photo = dir_ + "/cast.tif";
    // A ramp from dark to light with a warm cast; the middle is a flat patch.
    pv::WorkImage img;
    img.Allocate(160, 100);
    for (int y = 0; y < 100; ++y) {
        uint16_t* row = img.Row(y);
        for (int x = 0; x < 160; ++x) {
            const bool patch = x >= 60 && x < 100 && y >= 30 && y < 70;
            const int v = patch ? 120 : 10 + x * 230 / 159;
            row[3 * x + 0] = uint16_t(std::max(0, v - 20) << 8);   // blue
            row[3 * x + 1] = uint16_t(v << 8);                      // green
            row[3 * x + 2] = uint16_t(std::min(255, v + 25) << 8);  // red
        }
    }
    ASSERT_TRUE(pv::WriteTiffFile(photo, img).ok());
    RunEditor(Options(photo), [&](Editor& e) {
        const int before = e.CommandsDone();
        Command(e, cmd::RemoveColorCast, false);
        ASSERT_NE(Await("REMOVECOLORCASTPanel"), 0);
        // The middle of the image window lies on the patch.
        const WindowId image = e.ImageWindow();
        int w = 0, h = 0;
        mgr->GetClientSize(image, &w, &h);
        ASSERT_TRUE(plat::InjectMouse(H(image), plat::InjectMouseKind::Down, w / 2, h / 2));
        plat::InjectMouse(H(image), plat::InjectMouseKind::Up, w / 2, h / 2);
        AwaitIdle();
        Grab(mgr->FindByName("REMOVECOLORCASTPanel"), pvtest::ShotPath("pictavio_colorcast_panel.png"));
        ClickNamed("REMOVECOLORCASTDone");
        WaitDone(e, before);
        const uint16_t* p = e.Document()->Work().Row(50) + 3 * 80;
        EXPECT_NEAR(p[0] >> 8, p[1] >> 8, 1);
        EXPECT_NEAR(p[2] >> 8, p[1] >> 8, 1);
        EXPECT_EQ(e.MenuItemText(cmd::Undo), "&Undo Color Cast/Gray Balance");
        Exit(e);
    });
}

// Screenshots of panels go where PICTAVIO_SHOTS names, when it is set.
std::string ShotPath(const std::string& name) {
    const char* dir = std::getenv("PICTAVIO_SHOTS");
    return dir && *dir ? std::string(dir) + "/" + name : std::string();
}

// Crop: a dragged rectangle is cut out on Accept as one step; a click
// without a drag is "No Selection" and the panel stays. Undo gives back the
// size, the title and the pixels.
TEST_F(EditorTest, CropPanelCutsTheDraggedRectangle) {
    const std::string photo = dir_ + "/photo.jpg";
    pv::LoadedImage opened = MakeJpeg(photo, 120, 80);
    RunEditor(Options(photo), [&](Editor& e) {
        const int before = e.CommandsDone();
        Command(e, cmd::Crop, false);
        ASSERT_NE(Await("CROPPanel"), 0);
        const WindowId image = e.ImageWindow();
        // The whole picture fitted in the image window is the crop view.
        const int w = e.Document()->LastView().display_width, h = e.Document()->LastView().display_height;
        int cw = 0, ch = 0;
        mgr->GetClientSize(image, &cw, &ch);
        ASSERT_EQ(cw, w);
        ASSERT_EQ(ch, h);
        // A click alone: no selection.
        modal.AnswerMessage(plat::answer::Ok);
        ASSERT_TRUE(plat::InjectMouse(H(image), plat::InjectMouseKind::Down, w / 2, h / 2));
        AwaitIdle();
        plat::InjectMouse(H(image), plat::InjectMouseKind::Up, w / 2, h / 2);
        AwaitIdle();
        ClickNamed("CROPDone");
        ASSERT_FALSE(Messages().empty());
        EXPECT_EQ(Messages().back().caption, "No Selection");
        ASSERT_NE(mgr->FindByName("CROPPanel"), 0);  // still open

        // A drag from a quarter to three quarters of the view.
        ASSERT_TRUE(plat::InjectMouse(H(image), plat::InjectMouseKind::Down, w / 4, h / 4));
        AwaitIdle();
        plat::InjectMouse(H(image), plat::InjectMouseKind::Move, w / 2, h / 2);
        AwaitIdle();
        plat::InjectMouse(H(image), plat::InjectMouseKind::Move, 3 * w / 4, 3 * h / 4);
        AwaitIdle();
        plat::InjectMouse(H(image), plat::InjectMouseKind::Up, 3 * w / 4, 3 * h / 4);
        AwaitIdle();
        if (std::string p = ShotPath("crop_panel.png"); !p.empty()) Grab(mgr->FindByName("CROPPanel"), p);
        if (std::string p = ShotPath("crop_view.png"); !p.empty()) Grab(image, p);
        ClickNamed("CROPDone");
        WaitDone(e, before);

        pv::CropSession s(120, 80, 72, w, h);
        s.MouseDown(w / 4, h / 4);
        s.MouseMove(3 * w / 4, 3 * h / 4);
        s.MouseUp();
        ASSERT_TRUE(s.Block());
        pv::WorkImage expected;
        pv::CropImage(opened.image16, *s.Block(), expected);
        EXPECT_TRUE(SamePixels(e.Document()->Work(), expected));
        EXPECT_EQ(e.MenuItemText(cmd::Undo), "&Undo Crop Image");
        EXPECT_EQ(plat::GetTitle(H(e.ImageWindow())), photo + "  (" + std::to_string(expected.width()) + "x" +
                                                          std::to_string(expected.height()) +
                                                          ", 8/16-bits per-channel)");
        Command(e, cmd::Undo);
        EXPECT_TRUE(SamePixels(e.Document()->Work(), opened.image16));
        EXPECT_EQ(plat::GetTitle(H(e.ImageWindow())), photo + "  (120x80, 8/16-bits per-channel)");

        // A typed size makes a rectangle; Escape typed in the size box
        // cancels the function as everywhere.
        const int again = e.CommandsDone();
        Command(e, cmd::Crop, false);
        ASSERT_NE(Await("CROPPanel"), 0);
        const WindowId width = Await("CropWidth");
        ASSERT_NE(width, 0);
        EXPECT_EQ(mgr->GetEditText(width), "120");  // no rectangle: the whole picture
        plat::SelectAllText(mgr->GetEditHandle(width));
        ASSERT_TRUE(plat::InjectText(mgr->GetEditHandle(width), "6.0"));  // the "." is refused in pixels
        const auto typed = steady_clock::now();
        while (mgr->GetEditText(Await("CropHeight")) == "80" && steady_clock::now() - typed < seconds(5))
            std::this_thread::sleep_for(milliseconds(10));
        EXPECT_EQ(mgr->GetEditText(width), "60");
        ASSERT_TRUE(plat::InjectKey(mgr->GetEditHandle(width), plat::key::Escape, 0, "\x1b"));
        WaitDone(e, again);
        EXPECT_EQ(mgr->FindByName("CROPPanel"), 0);
        EXPECT_TRUE(SamePixels(e.Document()->Work(), opened.image16));
        Exit(e);
    });
    EXPECT_EQ(modal.Unanswered(), 0);
}

// Keys and guards of every panel: Enter is Done and Escape is Cancel;
// closing the main window while a panel is open is answered with a message
// and the panel stays; a tool-strip click meanwhile is dropped, not carried
// out once the panel ends.
TEST_F(EditorTest, PanelKeysAndGuardsWhileAPanelIsOpen) {
    const std::string photo = dir_ + "/photo.jpg";
    pv::LoadedImage opened = MakeJpeg(photo, 120, 80);
    RunEditor(Options(photo), [&](Editor& e) {
        int before = e.CommandsDone();
        Command(e, cmd::HistogramEqualization, false);
        const WindowId panel = Await("EQUALIZEPanel");
        ASSERT_NE(panel, 0);

        const size_t asked = Messages().size();
        modal.AnswerMessage(plat::answer::Ok);
        ASSERT_TRUE(plat::InjectClose(H(e.MainWindow())));
        const auto start = steady_clock::now();
        while (Messages().size() == asked && steady_clock::now() - start < seconds(10))
            std::this_thread::sleep_for(milliseconds(5));
        ASSERT_GT(Messages().size(), asked);
        EXPECT_EQ(Messages().back().text, "Please exit the current function and Close from the Quit Edit box");
        EXPECT_EQ(Messages().back().caption, "Close Program");
        EXPECT_TRUE(mgr->IsAlive(panel));

        Click(Await("Tool9"));
        AwaitIdle();
        SetSlider("EqualizeNormal", 255);
        ASSERT_TRUE(plat::InjectKey(H(panel), plat::key::Return, 0, "\r"));
        WaitDone(e, before);
        pv::WorkImage expected = Copy(opened.image16);
        pv::ApplyEqualization16(expected, pv::BuildEqualizationTable16(expected, {0, 255, 0}), false);
        EXPECT_TRUE(SamePixels(e.Document()->Work(), expected));
        EXPECT_EQ(e.MenuItemText(cmd::Undo), "&Undo Histogram Equalization");
        // Neither the close nor the tool click waited for the panel's end.
        std::this_thread::sleep_for(milliseconds(300));
        AwaitIdle();
        EXPECT_EQ(e.CommandsDone(), before + 1);
        EXPECT_EQ(mgr->FindByName("REMOVECOLORCASTPanel"), 0);
        ASSERT_NE(e.Document(), nullptr);

        before = e.CommandsDone();
        Command(e, cmd::Levels, false);
        const WindowId levels = Await("LEVELSPanel");
        ASSERT_NE(levels, 0);
        // The side panel lies under the band that names the file.
        EXPECT_GE(plat::GetWindowRect(H(levels)).y, pv::app::ImageArea{}.top_band) << "the panel covers the file name";
        SetSlider("LevelsHighs", 160);
        ASSERT_TRUE(plat::InjectKey(H(levels), plat::key::Escape, 0, "\x1b"));
        WaitDone(e, before);
        EXPECT_TRUE(SamePixels(e.Document()->Work(), expected));
        EXPECT_EQ(e.MenuItemText(cmd::Undo), "&Undo Histogram Equalization");
        Exit(e);
    });
    EXPECT_EQ(modal.Unanswered(), 0);
}

// Add Border: the colour comes from the colour dialog; Accept frames the
// picture with it as one step.
TEST_F(EditorTest, BorderPanelFramesThePictureWithTheChosenColour) {
    const std::string photo = dir_ + "/photo.jpg";
    pv::LoadedImage opened = MakeJpeg(photo, 120, 80);
    RunEditor(Options(photo), [&](Editor& e) {
        const int before = e.CommandsDone();
        Command(e, cmd::AddBorder, false);
        ASSERT_NE(Await("BORDERPanel"), 0);
        modal.AnswerColor(true, plat::Rgb(10, 20, 200));
        ClickNamed("BorderChoose");
        SetSlider("BorderWidth", 12, 101);
        if (std::string p = ShotPath("border_panel.png"); !p.empty()) Grab(mgr->FindByName("BORDERPanel"), p);
        if (std::string p = ShotPath("border_view.png"); !p.empty()) Grab(e.ImageWindow(), p);
        ClickNamed("BORDERDone");
        WaitDone(e, before);
        const pv::WorkImage& got = e.Document()->Work();
        const int t = (got.width() - 120) / 2;
        ASSERT_GT(t, 0);
        EXPECT_EQ(got.height(), 80 + 2 * t);
        pv::WorkImage expected;
        pv::AddBorderImage(opened.image16, t, pv::Rgb8{10, 20, 200}, expected);
        EXPECT_TRUE(SamePixels(got, expected));
        EXPECT_EQ(e.MenuItemText(cmd::Undo), "&Undo Add Border");
        Command(e, cmd::Undo);
        EXPECT_TRUE(SamePixels(e.Document()->Work(), opened.image16));
        Exit(e);
    });
    const auto asked = modal.Asked();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front().kind, "colour");
    EXPECT_EQ(asked.front().text, "#ffffff");  // white at first
}

// Resize: a percentage resamples as one step; a new resolution alone is no
// step and is written by the next save.
TEST_F(EditorTest, ResizePanelResamplesAndKeepsAResolutionOnlyChange) {
    const std::string photo = dir_ + "/photo.jpg";
    pv::LoadedImage opened = MakeJpeg(photo, 120, 80);
    RunEditor(Options(photo), [&](Editor& e) {
        int before = e.CommandsDone();
        Command(e, cmd::Resize, false);
        ASSERT_NE(Await("RESIZEPanel"), 0);
        const WindowId percent = Await("ResizePercent");
        ASSERT_NE(percent, 0);
        mgr->SetEditText(percent, "");
        ASSERT_TRUE(plat::InjectText(mgr->GetEditHandle(percent), "5x0"));  // the "x" is refused
        AwaitIdle();
        EXPECT_EQ(mgr->GetEditText(percent), "50");
        if (std::string p = ShotPath("resize_panel.png"); !p.empty()) Grab(mgr->FindByName("RESIZEPanel"), p);
        // The panel reads its boxes at its next tick.
        const auto typed = steady_clock::now();
        while (mgr->GetEditText(Await("ResizeHeight")) != "40" && steady_clock::now() - typed < seconds(5))
            std::this_thread::sleep_for(milliseconds(10));
        EXPECT_EQ(mgr->GetEditText(Await("ResizeWidth")), "60");
        EXPECT_EQ(mgr->GetEditText(Await("ResizeHeight")), "40");
        ClickNamed("RESIZEDone");
        WaitDone(e, before);
        pv::WorkImage expected;
        pv::ResampleAreaAverage(opened.image16, 60, 40, expected);
        EXPECT_TRUE(SamePixels(e.Document()->Work(), expected));
        EXPECT_EQ(e.MenuItemText(cmd::Undo), "&Undo Resize Image");

        before = e.CommandsDone();
        Command(e, cmd::Resize, false);
        ASSERT_NE(Await("RESIZEPanel"), 0);
        const WindowId resolution = Await("ResizeResolution");
        mgr->SetEditText(resolution, "");
        ASSERT_TRUE(plat::InjectText(mgr->GetEditHandle(resolution), "300"));
        std::this_thread::sleep_for(milliseconds(300));  // a few of the panel's ticks
        AwaitIdle();
        ClickNamed("RESIZEDone");
        WaitDone(e, before);
        EXPECT_EQ(e.Document()->Resolution(), 300);
        EXPECT_EQ(e.MenuItemText(cmd::Undo), "&Undo Resize Image");  // no new step
        Exit(e);
    });
}

// Print: typed sizes follow the picture's proportions, Print writes the page
// to a PDF file when no printer is installed, Printer Setup's paper and
// orientation are taken, and Done records nothing.
TEST_F(EditorTest, PrintPanelPrintsToAPdfFileAndRecordsNothing) {
    const std::string photo = dir_ + "/photo.jpg";
    MakeJpeg(photo, 300, 200);
    const std::string first = dir_ + "/first.pdf", second = dir_ + "/second.pdf";
    RunEditor(Options(photo), [&](Editor& e) {
        const int before = e.CommandsDone();
        const std::string undo = e.MenuItemText(cmd::Undo);
        Command(e, cmd::Print, false);
        ASSERT_NE(Await("PRINTPanel"), 0);
        const WindowId width = Await("PrintWidth"), height = Await("PrintHeight");
        ASSERT_NE(width, 0);
        auto type = [&](WindowId box, const char* text) {
            plat::SelectAllText(mgr->GetEditHandle(box));
            ASSERT_TRUE(plat::InjectText(mgr->GetEditHandle(box), text));
        };
        auto await_text = [&](WindowId box, const std::string& want) {
            const auto start = steady_clock::now();
            while (mgr->GetEditText(box) != want && steady_clock::now() - start < seconds(5))
                std::this_thread::sleep_for(milliseconds(10));
            AwaitIdle();
            EXPECT_EQ(mgr->GetEditText(box), want);
        };
        type(width, "0");  // 0 is one inch
        await_text(width, "1");
        await_text(height, "0.667");
        type(width, "4x");  // the "x" is refused
        await_text(height, "2.667");
        EXPECT_EQ(mgr->GetEditText(width), "4");
        ClickNamed("PrintPlace0");
        if (std::string p = ShotPath("print_panel.png"); !p.empty()) Grab(mgr->FindByName("PRINTPanel"), p);

        auto pdf_text = [](const std::string& path) {
            const std::vector<uint8_t> bytes = ReadFileBytes(path);
            return std::string(bytes.begin(), bytes.end());
        };
        modal.AnswerPath(first);
        ClickNamed("PrintPrint");
        const std::string one = pdf_text(first);
        if (!plat::DefaultPrintSettings().to_pdf) GTEST_SKIP() << "a printer is installed";
        ASSERT_EQ(one.substr(0, 5), "%PDF-");
        // The page's size in points: letter or A4 as the locale has it, portrait.
        auto media = [](const std::string& pdf) {
            std::array<double, 4> box{};
            const size_t at = pdf.find("/MediaBox [");
            if (at != std::string::npos)
                std::sscanf(pdf.c_str() + at + 11, "%lf %lf %lf %lf", &box[0], &box[1], &box[2], &box[3]);
            return std::pair<int, int>(int(box[2]), int(box[3]));
        };
        EXPECT_TRUE(media(one) == std::make_pair(612, 792) || media(one) == std::make_pair(595, 842));

        plat::PrintSettings landscape;
        landscape.to_pdf = true;
        landscape.pdf_path = second;
        landscape.paper_code = 9;  // A4
        landscape.orientation = plat::PaperOrientation::Landscape;
        modal.AnswerPrint(true, landscape);
        ClickNamed("PrintSetup");
        ClickNamed("PrintPrint");  // the file chosen in the printer dialog
        const std::string two = pdf_text(second);
        ASSERT_EQ(two.substr(0, 5), "%PDF-");
        EXPECT_EQ(media(two), std::make_pair(842, 595));

        ClickNamed("PRINTDone");
        WaitDone(e, before);
        EXPECT_EQ(e.MenuItemText(cmd::Undo), undo);
        Exit(e);
    });
    EXPECT_EQ(modal.Unanswered(), 0);
}

// Remove Color Cast: "Sample Whole Image" keeps its label when "More
// Options" lays the panel out again, and the open levels list lies above
// the controls under it, also while the panel refreshes.
TEST_F(EditorTest, RemoveColorCastKeepsItsLabelAndItsListOnTop) {
    const std::string photo = dir_ + "/photo.jpg";
    MakeJpeg(photo, 120, 80);
    RunEditor(Options(photo), [&](Editor& e) {
        const int before = e.CommandsDone();
        Command(e, cmd::RemoveColorCast, false);
        const WindowId panel = Await("REMOVECOLORCASTPanel");
        ASSERT_NE(panel, 0);
        AwaitIdle();
        const std::string first = dir_ + "/first.png", again = dir_ + "/again.png";
        Grab(panel, first);
        ClickNamed("GrayMore");
        ClickNamed("GrayMore");
        Grab(panel, again);
        QImage a(QString::fromStdString(first)), b(QString::fromStdString(again));
        ASSERT_FALSE(a.isNull());
        ASSERT_FALSE(b.isNull());
        const QRect button(14, 122, 222, 22);  // the "Sample Whole Image" button
        EXPECT_EQ(a.copy(button), b.copy(button));

        // The list opens over "Sample Whole Image" and "More Options"; a
        // refresh of the panel (the hue slider moved) leaves it on top.
        ClickNamed("GrayLevels");
        const WindowId list = Await("GrayLevels");
        ASSERT_NE(list, 0);
        const std::string open = dir_ + "/open.png", moved = dir_ + "/moved.png";
        Grab(panel, open);
        SetSlider("GrayHue", 70, 101);
        Grab(panel, moved);
        QImage o(QString::fromStdString(open)), m(QString::fromStdString(moved));
        const QRect under(14, 110, 222, 70);
        EXPECT_EQ(o.copy(under), m.copy(under));
        EXPECT_NE(o.copy(button), a.copy(button)) << "the list does not cover the button under it";
        ClickNamed("REMOVECOLORCASTCancel");
        WaitDone(e, before);
        Exit(e);
    });
}

// The docked tool menu shows beside an open picture; every button has its
// description; a click carries out its command (here Remove Color Cast,
// then Dodge and Burn, then Photograph Filter and Tint).
TEST_F(EditorTest, ToolMenuButtonsCarryOutTheirCommands) {
    const std::string photo = dir_ + "/photo.jpg";
    MakeJpeg(photo, 64, 48);
    RunEditor(Options(photo), [&](Editor& e) {
        pv::app::ToolMenu* tools = e.Tools();
        ASSERT_NE(tools, nullptr);
        EXPECT_TRUE(tools->shown());
        for (int i = 0; i < pv::app::ToolMenu::kButtons; ++i)
            EXPECT_GE(tools->Description(i).size(), 2u) << pv::app::ToolMenu::kFunctions[size_t(i)];
        tools->ShowHint(3);
        Grab(tools->hint(), pvtest::ShotPath("pictavio_tool_hint.png"));
        tools->ShowHint(-1);

        const int before = e.CommandsDone();
        ClickNamed("Tool9");
        ASSERT_NE(Await("REMOVECOLORCASTPanel"), 0);
        EXPECT_FALSE(tools->shown());  // hidden while a panel is open
        ClickNamed("REMOVECOLORCASTCancel");
        WaitDone(e, before);
        EXPECT_TRUE(tools->shown());

        const int dodge = e.CommandsDone();
        ClickNamed("Tool5");
        ASSERT_NE(Await("DODGEBURNPanel"), 0);
        ClickNamed("DODGEBURNCancel");
        WaitDone(e, dodge);

        const int tint = e.CommandsDone();
        ClickNamed("Tool7");
        ASSERT_NE(Await("PHOTOGRAPHICTINTPanel"), 0);
        ClickNamed("PHOTOGRAPHICTINTCancel");
        WaitDone(e, tint);
        Exit(e);
    });
}

// The retouching brushes open their undo step before the panel: Done with
// no strokes records "Dodge and Burn" and leaves every sample as it was;
// the Undo Brush needs a state to paint back and says so when there is
// none; after a step it paints the previous state back where the fill
// button asks, and Undo takes that back.
TEST_F(EditorTest, RetouchBrushesRecordTheirStepsAndLeaveUnpaintedPixels) {
    const std::string photo = dir_ + "/photo.jpg";
    pv::LoadedImage opened = MakeJpeg(photo, 120, 80);
    RunEditor(Options(photo), [&](Editor& e) {
        modal.AnswerMessage(plat::answer::Ok);
        const int refused = e.CommandsDone();
        Command(e, 3007, false);
        WaitDone(e, refused);
        ASSERT_FALSE(Messages().empty());
        EXPECT_EQ(Messages().back().text, pv::kNoUndoInBufferText);

        const int before = e.CommandsDone();
        Command(e, 3006, false);
        ASSERT_NE(Await("DODGEBURNPanel"), 0);
        Grab(mgr->FindByName("DODGEBURNPanel"), pvtest::ShotPath("pictavio_dodge_burn_panel.png"));
        ClickNamed("DODGEBURNDone");
        WaitDone(e, before);
        EXPECT_TRUE(SamePixels(e.Document()->Work(), opened.image16));
        EXPECT_EQ(e.MenuItemText(cmd::Undo), "&Undo Dodge and Burn");

        Command(e, cmd::Invert);
        const int brush = e.CommandsDone();
        Command(e, 3007, false);
        ASSERT_NE(Await("UNDOBRUSHPanel"), 0);
        ClickNamed("UndoBrushFill");
        ClickNamed("UNDOBRUSHDone");
        WaitDone(e, brush);
        EXPECT_TRUE(SamePixels(e.Document()->Work(), opened.image16));
        EXPECT_EQ(e.MenuItemText(cmd::Undo), "&Undo Undo Brush");
        Command(e, cmd::Undo);
        EXPECT_TRUE(SamePixels(e.Document()->Work(), Inverted(opened.image16)));

        // Cancel of the clone brush records nothing.
        const int clone = e.CommandsDone();
        Command(e, 3018, false);
        ASSERT_NE(Await("CLONEBRUSHPanel"), 0);
        ClickNamed("CLONEBRUSHCancel");
        WaitDone(e, clone);
        EXPECT_EQ(e.MenuItemText(cmd::Undo), "&Undo Invert Image");
        Exit(e);
    });
}

// The first start shows "First Things to Do" before anything else; once it
// is closed the picture of the command line opens.
TEST_F(EditorTest, FirstStartShowsTheFirstStepsOnce) {
    const std::string photo = dir_ + "/photo.jpg";
    MakeJpeg(photo, 64, 48);
    StartOptions o = Options(photo);
    o.first_start_help = true;
    std::atomic<Editor*> running{nullptr};
    Run(
        [&] {
            Editor e(*mgr, root, o);
            running.store(&e);
            e.Run();
            running.store(nullptr);
        },
        [&] {
            const WindowId help = Await("HelpWindow");
            ASSERT_NE(help, 0);
            Editor* e = running.load();
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->Document(), nullptr);  // the picture waits for the pop-up
            Grab(help, pvtest::ShotPath("pictavio_first_steps.png"));
            Click(Await("HelpClose"));
            const auto start = steady_clock::now();
            while (!(e->Document() && e->Idle()) && steady_clock::now() - start < seconds(20))
                std::this_thread::sleep_for(milliseconds(5));
            ASSERT_NE(e->Document(), nullptr);
            Exit(*e);
        });
}

// The overwrite question names the file that is written: "x.gif" chosen with
// the "All Files" filter becomes x.jpg, and the question is about x.jpg. Exit
// answered with Cancel keeps the program running.
TEST_F(EditorTest, OverwriteQuestionIsForTheNameWritten) {
    const std::string photo = dir_ + "/photo.jpg";
    MakeJpeg(photo, 32, 32);
    { std::ofstream(dir_ + "/x.jpg") << "old"; }
    RunEditor(Options(photo), [&](Editor& e) {
        modal.AnswerPath(dir_ + "/x.gif", 6);  // "All Files"
        modal.AnswerMessage(plat::answer::No);
        modal.AnswerPath("");                  // the dialog again: cancelled
        Command(e, cmd::Save);

        modal.AnswerMessage(plat::answer::Cancel);
        Command(e, cmd::Exit);
        EXPECT_NE(e.Document(), nullptr);
        // Closing the main window asks the same question; OK ends the program.
        modal.AnswerMessage(plat::answer::Ok);
        ASSERT_TRUE(plat::InjectClose(H(e.MainWindow())));
    });
    const auto m = Messages();
    ASSERT_GE(m.size(), 1u);
    EXPECT_EQ(m[0].caption, "Save File");
    EXPECT_EQ(m[0].text, "The file \"" + dir_ + "/x.jpg\" exists.\n\nDo you wish to overwrite it?");
    std::ifstream old(dir_ + "/x.jpg");
    std::string content;
    old >> content;
    EXPECT_EQ(content, "old");  // not replaced
    EXPECT_EQ(modal.Unanswered(), 0);
}

// The document knows whether it has unsaved changes: Exit, Close File and
// Open ask to save only then (Yes / No / Cancel), and Open reads the new file
// before the open one goes, so a broken file leaves the picture in place.
TEST_F(EditorTest, UnsavedChangesAreAskedAboutAndOpenChecksFirst) {
    const std::string photo = dir_ + "/photo.jpg", other = dir_ + "/other.jpg", broken = dir_ + "/broken.jpg";
    MakeJpeg(photo, 40, 30);
    MakeJpeg(other, 20, 10);
    std::ofstream(broken, std::ios::binary) << "this is not a picture";
    RunEditor(Options(photo), [&](Editor& e) {
        ASSERT_NE(e.Document(), nullptr);
        EXPECT_FALSE(e.Document()->Modified());
        // Nothing changed: Close File and Open do not ask; Exit only asks to end.
        modal.AnswerMessage(plat::answer::Cancel);
        Command(e, cmd::Exit);
        EXPECT_EQ(Messages().back().text, "Are you sure you want to close the program?");

        Command(e, cmd::Invert);
        EXPECT_TRUE(e.Document()->Modified());
        Command(e, cmd::Undo);
        EXPECT_FALSE(e.Document()->Modified()) << "back at the picture as opened";
        Command(e, cmd::Redo);
        EXPECT_TRUE(e.Document()->Modified());

        // Exit with changes: the save question; Cancel stays.
        modal.AnswerMessage(plat::answer::Cancel);
        Command(e, cmd::Exit);
        ASSERT_NE(e.Document(), nullptr);
        EXPECT_EQ(Messages().back().text, pv::app::kExitUnsavedText);
        EXPECT_EQ(Messages().back().style & plat::mb::kButtonsMask, plat::mb::YesNoCancel);

        // Open a broken file: reported, no save question, the picture stays.
        const size_t before = Messages().size();
        modal.AnswerPath(broken);
        modal.AnswerMessage(plat::answer::Ok);
        Command(e, cmd::Open);
        ASSERT_NE(e.Document(), nullptr);
        EXPECT_EQ(e.Document()->Path(), photo);
        EXPECT_TRUE(e.Document()->Modified());
        ASSERT_EQ(Messages().size(), before + 1);
        EXPECT_EQ(Messages().back().caption, "Open Error");
        EXPECT_NE(e.ImageWindow(), 0u);
        EXPECT_TRUE(plat::IsVisible(H(e.ImageWindow())));

        // Open a good one: asked after it was read; Cancel keeps the old one.
        modal.AnswerPath(other);
        modal.AnswerMessage(plat::answer::Cancel);
        Command(e, cmd::Open);
        EXPECT_EQ(e.Document()->Path(), photo);
        EXPECT_EQ(Messages().back().caption, "Open File");
        // No discards the changes and opens it; nothing to ask on Close File then.
        modal.AnswerPath(other);
        modal.AnswerMessage(plat::answer::No);
        Command(e, cmd::Open);
        EXPECT_EQ(e.Document()->Path(), other);
        const size_t asked = Messages().size();
        Command(e, cmd::CloseFile);
        EXPECT_EQ(e.Document(), nullptr);
        EXPECT_EQ(Messages().size(), asked);
        Exit(e);
    });
    EXPECT_EQ(modal.Unanswered(), 0);
}

// A file that cannot be opened is reported once, and the editor stays on its
// start screen with the start state of the menus.
TEST_F(EditorTest, BrokenFilesAreReportedOnce) {
    struct Case {
        const char* name;
        std::string content;  // empty with exists false: no file
        bool exists;
        const char* caption;
        const char* text_part;
    } cases[] = {
        {"broken.jpg", "this is not a picture at all", true, "Open Error", "does not appear to be a valid .JPEG"},
        {"empty.bmp", "", true, "Error", "does not contain any data"},
        {"missing.jpg", "", false, "Open File", "File does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ + "/" + c.name;
        if (c.exists) std::ofstream(path, std::ios::binary) << c.content;
        const size_t asked_before = Messages().size();
        modal.AnswerMessage(plat::answer::Ok);
        RunEditor(Options(path), [&](Editor& e) {
            EXPECT_EQ(e.Document(), nullptr);
            EXPECT_TRUE(e.MenuItemEnabled(cmd::Open));
            EXPECT_FALSE(e.MenuItemEnabled(cmd::Save));
            EXPECT_FALSE(e.MenuItemEnabled(cmd::Invert));
            Exit(e);
        });
        const auto m = Messages();
        ASSERT_EQ(m.size(), asked_before + 2);  // the error, then the exit question
        EXPECT_EQ(m[asked_before].caption, c.caption);
        EXPECT_NE(m[asked_before].text.find(c.text_part), std::string::npos) << m[asked_before].text;
    }
    EXPECT_EQ(modal.Unanswered(), 0);
}

// The disk fills up while the undo history is written: the user is told in
// the error box, and an Undo that would need the lost state leaves the
// picture as it is instead of showing a damaged one.
TEST_F(EditorTest, FailedUndoWritesAreReportedAndNoWrongPictureIsShown) {
    const std::string photo = dir_ + "/full.jpg";
    pv::LoadedImage opened = MakeJpeg(photo, 48, 32);
    StartOptions o = Options(photo);
    o.undo_io.pwrite = [](int, const void*, size_t, off_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    const pv::WorkImage inverted = Inverted(opened.image16);
    RunEditor(o, [&](Editor& e) {
        ASSERT_NE(e.Document(), nullptr);
        const size_t before = Messages().size();
        modal.AnswerMessage(plat::answer::Ok);  // whichever write failure is reported first
        Command(e, cmd::Invert);
        modal.AnswerMessage(plat::answer::Ok);
        Command(e, cmd::Grayscale);
        auto m = Messages();
        ASSERT_GT(m.size(), before);
        for (size_t i = before; i < m.size(); ++i) EXPECT_EQ(m[i].caption, "Error");

        // One step back is a buffer swap: the inverted picture, whole.
        Command(e, cmd::Undo);
        EXPECT_TRUE(SamePixels(e.Document()->Work(), inverted));
        // The opened picture was never written: the step fails, the picture stays.
        while (modal.PendingAnswers() < 2) modal.AnswerMessage(plat::answer::Ok);
        const size_t before_undo = Messages().size();
        Command(e, cmd::Undo);
        EXPECT_TRUE(SamePixels(e.Document()->Work(), inverted));
        m = Messages();
        ASSERT_GT(m.size(), before_undo);
        EXPECT_EQ(m[before_undo].caption, "Error");
        Exit(e);
    });
}

// The installation question: asked for the installer switches or a missing
// marker; No runs uninstalled, Cancel quits before any window exists.
TEST_F(EditorTest, InstallQuestionSetsTheStartFlags) {
    EXPECT_TRUE(pv::app::CommandLineAsksInstall("/HOME/U/INSTALLS/PICTAVIO"));
    EXPECT_TRUE(pv::app::CommandLineAsksInstall("PICTAVIO /INSTALL"));
    EXPECT_FALSE(pv::app::CommandLineAsksInstall("/USR/BIN/PICTAVIO"));

    char prog[] = "/usr/bin/pictavio";
    char image[] = "/photos/instagram/a.jpg";
    char* argv[] = {prog, image, nullptr};
    // The marker is missing (a fresh data folder): the question comes.
    modal.AnswerMessage(plat::answer::No);
    StartOptions no = pv::app::PrepareStart(2, argv);
    EXPECT_TRUE(no.uninstalled_mode);
    EXPECT_FALSE(no.quit_at_start);
    EXPECT_EQ(no.image_path, "/photos/instagram/a.jpg");
    modal.AnswerMessage(plat::answer::Cancel);
    StartOptions cancel = pv::app::PrepareStart(2, argv);
    EXPECT_TRUE(cancel.uninstalled_mode && cancel.quit_at_start);
    EXPECT_EQ(modal.Asked().size(), 2u);

    // Installed: no question, even with "inst" in the picture's folder or in
    // the program's own path.
    fs::create_directories(dir_ + "/data/pictavio");
    std::ofstream(pv::app::InstallMarkerPath()) << "";
    StartOptions installed = pv::app::PrepareStart(2, argv);
    EXPECT_FALSE(installed.uninstalled_mode);
    char kristina[] = "/home/kristina/pictavio";
    char* argv2[] = {kristina, image, nullptr};
    EXPECT_FALSE(pv::app::PrepareStart(2, argv2).uninstalled_mode);
    EXPECT_EQ(modal.Asked().size(), 2u);
    // The switch as an argument of its own asks again; No runs uninstalled.
    char inst[] = "--install";
    char* argv3[] = {prog, inst, nullptr};
    modal.AnswerMessage(plat::answer::No);
    StartOptions again = pv::app::PrepareStart(2, argv3);
    EXPECT_TRUE(again.uninstalled_mode);
    EXPECT_TRUE(again.image_path.empty());
    EXPECT_EQ(modal.Asked().size(), 3u);
    EXPECT_EQ(modal.Unanswered(), 0);
}

// The mask brush on the picture: "Draw Mask" opens the mask editor at once;
// two strokes are painted through the picture window's mouse, Ctrl+Z (the
// menu's Undo while the editor is open) takes only the second one back and
// leaves the picture's history alone; after Accept a Levels change applies
// under the first stroke only.
TEST_F(EditorTest, MaskBrushStrokesLimitAFunctionToThePaintedArea) {
    const std::string photo = dir_ + "/photo.jpg";
    pv::LoadedImage opened = MakeJpeg(photo, 200, 150);
    RunEditor(Options(photo), [&](Editor& e) {
        Command(e, cmd::Invert);  // a step in the history: the menu's Undo is live
        const pv::WorkImage inverted = Copy(e.Document()->Work());
        Command(e, 5003, false);  // Open User Draw Mask
        ASSERT_NE(Await("MaskBrushWindow"), 0);
        AwaitIdle();
        const WindowId image = e.ImageWindow();
        int w = 0, h = 0;
        mgr->GetClientSize(image, &w, &h);
        auto stroke = [&](int y) {
            ASSERT_TRUE(plat::InjectMouse(H(image), plat::InjectMouseKind::Down, w / 4, y));
            for (int x = w / 4; x <= 3 * w / 4; x += 4) plat::InjectMouse(H(image), plat::InjectMouseKind::Move, x, y);
            plat::InjectMouse(H(image), plat::InjectMouseKind::Up, 3 * w / 4, y);
            AwaitIdle();
        };
        stroke(h / 2);
        stroke(h / 6);
        Grab(mgr->FindByName("MaskBrushWindow"), pvtest::ShotPath("pictavio_mask_editor.png"));
        ASSERT_TRUE(plat::InjectMenuCommand(H(e.MainWindow()), cmd::Undo));  // Ctrl+Z
        AwaitIdle();
        EXPECT_TRUE(SamePixels(e.Document()->Work(), inverted));
        EXPECT_EQ(e.MenuItemText(cmd::Undo), "&Undo Invert Image");
        ClickNamed("MaskBrushAccept");
        ASSERT_NE(Await("DrawMaskEdit"), 0);
        const int before = e.CommandsDone();
        Command(e, cmd::Levels, false);
        ASSERT_NE(Await("LEVELSPanel"), 0);
        SetSlider("LevelsHighs", 100);
        ClickNamed("LEVELSDone");
        WaitDone(e, before);

        auto at = [&](int x, int y) {
            int c = 0, r = 0;
            EXPECT_TRUE(e.Document()->DisplayToPicture(x, y, &c, &r));
            return std::pair<const uint16_t*, const uint16_t*>(e.Document()->Work().Row(r) + 3 * c,
                                                               inverted.Row(r) + 3 * c);
        };
        const auto [first, first_was] = at(w / 2, h / 2);
        EXPECT_GT(first[1], first_was[1] + 1000);  // painted: brightened
        const auto [second, second_was] = at(w / 2, h / 6);
        EXPECT_EQ(second[1], second_was[1]);  // undone stroke: unchanged
        const auto [corner, corner_was] = at(w - 3, h - 3);
        EXPECT_EQ(corner[1], corner_was[1]);
        Exit(e);
    });
}

// The quick edit box: a neutral Accept records nothing; a saturation move
// previews on the display only and Accept records one step with the
// engine's pixels; a tool-strip click with unapplied settings asks whether
// to apply them (No drops them) and then carries out the tool's command.
TEST_F(EditorTest, QuickEditBoxAppliesOneStepAndHandsToolClicksOn) {
    const std::string photo = dir_ + "/photo.jpg";
    pv::LoadedImage opened = MakeJpeg(photo, 120, 80);
    RunEditor(Options(photo), [&](Editor& e) {
        EXPECT_TRUE(e.MenuItemEnabled(cmd::QuickEdit));
        int before = e.CommandsDone();
        Command(e, cmd::QuickEdit, false);
        ASSERT_NE(Await("QUICKEDITPanel"), 0);
        ClickNamed("QUICKEDITDone");
        WaitDone(e, before);
        EXPECT_FALSE(e.Document()->Store().Menus().undo_enabled);

        before = e.CommandsDone();
        Command(e, cmd::QuickEdit, false);
        ASSERT_NE(Await("QUICKEDITPanel"), 0);
        SetSlider("QESaturationT", 150, 201);  // saturation 50
        EXPECT_TRUE(SamePixels(e.Document()->Work(), opened.image16));
        Grab(mgr->FindByName("QUICKEDITPanel"), pvtest::ShotPath("pictavio_quick_edit_box.png"));
        ClickNamed("QUICKEDITDone");
        WaitDone(e, before);
        pv::QuickEditSettings s;
        s.saturation = 50;
        pv::WorkImage expected = Copy(opened.image16);
        pv::ApplyQuickEdit(pv::QuickEditApply(s, nullptr), expected);
        EXPECT_TRUE(SamePixels(e.Document()->Work(), expected));
        EXPECT_EQ(e.MenuItemText(cmd::Undo), "&Undo Quick Edit Box Apply");

        // The box keeps the tool strip; its click goes through the apply question.
        before = e.CommandsDone();
        Command(e, cmd::QuickEdit, false);
        ASSERT_NE(Await("QUICKEDITPanel"), 0);
        SetSlider("QESaturationT", 60, 201);
        modal.AnswerMessage(plat::answer::No);
        ClickNamed("Tool9");
        ASSERT_NE(Await("REMOVECOLORCASTPanel"), 0);
        ASSERT_FALSE(Messages().empty());
        EXPECT_NE(Messages().back().text.find("have not been applied"), std::string::npos);
        ClickNamed("REMOVECOLORCASTCancel");
        WaitDone(e, before);
        EXPECT_TRUE(SamePixels(e.Document()->Work(), expected));
        Exit(e);
    });
}

// Pro Quick Edit's rotate buttons turn the picture at once. Two left turns
// and Cancel leave the picture as it was; one or three turns and Accept
// record one step whose picture is turned (its size exchanged) and whose
// undo gives back the picture as it was, in its orientation.
TEST_F(EditorTest, ProQuickEditTurnsTheResultWithTheDocument) {
    const std::string photo = dir_ + "/photo.jpg";
    pv::LoadedImage opened = MakeJpeg(photo, 96, 64);
    RunEditor(Options(photo), [&](Editor& e) {
        int before = e.CommandsDone();
        Command(e, 3019, false);
        ASSERT_NE(Await("PROQUICKEDITPanel"), 0);
        ClickNamed("ProLeftQuickLess");
        ClickNamed("ProLeftQuickLess");
        EXPECT_FALSE(SamePixels(e.Document()->Work(), opened.image16));  // turned half round
        Grab(mgr->FindByName("PROQUICKEDITPanel"), pvtest::ShotPath("pictavio_pro_quick_edit.png"));
        ClickNamed("PROQUICKEDITCancel");
        WaitDone(e, before);
        EXPECT_TRUE(SamePixels(e.Document()->Work(), opened.image16));
        EXPECT_EQ(e.MenuItemText(cmd::Undo), "&Undo");

        for (const int turns : {1, 3}) {
            SCOPED_TRACE(turns);
            before = e.CommandsDone();
            Command(e, 3019, false);
            ASSERT_NE(Await("PROQUICKEDITPanel"), 0);
            for (int i = 0; i < turns; ++i) ClickNamed("ProRightQuickLess");
            EXPECT_EQ(e.Document()->Work().width(), 64);
            ClickNamed("PROQUICKEDITDone");
            WaitDone(e, before);
            EXPECT_EQ(e.Document()->Work().width(), 64);
            EXPECT_EQ(e.Document()->Work().height(), 96);
            EXPECT_EQ(e.MenuItemText(cmd::Undo), "&Undo Pro Quick Edit");
            Command(e, cmd::Undo);
            EXPECT_TRUE(SamePixels(e.Document()->Work(), opened.image16));
        }
        Exit(e);
    });
}

// The view tools: the wheel zooms by the step table, the keys 1 and 0, the
// strip's buttons and slider, the split view with its swap, and a change of
// size turning the split into a before-and-after view.
TEST_F(EditorTest, ViewToolsZoomCompareAndFollowTheSize) {
    const std::string photo = dir_ + "/photo.jpg";
    MakeJpeg(photo, 1600, 1200);
    RunEditor(Options(photo), [&](Editor& e) {
        pv::app::EditorDocument* d = e.Document();
        ASSERT_NE(d, nullptr);
        ASSERT_NE(e.Strip(), nullptr);
        const int fitted = d->FittedZoom();
        EXPECT_EQ(d->LastView().zoom, fitted);
        const auto wait_zoom = [&](int zoom) {
            const auto start = steady_clock::now();
            while (d->LastView().zoom != zoom && steady_clock::now() - start < seconds(10))
                std::this_thread::sleep_for(milliseconds(5));
            AwaitIdle();
            return d->LastView().zoom;
        };
        // One notch up over the picture: the next step of the table.
        const WindowId image = e.ImageWindow();
        ASSERT_TRUE(plat::InjectMouse(H(image), plat::InjectMouseKind::Wheel, 40, 30, plat::kButtonNone, 0, 120));
        EXPECT_EQ(wait_zoom(pv::ZoomStepFrom(fitted, true)), pv::ZoomStepFrom(fitted, true));
        ASSERT_TRUE(plat::InjectMouse(H(image), plat::InjectMouseKind::Wheel, 40, 30, plat::kButtonNone, 0, -120));
        EXPECT_EQ(wait_zoom(pv::ZoomStepFrom(pv::ZoomStepFrom(fitted, true), false)),
                  pv::ZoomStepFrom(pv::ZoomStepFrom(fitted, true), false));
        ASSERT_TRUE(plat::InjectKey(H(image), '1', 0, "1"));
        EXPECT_EQ(wait_zoom(10000), 10000);
        ClickNamed("StripZoomOut");
        EXPECT_EQ(wait_zoom(9000), 9000);
        ASSERT_TRUE(plat::InjectKey(H(image), '0', 0, "0"));
        EXPECT_EQ(wait_zoom(fitted), fitted);

        // Split: the picture as opened over the left half, then the right.
        const auto wait_for = [&](const std::function<bool()>& done) {
            const auto start = steady_clock::now();
            while (!done() && steady_clock::now() - start < seconds(10)) std::this_thread::sleep_for(milliseconds(5));
            AwaitIdle();
            return done();
        };
        using C = pv::app::EditorDocument::Compare;
        ClickNamed("StripView3");
        EXPECT_TRUE(wait_for([&] { return d->Comparison() == C::SplitColumns; }));
        ASSERT_NE(d->OriginalWindow(), 0u);
        EXPECT_TRUE(plat::IsVisible(H(d->OriginalWindow())));
        ClickNamed("StripSwap");
        EXPECT_TRUE(wait_for([&] { return d->SplitSwapped(); }));
        // A quarter turn changes the size: the split becomes side by side.
        Command(e, cmd::Rotate90);
        EXPECT_EQ(d->Comparison(), C::SideBySide);
        EXPECT_FALSE(d->SameSize());
        ClickNamed("StripView0");
        EXPECT_TRUE(wait_for([&] { return d->Comparison() == C::None; }));
        // Tips: the strip's wait a second while interactive tips are on,
        // Undo and Redo 300 ms; shown, they are the table's texts.
        EXPECT_EQ(e.ShowTip(pv::app::kTipZoomIn, 10), 1000);
        EXPECT_EQ(e.ShowTip(cmd::Undo, 10), 300);
        EXPECT_EQ(e.ShowTip(pv::app::kTipSwapHalves, 1), 1);
        e.ShowTip(pv::app::kTipSwapHalves, 0);
        EXPECT_STREQ(pv::app::StripTipText(pv::app::kTipZoomIn), "Increase the image magnification");
        EXPECT_FALSE(plat::IsVisible(H(d->OriginalWindow())));
        Exit(e);
    });
}

}  // namespace
}  // namespace pvtest
