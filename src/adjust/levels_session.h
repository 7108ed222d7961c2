// The Levels Adjustment (manual and automatic) and Histogram Equalization
// functions as panel sessions: their parameters, previews and the change
// Done makes, without any window.
#pragma once

#include <array>
#include <cstdint>

#include "adjust/levels.h"
#include "document/panel_session.h"

namespace pv::inline adjust {

class LevelsSession final : public PanelSession {
public:
    static constexpr const char* kStepName = "Level Adjustment";
    // The clip slider's position and fraction when the automatic form opens.
    static constexpr int kResetClipSlider = 4;
    static constexpr float kResetFraction = 0.001f;
    static constexpr int kClipSteps = 101;

    enum Method : int { kMethodRgb = 0, kMethodAllChannels = 1 };

    // `automatic`: opened by "Auto Levels", which starts from the automatic
    // result of every channel.
    LevelsSession(const WorkImage& work, bool automatic);

    // ---- the manual form: one pair of points per channel shown
    // 0 the composite, 1 red, 2 green, 3 blue.
    int Channel() const { return channel_; }
    void SetChannel(int channel);
    int White() const { return s_.pairs[size_t(channel_)].white; }
    int Black() const { return s_.pairs[size_t(channel_)].black; }
    void SetWhite(int v) { s_.pairs[size_t(channel_)].white = v; }
    void SetBlack(int v) { s_.pairs[size_t(channel_)].black = v; }

    // ---- the automatic form
    bool Automatic() const { return automatic_; }
    // On: every channel's automatic result at the opening clip fraction.
    // Off: back to the manual form with the points as they are.
    void SetAutomatic(bool on);
    Method MethodChoice() const { return method_; }
    // A method (chosen again or not) starts from the opening clip fraction.
    void SetMethod(Method method);
    int ClipSlider() const { return clip_slider_; }
    void SetClipSlider(int position);

    const LevelSettings& Settings() const { return s_; }
    const LevelHistograms& Histograms() const { return hist_; }

    void Reset() override;
    void Preview(const DisplayImage& base, DisplayImage& shown) override;
    PictureChange Done() override;

private:
    void RunAutomatic();

    LevelHistograms hist_;
    uint64_t pixels_ = 0;
    LevelSettings s_;
    int channel_ = 0;
    bool automatic_ = false;
    Method method_ = kMethodAllChannels;
    int clip_slider_ = kResetClipSlider;
    float fraction_ = kResetFraction;
};

class EqualizationSession final : public PanelSession {
public:
    static constexpr const char* kStepName = "Histogram Equalization";

    explicit EqualizationSession(const WorkImage& work);

    EqualizeSliders& Sliders() { return sliders_; }
    bool& LightnessOnly() { return lightness_; }

    // The sliders back to 0 ("Lightness Only" stays as chosen).
    void Reset() override { sliders_ = {}; }
    void Preview(const DisplayImage& base, DisplayImage& shown) override;
    PictureChange Done() override;

private:
    EqualizationPreviewTables preview_;
    EqualizeSliders sliders_;
    bool lightness_ = false;
};

// The equalization preview of a display: the composite through the three
// channels alike, or with `lightness` the luminance's move added to every
// channel.
void EqualizeDisplay(const DisplayImage& base, DisplayImage& shown, const std::array<int32_t, 256>& composite,
                     bool lightness);

}  // namespace pv::adjust
