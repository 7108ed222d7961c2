// The undo history's records and the on-disk layouts of stored states.
//
// HistoryRecord is one fixed block of 116 32-bit words. The same block serves
// as a stored record (the table of depth + 1 records), as the pending record
// (what the WorkImage holds now) and as the backup record (what the backup
// buffer holds now).
//
// UndoLocation is one entry of the table of slots in the undo file: six 32-bit
// words, kept sorted by offset, shared by every record whose pixels are equal.
//
// Undo file slot (little-endian), (width x height + 20) x 6 bytes:
//   0    8  time of writing, seconds since 1970
//   8  100  operation name, NUL-terminated
//   108  4  width
//   112  4  height
//   116  4  0
//   120     the WorkImage rows in memory order (bottom-up, blue, green, red)
//
// Backup file of the opened image (also the snapshot file layout):
//   0   10  "$TQ_FILE$" with its NUL
//   10   8  time of writing
//   18   4  width
//   22   4  height
//   26      the WorkImage rows in memory order
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sys/checked_size.h"

namespace pv::inline document {

inline constexpr int kDefaultUndoDepth = 10;
// Longest operation name a record keeps (plus its NUL).
inline constexpr int kHistoryNameMax = 99;
// Location of the state as opened: the backup file of the opened image.
inline constexpr int64_t kLocationOriginal = -1;
// Share request that moves the current position and stores nothing.
inline constexpr int64_t kLocationSelectCurrent = -50000;

inline constexpr char kOriginalStateName[] = "Original Image";

// File names inside the temporary folder.
inline constexpr char kSnapshotFilePrefix[] = "tq_Snapshot_44677812_";
inline constexpr int kUndoFileFirstNumber = 144839;
inline constexpr int kUndoFileNameAttempts = 10000;
// "tq_undofile_$<144839 + attempt>_temp.eraseme.undo"
std::string UndoFileName(int attempt);
// "tq_Snapshot_44677812_.original"
std::string OriginalBackupFileName();

struct HistoryRecord {
    int32_t width = 0;
    int32_t height = 0;
    int32_t numeric = 0;  // always 0
    char name[kHistoryNameMax + 1] = {};
    // Backup record: the backup buffer no longer holds this state.
    // Pending record: the WorkImage must be reloaded from disk on cancel.
    int32_t reload = 0;
    int32_t sequence = 0;
    // Backup record: bytes allocated for the backup buffer (low, high word).
    uint32_t alloc_size[2] = {};
    int32_t in_use = 0;
    // Offset of the slot in the undo file (low, high word); -1: the backup file
    // of the opened image.
    uint32_t location[2] = {};
    // Identity of the stored pixels: unique per stored state for the life of
    // the store, so a reused sequence number never passes for another state.
    uint32_t serial = 0;
    uint32_t reserved[80] = {};

    std::string_view Name() const { return std::string_view(name, strnlen(name, sizeof name)); }
    // Keeps at most kHistoryNameMax bytes, cut at a UTF-8 character boundary.
    void SetName(std::string_view text);

    int64_t Location() const { return int64_t(uint64_t(location[0]) | (uint64_t(location[1]) << 32)); }
    void SetLocation(int64_t loc) {
        location[0] = uint32_t(uint64_t(loc));
        location[1] = uint32_t(uint64_t(loc) >> 32);
    }
    uint64_t AllocSize() const { return uint64_t(alloc_size[0]) | (uint64_t(alloc_size[1]) << 32); }
    void SetAllocSize(uint64_t bytes) {
        alloc_size[0] = uint32_t(bytes);
        alloc_size[1] = uint32_t(bytes >> 32);
    }
};
static_assert(sizeof(HistoryRecord) == 116 * 4, "a history record is 116 words");

struct UndoLocation {
    uint32_t size[2] = {};    // slot size in bytes (low, high word)
    uint32_t offset[2] = {};  // slot offset in the undo file (low, high word)
    int32_t refcount = 0;
    uint32_t flags = 0;       // kSlotDamaged

    static constexpr uint32_t kSlotDamaged = 1;  // writing its pixels failed

    uint64_t Size() const { return uint64_t(size[0]) | (uint64_t(size[1]) << 32); }
    void SetSize(uint64_t v) {
        size[0] = uint32_t(v);
        size[1] = uint32_t(v >> 32);
    }
    uint64_t Offset() const { return uint64_t(offset[0]) | (uint64_t(offset[1]) << 32); }
    void SetOffset(uint64_t v) {
        offset[0] = uint32_t(v);
        offset[1] = uint32_t(v >> 32);
    }
    bool Damaged() const { return (flags & kSlotDamaged) != 0; }
};
static_assert(sizeof(UndoLocation) == 6 * 4, "a location entry is six words");

inline constexpr uint64_t kSlotHeaderBytes = 120;
inline constexpr uint64_t kImageFileHeaderBytes = 26;
inline constexpr char kImageFileTag[10] = "$TQ_FILE$";

// (width x height + 20) x 6, or nothing when it does not fit 63 bits.
std::optional<uint64_t> SlotSize(int64_t width, int64_t height);

struct StoredImageHeader {
    int64_t time = 0;
    std::string name;  // slot headers only
    int32_t width = 0;
    int32_t height = 0;
};

void EncodeSlotHeader(const StoredImageHeader& h, uint8_t out[kSlotHeaderBytes]);
// False when the sizes are not an acceptable picture.
bool DecodeSlotHeader(const uint8_t in[kSlotHeaderBytes], StoredImageHeader& h);

void EncodeImageFileHeader(const StoredImageHeader& h, uint8_t out[kImageFileHeaderBytes]);
// False when the tag is wrong or the sizes are not an acceptable picture.
bool DecodeImageFileHeader(const uint8_t in[kImageFileHeaderBytes], StoredImageHeader& h);

}  // namespace pv::document
