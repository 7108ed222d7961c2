// Add border: the kernel that frames the 16-bit picture with one colour, and
// the border function's state without windows (the width on the preview,
// the colour, the sizes shown and the preview picture).
#pragma once

#include <cstdint>
#include <string>

#include "document/image.h"
#include "document/panel_session.h"
#include "geometry/frame_units.h"

namespace pv::inline geometry {

struct Rgb8 {
    uint8_t red = 255;
    uint8_t green = 255;
    uint8_t blue = 255;
    bool operator==(const Rgb8&) const = default;
};

inline constexpr const char kBorderUndoName[] = "Add Border";

// Writes src framed by `thickness` pixels of `colour` on every side into dst:
// each new sample is the colour's 8-bit component x 256. The new picture is
// checked against the size limits and allocated before dst is touched, so on
// failure dst (which may be src itself) keeps its picture. A negative
// thickness throws Tag::Parameter.
void AddBorderImage(const WorkImage& src, int thickness, Rgb8 colour, WorkImage& dst,
                    const ErrorTag& alloc_tag = ErrorTag(Tag::Allocation, "", "Could not allocate Memory"));

class BorderSession {
public:
    static constexpr int kMaxValue = 100;

    // The preview of the border function for a window of the given size: the
    // picture fitted into (window - 500) x (window - 200), never enlarged.
    static FitSize PreviewSize(int image_width, int image_height, int window_width, int window_height);

    BorderSession(int image_width, int image_height, double pixels_per_inch, int preview_width,
                  int preview_height);

    int image_width() const { return image_w_; }
    int image_height() const { return image_h_; }
    int preview_width() const { return preview_w_; }
    int preview_height() const { return preview_h_; }
    double scale() const { return scale_; }

    // The slider: the border width in preview pixels, 0 .. 100. It starts at
    // one hundredth of the preview's diagonal.
    int value() const { return value_; }
    void SetValue(int v);
    int initial_value() const { return initial_value_; }

    Rgb8 colour() const { return colour_; }
    void SetColour(Rgb8 c) { colour_ = c; }
    // The guide lines around the preview frame: grey when the colour is
    // nearly black (red + green + blue below 20), else black.
    Rgb8 GuideColour() const;

    LengthUnit unit() const { return unit_; }
    void SetUnit(LengthUnit u) { unit_ = u; }

    // The border in picture pixels, trunc(value x scale), and the new size.
    int BorderPixels() const;
    int64_t NewWidth() const { return int64_t(image_w_) + 2 * int64_t(BorderPixels()); }
    int64_t NewHeight() const { return int64_t(image_h_) + 2 * int64_t(BorderPixels()); }
    // A size in the display unit ("%d", or inches / centimetres with "%.2f").
    std::string SizeText(int64_t pixels) const { return FormatLength(pixels, unit_, ppi_, 2); }

    // Accept changes the picture only with a width above 0.
    bool Changes() const { return value_ > 0; }

    // The preview: `fitted` (the picture at the preview size) inside a frame
    // of the colour, `value` pixels wide, with the 2-pixel guide lines just
    // outside it. `out` is (preview + 2 x value + 4) on each side.
    void RenderPreview(const WorkImage8& fitted, WorkImage8& out) const;

private:
    int image_w_, image_h_;
    double ppi_;
    int preview_w_, preview_h_;
    double scale_;
    int initial_value_;
    int value_;
    Rgb8 colour_;
    LengthUnit unit_ = LengthUnit::kPixels;
};

// The border function in the panel runner: the settings of a BorderSession,
// the framed preview drawn centred on the display (reduced when the window
// is smaller than preview and frame), and the framed picture at Done.
class BorderPanelSession : public PanelSession {
public:
    // `fitted`: the picture reduced to the preview size (see BorderSession).
    BorderPanelSession(int image_width, int image_height, double pixels_per_inch, WorkImage8 fitted);

    BorderSession& settings() { return s_; }
    void Reset() override;
    void Preview(const DisplayImage& base, DisplayImage& shown) override;
    // A width of 0 ends the function without a change (no apply).
    PictureChange Done() override;

private:
    BorderSession s_;
    WorkImage8 fitted_;
    WorkImage8 framed_;
};

}  // namespace pv::geometry
