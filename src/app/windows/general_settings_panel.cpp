/*
 * Builds the General Settings panel from `settings`, then runs a wait loop until Accept, Cancel or
 * the window closes. RunGeneralSettings creates the controls, clears leftover press flags and
 * starts a poll timer. On each wake it checks, in order: close or Cancel, Reset, Disable, the two
 * help controls (passed to `show_popup_help`) and Accept. Reset and Disable change `settings` as
 * soon as their question is answered, so a later Cancel does not undo them. Accept stores the undo
 * depth through TakeUndoDepth and only then stores the update-check answer.
 */
#include "app/windows/general_settings_panel.h"

#include <string>

#include "app/panels/panel_look.h"
#include "document/undo_store.h"

namespace pv::app {

namespace {

namespace plat = platform;
using ui::WindowId;

constexpr int kWidth = 304, kHeight = 274;

// Returns the message box answer; plain notices also use this and ignore the answer.
int Ask(ui::WindowManager& wm, WindowId w, const std::string& text, const char* caption, unsigned style) {
    return plat::ShowMessageBox(wm.GetWindowHandle(w), text, caption, style);
}

// The undo depth entry; true when the value was taken (the window may close).
bool TakeUndoDepth(ui::WindowManager& wm, WindowId w, WindowId edit, EditorSettings& settings) {
    std::string message;
    // When the text cannot be parsed, Parse leaves no value and fills `message`, which is shown as
    // it is.
    std::optional<int> value = UndoDepthSetting::Parse(wm.GetEditText(edit), &message);
    if (!value) {
        Ask(wm, w, message, kUndoDepthCaption, plat::mb::Ok | plat::mb::IconWarning);
        return false;
    }
    // A value above kMaxUndoDepth is refused, and the window stays open for a new entry.
    if (*value > kMaxUndoDepth) {
        Ask(wm, w, kUndoDepthTooLargeText, kUndoDepthCaption, plat::mb::Ok | plat::mb::IconWarning);
        return false;
    }
    // If the user answers No to the large-depth question, the value is refused and both depth
    // fields stay unchanged.
    if (UndoDepthSetting::NeedsConfirmation(*value) &&
        Ask(wm, w, kUndoDepthLargeQuestion, kUndoDepthCaption, plat::mb::YesNo | plat::mb::IconWarning) ==
            plat::answer::No)
        return false;
    // Apply works on a copy of both depth fields; when it returns false, the lower-depth notice is
    // shown, and both fields are copied back either way.
    UndoDepthSetting depth{settings.undo_depth, settings.pending_undo_depth};
    if (!depth.Apply(*value))
        Ask(wm, w, kUndoDepthLowerNotice, kUndoDepthCaption, plat::mb::Ok | plat::mb::IconInformation);
    settings.undo_depth = depth.depth;
    settings.pending_undo_depth = depth.pending_depth;
    return true;
}

}  // namespace

bool RunGeneralSettings(ui::WindowManager& wm, WindowId owner, EditorSettings& settings,
                        const PopupHelpFn& show_popup_help) {
    PrepareDarkPanelLook(wm);
    WindowId w = wm.OpenWindow(owner, 50, 50, kWidth, kHeight, "Settings",
                               "nosysmenu innersize toolwindow xocaption hidden noclose name=GeneralSettings");
    // If the window cannot be opened, the function returns false, the same result as Cancel.
    if (!w) return false;
    PanelWindow guard(wm, w);
    wm.SetAutoPresent(w, false);
    wm.ClearWindow(w, kPanelBackground);
    wm.SetColors(w, kPanelText, plat::kNoColor);
    wm.SetBackgroundMode(w, false);

    wm.SetFont(w, kPanelTitleFontSpec);
    wm.SetTextCursor(w, 12, 8);
    wm.DrawRichText(w, "{LightBlue2}Settings{/}");
    wm.SetFont(w, kPanelFontSpec);

    wm.SetTextCursor(w, 30, 46);
    wm.DrawRichText(w, "Set Undo Depth");
    WindowId depth = wm.AddEditBox(w, 209, 44, 65, 20, "startgroup numbersonly name=SettingsUndoDepth");
    // Shows DepthToStore, so a depth waiting for the next start is shown instead of the one in
    // force: undo_depth 10 with pending 5 shows 5.
    wm.SetEditText(depth, std::to_string(settings.DepthToStore()));

    WindowId reset = wm.AddButton(w, 30, 76, 244, 24, "Reset all popup dialog help", "name=SettingsResetPopups");
    WindowId disable =
        wm.AddButton(w, 30, 106, 244, 24, "Disable all popup dialog help", "name=SettingsDisablePopups");

    // This check box is always checked and disabled, and its state is never read.
    WindowId splash = wm.AddButton(w, 30, 142, 0, 0, "Load Initial Splash Displays",
                                   "checkbox disabled name=SettingsSplash");
    wm.SetChecked(splash, true);
    WindowId updates = wm.AddButton(w, 30, 164, 0, 0, "Allow Automatic Check for Updates",
                                    "checkbox name=SettingsUpdates");
    // Only kUpdateCheckYes shows as checked; "not asked" (0) shows unchecked, and Accept would
    // then store kUpdateCheckNo.
    wm.SetChecked(updates, settings.update_check == kUpdateCheckYes);
    WindowId instructions =
        wm.AddButton(w, 30, 190, 0, 0, "Show Instructions  ", "oldxstyle checkbox name=SettingsInstructions");
    WindowId tips = wm.AddButton(w, 194, 188, 80, 20, "Usage Tips", "name=SettingsUsageTips");
    if (!show_popup_help) {
        wm.EnableButton(tips, false);
        wm.EnableButton(instructions, false);
    }
    WindowId accept = wm.AddButton(w, 22, 230, 120, 28, "Accept", "name=SettingsAccept");
    WindowId cancel = wm.AddButton(w, 162, 230, 120, 28, "Cancel", "name=SettingsCancel");
    // If any control failed to be created, the run ends with false.
    for (WindowId c : {depth, reset, disable, splash, updates, instructions, tips, accept, cancel})
        if (!c) return false;

    wm.Present(w);
    wm.ShowWindowById(w);
    wm.BringToFront(w);
    // The depth text is selected and focused, so typing replaces it.
    plat::SelectAllText(wm.GetEditHandle(depth));
    plat::SetFocus(wm.GetEditHandle(depth));

    // Flags left over from building the controls are not presses.
    for (WindowId b : {reset, disable, updates, instructions, tips, accept, cancel}) wm.WasPressed(b);
    // Also clears a close request left over from setup.
    wm.IsCloseRequested(w);
    // A press that lands after the flags were read and before the next wait
    // began is picked up by the next tick.
    wm.StartTimer(w, kPanelPollTimer, kPanelPollMs);

    for (;;) {
        // If the wait fails or the window has gone, the run ends as a cancel.
        if (!wm.WaitForEvents(w, "AnyButton,CloseWindow,AnyTimer") || !wm.IsAlive(w)) return false;
        // Close and Cancel are tested first, so they win over any other press seen in the same
        // wake.
        if (wm.IsCloseRequested(w) || wm.WasPressed(cancel)) return false;
        if (wm.WasPressed(reset)) {
            // Only an explicit No declines; any other answer goes ahead with the reset.
            if (Ask(wm, w, kResetPopupQuestion, kResetPopupCaption, plat::mb::YesNo | plat::mb::IconWarning) !=
                plat::answer::No) {
                ResetPopupHelp(settings);
                Ask(wm, w, kResetPopupDone, kResetPopupCaption, plat::mb::Ok | plat::mb::IconInformation);
            }
        }
        if (wm.WasPressed(disable)) {
            if (Ask(wm, w, kDisablePopupQuestion, kDisablePopupCaption, plat::mb::YesNo | plat::mb::IconWarning) !=
                plat::answer::No) {
                DisablePopupHelp(settings);
                Ask(wm, w, kDisablePopupDone, kDisablePopupCaption, plat::mb::Ok | plat::mb::IconInformation);
            }
        }
        if (wm.WasPressed(tips) && show_popup_help) show_popup_help(kSettingsTipsPopup, kPopupUserRequest);
        // Acts only when the box is checked. NoWait lets this loop keep running while the
        // instructions are open.
        if (wm.WasPressed(instructions) && show_popup_help && wm.IsChecked(instructions))
            show_popup_help(kSettingsInstructionsPopup, kPopupUserRequest | kPopupNoWait);
        // Reading the flag clears the press; the box's state matters only at Accept.
        wm.WasPressed(updates);  // its state is read at Accept
        if (wm.WasPressed(accept)) {
            // A refused depth keeps the window open with the entry selected, and update_check is
            // not stored.
            if (!TakeUndoDepth(wm, w, depth, settings)) {
                plat::SelectAllText(wm.GetEditHandle(depth));
                continue;
            }
            settings.update_check = wm.IsChecked(updates) ? kUpdateCheckYes : kUpdateCheckNo;
            return true;
        }
    }
}

}  // namespace pv::app
