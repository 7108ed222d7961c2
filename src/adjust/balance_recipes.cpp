/*
 * Builds colour-balance correction tables for the working picture. Each builder checks that there
 * is a picture, measures a fresh 8-bit analysis image and programs a ChannelCurveChain with a
 * fixed series of steps: clip points, gray world, neutralising shadows and highlights, neutral
 * midtone and white world. It then replays the chain from sequence 0 and reads its 16-bit tables.
 * Menu commands map through BalanceCommandForMenu to a BalanceCommand. ComputeBalanceChange turns
 * that command into tables and a step name, and ApplyBalanceChange checks the table sizes before
 * applying them to the picture.
 */
#include "adjust/balance_recipes.h"

#include <algorithm>

#include "platform/sys/error_tag.h"

namespace pv::inline adjust {

namespace {

// Sequence name shared by the quick balance, modified white world, pro balance and quick-edit
// recipes.
constexpr const char* kVarnsGrayWorld = "Varns Gray World";

// Throws a Parameter error on an empty or zero-pixel picture before anything is measured or built.
void CheckPicture(const WorkImage& work) {
    if (work.empty() || work.PixelCount() == 0) throw ErrorTag(Tag::Parameter, "balance: no picture");
}

// Binds the chain to a freshly measured analysis image and empties it.
void StartOnFreshAnalysis(const WorkImage& work, WorkImage8& analysis, ChannelCurveChain& chain) {
    CheckPicture(work);
    // The analysis image is refreshed before the chain is bound to it, so every later step
    // measures the current picture.
    RefreshAnalysisImage(work, analysis);
    chain.SetAnalysisImage(&analysis);
    chain.Clear();
}

// The steps every full balance shares after its first clip step.
void GrayWorldShadowsMidtone(ChannelCurveChain& ch) {
    // Each CommitAndNewStep closes the step before it, so gray world, shadow and highlight
    // neutralising, and midtone each form a separate step, in that order, after the caller's first
    // clip step.
    ch.CommitAndNewStep();
    ch.AddGrayWorld(0);
    ch.CommitAndNewStep();
    ch.NeutraliseShadowsAndHighlights(1);
    ch.CommitAndNewStep();
    ch.AddNeutralMidtone();
}

// Each case opens one named sequence and returns. The two gray-white recipes share code and differ
// only in the midtone step. A value outside the listed enumerators falls through to the throw
// below.
void RecipeSteps(BalanceRecipe recipe, ChannelCurveChain& ch) {
    switch (recipe) {
        case BalanceRecipe::kQuickBalance:
            ch.NewSequence(kVarnsGrayWorld, -1, false);
            ch.AddChannelClipPoints(0.1, 0.1);
            GrayWorldShadowsMidtone(ch);
            ch.CommitAndNewStep();
            ch.AddCommonClipPoints(0, 0);
            return;
        case BalanceRecipe::kModifiedWhiteWorldNoMidtone:
            ch.NewSequence(kVarnsGrayWorld, -1, false);
            ch.AddChannelClipPoints(0.1, 0.1);
            ch.CommitAndNewStep();
            ch.AddGrayWorld(0);
            ch.CommitAndNewStep();
            ch.NeutraliseShadowsAndHighlights(1);
            ch.CommitAndNewStep();
            ch.AddCommonClipPoints(0.1, 0.1);
            ch.CommitAndNewStep();
            ch.AddWhiteWorld(0, 0.15);
            return;
        case BalanceRecipe::kWhiteWorld:
            ch.NewSequence("White World Adobe", -1, false);
            // Unlike the other recipes, this one evaluates the chain and uses AppendStep before
            // its white world step, instead of CommitAndNewStep.
            ch.Evaluate(true);
            ch.AppendStep();
            ch.AddWhiteWorld(0, 0.15);
            return;
        case BalanceRecipe::kGrayWhite:
        case BalanceRecipe::kGrayWhiteNoMidtone:
            ch.NewSequence("Varn's Gray White", -1, false);
            ch.NeutraliseShadowsAndHighlights(1);
            ch.CommitAndNewStep();
            ch.AddGrayWorld(0);
            // Only kGrayWhite adds a midtone step; the no-midtone form goes straight from gray
            // world to the common clip step.
            if (recipe == BalanceRecipe::kGrayWhite) {
                ch.CommitAndNewStep();
                ch.AddNeutralMidtone();
            }
            ch.CommitAndNewStep();
            ch.AddCommonClipPoints(0.1, 0.1);
            return;
    }
    throw ErrorTag(Tag::Parameter, "unknown balance recipe");
}

// Every builder ends here. The chain is restarted at sequence 0 and evaluated, so the tables
// reflect all the committed steps.
void FinishOnSequenceZero(ChannelCurveChain& ch) {
    ch.RestartAtSequence(0);
    ch.Evaluate(false);
}

// Each 8-bit entry i is the high byte of 16-bit entry i*256. For example, i = 255 reads entry
// 65280, so each 16-bit table must hold at least 65281 entries.
BalanceTables TablesOf(const ChannelCurveChain& ch) {
    BalanceTables t;
    t.tables16 = ch.Tables16();
    for (size_t c = 0; c < 3; ++c)
        for (size_t i = 0; i < 256; ++i) t.tables8[c][i] = uint8_t(t.tables16.rgb[c][i * 256] >> 8);
    return t;
}

// Variants 0 and 2 split clipping into a per-channel call with -1 and a common call. Variants 1
// and 3 clip per channel with 0.1 on both sides. Only variants 2 and 3 add the three shared steps
// and a final clip step. For example, variant 3 runs channel clip (0.1, 0.1), then gray world,
// shadows and midtone, then channel clip (0, -1) and common clip (0, 0).
void QuickEditSteps(int variant, ChannelCurveChain& ch) {
    ch.NewSequence(kVarnsGrayWorld, -1, false);
    if (variant == 0 || variant == 2) {
        ch.AddChannelClipPoints(0.1, -1);
        ch.AddCommonClipPoints(0, 0.1);
    } else {
        ch.AddChannelClipPoints(0.1, 0.1);
    }
    if (variant >= 2) {
        GrayWorldShadowsMidtone(ch);
        ch.CommitAndNewStep();
        ch.AddChannelClipPoints(0, -1);
        ch.AddCommonClipPoints(0, 0);
    }
    FinishOnSequenceZero(ch);
}

}  // namespace

// The caller owns the chain. It returns holding the evaluated recipe, which RecipeTables reads.
void BuildBalanceRecipe(BalanceRecipe recipe, const WorkImage& work, WorkImage8& analysis, ChannelCurveChain& chain) {
    StartOnFreshAnalysis(work, analysis, chain);
    RecipeSteps(recipe, chain);
    FinishOnSequenceZero(chain);
}

BalanceTables BuildProBalance(ProBalanceForm form, const WorkImage& work, WorkImage8& analysis) {
    // The form is checked by its integer value, 0 to 2, before any measurement. kClipPoints splits
    // clipping like quick-edit variants 0 and 2. Only kQuick adds the final common clip (0, 0).
    if (int(form) < 0 || int(form) > 2) throw ErrorTag(Tag::Parameter, "BuildProBalance: form");
    ChannelCurveChain ch;
    StartOnFreshAnalysis(work, analysis, ch);
    ch.NewSequence(kVarnsGrayWorld, -1, false);
    if (form == ProBalanceForm::kClipPoints) {
        ch.AddChannelClipPoints(0.1, -1);
        ch.AddCommonClipPoints(-1, 0.1);
    } else {
        ch.AddChannelClipPoints(0.1, 0.1);
    }
    GrayWorldShadowsMidtone(ch);
    ch.CommitAndNewStep();
    if (form == ProBalanceForm::kQuick) ch.AddCommonClipPoints(0, 0);
    FinishOnSequenceZero(ch);
    return TablesOf(ch);
}

BalanceTables BuildQuickEditBalance(int variant, const WorkImage& work, WorkImage8& analysis) {
    // Only variants 0 to 3 are accepted, the same range that BuildQuickEditBalances loops over.
    if (variant < 0 || variant > 3) throw ErrorTag(Tag::Parameter, "BuildQuickEditBalance: variant");
    ChannelCurveChain ch;
    StartOnFreshAnalysis(work, analysis, ch);
    QuickEditSteps(variant, ch);
    return TablesOf(ch);
}

// The analysis image is measured once and shared by all four variants. The chain is cleared before
// each variant, so no steps carry over. out[v] holds variant v.
std::array<BalanceTables, 4> BuildQuickEditBalances(const WorkImage& work, WorkImage8& analysis) {
    ChannelCurveChain ch;
    StartOnFreshAnalysis(work, analysis, ch);
    std::array<BalanceTables, 4> out;
    for (int v = 0; v < 4; ++v) {
        ch.Clear();
        QuickEditSteps(v, ch);
        out[size_t(v)] = TablesOf(ch);
    }
    ch.Clear();
    return out;
}

// ---- one-click commands -------------------------------------------------------

std::optional<BalanceCommand> BalanceCommandForMenu(int command) {
    // Menu ids 3503 and 7001 give the same command; any unlisted id gives nullopt.
    switch (command) {
        case 3502: return BalanceCommand::kAutoLevels;
        case 3503:
        case 7001: return BalanceCommand::kQuickAutoBalance;
        case 7002: return BalanceCommand::kModifiedWhiteWorldNoMidtone;
        case 7003: return BalanceCommand::kWhiteWorldAdobe;
        case 7004: return BalanceCommand::kWhiteWorldAdobeNoMidtone;
        case 7005: return BalanceCommand::kGrayWhite;
        case 7006: return BalanceCommand::kGrayWhiteNoMidtone;
        case 7007: return BalanceCommand::kHistogramEqualization;
        default: return std::nullopt;
    }
}

const char* BalanceStepName(BalanceCommand command) {
    switch (command) {
        case BalanceCommand::kAutoLevels: return "Level Adjustment";
        case BalanceCommand::kQuickAutoBalance: return "Quick Balance";
        case BalanceCommand::kModifiedWhiteWorldNoMidtone: return "Modified White World (No Midtone Adjust)";
        case BalanceCommand::kWhiteWorldAdobe: return "White World Adobe";
        case BalanceCommand::kWhiteWorldAdobeNoMidtone: return "White World Adobe (No Midtone Adjust)";
        case BalanceCommand::kGrayWhite: return "Varn's Gray-White";
        case BalanceCommand::kGrayWhiteNoMidtone: return "Varn's Gray-White (No Midtone Adjust)";
        case BalanceCommand::kHistogramEqualization: return "Histogram Equalization";
    }
    // Reached only for a value outside the listed enumerators, which gets an empty name.
    return "";
}

namespace {

// The chain is local and is cleared once its tables have been copied out.
LevelApplyTables RecipeTables(BalanceRecipe recipe, const WorkImage& work, WorkImage8& analysis) {
    ChannelCurveChain ch;
    BuildBalanceRecipe(recipe, work, analysis, ch);
    LevelApplyTables t = ch.Tables16();
    ch.Clear();
    return t;
}

}  // namespace

BalanceChange ComputeBalanceChange(BalanceCommand command, const WorkImage& work, WorkImage8& analysis) {
    // This check also covers auto levels and histogram equalisation, which do not pass through
    // StartOnFreshAnalysis.
    CheckPicture(work);
    BalanceChange change;
    change.step_name = BalanceStepName(command);
    switch (command) {
        case BalanceCommand::kAutoLevels: {
            // The panel opened in automatic mode: "All Channels" at a clip
            // fraction of 0.001, on the histograms of the picture as it is.
            const LevelHistograms h = ComputeChannelHistograms(work);
            LevelSettings s;
            AutoLevelsPerChannel(h, work.PixelCount(), 0.001f, s);
            change.tables = BuildLevelApplyTables(s);
            break;
        }
        case BalanceCommand::kQuickAutoBalance:
            change.tables = RecipeTables(BalanceRecipe::kQuickBalance, work, analysis);
            break;
        case BalanceCommand::kModifiedWhiteWorldNoMidtone:
            change.tables = RecipeTables(BalanceRecipe::kModifiedWhiteWorldNoMidtone, work, analysis);
            break;
        // Both White World Adobe commands build the same kWhiteWorld recipe; only their step names
        // differ.
        case BalanceCommand::kWhiteWorldAdobe:
        case BalanceCommand::kWhiteWorldAdobeNoMidtone:
            change.tables = RecipeTables(BalanceRecipe::kWhiteWorld, work, analysis);
            break;
        case BalanceCommand::kGrayWhite:
            change.tables = RecipeTables(BalanceRecipe::kGrayWhite, work, analysis);
            break;
        case BalanceCommand::kGrayWhiteNoMidtone:
            change.tables = RecipeTables(BalanceRecipe::kGrayWhiteNoMidtone, work, analysis);
            break;
        case BalanceCommand::kHistogramEqualization: {
            EqualizeSliders sliders;
            sliders.normal = 255;
            // The single equalisation table is clamped to 16 bits and used for all three channels.
            // For example, an entry of -5 becomes 0 and 70000 becomes 65535.
            const std::vector<int32_t> composite = BuildEqualizationTable16(work, sliders);
            std::vector<uint16_t> t(composite.size());
            for (size_t i = 0; i < t.size(); ++i) t[i] = uint16_t(std::clamp(composite[i], 0, 65535));
            change.tables.rgb = {t, t, t};
            break;
        }
    }
    return change;
}

void ApplyBalanceChange(const BalanceChange& change, WorkImage& work) {
    // Every channel table must hold exactly kCurveTableSize entries. Otherwise a Parameter error
    // is thrown before the picture changes.
    for (const auto& t : change.tables.rgb)
        if (t.size() != size_t(kCurveTableSize)) throw ErrorTag(Tag::Parameter, "ApplyBalanceChange: tables");
    ApplyLevelTables(work, change.tables);
}

}  // namespace pv::adjust
