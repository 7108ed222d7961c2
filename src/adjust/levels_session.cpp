/*
 * Runs the Levels and Histogram Equalization panels as sessions that keep their settings, draw
 * previews of the display image through 8-bit tables, and return from Done a named change for the
 * full 16-bit picture. A levels session measures its histograms and pixel count once, at
 * construction, and its automatic methods rewrite the settings from those. An equalization session
 * builds its preview tables at construction, while Done copies the sliders and the lightness flag,
 * so edits made after Done don't reach the returned change.
 */
#include "adjust/levels_session.h"

#include <algorithm>
#include <memory>

#include "adjust/table_preview.h"

namespace pv::inline adjust {

// ---------------------------------------------------------------------------
// Levels

LevelsSession::LevelsSession(const WorkImage& work, bool automatic)
    : hist_(ComputeLevelHistograms(work)), pixels_(uint64_t(work.width()) * uint64_t(work.height())) {
    // Goes through SetAutomatic, so the panel opens on the all-channels method at the reset clip
    // fraction.
    if (automatic) SetAutomatic(true);
}

void LevelsSession::SetChannel(int channel) { channel_ = std::clamp(channel, 0, 3); }

void LevelsSession::SetAutomatic(bool on) {
    automatic_ = on;
    if (!on) return;
    method_ = kMethodAllChannels;
    fraction_ = kResetFraction;
    clip_slider_ = kResetClipSlider;
    RunAutomatic();
}

void LevelsSession::SetMethod(Method method) {
    method_ = method;
    fraction_ = kResetFraction;
    clip_slider_ = kResetClipSlider;
    RunAutomatic();
}

void LevelsSession::SetClipSlider(int position) {
    // Positions run 0..kClipSteps - 1 (0..100); position 0 gives pow(0, 1.33f) / 6400 = 0, a clip
    // fraction of zero.
    clip_slider_ = std::clamp(position, 0, kClipSteps - 1);
    fraction_ = ClipFractionForSlider(clip_slider_);
    RunAutomatic();
}

void LevelsSession::RunAutomatic() {
    if (method_ == kMethodRgb) AutoLevelsCommon(hist_, pixels_, fraction_, s_);
    else AutoLevelsPerChannel(hist_, pixels_, fraction_, s_);
    // The automatic methods write the all-channels pair, so the manual form is sent back to the
    // composite view.
    channel_ = 0;
}

// Leaves the channel shown, the automatic flag and the method as they are.
void LevelsSession::Reset() {
    s_ = LevelSettings{};
    fraction_ = kResetFraction;
    clip_slider_ = kResetClipSlider;
}

void LevelsSession::Preview(const DisplayImage& base, DisplayImage& shown) {
    PreviewTables8 tables;
    // Slots 0..2 hold red, green, blue (k = 1..3); each table already folds in the all-channels
    // pair through the effective points.
    for (int k = 1; k <= 3; ++k) tables[size_t(k - 1)] = BuildLevelPreviewTable(s_, k);
    PreviewThroughTables(base, shown, tables);
}

PictureChange LevelsSession::Done() {
    // Built once here and shared by every copy of the returned change's function.
    auto tables = std::make_shared<LevelApplyTables>(BuildLevelApplyTables(s_));
    return {kStepName, [tables](WorkImage& image) { ApplyLevelTables(image, *tables); }};
}

// ---------------------------------------------------------------------------
// Histogram equalization

EqualizationSession::EqualizationSession(const WorkImage& work) : preview_(BuildEqualizationPreviewTables(work)) {}

void EqualizationSession::Preview(const DisplayImage& base, DisplayImage& shown) {
    EqualizeDisplay(base, shown, ComposeEqualization8(preview_, sliders_), lightness_);
}

PictureChange EqualizationSession::Done() {
    const EqualizeSliders chosen = sliders_;
    const bool light = lightness_;
    return {kStepName, [chosen, light](WorkImage& image) {
                // The 16-bit table is measured on the image handed to the change when it runs.
                ApplyEqualization16(image, BuildEqualizationTable16(image, chosen), light);
            }};
}

void EqualizeDisplay(const DisplayImage& base, DisplayImage& shown, const std::array<int32_t, 256>& composite,
                     bool lightness) {
    PreviewTables8 tables;
    // The composite is int32 and is clamped into a byte, one table for all three channels.
    for (int i = 0; i < 256; ++i)
        tables[0][size_t(i)] = tables[1][size_t(i)] = tables[2][size_t(i)] =
            uint8_t(std::clamp(composite[size_t(i)], 0, 255));
    if (!lightness) {
        PreviewThroughTables(base, shown, tables);
        return;
    }
    // Shown takes the base's shape before rows are written in parallel.
    shown.SetShape(base.columns(), base.rows());
    const LuminanceWeightTables& weights = LuminanceWeightTables::Eight();
    const int cols = base.columns(), rows = base.rows();
#pragma omp parallel for schedule(static) num_threads(kPreviewThreads)
    for (int r = 0; r < rows; ++r)
        MoveRowByLuminance(base.Row(r), shown.Row(r), cols, weights, 0, 8, 255,
                           [&composite](int32_t L, int) { return composite[size_t(std::clamp(L, 0, 255))]; });
}

}  // namespace pv::adjust
