// Advanced masking: every parameter of the automatic selection on three
// component sliders that show either the components' widths ("Range
// Selection") or their centre values ("Value Selection"), the switches, the
// colour space, the gamma modes and the operations on the mask in memory.
// Headless: the window binds its controls to this model.
#pragma once

#include <array>
#include <string>

#include "document/image.h"
#include "masks/mask_state.h"

namespace pv::inline masks {

class AdvancedMaskModel {
public:
    // Takes the mask's parameters as they stand (a picker's carry over).
    explicit AdvancedMaskModel(MaskState& m);

    // The defaults of a fresh window (opened directly or from "Draw Mask"):
    // HSL, widths 50, all components on, auto-masking on, Edge 0, gamma 0,
    // "Show Mask" on.
    void SetDefaults();

    enum class SliderMode { kRange = 0, kValue = 1 };
    SliderMode slider_mode() const { return mode_; }
    void SetSliderMode(SliderMode mode) { mode_ = mode; }

    // Component k (0, 1, 2) of the current method: what its slider shows.
    int SliderPosition(int k) const;
    // A component slider moved: its width (range mode) or its centre value
    // (value mode; auto-masking comes back on). The distance tables must be
    // rebuilt after it.
    void MoveSlider(int k, int v);
    // The centre values as the sliders show them.
    int SliderValue(int k) const { return values_[size_t(k)]; }
    // Value mode: both references of slider k from v (HSL and YUV), so
    // switching the method keeps them.
    void SetSliderValue(int k, int v);
    // After a click: the slider values derived from the reference taken.
    void DeriveSliderValues();
    // A click on the picture at (column, memory row).
    void Click(const WorkImage& work, int column, int row);

    void SetMethod(SelectionMethod m);
    void SetComponent(int k, bool on);
    bool ComponentOn(int k) const { return mask_.params.enabled[size_t(k)]; }
    void SetAutoMasking(bool on) { mask_.params.auto_disabled = !on; }
    bool AutoMasking() const { return !mask_.params.auto_disabled; }

    // "Gamma Vignettes" (true) or "Gamma Form Fits": the gamma goes to 0.
    void SetGammaMode(bool vignettes);
    int GammaMaximum() const;  // the vignette maximum, or 1000
    // "Fine Feather": the feather range 0..25 or 0..the feather maximum;
    // feather and gamma go to 0.
    void SetFineFeather(bool on);
    bool fine_feather() const { return fine_feather_; }
    int FeatherMaximum() const;

    // Commit: the full-resolution mask stays in memory; auto-masking off,
    // feather and gamma 0, the YUV centre references 0.
    void Commit(const WorkImage& work);
    // Erase: the mask and the previous mask exchange places, then the mask
    // is all 0.
    void Erase();
    // Invert the mask in memory.
    void Invert();

    // Slider k's caption and value text for value v (the slider rows follow
    // SliderComponent: in YUV Y stands on top).
    struct Caption {
        std::string title, value;
    };
    Caption SliderCaption(int k, int v) const;
    // The component shown in slider row `row` (0 top): HSL 0, 1, 2; YUV 2, 1, 0.
    int SliderComponent(int row) const;
    // Hover texts of the component switch and slider of component k.
    std::string SwitchHover(int k) const;
    std::string SliderHover(int k) const;

    MaskState& mask() { return mask_; }

private:
    MaskState& mask_;
    SliderMode mode_ = SliderMode::kRange;
    std::array<int, 3> values_{128, 128, 128};
    // The YUV and HSL references a value slider sets, kept for both methods.
    std::array<int, 3> yuv_ref_{0, 0, 32768};
    std::array<int, 3> hsl_ref_{0, 0, 32768};
    bool fine_feather_ = false;
};

}  // namespace pv::masks
