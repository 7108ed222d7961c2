// The hover texts of the mask windows' controls, by control name.
#pragma once

#include <array>
#include <vector>

#include "app/panels/control_tips.h"

namespace pv::app {

// "Draw Mask".
std::vector<ControlTip> DrawMaskTips();
// The mask editor, or with `fill` the fill brush editor.
std::vector<ControlTip> MaskBrushTips(bool fill);
// "Advanced Mask Menu": the texts follow the method, the slider mode and
// which component each slider row shows (0..2: HSL hue, saturation,
// luminance; YUV V, U, Y).
std::vector<ControlTip> AdvancedMaskTips(bool yuv, bool value_mode, const std::array<int, 3>& row_component);

}  // namespace pv::app
