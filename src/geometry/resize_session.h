// The resize function's state without windows: the new width, height,
// percentage and resolution as the user types them, the texts of the boxes,
// and what Accept does (a resampled picture, a new resolution, or both).
//
// Rounding is to the nearest integer with halves to the even neighbour, and
// the percentage is evaluated as width x p / 100 for the width but
// p / 100 x height for the height (the two orders differ in the last bit).
#pragma once

#include <cstdint>
#include <string>

#include "geometry/frame_units.h"

namespace pv::inline geometry {

inline constexpr const char kResizeUndoName[] = "Resize Image";

// Nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
int64_t RoundHalfEven(double v);

class ResizeSession {
public:
    // `resolution`: the document's pixels per inch (the new resolution starts
    // at it, at least 1).
    ResizeSession(int width, int height, double resolution);

    // Back to the opening state; keep proportions stays as it is.
    void Reset();

    int current_width() const { return cur_w_; }
    int current_height() const { return cur_h_; }
    int64_t new_width() const { return new_w_; }
    int64_t new_height() const { return new_h_; }
    int percent() const { return percent_; }
    double new_resolution() const { return new_res_; }

    bool keep_proportions() const { return keep_; }
    void SetKeepProportions(bool on) { keep_ = on; }
    LengthUnit unit() const { return unit_; }
    void SetUnit(LengthUnit u) { unit_ = u; }

    // A value typed into a box (after every key). The width and height read
    // whole pixels in pixel units and lengths in inches or centimetres
    // (converted with the new resolution). False for a value that is not
    // positive or not a number: nothing changes.
    bool TypeWidth(const std::string& text);
    bool TypeHeight(const std::string& text);
    bool TypePercent(const std::string& text);
    // The resolution box: pixels per inch, or per centimetre in centimetre
    // units; not positive means 1.
    bool TypeResolution(const std::string& text);

    // The box texts for the new size in the current unit, the percentage and
    // the resolution (in the unit the box is labelled with).
    std::string WidthText() const;
    std::string HeightText() const;
    std::string PercentText() const;
    std::string ResolutionText() const;
    // The label of the resolution box.
    const char* ResolutionLabel() const {
        return unit_ == LengthUnit::kCentimetres ? "pixels/cm    " : "pixels/inch";
    }

    // What Accept does.
    bool SizeChanged() const { return new_w_ != cur_w_ || new_h_ != cur_h_; }
    bool ResolutionChanged() const { return RoundHalfEven(new_res_) != RoundHalfEven(opening_res_); }
    // The document's resolution after Accept.
    int AcceptedResolution() const { return int(RoundHalfEven(new_res_)); }
    // Throws ErrorTagString with a clear message when the new size is empty
    // or beyond the editor's limits.
    void CheckNewSize() const { CheckNewPictureSize(new_w_, new_h_); }

private:
    std::string LengthText(int64_t pixels) const;
    bool ReadLength(const std::string& text, int64_t* pixels) const;

    int cur_w_, cur_h_;
    double opening_res_;
    double aspect_;
    int64_t new_w_ = 0, new_h_ = 0;
    int percent_ = 100;
    double new_res_ = 1;
    bool keep_ = true;
    LengthUnit unit_ = LengthUnit::kPixels;
};

}  // namespace pv::geometry
