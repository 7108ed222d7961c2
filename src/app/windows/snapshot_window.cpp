/*
 * Shows the "Load Snapshot" window: a grid of thumbnails, the opened picture first and then the
 * ring's snapshots oldest first, and returns the index picked for loading. Thumbnails are read
 * from the ring up front; a failure there ends the call with an error. Clicking a cell selects it,
 * and while "Selected Snapshot" is checked the full picture is read once per selection and handed
 * to showPreview; "Current Image" or closing restores the normal display. The result is the entry
 * index (0 for the opened picture, n for the n-th oldest snapshot) or -1.
 */
#include "app/windows/snapshot_window.h"

#include <algorithm>
#include <vector>

#include "app/panels/panel_look.h"
#include "platform/sys/error_tag.h"

namespace pv::app {

namespace {

namespace plat = platform;
using ui::WindowId;

constexpr int kColumns = 3;
constexpr int kCellWidth = 108, kCellHeight = 124, kThumbBox = 104;
constexpr int kCellsLeft = 10, kCellsTop = 34;
constexpr ui::Color kSelectionFrame = ui::Rgb(255, 200, 60);
constexpr ui::Color kThumbBackground = ui::Rgb(30, 30, 30);

// Falls back to the raw tag text when no user message can be composed from it.
std::string UserText(const ErrorTagString& e) {
    std::string text = ComposeErrorMessage(e.text()).message;
    return text.empty() ? e.text() : text;
}

}  // namespace

SnapshotCell SnapshotCellOf(int index) {
    // Cells fill rows of three: index 4 is column 1, row 1, at (10 + 108, 34 + 124) = (118, 158).
    return {kCellsLeft + (index % kColumns) * kCellWidth, kCellsTop + (index / kColumns) * kCellHeight, kCellWidth,
            kCellHeight};
}

std::string SnapshotEntryCaption(int index) {
    return index == 0 ? std::string("Original Image ") : "Snapshot " + std::to_string(index);
}

int RunSnapshotWindow(ui::WindowManager& wm, WindowId owner, const SnapshotRing& ring,
                      const WorkImage8& original_thumb, const std::string& original_path,
                      const SnapshotWindowCallbacks& cb) {
    // The thumbnails: the opened picture's from memory, the snapshots' from
    // their files (checked).
    const std::vector<int> slots = ring.SlotsOldestFirst();
    // Slot 0 is kept for the opened picture's thumbnail; snapshot i of the oldest-first list goes
    // to i + 1.
    std::vector<WorkImage8> thumbs(slots.size() + 1);
    for (size_t i = 0; i < slots.size(); ++i) {
        if (!ring.ReadThumbnail(slots[i], thumbs[i + 1])) {
            plat::ShowMessageBox(wm.GetWindowHandle(owner), kSnapshotsCorruptText, kSnapshotsCaption,
                                 plat::mb::Ok | plat::mb::IconError);
            // The user is told first; then the error leaves the call before any window opens.
            throw ErrorTag(Tag::FileLoad, std::string("snapshot thumbnail ") + std::to_string(slots[i]));
        }
    }
    const int entries = int(thumbs.size());
    // Rows round up: five entries need two rows, so cells_bottom is 34 + 248 = 282 and the window
    // is 406 high.
    const int rows = (entries + kColumns - 1) / kColumns;
    const int cells_bottom = kCellsTop + rows * kCellHeight;
    const int height = cells_bottom + 124;

    PrepareDarkPanelLook(wm);
    // The fonts are added only when missing, so opening the window again does not add them twice.
    if (wm.FindFont("programdefaultsmallnormal") < 0) wm.AddFont("programdefaultsmallnormal", "Arial,12,normal");
    if (wm.FindFont("arial13normal") < 0) wm.AddFont("arial13normal", "Arial,13,normal");
    WindowId w = wm.OpenWindow(owner, cb.x, cb.y, kSnapshotWindowWidth, height, "Load Snapshot",
                               "nosysmenu innersize toolwindow xocaption hidden noclose name=LoadSnapshotWindow");
    if (!w) return -1;
    PanelWindow guard(wm, w);
    wm.SetAutoPresent(w, false);

    wm.SetColors(w, kPanelText, kPanelBackground);
    wm.SetFont(w, kPanelFontSpec);
    const int view_y = cells_bottom + 6;
    WindowId selected_view = wm.AddButton(w, 20, view_y + 20, 0, 0, "Selected Snapshot",
                                          "oldstyle radiobutton name=SnapshotViewSelected");
    WindowId current_view =
        wm.AddButton(w, 175, view_y + 20, 0, 0, "Current Image", "oldstyle radiobutton name=SnapshotViewCurrent");
    WindowId instructions = wm.AddButton(w, 20, view_y + 50, 0, 0, "Show Instructions",
                                         "oldxstyle checkbox name=SnapshotInstructions");
    wm.SetFont(w, "programdefaultsmallnormal");
    WindowId tips = wm.AddButton(w, 240, view_y + 50, 80, 20, "Usage Tips", "name=SnapshotUsageTips");
    wm.SetFont(w, kPanelFontSpec);
    WindowId load =
        wm.AddButton(w, 20, view_y + 82, 180, 26, "Load Selected Snapshot", "name=SnapshotLoad");
    WindowId cancel = wm.AddButton(w, 240, view_y + 82, 80, 26, "Cancel", "name=SnapshotCancel");
    // If any control could not be created the window is given up and -1 returned.
    for (WindowId c : {selected_view, current_view, instructions, tips, load, cancel})
        if (!c) return -1;
    // Without a pop-up function both help controls are greyed; the loop also checks it before any
    // call.
    if (!cb.show_popup_help) {
        wm.EnableButton(tips, false);
        wm.EnableButton(instructions, false);
    }
    wm.SetChecked(selected_view, true);
    wm.SetChecked(current_view, false);

    int selected = -1;
    // Redraws the whole client area (title, every cell with the selection framed and its caption
    // highlighted, and the "Image View" label); it runs on each selection change.
    auto draw = [&] {
        wm.ClearWindow(w, kPanelBackground);
        wm.SetColors(w, kPanelText, plat::kNoColor);
        wm.SetBackgroundMode(w, false);
        wm.SetFont(w, kPanelFontSpec);
        wm.SetTextCursor(w, 10, 8);
        wm.DrawRichText(w, "{red}Available Snapshots{/} ");
        wm.SetFont(w, "arial13normal");
        for (int i = 0; i < entries; ++i) {
            const SnapshotCell c = SnapshotCellOf(i);
            const int bx = c.x + (c.width - kThumbBox) / 2, by = c.y;
            wm.SetPenWidth(w, i == selected ? 2 : 1);
            wm.DrawRectangle(w, bx, by, kThumbBox, kThumbBox, kThumbBackground,
                             i == selected ? kSelectionFrame : ui::Rgb(70, 70, 70));
            const WorkImage8& t = thumbs[size_t(i)];
            // Thumbnails are centred in the 104-pixel box; an empty one leaves just the dark box.
            if (!t.empty())
                wm.DrawPixels(w, bx + (kThumbBox - t.width()) / 2, by + (kThumbBox - t.height()) / 2, t.width(),
                              t.height(), t.Row(0));
            const std::string caption = SnapshotEntryCaption(i);
            int tw = 0, th = 0;
            wm.MeasureText(w, caption, &tw, &th);
            wm.SetTextCursor(w, c.x + std::max(0, (c.width - tw) / 2), by + kThumbBox + 2);
            wm.DrawRichText(w, i == selected ? "{LightBlue2}" + caption + "{/}" : caption);
        }
        wm.SetPenWidth(w, 1);
        wm.SetFont(w, kPanelFontSpec);
        wm.SetTextCursor(w, 20, view_y);
        wm.DrawRichText(w, "Image View");
        wm.Present(w);
    };
    // The opened picture's thumbnail is copied byte for byte into slot 0, or left empty if there
    // is none.
    thumbs[0] = WorkImage8();
    if (!original_thumb.empty()) {
        thumbs[0].Allocate(original_thumb.width(), original_thumb.height());
        std::copy(original_thumb.Data(), original_thumb.Data() + original_thumb.Bytes(), thumbs[0].Data());
    }
    draw();
    wm.ShowWindowById(w);
    wm.BringToFront(w);
    // Reads the flags once and drops the results, so only presses and clicks after the window
    // appeared count.
    for (WindowId b : {selected_view, current_view, instructions, tips, load, cancel}) wm.WasPressed(b);
    wm.WasMouseClicked(w);
    wm.IsCloseRequested(w);
    wm.StartTimer(w, kPanelPollTimer, kPanelPollMs);

    // The picture of the selected entry, read once per selection.
    WorkImage shown;
    int shown_entry = -1;
    bool previewing = false;
    // Sends showPreview(nullptr) only if a preview is on, so repeated calls restore the display at
    // most once.
    auto show_current = [&] {
        if (previewing && cb.showPreview) cb.showPreview(nullptr);
        previewing = false;
    };
    auto show_view = [&] {
        // With "Current Image" checked or nothing selected, the view just falls back to the
        // document's picture.
        if (!wm.IsChecked(selected_view) || selected < 0) {
            show_current();
            return;
        }
        try {
            if (shown_entry != selected) {
                // Cleared before reading, so a failed read does not mark the half-read picture as
                // belonging to this entry.
                shown_entry = -1;
                StoredImageFile f;
                // Entry 0 reads the opened picture's file; entry n reads the snapshot of slot n -
                // 1 in the oldest-first list.
                f.Open(selected == 0 ? original_path : ring.ImagePath(slots[size_t(selected - 1)]));
                try {
                    f.ReadInto(shown, selected == 0 ? kReadingOriginalText : kReadingSnapshotText, cb.progress);
                } catch (...) {
                    // progressDone is called on both the failing and the successful path, so the
                    // progress display always ends.
                    if (cb.progressDone) cb.progressDone();
                    throw;
                }
                if (cb.progressDone) cb.progressDone();
                shown_entry = selected;
            }
            if (cb.showPreview) cb.showPreview(&shown);
            previewing = true;
        } catch (const ErrorTagString& e) {
            ReportError(e);
            show_current();
            plat::ShowMessageBox(wm.GetWindowHandle(w), UserText(e), "Load Snapshot",
                                 plat::mb::Ok | plat::mb::IconError);
        }
    };

    int result = -1;
    for (;;) {
        if (!wm.WaitForEvents(w, "AnyButton,LeftMouseClick,CloseWindow,AnyTimer") || !wm.IsAlive(w)) break;
        if (wm.IsCloseRequested(w) || wm.WasPressed(cancel)) break;
        if (wm.WasMouseClicked(w)) {
            int mx = 0, my = 0;
            wm.GetMouse(w, &mx, &my);
            for (int i = 0; i < entries; ++i) {
                const SnapshotCell c = SnapshotCellOf(i);
                // Hit test on half-open cell bounds; a click between cells or below the grid
                // selects nothing, and a click on the selected cell changes nothing.
                if (mx >= c.x && mx < c.x + c.width && my >= c.y && my < c.y + c.height) {
                    if (i != selected) {
                        selected = i;
                        draw();
                        show_view();
                    }
                    break;
                }
            }
        }
        if (wm.WasPressed(selected_view)) {
            wm.SetChecked(selected_view, true);
            wm.SetChecked(current_view, false);
            show_view();
        }
        if (wm.WasPressed(current_view)) {
            wm.SetChecked(current_view, true);
            wm.SetChecked(selected_view, false);
            show_current();
        }
        if (wm.WasPressed(tips) && cb.show_popup_help) cb.show_popup_help(kSnapshotTipsPopup, kPopupUserRequest);
        // The instructions pop up only when the press turned the check box on.
        if (wm.WasPressed(instructions) && cb.show_popup_help && wm.IsChecked(instructions))
            cb.show_popup_help(kSnapshotInstructionsPopup, kPopupUserRequest | kPopupNoWait);
        if (wm.WasPressed(load)) {
            // Load with nothing selected only shows a message and keeps the window open.
            if (selected < 0) {
                plat::ShowMessageBox(wm.GetWindowHandle(w), kNoSelectedSnapshotText, kNoSelectedSnapshotCaption,
                                     plat::mb::Ok | plat::mb::IconInformation);
                continue;
            }
            result = selected;
            break;
        }
    }
    // Every way out of the loop, whether loading, cancelling or a dead window, restores the
    // document's display before returning.
    show_current();
    return result;
}

}  // namespace pv::app
