// The start screen shown while no picture is open: the theme's start
// picture with up to 25 picture areas, each with a normal and a hover
// picture (and an optional second picture shown while it is hovered) and
// the command a click on it gives.
#pragma once

#include <optional>
#include <vector>

#include "ui/theme.h"
#include "ui/window_manager.h"

namespace pv::app {

class StartScreen {
public:
    static constexpr int kMaxAreas = 25;

    struct Area {
        int x = 0, y = 0, width = 0, height = 0;  // relative to the start picture
        int command = -1;
        ui::ThemeBitmap normal, hover, second;
        int second_x = 0, second_y = 0;
    };

    // Reads the start picture and its areas from the theme; areas whose
    // pictures are missing or malformed are left out.
    void Load(const ui::Theme& theme);
    bool empty() const { return background_.empty() && areas_.empty(); }
    const std::vector<Area>& areas() const { return areas_; }
    int width() const { return background_.width; }
    int height() const { return background_.height; }

    // Draws the start picture with every area in its normal look, its top
    // left corner at (x, y) of the window.
    void Draw(ui::WindowManager& wm, ui::WindowId w, int x, int y);
    // The mouse moved to (x, y) of the window: redraws the area it left and
    // the one it entered (edges inclusive).
    void Hover(ui::WindowManager& wm, ui::WindowId w, int x, int y);
    // Forgets the hovered area without drawing (the screen was redrawn).
    void ClearHover() { hovered_ = -1; }
    int hovered() const { return hovered_; }
    // The command of the area under (x, y), or -1.
    int CommandAt(int x, int y) const;
    // Index of the area under (x, y), or -1.
    int AreaAt(int x, int y) const;

private:
    void DrawArea(ui::WindowManager& wm, ui::WindowId w, int index, bool hover);

    ui::ThemeBitmap background_;
    std::vector<Area> areas_;
    int origin_x_ = 0, origin_y_ = 0;
    int hovered_ = -1;
};

}  // namespace pv::app
