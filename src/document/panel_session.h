// The headless side of a function panel. A function that the user tunes in
// a panel (Levels, Remove Color Cast, ...) keeps its parameters in a
// session beside its kernel; the panel runner (app/panels/panel_runner.h)
// owns the window, the shared controls, previews and the undo step, and
// asks the session only for what is the function's own:
//
//   Reset()        the parameters as they were when the panel opened;
//   Preview()      the visible area as the parameters would make it, from
//                  the 8-bit display of the picture as it stands;
//   DrawOverlay()  marks drawn over the picture (a crop frame, a mask);
//   OnMouse()      presses, drags and moves over the picture;
//   Done()         the change of the whole 16-bit picture, with its name.
//
// A session never touches the picture before Done: the picture the panel
// opened on is what Cancel leaves.
#pragma once

#include <functional>
#include <string>

#include "document/image.h"
#include "document/view_state.h"

namespace pv::inline document {

// What Done hands to the editor: one undo step called `step` that runs
// `apply` on the whole picture. `apply` may give the picture another size
// (crop, resize, border); it says so with `size_changes`.
struct PictureChange {
    std::string step;
    std::function<void(WorkImage&)> apply;
    bool size_changes = false;
    // Shown to the user while `apply` runs on the whole picture (empty:
    // the editor's plain wait).
    std::string wait_text;
};

enum class PictureMouseKind {
    Press,    // the left button went down over the picture
    Drag,     // the pointer moved with the button held
    Release,  // the button came up
    Move,     // the pointer moved with the button up
};

// A mouse event over the picture, in picture pixels: columns from the left,
// rows in memory order (from the bottom, as in the WorkImage). Points
// outside the shown picture are clamped to its nearest pixel and have
// `inside` false, so a drag that leaves the picture still ends on its edge.
struct PictureMouse {
    PictureMouseKind kind = PictureMouseKind::Move;
    int column = 0;
    int row = 0;
    bool inside = false;
    // Where the press that started this drag was (Drag, Release): with
    // column and row the two corners of the dragged rectangle.
    int start_column = 0;
    int start_row = 0;
    // The pointer in the picture window's pixels (from its top-left corner),
    // for a function that works on the shown view itself (the crop frame).
    int window_x = 0;
    int window_y = 0;
};

class PanelSession {
public:
    virtual ~PanelSession() = default;

    // Back to the parameters the panel opened with.
    virtual void Reset() = 0;
    // `base` is the display of the visible area of the picture as it stands;
    // `shown` (already of base's shape) receives the preview.
    virtual void Preview(const DisplayImage& base, DisplayImage& shown) = 0;
    // Draws over the working preview, after Preview.
    // `view` maps display pixels to picture pixels (column_index,
    // row_index, visible_left/top); see DisplayPointOfPicture.
    virtual void DrawOverlay(DisplayImage& /*shown*/, const ViewState& /*view*/) {}
    // True when the event changed what the preview shows.
    virtual bool OnMouse(const PictureMouse& /*m*/) { return false; }
    // The whole-picture change of the current parameters.
    virtual PictureChange Done() = 0;
};

// The display pixel (x from the left, y from the bottom row of the display)
// that shows a picture pixel, or false when the view does not show it.
bool DisplayPointOfPicture(const ViewState& view, int column, int row, int* x, int* y);

}  // namespace pv::document
