// Tips of the controls of a layout table: the text the platform shows while
// the mouse rests on a control, looked up by the control's name.
#pragma once

#include <string>
#include <vector>

#include "ui/layout_table.h"
#include "ui/window_manager.h"

namespace pv::app {

struct ControlTip {
    std::string name;  // the record's name
    std::string text;
};

// One control's tip (empty removes it); false when the control is gone.
bool SetControlTip(ui::WindowManager& wm, ui::WindowId control, const std::string& text);

// Gives each named, created control of `table` its tip; names the table
// does not hold are passed over (a form shows some of the controls).
// Returns how many controls got one.
int SetControlTips(ui::WindowManager& wm, const std::vector<ui::LayoutRecord>& table,
                   const std::vector<ControlTip>& tips);

}  // namespace pv::app
