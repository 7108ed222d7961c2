// Named data in a store: a text pair names a member, and the member holds
// either a plain Windows bitmap ("BM") or pair-substitution packed bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/data_store.h"

namespace pv::inline data {

// GetText(key, sub_key) gives the member name; the member is read and, unless
// its bytes start with "BM", expanded with ExpandPairCodes. None when the key,
// the member or the expansion is missing or bad.
std::optional<std::vector<uint8_t>> LoadNamedData(DataStore& store, std::string_view key,
                                                  std::string_view sub_key = {});

}  // namespace pv::data
