/*
 * Holds the resize dialog's numbers. Text typed into the width, height, percent or resolution box
 * is parsed, turned into whole pixels and stored as the new size, and the text getters turn it
 * back into the current unit for display. While proportions are kept, a width or height entry also
 * sets the other side and the percentage from the aspect ratio fixed at construction. Lengths are
 * read with the new resolution, so a later resolution or unit change alters how they read.
 */
#include "geometry/resize_session.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>

namespace pv::inline geometry {

int64_t RoundHalfEven(double v) {
    // nearbyint rounds in the current mode; the program never leaves the
    // default (to nearest, ties to even), but a library might: say it here.
    const int old = std::fegetround();
    if (old != FE_TONEAREST) std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(v);
    // Puts back the caller's mode so the switch is only seen inside this call.
    if (old != FE_TONEAREST) std::fesetround(old);
    return int64_t(r);
}

// Members start in declaration order, so aspect_ is computed from the sizes already clamped to at
// least 1 and never divides by zero.
ResizeSession::ResizeSession(int width, int height, double resolution)
    : cur_w_(std::max(1, width)), cur_h_(std::max(1, height)), opening_res_(resolution),
      aspect_(double(cur_w_) / double(cur_h_)) {
    Reset();
}

void ResizeSession::Reset() {
    new_w_ = cur_w_;
    new_h_ = cur_h_;
    percent_ = 100;
    unit_ = LengthUnit::kPixels;
    new_res_ = EffectiveResolution(opening_res_);
}

bool ResizeSession::ReadLength(const std::string& text, int64_t* pixels) const {
    double v = 0;
    if (!ParseFieldNumber(text, &v)) return false;
    double px = v;
    // For example, 2 inches at 300 pixels per inch gives 600 pixels.
    if (unit_ == LengthUnit::kInches) px = v * new_res_;
    else if (unit_ == LengthUnit::kCentimetres) px = v * kInchesPerCentimetre * new_res_;
    // Refusing huge values before rounding keeps the int64_t conversion in range.
    if (px > 1e12) return false;
    const int64_t n = RoundHalfEven(px);
    // A length that rounds to 0 is refused, including 0.5, since a half goes to the even 0.
    if (n < 1) return false;
    *pixels = n;
    return true;
}

bool ResizeSession::TypeWidth(const std::string& text) {
    int64_t v;
    if (!ReadLength(text, &v)) return false;
    new_w_ = v;
    if (keep_) {
        // With an 800 x 600 picture, typing 400 gives a height of 300 and 50 percent; the cap
        // keeps the percentage within an int.
        new_h_ = RoundHalfEven(double(v) / aspect_);
        percent_ = int(std::min<int64_t>(RoundHalfEven(double(v) * 100.0 / cur_w_), 1 << 30));
    }
    return true;
}

bool ResizeSession::TypeHeight(const std::string& text) {
    int64_t v;
    if (!ReadLength(text, &v)) return false;
    new_h_ = v;
    if (keep_) {
        new_w_ = RoundHalfEven(double(v) * aspect_);
        // The percentage follows the derived width, measured against the current width.
        percent_ = int(std::min<int64_t>(RoundHalfEven(double(v) * aspect_ * 100.0 / cur_w_), 1 << 30));
    }
    return true;
}

bool ResizeSession::TypePercent(const std::string& text) {
    double p = 0;
    // Only whole numbers from 1 to 1e6 pass; 150 on 640 x 480 gives 960 x 720.
    if (!ParseFieldNumber(text, &p) || p != std::trunc(p) || p < 1 || p > 1e6) return false;
    percent_ = int(p);
    // The two sides are evaluated in these two orders; they can differ.
    new_w_ = RoundHalfEven(cur_w_ * p / 100.0);
    new_h_ = RoundHalfEven(p / 100.0 * cur_h_);
    return true;
}

bool ResizeSession::TypeResolution(const std::string& text) {
    double r = 0;
    if (!ParseFieldNumber(text, &r)) return false;
    if (unit_ == LengthUnit::kCentimetres) r /= kInchesPerCentimetre;
    new_res_ = r > 0 ? std::min(r, 1e6) : 1.0;
    return true;
}

std::string ResizeSession::LengthText(int64_t pixels) const {
    char buf[64];
    if (unit_ == LengthUnit::kPixels) {
        std::snprintf(buf, sizeof buf, "%lld", (long long)pixels);
        return buf;
    }
    // The length at the new resolution, counted in whole pixels of the
    // document's resolution; a centimetre length is divided once.
    const double doc = EffectiveResolution(opening_res_);
    // For example, 600 pixels at 300 for both resolutions shows 2.000 inches; with a new
    // resolution of 150 it shows 4.000.
    const double n = std::trunc(double(pixels) * doc / new_res_);
    double v = n / doc;
    if (unit_ == LengthUnit::kCentimetres) v /= kInchesPerCentimetre;
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

std::string ResizeSession::WidthText() const { return LengthText(new_w_); }
std::string ResizeSession::HeightText() const { return LengthText(new_h_); }
std::string ResizeSession::PercentText() const { return std::to_string(percent_); }

std::string ResizeSession::ResolutionText() const {
    const double r = unit_ == LengthUnit::kCentimetres ? new_res_ * kInchesPerCentimetre : new_res_;
    return std::to_string(RoundHalfEven(r));
}

}  // namespace pv::geometry
