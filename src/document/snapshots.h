// Snapshots: full-resolution copies of the working picture kept in files of
// the document's private temporary folder for the life of the document, at
// most nine in a ring, each with a small 8-bit thumbnail. The backup file of
// the opened picture (written by the undo store) has the same layout and is
// read back through StoredImageFile as well.
//
// Files (in the folder given to the ring, made with O_EXCL, mode 0600):
//   "tq_Snapshot_44677812_<n>.snapshot"        the picture: a 26-byte header
//        ("$TQ_FILE$\0", time, width, height) and the WorkImage rows
//   "tq_Snapshot_44677812_<n>.snapshot_thumb"  4-byte width, 4-byte height and
//        the thumbnail rows in WorkImage8 layout
// A new snapshot is written under a temporary name and renamed over the slot
// only when complete, so a failed write keeps the snapshot that was there.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "document/history_record.h"
#include "document/image.h"
#include "document/temp_files.h"
#include "platform/sys/progress.h"

namespace pv::inline document {

inline constexpr int kSnapshotSlots = 9;
inline constexpr int kSnapshotThumbSide = 100;

// Texts of taking a snapshot.
inline constexpr char kSnapshotErrorCaption[] = "Snapshot Error";
inline constexpr char kSnapshotOpenErrorText[] = "Could not open snapshot file";
inline constexpr char kSnapshotWriteErrorText[] = "Could not write to snapshot file";
inline constexpr char kSnapshotMemoryErrorText[] = "Memory is too low.";
inline constexpr char kSnapshotWritingText[] = "Writing Snapshot File. Please Wait.";

// Size of the thumbnail of a width x height picture: the longer side 100 and
// the other in proportion (truncated), never below 1.
struct ThumbSize {
    int width = 0;
    int height = 0;
};
ThumbSize SnapshotThumbnailSize(int width, int height);

// The 8-bit thumbnail of a picture (area average of the high bytes).
// Throws Tag::Allocation when memory is short.
void MakeThumbnail(const WorkImage& picture, WorkImage8& thumb);
void MakeThumbnail(const WorkImage8& picture, WorkImage8& thumb);

// The outcome codes of SnapshotRing::Take: 1 a file could not be created,
// 2 a write failed, 3 memory is short.
struct SnapshotError {
    int code = 0;
    std::string detail;
    const char* Text() const {
        return code == 1 ? kSnapshotOpenErrorText : code == 2 ? kSnapshotWriteErrorText : kSnapshotMemoryErrorText;
    }
};

class SnapshotRing {
public:
    struct Slot {
        bool valid = false;
        int width = 0, height = 0;  // of the picture
        int64_t time = 0;
        WorkImage8 thumb;
    };

    // `folder`: the document's private temporary folder.
    explicit SnapshotRing(std::string folder, FileIo io = {});
    // Deletes the files of every slot.
    ~SnapshotRing();
    SnapshotRing(const SnapshotRing&) = delete;
    SnapshotRing& operator=(const SnapshotRing&) = delete;

    // Writes `picture` into the next slot (the oldest once nine are kept) and
    // returns the slot. Progress: kSnapshotWritingText over thumbnail and
    // picture rows. On failure nothing changes (the slot keeps what it had)
    // and SnapshotError is thrown.
    int Take(const WorkImage& picture, const ProgressFn& progress = {});

    int Count() const { return count_; }
    int NextSlot() const { return next_; }
    // The stored slots from the oldest to the newest.
    std::vector<int> SlotsOldestFirst() const;
    const Slot& At(int slot) const { return slots_[size_t(slot)]; }

    std::string ImagePath(int slot) const;
    std::string ThumbPath(int slot) const;

    // Reads a thumbnail file back: false when it is missing, its sides are
    // outside 1..100 or its length does not match them.
    bool ReadThumbnail(int slot, WorkImage8& out) const;

    // Deletes every file now (also done by the destructor).
    void RemoveFiles();

private:
    std::string folder_;
    FileIo io_;
    std::array<Slot, kSnapshotSlots> slots_;
    int count_ = 0;
    int next_ = 0;
};

// Reads a picture file of the snapshot layout (a snapshot or the backup of
// the opened picture). Open() checks the tag and that the file holds exactly
// width x height pixels after its header; ReadInto() reads the rows.
//
// Errors are thrown as ErrorTagString with the user's text:
//   Tag::OpenFile ("Could not open snapshot file.")
//   Tag::BadFile ("Snapshot file is corrupted.")
//   Tag::Allocation ("Could not allocate memory to load snapshot.")
//   Tag::FileRead ("Snapshot files appear to be corrupted")
class StoredImageFile {
public:
    explicit StoredImageFile(FileIo io = {}) : io_(std::move(io)) {}
    void Open(const std::string& path);
    int Width() const { return header_.width; }
    int Height() const { return header_.height; }
    int64_t Time() const { return header_.time; }
    // Reads the rows into `out`, which is given the file's size (a new buffer
    // when the size differs; on failure `out` keeps its size and its buffer,
    // whose contents are then undefined). `reading` is "Reading Snapshot
    // File. " or "Reading Original File. ": progress is reported as
    // reading + percent + "% complete.".
    void ReadInto(WorkImage& out, const std::string& reading, const ProgressFn& progress = {});

private:
    FileIo io_;
    UniqueFd fd_;
    StoredImageHeader header_;
};

inline constexpr char kReadingSnapshotText[] = "Reading Snapshot File. ";
inline constexpr char kReadingOriginalText[] = "Reading Original File. ";

}  // namespace pv::document
