// The colour-managed display: the sampled transform agrees with Little CMS
// itself, equal profiles cost nothing, and unreadable profiles fall back.
#include "document/display_colour.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "document/view_state.h"
#include "support/test_support.h"

namespace {

std::vector<uint8_t> LabProfile() {
    cmsHPROFILE p = cmsCreateLab4Profile(nullptr);
    cmsUInt32Number n = 0;
    cmsSaveProfileToMem(p, nullptr, &n);
    std::vector<uint8_t> bytes(n);
    cmsSaveProfileToMem(p, bytes.data(), &n);
    cmsCloseProfile(p);
    return bytes;
}

// Both ways of applying the transform: the folded matrix-shaper tables that a
// matrix-shaper picture profile gets, and the sampled grid of every other.
class DisplayColourPaths : public ::testing::TestWithParam<bool> {};

TEST_P(DisplayColourPaths, TransformMatchesLittleCms) {
    const bool sampled = GetParam();
    const std::vector<uint8_t> wide = pvtest::WideGamutProfileBytes();
    pv::DisplayColourTransform t;
    ASSERT_TRUE(t.Build(wide, {}, nullptr, sampled));
    ASSERT_FALSE(t.Identity());
    EXPECT_EQ(t.MatrixShaper(), !sampled);

    // The reference: Little CMS in floating point, clipped to 0..255.
    cmsHPROFILE in = cmsOpenProfileFromMem(wide.data(), cmsUInt32Number(wide.size()));
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    cmsHTRANSFORM ref = cmsCreateTransform(in, TYPE_BGR_FLT, out, TYPE_BGR_FLT, INTENT_PERCEPTUAL, 0);
    std::vector<uint8_t> pixels;
    std::srand(7);
    for (int i = 0; i < 30000; ++i) pixels.push_back(uint8_t(std::rand()));
    for (int v : {0, 255, 128}) pixels.insert(pixels.end(), {uint8_t(v), uint8_t(v), uint8_t(v)});
    const int count = int(pixels.size() / 3);
    std::vector<uint8_t> ours(pixels.size());
    t.ApplyPixels(pixels.data(), ours.data(), count);
    std::vector<float> in01(pixels.begin(), pixels.end()), theirs(pixels.size());
    for (float& v : in01) v /= 255.0f;
    cmsDoTransform(ref, in01.data(), theirs.data(), cmsUInt32Number(count));
    int within1 = 0, within2 = 0;
    double sum = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        const int r = std::clamp(int(std::lround(theirs[i] * 255.0f)), 0, 255);
        within1 += std::abs(int(ours[i]) - r) <= 1;
        within2 += std::abs(int(ours[i]) - r) <= 2;
        sum += std::abs(int(ours[i]) - r);
    }
    // Sampled and interpolated: nearly every value within 2 levels; only
    // saturated colours at the edge of the display's gamut, where a channel
    // is clipped, come out further off.
    EXPECT_GT(double(within2) / double(ours.size()), 0.99);
    EXPECT_LT(sum / double(ours.size()), 0.5);
    // The matrix-shaper tables have no cells: every value within a level.
    if (!sampled) EXPECT_EQ(within1, int(ours.size()));
    // Black and white stay black and white; grey stays grey.
    const size_t tail = ours.size() - 9;
    EXPECT_EQ(ours[tail], 0);
    EXPECT_EQ(ours[tail + 3], 255);
    EXPECT_EQ(ours[tail + 6], ours[tail + 7]);
    EXPECT_EQ(ours[tail + 7], ours[tail + 8]);
    cmsDeleteTransform(ref);
    cmsCloseProfile(in);
    cmsCloseProfile(out);

    // A whole display, rows and padding as drawn; the source is untouched.
    pv::DisplayImage src, dst;
    src.AllocateFor(7, 3);
    src.SetShape(7, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 21; ++x) src.Row(y)[x] = pixels[size_t(y * 21 + x)];
    dst.AllocateFor(7, 3);
    t.Apply(src, dst);
    EXPECT_EQ(dst.columns(), 7);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 21; ++x) {
            EXPECT_EQ(dst.Row(y)[x], ours[size_t(y * 21 + x)]);
            EXPECT_EQ(src.Row(y)[x], pixels[size_t(y * 21 + x)]);
        }
}

INSTANTIATE_TEST_SUITE_P(DisplayColour, DisplayColourPaths, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "SampledGrid" : "MatrixShaper"; });

TEST(DisplayColour, EqualOrUnreadableProfilesLeaveTheDisplayAlone) {
    pv::DisplayColourTransform t;
    EXPECT_TRUE(t.Build({}, {}));
    EXPECT_TRUE(t.Identity());
    const std::vector<uint8_t> wide = pvtest::WideGamutProfileBytes();
    EXPECT_TRUE(t.Build(wide, wide));
    EXPECT_TRUE(t.Identity());
    std::string why;
    EXPECT_FALSE(t.Build({1, 2, 3, 4}, {}, &why));
    EXPECT_TRUE(t.Identity());
    EXPECT_NE(why.find("picture's colour profile"), std::string::npos);
    EXPECT_FALSE(t.Build({}, LabProfile(), &why));
    EXPECT_TRUE(t.Identity());

    uint8_t px[6] = {1, 2, 3, 4, 5, 6}, out[6] = {};
    t.ApplyPixels(px, out, 2);
    EXPECT_EQ(out[5], 6);
}

TEST(DisplayColour, OnePassRebuildMatchesFillThenTransform) {
    // A picture of many colours shown at a zoom that skips and repeats pixels.
    const pv::WorkImage img = pvtest::MakeTestImage(300, 200, true);
    pv::ViewRequest req;
    req.image_width = 300;
    req.image_height = 200;
    req.zoom = 7300;
    req.display_width = 219;
    req.display_height = 146;
    req.centre_x = 150;
    req.centre_y = 100;
    req.max_display_width = 400;
    req.max_display_height = 300;
    pv::ViewState view;
    pv::ComputeView(req, view);
    pv::DisplayColourTransform t;
    ASSERT_TRUE(t.Build(pvtest::WideGamutProfileBytes(), {}));
    ASSERT_FALSE(t.Identity());

    pv::DisplayImage plain, twoPass, onePass;
    for (pv::DisplayImage* d : {&plain, &twoPass, &onePass}) d->AllocateFor(400, 300);
    ASSERT_TRUE(pv::RebuildDisplay(img, view, plain));
    EXPECT_FALSE(plain.ColourApplied());
    t.Apply(plain, twoPass);
    ASSERT_TRUE(pv::RebuildDisplay(img, view, onePass, &t));
    EXPECT_TRUE(onePass.ColourApplied());
    ASSERT_EQ(onePass.columns(), twoPass.columns());
    ASSERT_EQ(onePass.rows(), twoPass.rows());
    int changed = 0;
    for (int y = 0; y < onePass.rows(); ++y) {
        ASSERT_EQ(0, std::memcmp(onePass.Row(y), twoPass.Row(y), size_t(onePass.stride()))) << "row " << y;
        changed += std::memcmp(onePass.Row(y), plain.Row(y), size_t(onePass.columns()) * 3) != 0;
    }
    EXPECT_GT(changed, onePass.rows() / 2);

    // A fill of another kind (a preview) is not in the display's colours;
    // the identity transform marks nothing.
    onePass.SetShape(onePass.columns(), onePass.rows());
    EXPECT_FALSE(onePass.ColourApplied());
    pv::DisplayColourTransform identity;
    ASSERT_TRUE(identity.Build({}, {}));
    ASSERT_TRUE(pv::RebuildDisplay(img, view, onePass, &identity));
    EXPECT_FALSE(onePass.ColourApplied());
    EXPECT_EQ(0, std::memcmp(onePass.Row(3), plain.Row(3), size_t(plain.stride())));
}

}  // namespace
