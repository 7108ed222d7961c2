/*
 * Drives the Quick Edit box over a QuickEditState that outlives the session: tone sliders,
 * automatic balance variants from a shared BalanceVariantCache, four balance choices with their
 * cast analyses, colour selection and fill light. Measurements are tied to serial_, so casts or
 * variants from another state of the picture are dropped or remade. Automatic16 and Automatic8
 * give the balance in force, either the built choice tables or the cached variant. Preview reads
 * the 8-bit tables on the display and Change the 16-bit ones on the picture, so preview and Accept
 * agree.
 */
#include "adjust/quick_edit_session.h"

#include <algorithm>
#include <cstring>

#include "platform/sys/error_tag.h"

namespace pv::inline adjust {

// Keeps the tone mode and snap across a reset; the settings, automatic variant, balance choice and
// colour pick return to off.
void QuickEditState::Neutral() {
    const CurveMode mode = settings.tone.mode;
    const bool snap = settings.tone.snap;
    settings = QuickEditSettings{};
    settings.tone.mode = mode;
    settings.tone.snap = snap;
    automatic = -1;
    auto_level = auto_color = false;
    balance_choice = 0;
    balance_percent = 100;
    change_color = false;
    color_picked = false;
}

// E.g. 768 gives 0, 800 gives 1, 1080 gives 2.
int QuickEditLayoutForHeight(int screen_height) {
    if (screen_height <= 768) return 0;
    if (screen_height <= 800) return 1;
    return 2;
}

// Folds each row eight bytes at a time, then mixes it in by xor and multiply, with the size mixed
// in first. Bytes past columns*3 in a row are never read.
uint64_t DisplayFingerprint(const DisplayImage& d) {
    uint64_t h = 1469598103934665603ull ^ (uint64_t(d.columns()) << 32) ^ uint64_t(d.rows());
    const size_t row_bytes = size_t(d.columns()) * 3;
    for (int y = 0; y < d.rows(); ++y) {
        const uint8_t* r = d.Row(y);
        uint64_t acc = 0;
        size_t i = 0;
        for (; i + 8 <= row_bytes; i += 8) {
            uint64_t v;
            std::memcpy(&v, r + i, 8);
            acc = acc * 31 + v;
        }
        for (; i < row_bytes; ++i) acc = acc * 31 + r[i];
        h = (h ^ acc) * 1099511628211ull;
    }
    return h;
}

QuickEditSession::QuickEditSession(QuickEditState& state, const WorkImage& work, WorkImage8& analysis,
                                   BalanceVariantCache& cache, uint64_t serial)
    : st_(state), work_(work), analysis_(analysis), cache_(cache), serial_(serial) {
    // A state saved with no tone mode opens in toner mode.
    if (st_.settings.tone.mode == CurveMode::kNone) st_.settings.tone.mode = CurveMode::kToner;
    // A balance measured on another state of the picture no longer holds.
    if (st_.automatic >= 0 && !cache_.Has(st_.automatic)) UseVariant(st_.automatic);
    // Casts from another serial are cleared; EnsureCast and CastOf also check the serial.
    if (st_.cast_serial != serial_)
        for (auto& c : st_.cast) c.reset();
    if (st_.balance_choice > 0) {
        // Rebuilds a saved choice on this picture; if that throws, the state drops the choice
        // before the error propagates.
        try {
            SetBalanceChoice(st_.balance_choice);
        } catch (...) {
            st_.balance_choice = 0;
            throw;
        }
    }
}

void QuickEditSession::SetMode(int mode) {
    // Only 2 selects curves; any other value gives toner.
    st_.settings.tone.mode = mode == 2 ? CurveMode::kCurves : CurveMode::kToner;
}

// Slider 3 is always l; in curves mode 0..2 are a, b, c; in toner mode 0 is hue and any other
// slider is strength.
int QuickEditSession::Slider(int i) const {
    const ToneRange& r = st_.settings.tone.ranges[size_t(st_.range)];
    if (i == 3) return r.l;
    if (st_.settings.tone.mode == CurveMode::kCurves) return i == 0 ? r.a : i == 1 ? r.b : r.c;
    return i == 0 ? r.hue : r.strength;
}

int QuickEditSession::SliderLow(int i) const {
    // Toner strength runs 0..kTonerStrengthLimit and hue ±kTonerHueLimit; everything else, slider
    // 3 included, is ±kMidCurveLimit.
    if (st_.settings.tone.mode != CurveMode::kCurves && i == 1) return 0;
    if (st_.settings.tone.mode != CurveMode::kCurves && i == 0) return -kTonerHueLimit;
    return -kMidCurveLimit;
}

int QuickEditSession::SliderHigh(int i) const {
    if (st_.settings.tone.mode != CurveMode::kCurves && i == 1) return kTonerStrengthLimit;
    if (st_.settings.tone.mode != CurveMode::kCurves && i == 0) return kTonerHueLimit;
    return kMidCurveLimit;
}

void QuickEditSession::SetSlider(int i, int v) {
    v = std::clamp(v, SliderLow(i), SliderHigh(i));
    ToneRange& r = st_.settings.tone.ranges[size_t(st_.range)];
    if (i == 3) r.l = v;
    else if (st_.settings.tone.mode == CurveMode::kCurves) (i == 0 ? r.a : i == 1 ? r.b : r.c) = v;
    else (i == 0 ? r.hue : r.strength) = v;
}

void QuickEditSession::UseVariant(int variant) {
    // A negative variant only turns the balance off; otherwise the cache is made to hold the
    // variant before it goes into force.
    if (variant < 0) {
        st_.automatic = -1;
        return;
    }
    cache_.Get(variant, work_, analysis_, serial_);
    st_.automatic = variant;
}

void QuickEditSession::ToggleAutoLevel() {
    st_.auto_level = !st_.auto_level;
    // Auto Level, Auto Color and the balance choices exclude each other; Auto Level uses variant 1
    // (0 when passive), Auto Color 3 (2 when passive).
    if (st_.auto_level) st_.auto_color = false, st_.balance_choice = 0, choice_built_ = 0;
    UseVariant(st_.auto_level ? (st_.passive ? 0 : 1) : -1);
}

void QuickEditSession::ToggleAutoColor() {
    st_.auto_color = !st_.auto_color;
    if (st_.auto_color) st_.auto_level = false, st_.balance_choice = 0, choice_built_ = 0;
    UseVariant(st_.auto_color ? (st_.passive ? 2 : 3) : -1);
}

void QuickEditSession::SetPassive(bool on) {
    st_.passive = on;
    // Switches the variant only while one of the two is on; otherwise the flag waits for the next
    // toggle.
    if (st_.auto_level) UseVariant(on ? 0 : 1);
    else if (st_.auto_color) UseVariant(on ? 2 : 3);
}

const CastResult* QuickEditSession::CastOf(int choice) const {
    // Null outside choices 1..4, for analyses from another serial, or when the choice hasn't been
    // analysed.
    if (choice < 1 || choice > 4 || st_.cast_serial != serial_) return nullptr;
    const std::optional<CastResult>& c = st_.cast[size_t(choice - 1)];
    return c ? &*c : nullptr;
}

void QuickEditSession::EnsureCast(int choice) {
    if (st_.cast_serial != serial_) {
        for (auto& c : st_.cast) c.reset();
        st_.cast_serial = serial_;
    }
    std::optional<CastResult>& slot = st_.cast[size_t(choice - 1)];
    // Each choice's analysis is run once per serial.
    if (slot) return;
    // The analysis sees the picture as the choice's balance leaves it, so
    // its toner takes out the cast that the balance leaves.
    const BalanceTables& b = cache_.Get(choice - 1, work_, analysis_, serial_);
    slot = RunCastAnalysis(MakeCastThumbnail(work_, &b.tables8));
}

void QuickEditSession::BuildChoiceTables() {
    const int choice = st_.balance_choice;
    const BalanceTables& b = cache_.Get(choice - 1, work_, analysis_, serial_);
    const std::array<int, 2>& pair = st_.cast[size_t(choice - 1)]->pairs[size_t(choice - 1)];
    // The analysed strength is scaled by balance_percent and clamped, e.g. 60 at 150% gives 90, 80
    // at 150% gives 100.
    const int strength = std::clamp(pair[1] * st_.balance_percent / 100, -100, 100);
    const std::array<std::vector<uint16_t>, 3> t16 = CastToner16(pair[0], strength);
    const std::array<std::array<uint8_t, 256>, 3> t8 = CastToner8(pair[0], strength);
    for (int c = 0; c < 3; ++c) {
        choice16_[size_t(c)].resize(65536);
        // Each 16-bit entry maps the balance's output through the toner, so one lookup applies
        // both; the 8-bit tables are built the same way.
        for (int x = 0; x < 65536; ++x)
            choice16_[size_t(c)][size_t(x)] = t16[size_t(c)][b.tables16.rgb[size_t(c)][size_t(x)]];
        for (int i = 0; i < 256; ++i) choice8_[size_t(c)][size_t(i)] = t8[size_t(c)][b.tables8[size_t(c)][size_t(i)]];
    }
    // Packs choice and percent into one non-zero number, e.g. choice 2 at 100% gives 2100; percent
    // stays within 0..200, so pairs don't collide.
    choice_built_ = choice * 1000 + st_.balance_percent;
    preview_.reset();
}

void QuickEditSession::SetBalanceChoice(int choice) {
    choice = std::clamp(choice, 0, 4);
    if (choice == 0) {
        st_.balance_choice = 0;
        choice_built_ = 0;
        if (!st_.auto_level && !st_.auto_color) UseVariant(-1);
        preview_.reset();
        return;
    }
    // All variants are measured first, since EnsureCast reads the choice's variant from the cache.
    cache_.FillAll(work_, analysis_, serial_);
    EnsureCast(choice);
    // A choice clears Auto Level, Auto Color and the variant; Automatic16 then returns the choice
    // tables.
    st_.auto_level = st_.auto_color = false;
    st_.automatic = -1;
    st_.balance_choice = choice;
    BuildChoiceTables();
}

void QuickEditSession::SetBalancePercent(int percent) {
    st_.balance_percent = std::clamp(percent, 0, 200);
    if (st_.balance_choice > 0) BuildChoiceTables();
}

void QuickEditSession::SetChangeColor(bool on) {
    st_.change_color = on;
    // Turning Change Color off drops the pick and brightness; turning it on sets HSL defaults
    // unless selection tables are already built.
    if (!on) {
        st_.color_picked = false;
        st_.settings.brightness = 0;
    }
    if (on && !sel_built_) {
        st_.selection.method = SelectionMethod::kHsl;
        st_.selection.widths = {50, 50, 50};
        st_.selection.transfer = st_.soft_selection ? 25 : 200;
    }
}

void QuickEditSession::SetSoftSelection(bool on) {
    st_.soft_selection = on;
    st_.selection.transfer = on ? 25 : 200;
    sel_built_ = false;
}

void QuickEditSession::PickColor(int column, int row) {
    if (work_.empty()) return;
    // Averages the high bytes over a box of sample_box pixels (at least 1) clamped to the picture,
    // e.g. box 5 at column 0 covers columns 0..2; sum[0] takes element 2.
    const int s = std::max(1, st_.selection.sample_box);
    const int x0 = std::clamp(column - s / 2, 0, work_.width() - 1), x1 = std::clamp(column + s / 2, 0, work_.width() - 1);
    const int y0 = std::clamp(row - s / 2, 0, work_.height() - 1), y1 = std::clamp(row + s / 2, 0, work_.height() - 1);
    uint64_t sum[3] = {}, n = 0;
    for (int y = y0; y <= y1; ++y) {
        const uint16_t* p = work_.Row(y) + size_t(x0) * 3;
        for (int x = x0; x <= x1; ++x, p += 3, ++n) sum[0] += p[2] >> 8, sum[1] += p[1] >> 8, sum[2] += p[0] >> 8;
    }
    st_.selection.method = SelectionMethod::kHsl;
    st_.selection.reference = HslReference(int(sum[0] / n), int(sum[1] / n), int(sum[2] / n));
    st_.color_picked = true;
    sel_built_ = false;
}

bool QuickEditSession::OnMouse(const PictureMouse& m) {
    // Press or drag inside the picture picks a colour only while Change Color is on; true means
    // the event was used.
    if (!st_.change_color || !m.inside) return false;
    if (m.kind != PictureMouseKind::Press && m.kind != PictureMouseKind::Drag) return false;
    PickColor(m.column, m.row);
    return true;
}

void QuickEditSession::Reset() {
    st_.Neutral();
    choice_built_ = 0;
    preview_.reset();
}

const std::array<std::vector<uint16_t>, 3>* QuickEditSession::Automatic16() const {
    // The built choice tables come first; otherwise whatever the cache holds for the automatic
    // variant.
    if (st_.balance_choice > 0 && choice_built_) return &choice16_;
    const BalanceTables* t = cache_.Peek(st_.automatic);
    return t ? &t->tables16.rgb : nullptr;
}

const std::array<std::array<uint8_t, 256>, 3>* QuickEditSession::Automatic8() const {
    if (st_.balance_choice > 0 && choice_built_) return &choice8_;
    const BalanceTables* t = cache_.Peek(st_.automatic);
    return t ? &t->tables8 : nullptr;
}

bool QuickEditSession::Changed() const {
    return !QuickEditNeutral(st_.settings) || Automatic16() != nullptr;
}

void QuickEditSession::Preview(const DisplayImage& base, DisplayImage& shown) {
    // Choices key as 100+choice_built_, e.g. 2200, far from variants -1..3, so switching between
    // them rebuilds the preview.
    const int auto_key = st_.balance_choice > 0 ? 100 + choice_built_ : st_.automatic;
    if (!preview_ || preview_->settings != st_.settings || preview_auto_ != auto_key) {
        preview_ = std::make_unique<QuickEditPreview>(st_.settings, Automatic8());
        preview_auto_ = auto_key;
    }
    const uint8_t* mask = nullptr;
    if (preview_->fill) {
        const FillLightSettings& f = st_.settings.fill;
        FillLightSettings shape = f;
        shape.strength = 0;
        FillLightSettings cached = fill_settings_;
        cached.strength = 0;
        const double scale = view_scale ? std::min(1.0, view_scale()) : 1.0;
        uint64_t key = DisplayFingerprint(base) ^ uint64_t(scale * 1e6);
        // Strength is left out of the comparison, so the slider alone reuses the mask; display
        // pixels, view scale (capped at 1, keyed in millionths) or other fill options rebuild it.
        if (fill_mask_.empty() || key != fill_key_ || !(shape == cached)) {
            const FillRadii r = FillLightRadii(f, work_.width(), work_.height(), base.columns(), base.rows(), scale, true);
            fill_mask_ = BuildFillMask(GrayPlane8(base), base.columns(), base.rows(), f, r);
            fill_key_ = key;
        }
        fill_settings_ = f;
        mask = fill_mask_.data();
    }
    const SelectionTables* sel = nullptr;
    if (st_.change_color && st_.color_picked) {
        if (!sel_built_) BuildSelectionTables(st_.selection, sel_tables_), sel_built_ = true;
        sel = &sel_tables_;
    }
    if (st_.change_color && !st_.color_picked) {
        // Nothing is selected yet: the colour controls change nothing.
        QuickEditSettings s = st_.settings;
        s.saturation = s.hue = s.brightness = 0;
        QuickEditPreview p(s, Automatic8());
        PreviewQuickEdit(p, base, shown, mask);
        return;
    }
    PreviewQuickEdit(*preview_, base, shown, mask, sel);
}

std::function<void(WorkImage&)> QuickEditSession::Change() const {
    if (!Changed()) return {};
    QuickEditSettings s = st_.settings;
    std::shared_ptr<SelectionTables> sel;
    if (st_.change_color && st_.color_picked) {
        sel = std::make_shared<SelectionTables>();
        BuildSelectionTables(st_.selection, *sel);
    } else if (st_.change_color) {
        s.saturation = s.hue = s.brightness = 0;
    }
    // Brightness acts only through a picked selection, so without one it is zeroed; selection
    // tables are built afresh and shared with the returned function.
    if (!sel) s.brightness = 0;
    auto apply = std::make_shared<QuickEditApply>(s, Automatic16());
    if (apply->Identity()) return {};
    return [apply, sel](WorkImage& w) { ApplyQuickEdit(*apply, w, sel.get()); };
}

PictureChange QuickEditSession::Done() {
    PictureChange c;
    c.step = kQuickEditStep;
    // apply stays empty when Change finds nothing to do.
    c.apply = Change();
    return c;
}

}  // namespace pv::adjust
