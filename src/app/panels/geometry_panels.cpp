/*
 * Runs the crop, border and resize panels through the panel runner: each builds a PanelDefinition
 * (window shape, layout tables, control bindings and the built, refreshed and accept callbacks)
 * around a session object holding the function's settings, then `RunPanel` drives it and returns
 * the PanelOutcome. Sessions supply the preview drawn on the picture, mouse handling, Reset and,
 * on Done, a PictureChange whose `apply` edits the WorkImage as one undo step. Bindings read and
 * write the session through lambdas, and the refreshed callbacks redraw text that changes while
 * the panel is open.
 */
#include "app/panels/geometry_panels.h"

#include "app/panels/panel_runner.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geometry/border.h"
#include "geometry/crop.h"
#include "geometry/resample.h"
#include "geometry/resize_session.h"
#include "platform/qt/platform.h"
#include "platform/sys/error_tag.h"

namespace pv::app {

using platform::Rgb;
using ui::LayoutRecord;

namespace {

constexpr int kRadioStyle = 15;
constexpr int kCheckStyle = 5;
const ui::Color kSectionTitle = Rgb(255, 96, 96);
const ui::Color kSectionPlain = Rgb(230, 236, 248);
const ui::Color kValueBlue = Rgb(150, 190, 255);

// A line of text the panel changes while it is open: the area is cleared to
// the panel's background first.
void DrawValueText(PanelHost& host, ui::WindowId panel, int x, int y, int width, const std::string& text,
                   ui::Color colour = kValueBlue) {
    ui::WindowManager& wm = host.wm;
    // An 18-pixel-high strip is cleared to the theme's background so a shorter new value leaves no
    // trace of the old one.
    wm.DrawRectangle(panel, x, y, width, 18, host.theme.panel_frame.background, ui::kNoColor);
    wm.SetFont(panel, "ProgramDefaultSmall");
    wm.SetColors(panel, colour, ui::kNoColor);
    wm.SetBackgroundMode(panel, false);
    wm.SetScrolling(panel, false);
    wm.SetTextCursor(panel, x, y);
    wm.DrawRichText(panel, text);
    wm.SetScrolling(panel, true);
    wm.SetBackgroundMode(panel, true);
    wm.SetFont(panel, "ProgramDefault");
}

// The WorkImage reduced to width x height, as 8-bit samples.
WorkImage8 ReducedPicture(const WorkImage& src, int width, int height, const ErrorTag& tag) {
    WorkImage small;
    ResampleAreaAverage(src, width, height, small, false, tag);
    WorkImage8 out;
    Narrow16To8(small, out);
    return out;
}

// Writes one BGR pixel, clipping out-of-range positions, so edge lines may run past the picture.
void PutPixel(DisplayImage& d, int x, int row, uint8_t b, uint8_t g, uint8_t r) {
    if (x < 0 || row < 0 || x >= d.columns() || row >= d.rows()) return;
    uint8_t* p = d.Row(row) + size_t(x) * 3;
    p[0] = b, p[1] = g, p[2] = r;
}

// ===========================================================================
// Crop

std::vector<LayoutRecord> CropTable() {
    return {
        ui::LayoutFramedBox(8, 8, 288, 76, "Crop Dimensions ", "ProgramDefaultSmall", kSectionTitle),
        ui::LayoutText(22, 32, "ProgramDefaultSmall", "Width", kPanelLabel),
        ui::LayoutText(22, 58, "ProgramDefaultSmall", "Height", kPanelLabel),
        ui::LayoutFramedBox(8, 92, 288, 48, "Entry Method ", "ProgramDefaultSmall", kSectionTitle),
        ui::Named(PanelCheckBox(20, 112, kRadioStyle, "Pixels  "), "CropPixels"),
        ui::Named(PanelCheckBox(110, 112, kRadioStyle, "Inches  "), "CropInches"),
        ui::Named(PanelCheckBox(200, 112, kRadioStyle, "cm  "), "CropCm"),
        ui::LayoutFramedBox(8, 148, 288, 76, "Preview ", "ProgramDefaultSmall", kSectionTitle),
        ui::Named(PanelCheckBox(20, 196, kCheckStyle, "Preview as bordered postcard  "), "CropPostcard"),
        ui::LayoutEnd(),
    };
}

// The crop function in the panel runner. The whole picture is fitted in the
// image window, so the shown view's pixels are the rectangle's.
class CropPanelSession final : public PanelSession {
public:
    CropPanelSession(int image_width, int image_height, double ppi, int view_width, int view_height)
        : s_(image_width, image_height, ppi, view_width, view_height) {}
    CropSession& settings() { return s_; }
    void Reset() override { s_.Clear(); }

    // The picture with the rectangle: outside it dimmed, its edge a dashed
    // black and white line that shows on any picture.
    void Preview(const DisplayImage& base, DisplayImage& shown) override {
        int l, t, r, b;
        s_.ViewRectangle(&l, &t, &r, &b);
        const bool any = s_.has_selection();
        const int cols = base.columns(), rows = base.rows();
        for (int row = 0; row < rows; ++row) {
            const uint8_t* src = base.Row(row);
            uint8_t* dst = shown.Row(row);
            const int y = rows - 1 - row;  // window row
            if (!any) {
                std::memcpy(dst, src, size_t(cols) * 3);
                continue;
            }
            for (int x = 0; x < cols; ++x) {
                const bool inside = y >= t && y <= b && x >= l && x <= r;
                for (int c = 0; c < 3; ++c) dst[3 * x + c] = inside ? src[3 * x + c] : uint8_t(src[3 * x + c] / 2);
            }
        }
        if (!any) return;
        // Alternates every 4 pixels: coordinates 0 to 3 are white, 4 to 7 black; dashes follow
        // picture coordinates, not the rectangle's corner.
        auto dash = [](int i) { return ((i / 4) & 1) ? uint8_t(0) : uint8_t(255); };
        for (int x = l; x <= r; ++x) {
            const uint8_t v = dash(x);
            PutPixel(shown, x, rows - 1 - t, v, v, v);
            PutPixel(shown, x, rows - 1 - b, v, v, v);
        }
        for (int y = t; y <= b; ++y) {
            const uint8_t v = dash(y);
            PutPixel(shown, l, rows - 1 - y, v, v, v);
            PutPixel(shown, r, rows - 1 - y, v, v, v);
        }
    }

    // True tells the runner the event was used; plain moves are passed on.
    bool OnMouse(const PictureMouse& m) override {
        switch (m.kind) {
        case PictureMouseKind::Press: s_.MouseDown(m.window_x, m.window_y); return true;
        case PictureMouseKind::Drag: s_.MouseMove(m.window_x, m.window_y); return true;
        // The release position is applied before the drag ends, so the final edge is where the
        // button came up.
        case PictureMouseKind::Release:
            s_.MouseMove(m.window_x, m.window_y);
            s_.MouseUp();
            return true;
        case PictureMouseKind::Move: return false;
        }
        return false;
    }

    // With no rectangle a default PictureChange is returned.
    PictureChange Done() override {
        const std::optional<CropRect> block = s_.Block();
        if (!block) return {};
        const CropRect r = *block;
        PictureChange c;
        c.step = kCropUndoName;
        c.size_changes = true;
        // The new picture is allocated before the old one goes; a failure
        // leaves the picture as it was.
        c.apply = [r](WorkImage& image) { CropImage(image, r, image); };
        return c;
    }

private:
    CropSession s_;
};

// The block full screen (or as a postcard with a white frame) until the
// next click.
void FullScreenCropPreview(PanelHost& host, ui::WindowId panel, const CropSession& session, bool postcard) {
    ui::WindowManager& wm = host.wm;
    const std::optional<CropRect> block = session.Block();
    // No rectangle: only a message, no window.
    if (!block) {
        platform::ShowMessageBox(wm.GetWindowHandle(panel), kNoSelectionText, kNoSelectionCaption,
                                 platform::mb::Ok | platform::mb::IconInformation);
        return;
    }
    const int sw = host.area.screen_width, sh = host.area.screen_height;
    const CropSession::PreviewFit fit = CropSession::FitPreview(block->width, block->height, sw, sh, postcard);
    WorkImage cut;
    CropImage(host.doc.Work(), *block, cut, ErrorTag(Tag::Allocation, "Preview Memory for cropping"));
    const WorkImage8 shown =
        ReducedPicture(cut, fit.width, fit.height, ErrorTag(Tag::Allocation, "sDisplayMemory for crop"));
    // The full-size cut is freed before the window opens; only the reduced copy is drawn.
    cut.Release();
    const ui::WindowId full =
        wm.OpenWindow(0, 0, 0, sw, sh, "Full Screen View", "hidden nocaption noborder nosysmenu notaskbar");
    if (!full) return;
    wm.SetAutoPresent(full, false);
    wm.ClearWindow(full, Rgb(0, 0, 0));
    // Centred on the screen.
    const int x = (sw - fit.width) / 2, y = (sh - fit.height) / 2;
    // The frame is a white rectangle extending `frame` pixels on each side, drawn before the
    // picture covers its middle.
    if (postcard && fit.frame > 0)
        wm.DrawRectangle(full, x - fit.frame, y - fit.frame, fit.width + 2 * fit.frame, fit.height + 2 * fit.frame,
                         Rgb(255, 255, 255), ui::kNoColor);
    wm.DrawPixels(full, x, y, fit.width, fit.height, shown.Data());
    wm.ShowWindowById(full);
    wm.BringToFront(full);
    wm.Present(full);
    // Discards an earlier click so only a new one closes the view.
    wm.WasMouseClicked(full);
    // The next click (or the window's end) closes it.
    while (wm.IsAlive(full) && !wm.IsShutDown()) {
        if (!wm.WaitForEvents(full, "AnyMouse,CloseWindow")) break;
        if (wm.WasMouseClicked(full) || wm.IsCloseRequested(full)) break;
    }
    // The loop can end with the window already gone, so it is destroyed only while alive.
    if (wm.IsAlive(full)) wm.DestroyWindowById(full);
    // Focus returns to the panel afterwards.
    wm.BringToFront(panel);
}

// ===========================================================================
// Add border

std::vector<LayoutRecord> BorderTable() {
    const ui::Color blue = kValueBlue;
    return {
        ui::LayoutFramedBox(8, 8, 288, 70, "Image Dimensions ", "ProgramDefaultSmall", kSectionPlain),
        ui::LayoutText(20, 28, "ProgramDefaultSmall", "Width {/}=", blue),
        ui::LayoutText(20, 50, "ProgramDefaultSmall", "Height {/}=", blue),
        ui::LayoutText(150, 28, "ProgramDefaultSmall", "New Width {/}=", blue),
        ui::LayoutText(150, 50, "ProgramDefaultSmall", "New Height {/}=", blue),
        ui::LayoutGroup(0.0, 6, 84, 292, 88, true, "Adjust Border Width ", kSectionTitle),
        ui::Named(ui::LayoutSlider(0, 30, 0, 0), "BorderWidth"),
        ui::LayoutFramedBox(8, 178, 288, 50, "Color Selection ", "ProgramDefaultSmall", kSectionPlain),
        ui::Named(PanelCheckBox(20, 198, kRadioStyle, "White"), "BorderWhite"),
        ui::Named(PanelCheckBox(90, 198, kRadioStyle, "Black"), "BorderBlack"),
        ui::LayoutFramedBox(8, 234, 288, 44, "Display Type ", "ProgramDefaultSmall", kSectionPlain),
        ui::Named(PanelCheckBox(20, 252, kRadioStyle, "Pixels"), "BorderPixels"),
        ui::Named(PanelCheckBox(110, 252, kRadioStyle, "Inches"), "BorderInches"),
        ui::Named(PanelCheckBox(200, 252, kRadioStyle, "cm"), "BorderCm"),
        ui::LayoutEnd(),
    };
}

// ===========================================================================
// Resize

std::vector<LayoutRecord> ResizeTable() {
    return {
        ui::LayoutFramedBox(8, 8, 288, 56, "Current Info", "ProgramDefaultSmall", kSectionPlain),
        ui::LayoutFramedBox(8, 70, 288, 90, "New Dimensions", "ProgramDefaultSmall", kSectionTitle),
        ui::LayoutText(16, 92, "ProgramDefaultSmall", "Width", kPanelLabel),
        ui::LayoutText(16, 118, "ProgramDefaultSmall", "Height", kPanelLabel),
        ui::LayoutText(150, 92, "ProgramDefaultSmall", "Percent", kPanelLabel),
        ui::Named(PanelCheckBox(16, 166, kCheckStyle, "Keep Image Proportions "), "ResizeKeep"),
        ui::LayoutFramedBox(8, 190, 288, 44, "Entry Method", "ProgramDefaultSmall", kValueBlue),
        ui::Named(PanelCheckBox(20, 208, kRadioStyle, "Pixels  "), "ResizePixels"),
        ui::Named(PanelCheckBox(110, 208, kRadioStyle, "Inches  "), "ResizeInches"),
        ui::Named(PanelCheckBox(200, 208, kRadioStyle, "cm  "), "ResizeCm"),
        ui::LayoutEnd(),
    };
}

// The resize function in the panel runner: the new size as one undo step
// when it differs; the resolution is handed back with the outcome.
class ResizePanelSession final : public PanelSession {
public:
    // Holds the original size and resolution; `s_` tracks the new values typed in the panel.
    ResizePanelSession(int width, int height, double resolution) : s_(width, height, resolution) {}
    ResizeSession& settings() { return s_; }
    void Reset() override { s_.Reset(); }
    // The picture is shown unchanged: resizing has no pixel preview.
    void Preview(const DisplayImage& base, DisplayImage& shown) override {
        for (int r = 0; r < base.rows(); ++r) std::memcpy(shown.Row(r), base.Row(r), size_t(base.columns()) * 3);
    }
    PictureChange Done() override {
        if (!s_.SizeChanged()) return {};  // at most a new resolution: no undo step
        const int w = int(s_.new_width()), h = int(s_.new_height());
        PictureChange c;
        c.step = kResizeUndoName;
        c.size_changes = true;
        // Resamples in place to the accepted size, captured by value.
        c.apply = [w, h](WorkImage& image) {
            ResampleAreaAverage(image, w, h, image, false, ErrorTag(Tag::Allocation, "", "Could not allocate Memory"));
        };
        return c;
    }

private:
    ResizeSession s_;
};

}  // namespace

PanelOutcome RunCropPanel(PanelHost& host) {
    // The whole picture fitted in the image window is the view the
    // rectangle is drawn on.
    EditorDocument& doc = host.doc;
    // The view is refitted first so `LastView` holds the whole fitted picture the rectangle is
    // drawn on.
    doc.RefitView();
    const ViewResult& v = doc.LastView();
    const WorkImage& w = doc.Work();
    // View sizes are raised to at least 1.
    CropPanelSession session(w.width(), w.height(), doc.Resolution(), std::max(1, v.display_width),
                             std::max(1, v.display_height));
    CropSession& s = session.settings();
    // The unit is mirrored in a shared atomic because the key filter reads it on the UI thread;
    // each lambda holds its own pointer copy.
    auto unit_now = std::make_shared<std::atomic<int>>(int(LengthUnit::kPixels));
    bool postcard = false;

    PanelDefinition d("Crop Image", "CROP", kCropTipsPopup, kCropInstructionsPopup);
    d.shape.width = 304;
    d.shape.height = 318;
    d.shape.floating = true;
    d.shape.views = false;
    d.shape.reset = false;
    d.shape.done_kind = ui::kButtonAccept;
    d.shape.views_y = 232;
    d.shape.options_y = 238;
    d.shape.buttons_y = 276;
    std::vector<LayoutRecord> table = CropTable();
    // Inserted before the table's last record so `LayoutEnd` stays the terminator.
    table.insert(table.end() - 1, ui::Named(ui::LayoutPushButton(20, 166, 120, 0, ui::kButtonApply), "CropPreview"));
    d.tables = {PanelTable(std::move(table))};

    // The filter chooses which keys the fields accept from the current unit.
    auto key = [unit_now](char c) { return SizeFieldAcceptsKey(c, LengthUnit(unit_now->load())); };
    auto unit = [&s] { return int(s.unit()); };
    // Both the session and the atomic copy change together so the filter follows the radio
    // buttons.
    auto set_unit = [&s, unit_now](int u) {
        s.SetUnit(LengthUnit(u));
        unit_now->store(u);
    };
    // Set by `built` once the panel exists; the Preview button reads it by reference, so a click
    // before then would pass 0.
    ui::WindowId panel_window = 0;
    d.bindings = {
        BindText(
            "CropWidth", 90, 28, 110, [&s] { return s.WidthText(); }, [&s](const std::string& t) { s.TypeWidth(t); },
            key),
        BindText(
            "CropHeight", 90, 54, 110, [&s] { return s.HeightText(); },
            [&s](const std::string& t) { s.TypeHeight(t); }, key),
        BindRadio("CropPixels", unit, set_unit, int(LengthUnit::kPixels)),
        BindRadio("CropInches", unit, set_unit, int(LengthUnit::kInches)),
        BindRadio("CropCm", unit, set_unit, int(LengthUnit::kCentimetres)),
        BindCheck("CropPostcard", &postcard),
        BindButton(
            "CropPreview", [&] { FullScreenCropPreview(host, panel_window, s, postcard); }, "Preview"),
    };
    d.built = [&](PanelRun& run) { panel_window = run.frame().window(); };
    // No rectangle (or a click without a drag): said, and the panel stays.
    d.accept = [&](PanelRun& run) {
        if (s.Block()) return true;
        platform::ShowMessageBox(host.wm.GetWindowHandle(run.frame().window()), kNoSelectionText,
                                 kNoSelectionCaption, platform::mb::Ok | platform::mb::IconInformation);
        return false;
    };
    return RunPanel(host, session, std::move(d));
}

PanelOutcome RunBorderPanel(PanelHost& host) {
    // The preview is the whole picture fitted in the image window, with
    // room for the widest border around it.
    EditorDocument& doc = host.doc;
    doc.RefitView();
    const ViewResult& v = doc.LastView();
    const WorkImage& w = doc.Work();
    // The fitted preview leaves room on both sides for the widest border plus 2 pixels.
    const int room = 2 * (BorderSession::kMaxValue + 2);
    const FitSize f = FitPictureInto(w.width(), w.height(), v.display_width - room, v.display_height - room);
    BorderPanelSession session(
        w.width(), w.height(), doc.Resolution(),
        ReducedPicture(w, f.width, f.height, ErrorTag(Tag::Allocation, "m_sFileMemory for Crop")));
    BorderSession& s = session.settings();

    PanelDefinition d("Add Border", "BORDER", kBorderTipsPopup, kBorderInstructionsPopup);
    d.shape.width = 304;
    d.shape.height = 356;
    d.shape.floating = true;
    d.shape.views = false;
    d.shape.reset = false;
    d.shape.done_kind = ui::kButtonAccept;
    d.shape.views_y = 284;
    d.shape.options_y = 284;
    d.shape.buttons_y = 318;
    std::vector<LayoutRecord> table = BorderTable();
    table.insert(table.end() - 1, ui::Named(ui::LayoutPushButton(160, 194, 80, 0, ui::kButtonApply), "BorderChoose"));
    d.tables = {PanelTable(std::move(table))};

    // White 0, black 1, any other colour 2.
    auto colour_kind = [&s] {
        const Rgb8 c = s.colour();
        return c == Rgb8{255, 255, 255} ? 0 : c == Rgb8{0, 0, 0} ? 1 : 2;
    };
    // Other kinds are ignored; only the two radio values set a colour.
    auto set_colour_kind = [&s](int k) {
        if (k == 0) s.SetColour(Rgb8{255, 255, 255});
        if (k == 1) s.SetColour(Rgb8{0, 0, 0});
    };
    auto unit = [&s] { return int(s.unit()); };
    auto set_unit = [&s](int u) { s.SetUnit(LengthUnit(u)); };
    ui::WindowId panel_window = 0;
    d.bindings = {
        BindSlider("BorderWidth", [&s] { return s.value(); }, [&s](int v) { s.SetValue(v); },
                   BorderSession::kMaxValue + 1,
                   [](int v) { return ui::SliderLabel{"Percent ", std::to_string(v) + "%    "}; }),
        BindRadio("BorderWhite", colour_kind, set_colour_kind, 0),
        BindRadio("BorderBlack", colour_kind, set_colour_kind, 1),
        BindRadio("BorderPixels", unit, set_unit, int(LengthUnit::kPixels)),
        BindRadio("BorderInches", unit, set_unit, int(LengthUnit::kInches)),
        BindRadio("BorderCm", unit, set_unit, int(LengthUnit::kCentimetres)),
        BindButton(
            "BorderChoose",
            [&s, &host, &panel_window] {
                // The dialog starts from the current colour, and the session changes only when it
                // returns true.
                const Rgb8 c = s.colour();
                platform::Color chosen = Rgb(c.red, c.green, c.blue);
                if (platform::ChooseColorDialog(host.wm.GetWindowHandle(panel_window), "Border Color", chosen))
                    s.SetColour(Rgb8{uint8_t(platform::RedOf(chosen)), uint8_t(platform::GreenOf(chosen)),
                                     uint8_t(platform::BlueOf(chosen))});
            },
            "Choose "),
    };
    // The sizes and the colour swatch follow every change.
    d.built = [&](PanelRun& run) { panel_window = run.frame().window(); };
    // Redrawn after every change: the four sizes in the chosen unit, then the colour swatch,
    // presented once at the end.
    d.refreshed = [&](PanelRun& run) {
        const ui::WindowId p = run.frame().window();
        DrawValueText(host, p, 80, 28, 66, s.SizeText(s.image_width()));
        DrawValueText(host, p, 80, 50, 66, s.SizeText(s.image_height()));
        DrawValueText(host, p, 236, 28, 56, s.SizeText(s.NewWidth()));
        DrawValueText(host, p, 236, 50, 56, s.SizeText(s.NewHeight()));
        // A 22 x 22 black square holding a 20 x 20 square of the colour.
        const Rgb8 c = s.colour();
        // The 1-pixel black frame is the outer rectangle with the colour drawn 1 pixel inside it.
        host.wm.DrawRectangle(p, 254, 195, 22, 22, Rgb(0, 0, 0), ui::kNoColor);
        host.wm.DrawRectangle(p, 255, 196, 20, 20, Rgb(c.red, c.green, c.blue), ui::kNoColor);
        host.wm.Present(p);
    };
    return RunPanel(host, session, std::move(d));
}

PanelOutcome RunResizePanel(PanelHost& host) {
    const WorkImage& work = host.doc.Work();
    ResizePanelSession session(work.width(), work.height(), host.doc.Resolution());
    ResizeSession& s = session.settings();
    // The unit as the key filters (on the UI thread) read it.
    auto unit_now = std::make_shared<std::atomic<int>>(int(s.unit()));

    PanelDefinition d("Resize Image", "RESIZE", kResizeTipsPopup, kResizeInstructionsPopup);
    d.shape.width = 304;
    d.shape.height = 318;
    d.shape.floating = true;
    d.shape.views = false;
    d.shape.done_kind = ui::kButtonAccept;
    d.shape.views_y = 240;
    d.shape.options_y = 242;
    d.shape.buttons_y = 278;
    // The Percent box is there only while the proportions are kept.
    d.tables = {PanelTable(ResizeTable()),
                PanelTable({ui::LayoutEnd()}, [&s] { return s.keep_proportions(); })};

    auto length_key = [unit_now](char c) { return SizeFieldAcceptsKey(c, LengthUnit(unit_now->load())); };
    // The percent and resolution fields accept the keys of a whole pixel count whatever unit is
    // chosen.
    auto whole_key = [](char c) { return SizeFieldAcceptsKey(c, LengthUnit::kPixels); };
    auto unit = [&s] { return int(s.unit()); };
    auto set_unit = [&s, unit_now](int u) {
        s.SetUnit(LengthUnit(u));
        unit_now->store(u);
    };
    ControlBinding width = BindText(
        "ResizeWidth", 70, 88, 65, [&s] { return s.WidthText(); }, [&s](const std::string& t) { s.TypeWidth(t); },
        length_key);
    width.focus = true;  // the Width box has the focus, its text selected
    ControlBinding percent = BindText(
        "ResizePercent", 215, 88, 65, [&s] { return s.PercentText(); },
        [&s](const std::string& t) { s.TypePercent(t); }, whole_key);
    // Ties the Percent field to the conditional table, so it shows only while proportions are
    // kept.
    percent.table = 1;
    d.bindings = {
        width,
        BindText(
            "ResizeHeight", 70, 114, 65, [&s] { return s.HeightText(); },
            [&s](const std::string& t) { s.TypeHeight(t); }, length_key),
        percent,
        BindText(
            "ResizeResolution", 150, 136, 65, [&s] { return s.ResolutionText(); },
            [&s](const std::string& t) {
                // An empty resolution field leaves the resolution as it was.
                if (!t.empty()) s.TypeResolution(t);
            },
            whole_key),
        BindCheck("ResizeKeep", [&s] { return s.keep_proportions(); }, [&s](bool on) { s.SetKeepProportions(on); }),
        BindRadio("ResizePixels", unit, set_unit, int(LengthUnit::kPixels)),
        BindRadio("ResizeInches", unit, set_unit, int(LengthUnit::kInches)),
        BindRadio("ResizeCm", unit, set_unit, int(LengthUnit::kCentimetres)),
    };
    d.refreshed = [&](PanelRun& run) {
        const ui::WindowId p = run.frame().window();
        DrawValueText(host, p, 20, 26, 110, "Current Width = ", kPanelLabel);
        DrawValueText(host, p, 130, 26, 120, std::to_string(s.current_width()));
        DrawValueText(host, p, 20, 44, 110, "Current Height = ", kPanelLabel);
        DrawValueText(host, p, 130, 44, 120, std::to_string(s.current_height()));
        DrawValueText(host, p, 220, 138, 72, s.ResolutionLabel(), kPanelLabel);
        host.wm.Present(p);
    };
    // A size the editor cannot hold is refused with a message; the panel stays.
    d.accept = [&](PanelRun& run) {
        // An unchanged size is accepted without the check; a resolution change alone needs none.
        if (!s.SizeChanged()) return true;
        try {
            // Throws ErrorTagString for a size that cannot be held; the message is composed from
            // that text.
            s.CheckNewSize();
        } catch (const ErrorTagString& e) {
            platform::ShowMessageBox(host.wm.GetWindowHandle(run.frame().window()),
                                     ComposeErrorMessage(e.text()).message, "Resize Image",
                                     platform::mb::Ok | platform::mb::IconInformation);
            return false;
        }
        return true;
    };
    PanelOutcome out = RunPanel(host, session, std::move(d));
    // The resolution is reported only on Done and only if it changed, also when the size stayed
    // the same.
    if (out.done && s.ResolutionChanged()) out.resolution = s.AcceptedResolution();
    return out;
}

}  // namespace pv::app
