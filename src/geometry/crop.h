// Crop: the kernel that cuts a block out of the 16-bit picture, and the
// crop function's state without windows: the rectangle drawn and moved on a
// fitted view of the whole picture, the typed sizes and the block Accept cuts.
//
// Picture rectangles count rows from the top of the picture as the user sees
// it; the kernel accounts for the bottom-up rows of the WorkImage.
#pragma once

#include <optional>
#include <string>

#include "document/image.h"
#include "geometry/frame_units.h"

namespace pv::inline geometry {

// A block of the picture: left column, top row (from the top), size.
struct CropRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const CropRect&) const = default;
};

// Writes the block `r` of src into dst. The new buffer is allocated before
// dst is touched, so on failure dst (which may be src itself) keeps its
// picture and ErrorTagString(alloc_tag) is thrown. A block that leaves the
// picture or is empty throws Tag::Parameter saying so.
void CropImage(const WorkImage& src, const CropRect& r, WorkImage& dst,
               const ErrorTag& alloc_tag = ErrorTag(Tag::Allocation, "", "Could not allocate Memory"));

// The message and caption shown when Accept or Preview find no selection.
inline constexpr const char kNoSelectionText[] =
    "There is currently no selection.  Use the mouse to draw a selection in the image.";
inline constexpr const char kNoSelectionCaption[] = "No Selection";
inline constexpr const char kCropUndoName[] = "Crop Image";

class CropSession {
public:
    // The fitted view of the crop function for a window of the given size:
    // the picture fitted into (window - 400) x (window - 100), never enlarged.
    static FitSize FittedView(int image_width, int image_height, int window_width, int window_height);

    // `view_width` x `view_height`: the size of the view the rectangle is
    // drawn on (the whole picture reduced); `pixels_per_inch`: the picture's
    // resolution for inches and centimetres.
    CropSession(int image_width, int image_height, double pixels_per_inch, int view_width, int view_height);

    int image_width() const { return image_w_; }
    int image_height() const { return image_h_; }
    int view_width() const { return view_w_; }
    int view_height() const { return view_h_; }
    // Picture pixels per view pixel.
    double scale() const { return scale_; }

    // The mouse on the view, in view pixels (any value: they are clamped).
    // Down outside the rectangle starts a new one; inside it starts a move.
    void MouseDown(int x, int y);
    void MouseMove(int x, int y);
    void MouseUp();
    // Escape: no rectangle any more.
    void Clear();

    bool has_selection() const { return has_selection_; }
    bool dragging() const { return dragging_; }
    bool moving() const { return moving_; }
    // The rectangle in view pixels, corners ordered (left, top, right, bottom; inclusive).
    void ViewRectangle(int* left, int* top, int* right, int* bottom) const;

    LengthUnit unit() const { return unit_; }
    void SetUnit(LengthUnit unit) { unit_ = unit; }
    // The texts of the width and height fields: the selection's size in the
    // unit, or the whole picture's when there is no selection (or a 1 x 1 one).
    std::string WidthText() const;
    std::string HeightText() const;
    // A value typed into a field: the rectangle is resized from its left (top)
    // edge to the typed length and kept inside the view. With no rectangle yet
    // one is made, centred on the view, spanning the view in the other
    // direction. False (nothing changes) for a text that is not a number.
    bool TypeWidth(const std::string& text);
    bool TypeHeight(const std::string& text);

    // The selection's size in picture pixels (a size above one view pixel is
    // multiplied by the scale and truncated, then limited to the picture).
    void SelectionSize(int* width, int* height) const;
    // The block Accept cuts and Preview shows: empty when there is no
    // selection or it is smaller than 2 x 2 picture pixels. A block that
    // would pass the right or bottom edge is moved back inside.
    std::optional<CropRect> Block() const;

    // The size the full-screen preview shows a block at inside a screen
    // (two thirds of it for the postcard), never enlarged, and the white
    // frame of the postcard: trunc(0.01 x diagonal of the shown size).
    struct PreviewFit {
        int width = 1;
        int height = 1;
        int frame = 0;
    };
    static PreviewFit FitPreview(int block_width, int block_height, int screen_width, int screen_height,
                                 bool postcard);

private:
    bool TypeLength(const std::string& text, bool horizontal);
    int ClampX(int x) const;
    int ClampY(int y) const;

    int image_w_, image_h_;
    double ppi_;
    int view_w_, view_h_;
    double scale_;
    int x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;
    bool has_selection_ = false;
    bool dragging_ = false, moving_ = false;
    int anchor_x_ = 0, anchor_y_ = 0, anchor_left_ = 0, anchor_top_ = 0, anchor_right_ = 0, anchor_bottom_ = 0;
    LengthUnit unit_ = LengthUnit::kPixels;
};

}  // namespace pv::geometry
