// The look shared by the small windows built on plain controls (settings,
// JPEG options, undo history) until they move onto the theme's layout tables:
// dark grey panels with light text, their named colours and fonts.
#pragma once

#include "ui/window_manager.h"

namespace pv::app {

inline constexpr ui::Color kPanelBackground = ui::Rgb(47, 47, 47);
inline constexpr ui::Color kPanelText = ui::Rgb(192, 192, 192);
inline constexpr char kPanelFontSpec[] = "Arial,14,normal";
inline constexpr char kPanelTitleFontSpec[] = "Arial,20,bold";
// The panels wait for their controls with a polling tick as well, so that a
// press that lands between reading the controls and the next wait is never
// left waiting for another event.
inline constexpr int kPanelPollTimer = 1;
inline constexpr int kPanelPollMs = 200;

// Registers the named colours the panels' texts use ("LightBlue2",
// "SaveOptionsBlue") and the font "Arial16", unless they exist already.
inline void PrepareDarkPanelLook(ui::WindowManager& wm) {
    ui::Color c;
    if (!wm.FindColor("LightBlue2", &c)) wm.AddColor("LightBlue2", ui::Rgb(150, 200, 255));
    if (!wm.FindColor("SaveOptionsBlue", &c)) wm.AddColor("SaveOptionsBlue", ui::Rgb(110, 170, 255));
    if (wm.FindFont("Arial16") < 0) wm.AddFont("Arial16", "Arial,16,normal");
}

// Destroys a panel's window when the panel ends, however it ends.
class PanelWindow {
public:
    PanelWindow(ui::WindowManager& wm, ui::WindowId w) : wm_(wm), w_(w) {}
    ~PanelWindow() {
        if (w_ && wm_.IsAlive(w_)) wm_.DestroyWindowById(w_);
    }
    PanelWindow(const PanelWindow&) = delete;
    PanelWindow& operator=(const PanelWindow&) = delete;

private:
    ui::WindowManager& wm_;
    ui::WindowId w_;
};

}  // namespace pv::app
