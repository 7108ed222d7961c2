// The theme store and the help store, packed at build time and carried in the
// program as read-only data (target pictavio_stores). Open them with
// DataStore::OpenStore(span.data(), span.size()); the bytes live as long as
// the program.
#pragma once

#include <cstdint>
#include <span>

namespace pv::inline data {

std::span<const uint8_t> EmbeddedThemeStore();
std::span<const uint8_t> EmbeddedHelpStore();

}  // namespace pv::data
