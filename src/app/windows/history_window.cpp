/*
 * Runs a window that lists the undo store's history states and lets the user preview one, load it
 * as a selection or make it the current state. RunUndoHistoryWindow builds the window and its
 * controls, fills the list from store.Entries() and then loops on WaitForEvents until the window
 * closes, Cancel is pressed or a Load/Select action commits the store. Previews go through the
 * caller's showPreview callback and an optional thumbnail cache. UndoHistoryItemText formats each
 * list line, and UserText picks the message shown when reading a state fails.
 */
#include "app/windows/history_window.h"

#include <string>
#include <vector>

#include "app/panels/panel_look.h"

namespace pv::app {

namespace {

namespace plat = platform;
using ui::WindowId;

// The window's inner size. The buttons sit at x 15 and are 270 wide, so they end at x 285; the
// last one ends at y 316.
constexpr int kWidth = 304, kHeight = 325;

// Falls back to the raw tag text when ComposeErrorMessage gives an empty message.
std::string UserText(const ErrorTagString& e) {
    std::string text = ComposeErrorMessage(e.text()).message;
    return text.empty() ? e.text() : text;
}

}  // namespace

// Numbering is 1-based while list indices stay 0-based. For example, index 2 of a current entry
// named "Crop" gives "3. Crop  (current)". Both suffixes can appear on one line.
std::string UndoHistoryItemText(int index, const HistoryEntry& entry) {
    std::string text = std::to_string(index + 1);
    text += ". ";
    text += entry.name;
    if (entry.current) text += "  (current)";
    if (!entry.usable) text += "  (unavailable)";
    return text;
}

UndoHistoryResult RunUndoHistoryWindow(ui::WindowManager& wm, WindowId owner, UndoStore& store,
                                       const UndoHistoryCallbacks& cb) {
    // Without stored history only a message box is shown and no window is made.
    if (!store.HasStoredHistory()) {
        plat::ShowMessageBox(wm.GetWindowHandle(owner), kNoUndoHistoryText, kNoUndoHistoryCaption,
                             plat::mb::Ok | plat::mb::IconInformation);
        return UndoHistoryResult::NoHistory;
    }
    // The picture must not change under the window while it reads states.
    store.WaitForUndoThreads();

    PrepareDarkPanelLook(wm);
    if (wm.FindFont("arial13normal") < 0) wm.AddFont("arial13normal", "Arial,13,normal");
    if (wm.FindFont("programdefaultsmallnormal") < 0) wm.AddFont("programdefaultsmallnormal", "Arial,12,normal");

    // The window is opened hidden and auto-present is turned off, so all drawing is finished
    // before Present and ShowWindowById reveal it.
    WindowId w = wm.OpenWindow(owner, cb.x, cb.y, kWidth, kHeight, "View Undo History",
                               "nosysmenu innersize toolwindow xocaption hidden noclose name=UndoHistoryWindow");
    if (!w) return UndoHistoryResult::Cancelled;
    PanelWindow guard(wm, w);
    wm.SetAutoPresent(w, false);
    wm.ClearWindow(w, kPanelBackground);
    wm.SetColors(w, kPanelText, plat::kNoColor);
    wm.SetBackgroundMode(w, false);
    wm.SetFont(w, kPanelFontSpec);
    wm.SetTextCursor(w, 5, 10);
    wm.DrawRichText(w, "{red}Available History States{/} ");

    wm.SetFont(w, "arial13normal");
    wm.SetColors(w, kPanelText, ui::Rgb(30, 30, 30));
    // The list of states and, beside it, the thumbnail of the one picked.
    const int list_width = cb.thumbnails ? kUndoThumbX - 15 - 6 : 275;
    WindowId list =
        wm.AddListBox(w, 15, 30, list_width, 150, "defaxultfont recessed defauxltcolors name=UndoHistoryList");
    wm.SetColors(w, kPanelText, kPanelBackground);
    wm.SetFont(w, kPanelFontSpec);
    WindowId instructions =
        wm.AddButton(w, 15, 200, 0, 0, "Show Instructions", "oldxstyle checkbox name=UndoHistoryInstructions");
    wm.SetFont(w, "programdefaultsmallnormal");
    WindowId tips = wm.AddButton(w, 205, 200, 80, 20, "Usage Tips", "name=UndoHistoryUsageTips");
    wm.SetFont(w, kPanelFontSpec);
    WindowId load = wm.AddButton(w, 15, 230, 270, 26, "Load Selection", "name=UndoHistoryLoad");
    WindowId select =
        wm.AddButton(w, 15, 260, 270, 26, "Select as Current History State", "name=UndoHistorySelectCurrent");
    WindowId cancel = wm.AddButton(w, 15, 290, 270, 26, "Cancel", "name=UndoHistoryCancel");
    // If any control could not be made, the window ends as Cancelled.
    for (WindowId c : {list, instructions, tips, load, select, cancel})
        if (!c) return UndoHistoryResult::Cancelled;
    // Both help buttons only call show_popup_help, so without that callback they are disabled.
    if (!cb.show_popup_help) {
        wm.EnableButton(tips, false);
        wm.EnableButton(instructions, false);
    }

    const std::vector<HistoryEntry> entries = store.Entries();
    int selected = -1;
    for (size_t i = 0; i < entries.size(); ++i) {
        wm.AddListItem(list, UndoHistoryItemText(int(i), entries[i]));
        // If several entries are marked current, the last one becomes the initial selection.
        if (entries[i].current) selected = int(i);
    }
    if (selected >= 0) wm.SetListSelection(list, selected);
    wm.Present(w);
    wm.ShowWindowById(w);
    wm.BringToFront(w);
    // These queries are made once and their results ignored, so a press, selection or close
    // request recorded before the loop is not taken as a user action.
    for (WindowId b : {instructions, tips, load, select, cancel}) wm.WasPressed(b);
    wm.HasListSelection(list);
    wm.IsCloseRequested(w);
    wm.StartTimer(w, kPanelPollTimer, kPanelPollMs);

    auto show_thumbnail = [&](const WorkImage8* t) {
        if (!cb.thumbnails) return;
        wm.DrawRectangle(w, kUndoThumbX, kUndoThumbY, kUndoThumbBox, 150, ui::Rgb(16, 18, 26), kPanelText);
        // Centres the thumbnail in a box kUndoThumbBox wide and 150 high. For example, a thumbnail
        // 100 high is drawn 25 pixels below kUndoThumbY.
        if (t && !t->empty())
            wm.DrawPixels(w, kUndoThumbX + (kUndoThumbBox - t->width()) / 2,
                          kUndoThumbY + (150 - t->height()) / 2, t->width(), t->height(), t->Row(0));
        wm.Present(w);
    };
    auto current_thumbnail = [&]() -> const WorkImage8* {
        if (!cb.thumbnails) return nullptr;
        // Asking for kUndoThumbBox - 4 leaves about 2 pixels of margin on each side.
        return &cb.thumbnails->Get(store.CurrentSerial(), store.Work(), kUndoThumbBox - 4);
    };
    show_thumbnail(current_thumbnail());

    // The state shown as preview (one read kept, so that picking the same
    // entry again does not read the disk again).
    WorkImage preview;
    int preview_sequence = -1;
    bool previewing = false;
    auto show_normal = [&] {
        if (previewing && cb.showPreview) cb.showPreview(nullptr);
        previewing = false;
    };
    auto show_entry = [&](int index) {
        if (index < 0 || size_t(index) >= entries.size()) return;
        const HistoryEntry& e = entries[size_t(index)];
        // The current state needs no disk read; previewing stops so that the live picture shows.
        if (e.current) {
            show_normal();
            show_thumbnail(current_thumbnail());
            return;
        }
        try {
            if (preview_sequence != e.sequence) {
                // The cache key is cleared before reading, so a read that throws leaves no
                // half-read preview counted as cached.
                preview_sequence = -1;
                store.ReadState(e.sequence, preview);
                preview_sequence = e.sequence;
            }
            if (cb.showPreview) cb.showPreview(&preview);
            previewing = true;
            if (cb.thumbnails) show_thumbnail(&cb.thumbnails->Get(e.serial, preview, kUndoThumbBox - 4));
        } catch (const ErrorTagString& err) {
            ReportError(err);
            show_normal();
            plat::ShowMessageBox(wm.GetWindowHandle(w), UserText(err), "View Undo History",
                                 plat::mb::Ok | plat::mb::IconError);
        }
    };

    UndoHistoryResult result = UndoHistoryResult::Cancelled;
    for (;;) {
        // When the wait fails or the window is gone, the result stays Cancelled.
        if (!wm.WaitForEvents(w, "AnyButton,AnyListBox,CloseWindow,AnyTimer") || !wm.IsAlive(w)) break;
        if (wm.IsCloseRequested(w) || wm.WasPressed(cancel)) break;
        if (wm.HasListSelection(list)) {
            const int picked = wm.GetListSelection(list);
            if (picked >= 0) {
                selected = picked;
                show_entry(selected);
            }
        }
        if (wm.WasPressed(tips) && cb.show_popup_help) cb.show_popup_help(kUndoHistoryTipsPopup, kPopupUserRequest);
        // The instructions pop-up opens only when the check box is checked after the press. It
        // opens without waiting, so this loop keeps serving the window.
        if (wm.WasPressed(instructions) && cb.show_popup_help && wm.IsChecked(instructions))
            cb.show_popup_help(kUndoHistoryInstructionsPopup, kPopupUserRequest | kPopupNoWait);
        const bool want_load = wm.WasPressed(load) != 0;
        const bool want_select = wm.WasPressed(select) != 0;
        // Load and Select are ignored while nothing is selected or while the current state is
        // selected. If the store call throws, Commit and the result are skipped.
        if ((want_load || want_select) && selected >= 0 && !entries[size_t(selected)].current) {
            show_normal();
            preview.Release();
            const int sequence = entries[size_t(selected)].sequence;
            if (want_load) store.LoadSelection(sequence);  // throws with the picture unchanged
            else store.SelectAsCurrentState(sequence);
            store.Commit();
            result = want_load ? UndoHistoryResult::Loaded : UndoHistoryResult::SelectedAsCurrent;
            break;
        }
    }
    // Clears any preview on every normal exit, so the editor shows the live picture again.
    show_normal();
    return result;
}

}  // namespace pv::app
