// What the crop, border and resize functions share: the fitted view of the
// whole picture, the length units of their size fields and the size check
// every new picture passes before it is allocated.
#pragma once

#include <cstdint>
#include <string>

namespace pv::inline geometry {

// Units of the size fields.
enum class LengthUnit : int { kPixels = 0, kInches = 1, kCentimetres = 2 };

inline constexpr double kInchesPerCentimetre = 0.393700787;

// The resolution a picture's lengths are measured with: at least 1 pixel per inch.
inline double EffectiveResolution(double pixels_per_inch) { return pixels_per_inch >= 1.0 ? pixels_per_inch : 1.0; }

// A pixel count as a length: "%d" for pixels, else inches (pixels / ppi) or
// centimetres (inches / 0.393700787) with `decimals` decimals.
std::string FormatLength(int64_t pixels, LengthUnit unit, double pixels_per_inch, int decimals);

// A typed length in the unit back to pixels (truncated): inches x ppi,
// centimetres x 0.393700787 x ppi. Negative for text that is not a number.
double LengthToPixels(double value, LengthUnit unit, double pixels_per_inch);

// Parses the text of a size field: digits with at most one ".", nothing else.
// False for an empty or malformed text.
bool ParseFieldNumber(const std::string& text, double* value);

// Whether a key typed in a size field is taken: digits and backspace always,
// "." only when the unit is not pixels.
bool SizeFieldAcceptsKey(char key, LengthUnit unit);

// Smallest area left for a fitted view, whatever the window size: a window
// smaller than the panel's margins still gets a usable view.
inline constexpr int kMinFitArea = 120;

struct FitSize {
    int width = 1;
    int height = 1;
};

// The picture fitted into avail_width x avail_height keeping its shape: the
// width first, then limited by the height (integer arithmetic), never
// enlarged and never below 1 x 1. An available side below kMinFitArea is
// taken as kMinFitArea.
FitSize FitPictureInto(int image_width, int image_height, int avail_width, int avail_height);

// Throws Tag::Allocation naming the size when a new
// picture of width x height (64-bit values) is beyond the editor's limits.
void CheckNewPictureSize(int64_t width, int64_t height);

}  // namespace pv::geometry
