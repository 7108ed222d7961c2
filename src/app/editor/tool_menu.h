// The docked tool menu: a column of picture buttons at the right edge of
// the screen, one per image function, with a hint beside it that describes
// the function under the mouse. A click is carried out as the menu command
// of its button.
#pragma once

#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "ui/layout_table.h"
#include "ui/theme.h"
#include "ui/window_manager.h"

namespace pv::app {

class ToolMenu {
public:
    static constexpr int kButtons = 15;
    static constexpr int kWidth = 49;
    static constexpr int kHeight = 679;
    static constexpr int kHintWidth = 320;
    // The command of each button, top to bottom, and the function whose
    // description the hint shows.
    static constexpr std::array<int, kButtons> kCommands = {3005, 3019, 3017, 3003, 3007, 3006, 3018, 3011,
                                                            3012, 3002, 3015, 3014, 3013, 3016, 2006};
    static const std::array<const char*, kButtons> kFunctions;

    ToolMenu(ui::WindowManager& wm, const ui::Theme& theme);
    ~ToolMenu();
    ToolMenu(const ToolMenu&) = delete;
    ToolMenu& operator=(const ToolMenu&) = delete;

    // Creates the menu once (hidden) at the right edge of a screen_width wide
    // screen, centred in the usable height less 50; `events_to` receives its
    // events (the main window, whose waits then wake on its clicks).
    bool Build(ui::WindowId events_to, int screen_width, int client_top, int usable_height);
    void Show(bool show);
    bool shown() const { return shown_; }
    ui::WindowId window() const { return window_; }
    ui::WindowId hint() const { return hint_; }

    // The command of the button clicked since the last call, or -1. The
    // hint is hidden by a click.
    int TakeCommand();

    // The description of button i: the function's title and lines from the
    // theme store, the empty lines left out.
    std::vector<std::string> Description(int i) const;
    // Shows (i >= 0) or hides (-1) the hint of button i. Runs on the UI
    // thread from the buttons' hover function, and from tests.
    void ShowHint(int i);

private:
    ui::WindowManager& wm_;
    const ui::Theme& theme_;
    ui::WindowId window_ = 0, hint_ = 0;
    std::vector<ui::LayoutRecord> table_;
    std::array<std::vector<std::string>, kButtons> texts_;
    int x_ = 0, y_ = 0, screen_width_ = 0;
    bool shown_ = false;
};

}  // namespace pv::app
