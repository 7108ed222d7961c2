// The mask that limits an adjustment to part of the picture while a mask
// window is open: an 8-bit weight per picture pixel (0 not selected, 255
// fully selected), the selection computed for the visible view and shown
// over the picture, its feathering, and the masked apply that mixes each
// adjusted pixel with its old value by that weight.
//
// Planes are in WorkImage pixel order (rows bottom-up), one byte a pixel,
// rows packed. All mask work runs on the editor thread.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "document/image.h"
#include "document/view_state.h"
#include "masks/selection.h"

namespace pv::inline masks {

enum class MaskTool : int { kColorPicker = 1, kLightAndColor = 2, kDrawMask = 3, kAdvanced = 4 };

// Post-processing of a selection plane (feather and the mask gamma).
struct MaskFinish {
    int feather = 0;        // blur radius in pixels of the plane
    bool soft = false;      // blur twice
    int gamma_blur = 0;     // the gamma used for the vignette blur radius (scaled like the feather)
    int gamma = 0;          // the gamma itself, for the form-fit threshold
    bool vignettes = true;  // "Gamma Vignettes"; false "Gamma Form Fits"
};

// Feather and gamma applied to `plane` (width x height, packed); `work` is a
// second plane of the same size. Nothing happens when the feather is 0.
void FinishMaskPlane(uint8_t* plane, uint8_t* work, int width, int height, const MaskFinish& f);

// The upper end of the gamma slider in "Gamma Vignettes" mode.
int VignetteMaximum(int width, int height);
// The upper end of the feather slider: 0..25 with "Fine Feather", else
// trunc((min(width, height) - 2) / 4).
int FeatherMaximum(int width, int height, bool fine);

class MaskState {
public:
    // Allocates the image and previous masks (all 0); throws
    // Tag::Allocation when the size is not acceptable or memory is short.
    MaskState(MaskTool tool, int width, int height);

    MaskTool tool = MaskTool::kColorPicker;
    SelectionParams params;
    bool add = true;
    int feather = 0;
    bool soft_feather = false;
    int gamma = 0;
    bool gamma_vignettes = true;
    bool show_mask = true;
    bool opaque = false;

    int width() const { return width_; }
    int height() const { return height_; }
    int vignette_maximum() const { return vignette_max_; }
    std::vector<uint8_t>& ImageMask() { return image_mask_; }
    const std::vector<uint8_t>& ImageMask() const { return image_mask_; }
    const std::vector<uint8_t>& PreviousMask() const { return previous_mask_; }

    // Rebuilds the distance, transfer and falloff tables from `params`.
    void RebuildTables();
    const SelectionTables& Tables() const { return tables_; }

    // Refresh: takes the view's geometry, sizes the view buffers and
    // computes the features of every visible pixel from `work`.
    void SetView(const WorkImage& work, const ViewState& view);
    // The selection of the visible view: features through the tables,
    // combined with the image mask under each pixel, then feathered.
    void ComputeViewSelection();
    const std::vector<uint8_t>& ViewSelection() const { return view_sel_; }
    int view_columns() const { return view_cols_; }
    int view_rows() const { return view_rows_; }

    // The selection over the display: selected parts tend to white, the
    // rest at half brightness; "Opaque" shows the mask as a gray picture.
    // Nothing is drawn unless "Show Mask" is on.
    void DrawOverlay(DisplayImage& display) const;
    // A function's preview limited to the mask: each byte of `shown` mixed
    // with the same byte of `base` by the view selection.
    void LimitPreview(const DisplayImage& base, DisplayImage& shown) const;

    void Clear();
    void Invert();

    // The reference from the picture around (column, memory row), averaged
    // over the sample box; returns the averaged red, green, blue.
    std::array<int, 3> ReferenceFromClick(const WorkImage& work, int column, int row);

    // The mask over every picture pixel (same formulas as the view
    // selection, feather and gamma counted in picture pixels). The image
    // mask itself is left as it is.
    std::vector<uint8_t> FullResolutionMask(const WorkImage& work) const;
    // The full-resolution mask becomes the image mask.
    void Commit(const WorkImage& work);

private:
    MaskFinish ViewFinish() const;
    void ComputeFeatures();

    int width_, height_;
    int vignette_max_;
    std::vector<uint8_t> image_mask_, previous_mask_;
    SelectionTables tables_;
    // View geometry and buffers.
    int view_cols_ = 0, view_rows_ = 0;
    int view_step_ = 256;  // picture pixels per view pixel, 1/256 units
    std::vector<int32_t> view_col_, view_row_;  // absolute picture column and memory row
    std::vector<std::array<uint8_t, 3>> view_rgb_;  // red, green, blue high bytes
    std::vector<PixelFeatures> features_;
    SelectionMethod features_method_ = SelectionMethod::kHsl;
    std::vector<uint8_t> view_sel_, view_work_;
};

// ---- the masked apply ---------------------------------------------------------

// `image` holds the adjusted picture and `old` the picture before the change
// (same size); every sample becomes BlendWeighted(old, new, mask x 257).
// Parallel over rows.
void MixByMask(WorkImage& image, const WorkImage& old, const uint8_t* mask);

// A look-up adjustment limited by the mask in one pass: n = table[o] per
// sample (tables in blue, green, red order, 65536 entries each), then mixed
// with o by the mask. Parallel over rows.
void ApplyTablesMasked(WorkImage& image, const std::array<const uint16_t*, 3>& bgr_tables, const uint8_t* mask);

// The image mask as a device-independent bitmap block: 40-byte header,
// 24 bits, uncompressed, rows bottom-up padded to 4 bytes, each pixel's
// three bytes the mask byte.
std::vector<uint8_t> MaskToDib(const uint8_t* mask, int width, int height);

// A mask from a picture (the way back from the clipboard): each pixel's
// weight is the luminance of its high bytes, so a gray picture gives its
// gray values exactly. False when memory is short.
bool MaskFromPicture(const WorkImage& picture, std::vector<uint8_t>& mask);

}  // namespace pv::masks
