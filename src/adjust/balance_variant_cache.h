// The four balance variants of the quick edit box (BuildQuickEditBalance,
// variants 0..3), each computed once per state of the picture and kept
// until the picture changes. The box's Auto Level and Auto Color buttons and
// the quick auto balance choices read their slots; the pro colour panel can
// hold one of its own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "adjust/balance_recipes.h"
#include "platform/sys/error_tag.h"

namespace pv::inline adjust {

class BalanceVariantCache {
public:
    static constexpr int kSlots = 4;

    // The variant's tables for the picture in state `serial` (any number that
    // changes whenever the picture does); measured on first use.
    const BalanceTables& Get(int variant, const WorkImage& work, WorkImage8& analysis, uint64_t serial) {
        Follow(serial);
        if (variant < 0 || variant >= kSlots) throw ErrorTag(Tag::Parameter, "BalanceVariantCache");
        std::optional<BalanceTables>& slot = slots_[size_t(variant)];
        if (!slot) slot = BuildQuickEditBalance(variant, work, analysis);
        return *slot;
    }
    // All four, measured on one refresh of the analysis image when none is held.
    void FillAll(const WorkImage& work, WorkImage8& analysis, uint64_t serial) {
        Follow(serial);
        bool all = true;
        for (const auto& s : slots_) all &= s.has_value();
        if (all) return;
        std::array<BalanceTables, 4> t = BuildQuickEditBalances(work, analysis);
        for (int i = 0; i < kSlots; ++i)
            if (!slots_[size_t(i)]) slots_[size_t(i)] = std::move(t[size_t(i)]);
    }
    bool Has(int variant) const { return variant >= 0 && variant < kSlots && slots_[size_t(variant)].has_value(); }
    const BalanceTables* Peek(int variant) const {
        return Has(variant) ? &*slots_[size_t(variant)] : nullptr;
    }
    void Clear() {
        for (auto& s : slots_) s.reset();
    }

private:
    void Follow(uint64_t serial) {
        if (serial != serial_) Clear();
        serial_ = serial;
    }
    std::array<std::optional<BalanceTables>, kSlots> slots_;
    uint64_t serial_ = ~uint64_t(0);
};

}  // namespace pv::adjust
