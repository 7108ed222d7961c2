// The General Settings window (command 2202): undo depth, pop-up help reset
// and disable, the update-check answer.
#pragma once

#include <functional>

#include "app/state/settings.h"
#include "ui/window_manager.h"

namespace pv::app {

// Shows a pop-up help document: ShowPopupHelp (id, flags).
using PopupHelpFn = std::function<void(int id, int flags)>;

inline constexpr int kSettingsTipsPopup = 224;          // "Usage Tips"
inline constexpr int kSettingsInstructionsPopup = 223;  // "Show Instructions"

// Runs the window until Accept, Cancel or closing it. Accept validates the
// undo depth (messages with caption "Set Undo Depth"; a refused value keeps
// the window open) and then stores into `settings`: the update-check answer
// (1 checked, 2 not), the undo depth (a higher or equal value in
// settings.undo_depth at once; a lower one in settings.pending_undo_depth, with
// the restart notice). Reset and Disable of the pop-up help act on `settings`
// at once, after their question. Returns true when accepted.
//
// After true the caller raises the open document's depth when undo_depth grew
// (UndoStore::SetDepth) and refreshes the image view. Nothing is recorded in
// the undo history. Without show_popup_help the "Usage Tips" button and the
// "Show Instructions" box are greyed.
bool RunGeneralSettings(ui::WindowManager& wm, ui::WindowId owner, EditorSettings& settings,
                        const PopupHelpFn& show_popup_help = {});

}  // namespace pv::app
