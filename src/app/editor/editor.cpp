// The editor's start-up build, its main loop and its services (messages,
// the wait and progress window, tips, the error box).
#include "app/editor/editor.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/editor/editor_services.h"
#include "app/panels/mask_window.h"
#include "app/panels/quick_edit_panel.h"
#include "app/windows/help_windows.h"
#include "app/state/settings.h"
#include "app/editor/tool_menu.h"
#include "app/editor/tool_strip.h"
#include "data/data_store.h"
#include "data/embedded_stores.h"
#include "net/version_check.h"
#include "ui/theme.h"
#include "platform/qt/platform.h"
#include "platform/sys/error_tag.h"

namespace pv::app {

namespace mb = platform::mb;
namespace answer = platform::answer;
using ui::Color;
using ui::kNoColor;
using ui::Rgb;

namespace {

constexpr char kProgramTitle[] = "Pictavio Image Editor";
constexpr int kFirstThingsToDoPopup = 4;
// Timer id and period started on the main window in Build. The timer wakes WaitForEvents (AnyTimer
// is in kMainEvents), so PendingCommand and CollectVersionCheck are polled at least every 200 ms
// even when nothing else happens.
constexpr int kMainTimerId = 1234;
constexpr int kMainTimerMs = 200;
// Event mask passed to WaitForEvents in NextCommand; any event of these kinds ends the wait and
// leads to another PendingCommand pass.
constexpr char kMainEvents[] = "AnyMouse,AnyMenu,CloseWindow,AnyButton,AnyScrollBar,AnyListBox,UserEvent,AnyTimer";
const Color kStartBackground = Rgb(34, 38, 52);
const Color kBandBackground = Rgb(24, 26, 36);

// Pairs a colour name with its value; each pair is registered with the window manager, so drawing
// code names colours as strings. Different names may carry the same value, for example "Y2" and
// "Yellow2".
struct NamedColour {
    const char* name;
    Color value;
};
const NamedColour kColours[] = {
    {"SaveOptionsBlue", Rgb(108, 141, 196)}, {"gray", Rgb(128, 128, 128)},   {"Yellow2", Rgb(220, 220, 128)},
    {"chWhite", Rgb(250, 250, 200)},         {"Y2", Rgb(220, 220, 128)},      {"G2", Rgb(92, 240, 92)},
    {"R2", Rgb(240, 64, 64)},                {"P2", Rgb(250, 100, 230)},      {"LightYellow2", Rgb(128, 255, 128)},
    {"LightBlue2", Rgb(120, 150, 230)},      {"Brown", Rgb(118, 71, 48)},     {"Brown2", Rgb(134, 82, 54)},
    {"Brown3", Rgb(115, 69, 46)},            {"Brown4", Rgb(99, 60, 39)},     {"DarkBlue", Rgb(0, 0, 128)},
};
// Font name and the spec string handed unchanged to AddFont, written as family, size and optional
// style separated by commas.
const std::pair<const char*, const char*> kFonts[] = {
    {"Tahoma17", "Tahoma,17"},
    {"Arial15", "Arial,15,bold"},
    {"Arial14", "Arial,14"},
    {"Arial14Bold", "Arial,14,Bold"},
    {"Arial13Normal", "Arial,13,bold"},
    {"TestFont", "Arial,13,normal"},
    {"ProgramDefault", "Arial,12,normal"},
    {"ProgramDefaultBold", "Arial,12,bold"},
    {"BigFont", "Arial,20,normal"},
    {"BigFont2", "Arial,15,normal"},
    {"BigDialogFont", "Arial,30,normal"},
    {"BigDialogFont2", "Arial,45,normal"},
    {"BigDialogFont3", "Arial,25,normal"},
    {"BigDialogFont4", "Arial,22,normal"},
    {"ProgramDefaultSmallItalic", "Arial,11,italic"},
    {"ProgramDefaultSmall", "Arial,11,bold"},
    {"ProgramDefaultSmallNormal", "Arial,11,normal"},
    {"ProgramDefaultSmallNormalItalic", "Arial,11,italic"},
    {"MaskDialogFont", "Arial,12,bold,italic"},
    {"TinyFont1", "Arial,9"},
    {"TinyFont2", "Arial,10"},
    {"TinyFont2Bold", "Arial,10 bold"},
    {"Newsletterfont", "Arial,17"},
    {"Arial16", "Arial,16"},
};

}  // namespace

// Sets only early defaults; Build later overwrites the settings, either from LoadEditorSettings or
// from the fixed values of the UninstalledMode branch.
Editor::Editor(ui::WindowManager& wm, ui::WindowId root, StartOptions options)
    : wm_(wm), root_(root), options_(std::move(options)), services_(std::make_unique<Services>()) {
    services_->settings.undo_depth = 10;
    services_->settings.jpeg_quality = 9;
}

// The version check is stopped before any other member goes. The main window id is read
// atomically: Run exchanges it to 0 after destroying the window, so the window is not destroyed
// twice. The instruction window was opened inside the main window, so it is checked for life
// before it is destroyed.
Editor::~Editor() {
    if (version_check_) version_check_->Stop();
    mask_window_.reset();
    DropViewTools();
    doc_.reset();
    views_.reset();
    tool_menu_.reset();
    ui::WindowId w = main_window_.load();
    if (w) wm_.DestroyWindowById(w);
    if (wait_window_) wm_.DestroyWindowById(wait_window_);
    if (hover_window_) wm_.DestroyWindowById(hover_window_);
    if (instruction_window_ && wm_.IsAlive(instruction_window_)) wm_.DestroyWindowById(instruction_window_);
}

// Returns 0 when no document is open, the same value the document gives when it has no picture
// window.
ui::WindowId Editor::ImageWindow() const { return doc_ ? doc_->ImageWindow() : 0; }

// ---------------------------------------------------------------------------
// Build

void Editor::RegisterColoursAndFonts() {
    wm_.AddColor("DialogBoxText", Rgb(128, 128, 192));
    // The system button face of the window library, halved.
    const Color face = Rgb(240, 240, 240);
    // Each channel is shifted right by one, so 240 becomes 120 and the colour is Rgb(120, 120,
    // 120).
    wm_.AddColor("DialogSoftText", Rgb(platform::RedOf(face) >> 1, platform::GreenOf(face) >> 1,
                                       platform::BlueOf(face) >> 1));
    for (const NamedColour& c : kColours) wm_.AddColor(c.name, c.value);
    for (const auto& [name, spec] : kFonts) wm_.AddFont(name, spec);
}

// Builds the layout from the main window's client size and origin, falling back to the work-area
// size when the client size comes back as 0. Example: a 1900 pixel wide client on a 1920 screen
// gives screen_width 1900, while a width of 0 keeps 1920. With no client height, usable_height is
// the screen height less the client top. Negative screen coordinates of the client origin are
// clamped to 0.
ImageArea Editor::Area() const {
    ImageArea a;
    a.screen_width = screen_width_;
    a.screen_height = screen_height_;
    const ui::WindowId main = main_window_.load();
    int cw = 0, ch = 0;
    wm_.GetClientSize(main, &cw, &ch);
    const platform::Point p = platform::ClientToScreen(wm_.GetWindowHandle(main), {0, 0});
    a.client_left = std::max(0, p.x);
    a.client_top = std::max(0, p.y);
    if (cw > 0) a.screen_width = std::min(cw, screen_width_);
    a.usable_height = ch > 0 ? ch : screen_height_ - a.client_top;
    // Matches the 30 pixel band that DrawTopBand paints across the top of the window.
    a.top_band = 30;
    a.side_panel = services_->settings.side_panel != 0;
    a.strip_height = ToolStrip::HeightFor(a.Right() - ImageArea::kPanelColumn);
    return a;
}

// Order matters. Colours and fonts are registered before any window draws by name. The main window
// exists before any message box, so boxes have an owner. The theme is loaded before the tool menu
// that takes it, and the menu bar is built before Area measures the client top. Fatal failures are
// thrown as ErrorTag.
void Editor::Build() {
    const platform::Rect screen = platform::WorkArea();
    // If the work area reports no size, 1600 x 1200 is used so that window sizes and positions
    // stay positive.
    screen_width_ = screen.width > 0 ? screen.width : 1600;
    screen_height_ = screen.height > 0 ? screen.height : 1200;

    RegisterColoursAndFonts();
    // Menus, message boxes, file dialogs and tool windows in the colours of
    // the start screen and the panels.
    platform::AppPalette look;
    look.window = kStartBackground;
    look.base = kBandBackground;
    platform::SetAppPalette(look);

    const ui::WindowId main = wm_.OpenWindow(
        root_, 0, 0, screen_width_, screen_height_, kProgramTitle,
        "ocaption noowner hild hide hidden noborder resizeable maximized");
    if (!main) throw ErrorTag(Tag::Allocation, "MainWindow", "Could not open the main window.", ErrorSeverity::Fatal);
    main_window_.store(main);
    // The picture, the tool strip, panels and tool windows belong to the
    // main window: they stay above it and go and come back with it.
    wm_.SetOwnerWindow(main);
    // With close protection on, the close button only raises a request. PendingCommand turns that
    // request into cmd::Exit, so CloseProgram can ask about unsaved changes first.
    wm_.SetCloseProtect(main, true);
    wm_.SetKeyboardWindow(main);

    // Shared by every tip; ShowTip resizes and moves it to fit each tip text.
    hover_window_ = wm_.OpenWindow(root_, 0, 0, 900, 50, "Hover Win", "nocaption,innsersize noborder hide");
    // The instruction window that functions show their steps in (hidden until one does).
    instruction_window_ = wm_.OpenWindow(main, 100, 100, screen_width_, screen_height_, "Instruction Window",
                                         "toolwindow nosysmenu noclose hide");

    // The window is shown before settings are read, because StartVersionCheck and the start
    // notices may open message boxes owned by it.
    wm_.ShowWindowById(main);
    AcceptDrops(main);
    wm_.ClearWindow(main, kStartBackground);

    // Settings: in UninstalledMode nothing is read or written.
    EditorSettings& s = services_->settings;
    RecentFiles& recent = services_->recent;
    if (options_.uninstalled_mode) {
        // Every popup flag is set to the same letter, the update question and notice are switched
        // off, and the recent-file list is kept from writing, so nothing is stored on disk.
        s.popup_flags = std::string(kPopupLetterCount, 'Z');
        s.undo_depth = 10;
        s.update_check = 0;
        s.update_notice = 0;
        recent.SetWriteEnabled(false);
    } else {
        LoadEditorSettings(s);
        recent.Load();
    }

    // One store object serves the theme and the help index, so the embedded
    // theme store is checked and read once.
    const std::span<const uint8_t> theme_bytes = EmbeddedThemeStore();
    DataStore theme_store = DataStore::OpenStore(theme_bytes.data(), theme_bytes.size());
    LoadLook(theme_store);
    LoadHelpDocuments(theme_store);
    BuildMenuBar();
    tool_menu_ = std::make_unique<ToolMenu>(wm_, *theme_);
    {
        // Measured only after BuildMenuBar, so client_top and usable_height already account for
        // the menu bar.
        const ImageArea a = Area();
        tool_menu_->Build(main, screen_width_, a.client_top, a.usable_height);
    }
    // No history exists yet, so both commands start greyed out; RefreshMenus updates them later.
    SetItemEnabled(cmd::Undo, false);
    SetItemEnabled(cmd::Redo, false);
    StartVersionCheck();
    // With its menu bar in place, the window manager fits the window to the
    // screen's free area (frame and desktop panels taken into account).
    platform::Maximize(wm_.GetWindowHandle(main));
    DrawStartScreen();

    // Started only once the start screen is drawn, so timer wake-ups never find an empty window.
    wm_.StartTimer(main, kMainTimerId, kMainTimerMs);
    timer_started_ = true;

    if (recent.format_changed_notice) {
        // The flag is cleared before the box is shown, so the notice appears once.
        recent.format_changed_notice = false;
        ShowMessage(kRecentFormatChangedText, kRecentFormatChangedCaption, mb::Ok | mb::IconInformation);
    }
    // The first steps, once (until the user asks for it not to come back).
    if (options_.first_start_help) ShowPopupHelp(kFirstThingsToDoPopup, kPopupAutomatic);
    // Set last, so the flag only reads true once every step above has succeeded.
    started_.store(true);
}

// Failure first logs the detailed loader error, then throws a fatal tag that carries a short user
// message. The theme is shared between the global current theme and theme_. Each optional picture
// that is missing leaves its member empty, and the drawing code then falls back: text in
// ShowPleaseWait, a gradient in ShowProgress.
void Editor::LoadLook(DataStore& store) {
    // The theme is part of the program: without it no panel can be built.
    auto theme = std::make_shared<ui::Theme>();
    std::string error;
    if (!ui::LoadTheme(store, theme.get(), &error)) {
        ReportError(ErrorTag(Tag::None, "LoadTheme " + error));
        throw ErrorTag(Tag::PGR, "", "Data Files are corrupted.", ErrorSeverity::Fatal);
    }
    ui::SetCurrentTheme(theme);
    theme_ = theme;
    start_screen_.Load(*theme_);
    if (auto wait = theme_->LoadPicture("PLEASEWAIT")) wait_picture_ = std::move(*wait);
    if (auto icon = theme_->LoadPicture("PLEASEWAITLOGO")) wait_icon_ = std::move(*icon);
    if (auto back = theme_->LoadPicture("LOADINGTEMPLATE")) progress_back_ = std::move(*back);
    if (auto bar = theme_->LoadPicture("LOADINGBAR")) progress_bar_ = std::move(*bar);
}

// Both paths freeze painting, draw, then thaw and present, so the screen never shows a half-drawn
// start page.
void Editor::DrawStartScreen() {
    const ui::WindowId main = main_window_.load();
    int cw = 0, ch = 0;
    wm_.GetClientSize(main, &cw, &ch);
    if (cw <= 0) cw = screen_width_;
    if (ch <= 0) ch = screen_height_;
    wm_.FreezePainting(main);
    wm_.ClearWindow(main, kStartBackground, Rgb(12, 14, 22));
    wm_.SetBackgroundMode(main, false);
    start_screen_.ClearHover();
    if (!start_screen_.empty()) {
        // The start picture centred in the window; its "Open a File" area is
        // the element that opens the open dialog.
        const int x = std::max(0, (cw - start_screen_.width()) / 2);
        const int y = std::max(10, (ch - start_screen_.height()) / 2);
        start_screen_.Draw(wm_, main, x, y);
        // Remembered so that DrawNewVersionNotice can place its line above the picture; the text
        // path sets -1 instead, which moves the notice to the top.
        start_screen_top_ = y;
        open_hint_w_ = 0;
        if (new_version_.load()) DrawNewVersionNotice();
        wm_.ThawPainting(main);
        wm_.Present(main);
        return;
    }

    wm_.SetFont(main, "BigDialogFont");
    wm_.SetColors(main, Rgb(220, 224, 240), kNoColor);
    wm_.SetTextCursor(main, 40, 40);
    wm_.DrawRichText(main, kProgramTitle);
    wm_.SetFont(main, "BigFont2");
    wm_.SetColors(main, Rgb(160, 168, 200), kNoColor);
    wm_.SetTextCursor(main, 42, 90);
    wm_.DrawRichText(main, "Open a photograph with File > Open File, or click \"Open a File\" below.");

    // The "Open a File" element: clicking it opens the open dialog.
    wm_.SetFont(main, "Arial15");
    wm_.SetColors(main, Rgb(64, 64, 210), kNoColor);
    open_hint_x_ = 10;
    // With a document behind the page the hint sits higher. Example: a client height of 1000 gives
    // y = 150 with a document and 666 without.
    open_hint_y_ = doc_ ? ch * 3 / 20 : ch * 2 / 3;
    wm_.MeasureText(main, "Open a File", &open_hint_w_, &open_hint_h_);
    // The 4 pixel margin around the text is the same margin that the click test in PendingCommand
    // accepts.
    wm_.DrawRectangle(main, open_hint_x_ - 4, open_hint_y_ - 4, open_hint_w_ + 8, open_hint_h_ + 8,
                      Rgb(200, 204, 236), Rgb(64, 64, 210));
    wm_.SetTextCursor(main, open_hint_x_, open_hint_y_);
    wm_.DrawRichText(main, "Open a File");
    start_screen_top_ = -1;
    if (new_version_.load()) DrawNewVersionNotice();
    // Restores the default font and white text that later drawing on the main window expects.
    wm_.SetFont(main, "programdefault");
    wm_.SetColors(main, Rgb(255, 255, 255), kNoColor);
    wm_.ThawPainting(main);
    wm_.Present(main);
}

// The question is asked only while the setting still reads "not asked". The answer is kept in the
// settings, which CloseProgram saves. If Start fails, the check object is dropped, so
// CollectVersionCheck finds nothing to poll.
void Editor::StartVersionCheck() {
    EditorSettings& s = services_->settings;
    if (options_.uninstalled_mode || !options_.version_check) return;
    if (s.update_check == kUpdateCheckNotAsked) {
        const int a = ShowMessage(kUpdateQuestionText, kUpdateQuestionCaption, mb::YesNo | mb::IconQuestion);
        s.update_check = a == answer::Yes ? kUpdateCheckYes : kUpdateCheckNo;
    }
    if (s.update_check != kUpdateCheckYes) return;
    // The check runs beside the editor: a slow or silent server never holds
    // up the start. The main loop's timer collects the answer.
    version_check_ = std::make_unique<net::BackgroundVersionCheck>();
    if (!version_check_->Start(s.services)) version_check_.reset();
}

// Polled from every PendingCommand pass. The result is read before the check object is released.
// The notice is drawn at once only on the start page; with a document open, new_version_ makes the
// next DrawStartScreen draw it.
void Editor::CollectVersionCheck() {
    if (!version_check_ || !version_check_->Finished()) return;
    const bool newer = version_check_->Result().new_version;
    version_check_.reset();
    if (!newer) return;
    new_version_.store(true);
    if (!doc_) {
        DrawNewVersionNotice();
        wm_.Present(main_window_.load());
    }
}

void Editor::DrawNewVersionNotice() {
    const ui::WindowId main = main_window_.load();
    int cw = 0, ch = 0;
    wm_.GetClientSize(main, &cw, &ch);
    if (cw <= 0) cw = screen_width_;
    wm_.SetFont(main, "ProgramDefault");
    wm_.SetBackgroundMode(main, false);
    wm_.SetColors(main, Rgb(200, 200, 200), kNoColor);
    int tw = 0, th = 0;
    wm_.MeasureText(main, kNewVersionNotice, &tw, &th);
    // Centred in the left 47.5 % of the window, one and a half lines above
    // the start picture (at the top when there is none).
    const int x = std::max(0, (cw * 475 / 1000 - tw) / 2);
    // Example: a client 1920 wide gives a region of 912 pixels; text 300 wide gives x = 306. With
    // a 16 pixel line height, y is 24 pixels above the start picture.
    const int y = start_screen_top_ >= 0 ? std::max(0, start_screen_top_ - th * 3 / 2) : 10;
    wm_.SetTextCursor(main, x, y);
    wm_.DrawRichText(main, kNewVersionNotice);
    wm_.SetColors(main, Rgb(255, 255, 255), kNoColor);
}

// Without a document this draws the start page instead. Otherwise it repaints a 30 pixel band
// naming the file, its size and its source depth, for example "photo.jpg   4000 x 3000   16-bit".
void Editor::DrawTopBand() {
    const ui::WindowId main = main_window_.load();
    if (!doc_) {
        DrawStartScreen();
        return;
    }
    int cw = 0, ch = 0;
    wm_.GetClientSize(main, &cw, &ch);
    wm_.FreezePainting(main);
    wm_.ClearWindow(main, kStartBackground, Rgb(12, 14, 22));
    wm_.DrawRectangle(main, 0, 0, std::max(cw, 1), 30, kBandBackground);
    wm_.SetBackgroundMode(main, false);
    wm_.SetFont(main, "Arial14Bold");
    wm_.SetColors(main, Rgb(220, 220, 128), kNoColor);
    wm_.SetTextCursor(main, 12, 6);
    const WorkImage& w = doc_->Work();
    wm_.DrawRichText(main, doc_->Path() + "   " + std::to_string(w.width()) + " x " + std::to_string(w.height()) +
                               "   " + std::to_string(doc_->SourceDepth()) + "-bit");
    wm_.SetFont(main, "programdefault");
    wm_.SetColors(main, Rgb(255, 255, 255), kNoColor);
    wm_.ThawPainting(main);
    wm_.Present(main);
}

// ---------------------------------------------------------------------------
// Services

int Editor::ShowMessage(const std::string& text, const std::string& caption, unsigned style) {
    const ui::WindowId main = main_window_.load();
    // Before Build opens the main window, or after Run clears it, the box opens with no owner
    // (handle 0).
    return platform::ShowMessageBox(main ? wm_.GetWindowHandle(main) : 0, text, caption, style);
}

// The window is created on first use and shared with ShowProgress. Clearing wait_is_progress_
// makes the next ShowProgress redraw its whole frame instead of only the bar.
void Editor::ShowPleaseWait(const std::string& message) {
    const int w = 420, h = 60;
    if (!wait_window_) {
        wait_window_ = wm_.OpenWindow(root_, screen_width_ / 2 - 200, screen_height_ / 2 - 30, w, h, "Please Wait",
                                      "innersize nocaption toolwindow nosysmenu noclose hidden");
        if (!wait_window_) return;
    }
    if (message.empty() && !wait_picture_.empty()) {
        // The theme's wait picture alone, centred on the screen.
        const int pw = wait_picture_.width, ph = wait_picture_.height;
        wm_.ResizeWindowTo(wait_window_, pw, ph);
        wm_.MoveWindowTo(wait_window_, (screen_width_ - pw) / 2, (screen_height_ - ph) / 2);
        wm_.DrawPixels(wait_window_, 0, 0, pw, ph, wait_picture_.bits.data());
        wait_is_progress_ = false;
        wm_.ShowWindowById(wait_window_);
        wm_.Present(wait_window_);
        return;
    }
    const std::string text = message.empty() ? std::string("Please Wait") : message;
    wm_.SetFont(wait_window_, "BigFont");
    // Markup between braces takes no room.
    std::string plain;
    // Counts brace depth so that marked-up text is measured without its markup: "{b}Saving{/b}"
    // measures as "Saving". A '}' at depth 0 is not markup and stays in the measured text.
    for (size_t i = 0, depth = 0; i < text.size(); ++i) {
        if (text[i] == '{') ++depth;
        else if (text[i] == '}' && depth) --depth;
        else if (!depth) plain += text[i];
    }
    int tw = 0, th = 0;
    wm_.MeasureText(wait_window_, plain, &tw, &th);
    const int icon_w = wait_icon_.empty() ? 0 : wait_icon_.width;
    // Example: text 250 wide with a 40 pixel icon gives 335; short texts are still at least 200
    // wide.
    const int width = std::max(200, tw + icon_w + 45);
    wm_.ResizeWindowTo(wait_window_, width, h);
    wm_.MoveWindowTo(wait_window_, (screen_width_ - width) / 2, screen_height_ / 2 - 30);
    // The window takes the colour of the icon's first stored pixel.
    const Color back = wait_icon_.empty() ? Rgb(40, 44, 72)
                                          : Rgb(wait_icon_.bits[2], wait_icon_.bits[1], wait_icon_.bits[0]);
    wm_.ClearWindow(wait_window_, back);
    if (!wait_icon_.empty())
        wm_.DrawPixels(wait_window_, 10, 2, wait_icon_.width, wait_icon_.height, wait_icon_.bits.data());
    wm_.SetBackgroundMode(wait_window_, false);
    wm_.SetColors(wait_window_, Rgb(255, 255, 255), kNoColor);
    wm_.SetTextCursor(wait_window_, 10 + icon_w + 10, std::max(0, 30 - th / 2));
    wm_.DrawRichText(wait_window_, text);
    wm_.SetPenWidth(wait_window_, 2);
    wm_.DrawRectangle(wait_window_, 0, 0, width, h, kNoColor, Rgb(200, 200, 230));
    wait_is_progress_ = false;
    wm_.ShowWindowById(wait_window_);
    wm_.Present(wait_window_);
}

void Editor::HidePleaseWait() {
    if (wait_window_) wm_.HideWindowById(wait_window_);
    wait_is_progress_ = false;
}

// The frame, background and message are drawn only when the window switches into progress mode.
// Later calls redraw only the bar and the percent, so the message of the first call stays until
// HidePleaseWait or ShowPleaseWait resets the mode.
void Editor::ShowProgress(int percent, const std::string& message) {
    const int w = 738, h = 148;
    if (!wait_window_) {
        wait_window_ = wm_.OpenWindow(root_, (screen_width_ - w) / 2, (screen_height_ - h) / 2, w, h, "Please Wait",
                                      "innersize nocaption toolwindow nosysmenu noclose hidden");
        if (!wait_window_) return;
    }
    percent = std::clamp(percent, 0, 100);
    if (!wait_is_progress_) {
        wm_.ResizeWindowTo(wait_window_, w, h);
        wm_.MoveWindowTo(wait_window_, (screen_width_ - w) / 2, (screen_height_ - h) / 2);
        wm_.ClearWindow(wait_window_, Rgb(32, 40, 78), Rgb(16, 23, 51));
        if (!progress_back_.empty())
            wm_.DrawPixels(wait_window_, 0, 0, progress_back_.width, progress_back_.height, progress_back_.bits.data());
        wm_.SetBackgroundMode(wait_window_, false);
        wm_.SetFont(wait_window_, "BigDialogFont3");
        wm_.SetColors(wait_window_, Rgb(255, 255, 255), kNoColor);
        wm_.SetTextCursor(wait_window_, 82, 30);
        wm_.DrawRichText(wait_window_, message);
        wait_is_progress_ = true;
        wm_.ShowWindowById(wait_window_);
    }
    const int bar_x = 37, bar_y = 83;
    const int bar_w = progress_bar_.empty() ? w - 74 : progress_bar_.width;
    const int bar_h = progress_bar_.empty() ? 30 : progress_bar_.height;
    // Example: with no bar picture the bar is 738 - 74 = 664 wide, so 50 % fills 332 pixels.
    const int done = bar_w * percent / 100;
    if (progress_bar_.empty())
        wm_.FillGradient(wait_window_, bar_x, bar_y, done, bar_h, Rgb(90, 140, 230), Rgb(40, 80, 180), false);
    else
        wm_.DrawPixels(wait_window_, bar_x, bar_y, bar_w, bar_h, progress_bar_.bits.data());
    // The part past the filled length is painted over, so a falling percent also shrinks the bar.
    wm_.DrawRectangle(wait_window_, bar_x + done, bar_y, bar_w - done, bar_h, Rgb(16, 23, 51));
    wm_.SetFont(wait_window_, "BigDialogFont4");
    const std::string pct = std::to_string(percent) + "%";
    int tw = 0, th = 0;
    wm_.MeasureText(wait_window_, pct, &tw, &th);
    // The percent is drawn in black one pixel right and down, then in white on top, which gives a
    // shadow.
    wm_.SetColors(wait_window_, Rgb(0, 0, 0), kNoColor);
    wm_.SetTextCursor(wait_window_, (w - tw) / 2 + 1, 86);
    wm_.DrawRichText(wait_window_, pct);
    wm_.SetColors(wait_window_, Rgb(255, 255, 255), kNoColor);
    wm_.SetTextCursor(wait_window_, (w - tw) / 2, 85);
    wm_.DrawRichText(wait_window_, pct);
    wm_.Present(wait_window_);
}

// Code 10 asks for the hover delay in ms: 300 for undo and redo, otherwise 1000 or 2000 depending
// on load_startup_displays. Code 0 hides the tip. Any other code shows it, returning 1 when shown
// and 0 when no text is found.
int Editor::ShowTip(int tip, int code) {
    const bool undo_tip = tip == cmd::Undo || tip == cmd::Redo;
    if (code == 10) return undo_tip ? 300 : (services_->settings.load_startup_displays ? 1000 : 2000);
    if (!hover_window_) return 0;
    if (code == 0) {
        wm_.HideWindowById(hover_window_);
        return 0;
    }
    std::string text;
    // The tip function runs on the UI thread: the undo and redo tips come
    // from the copy the history last set, never from the document itself.
    if (tip == cmd::Undo || tip == cmd::Redo) text = UndoTipText(tip == cmd::Redo);
    else if (const char* strip_tip = StripTipText(tip)) text = strip_tip;
    else {
        auto it = items_.find(tip);
        if (it == items_.end()) return 0;
        text = it->second.text;
        // Removes the menu accelerator markers, so "&Open" shows as "Open".
        text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
    }
    wm_.SetFont(hover_window_, "ProgramDefault");
    int tw = 0, th = 0;
    wm_.MeasureText(hover_window_, text, &tw, &th);
    wm_.ResizeWindowTo(hover_window_, tw + 12, th + 5);
    wm_.ClearWindow(hover_window_, Rgb(190, 200, 250));
    wm_.SetColors(hover_window_, Rgb(0, 0, 0), kNoColor);
    wm_.SetTextCursor(hover_window_, 6, 2);
    wm_.DrawRichText(hover_window_, text);
    platform::Point p = platform::CursorPos();
    int x = p.x + 5, y = p.y + 5;
    // The tip sits 5 pixels right of and below the cursor and flips to the other side if it would
    // leave the screen. Example: cursor x 1900 and text 100 wide give 1905 + 112 > 1920, so x =
    // 1783.
    if (x + tw + 12 > screen_width_) x = p.x - (tw + 17);
    if (y + th + 5 > screen_height_) y = p.y - (th + 10);
    wm_.MoveWindowTo(hover_window_, x, y);
    wm_.ShowWindowById(hover_window_);
    wm_.Present(hover_window_);
    return 1;
}

// The log is cleared after the box is shown, so the same errors are never shown twice. A fatal
// error sets stop_, which ends MainLoop.
void Editor::ShowErrorBox() {
    const ComposedError e = ComposeErrorMessage();
    ShowMessage(e.message, "Error", mb::Ok | mb::IconError);
    ClearErrorLog();
    if (e.severity == ErrorSeverity::Fatal) {
        fatal_ = true;
        stop_.store(true);
    }
}

void Editor::CheckBackgroundError() {
    if (!doc_) return;
    // A failed background write was logged when it was collected; the user
    // is told once here.
    if (doc_->Store().TakeBackgroundError()) {
        // A generic tag is logged only when nothing else was, so the box never comes up empty.
        if (ErrorLogText().empty()) ReportError(ErrorTag(Tag::FileWrite, "", "The undo history could not be written."));
        ShowErrorBox();
    }
}

// ---------------------------------------------------------------------------
// Main loop

int Editor::PendingCommand() {
    const ui::WindowId main = main_window_.load();
    CollectVersionCheck();
    int command = 0;
    if (wm_.GetMenuCommand(main, &command)) {
        // Ctrl+Z while a mask brush editor is open undoes its last stroke,
        // not a step of the picture's history.
        if (command == cmd::Undo && mask_window_ && mask_window_->BrushOpen()) mask_window_->BrushUndo();
        else return command;
    }
    {
        // A picture file dropped onto the main or the picture window.
        std::lock_guard lock(drop_mutex_);
        // Only checked here, under drop_mutex_; the path stays in place for the OpenDropped
        // command to take.
        if (!dropped_path_.empty()) return cmd::OpenDropped;
    }
    if (mask_window_ && doc_) {
        int asked = 0;
        try {
            // An error thrown by the mask window is shown at once, and polling goes on with the
            // next source.
            asked = mask_window_->Pump();
        } catch (const ErrorTagString& e) {
            ReportError(e);
            ShowErrorBox();
        }
        if (asked > 0) return asked;
        // A brush editor opened or closed from the mask window's buttons:
        // the mask menu follows (its mask operations rest meanwhile).
        if (mask_window_ && mask_window_->BrushOpen() != mask_brush_shown_) {
            mask_brush_shown_ = mask_window_->BrushOpen();
            UpdateMaskMenus();
        }
    }
    if (tool_menu_ && doc_) {
        const int tool = tool_menu_->TakeCommand();
        if (tool > 0) return tool;
    }
    if (doc_) {
        // A mask window takes the picture's left button (clicks, strokes):
        // dragging it must not pan the picture too.
        const int view = HandleViewTools(mask_window_ != nullptr);
        if (view > 0) return view;
    }
    if (wm_.IsCloseRequested(main)) return cmd::Exit;
    // The picture window's close button closes the file (asking about
    // unsaved changes first).
    if (doc_ && doc_->ImageWindow() && wm_.IsCloseRequested(doc_->ImageWindow())) return cmd::CloseFile;
    if (!doc_ && !start_screen_.empty()) {
        int x = 0, y = 0;
        // The click is read before the position. Hover is updated on every pass, and this branch
        // always ends the pass, so the text hint test below runs only when there is no start
        // picture.
        const bool clicked = wm_.WasMouseClicked(main) != 0;
        wm_.GetMouse(main, &x, &y);
        start_screen_.Hover(wm_, main, x, y);
        if (clicked) {
            const int command = start_screen_.CommandAt(x, y);
            if (command > 0) return command;
        }
        return -1;
    }
    if (!doc_ && wm_.WasMouseClicked(main)) {
        int x = 0, y = 0;
        wm_.GetMouse(main, &x, &y);
        if (x >= open_hint_x_ - 4 && x <= open_hint_x_ + open_hint_w_ + 4 && y >= open_hint_y_ - 4 &&
            y <= open_hint_y_ + open_hint_h_ + 4)
            return cmd::Open;
    }
    return -1;
}

// Polls once before waiting, so already queued commands are not held up by the wait. idle_ is true
// only during the wait itself. A zero result, or a dead main window, sets stop_ and returns -1.
int Editor::NextCommand() {
    int command = PendingCommand();
    if (command >= 0) return command;
    // The picture is drawn and nothing is asked of the editor: the backup
    // file of the opened picture may now be written.
    if (doc_) doc_->Store().ReleaseOriginalWrite();
    idle_.store(true);
    const int r = wm_.WaitForEvents(main_window_.load(), kMainEvents);
    idle_.store(false);
    if (r == 0 || !wm_.IsAlive(main_window_.load())) {
        stop_.store(true);
        return -1;
    }
    return PendingCommand();
}

void Editor::MainLoop() {
    RefreshMenus();
    // -1 and -2 are not menu commands; RunCommand maps them to opening the start-up image and
    // recovering a history.
    if (!options_.image_path.empty()) RunCommand(-1);
    else RunCommand(-2);  // the history of an earlier copy that did not exit
    // Ends on quit_ (set by CloseProgram), on stop_ (a fatal error or the main window lost), or on
    // window-manager shutdown.
    while (!quit_ && !stop_.load() && !wm_.IsShutDown()) {
        const int command = NextCommand();
        if (command < 0) continue;
        RunCommand(command);
    }
}

// The error log is cleared first, so the box reports only this command. Each exception kind is
// turned into a logged tag. The wait window is hidden and the mask follows the picture even after
// a failure, and a single error box covers both parts. commands_done_ counts every call, failed or
// not.
void Editor::RunCommand(int command) {
    ClearErrorLog();
    bool failed = false;
    try {
        if (command == -1) OpenImage(-1);
        else if (command == -2) RecoverHistory(true);
        else Dispatch(command);
    } catch (const ErrorTagString& e) {
        ReportError(e);
        failed = true;
    } catch (const std::bad_alloc&) {
        ReportError(ErrorTag(Tag::Allocation, "command"));
        failed = true;
    } catch (const std::exception& e) {
        ReportError(ErrorTag(Tag::Fallthrough, e.what()));
        failed = true;
    }
    HidePleaseWait();
    try {
        FollowPictureWithMask();
    } catch (const ErrorTagString& e) {
        ReportError(e);
        failed = true;
    }
    if (failed) ShowErrorBox();
    CheckBackgroundError();
    // Skipped after CloseProgram, since the document and the mask window are already gone.
    if (!quit_) RefreshMenus();
    commands_done_.fetch_add(1);
}

int Editor::Run() {
    // Returns before any window is opened.
    if (options_.quit_at_start) return 0;
    try {
        Build();
        MainLoop();
    } catch (const ErrorTagString& e) {
        ReportError(e);
        ShowErrorBox();
        fatal_ = true;
    }
    // The document's files go with it; then the windows.
    mask_window_.reset();
    DropViewTools();
    doc_.reset();
    const ui::WindowId main = main_window_.exchange(0);
    if (main) wm_.DestroyWindowById(main);
    return fatal_ ? 1 : 0;
}

// A forced close asks nothing. Otherwise it returns false when the user chooses to stay: through
// ConfirmDiscard when there are unsaved changes, or through an OK/Cancel box when there are none.
bool Editor::CloseProgram(bool forced) {
    if (!forced) {
        if (doc_ && doc_->Modified()) {
            // Unsaved changes: save, discard or stay.
            if (!ConfirmDiscard(kExitUnsavedText, kProgramTitle)) return false;
        } else {
            const int a = ShowMessage("Are you sure you want to close the program?", kProgramTitle,
                                      mb::OkCancel | mb::IconInformation);
            if (a != answer::Ok) return false;
        }
    }
    if (!options_.uninstalled_mode) SaveEditorSettings(services_->settings);
    quit_ = true;
    // The store is asked to stop before the document is released. quit_ then ends MainLoop after
    // the current command.
    if (doc_) doc_->Store().RequestStop();
    mask_window_.reset();
    DropViewTools();
    doc_.reset();
    return true;
}

}  // namespace pv::app
