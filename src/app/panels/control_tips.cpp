/*
 * Sets platform tool tips on created, named controls by matching each layout record's name against
 * name/text pairs, and counts the tips the platform accepted.
 */
#include "app/panels/control_tips.h"

#include "platform/qt/platform_window.h"

namespace pv::app {

bool SetControlTip(ui::WindowManager& wm, ui::WindowId control, const std::string& text) {
    const platform::Handle h = wm.GetWindowHandle(control);
    return h && platform::SetToolTip(h, text);
}

int SetControlTips(ui::WindowManager& wm, const std::vector<ui::LayoutRecord>& table,
                   const std::vector<ControlTip>& tips) {
    int set = 0;
    for (const ui::LayoutRecord& r : table) {
        if (r.name.empty() || !r.widget()) continue;
        // Every tip whose name matches is applied and counted, so a duplicated name counts more
        // than once for the same control.
        for (const ControlTip& t : tips)
            if (t.name == r.name) set += SetControlTip(wm, r.widget()->id(), t.text) ? 1 : 0;
    }
    return set;
}

}  // namespace pv::app
