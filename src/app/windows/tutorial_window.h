// The tutorial panel (function mode 21): the list of downloaded tutorials,
// a detail view beside it with the selected tutorial's texts and preview
// picture, "Go to Selected Tutorial" (opens its page in the browser),
// "Usage Tips", "Show Instructions" and "Return".
#pragma once

#include <functional>
#include <string>

#include "app/windows/general_settings_panel.h"
#include "net/tutorials.h"
#include "ui/window_manager.h"

namespace pv::app {

inline constexpr int kTutorialInstructionsPopup = 227;
inline constexpr int kTutorialTipsPopup = 228;
inline constexpr char kTutorialPreviewMissing[] = "{b}Preview Image not Available{/}";

struct TutorialWindowCallbacks {
    PopupHelpFn show_popup_help;  // without it "Usage Tips" and "Show Instructions" are greyed
    // Opens an address in the browser; false when it could not.
    std::function<bool(const std::string& url)> openUrl;
    int x = 40, y = 60;  // where the list opens; the detail view goes to its right
};

// The lines of the detail view for one tutorial (rich text, one per line,
// without the preview picture).
std::vector<std::string> TutorialDetailLines(const net::Tutorial& t);

// Runs the panel until "Return" (or the window's close). Returns how many
// tutorials were opened in the browser.
int RunTutorialWindow(ui::WindowManager& wm, ui::WindowId owner, const net::TutorialList& list,
                      const net::ServiceConfig& config, const TutorialWindowCallbacks& callbacks);

}  // namespace pv::app
