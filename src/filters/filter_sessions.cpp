/*
 * Two panel sessions are adapted to the shown area here. The light session widens the 8-bit shown
 * pixels into a sampled 16-bit region and keeps it in a LightPreview, keyed by a sparse
 * fingerprint of the area. It narrows the preview result back to the display. Set lowers the
 * pending stage to the earliest one any change needs, and Preview raises it to the contrast stage
 * after each update. The blur and sharpen session copies the area into an 8-bit image, runs the
 * chosen function and copies the result back; its noise function reuses a cached noise image that
 * is rebuilt only when the seed, the softness or the picture size changes.
 */
#include "filters/filter_sessions.h"

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace pv::inline filters {

namespace {

// A cheap fingerprint of the shown area: size and a sparse sample of bytes.
uint64_t AreaKey(const PreviewPixels& p) {
    // The size is mixed in first, in two halves of the seed, so a change of size alters the key
    // even before any byte is sampled.
    uint64_t h = 1469598103934665603ull ^ (uint64_t(p.columns) << 32) ^ uint64_t(p.rows);
    const uint64_t row_bytes = uint64_t(p.columns) * 3;
    // Every 7th row is sampled, and in each row every 13th byte starting at y % 13, so the sampled
    // bytes shift from row to row (row 14 starts at byte 1); a change that touches only unsampled
    // bytes keeps the old region.
    for (int y = 0; y < p.rows; y += 7) {
        const uint8_t* r = p.data + uint64_t(y) * p.stride;
        for (uint64_t x = uint64_t(y) % 13; x < row_bytes; x += 13) h = (h ^ r[x]) * 1099511628211ull;
    }
    return h;
}

// The shown area (every `step`-th pixel of every `step`-th row) as a 16-bit
// picture: each byte becomes the high byte.
WorkImage WidenArea(const PreviewPixels& p, int step) {
    // The sizes are rounded up so a partial last block still gives a pixel: 101 columns at step 2
    // give 51.
    const int w = (p.columns + step - 1) / step, h = (p.rows + step - 1) / step;
    WorkImage img;
    img.Allocate(w, h, ErrorTag(Tag::Allocation), false);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        // Each pixel takes the first pixel of its step x step block: source row y x step, and byte
        // 3 x x x step + c in that row.
        const uint8_t* s = p.data + uint64_t(y) * uint64_t(step) * p.stride;
        uint16_t* d = img.Row(y);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) d[3 * x + c] = uint16_t(s[3 * size_t(x) * size_t(step) + size_t(c)] << 8);
    }
    return img;
}

// Copies an 8-bit shown area.
void CopyArea(const PreviewPixels& base, PreviewTarget shown) {
    // Only columns x 3 bytes per row are copied, so row padding in `shown` is left as it was;
    // `shown` must hold at least base.rows rows of that width.
    for (int y = 0; y < base.rows; ++y)
        std::memcpy(shown.data + uint64_t(y) * shown.stride, base.data + uint64_t(y) * base.stride,
                    size_t(base.columns) * 3);
}

// A WorkImage8 holding the shown area, and back.
WorkImage8 AreaToImage8(const PreviewPixels& base) {
    WorkImage8 img;
    img.Allocate(base.columns, base.rows, ErrorTag(Tag::Allocation), false);
    for (int y = 0; y < base.rows; ++y)
        std::memcpy(img.Row(y), base.data + uint64_t(y) * base.stride, size_t(base.columns) * 3);
    return img;
}

// The sizes come from `img`, so it must be no larger than the area `shown` can hold.
void Image8ToArea(const WorkImage8& img, PreviewTarget shown) {
    for (int y = 0; y < img.height(); ++y)
        std::memcpy(shown.data + uint64_t(y) * shown.stride, img.Row(y), size_t(img.width()) * 3);
}

}  // namespace

// ---- light ------------------------------------------------------------------

DynamicLightSession::DynamicLightSession(int width, int height, bool compact, ViewScaleFn scale)
    : width_(width), height_(height), compact_(compact), scale_(std::move(scale)) {}

// The scale is floored at 1e-4 so the scaled radii stay positive; without a scale function the
// view counts as 1:1.
void DynamicLightSession::Preview(const DisplayImage& base, DisplayImage& shown) {
    const double scale = scale_ ? std::max(1e-4, scale_()) : 1.0;
    Preview(PreviewPixels{base.data(), base.stride(), base.columns(), base.rows()}, scale,
            PreviewTarget{shown.data(), shown.stride()});
}

// Done records nothing while no Set has changed the settings since opening or the last Reset.
PictureChange DynamicLightSession::Done() {
    PictureChange change;
    if (!changed_) return change;  // nothing to render or record
    // The render captures a copy of the settings, so Set calls after Done do not alter the
    // recorded change.
    const LightSettings chosen = settings_;
    change.step = StepName();
    change.apply = [chosen](WorkImage& image) { RenderLight(image, chosen); };
    change.wait_text = kLightRenderWaitText;
    return change;
}

void DynamicLightSession::Set(const LightSettings& s) {
    // The settings are clamped before the comparison, so an out-of-range value that clamps to the
    // current one is not a change.
    const LightSettings next = s.Clamped();
    if (next == settings_) return;
    const LightStage stage = StageForChange(settings_, next, compact_);
    // The lower enum value is the earlier stage, so the smaller one wins: a pending kShadows (2)
    // followed by a kContrast (3) change stays kShadows.
    pending_ = std::min(pending_, stage);
    settings_ = next;
    changed_ = true;
    // These flags only ever turn on; Reset leaves them set.
    highlights_on_ = highlights_on_ || next.highlight_range != 0;
    shadowsOn_ = shadowsOn_ || next.shadow_range != 0;
    contrastOn_ = contrastOn_ || next.contrast_amount != 0;
}

void DynamicLightSession::SetFasterDisplay(bool on) {
    if (faster_ == on) return;
    faster_ = on;
    // Clearing the key makes the next Preview take the area again at the new step.
    region_key_ = 0;  // a new area at the other resolution
}

// advanced_, the enable flags and the preview region survive a reset; kAll makes the next preview
// run every pass.
void DynamicLightSession::Reset() {
    settings_ = LightSettings{};
    faster_ = false;
    changed_ = false;
    region_key_ = 0;
    pending_ = LightStage::kAll;
}

// An empty area returns without writing to `shown`.
void DynamicLightSession::Preview(const PreviewPixels& base, double scale, PreviewTarget shown) {
    if (base.columns <= 0 || base.rows <= 0) return;
    const int step = faster_ ? 2 : 1;
    // The step is mixed into the key, so the same pixels seen at the other step give a different
    // key.
    const uint64_t key = AreaKey(base) ^ uint64_t(step);
    if (key != region_key_ || preview_.empty()) {
        // The radii are computed for the whole picture and then scaled by scale / step: a 4000 x
        // 3000 picture has a shadow radius of 200, and at zoom 0.25 with step 2 that radius is
        // scaled by 0.125.
        preview_.SetRegion(WidenArea(base, step), LightRadii::ForImage(width_, height_).Scaled(scale / step));
        region_key_ = key;
        pending_ = LightStage::kAll;
    }
    preview_.Update(settings_, pending_);
    pending_ = LightStage::kContrast;  // nothing pending: the cheapest stage next time
    const WorkImage& r = preview_.Result();
#pragma omp parallel for schedule(static)
    for (int y = 0; y < base.rows; ++y) {
        // Display pixel (x, y) reads result pixel (x / step, y / step), clamped to the last one,
        // and keeps the high byte; this undoes the widening exactly when no pass has run.
        const uint16_t* s = r.Row(std::min(y / step, r.height() - 1));
        uint8_t* d = shown.data + uint64_t(y) * shown.stride;
        for (int x = 0; x < base.columns; ++x) {
            const uint16_t* p = s + 3 * size_t(std::min(x / step, r.width() - 1));
            d[3 * x] = uint8_t(p[0] >> 8);
            d[3 * x + 1] = uint8_t(p[1] >> 8);
            d[3 * x + 2] = uint8_t(p[2] >> 8);
        }
    }
}

// ---- blur, sharpen and noise ---------------------------------------------------

SharpenBlurSession::SharpenBlurSession(int width, int height, uint32_t seed, ViewScaleFn scale,
                                       DisplayToPictureFn map)
    : width_(width), height_(height), scale_(std::move(scale)), map_(std::move(map)) {
    noise_.seed = seed;
}

void SharpenBlurSession::Reset() {
    blur_ = BlurSettings{};
    fine_ = false;
    sharpen_ = SharpenSettings{};
    // The seed is kept over a reset, so the same noise pattern returns, but the image is marked
    // stale because the other noise settings go back to their defaults.
    const uint32_t seed = noise_.seed;
    noise_ = NoiseSettings{};
    noise_.seed = seed;
    noise_valid_ = false;
}

void SharpenBlurSession::Preview(const DisplayImage& base, DisplayImage& shown) {
    const double scale = scale_ ? std::max(1e-4, scale_()) : 1.0;
    // The column is looked up at display row 0 and the row at display column 0; either one falls
    // back to the display coordinate when there is no map or the map returns false.
    auto column = [&](int x) {
        int c = 0, r = 0;
        return map_ && map_(x, 0, &c, &r) ? c : x;
    };
    auto row = [&](int y) {
        int c = 0, r = 0;
        return map_ && map_(0, y, &c, &r) ? r : y;
    };
    Preview(PreviewPixels{base.data(), base.stride(), base.columns(), base.rows()}, scale,
            PreviewTarget{shown.data(), shown.stride()}, column, row);
}

PictureChange SharpenBlurSession::Done() {
    PictureChange change;
    change.step = StepName();
    if (change.step.empty()) return change;  // nothing changes: nothing to record
    // The change keeps its own copy of the settings and of the noise image.
    auto session = std::make_shared<SharpenBlurSession>(width_, height_, noise_.seed);
    session->function_ = function_;
    session->blur_ = blur_;
    session->fine_ = fine_;
    session->sharpen_ = sharpen_;
    session->noise_ = noise_;
    change.apply = [session](WorkImage& image) { session->Apply(image); };
    change.wait_text = "Please Wait";
    return change;
}

void SharpenBlurSession::SetSoftBlur(bool on) {
    blur_.soft = on;
    fine_ = on;  // the range is left as it is until the fine box is clicked
    blur_.stronger = false;
}

void SharpenBlurSession::SetFineBlur(bool on) {
    fine_ = on;
    // Turning fine on sends a level above 50 to 0; the clamp then fits any level into the new
    // maximum.
    if (on && blur_.level > 50) blur_.level = 0;
    blur_.level = std::min(blur_.level, BlurLevelMax());
}

void SharpenBlurSession::NewNoiseSeed(uint32_t seed) {
    noise_.seed = seed;
    noise_valid_ = false;
}

void SharpenBlurSession::SetSoftNoise(bool on) {
    // An unchanged softness keeps the cached noise image.
    if (noise_.soft == on) return;
    noise_.soft = on;
    noise_valid_ = false;
}

const WorkImage8& SharpenBlurSession::NoiseImage() {
    // A size check also covers the first use, when the cached image still has its default size.
    if (!noise_valid_ || noise_image_.width() != width_ || noise_image_.height() != height_) {
        noise_image_ = MakeNoiseImage(width_, height_, noise_);
        noise_valid_ = true;
    }
    return noise_image_;
}

void SharpenBlurSession::Preview(const PreviewPixels& base, double scale, PreviewTarget shown,
                                 const std::function<int(int)>& column, const std::function<int(int)>& row) {
    if (base.columns <= 0 || base.rows <= 0) return;
    switch (function_) {
        case DetailFunction::kBlur: {
            BlurSettings s = blur_;
            // The level is scaled by the zoom and rounded, but a nonzero level never drops to 0:
            // level 10 at 0.25 gives 3, and level 3 at 0.1 gives 1.
            s.level = blur_.level > 0 ? std::max(1, int(blur_.level * scale + 0.5)) : 0;
            WorkImage8 img = AreaToImage8(base);
            BlurImage8(img, s);
            Image8ToArea(img, shown);
            return;
        }
        case DetailFunction::kSharpen: {
            const WorkImage8 img = AreaToImage8(base);
            WorkImage8 out;
            SharpenImage8(img, out, sharpen_);
            Image8ToArea(out, shown);
            return;
        }
        case DetailFunction::kNoise: {
            // The area is copied first, so a zero level shows the area unchanged.
            CopyArea(base, shown);
            if (noise_.level <= 0) return;
            WorkImage8 img = AreaToImage8(base);
            // The picture row and column of each shown row and column are worked out once here and
            // passed to ApplyNoise8.
            std::vector<int> rows(size_t(base.rows)), cols(size_t(base.columns));
            for (int y = 0; y < base.rows; ++y) rows[size_t(y)] = row(y);
            for (int x = 0; x < base.columns; ++x) cols[size_t(x)] = column(x);
            ApplyNoise8(img, NoiseImage(), noise_, rows, cols);
            Image8ToArea(img, shown);
            return;
        }
    }
}

std::string SharpenBlurSession::StepName() const {
    switch (function_) {
        // An empty name means the function would change nothing, and Done then records nothing.
        case DetailFunction::kBlur: return blur_.level > 0 ? "Blur Image" : "";
        case DetailFunction::kSharpen: return sharpen_.level > 0 ? "Sharpen Image" : "";
        case DetailFunction::kNoise: return noise_.level > 0 ? "Add Noise" : "";
    }
    return "";
}

void SharpenBlurSession::Apply(WorkImage& image) {
    switch (function_) {
        case DetailFunction::kBlur: BlurImage(image, blur_); return;
        case DetailFunction::kSharpen: SharpenImage(image, sharpen_); return;
        // NoiseImage may build the noise image here, on the first Apply.
        case DetailFunction::kNoise: ApplyNoise(image, NoiseImage(), noise_); return;
    }
}

}  // namespace pv::filters
