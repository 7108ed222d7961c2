// The quick edit box's functions for the batch tool: one option each, run
// through the same kernels as the box's Accept.
#pragma once

#include <string>

#include "adjust/quick_edit_stages.h"
#include "document/image.h"

namespace pv::inline adjust {

struct QuickEditBatch {
    QuickEditSettings settings;
    // The quick auto balance's automatic colour (choice 3: the full balance
    // and the toner of the hue sweep).
    bool auto_color = false;
};

// "--saturation N", "--hue N", "--fill-light N" or "--auto-color"; false
// with `error` set for a value out of range.
bool ParseQuickEditOption(const std::string& option, const std::string& value, QuickEditBatch& b,
                          std::string& error);

// Measures (for --auto-color) and applies, as Accept in the box does.
void RunQuickEditBatch(const QuickEditBatch& b, WorkImage& work);

// The choice --auto-color takes.
inline constexpr int kAutoColorChoice = 3;

}  // namespace pv::adjust
