// The shadows, highlights and smart contrast panel ("Dynamic Light", and its
// compact "Smart Contrast" form) and the blur, sharpen and noise panel
// ("Blur and Sharpen"). Their state lives in the engine's sessions
// (filters/filter_sessions.h); these bind the controls to it.
#pragma once

#include "app/panels/function_panel.h"

namespace pv::app {

inline constexpr int kSmartLightInstructionsPopup = 172;
inline constexpr int kSmartLightTipsPopup = 173;
inline constexpr int kSmartContrastInstructionsPopup = 225;
inline constexpr int kSmartContrastTipsPopup = 226;
inline constexpr int kBlurSharpenInstructionsPopup = 188;
inline constexpr int kBlurSharpenTipsPopup = 189;

// The answer to the light panel's commands while a mask window is open.
inline constexpr char kLightThroughMaskText[] =
    "Shadows and Highlight Function cannot be used through a Mask Box.  Please close the box and then select "
    "Shadows and Highlights again";
inline constexpr char kLightThroughMaskCaption[] = "Shadows and Highlights";

// Runs until Done or Cancel. `compact`: the "Smart Contrast" form.
PanelOutcome RunDynamicLightPanel(PanelHost& host, bool compact);

// Runs until Done or Cancel.
PanelOutcome RunSharpenBlurPanel(PanelHost& host);

}  // namespace pv::app
