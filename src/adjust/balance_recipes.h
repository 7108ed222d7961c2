// The automatic colour balances: recipes of measured curve-chain steps, and
// the one-click commands of the menus (Auto Levels, Quick Auto Balance, the
// white-world and gray-white balances, histogram equalization) as functions
// that measure the picture and return the change, so the editor and
// pictavio-cli run the same code.
//
// Every function here that measures the analysis image first refreshes it
// from the working picture it is given, so a balance always measures the
// picture as it is now, never the picture as it was opened.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "adjust/curve_chain.h"
#include "adjust/levels.h"
#include "document/image.h"

namespace pv::inline adjust {

// ---- recipes on a chain ------------------------------------------------------

enum class BalanceRecipe {
    kQuickBalance,                 // "Varns Gray World": clip, gray world, shadows/highlights, mid-tone, common clip
    kModifiedWhiteWorldNoMidtone,  // "Varns Gray World" without the mid-tone, ending in white world (0, 0.15)
    kWhiteWorld,                   // "White World Adobe": white world (0, 0.15)
    kGrayWhite,                    // "Varn's Gray White": shadows/highlights, gray world, mid-tone, common clip
    kGrayWhiteNoMidtone,           // the same without the mid-tone step
};

// Refreshes `analysis` from `work`, binds `chain` to it, clears the chain and
// builds the recipe's sequence (index 0), then evaluates it from that
// sequence. The result is the chain's table; the caller clears the chain
// when done with it.
void BuildBalanceRecipe(BalanceRecipe recipe, const WorkImage& work, WorkImage8& analysis, ChannelCurveChain& chain);

// A balance as tables: 16-bit for the picture, 8-bit (entry i =
// table[i x 256] >> 8) for previews.
struct BalanceTables {
    LevelApplyTables tables16;                          // red, green, blue
    std::array<std::array<uint8_t, 256>, 3> tables8{};  // red, green, blue
};

// The forms of the pro colour balance (the numbers are the panel's algorithm
// choices).
enum class ProBalanceForm {
    kQuick = 0,        // as the quick balance
    kNoFinalClip = 1,  // without the final common clip step
    kClipPoints = 2,   // channel clip points (0.1 %, none) and common clip points
                       // (none, 0.1 %) in place of the first clip step, and
                       // without the final common clip step
};

// The quick balance's chain for the pro colour balance in one of its forms.
// Every form measures the refreshed analysis image. Throws Tag::Parameter
// for a value that is no form.
BalanceTables BuildProBalance(ProBalanceForm form, const WorkImage& work, WorkImage8& analysis);

// The quick edit box's balance variants:
//   0: channel clip (0.1 %, none); common clip (0 %, 0.1 %)
//   1: channel clip (0.1 %, 0.1 %)
//   2: variant 0, then gray world, shadows/highlights (1 %), mid-tone,
//      channel clip (0 %, none) and common clip (0 %, 0 %)
//   3: variant 1 with the same additions
// (0 and 1 are the balances limited to levels, 2 and 3 the full ones.)
// Throws Tag::Parameter for a variant outside 0..3.
BalanceTables BuildQuickEditBalance(int variant, const WorkImage& work, WorkImage8& analysis);
// All four, measured on one refresh of the analysis image.
std::array<BalanceTables, 4> BuildQuickEditBalances(const WorkImage& work, WorkImage8& analysis);

// ---- one-click commands -------------------------------------------------------

enum class BalanceCommand {
    kAutoLevels,                    // 3502 "Auto Levels": all channels, clip 0.001
    kQuickAutoBalance,              // 3503 "Quick Auto Balance", 7001 "Modified White World"
    kModifiedWhiteWorldNoMidtone,   // 7002
    kWhiteWorldAdobe,               // 7003
    kWhiteWorldAdobeNoMidtone,      // 7004 (the same recipe as 7003)
    kGrayWhite,                     // 7005
    kGrayWhiteNoMidtone,            // 7006
    kHistogramEqualization,         // 7007 at its full strength ("Normal" 255)
};

// The command of a menu number, if it is one of these.
std::optional<BalanceCommand> BalanceCommandForMenu(int command);
// The undo step name of a command ("Level Adjustment", "Quick Balance" ...).
const char* BalanceStepName(BalanceCommand command);

// What a command does to the picture: one 16-bit table per channel.
struct BalanceChange {
    std::string step_name;
    LevelApplyTables tables;  // red, green, blue
};

// Measures `work` (the document's WorkImage, unchanged here) and returns the
// change. `analysis` is the document's analysis image; the colour balances
// refresh it from `work` before measuring (the others leave it alone).
// Throws ErrorTagString on failure (Tag::Parameter for an empty
// picture, allocation errors); nothing has changed then.
BalanceChange ComputeBalanceChange(BalanceCommand command, const WorkImage& work, WorkImage8& analysis);

// Applies a change: three table lookups per pixel, parallel over rows.
void ApplyBalanceChange(const BalanceChange& change, WorkImage& work);

}  // namespace pv::adjust
