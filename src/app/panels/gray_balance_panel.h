// The gray point panel ("Remove Color Cast"): the user clicks a spot of the
// picture that should be neutral; automatic levels, a hue shift and, with
// "More Options", per-channel offsets refine the result.
#pragma once

#include "app/panels/function_panel.h"

namespace pv::app {

inline constexpr int kRemoveColorCastInstructionsPopup = 162;
inline constexpr int kRemoveColorCastSamplePopup = 163;
inline constexpr int kRemoveColorCastTipsPopup = 164;

PanelOutcome RunGrayPointPanel(PanelHost& host);

}  // namespace pv::app
