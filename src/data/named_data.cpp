/*
 * Follows one chain from text entry to member name to member bytes; the first failing step returns
 * none, and a member shorter than two bytes always goes to ExpandPairCodes.
 */
#include "data/named_data.h"

#include "data/pair_codec.h"

namespace pv::inline data {

std::optional<std::vector<uint8_t>> LoadNamedData(DataStore& store, std::string_view key, std::string_view sub_key) {
    const auto name = store.GetText(key, sub_key);
    if (!name) return std::nullopt;
    const auto member = store.FindMember(*name);
    if (!member) return std::nullopt;
    auto bytes = store.ReadMember(*member);
    if (!bytes) return std::nullopt;
    if (bytes->size() >= 2 && (*bytes)[0] == 'B' && (*bytes)[1] == 'M') return bytes;
    return ExpandPairCodes(*bytes);
}

}  // namespace pv::data
