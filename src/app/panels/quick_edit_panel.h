// The quick edit box: colour toner and curves, saturation and hue (and
// Change Color), smart fill light, the automatic balances and the quick
// auto balance choices, previewed together and applied as one step.
#pragma once

#include "adjust/balance_variant_cache.h"
#include "adjust/quick_edit_session.h"
#include "app/panels/function_panel.h"

namespace pv::app {

inline constexpr int kQuickEditInstructionsPopup = 155;
inline constexpr int kQuickEditTipsPopup = 220;

inline constexpr char kApplyChangesCaption[] = "Apply Changes";
inline constexpr char kApplyChangesText[] =
    "The current settings to the image have not been applied. Would you like to apply them now?";
inline constexpr char kChangeColorCaption[] = "Change Color";
inline constexpr char kChangeColorRefusedText[] =
    "Change Color is not available while masks are active.\n\nPlease close the mask window and try again";

// What the editor keeps of the box from one opening to the next.
struct QuickEditBox {
    QuickEditState state;
    BalanceVariantCache cache;
    // A command the box handed on (a tool-strip click, a mask tool), to be
    // carried out after it closed; -1 none.
    int pending_command = -1;
};

// The mask tools of the box's list, as mask menu commands.
inline constexpr int kQuickEditMaskCommands[4] = {5001, 5002, 5003, 5004};

// Runs the box. `serial` names the picture's state; `masks_active` refuses
// Change Color. When the box ends for a handed-on command with settings not
// applied, it asks whether to apply them (Yes: the outcome carries the
// change, No: they are dropped, Cancel: the box stays).
PanelOutcome RunQuickEditPanel(PanelHost& host, QuickEditBox& box, uint64_t serial, bool masks_active);

}  // namespace pv::app
