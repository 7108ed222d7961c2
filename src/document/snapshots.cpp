/*
 * Writes pictures into a ring of snapshot files and reads files of that layout back.
 * SnapshotRing::Take builds an 8-bit thumbnail, writes the thumbnail file and then the picture
 * file under ".new" names, and renames both over the slot only after both are complete and closed.
 * The ring's state is shared through slots_, next_ and count_: next_ is the slot the next Take
 * fills, and count_ (at most nine) counts the slots in use. StoredImageFile must be opened before
 * ReadInto: Open checks the tag and that the file length matches the header's sizes, and ReadInto
 * reads the rows in chunks and reports progress.
 */
#include "document/snapshots.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "geometry/resample.h"
#include "platform/sys/checked_size.h"
#include "platform/sys/error_tag.h"

namespace pv::inline document {

namespace {

// A thumbnail file starts with its width and height, each as 4 little-endian bytes.
constexpr uint64_t kThumbHeaderBytes = 8;
// Rows moved per write or read call between progress reports.
constexpr int kRowsPerCall = 64;

// An empty folder yields the bare name, and a trailing slash is not doubled.
std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Little-endian, low byte first: 100 is stored as 0x64 0 0 0, which Get32 reads back.
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Only regular files are accepted, so the exact-length checks below are never made against a pipe
// or a device.
bool FileLength(int fd, uint64_t* length) {
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return false;
    *length = uint64_t(st.st_size);
    return true;
}

// Writes rows of `bytes_per_row` from `first` (row 0) at `offset`, reporting
// progress over `rows_before` + r of `rows_total`.
bool WriteRows(const FileIo& io, int fd, const uint8_t* first, size_t stride, int rows, uint64_t offset,
               Progress& progress, uint64_t rows_before, uint64_t rows_total) {
    // Rows are written in groups of 64 at offset + r * stride, so the file holds them back to back
    // with the image's own stride. For 150 rows the groups are 64, 64 and 22, and progress is
    // updated after each group.
    for (int r = 0; r < rows; r += kRowsPerCall) {
        const int n = std::min(kRowsPerCall, rows - r);
        const uint64_t bytes = uint64_t(stride) * uint64_t(n);
        if (!WriteAt(io, fd, first + size_t(r) * stride, bytes, offset + uint64_t(r) * stride).ok(bytes))
            return false;
        progress.Update(rows_before + uint64_t(r + n), rows_total);
    }
    return true;
}

}  // namespace

// The height is first scaled for a width of 100. If it fits, the width is 100; otherwise the
// height is 100 and the width is scaled. 400x300 gives h = 75, so 100x75. 300x400 gives h = 133,
// so 75x100. 1000x1 gives h = 0, which is raised to 1, so 100x1. Non-positive sides return 0x0.
ThumbSize SnapshotThumbnailSize(int width, int height) {
    ThumbSize t;
    if (width <= 0 || height <= 0) return t;
    const int64_t side = kSnapshotThumbSide;
    const int64_t h = side * int64_t(height) / int64_t(width);
    if (h <= side) {
        t.width = int(side);
        t.height = int(std::max<int64_t>(1, h));
    } else {
        t.width = int(std::max<int64_t>(1, side * int64_t(width) / int64_t(height)));
        t.height = int(side);
    }
    return t;
}

// The picture is averaged down at 16 bits and then narrowed to 8 bits. Both steps work on locals,
// so `thumb` is left unchanged when an allocation throws.
void MakeThumbnail(const WorkImage& picture, WorkImage8& thumb) {
    const ThumbSize t = SnapshotThumbnailSize(picture.width(), picture.height());
    WorkImage small;
    ResampleAreaAverage(picture, t.width, t.height, small, false, ErrorTag(Tag::Allocation));
    WorkImage8 out;
    out.Allocate(t.width, t.height, ErrorTag(Tag::Allocation));
    Narrow16To8(small, out);
    thumb = std::move(out);
}

// The 8-bit picture is resampled directly, with no narrowing step.
void MakeThumbnail(const WorkImage8& picture, WorkImage8& thumb) {
    const ThumbSize t = SnapshotThumbnailSize(picture.width(), picture.height());
    WorkImage8 out;
    ResampleAreaAverage(picture, t.width, t.height, out, false, ErrorTag(Tag::Allocation));
    thumb = std::move(out);
}

// ---------------------------------------------------------------------------

SnapshotRing::SnapshotRing(std::string folder, FileIo io) : folder_(std::move(folder)), io_(std::move(io)) {}

// Leftover ".new" files from a failed Take are removed with the slot files.
SnapshotRing::~SnapshotRing() { RemoveFiles(); }

std::string SnapshotRing::ImagePath(int slot) const {
    return Join(folder_, std::string(kSnapshotFilePrefix) + std::to_string(slot) + ".snapshot");
}

std::string SnapshotRing::ThumbPath(int slot) const {
    return Join(folder_, std::string(kSnapshotFilePrefix) + std::to_string(slot) + ".snapshot_thumb");
}

// Unlink results are ignored, because most slots may have no files. Each slot's metadata is reset
// and the ring is emptied, so Count() is 0 afterwards.
void SnapshotRing::RemoveFiles() {
    for (int n = 0; n < kSnapshotSlots; ++n) {
        ::unlink(ImagePath(n).c_str());
        ::unlink(ThumbPath(n).c_str());
        ::unlink((ImagePath(n) + ".new").c_str());
        ::unlink((ThumbPath(n) + ".new").c_str());
        slots_[size_t(n)] = Slot{};
    }
    count_ = 0;
    next_ = 0;
}

// The oldest slot is next_ - count_, wrapped into 0..8 by the double modulo. With next_ = 2 and
// count_ = 9, i = 0 gives (-7 % 9 + 9) % 9 = 2, and the walk runs 2, 3, ..., 8, 0, 1. Slots marked
// invalid are skipped.
std::vector<int> SnapshotRing::SlotsOldestFirst() const {
    std::vector<int> out;
    for (int i = 0; i < count_; ++i) {
        const int slot = ((next_ - count_ + i) % kSnapshotSlots + kSnapshotSlots) % kSnapshotSlots;
        if (slots_[size_t(slot)].valid) out.push_back(slot);
    }
    return out;
}

int SnapshotRing::Take(const WorkImage& picture, const ProgressFn& progress_fn) {
    if (picture.empty()) throw SnapshotError{3, "no picture"};
    // Once nine snapshots exist, next_ is the oldest slot, so that slot is overwritten.
    const int slot = next_;
    Slot made;
    made.width = picture.width();
    made.height = picture.height();
    made.time = int64_t(std::time(nullptr));
    try {
        // A failed thumbnail allocation is reported as code 3 (memory is short).
        MakeThumbnail(picture, made.thumb);
    } catch (const ErrorTagString&) {
        throw SnapshotError{3, "thumbnail"};
    }

    // Both files under temporary names first; renamed over the slot's files
    // only when both are complete.
    const std::string thumb_tmp = ThumbPath(slot) + ".new";
    // Stale ".new" files from an earlier failed attempt are unlinked next, because exclusive
    // creation fails with EEXIST on any existing name.
    const std::string image_tmp = ImagePath(slot) + ".new";
    ::unlink(thumb_tmp.c_str());
    ::unlink(image_tmp.c_str());
    // Used on every failure path, so no partial temporary file remains.
    auto discard = [&] {
        ::unlink(thumb_tmp.c_str());
        ::unlink(image_tmp.c_str());
    };
    UniqueFd thumb_fd = CreateExclusiveReadWrite(thumb_tmp);
    if (!thumb_fd.valid()) throw SnapshotError{1, thumb_tmp + ": " + ErrnoText(errno)};
    UniqueFd image_fd = CreateExclusiveReadWrite(image_tmp);
    if (!image_fd.valid()) {
        // errno is saved before discard(), because unlink may overwrite it.
        const int e = errno;
        discard();
        throw SnapshotError{1, image_tmp + ": " + ErrnoText(e)};
    }

    // One progress bar covers both files: thumbnail rows first, then picture rows.
    Progress progress(progress_fn, kSnapshotWritingText);
    const uint64_t rows_total = uint64_t(made.thumb.height()) + uint64_t(picture.height());
    progress.Update(0, rows_total);

    uint8_t th[kThumbHeaderBytes];
    Put32(th, uint32_t(made.thumb.width()));
    Put32(th + 4, uint32_t(made.thumb.height()));
    // The picture file is written only when the whole thumbnail file succeeded.
    bool ok = WriteAt(io_, thumb_fd.get(), th, sizeof th, 0).ok(sizeof th) &&
              WriteRows(io_, thumb_fd.get(), made.thumb.Data(), made.thumb.Stride(), made.thumb.height(),
                        kThumbHeaderBytes, progress, 0, rows_total);
    if (ok) {
        StoredImageHeader h;
        h.time = made.time;
        h.width = made.width;
        h.height = made.height;
        uint8_t head[kImageFileHeaderBytes];
        EncodeImageFileHeader(h, head);
        ok = WriteAt(io_, image_fd.get(), head, sizeof head, 0).ok(sizeof head) &&
             WriteRows(io_, image_fd.get(), picture.Bytes8(), picture.Stride(), picture.height(),
                       kImageFileHeaderBytes, progress, uint64_t(made.thumb.height()), rows_total);
    }
    // Both descriptors are always closed, because Reset() comes before `&&`. A close error counts
    // as a failed write, since a lost write may show up only at close.
    ok = thumb_fd.Reset() && ok;
    ok = image_fd.Reset() && ok;
    if (!ok) {
        discard();
        throw SnapshotError{2, ImagePath(slot)};
    }
    // The thumbnail is renamed first. A failure on either rename undoes both names, as the comment
    // below explains.
    if (::rename(thumb_tmp.c_str(), ThumbPath(slot).c_str()) != 0 ||
        ::rename(image_tmp.c_str(), ImagePath(slot).c_str()) != 0) {
        const int e = errno;
        discard();
        // The slot's old thumbnail may already be replaced: the slot is no
        // longer a snapshot.
        ::unlink(ThumbPath(slot).c_str());
        ::unlink(ImagePath(slot).c_str());
        // Marking the slot invalid hides it from SlotsOldestFirst. next_ and count_ are unchanged,
        // so the next Take reuses this slot.
        if (slots_[size_t(slot)].valid) slots_[size_t(slot)].valid = false;
        throw SnapshotError{2, ImagePath(slot) + ": " + ErrnoText(e)};
    }
    // The ring advances only after both renames succeeded.
    made.valid = true;
    slots_[size_t(slot)] = std::move(made);
    next_ = (next_ + 1) % kSnapshotSlots;
    // count_ stops at nine, while next_ keeps wrapping round the slots.
    count_ = std::min(count_ + 1, kSnapshotSlots);
    return slot;
}

// Each check returns false without touching `out`. The slot must be 0..8, the sides must be
// 1..100, and the length must be exactly 8 + Stride8(w) * h.
bool SnapshotRing::ReadThumbnail(int slot, WorkImage8& out) const {
    if (slot < 0 || slot >= kSnapshotSlots) return false;
    UniqueFd fd = OpenForReading(ThumbPath(slot));
    uint64_t length = 0;
    if (!fd.valid() || !FileLength(fd.get(), &length)) return false;
    uint8_t th[kThumbHeaderBytes];
    if (!ReadAt(io_, fd.get(), th, sizeof th, 0).ok(sizeof th)) return false;
    const uint32_t w = Get32(th), h = Get32(th + 4);
    if (w < 1 || w > uint32_t(kSnapshotThumbSide) || h < 1 || h > uint32_t(kSnapshotThumbSide)) return false;
    const uint64_t pixels = Stride8(w) * h;
    // A truncated or padded file is refused before any memory is allocated.
    if (length != kThumbHeaderBytes + pixels) return false;
    WorkImage8 t;
    try {
        t.Allocate(int(w), int(h));
    } catch (const ErrorTagString&) {
        return false;
    }
    // The pixels start right after the 8-byte header.
    if (!ReadAt(io_, fd.get(), t.Data(), pixels, kThumbHeaderBytes).ok(pixels)) return false;
    out = std::move(t);
    return true;
}

// ---------------------------------------------------------------------------

void StoredImageFile::Open(const std::string& path) {
    // fd_ is replaced even when the open fails, so a later ReadInto throws OpenFile instead of
    // reading an older file.
    fd_ = OpenForReading(path);
    if (!fd_.valid())
        throw ErrorTag(Tag::OpenFile, std::string(path) + ": " + ErrnoText(errno), "Could not open snapshot file.");
    uint8_t head[kImageFileHeaderBytes];
    uint64_t length = 0;
    // The stat, the header read and the tag are checked in that order, and any failure is reported
    // as a corrupted file.
    if (!FileLength(fd_.get(), &length) || !ReadAt(io_, fd_.get(), head, sizeof head, 0).ok(sizeof head) ||
        std::memcmp(head, kImageFileTag, sizeof kImageFileTag) != 0)
        throw ErrorTag(Tag::BadFile, path, "Snapshot file is corrupted.");
    StoredImageHeader h;
    // The sizes must describe exactly the pixels the file holds.
    const bool sizes_ok = DecodeImageFileHeader(head, h);
    // CheckedMul yields nullopt on overflow, and an undecodable header does as well, so both end
    // in the size error below.
    const auto pixels = sizes_ok ? CheckedMul(Stride16(uint64_t(h.width)), uint64_t(h.height)) : std::nullopt;
    if (!pixels || length - kImageFileHeaderBytes != *pixels || length < kImageFileHeaderBytes)
        throw ErrorTag(Tag::BadFile, std::string(path) + ": the sizes do not match the file",
                       "Snapshot file is corrupted.");
    // header_ is stored only after every check has passed.
    header_ = h;
}

void StoredImageFile::ReadInto(WorkImage& out, const std::string& reading, const ProgressFn& progress_fn) {
    if (!fd_.valid()) throw ErrorTag(Tag::OpenFile, "", "Could not open snapshot file.");
    WorkImage fresh;
    WorkImage* dst = &out;
    // A buffer of the right size is reused. Otherwise a fresh buffer is filled and moved into
    // `out` only at the end, so `out` keeps its old size if the allocation or a read throws.
    if (out.empty() || out.width() != header_.width || out.height() != header_.height) {
        try {
            fresh.Allocate(header_.width, header_.height, ErrorTag(Tag::Allocation), false);
        } catch (const ErrorTagString&) {
            throw ErrorTag(Tag::Allocation, "", "Could not allocate memory to load snapshot.");
        }
        dst = &fresh;
    }
    // 0% is shown before the first read, so the bar appears even for a small picture.
    if (progress_fn) progress_fn(0, reading + "0% complete.");
    int last = 0;
    const size_t stride = dst->Stride();
    const int rows = dst->height();
    for (int r = 0; r < rows; r += kRowsPerCall) {
        const int n = std::min(kRowsPerCall, rows - r);
        const uint64_t bytes = uint64_t(stride) * uint64_t(n);
        if (!ReadAt(io_, fd_.get(), dst->Bytes8() + size_t(r) * stride, bytes,
                    kImageFileHeaderBytes + uint64_t(r) * stride)
                 .ok(bytes))
            throw ErrorTag(Tag::FileRead, "", "Snapshot files appear to be corrupted");
        // Percent of rows done after each group. For 100 rows the values are 64% and then 100%,
        // and each is reported only when it changes.
        const int percent = int(uint64_t(r + n) * 100 / uint64_t(rows));
        if (percent != last && progress_fn) {
            last = percent;
            progress_fn(percent, reading + std::to_string(percent) + "% complete.");
        }
    }
    // A freshly allocated buffer replaces `out` only after every row arrived.
    if (dst == &fresh) out = std::move(fresh);
}

}  // namespace pv::document
