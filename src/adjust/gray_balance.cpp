/*
 * Runs the gray point adjustment. A session opens its own sequence on the document's curve chain
 * and puts automatic levels clip points in it. It then samples colours from the work image through
 * that step's 8-bit tables into up to kMaxPoints slots. Every event edits the current slot or a
 * setting and then calls RebuildGrayStep, which maps each slot's red, green and blue to their mean
 * so that the sampled colour comes out neutral. Preview chains the automatic 8-bit tables into the
 * gray step's tables; Done evaluates the chain again and composes both as 16-bit tables; the
 * destructor releases the sequence.
 */
#include "adjust/gray_balance.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "adjust/table_preview.h"
#include "platform/sys/error_tag.h"

namespace pv::inline adjust {

// ---- colour helpers -------------------------------------------------------

Hsl RgbToHsl(int r8, int g8, int b8) {
    // Inputs are clamped to 0..255 and scaled to 0..1, so out-of-range values act as the nearest
    // end.
    const double r = std::clamp(r8, 0, 255) / 255.0, g = std::clamp(g8, 0, 255) / 255.0,
                 b = std::clamp(b8, 0, 255) / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    Hsl c;
    c.l = (mx + mn) / 2.0;
    // Equal channels are a gray, so hue and saturation keep their 0 defaults. Pure red (255, 0, 0)
    // instead gives l = 0.5, s = 1 / 1 = 1 and h = 0.
    if (mx == mn) return c;
    const double d = mx - mn;
    c.s = c.l > 0.5 ? d / (2.0 - mx - mn) : d / (mx + mn);
    double h;
    // Adding 6 when green is below blue keeps the sextant positive, so magentas land just under 6
    // rather than below 0.
    if (mx == r)
        h = (g - b) / d + (g < b ? 6.0 : 0.0);
    else if (mx == g)
        h = (b - r) / d + 2.0;
    else
        h = (r - g) / d + 4.0;
    // Sextants 0..6 become turns 0..1.
    c.h = h / 6.0;
    return c;
}

namespace {

// One channel of the HSL inverse: t is wrapped once into 0..1, rises from p to q over the first
// sixth, holds q up to one half, then falls back to p by two thirds.
double HueToChannel(double p, double q, double t) {
    if (t < 0.0) t += 1.0;
    if (t > 1.0) t -= 1.0;
    if (t < 1.0 / 6.0) return p + (q - p) * 6.0 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3.0) return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
    return p;
}

// Truncates rather than rounds: 0.5 gives int(127.5) = 127.
int To8(double v) { return std::clamp(int(v * 255.0), 0, 255); }

}  // namespace

std::array<int, 3> HslToRgb8(const Hsl& c) {
    if (c.s == 0.0) return {To8(c.l), To8(c.l), To8(c.l)};
    const double q = c.l < 0.5 ? c.l * (1.0 + c.s) : c.l + c.s - c.l * c.s;
    const double p = 2.0 * c.l - q;
    // Red reads one third of a turn ahead of the hue and blue one third behind; HueToChannel wraps
    // the offsets back into range.
    return {To8(HueToChannel(p, q, c.h + 1.0 / 3.0)), To8(HueToChannel(p, q, c.h)),
            To8(HueToChannel(p, q, c.h - 1.0 / 3.0))};
}

// ---- sampling ----------------------------------------------------------------

namespace {

// One axis of the sample box as a half-open range first..end. Centre 10, side 5, size 100 gives
// 8..13, and side 4 gives 8..12 after the even-side trim. Centre 99, side 5 gives 97..99 (two
// columns), because end is held at size - 1.
void BoxSide(int centre, int side, int size, int& first, int& end) {
    first = centre - side / 2;
    end = centre + side / 2 + 1;
    if (side % 2 == 0) {
        if (first >= 0) --end;
        if (end >= size) --first;
    }
    first = std::max(first, 0);
    end = std::min(end, size - 1);
    // For size 1, end is clamped to 0 and first to 0, so this fallback yields 0..1.
    if (end <= first) {
        // A picture one pixel across (or a click on its very edge with a
        // tiny box) would leave nothing to average.
        first = std::clamp(centre, 0, std::max(size - 1, 0));
        end = first + 1;
    }
}

}  // namespace

SampleBox GraySampleBox(int x, int y, int side, int width, int height) {
    SampleBox b;
    // An empty picture returns the all-zero box, and SampleAverage rejects that box by throwing.
    if (width <= 0 || height <= 0) return b;
    // A side of 0 or less samples a single pixel.
    side = std::max(side, 1);
    BoxSide(x, side, width, b.first_x, b.end_x);
    BoxSide(y, side, height, b.first_y, b.end_y);
    return b;
}

std::array<int, 3> SampleAverage(const WorkImage& work, const SampleBox& box,
                                 const std::array<std::array<uint8_t, 256>, 3>& tables) {
    // The box is clipped to the image again, so callers may pass boxes that reach past its edges.
    const int x0 = std::max(box.first_x, 0), x1 = std::min(box.end_x, work.width());
    const int y0 = std::max(box.first_y, 0), y1 = std::min(box.end_y, work.height());
    if (x1 <= x0 || y1 <= y0) throw ErrorTag(Tag::Parameter, "SampleAverage: empty box");
    uint64_t sr = 0, sg = 0, sb = 0;
#pragma omp parallel for schedule(static) reduction(+ : sr, sg, sb) if (int64_t(y1 - y0) * (x1 - x0) >= (1 << 16))
    for (int y = y0; y < y1; ++y) {
        // Samples are stored three per pixel in blue, green, red order, hence tables[2] for p[0].
        // Only the high byte of each 16-bit sample indexes the 8-bit table.
        const uint16_t* p = work.Row(y) + size_t(3) * size_t(x0);
        for (int x = x0; x < x1; ++x, p += 3) {
            sb += tables[2][p[0] >> 8];
            sg += tables[1][p[1] >> 8];
            sr += tables[0][p[2] >> 8];
        }
    }
    const uint64_t n = uint64_t(x1 - x0) * uint64_t(y1 - y0);
    // Integer division truncates each average.
    return {int(sr / n), int(sg / n), int(sb / n)};
}

// ---- the auto levels list ------------------------------------------------------

std::vector<std::string> AutoLevelsListItems() {
    std::vector<std::string> items = {"Auto Levels On", "Auto Levels Off", "---------------------"};
    // Adds 19 percentage items, 95 down to 5, making 22 items in all.
    for (int n = 95; n >= 5; n -= 5) items.push_back("Auto Levels " + std::to_string(n) + "%");
    return items;
}

int AutoLevelsStrengthForItem(int item) {
    if (item == 0) return 100;
    if (item == 1) return 0;
    // Item 3 gives 110 - 15 = 95 and item 21 gives 110 - 105 = 5, which matches the labels built
    // by AutoLevelsListItems.
    if (item >= 3 && item <= 21) return 110 - 5 * item;
    return -1;
}

// ---- the session -----------------------------------------------------------------

GrayPointSession::GrayPointSession(ChannelCurveChain& chain, const WorkImage& work) : chain_(chain), work_(work) {
    if (work.empty() || work.PixelCount() == 0)
        throw ErrorTag(Tag::Parameter, "GrayPointSession: no picture");
    // The serial read back here identifies this opening of the sequence; AutomaticStep compares
    // against it and ReleaseSequence receives it.
    sequence_ = chain_.NewSequence(kSequenceName, -1, true);
    serial_ = chain_.Sequence(sequence_)->serial;
    try {
        // The whole picture through the (identity) table, as 16-bit histograms.
        AnalysisHistograms h;
        ComputeChannelHistograms16(work_, chain_.Table(0), h);
        // Clip points at 0.1 % at each end of each channel; below, each channel's low point is
        // mapped to 0 and its high point to 65535.
        automatic_ = FindClipPoints(h, 0.1, 0.1);
        CurveStep& step = AutomaticStep();
        for (int c = 0; c < kCurveChannels; ++c) {
            step.AddPoint(c, automatic_.low[size_t(c)], 0);
            step.AddPoint(c, automatic_.high[size_t(c)], 65535);
        }
        // The chain is evaluated from this sequence so that its tables reflect the new points
        // before RebuildGrayStep or any sample reads them.
        chain_.RestartAtSequence(sequence_);
        chain_.Evaluate(false);
        RebuildGrayStep();
    } catch (...) {
        // On any failure the sequence is released with its serial and the exception is rethrown,
        // so nothing of this session stays on the chain.
        chain_.ReleaseSequence(sequence_, serial_);
        throw;
    }
}

GrayPointSession::~GrayPointSession() { chain_.ReleaseSequence(sequence_, serial_); }

CurveStep& GrayPointSession::AutomaticStep() const {
    CurveStep* s = chain_.Step(sequence_, 0);
    // A different serial means the sequence at this index is no longer the one this session
    // opened, so its step is not used.
    if (!s || chain_.Sequence(sequence_)->serial != serial_)
        throw ErrorTag(Tag::Parameter, "the gray point levels were removed from the chain");
    return *s;
}

const std::array<std::array<uint8_t, 256>, 3>& GrayPointSession::AutomaticTables8() const {
    return AutomaticStep().preview;
}

void GrayPointSession::RescaleAutomaticLevels() {
    // The strength is held in single precision; both inputs are computed in it.
    const float x = float(strength_);
    CurveStep& step = AutomaticStep();
    for (int c = 0; c < kCurveChannels; ++c) {
        // Strength 100 keeps the found points, and strength 0 gives 0 and 65535, an identity ramp.
        // With low 2000, high 60000 and strength 50: low = 1000 and high = int(65535 - 5535 x 0.5)
        // = 62767.
        const int low = int(x * float(automatic_.low[size_t(c)]) / 100.0f);
        const int high = int(65535.0f - float(65535 - automatic_.high[size_t(c)]) * x / 100.0f);
        // Points 2 and 3 of each channel are the clip points (after the two defaults).
        step.SetPoint(c, 2, {low, 0});
        step.SetPoint(c, 3, {high, 65535});
    }
    // The chain must be evaluated again after changing points so that AutomaticTables8 and
    // DoneTables see the rescaled levels.
    chain_.RestartAtSequence(sequence_);
    chain_.Evaluate(false);
}

void GrayPointSession::StoreSample(const std::array<int, 3>& rgb) {
    // A pending point, or no point yet, opens a new slot; once all kMaxPoints slots are in use,
    // the last slot is reused. Otherwise the sample replaces the current slot.
    if (new_point_pending_ || point_count_ == 0) {
        if (point_count_ < kMaxPoints) ++point_count_;
        current_point_ = point_count_ - 1;
        new_point_pending_ = false;
    }
    GrayPointSlot& p = points_[size_t(current_point_)];
    // The slot is cleared first, so its hue shift and offsets return to 0.
    p = GrayPointSlot{};
    p.red = rgb[0];
    p.green = rgb[1];
    p.blue = rgb[2];
    RebuildGrayStep();
}

void GrayPointSession::SampleAt(int x, int y) {
    const SampleBox box = GraySampleBox(x, y, kSampleSize, work_.width(), work_.height());
    // Samples go through the automatic tables, so the averages are the colours after the automatic
    // levels.
    StoreSample(SampleAverage(work_, box, AutomaticTables8()));
}

void GrayPointSession::SampleWholeImage() {
    // Unlike GraySampleBox, this box covers the last row and column as well.
    const SampleBox box{0, work_.width(), 0, work_.height()};
    StoreSample(SampleAverage(work_, box, AutomaticTables8()));
}

void GrayPointSession::SetHueShift(int value) {
    points_[size_t(current_point_)].hue_shift = value;
    RebuildGrayStep();
}

void GrayPointSession::SetExtendedSliders(int red, int green, int blue) {
    GrayPointSlot& p = points_[size_t(current_point_)];
    // Offsets are stored negated; ExtendedSlider negates them back.
    p.red_offset = -red;
    p.green_offset = -green;
    p.blue_offset = -blue;
    RebuildGrayStep();
}

int GrayPointSession::ExtendedSlider(int c) const {
    const GrayPointSlot& p = CurrentPoint();
    // Any c other than 0 or 1 reads blue.
    return -(c == 0 ? p.red_offset : c == 1 ? p.green_offset : p.blue_offset);
}

void GrayPointSession::SetExtendedSlider(int c, int value) {
    int v[3] = {ExtendedSlider(0), ExtendedSlider(1), ExtendedSlider(2)};
    // c is clamped into 0..2, so out-of-range channels change red or blue.
    v[std::clamp(c, 0, 2)] = value;
    SetExtendedSliders(v[0], v[1], v[2]);
}

bool GrayPointSession::OnMouse(const PictureMouse& m) {
    // Only presses and drags inside the picture sample; anything else returns false without
    // changing state.
    if (!m.inside || (m.kind != PictureMouseKind::Press && m.kind != PictureMouseKind::Drag)) return false;
    SampleAt(m.column, m.row);
    return true;
}

void GrayPointSession::SetKeepLuminance(bool on) {
    keep_luminance_ = on;
    RebuildGrayStep();
}

void GrayPointSession::SetMoreOptions(bool on) {
    more_options_ = on;
    RebuildGrayStep();
}

bool GrayPointSession::ChooseAutoLevelsItem(int item) {
    const int strength = AutoLevelsStrengthForItem(item);
    if (strength < 0) return false;
    level_choice_ = item;
    // The automatic levels are rescaled only when the strength actually changes, but the chosen
    // item is recorded either way.
    if (strength != strength_) {
        strength_ = strength;
        RescaleAutomaticLevels();
    }
    RebuildGrayStep();
    return true;
}

void GrayPointSession::Reset() {
    // Only the current slot is cleared. The other slots stay but are ignored because point_count_
    // is 0, and StoreSample clears a slot before filling it. Strength and More Options are left as
    // they are.
    points_[size_t(current_point_)] = GrayPointSlot{};
    point_count_ = 0;
    current_point_ = 0;
    new_point_pending_ = true;
    keep_luminance_ = true;
    RebuildGrayStep();
}

void GrayPointSession::RebuildGrayStep() {
    // Starts from the step's default range, then adds three points per slot; with no slots the
    // step keeps only that default.
    gray_step_.ResetTo8BitRange();
    for (int i = 0; i < point_count_; ++i) {
        const GrayPointSlot& p = points_[size_t(i)];
        int r = p.red, g = p.green, b = p.blue;
        if (p.hue_shift != 0) {
            Hsl c = RgbToHsl(r, g, b);
            // A shift of 25 moves the hue a quarter turn.
            c.h += double(p.hue_shift) / 100.0;
            // Back into one turn. (A hue below 0 wraps to 1 + hue.)
            while (c.h < 0.0) c.h = 1.0 + c.h;
            while (c.h > 0.999) c.h -= 0.999;
            const auto rgb = HslToRgb8(c);
            r = rgb[0];
            g = rgb[1];
            b = rgb[2];
        }
        // The target gray is the truncated mean of the colour after any hue shift. (120, 100, 80)
        // gives 100, so the points are red 30720 to 25600, green 25600 to 25600 and blue 20480 to
        // 25600.
        int e = (r + g + b) / 3;
        if (more_options_ && (p.red_offset != 0 || p.green_offset != 0 || p.blue_offset != 0)) {
            r = std::clamp(r + p.red_offset, 0, 255);
            g = std::clamp(g + p.green_offset, 0, 255);
            b = std::clamp(b + p.blue_offset, 0, 255);
            // Without Keep Luminance the target stays the mean taken before the offsets, so the
            // offsets also brighten or darken the result.
            if (keep_luminance_) e = (r + g + b) / 3;
        }
        r = std::clamp(r, 0, 255);
        g = std::clamp(g, 0, 255);
        b = std::clamp(b, 0, 255);
        // Scaling by 256 puts 8-bit values on the 16-bit curve scale; 255 becomes 65280.
        gray_step_.AddPoint(0, r * 256, e * 256);
        gray_step_.AddPoint(1, g * 256, e * 256);
        gray_step_.AddPoint(2, b * 256, e * 256);
    }
    // Evaluates the gray step by itself into gray_table_, which DoneTables applies after the
    // chain's tables.
    EvaluateStepAlone(gray_step_, gray_table_);
}

std::array<std::array<uint8_t, 256>, 3> GrayPointSession::PreviewTables() const {
    const auto& a = AutomaticTables8();
    std::array<std::array<uint8_t, 256>, 3> t{};
    // The automatic table is applied first, and its output indexes the gray step's preview table.
    for (size_t c = 0; c < 3; ++c)
        for (size_t i = 0; i < 256; ++i) t[c][i] = gray_step_.preview[c][a[c][i]];
    return t;
}

LevelApplyTables GrayPointSession::DoneTables() {
    // Rebuilding and evaluating again here makes the result independent of whether earlier events
    // left the tables current.
    RebuildGrayStep();
    chain_.RestartAtSequence(sequence_);
    chain_.Evaluate(false);
    LevelApplyTables t;
    for (int c = 0; c < kCurveChannels; ++c) {
        const int32_t* A = chain_.Table(c);
        // gray_table_ holds kCurveTableSize entries per channel, red first.
        const int32_t* G = gray_table_.data() + size_t(c) * kCurveTableSize;
        auto& out = t.rgb[size_t(c)];
        out.resize(size_t(kCurveTableSize));
        // Each automatic output is clamped to 0..65535 before it indexes the gray table, and the
        // gray value is clamped again before it is narrowed to 16 bits.
        for (size_t v = 0; v < size_t(kCurveTableSize); ++v)
            out[v] = uint16_t(std::clamp(G[size_t(std::clamp(A[v], 0, 65535))], 0, 65535));
    }
    return t;
}

void GrayPointSession::Preview(const DisplayImage& base, DisplayImage& shown) {
    PreviewThroughTables(base, shown, PreviewTables());
}

PictureChange GrayPointSession::Done() {
    // The tables are built now, not when the change runs, and are held through a shared pointer,
    // so copies of the returned function share one set of tables.
    auto tables = std::make_shared<LevelApplyTables>(DoneTables());
    return {kStepName, [tables](WorkImage& image) { ApplyLevelTables(image, *tables); }};
}

}  // namespace pv::adjust
