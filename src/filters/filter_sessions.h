// The state of the light panel and of the blur and sharpen panel, apart from
// their windows: the settings with their ranges and defaults, which stage a
// change recomputes, the preview of the shown area and the change Done
// makes. The panels only bind controls to these.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "document/image.h"
#include "document/panel_session.h"
#include "filters/dynamic_light.h"
#include "filters/sharpen_blur.h"

namespace pv::inline filters {

// An 8-bit blue-green-red picture, bottom-up rows padded to `stride` bytes:
// the shown area the previews work on.
struct PreviewPixels {
    const uint8_t* data = nullptr;
    uint64_t stride = 0;
    int columns = 0;
    int rows = 0;
};
struct PreviewTarget {
    uint8_t* data = nullptr;
    uint64_t stride = 0;
};

// ---- shadows, highlights and smart contrast -----------------------------------

// How many shown pixels a picture pixel takes at the current view (the
// panel passes the view's zoom).
using ViewScaleFn = std::function<double()>;

// What the editor shows while Done renders the whole picture.
inline constexpr char kLightRenderWaitText[] = "Rendering 48-bit Result. Please Wait.";

class DynamicLightSession final : public PanelSession {
public:
    // `compact`: the "Smart Contrast" form. Width and height of the picture.
    DynamicLightSession(int width, int height, bool compact, ViewScaleFn scale = {});

    // The panel runner's side.
    void Preview(const DisplayImage& base, DisplayImage& shown) override;
    PictureChange Done() override;

    // The "More Options" layout (kept over Reset, as the controls are).
    bool advanced() const { return advanced_; }
    void SetAdvanced(bool on) { advanced_ = on; }
    // A slider that has been moved off 0 stays enabled.
    bool HighlightStrengthEnabled() const { return highlights_on_; }
    bool ShadowStrengthEnabled() const { return shadowsOn_; }
    bool ReductionEnabled() const { return contrastOn_ || compact_; }

    bool compact() const { return compact_; }
    const LightSettings& settings() const { return settings_; }
    bool fasterDisplay() const { return faster_; }
    // True when a setting differs from the state at opening or the last Reset.
    bool changed() const { return changed_; }

    // A new value of the settings (from the controls): records the stage the
    // next preview starts from.
    void Set(const LightSettings& s);
    void SetFasterDisplay(bool on);
    void Reset() override;

    // The preview of the shown area `base` (at `scale` shown pixels per picture
    // pixel) into `shown` of the same shape. The area is taken again when its
    // contents or size change (a zoom or scroll).
    void Preview(const PreviewPixels& base, double scale, PreviewTarget shown);

    // Done: "" when nothing changed (Done then records nothing), else the
    // undo step's name; Apply renders the whole picture.
    std::string StepName() const { return changed_ ? "Shadows and Highlights" : ""; }
    void Apply(WorkImage& image) const { RenderLight(image, settings_); }

private:
    int width_, height_;
    bool compact_;
    ViewScaleFn scale_;
    bool advanced_ = false;
    bool highlights_on_ = false, shadowsOn_ = false, contrastOn_ = false;
    LightSettings settings_;
    bool faster_ = false;
    bool changed_ = false;
    LightStage pending_ = LightStage::kAll;
    LightPreview preview_;
    uint64_t region_key_ = 0;
};

// ---- blur, sharpen and noise ------------------------------------------------------

enum class DetailFunction { kBlur = 0, kSharpen = 1, kNoise = 2 };

// The picture pixel (column, memory row) shown at display pixel x and row y
// from the display's bottom; false when none.
using DisplayToPictureFn = std::function<bool(int x, int y, int* column, int* row)>;

class SharpenBlurSession final : public PanelSession {
public:
    SharpenBlurSession(int width, int height, uint32_t seed, ViewScaleFn scale = {},
                       DisplayToPictureFn map = {});

    // The panel runner's side. Reset keeps the function shown.
    void Reset() override;
    void Preview(const DisplayImage& base, DisplayImage& shown) override;
    PictureChange Done() override;

    DetailFunction function() const { return function_; }
    void SetFunction(DetailFunction f) { function_ = f; }

    const BlurSettings& blur() const { return blur_; }
    bool fineBlur() const { return fine_; }
    int BlurLevelMax() const { return MaxBlurLevel(width_, height_, fine_); }
    void SetBlurLevel(int level) { blur_.level = std::clamp(level, 0, BlurLevelMax()); }
    void SetStrongerBlur(bool on) { blur_.stronger = on; }
    // A click on "Soft Blur": the fine selection follows it and "Stronger
    // Blur" is cleared.
    void SetSoftBlur(bool on);
    // "Fine Blur Selection": the level range becomes 0..50 (a level above 50
    // goes to 0) or the picture's whole range again.
    void SetFineBlur(bool on);

    const SharpenSettings& sharpen() const { return sharpen_; }
    void SetSharpenLevel(int level) { sharpen_.level = std::clamp(level, 0, 20); }
    void SetPowerful(bool on) { sharpen_.powerful = on; }

    const NoiseSettings& noise() const { return noise_; }
    void SetNoiseLevel(int level) { noise_.level = std::clamp(level, 0, 100); }
    // The noise slider was released: a new seed and a new noise image.
    void NewNoiseSeed(uint32_t seed);
    void SetColorNoise(bool on) { noise_.color = on; }
    void SetSoftNoise(bool on);

    // The preview of the shown area; `scale` shown pixels per picture pixel,
    // `column(x)` and `row(y)` the picture pixel of a shown one (noise).
    void Preview(const PreviewPixels& base, double scale, PreviewTarget shown, const std::function<int(int)>& column,
                 const std::function<int(int)>& row);

    // Done: the undo step's name ("" when the function changes nothing) and
    // the change of the whole picture.
    std::string StepName() const;
    void Apply(WorkImage& image);

private:
    const WorkImage8& NoiseImage();

    int width_, height_;
    ViewScaleFn scale_;
    DisplayToPictureFn map_;
    DetailFunction function_ = DetailFunction::kBlur;
    BlurSettings blur_;
    bool fine_ = false;
    SharpenSettings sharpen_;
    NoiseSettings noise_;
    WorkImage8 noise_image_;
    bool noise_valid_ = false;
};

}  // namespace pv::filters
