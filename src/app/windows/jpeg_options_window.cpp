/*
 * Runs the JPEG quality window on the EditorThread until the user saves or cancels. Run builds the
 * window from a layout table, then loops: it estimates the file at the selected quality with
 * EstimateJpeg, shows the size in the band, and waits for a press. Toggles pressed during an
 * estimate stop it through the interrupted callback, and the loop restarts at the new quality.
 * Hover functions on the UI thread only write the wanted tip into a shared TipState and post a
 * user event; PollControls, called both from the estimate and from the wait, draws it.
 */
#include "app/windows/jpeg_options_window.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>

#include "app/panels/panel_look.h"
#include "fileio/jpeg.h"
#include "ui/layout_table.h"
#include "ui/theme.h"

namespace pv::app {

namespace {

namespace plat = platform;
using ui::WindowId;

constexpr int kWidth = 380, kHeight = 200;
constexpr int kBandY = 50, kBandHeight = 30;      // the size band
constexpr int kTipY = 82, kTipHeight = 40;        // where tips appear
constexpr int kToggleY = 125;
constexpr int kButtonY = 160;
constexpr int kTipDelayMs = 400;
// The window's own poll timer wakes WaitForEvents regularly, so a press is never left waiting for
// another event.
constexpr int kPollTimer = kPanelPollTimer, kPollMs = kPanelPollMs;
constexpr char kTipFontSpec[] = "Arial,12,normal";

// Indexes into controls_ and table_: the quality toggles take 0..10 (their quality), the four
// buttons take 11..14, so kControlCount is also the number of controls Build must find.
enum Control : int { kPreview = 11, kSave = 12, kCancel = 13, kHelp = 14, kControlCount = 15 };

// The theme's looks of the window's controls: radio toggles on the panel
// colour for the qualities, and its picture buttons.
constexpr int kToggleStyle = 16;
constexpr int kPreviewPicture = 115, kSavePicture = 116, kCancelPicture = 117, kHelpPicture = 118;

// The window's control table: the eleven quality toggles in record q, then
// Preview, Save, Cancel and Help.
std::vector<ui::LayoutRecord> JpegWindowGraphic() {
    // The records must stay in Control order, because Build reads the widget of record i as
    // control i. Toggle q sits at x = 15 + 30*q, so "Best" (q = 10) is at 315, and the last record
    // is the end marker.
    std::vector<ui::LayoutRecord> t;
    for (int q = 0; q <= 10; ++q)
        t.push_back(ui::Named(ui::LayoutCheckBox(15 + 30 * q, kToggleY, kToggleStyle, q == 10 ? "Best" : std::to_string(q),
                                                 ui::kLayoutOwnFont, "Arial16", kPanelText, ui::Rgb(255, 255, 255)),
                              "JpegQuality" + std::to_string(q)));
    t.push_back(ui::Named(ui::LayoutPictureButton(15, kButtonY, kPreviewPicture), "JpegPreview"));
    t.push_back(ui::Named(ui::LayoutPictureButton(135, kButtonY, kSavePicture), "JpegSave"));
    t.push_back(ui::Named(ui::LayoutPictureButton(225, kButtonY, kCancelPicture), "JpegCancel"));
    t.push_back(ui::Named(ui::LayoutPictureButton(315, kButtonY, kHelpPicture), "JpegHelp"));
    t.push_back(ui::LayoutEnd());
    return t;
}

// Tips raised by the hover functions on the UI thread, drawn by the
// EditorThread: the control whose tip shows, -1 for none.
struct TipState {
    // Written on the UI thread by the hover functions and read on the EditorThread, hence atomic;
    // shown is touched only by the EditorThread, so it needs no atomic.
    std::atomic<int> wanted{-1};
    int shown = -1;
};

class JpegOptionsWindow {
public:
    // The quality is clamped into 0..10, so 14 starts at "Best". All reference members point at
    // the caller's objects, which must outlive the window; RunJpegOptionsWindow keeps the window
    // on its stack for exactly that long.
    JpegOptionsWindow(ui::WindowManager& wm, WindowId main, const WorkImage& image,
                      const std::vector<JpegMarker>& markers, int quality,
                      const std::function<void(const WorkImage8*)>& show_preview, const JpegOptionsExtras& extras)
        : wm_(wm), main_(main), image_(image), markers_(markers), selected_(std::clamp(quality, 0, 10)),
          show_preview_(show_preview), popup_(extras.show_popup_help), extras_(extras), tips_(std::make_shared<TipState>()) {}

    // kJpegSelectSave or kJpegSelectCancel.
    int Run();
    int selected() const { return selected_; }

private:
    bool Build();
    void DrawToggles();
    void DrawScaleLabels();
    void DrawBand(const std::string& rich, const std::string& plain, int x = -1);
    void DrawTip();
    std::string TipOf(int control) const;
    // Reads the pressed flags. Toggles set pending_quality_; save and cancel
    // set pending_exit_. True when something that ends the estimate was pressed.
    bool PollControls(bool during_estimate);
    void Preview(bool on);

    ui::WindowManager& wm_;
    WindowId main_;
    const WorkImage& image_;
    const std::vector<JpegMarker>& markers_;
    int selected_;
    const std::function<void(const WorkImage8*)>& show_preview_;
    const PopupHelpFn& popup_;
    const JpegOptionsExtras& extras_;

    WindowId w_ = 0;
    std::vector<ui::LayoutRecord> table_;
    // Widget ids in Control order, filled by Build; zero until then.
    std::array<WindowId, kControlCount> controls_{};
    // Shared with every hover lambda, so the state stays valid for as long as any of them can
    // still run.
    std::shared_ptr<TipState> tips_;

    // Holds the size and the decoded preview of the last estimate; valid_ says whether it
    // succeeded, and Preview only shows it while valid_ is true.
    JpegEstimate estimate_;
    bool valid_ = false;
    bool previewing_ = false;
    // -1 means nothing is pending. Otherwise pending_quality_ is a toggle index and pending_exit_
    // is kJpegSelectSave or kJpegSelectCancel, both set by PollControls.
    int pending_quality_ = -1;
    int pending_exit_ = -1;
};

bool JpegOptionsWindow::Build() {
    PrepareDarkPanelLook(wm_);
    // Opened hidden and with auto-present off, so everything below is drawn first and appears at
    // once with Present and ShowWindowById.
    w_ = wm_.OpenWindow(main_, 20, 20, kWidth, kHeight, "Jpeg Options Window",
                        " child toolwindow resizxeable hide hidden noborder nosysmenu innersize nosysmenu noclose "
                        "name=JpegOptionsWindow");
    if (!w_) return false;
    wm_.MoveWindowTo(w_, 150, 100);
    wm_.SetAutoPresent(w_, false);
    wm_.ClearWindow(w_, kPanelBackground);
    wm_.SetColors(w_, kPanelText, plat::kNoColor);
    wm_.SetBackgroundMode(w_, false);
    wm_.SetFont(w_, "Arial16");
    wm_.SetTextCursor(w_, 15, 14);
    wm_.DrawRichText(w_, "{LightBlue2}Jpeg Compression{/}");
    DrawScaleLabels();

    // The program's theme is loaded at start-up; without it there is nothing to build.
    const std::shared_ptr<const ui::Theme> theme = ui::CurrentTheme();
    if (!theme) return false;
    table_ = JpegWindowGraphic();
    // Each record's widget is created here; a record that got none makes Build fail.
    ui::RunLayout(wm_, *theme, w_, table_);
    for (int i = 0; i < kControlCount; ++i) {
        const ui::ThemedWidget* c = table_[size_t(i)].widget();
        if (!c) return false;
        controls_[size_t(i)] = c->id();
    }
    // Without a pop-up function the Help button is greyed, and PollControls also checks popup_
    // before calling it.
    if (!popup_) table_[kHelp].widget()->EnableWidget(false);

    // Tips: the hover function runs on the UI thread; it only records which
    // tip is wanted and wakes the EditorThread, which draws it.
    std::shared_ptr<TipState> tips = tips_;
    // The lambdas capture copies of the shared state, the manager pointer and the window id, not
    // this, and only post an event; all drawing stays on the EditorThread.
    ui::WindowManager* wm = &wm_;
    const WindowId w = w_;
    for (int i = 0; i < kControlCount; ++i) {
        wm_.SetHoverFunction(controls_[size_t(i)], [tips, wm, w, i](WindowId, int code) {
            // Code 10 returns the tip delay; code 1 asks for this control's tip, and any other
            // code clears it.
            if (code == 10) return kTipDelayMs;
            tips->wanted.store(code == 1 ? i : -1);
            wm->PostUserEvent(w, ui::kEventUser);
            return 0;
        });
    }
    // Reads each control's pressed and released flags once and drops the results, so the loops
    // only see presses made after the window opened.
    for (WindowId c : controls_) wm_.WasPressed(c), wm_.WasReleased(c);
    // A press that lands between two looks at the controls and the next wait
    // is found by the next tick at the latest.
    wm_.StartTimer(w_, kPollTimer, kPollMs);
    DrawToggles();
    wm_.Present(w_);
    wm_.ShowWindowById(w_);
    wm_.BringToFront(w_);
    return true;
}

std::string JpegOptionsWindow::TipOf(int control) const {
    // Indexes 0..10 are toggles, so their tips come from JpegToggleTip; an unknown index gives an
    // empty tip.
    if (control >= 0 && control <= 10) return JpegToggleTip(control);
    switch (control) {
    case kPreview: return kJpegTipPreview;
    case kSave: return kJpegTipSave;
    case kCancel: return kJpegTipCancel;
    case kHelp: return kJpegTipHelp;
    default: return {};
    }
}

void JpegOptionsWindow::DrawScaleLabels() {
    // Which end of the row of toggles is which (in the tip band when no tip shows).
    wm_.SetFont(w_, kTipFontSpec);
    wm_.SetTextCursor(w_, 15, kToggleY - 18);
    wm_.DrawRichText(w_, "Smaller file");
    int bw = 0, bh = 0;
    wm_.MeasureText(w_, "Better picture", &bw, &bh);
    // Right-aligned so the text ends at x = 365, 15 pixels from the right edge, as the left label
    // starts 15 in.
    wm_.SetTextCursor(w_, 365 - bw, kToggleY - 18);
    wm_.DrawRichText(w_, "Better picture");
    wm_.SetFont(w_, "Arial16");
}

void JpegOptionsWindow::DrawToggles() {
    for (int q = 0; q <= 10; ++q) wm_.SetChecked(controls_[size_t(q)], q == selected_);
}

void JpegOptionsWindow::DrawBand(const std::string& rich, const std::string& plain, int x) {
    // Clears the whole band first, so a shorter text leaves no trace of a longer one.
    wm_.DrawRectangle(w_, 0, kBandY, kWidth, kBandHeight, kPanelBackground);
    wm_.SetFont(w_, "Arial16");
    if (x < 0) {
        int tw = 0, th = 0;
        wm_.MeasureText(w_, plain, &tw, &th);
        // With no x given, the plain text (the rich text without markup) is measured to centre it:
        // a width of 200 gives (380 - 200) / 2 = 90, and a text wider than the window starts at 0.
        x = std::max(0, (kWidth - tw) / 2);
    }
    wm_.SetTextCursor(w_, x, kBandY + 6);
    wm_.DrawRichText(w_, rich);
    wm_.Present(w_);
}

void JpegOptionsWindow::DrawTip() {
    const int wanted = tips_->wanted.load();
    // Redraws only when the wanted tip changed, so calling this on every poll costs nothing most
    // of the time.
    if (wanted == tips_->shown) return;
    tips_->shown = wanted;
    wm_.DrawRectangle(w_, 0, kTipY, kWidth, kTipHeight, kPanelBackground);
    if (wanted >= 0) {
        // Word-wrapped into the band, three lines at most.
        wm_.SetFont(w_, kTipFontSpec);
        const std::string text = TipOf(wanted);
        std::vector<std::string> lines(1);
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find(' ', pos);
            if (end == std::string::npos) end = text.size();
            const std::string word = text.substr(pos, end - pos);
            const std::string trial = lines.back().empty() ? word : lines.back() + " " + word;
            int tw = 0, th = 0;
            wm_.MeasureText(w_, trial, &tw, &th);
            // A word that would make the line wider than 360 starts a new line, unless the line is
            // still empty; an overlong single word stays on its own line.
            if (tw > kWidth - 20 && !lines.back().empty()) lines.push_back(word);
            else lines.back() = trial;
            pos = end + 1;
        }
        const int line_height = std::max(1, wm_.LineHeight(w_));
        // Lines are drawn while their bottom is within kTipHeight + 2 = 42 pixels: at a line
        // height of 14 that allows three lines, and the fourth (56) is dropped.
        for (size_t i = 0; i < lines.size() && int(i + 1) * line_height <= kTipHeight + 2; ++i) {
            wm_.SetTextCursor(w_, 10, kTipY + int(i) * line_height);
            // Braces in a tip are text, not markup.
            std::string escaped;
            for (char c : lines[i]) {
                escaped += c;
                // Doubling each opening brace, as this loop does, makes DrawRichText print it
                // literally.
                if (c == '{') escaped += '{';
            }
            wm_.DrawRichText(w_, "{LightGray}" + escaped + "{/}");
        }
        wm_.SetFont(w_, "Arial16");
    } else {
        // With no tip shown, the band gets back its two scale labels.
        DrawScaleLabels();
    }
    wm_.Present(w_);
}

void JpegOptionsWindow::Preview(bool on) {
    if (on == previewing_) return;
    // Turning the preview on needs a successful estimate; turning it off always goes through.
    if (on && !valid_) return;
    previewing_ = on;
    // The pointer refers into estimate_, so every place that resets or replaces estimate_ calls
    // Preview(false) first.
    if (show_preview_) show_preview_(on ? &estimate_.preview : nullptr);
}

bool JpegOptionsWindow::PollControls(bool during_estimate) {
    bool ends = false;
    for (int q = 0; q <= 10; ++q) {
        // Every toggle is polled, so the last pressed index wins when several are pressed between
        // two polls.
        if (wm_.WasPressed(controls_[size_t(q)])) {
            pending_quality_ = q;
            ends = true;
        }
    }
    if (wm_.WasPressed(controls_[kSave])) {
        pending_exit_ = kJpegSelectSave;
        ends = true;
    }
    // Closing, a dead window or shutdown count as Cancel, so the loops always end.
    if (wm_.WasPressed(controls_[kCancel]) || wm_.IsCloseRequested(w_) || !wm_.IsAlive(w_) || wm_.IsShutDown()) {
        pending_exit_ = kJpegSelectCancel;
        ends = true;
    }
    if (wm_.WasPressed(controls_[kHelp]) && popup_) popup_(kJpegOptionsHelpPopup, kPopupUserRequest | kPopupNoWait);
    // The preview button shows the preview while it is held; during an
    // estimate there is nothing new to show yet.
    const bool down = wm_.WasPressed(controls_[kPreview]);
    const bool up = wm_.WasReleased(controls_[kPreview]);
    // During an estimate a press of Preview is ignored, but a release still turns an old preview
    // off.
    if (!during_estimate) {
        if (down) Preview(true);
        if (up) Preview(false);
    } else if (up) {
        Preview(false);
    }
    DrawTip();
    return ends;
}

int JpegOptionsWindow::Run() {
    if (!Build()) return kJpegSelectCancel;
    PanelWindow guard(wm_, w_);
    bool first = true;
    int result = kJpegSelectCancel;
    for (;;) {
        // Estimate at the selected quality.
        Preview(false);
        DrawToggles();
        pending_quality_ = -1;
        const bool first_run = first;
        first = false;
        int last_percent = -1;
        // The first estimate shows "Calculating" without a percentage, and its progress callback
        // never redraws the band.
        DrawBand(JpegCalculatingText(first_run, 0), "File Size on Disk: Calculating (0%)");
        auto progress = [&](int percent, const std::string&) {
            if (extras_.onProgress) extras_.onProgress(selected_, percent);
            // The band is redrawn only when the percentage changes, while the progress observer
            // gets every call.
            if (first_run || percent == last_percent) return;
            last_percent = percent;
            std::string rich = JpegCalculatingText(false, percent);
            DrawBand(rich, "File Size on Disk:  Calculating (" + std::to_string(percent) + "%)");
        };
        // A true return from PollControls asks EstimateJpeg to stop; the presses it saw are kept
        // in the pending fields for the code below.
        auto interrupted = [&] { return PollControls(true); };
        FileStatus st;
        try {
            st = EstimateJpeg(image_, selected_, markers_, 0, estimate_, progress, interrupted);
        } catch (const std::exception&) {
            // Any exception from the estimate is turned into an allocation failure status, so the
            // window stays open with the error text.
            st = FileStatus::Fail(kJpegSaveStatusAllocation, {}, {});
        }
        if (extras_.onEstimateEnd) extras_.onEstimateEnd(selected_, st.code, st.ok() ? estimate_.bytes : 0);
        // Save or Cancel ends the window at once, even in the middle of an estimate.
        if (pending_exit_ >= 0) {
            result = pending_exit_;
            break;
        }
        // Only an estimate stopped by a toggle restarts here, at the pressed quality, even if it
        // equals the current one.
        if (pending_quality_ >= 0 && st.code == kJpegStatusInterrupted) {
            selected_ = pending_quality_;
            continue;
        }
        valid_ = st.ok();
        if (valid_) {
            DrawBand(JpegSizeText(estimate_.bytes),
                     "File Size on Disk: " + std::to_string(estimate_.bytes / 1024) + "k");
        } else {
            estimate_ = JpegEstimate{};
            // The error text is drawn at the fixed x 31 instead of being centred, since its plain
            // text is empty.
            DrawBand(kJpegEstimateErrorText, "", 31);
        }
        // A toggle pressed while the last scan lines were done.
        if (pending_quality_ >= 0 && pending_quality_ != selected_) {
            selected_ = pending_quality_;
            continue;
        }
        DrawToggles();

        // Wait for the user.
        bool restart = false;
        pending_quality_ = -1;
        // Catches presses made since the estimate ended, before the first wait.
        PollControls(false);
        while (!restart) {
            if (pending_exit_ < 0 && pending_quality_ < 0) {
                // A failed wait counts as Cancel.
                if (!wm_.WaitForEvents(w_, "AnyButton,UserEvent,CloseWindow,AnyTimer")) pending_exit_ = kJpegSelectCancel;
                PollControls(false);
            }
            if (pending_exit_ >= 0) break;
            if (pending_quality_ >= 0) {
                if (pending_quality_ != selected_) {
                    selected_ = pending_quality_;
                    restart = true;
                } else {
                    DrawToggles();  // the pressed toggle stays shown as selected
                }
                pending_quality_ = -1;
            }
        }
        if (pending_exit_ >= 0) {
            result = pending_exit_;
            break;
        }
    }
    // The timer is stopped and the preview turned off before estimate_ is reset, so the image
    // window never keeps a pointer into a cleared estimate.
    wm_.StopTimer(w_, kPollTimer);
    Preview(false);
    estimate_ = JpegEstimate{};
    table_.clear();  // the controls go before their window
    return result;
}

}  // namespace

std::string JpegToggleTip(int q) {
    static const char* const kDescriptions[11] = {
        "(very low quality)",
        "(very low quality)",
        "(low quality)",
        "(low quality -- the lowest setting before most pictures start to suffer very noticeable quality loss)",
        "(low-to-midrange quality)",
        "(low-to-midrange quality)",
        "(midrange/decent quality -- typically the setting before artifacts are becoming more visible)",
        "(fair quality)",
        "(Good quality)",
        "(Great quality -- the file size will be higher)",
        "(Excellent Quality -- a this setting, the file size will be high, but the quality is the best available)",
    };
    // Out-of-range qualities are clamped: setting 3 gives "Set Jpeg Compression to setting 3 (low
    // quality -- ...)".
    q = std::clamp(q, 0, 10);
    return "Set Jpeg Compression to setting " + std::to_string(q) + " " + kDescriptions[q];
}

std::string JpegCalculatingText(bool first, int percent) {
    if (first) return "File Size on Disk: {SaveOptionsBlue}Calculating{/}";
    return "File Size on Disk:  {SaveOptionsBlue}Calculating (" + std::to_string(percent) + "%){/}";
}

std::string JpegSizeText(uint64_t bytes) {
    // The size is shown in whole kilobytes, rounded down: 1023 bytes shows as 0k.
    return std::string(kJpegSizeCaption) + "{SaveOptionsBlue}" + std::to_string(bytes / 1024) + "k{/}";
}

int RunJpegOptionsWindow(ui::WindowManager& wm, ui::WindowId mainWindow, const WorkImage& image,
                         const std::vector<JpegMarker>& markers, int& qualitySetting,
                         const std::function<void(const WorkImage8* preview)>& showPreview,
                         const JpegOptionsExtras& extras) {
    JpegOptionsWindow window(wm, mainWindow, image, markers, qualitySetting, showPreview, extras);
    const int code = window.Run();
    if (code == kJpegSelectSave) {
        // qualitySetting is written only on Save; on Cancel it keeps the caller's value.
        qualitySetting = window.selected();
        return kJpegOptionsSave;
    }
    return kJpegOptionsCancel;
}

}  // namespace pv::app
