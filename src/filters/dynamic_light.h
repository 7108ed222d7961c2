// Shadows, highlights and smart contrast: the settings, the three-pass
// render on a 16-bit picture, and the staged preview that recomputes only
// the pass whose control moved. No windows here; the panel owns a
// LightPreview and calls RenderLight at Done.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "document/image.h"
#include "filters/light_tables.h"

namespace pv::inline filters {

enum class ShadowLightMode { kSoft, kNormal, kSharp };

struct LightSettings {
    int shadow_strength = 55;     // 0..255
    int shadow_range = 0;         // 0..255
    int backlight = 0;           // -100..100
    ShadowLightMode mode = ShadowLightMode::kSoft;
    int highlight_strength = 128;  // 0..255
    int highlight_range = 0;       // 0..511 (0..255 in the simple layout)
    bool soft_light = true;
    int contrast_amount = 0;     // -100..100
    int contrast_reduction = 0;  // -100..100
    int color_decrease = 0;      // 0..255

    bool operator==(const LightSettings&) const = default;
    // Settings within their ranges.
    LightSettings Clamped() const;
    bool ShadowPassRuns() const { return shadow_range != 0 && (shadow_strength != 0 || backlight != 0); }
    bool HighlightPassChanges() const { return highlight_range != 0; }
    bool ContrastPassRuns() const { return contrast_amount != 0; }
};

// The radii of the render for a picture of the given size (the preview passes
// its own, scaled by its sampling).
struct LightRadii {
    int shadow = 50;     // max(width, height) / 20, at least 50
    int highlight = 50;  // the same
    int contrast = 0;    // (min(width, height) x 6 / 10) / 4
    int diagonal = 0;    // trunc(sqrt(width^2 + height^2)) / 10
    static LightRadii ForImage(int width, int height);
    LightRadii Scaled(double scale) const;
};

// Which passes a render starts from: a change of the highlight controls
// recomputes all three, of the shadow controls the last two, of the contrast
// controls only the last one.
enum class LightStage { kAll = 0, kHighlights = 1, kShadows = 2, kContrast = 3 };

// The stage a changed setting starts from (kAll when `compact` is false and
// the colour decrease moved, as every pass uses it).
LightStage StageForChange(const LightSettings& before, const LightSettings& after, bool compact);

// The whole render on `image` in place: highlights, shadows, contrast.
void RenderLight(WorkImage& image, const LightSettings& settings);
// The same with explicit radii (the preview's scaled ones).
void RenderLight(WorkImage& image, const LightSettings& settings, const LightRadii& radii);

// Parses "shadows=40,highlights=80,contrast=20,..." (keys as the panel names
// its controls, lower case with dashes); false with `error` set when a key or
// value is unknown or out of range.
bool ParseLightSettings(const std::string& text, LightSettings& settings, std::string& error);

// The preview: a reduced copy of the picture (the region the view shows,
// sampled at the view's step) and the result of each pass on it, so a change
// of one control recomputes only its pass and those after it.
class LightPreview {
public:
    // Takes the region to preview (already sampled) and the radii scaled to it.
    void SetRegion(WorkImage region, const LightRadii& radii);
    // Recomputes from `stage` with `settings`; the result is Result().
    void Update(const LightSettings& settings, LightStage stage);
    const WorkImage& Result() const { return result_; }
    const WorkImage& Region() const { return region_; }
    bool empty() const { return region_.empty(); }

private:
    WorkImage region_;
    WorkImage after_highlights_;
    WorkImage after_shadows_;
    WorkImage result_;
    LightRadii radii_;
    // The two contrast masks of after_shadows_ (mask, then second), empty
    // when they need computing, and the reduction they were made with.
    std::vector<uint8_t> contrast_masks_;
    // The shadow mask of region_, empty when it needs computing, and the
    // range and mode it was made with.
    std::vector<uint8_t> shadow_mask_;
    int shadow_mask_range_ = 0;
    ShadowLightMode shadow_mask_mode_ = ShadowLightMode::kNormal;
    int contrast_mask_reduction_ = 0;
    bool valid_ = false;
};

}  // namespace pv::filters
