#include "filters/dynamic_light.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "filters/box_blur.h"
#include "platform/sys/big_buffer.h"
#include "platform/sys/error_tag.h"

namespace pv::inline filters {

LightSettings LightSettings::Clamped() const {
    LightSettings s = *this;
    s.shadow_strength = std::clamp(s.shadow_strength, 0, 255);
    s.shadow_range = std::clamp(s.shadow_range, 0, 255);
    s.backlight = std::clamp(s.backlight, -100, 100);
    s.highlight_strength = std::clamp(s.highlight_strength, 0, 255);
    s.highlight_range = std::clamp(s.highlight_range, 0, 511);
    s.contrast_amount = std::clamp(s.contrast_amount, -100, 100);
    s.contrast_reduction = std::clamp(s.contrast_reduction, -100, 100);
    s.color_decrease = std::clamp(s.color_decrease, 0, 255);
    return s;
}

LightRadii LightRadii::ForImage(int width, int height) {
    LightRadii r;
    r.shadow = r.highlight = std::max(50, std::max(width, height) / 20);
    r.contrast = int(int64_t(std::min(width, height)) * 6 / 10 / 4);
    r.diagonal = int(std::trunc(std::sqrt(double(width) * width + double(height) * height))) / 10;
    return r;
}

LightRadii LightRadii::Scaled(double scale) const {
    LightRadii r;
    r.shadow = int(shadow * scale);
    r.highlight = int(highlight * scale);
    r.contrast = int(contrast * scale);
    r.diagonal = int(diagonal * scale);
    return r;
}

LightStage StageForChange(const LightSettings& a, const LightSettings& b, bool compact) {
    if (a.color_decrease != b.color_decrease) return compact ? LightStage::kContrast : LightStage::kAll;
    if (a.highlight_range != b.highlight_range || a.highlight_strength != b.highlight_strength ||
        a.soft_light != b.soft_light)
        return LightStage::kHighlights;
    if (a.shadow_range != b.shadow_range || a.shadow_strength != b.shadow_strength || a.backlight != b.backlight ||
        a.mode != b.mode)
        return LightStage::kShadows;
    return LightStage::kContrast;
}

namespace {

// Planes smaller than the big-buffer cache keeps (the preview's) come from a
// few kept buffers, so a slider move does not fault fresh pages in.
class PlanePool {
public:
    static BigBuffer Take(uint64_t bytes) {
        {
            std::lock_guard<std::mutex> lock(Mutex());
            std::vector<BigBuffer>& kept = Kept();
            for (size_t i = 0; i < kept.size(); ++i)
                if (kept[i].size() == bytes) {
                    BigBuffer b = std::move(kept[i]);
                    kept.erase(kept.begin() + std::ptrdiff_t(i));
                    return b;
                }
        }
        BigBuffer b;
        b.Allocate(bytes, ErrorTag(Tag::Allocation), false);
        return b;
    }
    static void Give(BigBuffer&& b) {
        if (b.empty() || b.size() >= kLargest) return;
        std::lock_guard<std::mutex> lock(Mutex());
        std::vector<BigBuffer>& kept = Kept();
        if (kept.size() >= kKept) kept.erase(kept.begin());
        kept.push_back(std::move(b));
    }

private:
    static constexpr uint64_t kLargest = uint64_t(16) << 20;
    static constexpr size_t kKept = 8;
    static std::mutex& Mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<BigBuffer>& Kept() {
        static std::vector<BigBuffer> kept;
        return kept;
    }
};

class Plane {
public:
    Plane(int width, int height) : buf_(PlanePool::Take(uint64_t(width) * uint64_t(height))), w_(width), h_(height) {}
    ~Plane() { PlanePool::Give(std::move(buf_)); }
    Plane(Plane&&) = default;
    Plane& operator=(Plane&&) = default;
    uint8_t* data() { return buf_.data(); }
    const uint8_t* data() const { return buf_.data(); }
    uint8_t* Row(int y) { return buf_.data() + size_t(y) * size_t(w_); }
    const uint8_t* Row(int y) const { return buf_.data() + size_t(y) * size_t(w_); }
    void Blur(int r) { BoxBlur(r, data(), data(), w_, h_); }
    void BlurInto(int r, Plane& to) const { BoxBlur(r, data(), to.data(), w_, h_); }
    // Blurs twice with `r`, through `scratch` (no copy of the plane).
    void BlurTwice(int r, Plane& scratch) {
        BlurInto(r, scratch);
        scratch.BlurInto(r, *this);
    }

private:
    BigBuffer buf_;
    int w_, h_;
};

inline uint8_t Product(unsigned a, unsigned b) { return uint8_t(a * b / 255u); }

// The mean of the three high bytes of every pixel.
void BuildMean(const WorkImage& image, Plane& mean) {
    const int w = image.width();
#pragma omp parallel for schedule(static)
    for (int y = 0; y < image.height(); ++y) {
        const uint16_t* p = image.Row(y);
        uint8_t* m = mean.Row(y);
        for (int x = 0; x < w; ++x, p += 3) m[x] = uint8_t(((p[0] >> 8) + (p[1] >> 8) + (p[2] >> 8)) / 3);
    }
}

void FillMask(const Plane& mean, const std::array<uint8_t, 256>& weights, Plane& mask, int w, int h) {
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        const uint8_t* m = mean.Row(y);
        uint8_t* k = mask.Row(y);
        for (int x = 0; x < w; ++x) k[x] = weights[m[x]];
    }
}

// One curve of a pass with the colour decrease: the adjusted sample of v
// for a pixel whose luminance moves by `shift`. The keep and take parts of
// the colour decrease are computed rather than looked up (the same values as
// ColorDecreaseTables, the take index clamped to 0..65535), which keeps the
// curve and luminance tables in cache.
inline int Adjusted(const uint16_t* f, uint32_t keep, uint32_t take, int v, int shift) {
    return Percent(keep, f[size_t(v)]) + Percent(take, uint32_t(std::clamp(v + shift, 0, 65535)));
}

// One pass of a curve blended in by a mask weight m (0 leaves the pixel).
inline void CurvePixel(uint16_t* p, const uint16_t* f, uint32_t keep, uint32_t take, int m,
                       const LightLuminance& lum) {
    if (m == 0) return;  // Row(255)[c] + Row(0)[a] == c
    const int L = int(lum(p[0], p[1], p[2]));
    const int shift = int(f[size_t(L)]) - L;
    for (int c = 0; c < 3; ++c) {
        const int v = p[c];
        p[c] = uint16_t(Percent(uint32_t(255 - m), uint32_t(v)) + Percent(uint32_t(m), uint32_t(Adjusted(f, keep, take, v, shift))));
    }
}

// A curve and its mask plane (the picture's size, rows `width` bytes apart);
// no curve when `mask` is null.
struct MaskedCurve {
    const ToneCurve16* curve = nullptr;
    const uint8_t* mask = nullptr;
};

// The highlight and the shadow pass in one sweep over the picture, each
// pixel through the first curve and then the second (as two passes would),
// and, with `midtones`, the contrast pass's mid-tone mask of the result.
template <bool kFirst, bool kSecond, bool kMidtones>
void ApplyCurvesFor(WorkImage& image, MaskedCurve first, MaskedCurve second, int color_decrease,
                    const std::array<uint8_t, 768>* midtones, uint8_t* midtonePlane) {
    const LightLuminance& lum = LightLuminance::Shared();
    const int w = image.width();
    const uint32_t take = uint32_t(std::clamp(color_decrease, 0, 255)), keep = 255 - take;
    const uint16_t* f1 = kFirst ? first.curve->data() : nullptr;
    const uint16_t* f2 = kSecond ? second.curve->data() : nullptr;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < image.height(); ++y) {
        uint16_t* p = image.Row(y);
        const size_t at = size_t(y) * size_t(w);
        const uint8_t* k1 = kFirst ? first.mask + at : nullptr;
        const uint8_t* k2 = kSecond ? second.mask + at : nullptr;
        uint8_t* mid = kMidtones ? midtonePlane + at : nullptr;
        for (int x = 0; x < w; ++x, p += 3) {
            if constexpr (kFirst) CurvePixel(p, f1, keep, take, k1[x], lum);
            if constexpr (kSecond) CurvePixel(p, f2, keep, take, k2[x], lum);
            if constexpr (kMidtones) mid[x] = (*midtones)[size_t((p[0] >> 8) + (p[1] >> 8) + (p[2] >> 8))];
        }
    }
}

void ApplyCurves(WorkImage& image, MaskedCurve first, MaskedCurve second, int color_decrease,
                 const std::array<uint8_t, 768>* midtones, uint8_t* midtonePlane) {
    const int which = (first.curve ? 4 : 0) | (second.curve ? 2 : 0) | (midtones ? 1 : 0);
    switch (which) {
        case 7: ApplyCurvesFor<true, true, true>(image, first, second, color_decrease, midtones, midtonePlane); break;
        case 6: ApplyCurvesFor<true, true, false>(image, first, second, color_decrease, midtones, midtonePlane); break;
        case 5: ApplyCurvesFor<true, false, true>(image, first, second, color_decrease, midtones, midtonePlane); break;
        case 4: ApplyCurvesFor<true, false, false>(image, first, second, color_decrease, midtones, midtonePlane); break;
        case 3: ApplyCurvesFor<false, true, true>(image, first, second, color_decrease, midtones, midtonePlane); break;
        case 2: ApplyCurvesFor<false, true, false>(image, first, second, color_decrease, midtones, midtonePlane); break;
        case 1: ApplyCurvesFor<false, false, true>(image, first, second, color_decrease, midtones, midtonePlane); break;
        default: break;
    }
}

// `maskPlane` has the picture's size, rows `width` bytes apart.
void ApplyCurveWithMask(WorkImage& image, const ToneCurve16& f, int color_decrease, const uint8_t* maskPlane) {
    ApplyCurves(image, {&f, maskPlane}, {}, color_decrease, nullptr, nullptr);
}

// The highlight mask (weights of the mean, blurred twice, with "Soft Light"
// times the mean); `scratch` is a plane of the same size.
void HighlightMask(const Plane& mean, const LightSettings& s, int radius, int w, int h, Plane& mask,
                   Plane& scratch) {
    FillMask(mean, HighlightWeights(s.highlight_range), mask, w, h);
    if (radius > 1) {
        mask.BlurTwice(radius, scratch);
        if (s.soft_light) {
#pragma omp parallel for schedule(static)
            for (int y = 0; y < h; ++y) {
                const uint8_t* m = mean.Row(y);
                uint8_t* k = mask.Row(y);
                for (int x = 0; x < w; ++x) k[x] = Product(m[x], k[x]);
            }
        }
    }
}

ToneCurve16 HighlightToneCurve(const LightSettings& s) { return ExpandCurve(HighlightCurve(s.highlight_strength), 0); }

void HighlightPass(WorkImage& image, const Plane& mean, const LightSettings& s, int radius) {
    const int w = image.width(), h = image.height();
    if (!s.HighlightPassChanges()) return;  // a zero mask: every pixel stays as it is
    Plane mask(w, h), scratch(w, h);
    HighlightMask(mean, s, radius, w, h, mask, scratch);
    ApplyCurveWithMask(image, HighlightToneCurve(s), s.color_decrease, mask.data());
}

// The shadow mask: it depends on the range and the mode, not on the strength
// or the backlight. `a` and `b` are scratch planes of the same size.
void ShadowMask(const Plane& mean, const LightSettings& s, int radius, int diagonal, int w, int h, Plane& mask,
                Plane& a, Plane& b) {
    FillMask(mean, ShadowWeights(s.shadow_range), mask, w, h);
    if (radius > 1) {
        switch (s.mode) {
            case ShadowLightMode::kSoft:
                mask.BlurTwice(radius, a);
#pragma omp parallel for schedule(static)
                for (int y = 0; y < h; ++y) {
                    const uint8_t* m = mean.Row(y);
                    uint8_t* k = mask.Row(y);
                    for (int x = 0; x < w; ++x) k[x] = uint8_t(((255 - m[x]) * k[x]) >> 8);
                }
                break;
            case ShadowLightMode::kSharp: mask.BlurTwice(radius, a); break;
            case ShadowLightMode::kNormal: {
                mask.BlurInto(radius, a);
                a.BlurInto(radius, b);                                  // the second plane
                mask.BlurInto(BoxBlurRadiusCap(diagonal, w, h) + 2, a);  // the blur caps the sum again
#pragma omp parallel for schedule(static)
                for (int y = 0; y < h; ++y) {
                    const uint8_t* q = b.Row(y);
                    const uint8_t* k = a.Row(y);
                    uint8_t* out = mask.Row(y);
                    for (int x = 0; x < w; ++x) out[x] = Product(k[x], q[x]);
                }
                break;
            }
        }
    }
}

ToneCurve16 ShadowToneCurve(const LightSettings& s) { return ExpandCurve(ShadowCurve(s.shadow_strength, s.backlight), 1); }

// The two masks of the contrast pass, both from the picture as it stands:
// the mid-tone mask blurred by the contrast radius (`second`) and by the
// diagonal radius (`mask`); the weight of a pixel is their product.
// The blurs of the contrast pass's mid-tone mask: `second` by the contrast
// radius, `mask` in place by the diagonal one (through `scratch`).
void ContrastBlurs(int contrastRadius, int diagonal, int w, int h, Plane& mask, Plane& second, Plane& scratch) {
    mask.BlurInto(contrastRadius, second);
    const int d = BoxBlurRadiusCap(diagonal, w, h);
    if (d > 1) {
        mask.BlurInto(d, scratch);
        std::swap(mask, scratch);
    }
}

// The mid-tone mask of the picture as it stands.
void FillMidtones(const WorkImage& image, const std::array<uint8_t, 768>& midtones, Plane& mask) {
    const int w = image.width();
#pragma omp parallel for schedule(static)
    for (int y = 0; y < image.height(); ++y) {
        const uint16_t* p = image.Row(y);
        uint8_t* k = mask.Row(y);
        for (int x = 0; x < w; ++x, p += 3) k[x] = midtones[size_t((p[0] >> 8) + (p[1] >> 8) + (p[2] >> 8))];
    }
}

void ContrastMasks(const WorkImage& image, const LightSettings& s, int contrastRadius, int diagonal, Plane& mask,
                   Plane& second, Plane& scratch) {
    FillMidtones(image, MidtoneTable(s.contrast_reduction), mask);
    ContrastBlurs(contrastRadius, diagonal, image.width(), image.height(), mask, second, scratch);
}

// The contrast curve blended in by the masks of ContrastMasks (planes of the
// picture's size, rows `width` bytes apart).
void ApplyContrast(WorkImage& image, const LightSettings& s, const uint8_t* maskPlane, const uint8_t* secondPlane) {
    const int w = image.width(), h = image.height();
    const ToneCurve16 curve = ExpandCurve(ContrastCurve(s.contrast_amount), 0);
    const LightLuminance& lum = LightLuminance::Shared();
    const uint32_t p = uint32_t(s.color_decrease);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        uint16_t* px = image.Row(y);
        const uint8_t* k = maskPlane + size_t(y) * size_t(w);
        const uint8_t* q = secondPlane + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x, px += 3) {
            const int m = Product(k[x], q[x]);
            if (m == 0) continue;
            const int L = int(lum(px[0], px[1], px[2]));
            const int shift = int(curve[size_t(L)]) - L;
            for (int c = 0; c < 3; ++c) {
                const int v = px[c];
                const int moved = std::clamp(v + shift, 0, 65280);
                const uint32_t a = Percent(p, uint32_t(moved)) + Percent(255 - p, curve[size_t(v)]);
                px[c] = uint16_t(Percent(uint32_t(m), a) + Percent(uint32_t(255 - m), uint32_t(v)));
            }
        }
    }
}

}  // namespace

void RenderLight(WorkImage& image, const LightSettings& settings) {
    RenderLight(image, settings, LightRadii::ForImage(image.width(), image.height()));
}

void RenderLight(WorkImage& image, const LightSettings& settings, const LightRadii& radii) {
    if (image.empty()) return;
    const LightSettings s = settings.Clamped();
    if (!s.HighlightPassChanges() && !s.ShadowPassRuns() && !s.ContrastPassRuns()) return;
    const int w = image.width(), h = image.height();
    const bool highlights = s.HighlightPassChanges(), shadows = s.ShadowPassRuns(), contrast = s.ContrastPassRuns();
    // Planes: the mean, the two masks and two scratch planes; the contrast
    // pass reuses them.
    Plane p0(w, h), p1(w, h), p2(w, h);
    std::unique_ptr<Plane> p3, p4;
    const std::array<uint8_t, 768> midtones = MidtoneTable(s.contrast_reduction);
    if (highlights || shadows) {
        // Both masks come from the mean of the picture before any pass, so
        // the two curves (and the contrast's mid-tone mask of their result)
        // go in one sweep over the picture.
        Plane& mean = p0;
        BuildMean(image, mean);
        ToneCurve16 hCurve, sCurve;
        MaskedCurve first, second;
        if (highlights) {
            p3 = std::make_unique<Plane>(w, h);
            HighlightMask(mean, s, radii.highlight, w, h, *p3, p1);
            hCurve = HighlightToneCurve(s);
            first = {&hCurve, p3->data()};
        }
        if (shadows) {
            p4 = std::make_unique<Plane>(w, h);
            ShadowMask(mean, s, radii.shadow, radii.diagonal, w, h, p1, p2, *p4);
            sCurve = ShadowToneCurve(s);
            second = {&sCurve, p1.data()};
        }
        // The mean is no longer needed once the masks are made: it takes the
        // mid-tone mask.
        // One curve a sweep: the luminance and curve tables of two curves
        // together no longer stay in the second-level cache.
        if (highlights && shadows) {
            ApplyCurves(image, first, {}, s.color_decrease, nullptr, nullptr);
            first = {};
        }
        ApplyCurves(image, first, second, s.color_decrease, contrast ? &midtones : nullptr, p0.data());
    } else if (contrast) {
        FillMidtones(image, midtones, p0);
    }
    p3.reset();
    p4.reset();
    if (!contrast) return;
    ContrastBlurs(radii.contrast, radii.diagonal, w, h, p0, p1, p2);
    ApplyContrast(image, s, p0.data(), p1.data());
}

// ---- settings from text ---------------------------------------------------

bool ParseLightSettings(const std::string& text, LightSettings& s, std::string& error) {
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find(',', pos);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(pos, end - pos);
        pos = end + 1;
        if (item.empty()) {
            if (end == text.size()) break;
            continue;
        }
        const size_t eq = item.find('=');
        if (eq == std::string::npos) {
            error = "--light takes KEY=VALUE items, not \"" + item + "\"";
            return false;
        }
        const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
        if (key == "mode") {
            if (value == "soft") s.mode = ShadowLightMode::kSoft;
            else if (value == "normal") s.mode = ShadowLightMode::kNormal;
            else if (value == "sharp") s.mode = ShadowLightMode::kSharp;
            else {
                error = "--light mode takes soft, normal or sharp";
                return false;
            }
            continue;
        }
        if (key == "soft-light") {
            if (value == "on" || value == "1") s.soft_light = true;
            else if (value == "off" || value == "0") s.soft_light = false;
            else {
                error = "--light soft-light takes on or off";
                return false;
            }
            continue;
        }
        struct Key {
            const char* name;
            int LightSettings::*field;
            int low, high;
        };
        static const Key keys[] = {
            {"shadows", &LightSettings::shadow_range, 0, 255},
            {"shadow-strength", &LightSettings::shadow_strength, 0, 255},
            {"backlight", &LightSettings::backlight, -100, 100},
            {"highlights", &LightSettings::highlight_range, 0, 511},
            {"highlight-strength", &LightSettings::highlight_strength, 0, 255},
            {"contrast", &LightSettings::contrast_amount, -100, 100},
            {"strength-reduction", &LightSettings::contrast_reduction, -100, 100},
            {"highlight-decrease", &LightSettings::contrast_reduction, -100, 100},
            {"decrease-color", &LightSettings::color_decrease, 0, 255},
        };
        const Key* found = nullptr;
        for (const Key& k : keys)
            if (key == k.name) found = &k;
        if (!found) {
            error = "--light does not know \"" + key +
                    "\" (shadows, shadow-strength, backlight, mode, highlights, highlight-strength, soft-light, "
                    "contrast, strength-reduction, highlight-decrease, decrease-color)";
            return false;
        }
        char* stop = nullptr;
        const long v = value.empty() ? 0 : std::strtol(value.c_str(), &stop, 10);
        if (value.empty() || *stop != '\0' || v < found->low || v > found->high) {
            error = "--light " + key + " takes a whole number from " + std::to_string(found->low) + " to " +
                    std::to_string(found->high);
            return false;
        }
        s.*(found->field) = int(v);
    }
    return true;
}

// ---- preview --------------------------------------------------------------

void LightPreview::SetRegion(WorkImage region, const LightRadii& radii) {
    region_ = std::move(region);
    after_highlights_.Release();
    after_shadows_.Release();
    result_.Release();
    contrast_masks_.clear();
    shadow_mask_.clear();
    radii_ = radii;
    valid_ = false;
}

namespace {
void CopyInto(const WorkImage& from, WorkImage& to) {
    if (to.width() != from.width() || to.height() != from.height())
        to.Allocate(from.width(), from.height(), ErrorTag(Tag::Allocation), false);
    CopyWorkImage(from, to);
}
}  // namespace

void LightPreview::Update(const LightSettings& settings, LightStage stage) {
    if (region_.empty()) return;
    const LightSettings s = settings.Clamped();
    if (!valid_) stage = LightStage::kAll;
    std::optional<Plane> midtones;  // of after_shadows_, when the shadow pass made it
    if (stage <= LightStage::kShadows) {
        // Both masks come from the picture before any pass. The shadow mask
        // is kept while only the strength or the backlight moves.
        const int w = region_.width(), h = region_.height();
        const bool shadowsRun = s.ShadowPassRuns();
        const bool newShadowMask = shadowsRun && (shadow_mask_.empty() || s.shadow_range != shadow_mask_range_ ||
                                                  s.mode != shadow_mask_mode_);
        if (stage <= LightStage::kHighlights || newShadowMask) {
            Plane mean(w, h);
            BuildMean(region_, mean);
            if (stage <= LightStage::kHighlights) {
                CopyInto(region_, after_highlights_);
                HighlightPass(after_highlights_, mean, s, radii_.highlight);
            }
            if (newShadowMask) {
                Plane mask(w, h), a(w, h), b(w, h);
                ShadowMask(mean, s, radii_.shadow, radii_.diagonal, w, h, mask, a, b);
                shadow_mask_.assign(mask.data(), mask.data() + size_t(w) * size_t(h));
                shadow_mask_range_ = s.shadow_range;
                shadow_mask_mode_ = s.mode;
            }
        }
        CopyInto(after_highlights_, after_shadows_);
        if (shadowsRun) {
            // The contrast's mid-tone mask of the result comes with the shadow curve.
            const ToneCurve16 curve = ShadowToneCurve(s);
            if (s.ContrastPassRuns()) {
                midtones.emplace(w, h);
                const std::array<uint8_t, 768> table = MidtoneTable(s.contrast_reduction);
                ApplyCurves(after_shadows_, {&curve, shadow_mask_.data()}, {}, s.color_decrease, &table, midtones->data());
            } else {
                ApplyCurveWithMask(after_shadows_, curve, s.color_decrease, shadow_mask_.data());
            }
        }
    }
    CopyInto(after_shadows_, result_);
    // The contrast masks depend only on the picture after the shadows and on
    // the reduction: moving the contrast amount (or the colour decrease in
    // the compact form) reuses them.
    if (stage <= LightStage::kShadows || s.contrast_reduction != contrast_mask_reduction_) contrast_masks_.clear();
    if (s.ContrastPassRuns()) {
        const int w = result_.width(), h = result_.height();
        const size_t n = size_t(w) * size_t(h);
        if (contrast_masks_.size() != 2 * n) {
            Plane mask = midtones ? std::move(*midtones) : Plane(w, h);
            Plane second(w, h), scratch(w, h);
            if (midtones)
                ContrastBlurs(radii_.contrast, radii_.diagonal, w, h, mask, second, scratch);
            else
                ContrastMasks(result_, s, radii_.contrast, radii_.diagonal, mask, second, scratch);
            contrast_masks_.resize(2 * n);
            std::copy(mask.data(), mask.data() + n, contrast_masks_.data());
            std::copy(second.data(), second.data() + n, contrast_masks_.data() + n);
            contrast_mask_reduction_ = s.contrast_reduction;
        }
        ApplyContrast(result_, s, contrast_masks_.data(), contrast_masks_.data() + n);
    }
    valid_ = true;
}

}  // namespace pv::filters
