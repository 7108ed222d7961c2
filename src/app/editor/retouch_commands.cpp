// The retouching brushes. They write into the picture while their panel is
// open, so the undo step opens before the panel: the undo store's backup
// keeps the picture as it was, Cancel restores it and Done records the
// picture as the brush left it.
#include "app/editor/editor.h"
#include "app/editor/tool_menu.h"
#include "app/panels/retouch_panels.h"
#include "masks/retouch_sessions.h"
#include "platform/qt/platform.h"
#include "platform/sys/error_tag.h"
#include "ui/theme.h"

namespace pv::app {

namespace mb = platform::mb;

bool Editor::RetouchCommand(int command) {
    const char* step = nullptr;
    switch (command) {
    case 3006: step = "Dodge and Burn"; break;
    case 3007: step = "Undo Brush"; break;
    case 3017: step = "Remove Red Eye"; break;
    case 3018: step = "Clone Brush"; break;
    default: return false;
    }
    if (!doc_) return true;
    EditorDocument& d = *doc_;
    UndoStore& store = d.Store();

    // The undo brush paints the state one step back in: there must be one,
    // of the picture's size. The undo threads are waited for before the
    // history is looked at.
    WorkImage undo;
    if (command == 3007) {
        store.WaitForUndoThreads();
        const int previous = store.CurrentPosition() - 1;
        const HistoryEntry* entry = nullptr;
        const std::vector<HistoryEntry> entries = store.Entries();
        for (const HistoryEntry& e : entries)
            if (e.sequence == previous) entry = &e;
        if (!entry) {
            ShowMessage(kNoUndoInBufferText, kNoUndoInBufferCaption, mb::Ok | mb::IconWarning);
            return true;
        }
        if (entry->width != d.Work().width() || entry->height != d.Work().height()) {
            ShowMessage(kUndoBrushSizeText, kUndoBrushCaption, mb::Ok | mb::IconWarning);
            return true;
        }
        ShowPleaseWait(kReadingUndoDataText);
        try {
            store.ReadState(previous, undo);
        } catch (const ErrorTagString& e) {
            HidePleaseWait();
            throw ErrorTag(Tag::Fallthrough).Wrapping(e);
        }
        HidePleaseWait();
    }

    const std::shared_ptr<const ui::Theme> theme = ui::CurrentTheme();
    if (!theme) throw ErrorTag(Tag::PGR, "", "Data Files are corrupted.", ErrorSeverity::Fatal);
    PanelHost host{wm_, main_window_.load(), d, *theme, Area(), PopupFn(),
                   [this](const std::string& text, const std::string& caption, unsigned style) {
                       return ShowMessage(text, caption, style);
                   },
                   [this] {
                       if (tool_menu_)
                           while (tool_menu_->TakeCommand() > 0) {
                           }
                   }};
    d.BeginOperation(step);
    GreyEveryCommand();
    PanelOutcome outcome;
    auto restore = [&] {
        try {
            store.Cancel();
        } catch (const ErrorTagString& e) {
            ReportError(e);
        }
        d.EndDisplayPreview();
    };
    try {
        const WorkImage& before = store.Backup();
        switch (command) {
        case 3006: outcome = RunDodgeBurnPanel(host, before); break;
        case 3007: outcome = RunUndoBrushPanel(host, std::move(undo)); break;
        case 3017: outcome = RunRedEyePanel(host, before); break;
        default: outcome = RunClonePanel(host, before); break;
        }
        if (outcome.done && outcome.apply) outcome.apply(d.Work());
    } catch (...) {
        restore();
        d.RaiseImageWindow();
        RefreshMenus();
        throw;
    }
    d.RaiseImageWindow();
    wm_.SetEventOwner(main_window_.load(), d.ImageWindow());
    if (outcome.done && outcome.apply) {
        d.RebuildDisplay();
        store.Commit();
    } else {
        restore();
    }
    RefreshMenus();
    UpdateUndoMenus();
    return true;
}

}  // namespace pv::app
