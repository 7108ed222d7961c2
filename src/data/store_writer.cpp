/*
 * Lays out a store as one byte buffer: a check word, the tag and a scrambled header of 32-bit
 * words, the member and pair directories, the shared name pool, then the member data. Names and
 * texts go through Pool, which merges equal texts and returns the pool offsets that the
 * directories hold. Each region is scrambled on its own before it is appended. The check word
 * covers every byte after it, so it is computed and written last.
 */
#include "data/store_writer.h"

#include <stdexcept>
#include <unordered_map>

#include "data/data_store.h"

namespace pv::inline data {

namespace {

// Little-endian: 0x11223344 is written as 44 33 22 11.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Pool entries end in a zero byte, so an embedded zero would cut a text short; the text is refused
// when it is added, not at Build.
void CheckText(const std::string& text, const char* what) {
    if (text.find('\0') != std::string::npos)
        throw std::invalid_argument(std::string("store ") + what + " holds a zero byte");
}

// Name pool under construction. Every entry is stored marked and scrambled
// by itself (keyed by its offset); equal texts share one entry.
class Pool {
public:
    // Returns the offset of the entry's marker byte; a repeated text returns the first entry's
    // offset without growing the pool.
    uint32_t Add(const std::string& text) {
        auto it = offsets_.find(text);
        if (it != offsets_.end()) return it->second;
        // The 2 counts the marker and the terminating zero; every offset must fit in 32 bits.
        if (bytes_.size() + text.size() + 2 > UINT32_MAX) throw std::length_error("store name pool too large");
        const auto at = static_cast<uint32_t>(bytes_.size());
        bytes_.push_back(kStoreTextMarker);
        const size_t from = bytes_.size();
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        // Only the text bytes are scrambled at this step, with the entry's own offset as the key
        // argument; the whole pool is scrambled again in Build.
        ScrambleStoreText(std::span<uint8_t>(bytes_.data() + from, text.size()), at, true);
        bytes_.push_back(0);
        offsets_.emplace(text, at);
        return at;
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    std::unordered_map<std::string, uint32_t> offsets_;
};

}  // namespace

void StoreWriter::AddMember(std::string name, std::vector<uint8_t> bytes) {
    CheckText(name, "member name");
    members_.push_back({std::move(name), std::move(bytes)});
}

void StoreWriter::AddText(std::string key, std::string value) {
    CheckText(key, "text key");
    CheckText(value, "text value");
    texts_.push_back({std::move(key), std::move(value)});
}

bool StoreWriter::HasMember(const std::string& name) const {
    for (const auto& m : members_)
        if (m.name == name) return true;
    return false;
}

std::vector<uint8_t> StoreWriter::Build() const {
    Pool pool;
    std::vector<uint8_t> mdir, pdir;
    mdir.reserve(members_.size() * kStoreMemberEntrySize);
    pdir.reserve(texts_.size() * kStorePairEntrySize);

    uint64_t data_size = 0;
    // Data offsets are the running sum of earlier member sizes, so they are relative to the start
    // of the data region, which the header's base word locates.
    for (const auto& m : members_) {
        const uint32_t name = pool.Add(m.name);
        // Checked before sizes and offsets are narrowed to 32 bits.
        if (data_size + m.bytes.size() > UINT32_MAX) throw std::length_error("store member data too large");
        Put32(mdir, name);
        Put32(mdir, static_cast<uint32_t>(m.bytes.size()));
        Put32(mdir, static_cast<uint32_t>(data_size));
        data_size += m.bytes.size();
    }
    // Members are pooled first, then texts; a string used both as a member name and as a text
    // shares one entry.
    for (const auto& t : texts_) {
        Put32(pdir, pool.Add(t.key));
        Put32(pdir, pool.Add(t.value));
    }

    // base is the file offset where member data starts.
    const uint64_t base = kStoreCheckWordSize + kStoreHeaderSize + uint64_t(mdir.size()) + pdir.size() +
                          pool.bytes().size();
    const uint64_t total = base + data_size;
    if (total > UINT32_MAX) throw std::length_error("store larger than 4 GiB");

    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(total));
    // A zero placeholder keeps every offset final until the checksum overwrites it at the end.
    Put32(out, 0);  // check word, sealed last
    for (char c : kStoreTag) out.push_back(static_cast<uint8_t>(c));
    std::vector<uint8_t> words;
    // Word order: member count, text count, pool size, data start, data size, total size, then
    // five zeros.
    for (uint32_t w : {static_cast<uint32_t>(members_.size()), static_cast<uint32_t>(texts_.size()),
                       static_cast<uint32_t>(pool.bytes().size()), static_cast<uint32_t>(base),
                       static_cast<uint32_t>(data_size), static_cast<uint32_t>(total), 0u, 0u, 0u, 0u, 0u})
        Put32(words, w);
    // The header uses a fixed key argument of 0, while the directories and the pool below use
    // their own byte sizes.
    ScrambleStoreBytes(words, StoreKeyDomain::kHeader, 0);
    out.insert(out.end(), words.begin(), words.end());

    // A copy, because Pool exposes its bytes only as const.
    std::vector<uint8_t> scrambled_pool = pool.bytes();
    ScrambleStoreBytes(mdir, StoreKeyDomain::kMembers, static_cast<uint32_t>(mdir.size()));
    ScrambleStoreBytes(pdir, StoreKeyDomain::kPairs, static_cast<uint32_t>(pdir.size()));
    ScrambleStoreBytes(scrambled_pool, StoreKeyDomain::kPool, static_cast<uint32_t>(scrambled_pool.size()));
    out.insert(out.end(), mdir.begin(), mdir.end());
    out.insert(out.end(), pdir.begin(), pdir.end());
    out.insert(out.end(), scrambled_pool.begin(), scrambled_pool.end());

    // Each member is scrambled with its offset in the data region as the key argument, the same
    // offset written into its directory entry.
    uint32_t position = 0;
    for (const auto& m : members_) {
        const size_t at = out.size();
        out.insert(out.end(), m.bytes.begin(), m.bytes.end());
        ScrambleStoreMember(std::span<uint8_t>(out.data() + at, m.bytes.size()), position);
        position += static_cast<uint32_t>(m.bytes.size());
    }

    // The sum wraps modulo 2^32 and skips the first four bytes, which receive the result.
    uint32_t sum = 0;
    for (size_t i = kStoreCheckWordSize; i < out.size(); ++i) sum += out[i];
    const uint32_t check = StoreCheckWord(sum);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(check >> (8 * i));
    return out;
}

}  // namespace pv::data
