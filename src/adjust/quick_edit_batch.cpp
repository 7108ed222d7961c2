/*
 * Reads the batch tool's quick edit options into a QuickEditBatch and applies them by driving a
 * QuickEditSession as the box's Accept does. Each option fills one field. RunQuickEditBatch builds
 * a fresh state, analysis copy and cache, optionally picks the auto-colour balance choice, then
 * applies the session's change to the picture.
 */
#include "adjust/quick_edit_batch.h"

#include <charconv>

#include "adjust/balance_variant_cache.h"
#include "adjust/quick_edit_session.h"

namespace pv::inline adjust {

namespace {

// Only the whole string as a number counts, with an optional leading '+', within lo..hi: "+12"
// gives 12, "12x" fails, and out is untouched on failure.
bool ParseInt(const std::string& s, int lo, int hi, int& out) {
    int v = 0;
    const char* first = s.data();
    if (!s.empty() && s[0] == '+') ++first;
    auto [end, ec] = std::from_chars(first, s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi) return false;
    out = v;
    return true;
}

}  // namespace

bool ParseQuickEditOption(const std::string& option, const std::string& value, QuickEditBatch& b,
                          std::string& error) {
    // --auto-color takes no value and always succeeds; an unlisted option returns false with error
    // unchanged.
    if (option == "--auto-color") {
        b.auto_color = true;
        return true;
    }
    if (option == "--saturation") {
        if (ParseInt(value, -kSaturationLimit, kSaturationLimit, b.settings.saturation)) return true;
        error = "--saturation takes a whole number from -100 to 100";
    } else if (option == "--hue") {
        if (ParseInt(value, -kHueLimit, kHueLimit, b.settings.hue)) return true;
        error = "--hue takes a whole number of degrees from -180 to 180";
    } else if (option == "--fill-light") {
        if (ParseInt(value, 0, kFillLightLimit, b.settings.fill.strength)) return true;
        error = "--fill-light takes a whole number from 0 to 100";
    }
    return false;
}

void RunQuickEditBatch(const QuickEditBatch& b, WorkImage& work) {
    QuickEditState state;
    state.settings = b.settings;
    WorkImage8 analysis;
    BalanceVariantCache cache;
    // A new cache with serial 1 means every measurement is made afresh on this picture.
    QuickEditSession session(state, work, analysis, cache, 1);
    if (b.auto_color) session.SetBalanceChoice(kAutoColorChoice);
    const std::function<void(WorkImage&)> change = session.Change();
    // An empty change means the settings leave the picture as it is.
    if (change) change(work);
}

}  // namespace pv::adjust
