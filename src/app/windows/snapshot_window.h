// The Load Snapshot window (command 8002): the thumbnail of the picture as it
// was opened and of every stored snapshot, oldest first; clicking one selects
// it (a frame around it) and shows the picture in the image window when
// "Selected Snapshot" is the image view; "Load Selected Snapshot" returns the
// choice, which the editor loads as a new undo step.
//
//     SnapshotWindowCallbacks cb;
//     cb.showPreview = [&](const WorkImage* p) { doc.ShowPreview16(p); };  // null: the picture again
//     cb.show_popup_help = show_popup_help;
//     int entry = RunSnapshotWindow(wm, main, doc.Snapshots(), originalThumb, originalPath, cb);
//     // -1 cancelled; 0 the picture as opened; k >= 1 the k-th snapshot listed,
//     // whose slot is doc.Snapshots().SlotsOldestFirst()[k - 1].
//
// A thumbnail file that is missing or damaged shows kSnapshotsCorruptText and
// throws Tag::FileLoad (nothing was changed).
#pragma once

#include <functional>
#include <string>

#include "app/windows/general_settings_panel.h"
#include "document/image.h"
#include "document/snapshots.h"
#include "ui/window_manager.h"

namespace pv::app {

inline constexpr int kSnapshotTipsPopup = 233;
inline constexpr int kSnapshotInstructionsPopup = 232;

inline constexpr char kSnapshotsCorruptText[] = "Snapshots appear to be corrupted.  Cannot load snapshots.";
inline constexpr char kSnapshotsCaption[] = "Snapshots";
inline constexpr char kNoSelectedSnapshotText[] =
    "There is no selected snapshot.\n\nClick on a snapshot thumbnail to select it";
inline constexpr char kNoSelectedSnapshotCaption[] = "Snapshot";

struct SnapshotWindowCallbacks {
    // The image view: a picture to show fitted in the image window, or null
    // for the picture in memory.
    std::function<void(const WorkImage* picture)> showPreview;
    PopupHelpFn show_popup_help;
    // Progress of reading a snapshot for the image view, and its end.
    ProgressFn progress;
    std::function<void()> progressDone;
    int x = 10, y = 60;
};

// Where entry i (0 the original) sits in the window's client area: the cell
// the thumbnail is centred in (its caption below it).
struct SnapshotCell {
    int x, y, width, height;
};
SnapshotCell SnapshotCellOf(int index);
inline constexpr int kSnapshotWindowWidth = 344;

// The caption of entry i: "Original Image " or "Snapshot <i>".
std::string SnapshotEntryCaption(int index);

int RunSnapshotWindow(ui::WindowManager& wm, ui::WindowId owner, const SnapshotRing& ring,
                      const WorkImage8& original_thumb, const std::string& original_path,
                      const SnapshotWindowCallbacks& cb);

}  // namespace pv::app
