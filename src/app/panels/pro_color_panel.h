// The pro colour panel in its forms: "Photograph Filter & Tint", "Pro (Auto)
// Color Balance", "Pro Saturation" and "Pro Quick Edit" (also opened in raw
// mode after a camera raw file). The state lives in the engine's session
// (adjust/pro_color_session.h); this binds the controls to it.
#pragma once

#include "adjust/pro_color_session.h"
#include "app/panels/function_panel.h"

namespace pv::app {

inline constexpr int kProBalanceInstructionsPopup = 150;
inline constexpr int kProBalanceTipsPopup = 152;
inline constexpr int kTintInstructionsPopup = 176;
inline constexpr int kTintTipsPopup = 177;
inline constexpr int kProQuickEditInstructionsPopup = 180;
inline constexpr int kProQuickEditTipsPopup = 182;
inline constexpr int kProSaturationInstructionsPopup = 185;
inline constexpr int kProSaturationTipsPopup = 187;
// Shown after a raw file opens in Pro Quick Edit.
inline constexpr int kProRawModePopup = 209;

// Runs until Accept or Cancel. The picture turned with the rotate buttons
// is turned back when the panel ends; Accept's change turns the result.
PanelOutcome RunProColorPanel(PanelHost& host, ProColorEntry entry);

}  // namespace pv::app
