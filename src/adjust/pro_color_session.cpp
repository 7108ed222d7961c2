/*
 * Holds the pro colour panel's state apart from its window and turns it into a ProColorPipeline.
 * Setters change ProColorSettings or the automatic fields. They either mark the pipeline dirty or,
 * through Remeasure, also drop the front tables. Pipeline rebuilds lazily from FrontTables, which
 * composes a cached base balance (Auto-Color for Quick Edit, the pro balance otherwise) with auto
 * levels. Preview samples the visible area once per view key, runs each row through the pipeline
 * and writes high bytes to the display. Done packages the pipeline and any net quarter turns as
 * one change.
 */
#include "adjust/pro_color_session.h"

#include <algorithm>
#include <cstring>

#include "adjust/balance_recipes.h"
#include "adjust/curve_chain.h"
#include "adjust/gray_balance.h"
#include "geometry/rotate_flip.h"

namespace pv::inline adjust {

// Both Quick Edit entries share one step name; the empty string is reached only for a value
// outside the enum.
const char* ProColorStepName(ProColorEntry entry) {
    switch (entry) {
    case ProColorEntry::kFilter: return "Photograph Filter & Tint";
    case ProColorEntry::kBalance: return "Pro (Auto) Color Balance";
    case ProColorEntry::kSaturation: return "Saturation";
    case ProColorEntry::kQuickEdit:
    case ProColorEntry::kQuickEditRaw: return "Pro Quick Edit";
    }
    return "";
}

namespace {

// Keeps only the three channel tables of the level tables, so measured results can be cached and
// composed as ChannelTables16.
ChannelTables16 FromLevelTables(const LevelApplyTables& t) {
    ChannelTables16 out;
    for (int c = 0; c < 3; ++c) out.rgb[size_t(c)] = t.rgb[size_t(c)];
    return out;
}

}  // namespace

ProColorSession::ProColorSession(ProColorEntry entry, const WorkImage& work, WorkImage8& analysis, ViewFn view,
                                 TurnFn turn)
    : entry_(entry), work_(work), analysis_(analysis), view_(std::move(view)), turn_(std::move(turn)),
      identity_(ChannelTables16::Identity()) {
    // Set before Defaults, because the Quick Edit gamma default reads raw_ through
    // GammaResetValue.
    raw_ = entry_ == ProColorEntry::kQuickEditRaw;
    more_ = false;
    Defaults();
    opening_hue_ = s_.hue;
    opening_strength_ = s_.strength;
    opening_saturation_ = s_.saturation;
    // The measurements are made once, on the picture as the panel opens.
    if (function() == ProColorFunction::kBalance) FrontTables();
}

// kBalance and both Quick Edit entries give kBalance, so the levels code in FrontTables runs for
// Quick Edit too; quick() separates them where needed.
ProColorFunction ProColorSession::function() const {
    switch (entry_) {
    case ProColorEntry::kFilter: return ProColorFunction::kFilter;
    case ProColorEntry::kSaturation: return ProColorFunction::kSaturation;
    default: return ProColorFunction::kBalance;
    }
}

void ProColorSession::Defaults() {
    s_ = ProColorSettings{};
    if (entry_ == ProColorEntry::kFilter) s_.strength = kStrengthFilterDefault;
    // Only rgb[0] gets a non-zero gamma default: GammaResetValue for Quick Edit (kRawGammaSlider
    // in raw mode), 0 otherwise.
    s_.rgb[0].gamma = quick() ? GammaResetValue() : 0;
    selection_ = 0;
    const bool levels = function() == ProColorFunction::kBalance;
    // Balance-type entries, Quick Edit included, start on item 5 at amount 85; filter and
    // saturation get amount 0, which FrontTables treats as no levels.
    level_item_ = levels ? 5 : 1;
    amount_ = levels ? 85 : 0;
    dirty_ = true;
    // Only the composed front is invalidated; the cached base balances stay, since Defaults
    // changes neither algorithm_, psv_ nor the picture.
    front_valid_ = false;
}

void ProColorSession::SetMode(ProColorMode m) {
    if (m == s_.mode) return;
    // Only the filter entry has polarizer rules: entering it forces full strength, leaving it
    // restores the filter default strength, and both recentre the hue.
    if (entry_ == ProColorEntry::kFilter) {
        if (m == ProColorMode::kPolarizer) {
            s_.strength = kStrengthMax;
            s_.hue = kHueDefault;
        } else if (s_.mode == ProColorMode::kPolarizer) {
            s_.strength = kStrengthFilterDefault;
            s_.hue = kHueDefault;
        }
    }
    s_.mode = m;
    dirty_ = true;
}

void ProColorSession::ResetColourSliders() {
    // Back to the values captured in the constructor right after Defaults.
    s_.hue = opening_hue_;
    s_.strength = opening_strength_;
    s_.saturation = opening_saturation_;
    dirty_ = true;
}

void ProColorSession::ZeroColourSliders() {
    s_.hue = kHueDefault;
    s_.strength = 0;
    s_.saturation = 0;
    dirty_ = true;
}

void ProColorSession::SetGamma(int v) {
    // Writes the entry chosen by SetSelection (0..3); each entry keeps its own gamma, brightness
    // and highlights.
    s_.rgb[size_t(selection_)].gamma = std::clamp(v, -100, 100);
    dirty_ = true;
}

void ProColorSession::SetBrightness(int v) {
    v = std::clamp(v, -100, 100);
    // Snapping follows the clamp: with Snap Midtones on, 4 stores 0 while 6 stays 6.
    if (snap_ && v >= -5 && v <= 5) v = 0;
    s_.rgb[size_t(selection_)].brightness = v;
    dirty_ = true;
}

void ProColorSession::SetHighlights(int v) {
    s_.rgb[size_t(selection_)].highlights = std::clamp(v, -100, 100);
    dirty_ = true;
}

void ProColorSession::SetPortrait(bool on) {
    s_.portrait = on;
    if (on) s_.plants = false;
    dirty_ = true;
}

void ProColorSession::SetPlants(bool on) {
    s_.plants = on;
    if (on) s_.portrait = false;
    dirty_ = true;
}

void ProColorSession::ChooseAutoLevelsItem(int item) {
    const int amount = AutoLevelsStrengthForItem(item);
    if (amount < 0) return;  // the separator: the previous choice stays
    level_item_ = item;
    // A different item with the same amount changes only the list's choice and keeps the measured
    // tables.
    if (amount != amount_) {
        amount_ = amount;
        Remeasure();
    }
}

void ProColorSession::SetPreBalance(bool on) {
    if (on == pre_balance_) return;
    pre_balance_ = on;
    Remeasure();
}

void ProColorSession::SetAlgorithm(int a) {
    a = std::clamp(a, 0, 2);
    if (a == algorithm_) return;
    algorithm_ = a;
    Remeasure();
}

void ProColorSession::SetPsv(bool on) {
    if (on == psv_) return;
    psv_ = on;
    // Psv decides how Auto-Color's clip points are measured, so those tables are dropped; the pro
    // balance tables don't use Psv and stay.
    auto_color_tables_.reset();
    Remeasure();
}

void ProColorSession::SetAutoColor(bool on) {
    if (on == auto_color_) return;
    auto_color_ = on;
    Remeasure();
}

void ProColorSession::SetRawMode(bool on) {
    // Reset reapplies Defaults with the new raw_, so rgb[0]'s gamma jumps to the new reset value
    // along with the other defaults.
    raw_ = on;
    Reset();
}

void ProColorSession::Reset() {
    const bool more = more_;
    // Keeps More Options open across a reset, since Defaults clears more_.
    Defaults();
    more_ = more;
}

bool ProColorSession::Turn(bool right) {
    // A turn counts only when the callback exists and succeeds; bumping generation_ changes the
    // preview's sample and fill-mask keys, so both are retaken.
    if (!turn_ || !turn_(right)) return false;
    turns_ += right ? 1 : -1;
    ++generation_;
    return true;
}

void ProColorSession::UndoTurns() {
    const int net = NetTurns();
    if (net == 0 || !turn_) return;
    // One turn back the other way, or two for a half turn.
    bool ok = true;
    if (net == 1) ok = turn_(false);
    else if (net == 3) ok = turn_(true);
    else ok = turn_(true) && turn_(true);
    // turns_ is cleared only when every inverse turn succeeded; generation_ advances anyway, as a
    // first turn may already have changed the picture.
    if (ok) turns_ = 0;
    ++generation_;
}

// ---- measurements -------------------------------------------------------------

const ChannelTables16& ProColorSession::BaseBalance() {
    // Quick Edit's base is Auto-Color or nothing, regardless of Pre-Balance; other balance entries
    // use the current algorithm's pro balance when Pre-Balance is on.
    if (quick()) {
        if (!auto_color_) return identity_;
        if (!auto_color_tables_) {
            // Auto-Color: the channels' clip points (with "Psv" one pair for
            // all channels) and the neutral mid-tone, measured on the whole
            // picture so that the preview and the result agree at any zoom.
            ChannelCurveChain ch;
            // Refreshed before measuring so the clip points come from the current picture.
            RefreshAnalysisImage(work_, analysis_);
            ch.SetAnalysisImage(&analysis_);
            ch.NewSequence("Varns Gray World", -1, false);
            if (psv_) ch.AddCommonClipPoints(0.1, 0.1);
            else ch.AddChannelClipPoints(0.1, 0.1);
            ch.CommitAndNewStep();
            ch.AddNeutralMidtone();
            ch.RestartAtSequence(0);
            ch.Evaluate(false);
            auto_color_tables_ = FromLevelTables(ch.Tables16());
        }
        return *auto_color_tables_;
    }
    if (function() != ProColorFunction::kBalance || !pre_balance_) return identity_;
    // One slot per algorithm (0..2): returning to an algorithm already measured reuses its tables
    // without another BuildProBalance.
    std::optional<ChannelTables16>& slot = pro_balance_[size_t(algorithm_)];
    if (!slot) slot = FromLevelTables(BuildProBalance(ProBalanceForm(algorithm_), work_, analysis_).tables16);
    return *slot;
}

const ChannelTables16& ProColorSession::FrontTables() {
    // Cached until Remeasure or Defaults clears front_valid_; a null front_ stands for identity.
    if (front_valid_) return front_ ? *front_ : identity_;
    const ChannelTables16& base = BaseBalance();
    ChannelTables16 front;
    if (function() == ProColorFunction::kBalance && amount_ > 0) {
        // Refreshed here only when the analysis copy is empty, unlike the Auto-Color path, which
        // always refreshes.
        if (analysis_.empty() || analysis_.width() == 0) RefreshAnalysisImage(work_, analysis_);
        // The clip is measured through the base balance, so the levels stretch the picture as the
        // balance leaves it.
        const LevelClip clip = MeasureLevelClip(analysis_, base, psv_);
        front = Compose(base, BuildAutoLevelTables(clip, amount_));
    } else {
        front = base;
    }
    // Shared with the pipelines while it stays; none when it changes nothing.
    front_ = front.IsIdentity() ? nullptr : std::make_shared<const ChannelTables16>(std::move(front));
    // Marked valid even when the front is identity, so a neutral result isn't remeasured on each
    // call.
    front_valid_ = true;
    return front_ ? *front_ : identity_;
}

const ProColorPipeline& ProColorSession::Pipeline() {
    // FrontTables runs first because the new pipeline shares front_ and the session's table cache.
    if (dirty_ || !pipeline_) {
        FrontTables();
        pipeline_ = std::make_unique<ProColorPipeline>(s_, quick(), front_, &cache_);
        dirty_ = false;
    }
    return *pipeline_;
}

// ---- preview and Done ----------------------------------------------------------------

void ProColorSession::Preview(const DisplayImage& base, DisplayImage& shown) {
    if (view_) {
        const ViewState& v = view_();
        // The view is used only when its image size matches this picture; otherwise the display is
        // copied unchanged.
        if (v.image_width == work_.width() && v.image_height == work_.height()) {
            PreviewFrom(work_, v, shown);
            return;
        }
    }
    // No view to sample through: the display as it stands.
    for (int r = 0; r < base.rows(); ++r) std::memcpy(shown.Row(r), base.Row(r), size_t(base.stride()));
}

void ProColorSession::PreviewFrom(const WorkImage& work, const ViewState& v, DisplayImage& shown) {
    const int cols = v.display_columns, rows = v.display_rows;
    // Returns leaving shown untouched for an empty view or picture, or a display that can't hold
    // cols×rows.
    if (cols <= 0 || rows <= 0 || work.empty() || !shown.Fits(cols, rows)) return;
    if (size_t(cols) > v.column_offsets.size() || size_t(rows) > v.row_offsets.size()) return;
    shown.SetShape(cols, rows);
    // The key holds everything deciding which pixels are sampled; slider moves alone keep it, so
    // the samples are reused.
    const SampleKey key{work.Bytes8(), generation_, v.origin_offset, cols, rows, v.column_step, v.row_step,
                        v.visible_left, v.visible_top, work.width(), work.height()};
    // Three 16-bit values per shown pixel, e.g. 800×600 gives 1,440,000.
    const size_t count = size_t(cols) * size_t(rows) * 3;
    if (!(key == key_) || samples_.size() != count) {
        // The 16-bit samples the view shows, taken once per view.
        samples_.resize(count);
        const uint8_t* origin = work.Bytes8() + v.origin_offset;
        for (int r = 0; r < rows; ++r) {
            const uint8_t* s = origin + v.row_offsets[size_t(r)];
            uint16_t* d = samples_.data() + size_t(r) * size_t(cols) * 3;
            // Each copy is 6 bytes, one pixel of three 16-bit channels, taken at the column's byte
            // offset within the row.
            for (int c = 0; c < cols; ++c, d += 3)
                std::memcpy(d, s + v.column_offsets[size_t(c)], 6);
        }
        key_ = key;
    }
    const ProColorPipeline& p = Pipeline();
    const uint8_t* fill = nullptr;
    // The mask is addressed by pixel position through row_index and column_index, not the byte
    // offsets, so those tables must cover the view too.
    if (p.HasFillLight() && size_t(cols) <= v.column_index.size() && size_t(rows) <= v.row_index.size()) {
        const FillLightSettings& f = p.FillLight();
        const FillKey fk{work.Bytes8(), generation_, work.width(), work.height(), f.softer, f.add_contrast, f.wider};
        // Strength isn't in the key, so moving the Fill Light slider reuses the whole-picture
        // mask; picture, generation or shape options rebuild it.
        if (!fill_valid_ || !(fk == fill_key_)) {
            fill_mask_ = FillMaskOf(work, f);
            fill_key_ = fk;
            fill_valid_ = true;
        }
        // The mask at the view's samples (taken each time: cheap beside the stages).
        fill_samples_.resize(size_t(cols) * size_t(rows));
        const size_t w = size_t(work.width());
        for (int r = 0; r < rows; ++r) {
            const uint8_t* m = fill_mask_.data() + size_t(v.visible_top + v.row_index[size_t(r)]) * w + size_t(v.visible_left);
            uint8_t* d = fill_samples_.data() + size_t(r) * size_t(cols);
            for (int c = 0; c < cols; ++c) d[c] = m[v.column_index[size_t(c)]];
        }
        fill = fill_samples_.data();
    }
    // Each run works on a copy so samples_ stays unchanged for the next preview.
    scratch_.resize(count);
#pragma omp parallel for schedule(static) if (count > 600000)
    // Rows are independent; they run in parallel only above 600000 values, so 400×500 pixels
    // (exactly 600000) stays serial.
    for (int r = 0; r < rows; ++r) {
        uint16_t* row = scratch_.data() + size_t(r) * size_t(cols) * 3;
        std::memcpy(row, samples_.data() + size_t(r) * size_t(cols) * 3, size_t(cols) * 6);
        p.RunRow(row, cols, fill ? fill + size_t(r) * size_t(cols) : nullptr);
        uint8_t* d = shown.Row(r);
        // Keeps each value's high byte, e.g. 0xABCD shows as 0xAB.
        for (int i = 0; i < cols * 3; ++i) d[i] = uint8_t(row[i] >> 8);
        // Zeroes the stride's padding past cols*3 bytes.
        for (uint64_t i = uint64_t(cols) * 3; i < shown.stride(); ++i) d[i] = 0;
    }
}

PictureChange ProColorSession::Done() {
    PictureChange change;
    change.step = ProColorStepName(entry_);
    // A copy the change owns, so later edits in the session don't alter what Accept applies.
    auto pipeline = std::make_shared<ProColorPipeline>(Pipeline());
    const int turns = NetTurns();
    if (pipeline->Identity() && turns == 0) return change;  // nothing to record
    // The panel turns the picture back when it closes, so the step starts
    // from the picture as the panel found it: its result is the adjusted
    // picture in the new orientation, and undo returns to the old one.
    change.apply = [pipeline, turns](WorkImage& w) {
        pipeline->Run(w);
        // The rotation follows the colour pass: 1 net turn is clockwise, 2 a half turn, 3
        // counter-clockwise.
        if (turns == 1) RotateFlipImageInPlace(w, RotateFlipKind::kRotate90Clockwise);
        else if (turns == 2) RotateFlipImageInPlace(w, RotateFlipKind::kRotate180);
        else if (turns == 3) RotateFlipImageInPlace(w, RotateFlipKind::kRotate90CounterClockwise);
    };
    // Any net turn sets this, including a half turn that keeps the size.
    change.size_changes = turns != 0;
    return change;
}

}  // namespace pv::adjust
