/*
 * Keeps the advanced masking window's controls in step with a MaskState it holds by reference. In
 * range mode a slider edits a component's width directly; in value mode it edits a centre value
 * that is turned into both an HSL and a YUV reference, so switching the colour space brings back
 * that space's last reference. DeriveSliderValues converts the other way after construction,
 * defaults, a click or a method change. The gamma, feather and commit operations reset the values
 * tied to them, and the caption and hover helpers choose their text from the method and slider
 * mode.
 */
#include "masks/advanced_mask.h"

#include <algorithm>
#include <cstdio>

namespace pv::inline masks {

namespace {

// A 0..255 slider value as a signed chroma reference centred on 128: 0 gives -32768, clamped to
// -32767; 128 gives 0; 255 gives 32512.
int YuvChroma(int v) { return std::clamp((v - 128) * 256, -32767, 32767); }
// v / 255 capped at top, then scaled to 65535 and truncated: 128 gives 32896, and 255 with top
// 0.999 gives 65469, not 65535.
int Fraction(int v, double top) { return int(std::min(double(v) / 255.0, top) * 65535.0); }

std::string Format(const char* fmt, double v) {
    char b[32];
    std::snprintf(b, sizeof b, fmt, v);
    return b;
}

}  // namespace

AdvancedMaskModel::AdvancedMaskModel(MaskState& m) : mask_(m) {
    const SelectionParams& p = mask_.params;
    // The parameters' reference seeds only the current method's array; the other keeps its initial
    // 0, 0, 32768.
    if (p.method == SelectionMethod::kYuv) yuv_ref_ = p.reference;
    else hsl_ref_ = p.reference;
    DeriveSliderValues();
}

void AdvancedMaskModel::SetDefaults() {
    SelectionParams& p = mask_.params;
    p.method = SelectionMethod::kHsl;
    p.widths = {50, 50, 50};
    p.enabled = {true, true, true};
    p.restrict = {};
    p.auto_disabled = false;
    p.invert = false;
    p.transfer = 0;
    p.hard_transfer = false;
    mask_.gamma = 0;
    mask_.show_mask = true;
    fine_feather_ = false;
    mode_ = SliderMode::kRange;
    // The reference itself is not changed; with the method now HSL it is taken as the HSL
    // reference.
    hsl_ref_ = p.reference;
    DeriveSliderValues();
}

int AdvancedMaskModel::SliderPosition(int k) const {
    // k must be 0..2, as nothing bounds it before indexing.
    return mode_ == SliderMode::kRange ? mask_.params.widths[size_t(k)] : values_[size_t(k)];
}

void AdvancedMaskModel::MoveSlider(int k, int v) {
    v = std::clamp(v, 0, 255);
    if (mode_ == SliderMode::kRange) {
        mask_.params.widths[size_t(k)] = v;
        return;
    }
    // Only a change of centre turns auto-masking back on; a width change leaves it as it was.
    mask_.params.auto_disabled = false;
    SetSliderValue(k, v);
}

void AdvancedMaskModel::SetSliderValue(int k, int v) {
    v = std::clamp(v, 0, 255);
    values_[size_t(k)] = v;
    switch (k) {
    case 0:
        // Example: v = 128 gives 32896.25, truncated to 32896.
        hsl_ref_[0] = int(double(v) / 255.0 * 65536.0) & 0xFFFF;  // 1.0 wraps to 0
        yuv_ref_[0] = YuvChroma(v);
        break;
    case 1:
        hsl_ref_[1] = Fraction(v, 0.999);
        yuv_ref_[1] = YuvChroma(v);
        break;
    default:
        hsl_ref_[2] = Fraction(v, 0.999);
        // YUV luminance is unsigned, v x 256: 255 gives 65280.
        yuv_ref_[2] = v * 256;
        break;
    }
    SelectionParams& p = mask_.params;
    // Only component k of the live reference changes, taken from the array that matches the
    // current method.
    p.reference[size_t(k)] = p.method == SelectionMethod::kYuv ? yuv_ref_[size_t(k)] : hsl_ref_[size_t(k)];
}

// The inverse of SetSliderValue. YUV chroma is shifted by 32768 before dividing by 256 (0 gives
// 128, -32767 gives 0); HSL hue divides by 65536 and the others by 65535; each result is clamped
// to 0..255.
void AdvancedMaskModel::DeriveSliderValues() {
    const SelectionParams& p = mask_.params;
    const std::array<int, 3>& r = p.reference;
    if (p.method == SelectionMethod::kYuv) {
        yuv_ref_ = r;
        values_ = {std::clamp((r[0] + 32768) / 256, 0, 255), std::clamp((r[1] + 32768) / 256, 0, 255),
                   std::clamp(r[2] / 256, 0, 255)};
    } else {
        hsl_ref_ = r;
        values_ = {std::clamp(int(double(r[0]) / 65536.0 * 255.0), 0, 255),
                   std::clamp(int(double(r[1]) / 65535.0 * 255.0), 0, 255),
                   std::clamp(int(double(r[2]) / 65535.0 * 255.0), 0, 255)};
    }
}

void AdvancedMaskModel::Click(const WorkImage& work, int column, int row) {
    mask_.params.auto_disabled = false;
    mask_.ReferenceFromClick(work, column, row);
    DeriveSliderValues();
}

void AdvancedMaskModel::SetMethod(SelectionMethod m) {
    SelectionParams& p = mask_.params;
    p.method = m;
    // Changing the method turns every component back on and clears the restrictions before the
    // saved reference of that method is loaded.
    p.enabled = {true, true, true};
    p.restrict = {};
    p.reference = m == SelectionMethod::kYuv ? yuv_ref_ : hsl_ref_;
    DeriveSliderValues();
}

void AdvancedMaskModel::SetComponent(int k, bool on) { mask_.params.enabled[size_t(k)] = on; }

void AdvancedMaskModel::SetGammaMode(bool vignettes) {
    mask_.gamma_vignettes = vignettes;
    mask_.gamma = 0;
}

int AdvancedMaskModel::GammaMaximum() const { return mask_.gamma_vignettes ? mask_.vignette_maximum() : 1000; }

void AdvancedMaskModel::SetFineFeather(bool on) {
    fine_feather_ = on;
    mask_.feather = 0;
    mask_.gamma = 0;
}

int AdvancedMaskModel::FeatherMaximum() const {
    return pv::FeatherMaximum(mask_.width(), mask_.height(), fine_feather_);
}

void AdvancedMaskModel::Commit(const WorkImage& work) {
    mask_.Commit(work);
    mask_.params.auto_disabled = true;
    mask_.feather = 0;
    mask_.gamma = 0;
    yuv_ref_ = {0, 0, 0};
    // All three YUV references, Y included, go to 0; the live reference is replaced only when YUV
    // is the method, so an HSL centre survives the commit.
    if (mask_.params.method == SelectionMethod::kYuv) mask_.params.reference = yuv_ref_;
}

void AdvancedMaskModel::Erase() { mask_.Clear(); }

void AdvancedMaskModel::Invert() { mask_.Invert(); }

int AdvancedMaskModel::SliderComponent(int row) const {
    // Example: in YUV row 0 shows component 2 (Y) and row 2 shows component 0 (V).
    return mask_.params.method == SelectionMethod::kYuv ? 2 - row : row;
}

AdvancedMaskModel::Caption AdvancedMaskModel::SliderCaption(int k, int v) const {
    const bool value = mode_ == SliderMode::kValue;
    // Only HSL hue and saturation depend on the mode (degrees or a fraction in value mode, the raw
    // value otherwise); luminance and the YUV captions ignore it. Hue 128 in value mode: 128 / 255
    // x 360 = 180.7, shown as 180°.
    if (mask_.params.method == SelectionMethod::kHsl) {
        switch (k) {
        case 0: return {"Hue", value ? std::to_string(int(double(v) / 255.0 * 360.0)) + "\u00B0" : std::to_string(v)};
        case 1: return {"Saturation", value ? Format("%.2f", double(v) / 255.0) : std::to_string(v)};
        default: return {"Luminance", Format("%.3f", double(v) / 255.0)};
        }
    }
    switch (k) {
    // V and U read relative to 128, so 128 shows 0.
    case 0: return {"V (Tint)", std::to_string(v - 128)};
    case 1: return {"U (Temperature)", std::to_string(v - 128)};
    default: return {"Y (Luminance)", Format("%.3f", double(v) / 255.0)};
    }
}

std::string AdvancedMaskModel::SwitchHover(int k) const {
    static const char* const hsl[3] = {"Turn on or off HUE consideration in selection",
                                       "Turn on or off Saturation consideration in selection",
                                       "Turn on or off Luminance consideration in selection"};
    static const char* const yuv[3] = {"Turn on or off V (similar to Tint) consideration in selection",
                                       "Turn on or off U (similar to Temperature) consideration in selection",
                                       "Turn on or off Y (luminance) consideration in selection"};
    return mask_.params.method == SelectionMethod::kHsl ? hsl[k] : yuv[k];
}

std::string AdvancedMaskModel::SliderHover(int k) const {
    static const char* const hsl[3][2] = {
        {"Select the range of the color (HUE) selection.",
         "Select the color (HUE) of the mask selection center. Color underneath slider handle is the color selected."},
        {"Select the range of the saturation selection.", "Select the saturation value of the mask selection center."},
        {"Select the range of the luminance selection.", "Select the luminance value of the mask selection center."}};
    static const char* const yuv[3][2] = {
        {"Select the range of the V (i.e. tint) selection.", "Select the V (i.e. tint) value of the mask selection center."},
        {"Select the range of the U (i.e. temperature) selection.",
         "Select the U (i.e. temperature) value of the mask selection center."},
        {"Select the range of the Y (luminance) selection.", "Select the Y (luminance) value of the mask selection center."}};
    // Column 1 of each table holds the value-mode text; k must be 0..2 because it indexes the
    // tables directly.
    const int m = mode_ == SliderMode::kValue ? 1 : 0;
    return mask_.params.method == SelectionMethod::kHsl ? hsl[k][m] : yuv[k][m];
}

}  // namespace pv::masks
