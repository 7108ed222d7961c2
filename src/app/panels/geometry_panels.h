// The panels that change the picture's size: Crop, Add Border and Resize.
// Their arithmetic lives in the geometry sessions (geometry/crop.h,
// geometry/border.h, geometry/resize_session.h); these are the windows.
#pragma once

#include "app/panels/function_panel.h"

namespace pv::app {

inline constexpr int kCropInstructionsPopup = 156;
inline constexpr int kCropTipsPopup = 157;
inline constexpr int kBorderInstructionsPopup = 166;
inline constexpr int kBorderTipsPopup = 167;
inline constexpr int kResizeInstructionsPopup = 183;
inline constexpr int kResizeTipsPopup = 184;

// Draws a rectangle on the whole picture, fitted in the image window, and
// cuts it out on Accept ("Crop Image").
PanelOutcome RunCropPanel(PanelHost& host);
// Frames the picture with one colour ("Add Border").
PanelOutcome RunBorderPanel(PanelHost& host);
// New pixel size and print resolution ("Resize Image"); a change of the
// resolution alone is no undo step.
PanelOutcome RunResizePanel(PanelHost& host);

}  // namespace pv::app
