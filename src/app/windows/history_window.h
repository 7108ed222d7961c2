// The "View Undo History" window (command 4003): the stored states of the
// undo history in a list; picking one previews it in the image window;
// "Load Selection" makes a copy of it the newest state, "Select as Current
// History State" moves the current position to it.
//
// How the editor calls it (on the EditorThread, with no operation open):
//
//     UndoHistoryCallbacks cb;
//     cb.showPreview = [&](const WorkImage* state) {
//         // state: show this picture in the image window (fit to the view);
//         // nullptr: show the document's picture (store.Work()) again.
//     };
//     cb.show_popup_help = show_popup_help;   // ShowPopupHelp(id, flags); optional
//     cb.x = imageWindowRight + 8; cb.y = imageWindowTop;   // beside the image window
//     UndoHistoryResult r = RunUndoHistoryWindow(wm, mainWindow, doc.store, cb);
//
// With no stored history it shows kNoUndoHistoryText (caption
// kNoUndoHistoryCaption) and returns NoHistory. When it returns Loaded or
// SelectedAsCurrent the store has already committed (a new state, or only a
// new current position): the editor then updates the undo menus from
// store.Menus(), resizes its image windows if the picture size changed, and
// rebuilds the display. On Cancelled nothing was recorded. A state that cannot
// be read throws ErrorTagString out of this call (the picture is as before, no
// operation is left open): report it like any command's error. A failed
// preview is shown in a message box and the window stays open.
#pragma once

#include <functional>

#include "app/windows/general_settings_panel.h"
#include "document/undo_store.h"
#include "document/undo_thumbnails.h"
#include "ui/window_manager.h"

namespace pv::app {

inline constexpr int kUndoHistoryTipsPopup = 231;
inline constexpr int kUndoHistoryInstructionsPopup = 230;

struct UndoHistoryCallbacks {
    std::function<void(const WorkImage* state)> showPreview;
    PopupHelpFn show_popup_help;  // without it "Usage Tips" and "Show Instructions" are greyed
    int x = 50, y = 50;         // where the window opens (beside the image window)
    // The document's thumbnail cache; without it no thumbnails are shown.
    UndoThumbnails* thumbnails = nullptr;
};

// The thumbnail box of the window (client coordinates and side).
inline constexpr int kUndoThumbX = 196, kUndoThumbY = 30, kUndoThumbBox = 94;

enum class UndoHistoryResult { NoHistory, Cancelled, Loaded, SelectedAsCurrent };

// The list text of a state: "<n>. <name>", with "  (current)" for the current
// state and "  (unavailable)" for one whose pixels could not be stored.
std::string UndoHistoryItemText(int index, const HistoryEntry& entry);

UndoHistoryResult RunUndoHistoryWindow(ui::WindowManager& wm, ui::WindowId owner, UndoStore& store,
                                       const UndoHistoryCallbacks& callbacks = {});

}  // namespace pv::app
