// The command table of the main loop and the one-shot image commands.
#include <algorithm>
#include <array>
#include <cmath>

#include "adjust/balance_recipes.h"
#include "adjust/basic_ops.h"
#include "app/panels/gray_balance_panel.h"
#include "app/panels/levels_panel.h"
#include "app/panels/mask_window.h"
#include "masks/mask_state.h"
#include "ui/theme.h"
#include "app/editor/editor.h"
#include "app/editor/editor_services.h"
#include "app/editor/tool_menu.h"
#include "app/windows/general_settings_panel.h"
#include "app/windows/history_window.h"
#include "geometry/rotate_flip.h"
#include "platform/qt/platform.h"
#include "platform/sys/error_tag.h"

namespace pv::app {

namespace mb = platform::mb;

namespace {

// Luminance weights of the 16-bit samples (ITU-R BT.601), for Merge
// Luminance: luminance = red[R] + green[G] + blue[B], 0 .. 65,535.
struct Luminance16 {
    std::array<int32_t, 65536> red{}, green{}, blue{};
    Luminance16() {
        for (int v = 0; v < 65536; ++v) {
            red[v] = int32_t(std::lround(0.299 * v));
            green[v] = int32_t(std::lround(0.587 * v));
            blue[v] = int32_t(std::lround(0.114 * v));
        }
    }
};

const Luminance16& LuminanceTables() {
    static const Luminance16 tables;
    return tables;
}

std::string PlainText(std::string text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') out += '&', ++i;
            continue;
        }
        out += text[i];
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace

void Editor::NotAvailable(int command) {
    std::string name = PlainText(MenuItemText(command));
    if (name.empty()) name = "This function";
    ShowMessage("\"" + name + "\" is not available yet in this version of Pictavio Image Editor.",
                name.empty() ? std::string("Pictavio Image Editor") : name, mb::Ok | mb::IconInformation);
}

template <typename Fn>
void Editor::OneShot(const std::string& name, Fn&& fn, bool size_may_change) {
    if (!doc_) return;
    EditorDocument& d = *doc_;
    d.BeginOperation(name);
    try {
        fn(d);
    } catch (...) {
        // The picture returns to the state before the command.
        try {
            d.Store().Cancel();
        } catch (const ErrorTagString& e) {
            ReportError(e);
        }
        if (size_may_change) d.RefitView();
        else d.RebuildDisplay();
        throw;
    }
    if (size_may_change) {
        d.RefitView();
        DrawTopBand();
    } else {
        d.RebuildDisplay();
    }
    d.Store().Commit();
    UpdateUndoMenus();
}

void Editor::Undo(bool redo) {
    if (!doc_) return;
    EditorDocument& d = *doc_;
    UndoStepResult r;
    try {
        r = redo ? d.Store().Redo() : d.Store().Undo();
    } catch (...) {
        // The picture and the position stay as they were: show that picture.
        d.RebuildDisplay();
        throw;
    }
    if (r.size_changed) {
        d.RefitView();
        DrawTopBand();
    } else {
        d.RebuildDisplay();
    }
    UpdateUndoMenus();
}

void Editor::MergeLuminance(int percent) {
    if (!doc_) return;
    EditorDocument& d = *doc_;
    const Luminance16& t = LuminanceTables();
    const LuminanceTables16 tables{t.red.data(), t.green.data(), t.blue.data()};
    if (!d.Store().MergeLuminanceFromUndo(percent, tables)) {
        ShowMessage(kNoUndoInBufferText, kNoUndoInBufferCaption, mb::Ok | mb::IconInformation);
        return;
    }
    d.RebuildDisplay();
    d.Store().Commit();
    UpdateUndoMenus();
}

void Editor::ApplyChange(const std::string& step, const std::function<void(WorkImage&)>& change,
                         bool size_changes) {
    if (!doc_) return;
    // A change of size cannot be limited to the mask (the mask closes after it).
    if (!mask_window_ || mask_window_->Stale() || size_changes) {
        OneShot(step, [&](EditorDocument& d) { change(d.Work()); }, size_changes);
        return;
    }
    // The mask over every pixel of the picture as it is before the change;
    // the change then mixes with the picture before it (the backup) by it.
    ShowPleaseWait("Applying the mask.  Please Wait.");
    std::vector<uint8_t> mask;
    try {
        mask = mask_window_->FullMask();
    } catch (...) {
        HidePleaseWait();
        throw;
    }
    HidePleaseWait();
    OneShot(step, [&](EditorDocument& d) {
        change(d.Work());
        MixByMask(d.Work(), d.Store().Backup(), mask.data());
    });
}

void Editor::RunFunctionPanel(const std::function<PanelOutcome(PanelHost&)>& run) {
    if (!doc_) return;
    EditorDocument& d = *doc_;
    const std::shared_ptr<const ui::Theme> theme = ui::CurrentTheme();
    if (!theme) throw ErrorTagString("(Fatal)[kerr_PGR]<Data Files are corrupted.>");
    PanelHost host{wm_, main_window_.load(), d, *theme, Area(), PopupFn(),
                   [this](const std::string& text, const std::string& caption, unsigned style) {
                       return ShowMessage(text, caption, style);
                   },
                   [this] {
                       if (tool_menu_)
                           while (tool_menu_->TakeCommand() > 0) {
                           }
                   }};
    GreyEveryCommand();
    PanelOutcome outcome;
    try {
        outcome = run(host);
    } catch (...) {
        d.EndDisplayPreview();
        d.RaiseImageWindow();
        RefreshMenus();
        throw;
    }
    d.RaiseImageWindow();
    RefreshMenus();
    if (outcome.done && outcome.apply) ApplyChange(outcome.step, outcome.apply, outcome.size_changes);
}

void Editor::RunBalance(int command) {
    if (!doc_) return;
    const std::optional<BalanceCommand> which = BalanceCommandForMenu(command);
    if (!which) return;
    EditorDocument& d = *doc_;
    ShowPleaseWait("Color Balancing.  Please Wait");
    BalanceChange change;
    try {
        // Measures the picture as it is now (the analysis copy is refreshed).
        change = ComputeBalanceChange(*which, d.Work(), d.Analysis());
    } catch (...) {
        HidePleaseWait();
        throw;
    }
    HidePleaseWait();
    ApplyChange(change.step_name, [&](WorkImage& w) { ApplyBalanceChange(change, w); });
}

void Editor::ViewUndoHistory() {
    if (!doc_) return;
    EditorDocument& d = *doc_;
    UndoHistoryCallbacks cb;
    bool raised = false;
    cb.showPreview = [&d, &raised](const WorkImage* state) {
        // The history window raised the main window over the picture.
        if (state && !raised) d.RaiseImageWindow(), raised = true;
        d.ShowPreview16(state);
    };
    platform::Rect r = platform::GetWindowRect(wm_.GetWindowHandle(d.ImageWindow()));
    cb.x = std::min(r.x + r.width + 8, std::max(0, screen_width_ - 420));
    cb.y = std::max(0, r.y);
    cb.showPopupHelp = PopupFn();
    GreyEveryCommand();
    UndoHistoryResult result;
    try {
        result = RunUndoHistoryWindow(wm_, main_window_.load(), d.Store(), cb);
    } catch (...) {
        d.ShowPreview16(nullptr);
        throw;
    }
    d.ShowPreview16(nullptr);
    d.RaiseImageWindow();
    if (result == UndoHistoryResult::Loaded || result == UndoHistoryResult::SelectedAsCurrent) {
        d.RefitView();
        DrawTopBand();
    }
    UpdateUndoMenus();
}

void Editor::GeneralSettings() {
    if (options_.uninstalled_mode) {
        ShowMessage("Sorry, the Settings can only be used if Pictavio is installed.\n\n", "Settings",
                    mb::Ok | mb::IconInformation);
        return;
    }
    GreyEveryCommand();
    EditorSettings& s = services_->settings;
    if (RunGeneralSettings(wm_, main_window_.load(), s, PopupFn())) {
        if (doc_ && s.undoDepth > doc_->Store().Depth()) doc_->Store().SetDepth(s.undoDepth);
        if (doc_) doc_->RebuildDisplay();
    }
    if (doc_) doc_->RaiseImageWindow();
}

void Editor::Dispatch(int command) {
    const bool image = doc_ != nullptr;
    if (image && MaskCommand(command)) return;
    switch (command) {
    case cmd::Open: OpenImage(0); return;
    case cmd::OpenRaw: OpenImage(-3); return;
    case cmd::Save:
        if (image) SaveImage();
        return;
    case cmd::Exit: CloseProgram(false); return;
    case cmd::CloseFile:
        if (image) {
            const int a = ShowMessage("Do you wish to save the current file before closing it?", "Close File",
                                      mb::YesNoCancel | mb::IconInformation);
            if (a == platform::answer::Cancel) return;
            if (a == platform::answer::Yes && SaveImage()) return;
            CloseDocument(false);
        }
        return;
    case cmd::GeneralSettings: GeneralSettings(); return;
    case cmd::Tutorials:
        if (options_.uninstalled_mode) {
            ShowMessage("Sorry, the Tutorials can only be used if Pictavio is installed.\n\n", "Tutorials",
                        mb::Ok | mb::IconInformation);
            return;
        }
        NotAvailable(command);
        return;
    case cmd::Help: ShowPopupHelp(165, kPopupUserRequest); return;
    case cmd::About: ShowPopupHelp(208, kPopupUserRequest); return;
    case cmd::Undo:
    case cmd::Redo:
        if (image) Undo(command == cmd::Redo);
        return;
    case cmd::UndoHistory:
        if (image) ViewUndoHistory();
        return;
    default: break;
    }

    if (command >= cmd::Recent1 && command <= cmd::Recent10) {
        if (services_->recent.size() > command - cmd::Recent1) OpenImage(command - cmd::Recent1 + 1);
        return;
    }

    if (image) {
        switch (command) {
        case cmd::Invert: OneShot("Invert Image", [](EditorDocument& d) { InvertImage(d.Work()); }); return;
        case cmd::Grayscale:
            OneShot("Convert to Grayscale", [](EditorDocument& d) { ConvertToGrayscale(d.Work()); });
            return;
        case cmd::LocalNormalization:
            // Recorded like every other function: the backup the operation
            // keeps is the source of the filter.
            OneShot("Local Normalization", [](EditorDocument& d) {
                int last = 0;
                LocalNormalization(d.Store().Backup(), d.Work(), [&](int done, int total) {
                    if (done - last >= std::max(1, total / 8) || done == total) {
                        last = done;
                        d.RebuildDisplay();
                    }
                });
            });
            return;
        case cmd::Rotate90:
        case cmd::Rotate270:
        case cmd::Rotate180:
        case cmd::FlipVertical:
        case cmd::FlipHorizontal: {
            const auto kind = RotateFlipKind(command - cmd::Rotate90);
            OneShot(RotateFlipUndoName(kind), [kind](EditorDocument& d) { RotateFlipImageInPlace(d.Work(), kind); },
                    RotateFlipSwapsSize(kind));
            return;
        }
        case cmd::Levels:
        case cmd::AutoLevels: {
            const bool automatic = command == cmd::AutoLevels;
            RunFunctionPanel([automatic](PanelHost& h) { return RunLevelsPanel(h, automatic); });
            return;
        }
        case cmd::HistogramEqualization: RunFunctionPanel(RunEqualizationPanel); return;
        case cmd::RemoveColorCast: RunFunctionPanel(RunGrayPointPanel); return;
        case cmd::QuickAutoBalance:
        case cmd::ModifiedWhiteWorld:
        case 7002:
        case 7003:
        case 7004:
        case 7005:
        case cmd::GrayWhiteNoMidtone: RunBalance(command); return;
        case cmd::Merge50: MergeLuminance(50); return;
        case cmd::Merge100: MergeLuminance(100); return;
        default: break;
        }
    }
    // Everything else belongs to functions this version does not have yet:
    // say so instead of doing nothing.
    NotAvailable(command);
}

}  // namespace pv::app
