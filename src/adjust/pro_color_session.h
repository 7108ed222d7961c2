// The pro colour panel's state apart from its window: which form it is, the
// controls with their rules, the measured balance and automatic levels, the
// quarter turns of Pro Quick Edit, the preview of the visible area and the
// change at Accept.
#pragma once

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adjust/pro_color.h"
#include "document/image.h"
#include "document/panel_session.h"
#include "document/view_state.h"

namespace pv::inline adjust {

enum class ProColorEntry {
    kFilter,        // "Photograph Filter & Tint"
    kBalance,       // "Pro (Auto) Color Balance"
    kSaturation,    // "Pro Saturation"
    kQuickEdit,     // "Pro Quick Edit"
    kQuickEditRaw,  // Pro Quick Edit after a raw file opened
};

// The undo step of an entry.
const char* ProColorStepName(ProColorEntry entry);

// The balance algorithm's three choices (the forms of the pro balance).
inline constexpr const char* kBalanceAlgorithmNames[3] = {"Neutral", "Perceptual", "Warm"};

class ProColorSession final : public PanelSession {
public:
    // The view the preview samples through (the document's current view).
    using ViewFn = std::function<const ViewState&()>;
    // Turns the picture a quarter turn right or left at once; false when
    // memory is short (nothing turned).
    using TurnFn = std::function<bool(bool right)>;

    // `work` is the document's picture (read for the preview and measured);
    // `analysis` the document's analysis copy, refreshed here.
    ProColorSession(ProColorEntry entry, const WorkImage& work, WorkImage8& analysis, ViewFn view = {},
                    TurnFn turn = {});

    ProColorEntry entry() const { return entry_; }
    ProColorFunction function() const;
    bool quick() const { return entry_ == ProColorEntry::kQuickEdit || entry_ == ProColorEntry::kQuickEditRaw; }
    const ProColorSettings& settings() const { return s_; }

    // ---- colour controls
    void SetHue(int v) { s_.hue = std::clamp(v, 0, 220), dirty_ = true; }
    void SetStrength(int v) { s_.strength = std::clamp(v, 0, kStrengthMax), dirty_ = true; }
    void SetSaturation(int v) { s_.saturation = std::clamp(v, -80, 80), dirty_ = true; }
    void SetMode(ProColorMode m);  // the filter type's rules for the polarizer
    void SetKeepLuminance(bool on) { s_.keep_luminance = on, dirty_ = true; }
    void SetExactLuminance(bool on) { s_.exact_luminance = on, dirty_ = true; }
    void SetSoftPolarizer(bool on) { s_.soft_polarizer = on, dirty_ = true; }
    // The balance's two buttons: back to the sliders' opening positions, or
    // no colour effect at all.
    void ResetColourSliders();
    void ZeroColourSliders();

    // ---- RGB adjustment
    int Selection() const { return selection_; }
    void SetSelection(int i) { selection_ = std::clamp(i, 0, 3); }
    int Gamma() const { return s_.rgb[size_t(selection_)].gamma; }
    int Brightness() const { return s_.rgb[size_t(selection_)].brightness; }
    int Highlights() const { return s_.rgb[size_t(selection_)].highlights; }
    void SetGamma(int v);
    void SetBrightness(int v);  // "Snap Midtones": within 5 of the middle it snaps there
    void SetHighlights(int v);
    void SetContrast(int v) { s_.contrast = std::clamp(v, -100, 100), dirty_ = true; }
    void SetRgbMode(RgbMode m) { s_.rgb_mode = m, dirty_ = true; }
    void SetBalanceKeepLuminance(bool on) { s_.balance_keep_luminance = on, dirty_ = true; }
    bool SnapMidtones() const { return snap_; }
    void SetSnapMidtones(bool on) { snap_ = on; }
    void SetWarmth(int v) { s_.warmth = std::clamp(v, -100, 100), dirty_ = true; }
    // Smart Fill Light (Pro Quick Edit).
    void SetFillLight(int v) { s_.fill.strength = std::clamp(v, 0, kFillLightLimit), dirty_ = true; }
    void SetFillSofter(bool on) { s_.fill.softer = on, dirty_ = true; }
    void SetFillAddContrast(bool on) { s_.fill.add_contrast = on, dirty_ = true; }
    void SetFillWider(bool on) { s_.fill.wider = on, dirty_ = true; }
    // "Portrait" and "Plants" exclude each other.
    void SetPortrait(bool on);
    void SetPlants(bool on);

    // ---- automatic controls
    // The Auto Levels list (gray_balance.h's items); the separator keeps the
    // previous choice.
    int AutoLevelsItem() const { return level_item_; }
    void ChooseAutoLevelsItem(int item);
    int AutoLevelsAmount() const { return amount_; }
    bool PreBalance() const { return pre_balance_; }
    void SetPreBalance(bool on);
    int Algorithm() const { return algorithm_; }
    void SetAlgorithm(int a);
    // The algorithm button steps through the three.
    void NextAlgorithm() { SetAlgorithm((algorithm_ + 1) % 3); }
    bool Psv() const { return psv_; }
    void SetPsv(bool on);
    bool AutoColor() const { return auto_color_; }
    void SetAutoColor(bool on);
    // "Raw Mode": the Gamma slider's reset value becomes 75 (2.20) or 0,
    // then Reset.
    bool RawMode() const { return raw_; }
    void SetRawMode(bool on);
    int GammaResetValue() const { return raw_ ? kRawGammaSlider : 0; }

    bool MoreOptions() const { return more_; }
    void SetMoreOptions(bool on) { more_ = on; }

    // ---- quarter turns (Pro Quick Edit)
    bool Turn(bool right);
    // Net turns to the right, 0..3.
    int NetTurns() const { return ((turns_ % 4) + 4) % 4; }
    // Turns the picture back to the orientation it had when the panel
    // opened (when the panel ends, whichever way).
    void UndoTurns();

    // ---- the panel runner's side
    void Reset() override;
    void Preview(const DisplayImage& base, DisplayImage& shown) override;
    PictureChange Done() override;

    // The preview from a picture and a view (what Preview does with the
    // document's).
    void PreviewFrom(const WorkImage& work, const ViewState& view, DisplayImage& shown);
    // The pipeline of the current settings (rebuilt when they changed).
    const ProColorPipeline& Pipeline();
    // The measured balance composed with the automatic levels.
    const ChannelTables16& FrontTables();

private:
    void Defaults();
    void Remeasure() { front_valid_ = false, dirty_ = true; }
    const ChannelTables16& BaseBalance();

    ProColorEntry entry_;
    const WorkImage& work_;
    WorkImage8& analysis_;
    ViewFn view_;
    TurnFn turn_;

    ProColorSettings s_;
    int opening_hue_ = kHueDefault, opening_strength_ = 0, opening_saturation_ = 0;
    int selection_ = 0;
    bool snap_ = true;
    int level_item_ = 5;
    int amount_ = 85;
    bool pre_balance_ = true;
    int algorithm_ = 0;
    bool psv_ = false;
    bool auto_color_ = false;
    bool raw_ = false;
    bool more_ = false;
    int turns_ = 0;
    uint64_t generation_ = 0;  // the picture's turns, for the preview's samples

    std::array<std::optional<ChannelTables16>, 3> pro_balance_;
    std::optional<ChannelTables16> auto_color_tables_;
    ChannelTables16 identity_;
    SharedTables16 front_;  // null: no balance in force
    bool front_valid_ = false;
    ProColorTableCache cache_;
    std::unique_ptr<ProColorPipeline> pipeline_;
    bool dirty_ = true;

    // The fill light's mask of the whole picture (so that the preview and
    // Accept agree at any zoom), and what it was built for.
    std::vector<uint8_t> fill_mask_, fill_samples_;
    struct FillKey {
        const void* data = nullptr;
        uint64_t generation = 0;
        int width = 0, height = 0;
        bool softer = false, add_contrast = false, wider = false;
        bool operator==(const FillKey&) const = default;
    } fill_key_;
    bool fill_valid_ = false;

    // The visible area's 16-bit samples and what they were taken for.
    std::vector<uint16_t> samples_, scratch_;
    struct SampleKey {
        const void* data = nullptr;
        uint64_t generation = 0, origin = 0;
        int columns = 0, rows = 0, column_step = 0, row_step = 0, left = 0, top = 0, width = 0, height = 0;
        bool operator==(const SampleKey&) const = default;
    } key_;
};

}  // namespace pv::adjust
