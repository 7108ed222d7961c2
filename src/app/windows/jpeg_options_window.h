// The "Jpeg Options Window" of the JPEG save path: eleven quality toggles
// ("0".."9", "Best"), the size of the file as it would be saved (compressed
// into memory and decoded again while the user looks), a preview of the
// compressed picture while the preview button is held, and Save, Cancel and
// Help.
//
// Call it on the EditorThread from the save path, after the name is chosen
// and before the file is written:
//
//     int q = settings.jpeg_quality;
//     if (RunJpegOptionsWindow(wm, mainWindow, doc.Work(), doc.markers, q,
//             [&](const WorkImage8* p) { p ? imageWindow.RebuildDisplay8(*p) : imageWindow.RebuildDisplay(); },
//             {show_popup_help}) == 1)
//         return;  // cancelled
//     settings.jpeg_quality = q;  // already stored in q
//     WriteJpegFile(path, doc.Work(), q, doc.markers, doc.resolution, progress);
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/windows/general_settings_panel.h"
#include "document/image.h"
#include "fileio/image_file.h"
#include "ui/window_manager.h"

namespace pv::app {

inline constexpr int kJpegOptionsSave = 0;
inline constexpr int kJpegOptionsCancel = 1;
inline constexpr int kJpegOptionsHelpPopup = 243;

// Selection codes of the window's controls.
inline constexpr int kJpegSelectSave = 11, kJpegSelectCancel = 12, kJpegSelectHelp = 13;

// Texts of the window.
inline constexpr char kJpegSizeCaption[] = "File Size on Disk:  ";
inline constexpr char kJpegEstimateErrorText[] = "{r}An Error Occurred. No Preview Available.{/}";
inline constexpr char kJpegTipHelp[] = "Show Help and Instructions on setting Jpeg Compression";
inline constexpr char kJpegTipPreview[] =
    "Overlay the compressed image (as it will be saved at the current compression) over the current image for "
    "comparison";
inline constexpr char kJpegTipSave[] = "Save the file to disk at the current compression settings";
inline constexpr char kJpegTipCancel[] = "Cancel Save and return to the Quick Edit Mode";
// "Set Jpeg Compression to setting <q> <description>".
std::string JpegToggleTip(int q);

// The texts shown in the size band: while estimating (first: the first
// estimate of this window; percent: of the whole estimate) and the result.
std::string JpegCalculatingText(bool first, int percent);
std::string JpegSizeText(uint64_t bytes);

// Optional additions: pop-up help for the Help button (greyed without it),
// and observers of the estimate (progress with the selected quality; the end
// of each estimate with its status code, kJpegStatusInterrupted when a
// control stopped it, and the size in bytes).
struct JpegOptionsExtras {
    PopupHelpFn show_popup_help;
    std::function<void(int quality, int percent)> onProgress;
    std::function<void(int quality, int status, uint64_t bytes)> onEstimateEnd;
};

// Shows the window inside mainWindow and runs it until Save or Cancel.
// Returns kJpegOptionsSave (0) with qualitySetting set to the chosen quality,
// or kJpegOptionsCancel (1) with qualitySetting unchanged. While the preview
// button is held, showPreview(&preview) asks the image window to show the
// decoded compressed picture; showPreview(nullptr) restores the normal
// display. The size shown includes the markers that will be written.
int RunJpegOptionsWindow(ui::WindowManager& wm, ui::WindowId mainWindow, const WorkImage& image,
                         const std::vector<JpegMarker>& markers, int& qualitySetting,
                         const std::function<void(const WorkImage8* preview)>& showPreview,
                         const JpegOptionsExtras& extras = {});

}  // namespace pv::app
