// The print panel: the picture on one page of the default printer (or a PDF
// file), with orientation, placement, margin and printed size.
#pragma once

#include "app/panels/function_panel.h"

namespace pv::app {

inline constexpr int kPrintInstructionsPopup = 158;

// Runs the panel until Done or Cancel; printing never changes the picture,
// so the outcome records nothing.
PanelOutcome RunPrintPanel(PanelHost& host);

}  // namespace pv::app
