/*
 * Checks two filter panel sessions against a small synthetic pixel area. The light session and the
 * sharpen/blur session each write a preview into a buffer, which is then compared with the source.
 * StepName reports the step Done would record, and it is empty when the settings change nothing.
 * The last test drives the blur controls and reads back how they adjust each other and the level
 * limit.
 */
#include "filters/filter_sessions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/test_support.h"

namespace {

struct Area {
    int w, h;
    uint64_t stride;
    std::vector<uint8_t> bytes;
    // Rows are padded to a multiple of four bytes by adding 3 to 3 * w and clearing the low two
    // bits: w 161 gives 486 & ~3 = 484, while 160 and 200 need no padding. The bytes get a fixed,
    // varying pattern rather than a constant.
    Area(int w_, int h_) : w(w_), h(h_), stride((3 * uint64_t(w_) + 3) & ~uint64_t(3)), bytes(stride * h_) {
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t((i * 2654435761u) >> 13);
    }
    pv::PreviewPixels Pixels() const { return {bytes.data(), stride, w, h}; }
};

// Only the 3 * w pixel bytes of each row are compared, so padding at the row ends may differ.
bool SameArea(const Area& a, const std::vector<uint8_t>& shown) {
    for (int y = 0; y < a.h; ++y)
        if (std::memcmp(&a.bytes[y * a.stride], &shown[y * a.stride], size_t(a.w) * 3) != 0) return false;
    return true;
}

// At their defaults both panels show the picture as it is and Done records
// nothing.
TEST(FilterSessions, DefaultsChangeNothing) {
    const Area area(160, 100);
    std::vector<uint8_t> shown(area.bytes.size());
    pv::DynamicLightSession light(1600, 1000, false);
    light.Preview(area.Pixels(), 0.1, {shown.data(), area.stride});
    EXPECT_TRUE(SameArea(area, shown));
    EXPECT_EQ(light.StepName(), "");
    pv::SharpenBlurSession detail(1600, 1000, 5);
    for (auto f : {pv::DetailFunction::kBlur, pv::DetailFunction::kNoise}) {
        detail.SetFunction(f);
        // Clearing the buffer first makes a preview that writes nothing fail the comparison,
        // instead of passing on the previous function's output.
        std::fill(shown.begin(), shown.end(), 0);
        detail.Preview(area.Pixels(), 0.1, {shown.data(), area.stride}, [](int x) { return x; },
                       [](int y) { return y; });
        EXPECT_TRUE(SameArea(area, shown));
        EXPECT_EQ(detail.StepName(), "");
    }
    // Sharpen opens at level 1, which is a change.
    detail.SetFunction(pv::DetailFunction::kSharpen);
    EXPECT_EQ(detail.StepName(), "Sharpen Image");
    detail.SetSharpenLevel(0);
    EXPECT_EQ(detail.StepName(), "");
}

TEST(FilterSessions, LightPreviewFollowsEveryChangeAndReset) {
    const Area area(200, 120);
    std::vector<uint8_t> shown(area.bytes.size()), again(area.bytes.size());
    pv::DynamicLightSession light(2000, 1200, false);
    pv::LightSettings s;
    s.shadow_range = 180;
    light.Set(s);
    light.Preview(area.Pixels(), 0.1, {shown.data(), area.stride});
    EXPECT_FALSE(SameArea(area, shown));
    s.contrast_amount = 50;
    light.Set(s);
    light.Preview(area.Pixels(), 0.1, {shown.data(), area.stride});
    // The staged result equals a preview computed from scratch.
    pv::DynamicLightSession fresh(2000, 1200, false);
    fresh.Set(s);
    fresh.Preview(area.Pixels(), 0.1, {again.data(), area.stride});
    EXPECT_EQ(shown, again);
    EXPECT_EQ(light.StepName(), "Shadows and Highlights");
    // Reset must bring the session back to its defaults, both in StepName and in a preview
    // identical to the source.
    light.Reset();
    EXPECT_EQ(light.StepName(), "");
    light.Preview(area.Pixels(), 0.1, {shown.data(), area.stride});
    EXPECT_TRUE(SameArea(area, shown));
}

TEST(FilterSessions, BlurControlsFollowEachOther) {
    pv::SharpenBlurSession s(1000, 802, 1);
    EXPECT_EQ(s.BlurLevelMax(), 200);
    s.SetBlurLevel(120);
    s.SetStrongerBlur(true);
    s.SetSoftBlur(true);  // fine follows soft, stronger cleared, level kept
    EXPECT_TRUE(s.fineBlur());
    EXPECT_FALSE(s.blur().stronger);
    EXPECT_EQ(s.blur().level, 120);
    s.SetFineBlur(true);  // above 50: back to 0, not 50
    EXPECT_EQ(s.blur().level, 0);
    EXPECT_EQ(s.BlurLevelMax(), 50);
    s.SetFineBlur(false);
    EXPECT_EQ(s.BlurLevelMax(), 200);
}

}  // namespace
