// The command table of the main loop and the one-shot image commands.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "adjust/balance_recipes.h"
#include "adjust/basic_ops.h"
#include "app/panels/geometry_panels.h"
#include "adjust/luminance.h"
#include "app/panels/gray_balance_panel.h"
#include "app/panels/levels_panel.h"
#include "app/panels/light_panel.h"
#include "app/panels/quick_edit_panel.h"
#include "app/panels/pro_color_panel.h"
#include "filters/sharpen_blur.h"
#include "app/panels/mask_window.h"
#include "app/panels/print_panel.h"
#include "masks/mask_state.h"
#include "ui/theme.h"
#include "app/editor/editor.h"
#include "app/editor/editor_services.h"
#include "app/editor/tool_menu.h"
#include "app/state/installation.h"
#include "app/windows/general_settings_panel.h"
#include "app/windows/history_window.h"
#include "app/windows/tutorial_window.h"
#include "net/tutorials.h"
#include "platform/sys/browser.h"
#include "platform/sys/paths.h"
#include "geometry/rotate_flip.h"
#include "platform/qt/platform.h"
#include "platform/sys/error_tag.h"
#include "platform/sys/paths.h"

namespace pv::app {

namespace mb = platform::mb;

namespace {

// Turns a menu label into display text: a single '&' is dropped, '&&' becomes one '&', and
// trailing spaces are trimmed. Example: "&Photograph Filter && Tint " becomes "Photograph Filter &
// Tint".
std::string PlainText(std::string text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            // A '&' at the very end has no partner and is dropped like any other single one.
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
    // An unknown command, or a label made only of '&' and spaces, gives an empty name; it is
    // replaced so the message still reads as a sentence.
    if (name.empty()) name = "This function";
    ShowMessage("\"" + name + "\" is not available yet in this version of Pictavio Image Editor.",
                name.empty() ? std::string("Pictavio Image Editor") : name, mb::Ok | mb::IconInformation);
}

// Runs one undoable command. The store opens an operation named name and fn changes the document.
// The display is then refitted (keeping the zoom when asked) if the size may change, or rebuilt
// otherwise. Only after that is the operation committed and the undo menus updated. An exception
// from fn cancels the operation and is rethrown.
template <typename Fn>
void Editor::OneShot(const std::string& name, Fn&& fn, bool size_may_change, bool keep_zoom) {
    if (!doc_) return;
    EditorDocument& d = *doc_;
    d.BeginOperation(name);
    try {
        fn(d);
    } catch (...) {
        // The picture returns to the state before the command.
        try {
            // A failure of Cancel itself is reported rather than thrown, so the exception from fn
            // is the one that propagates.
            d.Store().Cancel();
        } catch (const ErrorTagString& e) {
            ReportError(e);
        }
        // The view is redrawn from the restored picture; a refit is needed when fn may already
        // have changed its size.
        if (size_may_change) d.RefitView();
        else d.RebuildDisplay();
        throw;
    }
    if (size_may_change) {
        d.RefitView(keep_zoom);
        DrawTopBand();
    } else {
        d.RebuildDisplay();
    }
    d.Store().Commit();
    UpdateUndoMenus();
}

// Steps the store back or forward by one. When that step changes the picture's size, the view is
// refitted and the top band redrawn; otherwise only the display is rebuilt.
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
    // pv::MergeLuminance is written in full because inside this member the plain name would mean
    // Editor::MergeLuminance itself. A false return shows the no-undo message, and nothing is
    // redrawn or committed.
    if (!d.Store().MergeLuminanceFromUndo(percent, pv::MergeLuminance)) {
        ShowMessage(kNoUndoInBufferText, kNoUndoInBufferCaption, mb::Ok | mb::IconInformation);
        return;
    }
    d.RebuildDisplay();
    d.Store().Commit();
    UpdateUndoMenus();
}

// The masked path is taken only with a mask window that is open and not stale and a change that
// keeps the size. Every other case applies the change to the whole picture through OneShot.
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
    // The mask is taken before the operation begins, from the picture as it is now. The wait
    // notice is hidden on both the normal and the failing path.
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
        // MixByMask blends the changed picture with the store's backup, the picture before this
        // operation, pixel by pixel through mask.
        MixByMask(d.Work(), d.Store().Backup(), mask.data());
    });
}

// Runs one panel with every command greyed out. The host hands the panel the window manager,
// windows, document, theme, image area, popup help, a message box and an idle callback. When the
// panel returns, the picture window is raised and its events go back to the main loop. A done
// outcome with an apply function then becomes a change through ApplyChange.
void Editor::RunFunctionPanel(const std::function<PanelOutcome(PanelHost&)>& run) {
    if (!doc_) return;
    EditorDocument& d = *doc_;
    const std::shared_ptr<const ui::Theme> theme = ui::CurrentTheme();
    // A missing theme is thrown as a fatal ErrorTag before any panel or greying is set up.
    if (!theme) throw ErrorTag(Tag::PGR, "", "Data Files are corrupted.", ErrorSeverity::Fatal);
    PanelHost host{wm_, main_window_.load(), d, *theme, Area(), PopupFn(),
                   [this](const std::string& text, const std::string& caption, unsigned style) {
                       return ShowMessage(text, caption, style);
                   },
                   [this] {
                       // Idle work while the panel runs: every pending tool-strip command is taken
                       // and handed to tool_sink_ when one is set.
                       if (tool_menu_)
                           for (int c; (c = tool_menu_->TakeCommand()) > 0;)
                               if (tool_sink_) tool_sink_(c);
                       // Zoom and scroll work while a panel is open; the
                       // strip's Undo and Redo wait for the panel's end.
                       HandleViewTools(true);
                   }};
    GreyEveryCommand();
    // A panel that takes tool-strip clicks keeps the strip shown.
    if (tool_sink_ && tool_menu_) tool_menu_->Show(services_->settings.side_panel != 0);
    PanelOutcome outcome;
    try {
        outcome = run(host);
    } catch (...) {
        // On failure the display preview is ended, the picture window raised and the menus
        // refreshed before rethrowing.
        d.EndDisplayPreview();
        d.RaiseImageWindow();
        RefreshMenus();
        throw;
    }
    d.RaiseImageWindow();
    // The picture's events (its close button) wake the main loop again.
    wm_.SetEventOwner(main_window_.load(), d.ImageWindow());
    RefreshMenus();
    // A resolution above 0 is stored on the document whether or not the panel ended done.
    if (outcome.resolution > 0) d.SetResolution(outcome.resolution);
    if (outcome.done && outcome.apply && !outcome.wait_text.empty()) {
        // A long render says what it is doing while it runs.
        outcome.apply = [this, run = std::move(outcome.apply), text = outcome.wait_text](WorkImage& w) {
            ShowPleaseWait(text);
            try {
                run(w);
            } catch (...) {
                HidePleaseWait();
                throw;
            }
            HidePleaseWait();
        };
    }
    // Nothing is applied unless the panel ended done with an apply function; size_changes decides
    // whether the mask can take part.
    if (outcome.done && outcome.apply) ApplyChange(outcome.step, outcome.apply, outcome.size_changes);
}

void Editor::OpenRawDevelopment() {
    RunFunctionPanel([](PanelHost& h) { return RunProColorPanel(h, ProColorEntry::kQuickEditRaw); });
}

// Runs a colour-balance command without a panel. The change is measured under a wait notice, then
// applied like any other change, through the mask when one is open. A menu command with no balance
// mapping does nothing.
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
    // change is captured by reference; ApplyChange runs the lambda before returning, so change is
    // still alive.
    ApplyChange(change.step_name, [&](WorkImage& w) { ApplyBalanceChange(change, w); });
}

void Editor::RunQuickEdit() {
    if (!doc_) return;
    // The same box is created once and reused on every later run.
    if (!quick_edit_) quick_edit_ = std::make_unique<QuickEditBox>();
    QuickEditBox& box = *quick_edit_;
    const bool masks = mask_window_ != nullptr;
    // The store's current serial is taken before the panel opens and passed to it.
    const uint64_t serial = doc_->Store().CurrentSerial();
    // While the panel runs, tool-strip clicks are only recorded. The first one is kept in
    // pending_command, and later ones are ignored until it is reset to -1.
    tool_sink_ = [&box](int command) {
        if (box.pending_command <= 0) box.pending_command = command;
    };
    try {
        RunFunctionPanel([&](PanelHost& h) { return RunQuickEditPanel(h, box, serial, masks); });
    } catch (...) {
        tool_sink_ = nullptr;
        box.pending_command = -1;
        throw;
    }
    tool_sink_ = nullptr;
    const int next = box.pending_command;
    box.pending_command = -1;
    // The recorded command is dispatched only after the panel has closed and the sink is cleared,
    // so it runs as an ordinary main-loop command.
    if (next > 0) Dispatch(next);
}

void Editor::ViewUndoHistory() {
    if (!doc_) return;
    EditorDocument& d = *doc_;
    UndoHistoryCallbacks cb;
    bool raised = false;
    // Each state the history window previews is shown in the picture window; that window is raised
    // once, on the first non-null state.
    cb.showPreview = [&d, &raised](const WorkImage* state) {
        // The history window raised the main window over the picture.
        if (state && !raised) d.RaiseImageWindow(), raised = true;
        d.ShowPreview16(state);
    };
    platform::Rect r = platform::GetWindowRect(wm_.GetWindowHandle(d.ImageWindow()));
    // The history window goes 8 pixels right of the picture window, but no further than
    // screen_width_ - 420 and never above or left of 0. Example: picture at x 100 with width 1200
    // on a 1366 screen gives min(1308, 946) = 946.
    cb.x = std::min(r.x + r.width + 8, std::max(0, screen_width_ - 420));
    cb.y = std::max(0, r.y);
    cb.show_popup_help = PopupFn();
    cb.thumbnails = &d.Thumbnails();
    GreyEveryCommand();
    UndoHistoryResult result;
    try {
        result = RunUndoHistoryWindow(wm_, main_window_.load(), d.Store(), cb);
    } catch (...) {
        // The preview is cleared with nullptr on both the failing and the normal path.
        d.ShowPreview16(nullptr);
        throw;
    }
    d.ShowPreview16(nullptr);
    d.RaiseImageWindow();
    // Loading or selecting a state replaces the picture, possibly with another size, so the view
    // is refitted rather than just rebuilt.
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
        // An open document's undo depth is only raised here; a lower setting leaves the store's
        // depth as it is.
        if (doc_ && s.undo_depth > doc_->Store().Depth()) doc_->Store().SetDepth(s.undo_depth);
        if (doc_) doc_->RebuildDisplay();
    }
    if (doc_) doc_->RaiseImageWindow();
}

void Editor::OpenTutorials() {
    EditorSettings& s = services_->settings;
    // Permission 0 means not yet asked. The question is shown once; Yes stores 1, and No returns
    // before anything is fetched.
    if (s.tutorial_permission == 0) {
        if (ShowMessage(kTutorialQuestionText, net::kTutorialsCaption, mb::YesNo | mb::IconQuestion) !=
            platform::answer::Yes)
            return;
        s.tutorial_permission = 1;
    }
    GreyEveryCommand();
    ShowPleaseWait("Getting Tutorial Information. Please Wait...");
    // Without a cache directory an empty path is passed on and no directory is created.
    const std::string cache = platform::CacheDir().empty() ? std::string() : platform::CacheDir() + "/tutorials";
    if (!cache.empty()) platform::EnsureDirectory(cache);
    net::TutorialList list;
    const int rc = net::FetchTutorialList(s.services, cache, &list, &stop_);
    if (rc != net::kTutorialsOk) {
        HidePleaseWait();
        ShowMessage(net::TutorialListErrorText(rc), net::kTutorialsCaption, mb::Ok | mb::IconInformation);
        return;
    }
    ShowPleaseWait("Retrieving Image Data.  Please Wait...");
    const int pictures = net::FetchPictures(s.services, list, [&](int number, int count) {
        ShowPleaseWait(number > 0 ? "Receiving file " + std::to_string(number) + " of " + std::to_string(count)
                                  : std::string("Extracting Files... Please Wait..."));
    }, &stop_);
    HidePleaseWait();
    // A failed picture download is reported, but the tutorial window still opens with the fetched
    // list.
    if (pictures != 0)
        ShowMessage(net::kTutorialPicturesErrorText, net::kTutorialsCaption, mb::Ok | mb::IconInformation);
    TutorialWindowCallbacks cb;
    cb.show_popup_help = PopupFn();
    cb.openUrl = [](const std::string& url) { return platform::OpenUrlInBrowser(url); };
    const ImageArea a = Area();
    cb.x = 40;
    cb.y = a.client_top + 60;
    RunTutorialWindow(wm_, main_window_.load(), list, s.services, cb);
    // Without an image the start screen is drawn again; otherwise the picture window is raised.
    if (!doc_) DrawStartScreen();
    else doc_->RaiseImageWindow();
}

void Editor::MakeCopy() {
    const std::string program = platform::ExecutablePath();
    if (program.empty()) {
        ShowMessage("Copy was not successful.  Please check the path and try again", "Make Copy",
                    mb::Ok | mb::IconError);
        return;
    }
    // A path with no '/' gives npos, and slash + 1 wraps to 0, so the whole path becomes the
    // offered file name.
    const size_t slash = program.find_last_of('/');
    std::string folder = platform::HomeDir();
    // The dialog repeats only when the user declines to overwrite, and it then opens in the folder
    // chosen last.
    for (;;) {
        platform::FileDialogSpec spec;
        spec.title = "Make Copy";
        spec.directory = folder;
        spec.file_name = program.substr(slash + 1);
        spec.confirm_overwrite = false;  // asked below
        std::string target;
        if (!platform::SaveFileDialog(wm_.GetWindowHandle(main_window_.load()), spec, target) || target.empty())
            return;
        // The stored folder keeps its trailing '/'.
        folder = target.substr(0, target.find_last_of('/') + 1);
        struct stat st{};
        // A successful stat means the target exists. No reopens the dialog, Yes copies over it,
        // and any other answer ends without copying.
        if (::stat(target.c_str(), &st) == 0) {
            const int a = ShowMessage("The File already exists. Do you wish to overwrite it?", "Make Copy",
                                      mb::YesNoCancel | mb::IconWarning);
            if (a == platform::answer::No) continue;
            if (a != platform::answer::Yes) return;
        }
        std::string error;
        ShowPleaseWait("Copying the program.  Please Wait");
        const bool ok = CopyProgramFile(program, target, &error);
        HidePleaseWait();
        if (ok) ShowMessage("Copy Successful.", "Make Copy", mb::Ok | mb::IconInformation);
        else
            ShowMessage("Copy was not successful.  Please check the path and try again\n\n" + error, "Make Copy",
                        mb::Ok | mb::IconError);
        return;
    }
}

void Editor::OrientationSetting() {
    EditorSettings& s = services_->settings;
    // auto_orient 0 turns pictures upright, 1 asks and 2 opens them as stored. The answer maps Yes
    // to 0, No to 2, and anything else, including Cancel, to 1.
    const char* current = s.auto_orient == 0 ? "turned upright" : s.auto_orient == 1 ? "asked about" : "opened as stored";
    const int a = ShowMessage(std::string("Pictures whose EXIF orientation says they are stored turned or mirrored "
                                          "are now ") +
                                  current +
                                  ".\n\nTurn such pictures upright when they are opened?\n\nYes: always turn them "
                                  "upright.\nNo: open them as they are stored.\nCancel: ask each time.",
                              "Picture Orientation", mb::YesNoCancel | mb::IconQuestion);
    s.auto_orient = a == platform::answer::Yes ? 0 : a == platform::answer::No ? 2 : 1;
    SaveEditorSettings(s);
}

std::string Editor::ColourManagementMenuText() const {
    return services_->settings.colour_managed_display ? "Colour-&Managed Display (On)" : "Colour-&Managed Display (Off)";
}

void Editor::ToggleColourManagement() {
    EditorSettings& s = services_->settings;
    // Any nonzero value counts as on and becomes 0; off becomes 1.
    s.colour_managed_display = s.colour_managed_display ? 0 : 1;
    SaveEditorSettings(s);
    // The window menu and the items_ table each hold the label, so both are updated to stay in
    // step.
    wm_.SetMenuItemText(settings_menu_, cmd::ColourManagement, ColourManagementMenuText());
    items_[cmd::ColourManagement].text = ColourManagementMenuText();
    if (doc_) {
        doc_->SetColourManaged(s.colour_managed_display != 0);
        doc_->RebuildDisplay();
    }
}

// Routes one command. Mask commands are tried first whenever an image is open. Then come commands
// that need no image, recent files, image commands and retouch commands. Anything left goes to
// NotAvailable.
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
        if (image && ConfirmDiscard("Do you wish to save the current file before closing it?", "Close File"))
            CloseDocument(false);
        return;
    case cmd::GeneralSettings: GeneralSettings(); return;
    case cmd::SpawnCopy: MakeCopy(); return;
    case cmd::OrientationSetting: OrientationSetting(); return;
    case cmd::RecoverHistory: RecoverHistory(false); return;
    case cmd::Paste: PasteFromClipboard(); return;
    case cmd::OpenDropped: OpenImage(-4); return;
    case cmd::ColourManagement: ToggleColourManagement(); return;
    case cmd::Tutorials:
        if (options_.uninstalled_mode) {
            ShowMessage("Sorry, the Tutorials can only be used if Pictavio is installed.\n\n", "Tutorials",
                        mb::Ok | mb::IconInformation);
            return;
        }
        OpenTutorials();
        return;
    case cmd::Help: ShowPopupHelp(165, kPopupUserRequest); return;
    case cmd::About: ShowPopupHelp(208, kPopupUserRequest); return;
    case cmd::WebPage:
    case cmd::Update: {
        const net::ServiceConfig& svc = services_->settings.services;
        const std::string url = svc.PageUrl(command == cmd::WebPage ? svc.home_page : svc.update_page);
        if (!platform::OpenUrlInBrowser(url))
            ShowMessage("The web browser could not be started to show\n" + url, "Help", mb::Ok | mb::IconInformation);
        return;
    }
    case cmd::Undo:
    case cmd::Redo:
        if (image) Undo(command == cmd::Redo);
        return;
    case cmd::UndoHistory:
        if (image) ViewUndoHistory();
        return;
    default: break;
    }

    // Recent entries map to OpenImage(1) through OpenImage(10); a slot beyond the list's current
    // length does nothing.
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
                // Redraws about every eighth of the work and at the end. With total 800 it redraws
                // at 100, 200, … 800. The step is at least 1, so with total 5 every step redraws.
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
            // The offset from Rotate90 is cast to RotateFlipKind, so these five commands must keep
            // the same order as the kind's values.
            const auto kind = RotateFlipKind(command - cmd::Rotate90);
            // A quarter turn keeps the zoom: the view refits at the same scale.
            OneShot(RotateFlipUndoName(kind), [kind](EditorDocument& d) { RotateFlipImageInPlace(d.Work(), kind); },
                    RotateFlipSwapsSize(kind), true);
            return;
        }
        case cmd::Levels:
        case cmd::AutoLevels: {
            const bool automatic = command == cmd::AutoLevels;
            RunFunctionPanel([automatic](PanelHost& h) { return RunLevelsPanel(h, automatic); });
            return;
        }
        case cmd::HistogramEqualization: RunFunctionPanel(RunEqualizationPanel); return;
        case cmd::Crop: RunFunctionPanel(RunCropPanel); return;
        case cmd::AddBorder: RunFunctionPanel(RunBorderPanel); return;
        case cmd::Resize: RunFunctionPanel(RunResizePanel); return;
        case cmd::Print: RunFunctionPanel(RunPrintPanel); return;
        case cmd::RemoveColorCast: RunFunctionPanel(RunGrayPointPanel); return;
        case cmd::QuickEdit: RunQuickEdit(); return;
        case cmd::QuickAutoBalance:
        case cmd::ModifiedWhiteWorld:
        case 7002:
        case 7003:
        case 7004:
        case 7005:
        case cmd::GrayWhiteNoMidtone: RunBalance(command); return;
        case cmd::DynamicLight:
        case cmd::SmartContrast: {
            const bool compact = command == cmd::SmartContrast;
            if (mask_window_) {
                // Its masks come from the whole picture; a mask cannot limit it.
                ShowMessage(kLightThroughMaskText, kLightThroughMaskCaption, mb::Ok | mb::IconInformation);
                return;
            }
            RunFunctionPanel([compact](PanelHost& h) { return RunDynamicLightPanel(h, compact); });
            return;
        }
        case cmd::SharpenBlur: RunFunctionPanel(RunSharpenBlurPanel); return;
        case cmd::Sharpen:
        case cmd::SharpenStronger:
        case cmd::SharpenVeryStrong: {
            // Sharpen, SharpenStronger and SharpenVeryStrong become levels 1, 2 and 3, which
            // relies on their ids being consecutive.
            const auto which = OneClickSharpen(command - cmd::Sharpen + 1);
            OneShot(OneClickSharpenName(which),
                    [which](EditorDocument& d) { SharpenImage(d.Work(), OneClickSharpenSettings(which)); });
            return;
        }
        case 6001: OpenFullScreenView(FullScreenMode::kFullScreen); return;
        case 6002: ShowComparison(-1); return;
        case 6003: ShowSplit(0); return;
        case 6004: OpenFullScreenView(FullScreenMode::kPostcardWithBorder); return;
        case 6005: OpenFullScreenView(FullScreenMode::kPostcard); return;
        case cmd::Revert: LoadStoredPicture(-1, true); return;
        case cmd::TakeSnapshot: TakeSnapshot(); return;
        case cmd::LoadSnapshot: LoadSnapshots(); return;
        case cmd::CopyImage: CopyToClipboard(); return;
        case 3011:  // "&Photograph Filter && Tint"
        case 3003:  // "Pro (Auto) &Color Balance"
        case 3501:  // "&Pro (Auto) Color Balance"
        case 3012:  // "Pro &Saturation (HSL and LAB Modes)"
        case 3019: {  // "&Pro Quick Edit Mode"
            // 3011 opens the filter page, 3012 saturation and 3019 Quick Edit; 3003 and 3501 both
            // fall to the balance page.
            const ProColorEntry entry = command == 3011   ? ProColorEntry::kFilter
                                        : command == 3012 ? ProColorEntry::kSaturation
                                        : command == 3019 ? ProColorEntry::kQuickEdit
                                                          : ProColorEntry::kBalance;
            RunFunctionPanel([entry](PanelHost& h) { return RunProColorPanel(h, entry); });
            return;
        }
        case cmd::Merge50: MergeLuminance(50); return;
        case cmd::Merge100: MergeLuminance(100); return;
        default: break;
        }
    }
    // Retouch commands are tried only after every other table, and only with an image open.
    if (image && RetouchCommand(command)) return;
    // Everything else belongs to functions this version does not have yet:
    // say so instead of doing nothing.
    NotAvailable(command);
}

}  // namespace pv::app
