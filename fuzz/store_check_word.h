// Shared by the fuzz targets that read data stores: a copy of the input
// with its check word made right, so the checks behind the word see the
// mutated headers, directories and records too.
#pragma once

#include <cstdint>
#include <vector>

#include "data/data_store.h"

inline bool FixStoreCheckWord(std::vector<uint8_t>& bytes) {
    if (bytes.size() < 4) return false;
    uint32_t sum = 0;
    for (size_t i = 4; i < bytes.size(); ++i) sum += bytes[i];
    const uint32_t check = pv::StoreCheckWord(sum);
    for (int i = 0; i < 4; ++i) bytes[size_t(i)] = static_cast<uint8_t>(check >> (8 * i));
    return true;
}
