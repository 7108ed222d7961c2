// The Levels Adjustment panel (manual and automatic mode) and the Histogram
// Equalization panel: previews on the visible area, and on Done the change
// of the whole 16-bit picture for the editor to record.
#pragma once

#include "app/panels/function_panel.h"

namespace pv::app {

inline constexpr int kLevelsInstructionsPopup = 174;
inline constexpr int kLevelsTipsPopup = 175;

// Runs until Done or Cancel. `automatic`: opened by "Auto Levels", which
// shows the automatic result at once.
PanelOutcome RunLevelsPanel(PanelHost& host, bool automatic);

// Runs until Done or Cancel ("Adjust Levels").
PanelOutcome RunEqualizationPanel(PanelHost& host);

}  // namespace pv::app
