// The user's settings: what is stored, the defaults, reading and writing them
// through the settings store, and the gate that decides whether a pop-up help
// document is shown.
//
// Settings are read once at start (LoadEditorSettings) and written once when
// the program closes (SaveEditorSettings), except in UninstalledMode, where
// neither is called. The General Settings window changes only the values in
// memory.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "net/services.h"

namespace pv::app {

inline constexpr int kPopupLetterCount = 125;  // letter k holds pop-up ids 4k .. 4k + 3

// Pop-up help flags of ShowPopupHelp.
inline constexpr int kPopupAutomatic = 1;         // shown only while not switched off and not yet shown this run
inline constexpr int kPopupNoWait = 2;            // return at once instead of waiting for the pop-up to close
inline constexpr int kPopupUserRequest = 4;       // asked for by the user: overrides kPopupAutomatic
inline constexpr int kPopupTopmost = 16;          // make the pop-up window topmost
inline constexpr int kPopupEvenSuppressed = 64;   // show even while the start-up displays are suppressed

// Values of the update-check answer.
inline constexpr int kUpdateCheckNotAsked = 0;
inline constexpr int kUpdateCheckYes = 1;
inline constexpr int kUpdateCheckNo = 2;


struct EditorSettings {
    // 125 letters 'A'..'P': bit (id mod 4) of (letter id/4 - 'A') set means
    // "do not show pop-up id again".
    std::string popup_flags = std::string(kPopupLetterCount, 'A');
    // Pop-ups already shown in this run (same bits; not stored).
    std::array<uint8_t, kPopupLetterCount> popupShown{};

    int undo_depth = 10;          // in force
    int pending_undo_depth = 0;    // a lower depth waiting for the next start; 0 for none
    int frame_style = 0;          // 0..3, the frame of the image windows ("White Border")
    int jpeg_quality = 9;         // 0..10
    int update_check = kUpdateCheckNotAsked;  // 0 not asked, 1 check, 2 do not check
    int update_notice = 0;
    int turn_off_transparency = 0;
    int load_startup_displays = 1; // "interactive tips": the start-up displays and tip delays
    int side_panel = 1;           // layout of the image area
    int option_word = 0;          // kept and written back unchanged
    std::string version;         // empty when never saved; written as "2.0"
    // The data location of the content subsystem; empty means the built-in one.
    std::string data_location;
    int tutorial_permission = 0;  // 0 not asked, 1 allowed to download the tutorial list
    // The service host, its port, the service files and the web pages (a
    // value that is not a host name, a port or a path keeps its default).
    net::ServiceConfig services;
    // Pictures whose EXIF orientation is not top-left: 0 turned upright on
    // open, 1 ask, 2 opened as stored.
    int auto_orient = 0;
    // 1: the picture is shown through its colour profile to the display's.
    int colour_managed_display = 1;

    // The depth written at close: the pending depth when one is set.
    int DepthToStore() const { return pending_undo_depth > 0 ? pending_undo_depth : undo_depth; }
};

inline constexpr char kSettingsVersion[] = "2.0";

// The largest undo depth taken: the record table is sized by it when an image
// is opened, and a depth in the millions would exhaust memory there for no
// use (every state also takes a picture's size on disk).
inline constexpr int kMaxUndoDepth = 1000;
inline constexpr char kUndoDepthTooLargeText[] = "The UNDO Depth can be at most 1000.";

// Reads the settings from the settings store (SettingsStore::DefaultPath()).
// Values that are missing, of the wrong type or out of range keep their
// defaults (a stored undo depth below 1 gives 10, one above kMaxUndoDepth
// gives kMaxUndoDepth, a frame style above 3 gives 0). False when the store could not be read at all (every value is then the
// default).
bool LoadEditorSettings(EditorSettings& settings);
// Writes them; false when the file could not be written (callers ignore it).
bool SaveEditorSettings(const EditorSettings& settings);
// The same with an explicit file (tests, other profiles).
bool LoadEditorSettingsFrom(const std::string& path, EditorSettings& settings);
bool SaveEditorSettingsTo(const std::string& path, const EditorSettings& settings);

// ----------------------------------------------------------------------------
// Pop-up help

// Reset: every letter "A", nothing shown this run. Disable: every letter "P"
// (all four bits) and every pop-up counted as shown.
void ResetPopupHelp(EditorSettings& settings);
void DisablePopupHelp(EditorSettings& settings);

// Texts of the two questions of the General Settings window.
inline constexpr char kResetPopupCaption[] = "Reset Pop-up Dialog Help";
inline constexpr char kResetPopupQuestion[] =
    "This will reset all of the pop-up help dialogs.\n\nThese dialogs will display again as you open functions "
    "and make movements with sliders, and press buttons.\n\nDo you wish to continue?";
inline constexpr char kResetPopupDone[] = "Pop-up help dialogs have been reset";
inline constexpr char kDisablePopupCaption[] = "Disable Pop-up Dialog Help";
inline constexpr char kDisablePopupQuestion[] =
    "This will disable all of the pop-up help dialogs.\n\nThese dialogs will not display again until you reset the "
    "popup dialogs in the settinge menu.\n\nDo you wish to continue?";
inline constexpr char kDisablePopupDone[] = "Pop-up help dialogs have been disabled.";

// The document behind a pop-up id: its member name and whether it belongs to
// the "Popups:" group (laid out 700 pixels wide; the others 850). Null for an
// id that shows nothing.
struct PopupDocument {
    const char* member = nullptr;
    bool popups_group = false;
};
PopupDocument PopupDocumentOf(int id);

// What ShowPopupHelp is to do for one request.
struct PopupHelpDecision {
    bool show = false;
    int letter = 0;           // k = id / 4, for the "Don't show this message again" box
    int bit = 0;              // 1 << (id mod 4)
    bool show_check_box = false;  // automatic requests offer "Don't show this message again"
    int layout_width = 850;    // 700 for the "Popups:" group
    bool help_index = false;   // id 165 opens the help-index form
    bool topmost = false;     // flag 16
    bool wait = false;        // not flag 2: grey the menus and wait for the pop-up to close
    const char* member = nullptr;
};

// The gate of ShowPopupHelp (id, flags): applies the suppression rule, the
// ids that never show, the "switched off" letters and the once-per-run array.
// When the result says show, the id is counted as shown in this run.
// `startupSuppressed` is the start-up suppression flag.
PopupHelpDecision DecidePopupHelp(EditorSettings& settings, int id, int flags, bool startupSuppressed);
// The pop-up window closed: with its check box checked after an automatic
// request, the pop-up is switched off for good (stored with the settings).
void PopupHelpClosed(EditorSettings& settings, const PopupHelpDecision& decision, bool dontShowAgainChecked);

}  // namespace pv::app
