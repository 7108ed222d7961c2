// libFuzzer target: pair-substitution expansion over arbitrary bytes. A
// stream is either refused with a reason or expands to exactly its declared
// length within the cap; whatever expands must compress and expand back to
// itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/pair_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A private copy of exactly `size` bytes, so any over-read hits the
    // sanitizer's redzone.
    const std::vector<uint8_t> bytes(data, data + size);
    std::string error;
    const auto out = pv::ExpandPairCodes(bytes, &error);
    if (!out) {
        if (error.empty()) abort();
        return 0;
    }
    if (size < 10) abort();  // the header alone is 75 bits
    const uint64_t declared = uint64_t(bytes[4] & 0x1F) << 27 | uint64_t(bytes[5]) << 19 | uint64_t(bytes[6]) << 11 |
                              uint64_t(bytes[7]) << 3 | bytes[8] >> 5;
    if (out->size() != declared || declared > pv::kPairCodecMaxOutput) abort();
    if (out->size() <= 65536) {
        const auto again = pv::ExpandPairCodes(pv::CompressPairCodes(*out));
        if (!again || *again != *out) abort();
    }
    return 0;
}
