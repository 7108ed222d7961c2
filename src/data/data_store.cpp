/*
 * Reads a packed store from borrowed memory, an owned vector or a file: a check word, a header, a
 * member table, a key/value pair table, a text pool and then a data area. OpenStore only records
 * the source. LoadStore must succeed before any lookup, since GetText, GetNextText, FindMember and
 * ReadMember return nothing until then. The header after its tag, the three tables and each
 * member's bytes are XORed with a keystream chosen by a domain and a number, and pool texts
 * flagged by a marker byte are shifted once more. GetText and GetNextText share one cursor into
 * the pair table.
 */
#include "data/data_store.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <new>

namespace pv::inline data {

namespace {

// Mixes the seed, the domain and the key into one starting state, so each domain and key pair gets
// its own stream. A zero state is replaced because xorshift from zero yields zero forever.
uint32_t StreamState(StoreKeyDomain domain, uint32_t key) {
    uint32_t s = kStoreScrambleSeed ^ (static_cast<uint32_t>(domain) * 0x9E3779B9u) ^ (key * 0x85EBCA6Bu);
    s ^= s >> 16;
    s *= 0x7FEB352Du;
    s ^= s >> 15;
    return s ? s : 0x1234567u;  // xorshift must not start at zero
}

// Standard 32-bit xorshift step with shifts 13, 17 and 5; it updates the caller's state in place.
uint32_t NextStream(uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// Little-endian 32-bit read; the caller must supply four readable bytes.
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// XORs each byte with the top byte of the next stream word. Running it twice with the same domain
// and key restores the input, so one function both scrambles and unscrambles.
void ScrambleStoreBytes(std::span<uint8_t> bytes, StoreKeyDomain domain, uint32_t key) {
    uint32_t s = StreamState(domain, key);
    for (uint8_t& b : bytes) b ^= static_cast<uint8_t>(NextStream(s) >> 24);
}

// Shifts each nonzero byte around the range 1..255 by k, forward or back, so a text never gains a
// zero and stays terminated. k is drawn before the zero test, so a zero byte still consumes its
// stream word and later bytes keep their keys.
void ScrambleStoreText(std::span<uint8_t> text, uint32_t key, bool forward) {
    uint32_t s = StreamState(StoreKeyDomain::kText, key);
    for (uint8_t& b : text) {
        const unsigned k = NextStream(s) % 255u;
        if (b == 0) continue;  // never part of a text; left alone
        const unsigned v = b - 1u;
        b = static_cast<uint8_t>((forward ? (v + k) : (v + 255u - k)) % 255u + 1u);
    }
}

// Unscrambles in blocks of kStoreBlockSize, each keyed by its offset in the data area. Block edges
// are counted from `position`, so the member must be read from its start. With position 100 and
// 2.5 blocks of B bytes, the keys are 100, 100+B and 100+2B, and the last block is half size.
void ScrambleStoreMember(std::span<uint8_t> bytes, uint32_t position) {
    for (size_t at = 0; at < bytes.size(); at += kStoreBlockSize) {
        const size_t n = std::min(kStoreBlockSize, bytes.size() - at);
        ScrambleStoreBytes(bytes.subspan(at, n), StoreKeyDomain::kBlock,
                           static_cast<uint32_t>(position + at));
    }
}

uint32_t StoreCheckWord(uint32_t byte_sum) { return byte_sum ^ kStoreFormatConstant; }

DataStore DataStore::OpenStore(const uint8_t* data, size_t size) {
    DataStore st;
    st.mem_ = data;
    // A null pointer gives size 0, which LoadChecked rejects as too small.
    st.mem_size_ = data ? size : 0;
    return st;
}

DataStore DataStore::OpenStore(std::vector<uint8_t> bytes) {
    DataStore st;
    st.owned_ = std::move(bytes);
    st.owns_ = true;
    return st;
}

DataStore DataStore::OpenStore(std::string path) {
    DataStore st;
    st.path_ = std::move(path);
    st.is_file_ = true;
    return st;
}

bool DataStore::ReadAt(uint64_t offset, std::span<uint8_t> out) const {
    // Written as out.size() > size_ - offset rather than offset + out.size() > size_, so a huge
    // offset cannot wrap past the check. It relies on size_ being set by LoadChecked first.
    if (offset > size_ || out.size() > size_ - offset) return false;
    if (out.empty()) return true;
    if (is_file_) {
        // In file mode each read opens the file anew; no stream is kept open between calls.
        std::ifstream f(path_, std::ios::binary);
        if (!f) return false;
        f.seekg(static_cast<std::streamoff>(offset));
        f.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
        return f.gcount() == static_cast<std::streamsize>(out.size());
    }
    const uint8_t* base = owns_ ? owned_.data() : mem_;
    std::memcpy(out.data(), base + offset, out.size());
    return true;
}

int DataStore::LoadStore() {
    // Clears earlier results and the GetNextText cursor first, so a failed reload leaves nothing
    // from the old store visible.
    loaded_ = false;
    members_.clear();
    pairs_.clear();
    last_pair_ = SIZE_MAX;
    try {
        const int rc = LoadChecked();
        if (rc != kStoreOk) {
            members_.clear();
            pairs_.clear();
        }
        loaded_ = rc == kStoreOk;
        return rc;
    } catch (const std::bad_alloc&) {
        members_.clear();
        pairs_.clear();
        return kStoreOutOfMemory;
    }
}

std::optional<std::string> DataStore::PoolEntry(const std::vector<uint8_t>& pool, uint32_t offset) const {
    // The pool is known to end in a zero byte, so every entry is terminated.
    if (offset >= pool.size()) return std::nullopt;
    const char* p = reinterpret_cast<const char*>(pool.data()) + offset;
    std::string text(p);
    // A first byte carrying kStoreTextMarker flags a shifted text. The marker byte is dropped and
    // the rest is unshifted, keyed by the entry's pool offset.
    if (!text.empty() && static_cast<uint8_t>(text[0]) & kStoreTextMarker) {
        text.erase(0, 1);
        ScrambleStoreText({reinterpret_cast<uint8_t*>(text.data()), text.size()}, offset, false);
    }
    return text;
}

int DataStore::LoadChecked() {
    if (is_file_) {
        std::ifstream f(path_, std::ios::binary | std::ios::ate);
        if (!f) return kStoreCannotOpen;
        const std::streamoff end = f.tellg();
        if (end < 0) return kStoreCannotOpen;
        size_ = static_cast<uint64_t>(end);
    } else {
        size_ = owns_ ? owned_.size() : mem_size_;
    }
    // The 64-bit size is rejected above UINT32_MAX so every later offset fits the 32-bit header
    // fields.
    if (size_ < kStoreCheckWordSize + kStoreHeaderSize || size_ > UINT32_MAX) return kStoreCorrupt;

    // Check word against the byte sum of the rest, read in pieces.
    uint8_t word[4];
    if (!ReadAt(0, word)) return kStoreCorrupt;
    {
        // The sum wraps modulo 2^32. It covers every byte after the check word, including the
        // header.
        uint32_t sum = 0;
        // The buffer holds at most kStoreSumPiece bytes, so a large file is summed without being
        // held in memory.
        std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(kStoreSumPiece, size_)));
        if (is_file_) {
            std::ifstream f(path_, std::ios::binary);
            if (!f) return kStoreCannotOpen;
            f.seekg(kStoreCheckWordSize);
            uint64_t left = size_ - kStoreCheckWordSize;
            while (left > 0) {
                const size_t n = static_cast<size_t>(std::min<uint64_t>(left, piece.size()));
                f.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(n));
                if (f.gcount() != static_cast<std::streamsize>(n)) return kStoreCorrupt;
                for (size_t i = 0; i < n; ++i) sum += piece[i];
                left -= n;
            }
        } else {
            const uint8_t* base = owns_ ? owned_.data() : mem_;
            for (uint64_t i = kStoreCheckWordSize; i < size_; ++i) sum += base[i];
        }
        if (StoreCheckWord(sum) != Le32(word)) return kStoreCorrupt;
    }

    uint8_t head[kStoreHeaderSize];
    if (!ReadAt(kStoreCheckWordSize, head)) return kStoreCorrupt;
    // The four-byte tag is stored as is; only the header words after it are unscrambled, with key
    // 0.
    if (std::memcmp(head, kStoreTag, 4) != 0) return kStoreCorrupt;
    ScrambleStoreBytes(std::span<uint8_t>(head + 4, kStoreHeaderSize - 4), StoreKeyDomain::kHeader, 0);
    uint32_t w[11];
    for (int i = 0; i < 11; ++i) w[i] = Le32(head + 4 + 4 * i);
    StoreHeader h;
    h.member_count = w[0];
    h.pair_count = w[1];
    h.pool_size = w[2];
    h.base_offset = w[3];
    h.data_size = w[4];
    h.store_size = w[5];
    for (int i = 0; i < 5; ++i) h.reserved[i] = w[6 + i];

    // Every size in 64 bits: the tables must fit exactly before the data area,
    // and the data area must end where the store ends.
    const uint64_t members_at = kStoreCheckWordSize + kStoreHeaderSize;
    // Sums are taken in 64 bits so that huge counts cannot wrap. For example, with member_count 2
    // and pair_count 3, pairs_at is members_at + 2 entries, pool_at adds 3 pair entries, and
    // base_offset must equal pool_at + pool_size exactly.
    const uint64_t members_len = uint64_t(h.member_count) * kStoreMemberEntrySize;
    const uint64_t pairs_at = members_at + members_len;
    const uint64_t pairs_len = uint64_t(h.pair_count) * kStorePairEntrySize;
    const uint64_t pool_at = pairs_at + pairs_len;
    const uint64_t tables_end = pool_at + h.pool_size;
    if (h.store_size != size_) return kStoreCorrupt;
    if (tables_end > size_ || h.base_offset != tables_end) return kStoreCorrupt;
    if (uint64_t(h.base_offset) + h.data_size != size_) return kStoreCorrupt;

    std::vector<uint8_t> mdir(static_cast<size_t>(members_len));
    std::vector<uint8_t> pdir(static_cast<size_t>(pairs_len));
    std::vector<uint8_t> pool(h.pool_size);
    if (!ReadAt(members_at, mdir) || !ReadAt(pairs_at, pdir) || !ReadAt(pool_at, pool)) return kStoreCorrupt;
    // Each table is keyed by its own byte length, so tables scrambled for different counts do not
    // unscramble to valid data.
    ScrambleStoreBytes(mdir, StoreKeyDomain::kMembers, static_cast<uint32_t>(members_len));
    ScrambleStoreBytes(pdir, StoreKeyDomain::kPairs, static_cast<uint32_t>(pairs_len));
    ScrambleStoreBytes(pool, StoreKeyDomain::kPool, h.pool_size);
    // A final zero byte lets PoolEntry read any offset as a terminated text. An empty pool is
    // accepted only when no entry refers to it.
    if ((h.member_count || h.pair_count) && (pool.empty() || pool.back() != 0)) return kStoreCorrupt;

    std::vector<Entry> members;
    members.reserve(h.member_count);
    for (uint32_t i = 0; i < h.member_count; ++i) {
        const uint8_t* e = mdir.data() + size_t(i) * kStoreMemberEntrySize;
        // The first word of a member entry is the name's pool offset. The member must end inside
        // the data area.
        auto name = PoolEntry(pool, Le32(e));
        const StoreMember m{Le32(e + 8), Le32(e + 4)};
        if (!name || uint64_t(m.position) + m.size > h.data_size) return kStoreCorrupt;
        members.push_back({std::move(*name), m});
    }
    // Members must not share bytes (empty members may sit anywhere).
    std::vector<StoreMember> spans;
    for (const auto& e : members)
        if (e.member.size) spans.push_back(e.member);
    // After sorting by position, each span must end at or before the next one starts. For example,
    // {position 0, size 10} and {position 8, size 4} fail because 10 > 8.
    std::sort(spans.begin(), spans.end(),
              [](const StoreMember& a, const StoreMember& b) { return a.position < b.position; });
    for (size_t i = 1; i < spans.size(); ++i)
        if (uint64_t(spans[i - 1].position) + spans[i - 1].size > spans[i].position) return kStoreCorrupt;

    std::vector<Pair> pairs;
    pairs.reserve(h.pair_count);
    for (uint32_t i = 0; i < h.pair_count; ++i) {
        const uint8_t* e = pdir.data() + size_t(i) * kStorePairEntrySize;
        auto key = PoolEntry(pool, Le32(e));
        auto value = PoolEntry(pool, Le32(e + 4));
        if (!key || !value) return kStoreCorrupt;
        pairs.push_back({std::move(*key), std::move(*value)});
    }

    // State changes only after every check passes.
    header_ = h;
    members_ = std::move(members);
    pairs_ = std::move(pairs);
    return kStoreOk;
}

// Returns the first match at or after `start` and moves the shared cursor to it. A miss leaves the
// cursor where it was.
std::optional<std::string> DataStore::FindText(std::string_view name, size_t start) {
    for (size_t i = start; i < pairs_.size(); ++i) {
        if (pairs_[i].key == name) {
            last_pair_ = i;
            return pairs_[i].value;
        }
    }
    return std::nullopt;
}

namespace {
// Builds "key:sub_key", or just the key when sub_key is empty.
std::string JoinKey(std::string_view key, std::string_view sub_key) {
    std::string name(key);
    if (!sub_key.empty()) {
        name += ':';
        name += sub_key;
    }
    return name;
}
}  // namespace

std::optional<std::string> DataStore::GetText(std::string_view key, std::string_view sub_key) {
    if (!loaded_) return std::nullopt;
    // Always searches from the first pair, whatever the cursor holds.
    return FindText(JoinKey(key, sub_key), 0);
}

// Continues after the last match of any key. With pairs a=1, b=2, a=3, GetText("a") gives 1, and
// GetNextText("a") then gives 3 and after that nothing.
std::optional<std::string> DataStore::GetNextText(std::string_view key, std::string_view sub_key) {
    if (!loaded_) return std::nullopt;
    const size_t start = last_pair_ == SIZE_MAX ? 0 : last_pair_ + 1;
    return FindText(JoinKey(key, sub_key), start);
}

std::optional<StoreMember> DataStore::FindMember(std::string_view name) const {
    if (!loaded_) return std::nullopt;
    for (const auto& e : members_)
        if (e.name == name) return e.member;
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> DataStore::ReadMember(uint32_t position, uint32_t size) const {
    // `position` is relative to the data area, and the range is checked against data_size before
    // any allocation.
    if (!loaded_ || uint64_t(position) + size > header_.data_size) return std::nullopt;
    try {
        std::vector<uint8_t> bytes(size);
        if (!ReadAt(uint64_t(header_.base_offset) + position, bytes)) return std::nullopt;
        ScrambleStoreMember(bytes, position);
        return bytes;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace pv::data
