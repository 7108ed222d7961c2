/*
 * Converts between pixel counts and the size fields' text in pixels, inches or centimetres, fits a
 * picture into a window area, and checks a new picture's size. Both conversions go through
 * EffectiveResolution, so a resolution below 1 ppi counts as 1.
 */
#include "geometry/frame_units.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/sys/checked_size.h"
#include "platform/sys/error_tag.h"

namespace pv::inline geometry {

std::string FormatLength(int64_t pixels, LengthUnit unit, double pixels_per_inch, int decimals) {
    char buf[64];
    if (unit == LengthUnit::kPixels) {
        std::snprintf(buf, sizeof buf, "%lld", (long long)pixels);
        return buf;
    }
    // Example: 3000 pixels at 300 ppi is 10 inches, or 25.400 cm with 3 decimals. The pixel branch
    // above ignores `decimals`.
    double v = double(pixels) / EffectiveResolution(pixels_per_inch);
    if (unit == LengthUnit::kCentimetres) v /= kInchesPerCentimetre;
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

double LengthToPixels(double value, LengthUnit unit, double pixels_per_inch) {
    // The negated test also catches NaN. Callers read -1 as a rejected value.
    if (!(value >= 0)) return -1;
    double px = value;
    if (unit == LengthUnit::kInches) px = value * EffectiveResolution(pixels_per_inch);
    else if (unit == LengthUnit::kCentimetres) px = value * kInchesPerCentimetre * EffectiveResolution(pixels_per_inch);
    // A length reads back as the pixels it was shown for: 25.400 cm at
    // 300 ppi is 3000 pixels, not the 2999.99999 the factor's last digits give.
    return std::trunc(px + px * 1e-8 + 1e-9);
}

bool ParseFieldNumber(const std::string& text, double* value) {
    // Only digits and one dot pass, so signs, exponents and spaces are refused before strtod reads
    // the whole text. "5." gives 5; "." alone is refused for having no digits.
    if (text.empty() || text.size() > 12) return false;
    int dots = 0, digits = 0;
    for (char c : text) {
        if (c == '.') ++dots;
        else if (c >= '0' && c <= '9') ++digits;
        else return false;
    }
    if (dots > 1 || digits == 0) return false;
    *value = std::strtod(text.c_str(), nullptr);
    return true;
}

bool SizeFieldAcceptsKey(char key, LengthUnit unit) {
    if (key >= '0' && key <= '9') return true;
    // '\b' is backspace.
    if (key == '\b') return true;
    return key == '.' && unit != LengthUnit::kPixels;
}

FitSize FitPictureInto(int image_width, int image_height, int avail_width, int avail_height) {
    const int64_t iw = std::max(1, image_width), ih = std::max(1, image_height);
    const int64_t aw = std::max(kMinFitArea, avail_width), ah = std::max(kMinFitArea, avail_height);
    // Example: 4000 x 3000 in 800 x 700 gives w = 800 and h = 600, which fits. A 200 x 100 picture
    // would give 800 x 400, which the check below turns back into 200 x 100.
    int64_t w = aw, h = ih * w / iw;
    if (h > ah) {
        h = ah;
        w = iw * h / ih;
    }
    // Never enlarged: a picture smaller than the area keeps its own size.
    if (iw < w || ih < h) {
        w = iw;
        h = ih;
    }
    FitSize f;
    f.width = int(std::max<int64_t>(1, w));
    f.height = int(std::max<int64_t>(1, h));
    return f;
}

void CheckNewPictureSize(int64_t width, int64_t height) {
    if (ImageSizeAcceptable(width, height)) return;
    // When ImageSizeAcceptable refuses, a non-positive side is reported as a parameter error. Any
    // other refusal is reported as too large, with the side and megapixel limits.
    if (width <= 0 || height <= 0)
        throw ErrorTag(Tag::Parameter, "",
                       std::string("The new size ") + std::to_string(width) + " x " + std::to_string(height) +
                           " pixels is empty: width and height must be at least 1.");
    throw ErrorTag(Tag::Allocation, "",
                   std::string("The new size ") + std::to_string(width) + " x " + std::to_string(height) +
                       " pixels is larger than the editor can hold (at most " + std::to_string(kMaxImageSide) +
                       " pixels a side and " + std::to_string(kMaxImagePixels / 1000000) + " megapixels).");
}

}  // namespace pv::geometry
