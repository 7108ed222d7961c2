#include "adjust/balance_recipes.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "adjust/basic_ops.h"
#include "platform/sys/error_tag.h"

namespace {

using pv::BalanceCommand;
using pv::WorkImage;
using pv::WorkImage8;

// A neutral gray ramp (value v = lo..hi across 256 columns, 64 rows) seen
// through a cast: each channel is gain x v + offset, in 16 bits.
struct Cast {
    double gain[3];   // red, green, blue
    int offset[3];
    int lo, hi;
};

WorkImage CastRamp(const Cast& c) {
    WorkImage img;
    img.Allocate(256, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 256; ++x) {
            const double v = c.lo + (c.hi - c.lo) * (x / 255.0);
            uint16_t* p = img.Row(y) + 3 * x;
            for (int ch = 0; ch < 3; ++ch) {
                const double s = std::clamp((v * c.gain[ch] + c.offset[ch]) * 256.0, 0.0, 65535.0);
                p[2 - ch] = uint16_t(s);
            }
        }
    return img;
}

// The largest difference between the 8-bit channels of any pixel.
int GraySpread(const WorkImage& im) {
    int worst = 0;
    for (int y = 0; y < im.height(); ++y)
        for (int x = 0; x < im.width(); ++x) {
            const uint16_t* p = im.Row(y) + 3 * x;
            const int b = p[0] >> 8, g = p[1] >> 8, r = p[2] >> 8;
            worst = std::max(worst, std::max({r, g, b}) - std::min({r, g, b}));
        }
    return worst;
}

WorkImage Copy(const WorkImage& src) {
    WorkImage out;
    pv::CopyWorkImage(src, out);
    return out;
}

int SpreadAfter(BalanceCommand cmd, const WorkImage& src) {
    WorkImage im = Copy(src);
    WorkImage8 analysis;
    const pv::BalanceChange change = pv::ComputeBalanceChange(cmd, im, analysis);
    pv::ApplyBalanceChange(change, im);
    return GraySpread(im);
}

constexpr Cast kWarm = {{1.0, 0.9, 0.75}, {0, 0, 0}, 0, 255};        // gains, full range
constexpr Cast kOffset = {{1.0, 1.0, 1.0}, {12, 0, -10}, 15, 240};   // offsets
constexpr Cast kGainAndOffset = {{0.9, 1.0, 0.8}, {10, 0, 5}, 0, 240};
constexpr Cast kBlueShadows = {{1.0, 1.0, 0.92}, {0, 0, 20}, 0, 235};  // blue lifted in the shadows

TEST(OneClickBalances, ReturnACastToGray) {
    struct Case {
        const char* name;
        BalanceCommand cmd;
        Cast cast;
        int within;  // 8-bit levels
    } cases[] = {
        {"auto levels, gains", BalanceCommand::kAutoLevels, kWarm, 1},
        {"auto levels, offsets", BalanceCommand::kAutoLevels, kOffset, 1},
        {"auto levels, both", BalanceCommand::kAutoLevels, kGainAndOffset, 1},
        {"quick balance, gains", BalanceCommand::kQuickAutoBalance, kWarm, 1},
        {"quick balance, offsets", BalanceCommand::kQuickAutoBalance, kOffset, 1},
        {"quick balance, both", BalanceCommand::kQuickAutoBalance, kGainAndOffset, 1},
        {"modified white world, gains", BalanceCommand::kModifiedWhiteWorldNoMidtone, kWarm, 1},
        {"modified white world, offsets", BalanceCommand::kModifiedWhiteWorldNoMidtone, kOffset, 1},
        {"modified white world, both", BalanceCommand::kModifiedWhiteWorldNoMidtone, kGainAndOffset, 1},
        // Gray-white neutralises the shadows and the mid-tones; it leaves a
        // small residue of a cast that fades over the whole range.
        {"gray-white, shadow cast", BalanceCommand::kGrayWhite, kBlueShadows, 3},
        {"gray-white without mid-tone, shadow cast", BalanceCommand::kGrayWhiteNoMidtone, kBlueShadows, 3},
    };
    for (const Case& c : cases) {
        const WorkImage src = CastRamp(c.cast);
        ASSERT_GE(GraySpread(src), 20) << c.name;
        EXPECT_LE(SpreadAfter(c.cmd, src), c.within) << c.name;
    }
}

TEST(OneClickBalances, NeutralPicturesStayNeutral) {
    const WorkImage gray = CastRamp({{1.0, 1.0, 1.0}, {0, 0, 0}, 20, 230});
    for (BalanceCommand cmd : {BalanceCommand::kAutoLevels, BalanceCommand::kQuickAutoBalance,
                               BalanceCommand::kModifiedWhiteWorldNoMidtone, BalanceCommand::kWhiteWorldAdobe,
                               BalanceCommand::kWhiteWorldAdobeNoMidtone, BalanceCommand::kGrayWhite,
                               BalanceCommand::kGrayWhiteNoMidtone, BalanceCommand::kHistogramEqualization})
        EXPECT_EQ(SpreadAfter(cmd, gray), 0) << pv::BalanceStepName(cmd);
}

TEST(OneClickBalances, MenuNumbersAndStepNames) {
    struct Case {
        int menu;
        const char* step;
    } cases[] = {
        {3502, "Level Adjustment"},
        {3503, "Quick Balance"},
        {7001, "Quick Balance"},
        {7002, "Modified White World (No Midtone Adjust)"},
        {7003, "White World Adobe"},
        {7004, "White World Adobe (No Midtone Adjust)"},
        {7005, "Varn's Gray-White"},
        {7006, "Varn's Gray-White (No Midtone Adjust)"},
        {7007, "Histogram Equalization"},
    };
    for (const Case& c : cases) {
        const auto cmd = pv::BalanceCommandForMenu(c.menu);
        ASSERT_TRUE(cmd.has_value()) << c.menu;
        EXPECT_STREQ(pv::BalanceStepName(*cmd), c.step);
    }
    EXPECT_FALSE(pv::BalanceCommandForMenu(7008).has_value());
    EXPECT_FALSE(pv::BalanceCommandForMenu(3010).has_value());
}

// The balance measures the picture as it is when the command runs, whatever
// the analysis image held before (it was made when the picture was opened).
TEST(OneClickBalances, MeasureTheCurrentPictureNotTheOpenedOne) {
    WorkImage work = CastRamp(kWarm);
    WorkImage8 analysis;
    const auto before = pv::ComputeBalanceChange(BalanceCommand::kQuickAutoBalance, work, analysis);
    ASSERT_EQ(analysis.width(), 256);
    pv::InvertImage(work);  // an edit after opening
    const auto stale_analysis = pv::ComputeBalanceChange(BalanceCommand::kQuickAutoBalance, work, analysis);
    WorkImage8 fresh;
    const auto fresh_analysis = pv::ComputeBalanceChange(BalanceCommand::kQuickAutoBalance, work, fresh);
    EXPECT_EQ(stale_analysis.tables.rgb, fresh_analysis.tables.rgb);
    EXPECT_NE(stale_analysis.tables.rgb, before.tables.rgb);
    // The analysis image now shows the inverted picture.
    EXPECT_EQ(analysis.Row(0)[2], work.Row(0)[2] >> 8);
}

TEST(OneClickBalances, TheSameForOneAndTwoThreads) {
    const WorkImage src = CastRamp(kGainAndOffset);
    const int saved = omp_get_max_threads();
    for (BalanceCommand cmd : {BalanceCommand::kQuickAutoBalance, BalanceCommand::kGrayWhite,
                               BalanceCommand::kModifiedWhiteWorldNoMidtone}) {
        WorkImage a = Copy(src), b = Copy(src);
        WorkImage8 an;
        omp_set_num_threads(1);
        pv::ApplyBalanceChange(pv::ComputeBalanceChange(cmd, a, an), a);
        omp_set_num_threads(2);
        pv::ApplyBalanceChange(pv::ComputeBalanceChange(cmd, b, an), b);
        EXPECT_EQ(std::memcmp(a.Bytes8(), b.Bytes8(), a.Bytes()), 0) << pv::BalanceStepName(cmd);
    }
    omp_set_num_threads(saved);
}

TEST(OneClickBalances, AutoLevelsIsTheAutomaticLevelsPanel) {
    // The panel opened by "Auto Levels": All Channels at 0.001 on the
    // histograms of the picture as it is now.
    const WorkImage src = CastRamp(kGainAndOffset);
    WorkImage8 an;
    const auto change = pv::ComputeBalanceChange(BalanceCommand::kAutoLevels, src, an);
    pv::LevelSettings s;
    pv::AutoLevelsPerChannel(pv::ComputeLevelHistograms(src), src.PixelCount(), 0.001f, s);
    EXPECT_EQ(change.tables.rgb, pv::BuildLevelApplyTables(s).rgb);
    EXPECT_TRUE(an.empty());  // levels do not need the analysis image
    // Equalization at full strength is the panel's Done with "Normal" at 255.
    const auto eq = pv::ComputeBalanceChange(BalanceCommand::kHistogramEqualization, src, an);
    WorkImage a = Copy(src), b = Copy(src);
    pv::ApplyBalanceChange(eq, a);
    pv::EqualizeSliders sl;
    sl.normal = 255;
    pv::ApplyEqualization16(b, pv::BuildEqualizationTable16(src, sl), false);
    EXPECT_EQ(std::memcmp(a.Bytes8(), b.Bytes8(), a.Bytes()), 0);
}

TEST(OneClickBalances, AutoLevelsKeepsAWhitePageWithFewDarkSpecksWhite) {
    // 100 x 100 of 8-bit white with 5 black specks: fewer than the clip
    // count, so black and white point meet at 255 on every channel.
    WorkImage page;
    page.Allocate(100, 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 300; ++x) page.Row(y)[x] = 255 << 8;
    for (int i = 0; i < 5; ++i) std::fill_n(page.Row(10 + 17 * i) + 3 * (7 + 13 * i), 3, uint16_t(0));
    WorkImage8 an;
    WorkImage out = Copy(page);
    pv::ApplyBalanceChange(pv::ComputeBalanceChange(BalanceCommand::kAutoLevels, page, an), out);
    EXPECT_EQ(std::memcmp(out.Bytes8(), page.Bytes8(), page.Bytes()), 0) << "the page must come out as it went in";
}

TEST(OneClickBalances, EmptyPictureIsAClearError) {
    WorkImage empty;
    WorkImage8 an;
    for (BalanceCommand cmd : {BalanceCommand::kAutoLevels, BalanceCommand::kQuickAutoBalance,
                               BalanceCommand::kHistogramEqualization})
        EXPECT_THROW(pv::ComputeBalanceChange(cmd, empty, an), pv::ErrorTagString);
}

// ---- recipes as chains --------------------------------------------------------------

TEST(BalanceRecipes, SequenceNamesAndStepsOfTheRecipes) {
    const WorkImage src = CastRamp(kGainAndOffset);
    WorkImage8 an;
    struct Case {
        pv::BalanceRecipe recipe;
        const char* name;
        size_t steps;
    } cases[] = {
        // clip | gray world | (empty) shadows | mid-tone | common clip
        {pv::BalanceRecipe::kQuickBalance, "Varns Gray World", 6},
        // clip | gray world | (empty) shadows | common clip | white world + 3
        {pv::BalanceRecipe::kModifiedWhiteWorldNoMidtone, "Varns Gray World", 9},
        {pv::BalanceRecipe::kWhiteWorld, "White World Adobe", 5},
        // shadows (its own step after the empty first) | gray world | mid-tone | common clip
        {pv::BalanceRecipe::kGrayWhite, "Varn's Gray White", 5},
        {pv::BalanceRecipe::kGrayWhiteNoMidtone, "Varn's Gray White", 4},
    };
    for (const Case& c : cases) {
        pv::ChannelCurveChain chain;
        pv::BuildBalanceRecipe(c.recipe, src, an, chain);
        ASSERT_EQ(chain.SequenceCount(), 1);
        EXPECT_EQ(chain.Sequence(0)->name, c.name);
        EXPECT_EQ(chain.Sequence(0)->steps.size(), c.steps) << c.name;
        EXPECT_TRUE(chain.HasTable());
        EXPECT_EQ(chain.AnalysisImage(), &an);
    }
}

TEST(BalanceRecipes, QuickEditVariantsAndProForms) {
    const WorkImage src = CastRamp(kWarm);
    WorkImage8 an;
    const auto all = pv::BuildQuickEditBalances(src, an);
    for (int v = 0; v < 4; ++v) {
        const auto one = pv::BuildQuickEditBalance(v, src, an);
        EXPECT_EQ(one.tables16.rgb, all[size_t(v)].tables16.rgb) << v;
        for (size_t c = 0; c < 3; ++c)
            for (size_t i = 0; i < 256; ++i)
                ASSERT_EQ(one.tables8[c][i], one.tables16.rgb[c][i * 256] >> 8);
    }
    // Variant 1 is the channel clip alone: each channel stretched to its own range.
    EXPECT_EQ(all[1].tables16.rgb[2][size_t(0.75 * 255) * 256] >> 8, 255);
    EXPECT_NE(all[0].tables16.rgb, all[2].tables16.rgb);
    // Form 0 of the pro balance is the quick balance.
    pv::ChannelCurveChain chain;
    pv::BuildBalanceRecipe(pv::BalanceRecipe::kQuickBalance, src, an, chain);
    EXPECT_EQ(pv::BuildProBalance(pv::ProBalanceForm::kQuick, src, an).tables16.rgb, chain.Tables16().rgb);
    EXPECT_NE(pv::BuildProBalance(pv::ProBalanceForm::kClipPoints, src, an).tables16.rgb, chain.Tables16().rgb);
    EXPECT_THROW(pv::BuildProBalance(pv::ProBalanceForm(3), src, an), pv::ErrorTagString);
    EXPECT_THROW(pv::BuildQuickEditBalance(4, src, an), pv::ErrorTagString);
}

}  // namespace
