// Pair-substitution compression: the packed form of the help documents and
// of compressed bitmaps in the data stores.
//
// Bit layout (most significant bit first in each byte; a field of several
// bits is assembled most significant bit first):
//   code width W   8 bits   width of every code and of each pair half (1..32)
//   symbol width   3 bits   width of a symbol value; 0 means 8
//   symbol count   8 bits   number of symbols N; 0 means 256
//   pair count    16 bits   number of pairs P
//   output length 32 bits   length of the expanded bytes
//   reserved       8 bits
//   symbols       N x symbol width   byte value of symbol 0 .. N-1
//   pairs         P x 2W             first and second code of pair 0 .. P-1
//   code count    32 bits   number C of codes that follow
//   codes         C x W
// A code below N stands for that symbol's byte; code N + k stands for pair k,
// that is for its first code followed by its second code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pv::inline data {

// Largest expanded length accepted; a stream that declares more is refused
// before anything is allocated.
inline constexpr uint64_t kPairCodecMaxOutput = uint64_t(64) << 20;

// Expands a packed stream. Refuses (none, with a reason in *error when given)
// truncated fields, a code width of 0 or above 32, codes and pair halves out
// of range, pairs that refer to themselves directly or through other pairs,
// a declared length above kPairCodecMaxOutput, and codes whose expansion is
// not exactly the declared length. Work and memory are bounded by the
// declared length and the input size.
std::optional<std::vector<uint8_t>> ExpandPairCodes(std::span<const uint8_t> packed, std::string* error = nullptr);

// Compresses bytes into the format above (greedy: the most frequent adjacent
// pairs are replaced pass after pass, with a limit on the number of pairs).
// ExpandPairCodes of the result gives back exactly `text`. Throws
// std::length_error for input longer than kPairCodecMaxOutput.
std::vector<uint8_t> CompressPairCodes(std::span<const uint8_t> text);

}  // namespace pv::data
