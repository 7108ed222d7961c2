/*
 * Implements the bit-packed pair-substitution format. BitReader and BitWriter move fields most
 * significant bit first. ExpandPairCodes checks the header, the tables and the whole code stream
 * before it allocates the output, and CompressPairCodes builds pairs greedily and writes the
 * smallest encoding it saw. Expansion reads the code stream twice: once to check codes and sum
 * lengths against the declared length, once to write bytes. Compression works on a sequence of
 * code numbers that shrinks each pass; symbols are the distinct input bytes, and each new pair
 * takes the next code after the symbols and all earlier pairs.
 */
#include "data/pair_codec.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace pv::inline data {

namespace {

// Header size in bits, field by field as laid out in pair_codec.h (75 in all); both the reader's
// up-front check and PackedBits count it.
constexpr unsigned kHeaderBits = 8 + 3 + 8 + 16 + 32 + 8;

// Reads fields most significant bit first; every read is checked against the
// bits that remain.
class BitReader {
public:
    // total_ is the stream length in bits; position and remaining count bits, not bytes.
    explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes), total_(uint64_t(bytes.size()) * 8) {}

    uint64_t remaining() const { return total_ - pos_; }
    uint64_t position() const { return pos_; }
    void Seek(uint64_t pos) { pos_ = pos; }

    // n in 0..32; false when fewer than n bits remain.
    bool Read(unsigned n, uint32_t& value) {
        // Comparing against remaining() keeps every later ReadUnchecked inside bytes_.
        if (n > remaining()) return false;
        value = ReadUnchecked(n);
        return true;
    }
    // Caller has checked that n bits remain.
    uint32_t ReadUnchecked(unsigned n) {
        // Each step takes at most the bits left in the current byte. Example: at bit position 6, a
        // 4-bit read takes the low 2 bits of this byte, then the top 2 bits of the next, shifting
        // the first part left. v is 64-bit, so the shifts cannot lose bits before the final cast,
        // and n of 0 returns 0.
        uint64_t v = 0;
        while (n > 0) {
            const unsigned bit = static_cast<unsigned>(pos_ & 7);
            const unsigned take = std::min(n, 8u - bit);
            const unsigned byte = bytes_[static_cast<size_t>(pos_ >> 3)];
            v = (v << take) | ((byte >> (8u - bit - take)) & ((1u << take) - 1u));
            pos_ += take;
            n -= take;
        }
        return static_cast<uint32_t>(v);
    }

private:
    std::span<const uint8_t> bytes_;
    uint64_t total_;
    uint64_t pos_ = 0;
};

// Gathers bits most significant first into acc_ and appends a byte each time eight have gathered,
// the mirror of BitReader.
class BitWriter {
public:
    void Write(unsigned n, uint32_t value) {
        // Emits the low n bits of value, highest first; any higher bits of value are ignored.
        for (unsigned i = n; i-- > 0;) {
            acc_ = static_cast<uint8_t>((acc_ << 1) | ((value >> i) & 1u));
            if (++fill_ == 8) {
                out_.push_back(acc_);
                acc_ = 0;
                fill_ = 0;
            }
        }
    }
    std::vector<uint8_t> Finish() {
        // A partial last byte is left-aligned with zero padding: three pending bits 101 become
        // 10100000. Afterwards the writer is empty again.
        if (fill_) out_.push_back(static_cast<uint8_t>(acc_ << (8 - fill_)));
        fill_ = 0;
        acc_ = 0;
        return std::move(out_);
    }
    void Reserve(size_t bytes) { out_.reserve(bytes); }

private:
    std::vector<uint8_t> out_;
    uint8_t acc_ = 0;
    unsigned fill_ = 0;
};

// Bits needed to hold max_value, never less than 1: 0 and 1 give 1, 5 gives 3, 255 gives 8, 256
// gives 9.
unsigned BitWidth(uint32_t max_value) {
    unsigned w = 1;
    while (w < 32 && (max_value >> w) != 0) ++w;
    return w;
}

// Stores the reason only when the caller passed a string, then returns none, so each check ends in
// one return.
std::optional<std::vector<uint8_t>> Fail(std::string* error, const char* why) {
    if (error) *error = why;
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<uint8_t>> ExpandPairCodes(std::span<const uint8_t> packed, std::string* error) {
    BitReader in(packed);
    // The header fields below are read unchecked because this one test covers all of their bits.
    if (in.remaining() < kHeaderBits) return Fail(error, "truncated header");
    const unsigned width = in.ReadUnchecked(8);
    unsigned symbol_width = in.ReadUnchecked(3);
    uint32_t symbol_count = in.ReadUnchecked(8);
    const uint32_t pair_count = in.ReadUnchecked(16);
    const uint64_t out_len = in.ReadUnchecked(32);
    in.ReadUnchecked(8);  // reserved
    // The 3-bit and 8-bit fields cannot hold 8 and 256, so 0 encodes those values;
    // CompressPairCodes writes them that way.
    if (symbol_width == 0) symbol_width = 8;
    if (symbol_count == 0) symbol_count = 256;
    if (width == 0 || width > 32) return Fail(error, "code width out of range");
    // Refused before the tables are read, so no allocation ever depends on an oversized declared
    // length.
    if (out_len > kPairCodecMaxOutput) return Fail(error, "declared length too large");

    // symbol_count is at most 256, so the fixed array below always fits.
    if (in.remaining() < uint64_t(symbol_count) * symbol_width) return Fail(error, "truncated symbol table");
    uint8_t symbols[256];
    for (uint32_t i = 0; i < symbol_count; ++i) symbols[i] = static_cast<uint8_t>(in.ReadUnchecked(symbol_width));

    const uint64_t code_limit = uint64_t(symbol_count) + pair_count;  // codes must be below this
    // The whole pair table is length-checked first so each half can be read unchecked. A half may
    // name any symbol or any pair, later ones included, which is why cycles are checked next.
    if (in.remaining() < uint64_t(pair_count) * 2 * width) return Fail(error, "truncated pair table");
    std::vector<uint32_t> halves(size_t(pair_count) * 2);
    for (uint32_t& h : halves) {
        h = in.ReadUnchecked(width);
        if (h >= code_limit) return Fail(error, "pair code out of range");
    }

    // Expanded length of every pair, in dependency order (explicit stack, so
    // deep chains cannot exhaust the call stack). A pair met again while its
    // own expansion is in progress is a cycle. Lengths saturate above the cap.
    const uint64_t saturate = kPairCodecMaxOutput + 1;
    // length[k] holds the expanded byte count of pair k once state[k] is 2.
    std::vector<uint64_t> length(pair_count, 0);
    std::vector<uint8_t> state(pair_count, 0);  // 0 new, 1 in progress, 2 done
    auto code_length = [&](uint32_t c) -> uint64_t { return c < symbol_count ? 1 : length[c - symbol_count]; };
    std::vector<uint32_t> stack;
    // Post-order walk: a pair is marked in progress and its pair halves are pushed; when it is on
    // top again, its halves are finished and its length is their sum. A pair pushed twice is
    // popped as already done the second time.
    for (uint32_t root = 0; root < pair_count; ++root) {
        if (state[root] == 2) continue;
        stack.push_back(root);
        while (!stack.empty()) {
            const uint32_t k = stack.back();
            if (state[k] == 2) {
                stack.pop_back();
            } else if (state[k] == 1) {
                // Saturation keeps every length at most the cap plus one, so the sum of two never
                // overflows; a chain of pairs that doubles in length at each level stops growing
                // there.
                length[k] = std::min(saturate, code_length(halves[2 * k]) + code_length(halves[2 * k + 1]));
                state[k] = 2;
                stack.pop_back();
            } else {
                state[k] = 1;
                // Half 1 is pushed before half 0, so half 0 ends up on top and is walked first.
                for (int half = 1; half >= 0; --half) {
                    const uint32_t c = halves[2 * k + half];
                    if (c < symbol_count) continue;
                    const uint32_t child = c - symbol_count;
                    if (state[child] == 1) return Fail(error, "pair refers to itself");
                    if (state[child] == 0) stack.push_back(child);
                }
            }
        }
    }

    uint32_t code_count = 0;
    // Read rather than ReadUnchecked, since no earlier check covers this field.
    if (!in.Read(32, code_count)) return Fail(error, "truncated code count");
    if (in.remaining() < uint64_t(code_count) * width) return Fail(error, "truncated codes");
    // Every code expands to at least one byte, so more codes than declared bytes can never match.
    if (code_count > out_len) return Fail(error, "expanded length differs from the declared length");

    // First pass: check every code and the total length, stopping as soon as
    // it passes the declared length.
    const uint64_t codes_at = in.position();
    // Stopping at the first excess keeps total below the declared length plus one saturated
    // length, so it cannot overflow.
    uint64_t total = 0;
    for (uint32_t i = 0; i < code_count; ++i) {
        const uint32_t c = in.ReadUnchecked(width);
        if (c >= code_limit) return Fail(error, "code out of range");
        total += code_length(c);
        if (total > out_len) return Fail(error, "expanded length differs from the declared length");
    }
    // Exact equality means the second pass writes exactly out.size() bytes and needs no bounds
    // checks.
    if (total != out_len) return Fail(error, "expanded length differs from the declared length");

    // Second pass: expand. A pair expanded once is copied from its first
    // place afterwards.
    std::vector<uint8_t> out(static_cast<size_t>(out_len));
    // first_at[k] is the output offset where pair k was first expanded, or UINT64_MAX while it has
    // not been.
    std::vector<uint64_t> first_at(pair_count, UINT64_MAX);
    size_t at = 0;
    in.Seek(codes_at);
    for (uint32_t i = 0; i < code_count; ++i) {
        // Halves are pushed second first, so the first half pops first and bytes come out left to
        // right.
        stack.assign(1, in.ReadUnchecked(width));
        while (!stack.empty()) {
            const uint32_t c = stack.back();
            stack.pop_back();
            if (c < symbol_count) {
                out[at++] = symbols[c];
                continue;
            }
            const uint32_t k = c - symbol_count;
            // The earlier copy is complete by now: a pair's expansion ends before anything pushed
            // before it pops, and a pair cannot be met inside its own expansion because cycles
            // were refused. The source range ends at or before at, so the memcpy ranges never
            // overlap.
            if (first_at[k] != UINT64_MAX) {
                const size_t n = static_cast<size_t>(length[k]);
                std::memcpy(out.data() + at, out.data() + first_at[k], n);
                at += n;
                continue;
            }
            first_at[k] = at;
            stack.push_back(halves[2 * k + 1]);
            stack.push_back(halves[2 * k]);
        }
    }
    return out;
}

namespace {

// Limit on the number of pairs created, well below what the 16-bit pair count field can hold.
constexpr uint32_t kMaxPairs = 16383;

// Puts the first code in the high word, so sorted keys group by first code.
uint64_t PairKey(uint32_t a, uint32_t b) { return uint64_t(a) << 32 | b; }

// Size in bits of the encoding the writer at the end would produce; it is used to pick the best
// pass. Example: 2 symbols of width 7, no pairs, 10 codes gives code width 1 and 75 + 14 + 0 + 32
// + 10 = 131 bits.
uint64_t PackedBits(uint32_t symbols, unsigned symbol_width, size_t pairs, size_t codes) {
    const uint32_t max_code = static_cast<uint32_t>(symbols + pairs - 1);
    const uint64_t w = BitWidth(max_code);
    return kHeaderBits + uint64_t(symbols) * symbol_width + pairs * 2 * w + 32 + codes * w;
}

}  // namespace

std::vector<uint8_t> CompressPairCodes(std::span<const uint8_t> text) {
    // Keeps the declared length within what ExpandPairCodes accepts and within the 32-bit length
    // field.
    if (text.size() > kPairCodecMaxOutput) throw std::length_error("text too long for pair-substitution packing");

    // Symbols: the byte values that occur, in ascending order.
    bool used[256] = {};
    for (uint8_t b : text) used[b] = true;
    std::vector<uint8_t> symbols;
    uint32_t index_of[256] = {};
    for (unsigned b = 0; b < 256; ++b)
        if (used[b]) {
            index_of[b] = static_cast<uint32_t>(symbols.size());
            symbols.push_back(static_cast<uint8_t>(b));
        }
    // Empty input still gets one symbol, so symbol_count is nonzero and BitWidth has a value; it
    // is then written with zero codes.
    if (symbols.empty()) symbols.push_back(0);
    const auto symbol_count = static_cast<uint32_t>(symbols.size());
    // Symbols are ascending, so the last one is the largest byte present: bytes up to 'z' need 7
    // bits.
    const unsigned symbol_width = BitWidth(symbols.back());

    std::vector<uint32_t> seq(text.size());
    // seq holds symbol indices, not byte values: codes 0..N-1 are symbols and N onward are pairs.
    for (size_t i = 0; i < text.size(); ++i) seq[i] = index_of[text[i]];

    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    // best_seq, best_pairs and best_bits record the smallest encoding seen so far, starting with
    // no pairs at all.
    std::vector<uint32_t> best_seq = seq;
    size_t best_pairs = 0;
    uint64_t best_bits = PackedBits(symbol_count, symbol_width, 0, seq.size());

    std::vector<uint64_t> keys;
    std::vector<std::pair<uint32_t, uint64_t>> candidates;  // count, key
    std::vector<uint64_t> chosen;                            // sorted keys of this pass
    std::vector<uint32_t> chosen_index;
    std::vector<uint8_t> is_first;
    std::vector<uint32_t> next;
    // Set after a pass in which no chosen pair survived, so the next pass takes only the top
    // candidate.
    bool single = false;

    while (pairs.size() < kMaxPairs && seq.size() >= 2) {
        // Count adjacent pairs.
        // In a run of one code, pairs of it overlap: "aaaa" holds two, not three.
        keys.clear();
        // same_at is the index of the last counted pair of two equal codes; a pair starting right
        // after it overlaps it and is skipped.
        size_t same_at = SIZE_MAX;
        for (size_t i = 0; i + 1 < seq.size(); ++i) {
            if (seq[i] == seq[i + 1]) {
                if (same_at != SIZE_MAX && same_at + 1 == i) {
                    same_at = SIZE_MAX;
                    continue;
                }
                same_at = i;
            }
            keys.push_back(PairKey(seq[i], seq[i + 1]));
        }
        // Sorting makes equal keys adjacent so their runs can be counted; only pairs seen at least
        // three times become candidates.
        std::sort(keys.begin(), keys.end());
        candidates.clear();
        for (size_t i = 0; i < keys.size();) {
            size_t j = i + 1;
            while (j < keys.size() && keys[j] == keys[i]) ++j;
            if (j - i >= 3) candidates.push_back({static_cast<uint32_t>(j - i), keys[i]});
            i = j;
        }
        if (candidates.empty()) break;
        // Most frequent first, with ties going to the smaller key, so the order is fully
        // determined.
        std::sort(candidates.begin(), candidates.end(),
                  [](const auto& x, const auto& y) { return x.first != y.first ? x.first > y.first : x.second < y.second; });

        // The most frequent pairs of this pass: those at least half as
        // frequent as the top one, a growing number per pass.
        const size_t room = kMaxPairs - pairs.size();
        // Example: with 40 pairs made and enough room, up to 20 are chosen; the first pass takes
        // up to 16.
        const size_t per_pass = single ? 1 : std::min(room, std::max<size_t>(16, pairs.size() / 2));
        // A top count of 40 admits candidates seen at least 20 times.
        const uint32_t floor = std::max<uint32_t>(3, candidates[0].first / 2);
        chosen.clear();
        for (const auto& [count, key] : candidates) {
            if (chosen.size() >= per_pass || count < floor) break;
            chosen.push_back(key);
        }
        std::sort(chosen.begin(), chosen.end());
        // This pass numbers its pairs from base, the first unused code. Every code in seq is below
        // base, so is_first needs only base entries.
        const uint32_t base = symbol_count + static_cast<uint32_t>(pairs.size());
        is_first.assign(base, 0);
        // is_first marks codes that start a chosen pair, so most positions skip the binary search.
        for (uint64_t key : chosen) is_first[key >> 32] = 1;

        // Replace left to right; count how often each new pair was used.
        std::vector<uint32_t> uses(chosen.size(), 0);
        next.clear();
        next.reserve(seq.size());
        // Once a pair is taken, its second code cannot start another pair, so overlapping choices
        // can take uses from each other and end with fewer uses than counted.
        for (size_t i = 0; i < seq.size();) {
            if (i + 1 < seq.size() && is_first[seq[i]]) {
                const uint64_t key = PairKey(seq[i], seq[i + 1]);
                auto it = std::lower_bound(chosen.begin(), chosen.end(), key);
                if (it != chosen.end() && *it == key) {
                    const auto k = static_cast<uint32_t>(it - chosen.begin());
                    ++uses[k];
                    // Temporary code base + k, with k the index in chosen; renumbered below.
                    next.push_back(base + k);
                    i += 2;
                    continue;
                }
            }
            next.push_back(seq[i]);
            ++i;
        }

        // A pair used fewer than three times costs as much as it saves: put
        // its two codes back and number the kept pairs densely.
        chosen_index.assign(chosen.size(), UINT32_MAX);
        uint32_t kept = 0;
        for (size_t k = 0; k < chosen.size(); ++k)
            if (uses[k] >= 3) {
                // Kept pairs get consecutive codes in chosen order, the same order they are
                // appended to pairs, so code symbol_count + j always names pairs[j].
                chosen_index[k] = base + kept++;
                pairs.push_back({static_cast<uint32_t>(chosen[k] >> 32), static_cast<uint32_t>(chosen[k])});
            }
        seq.clear();
        for (uint32_t c : next) {
            if (c < base) {
                seq.push_back(c);
            } else if (chosen_index[c - base] != UINT32_MAX) {
                seq.push_back(chosen_index[c - base]);
            } else {
                // A dropped pair's temporary code becomes its two original codes again, both below
                // base.
                seq.push_back(static_cast<uint32_t>(chosen[c - base] >> 32));
                seq.push_back(static_cast<uint32_t>(chosen[c - base]));
            }
        }
        // When nothing was kept, seq and pairs are as they were before this pass; one retry with a
        // single pair follows, and a second failure ends the search.
        if (kept == 0) {
            if (single) break;
            single = true;  // overlapping choices spoilt each other; try the top pair alone
            continue;
        }
        single = false;

        // A pass can make the encoding larger, since each pair adds two table codes and may widen
        // every code; only a strictly smaller size replaces the best.
        const uint64_t bits = PackedBits(symbol_count, symbol_width, pairs.size(), seq.size());
        if (bits < best_bits) {
            best_bits = bits;
            best_pairs = pairs.size();
            best_seq = seq;
        }
    }

    // Pairs are only ever added, and a pair refers to earlier codes only, so
    // the best pass's pairs are a prefix of the list.
    const uint32_t code_max = static_cast<uint32_t>(symbol_count + best_pairs - 1);
    // With 3 symbols and 5 best pairs, code_max is 7 and the width is 3 bits.
    const unsigned width = BitWidth(code_max);
    BitWriter out;
    out.Reserve(static_cast<size_t>(best_bits / 8 + 1));
    out.Write(8, width);
    // 8 and 256 go out as 0, as the reader expects.
    out.Write(3, symbol_width == 8 ? 0 : symbol_width);
    out.Write(8, symbol_count == 256 ? 0 : symbol_count);
    out.Write(16, static_cast<uint32_t>(best_pairs));
    // Fits in 32 bits because of the length check at entry.
    out.Write(32, static_cast<uint32_t>(text.size()));
    out.Write(8, 0);
    for (uint8_t s : symbols) out.Write(symbol_width, s);
    for (size_t k = 0; k < best_pairs; ++k) {
        out.Write(width, pairs[k].first);
        out.Write(width, pairs[k].second);
    }
    out.Write(32, static_cast<uint32_t>(best_seq.size()));
    for (uint32_t c : best_seq) out.Write(width, c);
    return out.Finish();
}

}  // namespace pv::data
