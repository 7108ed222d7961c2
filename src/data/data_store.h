// Data stores: the container format that carries the program's own pictures,
// documents and short texts, and the version and tutorial lists fetched from
// the web. A store maps names to members and keys to text values.
//
// Layout (all numbers little-endian, 32 bits):
//   check word   4 bytes   byte sum of everything after it, XOR kStoreFormatConstant
//   header      48 bytes   tag "PVS1", then 11 scrambled words (see StoreHeader)
//   member dir  12 bytes per member: name offset in the pool, size, position
//   text pairs   8 bytes per pair: key offset and value offset in the pool
//   name pool   zero-terminated entries; an entry starting with
//               kStoreTextMarker carries its text scrambled by itself
//   member data each member scrambled in 4096-byte blocks keyed by position
//
// Stores arrive over the network too, so every offset, size and count is
// checked against the store's length before it is used; a store that fails a
// check is refused with kStoreCorrupt.
//
// The scrambling hides nothing of value: it keeps the packed data from being
// read as plain text and is reproduced by the packer from the same constants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pv::inline data {

// Build constants shared by the packer and this reader.
inline constexpr uint32_t kStoreScrambleSeed = 0x7C3A91E5u;
inline constexpr uint32_t kStoreFormatConstant = 0x50565331u;
inline constexpr char kStoreTag[4] = {'P', 'V', 'S', '1'};
inline constexpr uint8_t kStoreTextMarker = 0x80;

inline constexpr size_t kStoreCheckWordSize = 4;
inline constexpr size_t kStoreHeaderSize = 48;
inline constexpr size_t kStoreMemberEntrySize = 12;
inline constexpr size_t kStorePairEntrySize = 8;
inline constexpr size_t kStoreBlockSize = 4096;
inline constexpr size_t kStoreSumPiece = 102400;  // file stores are summed in pieces

// LoadStore results.
inline constexpr int kStoreOk = 0;
inline constexpr int kStoreOutOfMemory = 1;
inline constexpr int kStoreCannotOpen = 2;
inline constexpr int kStoreCorrupt = 6;  // check word wrong or layout inconsistent

// Scramble domains: each kind of area draws its key stream from its own domain.
enum class StoreKeyDomain : uint32_t { kHeader = 1, kMembers = 2, kPairs = 3, kPool = 4, kText = 5, kBlock = 6 };

// XOR key stream; applying it twice restores the bytes.
void ScrambleStoreBytes(std::span<uint8_t> bytes, StoreKeyDomain domain, uint32_t key);
// Text scrambling that never produces or consumes a zero byte, so scrambled
// entries stay zero-terminated. `forward` scrambles, !forward unscrambles.
void ScrambleStoreText(std::span<uint8_t> text, uint32_t key, bool forward);
// Member bytes at `position` (relative to the data area), block by block.
void ScrambleStoreMember(std::span<uint8_t> bytes, uint32_t position);
// The word the check word must equal for the bytes after it.
uint32_t StoreCheckWord(uint32_t byte_sum);

// The 11 scrambled header words after the tag, in order.
struct StoreHeader {
    uint32_t member_count = 0;
    uint32_t pair_count = 0;
    uint32_t pool_size = 0;
    uint32_t base_offset = 0;  // start of the member data in the store
    uint32_t data_size = 0;    // bytes of member data
    uint32_t store_size = 0;   // the whole store, check word included
    uint32_t reserved[5] = {};
};

struct StoreMember {
    uint32_t position = 0;  // relative to the header's base offset
    uint32_t size = 0;
};

class DataStore {
public:
    // A store in memory the caller keeps alive (data embedded in the program).
    static DataStore OpenStore(const uint8_t* data, size_t size);
    // A store in memory the store owns (downloaded data).
    static DataStore OpenStore(std::vector<uint8_t> bytes);
    // A store in a file; nothing is read until LoadStore.
    static DataStore OpenStore(std::string path);

    // Reads and checks the header, the directories and the name pool.
    int LoadStore();
    bool loaded() const { return loaded_; }
    const StoreHeader& header() const { return header_; }

    // Value of the first pair whose key equals key (joined with ":" and the
    // sub-key when one is given); remembers the pair for GetNextText.
    std::optional<std::string> GetText(std::string_view key, std::string_view sub_key = {});
    // The next pair with that key after the remembered one.
    std::optional<std::string> GetNextText(std::string_view key, std::string_view sub_key = {});
    std::optional<StoreMember> FindMember(std::string_view name) const;
    // Reads and unscrambles member bytes; none if they lie outside the data area.
    std::optional<std::vector<uint8_t>> ReadMember(uint32_t position, uint32_t size) const;
    std::optional<std::vector<uint8_t>> ReadMember(const StoreMember& m) const {
        return ReadMember(m.position, m.size);
    }

private:
    struct Entry {
        std::string name;
        StoreMember member;
    };
    struct Pair {
        std::string key;
        std::string value;
    };

    DataStore() = default;
    bool ReadAt(uint64_t offset, std::span<uint8_t> out) const;
    int LoadChecked();
    std::optional<std::string> PoolEntry(const std::vector<uint8_t>& pool, uint32_t offset) const;
    std::optional<std::string> FindText(std::string_view name, size_t start);

    const uint8_t* mem_ = nullptr;
    size_t mem_size_ = 0;
    std::vector<uint8_t> owned_;
    bool owns_ = false;  // bytes live in owned_ (safe to copy or move)
    std::string path_;
    bool is_file_ = false;
    uint64_t size_ = 0;

    bool loaded_ = false;
    StoreHeader header_;
    std::vector<Entry> members_;
    std::vector<Pair> pairs_;
    size_t last_pair_ = SIZE_MAX;
};

}  // namespace pv::data
