// The quick edit box's headless side: its settings (kept by the editor from
// one opening to the next), the automatic balances it composes after the
// curves, Change Color's selection, the preview of the visible area and the
// one change it records on Accept.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "adjust/balance_variant_cache.h"
#include "adjust/cast_analysis.h"
#include "adjust/quick_edit_stages.h"
#include "document/panel_session.h"

namespace pv::inline adjust {

inline constexpr char kQuickEditStep[] = "Quick Edit Box Apply";

// What the editor keeps of the box between openings.
struct QuickEditState {
    QuickEditSettings settings;
    int range = kMidTones;
    bool more_options = false;
    // Automatic balance: the variant of the box's cache in force, or -1.
    int automatic = -1;
    bool auto_level = false, auto_color = false, passive = false;
    // Quick auto balance: the choice 0 (unchanged) .. 4, its toner's
    // strength in percent of the analysed one, and per choice the analysis of
    // the picture as that choice's balance leaves it, measured once per state
    // of the picture.
    int balance_choice = 0;
    int balance_percent = 100;
    std::array<std::optional<CastResult>, 4> cast;
    uint64_t cast_serial = 0;
    // Change Color.
    bool change_color = false;
    bool color_picked = false;
    bool soft_selection = false;  // transfer slope 25 (soft) or 200
    SelectionParams selection;

    // Back to neutral settings, keeping the mode, the range and the layout.
    void Neutral();
};

// The layout of the box for a screen height: 0 up to 768, 1 up to 800,
// 2 larger.
int QuickEditLayoutForHeight(int screen_height);

class QuickEditSession final : public PanelSession {
public:
    // `serial` names the picture's state (it changes with every change of
    // the picture): the balance cache and the cast analysis follow it.
    QuickEditSession(QuickEditState& state, const WorkImage& work, WorkImage8& analysis, BalanceVariantCache& cache,
                     uint64_t serial);

    QuickEditState& state() { return st_; }
    // The view's reduction (display pixels per picture pixel, at most 1) for
    // the preview's fill map; unset: 1.
    std::function<double()> view_scale;

    // ---- controls
    int Mode() const { return int(st_.settings.tone.mode); }
    void SetMode(int mode);
    int Range() const { return st_.range; }
    void SetRange(int range) { st_.range = std::clamp(range, 0, 2); }
    // The range's sliders: toner 0 hue, 1 strength; curves 0 red, 1 green,
    // 2 blue; 3 the luminance curve in both modes.
    int Slider(int i) const;
    void SetSlider(int i, int v);
    // Limits of slider i in the current mode and range.
    int SliderLow(int i) const;
    int SliderHigh(int i) const;

    void ToggleAutoLevel();
    void ToggleAutoColor();
    void SetPassive(bool on);
    // 0 unchanged, 1..4 the automatic corrections (measured on first use).
    void SetBalanceChoice(int choice);
    void CycleBalance() { SetBalanceChoice((st_.balance_choice + 1) % 5); }
    // The chosen correction's toner strength, 0..200 % of the analysed one.
    void SetBalancePercent(int percent);
    // The pair of choice k (1..4) as last analysed, if any.
    const CastResult* CastOf(int choice) const;

    void SetChangeColor(bool on);
    void SetSoftSelection(bool on);
    // The reference colour from the picture around (column, memory row).
    void PickColor(int column, int row);

    // ---- PanelSession
    void Reset() override;
    void Preview(const DisplayImage& base, DisplayImage& shown) override;
    bool OnMouse(const PictureMouse& m) override;
    // Neutral settings give a change without `apply`: nothing is recorded.
    PictureChange Done() override;

    // Whether the settings would change the picture.
    bool Changed() const;
    // The whole change as a function of the picture (also used on leaving
    // the box when the user answers Yes to the apply question).
    std::function<void(WorkImage&)> Change() const;

private:
    void UseVariant(int variant);
    void EnsureCast(int choice);
    void BuildChoiceTables();
    const std::array<std::vector<uint16_t>, 3>* Automatic16() const;
    const std::array<std::array<uint8_t, 256>, 3>* Automatic8() const;

    QuickEditState& st_;
    const WorkImage& work_;
    WorkImage8& analysis_;
    BalanceVariantCache& cache_;
    uint64_t serial_;
    SelectionTables sel_tables_;
    bool sel_built_ = false;
    // The chosen correction: its balance and toner composed.
    std::array<std::vector<uint16_t>, 3> choice16_;
    std::array<std::array<uint8_t, 256>, 3> choice8_{};
    int choice_built_ = 0;

    // Preview caches: the stage tables for the settings last shown, and the
    // fill mask of the base last shown.
    std::unique_ptr<QuickEditPreview> preview_;
    int preview_auto_ = -2;
    std::vector<uint8_t> fill_mask_;
    uint64_t fill_key_ = 0;
    FillLightSettings fill_settings_;
};

// A quick hash of the display's visible bytes, for the preview caches.
uint64_t DisplayFingerprint(const DisplayImage& d);

}  // namespace pv::adjust
