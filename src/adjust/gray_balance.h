// The gray point ("Remove Color Cast") function without its window: the
// automatic levels it starts from, the sampled gray point, the gray step
// built from it, and the tables its preview and its Done use.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "adjust/curve_chain.h"
#include "adjust/levels.h"
#include "document/image.h"
#include "document/panel_session.h"

namespace pv::inline adjust {

// ---- colour helpers -------------------------------------------------------

// Conventional hue, saturation and lightness, each 0..1 (hue in turns).
struct Hsl {
    double h = 0.0;
    double s = 0.0;
    double l = 0.0;
};
Hsl RgbToHsl(int r, int g, int b);
// Back to 8-bit red, green, blue: trunc(x x 255) of each.
std::array<int, 3> HslToRgb8(const Hsl& c);

// ---- sampling ----------------------------------------------------------------

// A half-open box of picture pixels: columns first_x .. end_x - 1, memory
// rows first_y .. end_y - 1.
struct SampleBox {
    int first_x = 0;
    int end_x = 0;
    int first_y = 0;
    int end_y = 0;
    uint64_t PixelCount() const {
        return uint64_t(std::max(end_x - first_x, 0)) * uint64_t(std::max(end_y - first_y, 0));
    }
};

// The box of side `side` around (x, y): first = centre - side / 2, end =
// centre + side / 2 + 1; for an even side the end is reduced by one when
// first >= 0 and first by one when end reaches the size; then first is kept
// at 0 or more and end at size - 1 or less, so the last column and row of
// the picture are never sampled. On a picture only 1 pixel wide or high
// that leaves nothing, and the box becomes the clicked column or row
// (clamped into the picture), so a sample always has at least one pixel.
SampleBox GraySampleBox(int x, int y, int side, int width, int height);

// Averages of the high bytes of the box's pixels, each passed through its
// channel's 8-bit table (red, green, blue order in `tables` and result):
// 64-bit sums divided by the pixel count.
std::array<int, 3> SampleAverage(const WorkImage& work, const SampleBox& box,
                                 const std::array<std::array<uint8_t, 256>, 3>& tables);

// ---- the auto levels list ------------------------------------------------------

// "Auto Levels On", "Auto Levels Off", the separator, then "Auto Levels 95%"
// down to "Auto Levels 5%".
std::vector<std::string> AutoLevelsListItems();
// Strength for list item i: 100 for item 0, 0 for item 1, 110 - 5 i for
// items 3 and up; -1 for the separator and anything outside the list.
int AutoLevelsStrengthForItem(int item);

// ---- the panel's state -----------------------------------------------------------

struct GrayPointSlot {
    // Averaged red, green, blue (0..255), after the automatic levels.
    int red = 0;
    int green = 0;
    int blue = 0;
    // Added to the colour when "More Options" is on (minus the slider values).
    int red_offset = 0;
    int green_offset = 0;
    int blue_offset = 0;
    // Hue slider value; the hue moves by value / 100 of a turn. 0 = none.
    int hue_shift = 0;
};

// One opening of the gray point panel. It opens a sequence "Gray Point
// Levels" on the document's chain holding the automatic levels (channel clip
// points at 0.1 % of the whole picture's 16-bit histograms) and releases that
// sequence when it is destroyed, so the panel can be opened any number of
// times. `work` is read when sampling; it must outlive the session and keep
// its size.
class GrayPointSession final : public PanelSession {
public:
    static constexpr int kMaxPoints = 10;
    static constexpr int kSampleSize = 5;
    static constexpr const char* kSequenceName = "Gray Point Levels";
    static constexpr const char* kStepName = "Color Cast/Gray Balance";

    // Throws what the chain throws (the limit of sequences, allocation);
    // nothing is left on the chain then.
    GrayPointSession(ChannelCurveChain& document_chain, const WorkImage& work);
    ~GrayPointSession() override;
    GrayPointSession(const GrayPointSession&) = delete;
    GrayPointSession& operator=(const GrayPointSession&) = delete;

    // ---- events (each rebuilds the gray step)

    // A click at picture column x, memory row y (or a drag with the button
    // held): samples the box around it into a new point if one is pending,
    // else into the current point, and resets that point's offsets and hue
    // shift (the panel sets their sliders to 0).
    void SampleAt(int x, int y);
    // The same with the whole picture as the box.
    void SampleWholeImage();
    void SetHueShift(int value);
    // The extended sliders; each offset takes minus its slider's value.
    void SetExtendedSliders(int red, int green, int blue);
    void SetKeepLuminance(bool on);
    void SetMoreOptions(bool on);
    // Picks an item of the auto levels list; the separator and items outside
    // the list change nothing and return false (the panel reselects the
    // previous item).
    bool ChooseAutoLevelsItem(int item);
    // Forgets the point (and what its sliders were set to), makes a new one
    // pending and turns "Keep Luminance" on.
    void Reset() override;
    // A press on the picture, or a drag with the button held, samples there.
    bool OnMouse(const PictureMouse& m) override;

    // ---- state

    int Strength() const { return strength_; }
    int LevelChoice() const { return level_choice_; }
    bool KeepLuminance() const { return keep_luminance_; }
    bool MoreOptions() const { return more_options_; }
    bool NewPointPending() const { return new_point_pending_; }
    int PointCount() const { return point_count_; }
    const GrayPointSlot& CurrentPoint() const { return points_[size_t(current_point_)]; }
    // What the current point's sliders show: its hue shift, and the
    // extended slider of channel c (0 red, 1 green, 2 blue), minus its offset.
    int HueShift() const { return CurrentPoint().hue_shift; }
    int ExtendedSlider(int c) const;
    void SetExtendedSlider(int c, int value);
    // The channel clip points found when the panel opened.
    const ClipPoints& AutomaticPoints() const { return automatic_; }
    const CurveStep& GrayStep() const { return gray_step_; }
    // The automatic levels step's 8-bit tables (red, green, blue).
    const std::array<std::array<uint8_t, 256>, 3>& AutomaticTables8() const;

    // ---- results

    // 8-bit preview tables red, green, blue: the automatic levels, then the
    // gray step.
    std::array<std::array<uint8_t, 256>, 3> PreviewTables() const;
    // Done: the 16-bit tables G[c][A[c][v]], A the automatic levels, G the
    // gray step.
    LevelApplyTables DoneTables();
    void Preview(const DisplayImage& base, DisplayImage& shown) override;
    PictureChange Done() override;

private:
    CurveStep& AutomaticStep() const;
    void RescaleAutomaticLevels();
    void StoreSample(const std::array<int, 3>& rgb);
    void RebuildGrayStep();

    ChannelCurveChain& chain_;
    const WorkImage& work_;
    int sequence_ = -1;
    uint64_t serial_ = 0;

    std::array<GrayPointSlot, kMaxPoints> points_{};
    int point_count_ = 0;
    int current_point_ = 0;
    bool new_point_pending_ = true;
    int strength_ = 100;
    int level_choice_ = 0;
    ClipPoints automatic_;
    bool more_options_ = false;
    bool keep_luminance_ = true;
    CurveStep gray_step_;
    std::vector<int32_t> gray_table_;  // the gray step evaluated alone
};

}  // namespace pv::adjust
