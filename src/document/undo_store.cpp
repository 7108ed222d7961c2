/*
 * Keeps the undo history of the working picture. A table of depth + 1 HistoryRecords names states
 * by sequence number. Each state's pixels live either in a slot of one undo file, listed in
 * locations_ sorted by offset with reference counts, or in the backup file of the opened image
 * when its location is negative. work_ holds the picture and apply_ the backup, which is valid
 * while backup_.reload is 0. This lets Undo and Redo often be a buffer swap instead of a read.
 * Slot writes, the backup-file write and backup refills run as one background job at a time. Most
 * calls wait for that job first. The order of use is StartHistory, then BeginOperation followed by
 * Commit or Cancel.
 */
#include "document/undo_store.h"

#include "document/recovery.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <ctime>
#include <new>
#include <stdexcept>

namespace pv::inline document {
namespace {

// Joins like Join in the snapshot code: an empty folder yields the name alone, and a trailing
// slash is not doubled.
std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

int64_t Now() { return int64_t(std::time(nullptr)); }

// At most kUndoTipCapacity - 1 characters are kept.
std::string CapTip(std::string s) {
    if (s.size() > kUndoTipCapacity - 1) s.resize(kUndoTipCapacity - 1);
    return s;
}

// A total of 0 counts as finished. 3 of 8 bytes gives 37.
int Percent(uint64_t done, uint64_t total) { return total == 0 ? 100 : int(done * 100 / total); }

// `original` changes only the open-failure text, naming the backup file instead of the undo file.
const char* ReasonText(UndoIoError e, bool original) {
    switch (e) {
        case UndoIoError::OpenFailed:
            return original ? "the backup file of the opened image could not be opened"
                            : "the UNDO file could not be opened";
        case UndoIoError::ShortRead: return "the file is shorter than it should be or could not be read";
        case UndoIoError::NoStream: return "the UNDO file is not open";
        case UndoIoError::ShortWrite: return "the disk may be full";
        case UndoIoError::Stopped: return "reading was stopped";
        case UndoIoError::BadHeader: return "the file does not hold this state";
        case UndoIoError::Damaged: return "it could not be written to disk when it was made; the disk may have been full";
        case UndoIoError::None: break;
    }
    return "unknown failure";
}

// Error thrown when Undo, Redo or a preview cannot read a state.
ErrorTag ReadError(UndoIoError e, const HistoryRecord& rec, const char* context) {
    // A negative location means the state lives in the backup file of the opened image.
    const bool original = rec.Location() < 0;
    const std::string text = "Could not read the history state \"" + std::string(rec.Name()) +
                             "\" from disk: " + ReasonText(e, original) + ". The picture was left as it was.";
    if (e == UndoIoError::OpenFailed)
        return ErrorTag(Tag::OpenFile, context, text).WithNote("(Could not open undo File)");
    if (e == UndoIoError::NoStream) return ErrorTag(Tag::OpenFile, context, text).WithNote("(Could not open File)");
    return ErrorTag(Tag::FileRead, context, text);
}

// Error thrown when "Load Selection" or "Select as Current History State" cannot read a state.
ErrorTag LoadError(UndoIoError e, const HistoryRecord& rec) {
    // Open failures and read failures get different tags and user texts, and the reason text
    // becomes the context.
    const bool open = e == UndoIoError::OpenFailed || e == UndoIoError::NoStream;
    return ErrorTag(open ? Tag::OpenFile : Tag::FileRead, ReasonText(e, rec.Location() < 0),
                    open ? "Could not open undo file" : "Could not read Undo file");
}

// The name of the operation that loads a stored state.
std::string LoadOperationName(std::string_view state_name) {
    // A name that already starts with "Load" is kept as it is, so loading a loaded state does not
    // nest the name. "Blur" becomes Load "Blur".
    if (state_name.substr(0, 4) == "Load") return std::string(state_name);
    return "Load \"" + std::string(state_name) + "\"";
}

}  // namespace

// --- depth setting -----------------------------------------------------------------

std::optional<int> UndoDepthSetting::Parse(std::string_view text, std::string* message) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // A text that was only spaces or tabs counts as empty.
    if (text.empty()) {
        if (message) *message = kUndoDepthEmptyText;
        return std::nullopt;
    }
    long long v = 0;
    const char* first = text.data();
    // A leading '+' is skipped before from_chars reads the digits.
    if (*first == '+') ++first;
    auto [end, ec] = std::from_chars(first, text.data() + text.size(), v);
    // A positive number too large clamps to LLONG_MAX and is then cut to INT_MAX - 1; a negative
    // one becomes 0. Trailing junk also gives 0. "  7 " gives 7, and "12x" is refused as too
    // small.
    if (ec == std::errc::result_out_of_range) v = end != first && *text.data() != '-' ? LLONG_MAX : 0;
    else if (ec != std::errc() || end != text.data() + text.size()) v = 0;
    if (v < 1) {
        if (message) *message = kUndoDepthTooSmallText;
        return std::nullopt;
    }
    // depth + 1 records must stay countable.
    return int(std::min<long long>(v, INT_MAX - 1));
}

// A larger or equal depth applies at once and clears any pending value. A smaller one is only kept
// in pending_depth, and the call returns false.
bool UndoDepthSetting::Apply(int value) {
    if (value >= depth) {
        depth = value;
        pending_depth = 0;
        return true;
    }
    pending_depth = value;
    return false;
}

// --- store --------------------------------------------------------------------------

UndoStore::UndoStore(std::string temp_folder, UndoStoreOptions options)
    : folder_(std::move(temp_folder)), options_(std::move(options)) {
    // The depth is clamped so that depth_ + 1 records still fit in an int.
    depth_ = std::clamp(options_.depth, 1, INT_MAX - 1);
    // A chunk size of 0 selects 8 MiB per read or write call.
    if (options_.io_chunk_bytes == 0) options_.io_chunk_bytes = uint64_t(8) << 20;
    // Before any history exists, the backup buffer holds no state.
    backup_.reload = 1;
}

// The stop flag and the wake-up end the job's chunk loop or its hold on the original write. The
// join happens before any file it uses is closed or removed.
UndoStore::~UndoStore() {
    stop_.store(true);
    cv_.notify_all();
    if (thread_.Joinable()) thread_.Join();
    job_.file.Reset();
    if (undo_fd_.valid()) {
        undo_fd_.Reset();
        ::unlink(undo_path_.c_str());
    }
    if (original_created_) ::unlink(original_path_.c_str());
    // Closed normally: there is nothing to recover.
    ::unlink(JoinPath(folder_, kRecoveryPointerFile).c_str());
    ::unlink(JoinPath(folder_, kRecoveryDocumentFile).c_str());
}

std::string UndoStore::OriginalBackupPath() const { return JoinPath(folder_, OriginalBackupFileName()); }

UndoIoStats UndoStore::Stats() const {
    UndoIoStats s;
    s.undo_file_reads = stat_undo_reads_.load();
    s.original_file_reads = stat_original_reads_.load();
    s.slot_writes = stat_slot_writes_.load();
    s.original_writes = stat_original_writes_.load();
    s.bytes_read = stat_bytes_read_.load();
    s.bytes_written = stat_bytes_written_.load();
    return s;
}

void UndoStore::RequireStarted(const char* what) const {
    if (!started_) throw ErrorTag(Tag::Fallthrough, std::string(what) + ": no history");
}

void UndoStore::RequireNoOperation(const char* what) const {
    if (operation_open_)
        throw ErrorTag(Tag::Fallthrough, std::string(what) + ": an operation is still open");
}

// The backup buffer is handed out as scratch space. Both records are then marked as needing a
// reload, so Cancel takes the path that reads the state from disk.
WorkImage& UndoStore::ScratchBackup() {
    if (!operation_open_) throw ErrorTag(Tag::Fallthrough, "ScratchBackup outside an operation");
    backup_.reload = 1;   // the backup no longer holds a state
    pending_.reload = 1;  // a cancel must reload the picture from disk
    return apply_;
}

// --- opening ---------------------------------------------------------------------------

bool UndoStore::OpenUndoFile() {
    // An undo file that is already open is kept. Otherwise up to kUndoFileNameAttempts names are
    // tried, and any error other than a taken name stops the search.
    if (undo_fd_.valid()) return true;
    for (int i = 0; i < kUndoFileNameAttempts; ++i) {
        std::string path = JoinPath(folder_, UndoFileName(i));
        UniqueFd fd = CreateExclusiveReadWrite(path);
        if (fd.valid()) {
            undo_fd_ = std::move(fd);
            undo_path_ = std::move(path);
            undo_file_used_ = false;
            return true;
        }
        // Only a taken name is worth another try.
        if (errno != EEXIST) break;
    }
    return false;
}

// Any running job is waited for first. The new table is allocated before anything changes, so an
// allocation failure leaves the old history in place.
bool UndoStore::StartHistory(WorkImage opened) {
    RequireNoOperation("StartHistory");
    WaitForUndoThreads();
    if (opened.empty()) throw ErrorTag(Tag::Fallthrough, "StartHistory: no picture");

    std::vector<HistoryRecord> table;
    try {
        table.assign(size_t(depth_) + 1, HistoryRecord{});
    } catch (const std::exception&) {
        throw ErrorTag(Tag::Allocation, "m_stUndoStructs");
    }

    work_ = std::move(opened);
    apply_.Release();
    locations_.clear();
    // A reused undo file is emptied. locations_ was cleared above, so every offset is free again.
    if (undo_fd_.valid() && undo_file_used_) {
        if (::ftruncate(undo_fd_.get(), 0) == 0) undo_file_used_ = false;
    }

    // The opened picture becomes sequence 0, stored at kLocationOriginal, and is both the pending
    // state and the first record.
    pending_ = HistoryRecord{};
    pending_.width = work_.width();
    pending_.height = work_.height();
    pending_.SetName(kOriginalStateName);
    pending_.sequence = 0;
    pending_.SetLocation(kLocationOriginal);
    pending_.reload = 0;
    pending_.in_use = 1;
    pending_.serial = next_serial_++;
    share_request_ = false;
    backup_ = HistoryRecord{};
    backup_.reload = 1;

    records_ = std::move(table);
    records_[0] = pending_;
    current_ = 0;
    started_ = true;
    UpdateUndoMenus();

    // A missing undo file is not fatal. Commit then marks new slots damaged, and the result is
    // returned to the caller.
    const bool undo_ok = OpenUndoFile();

    // The previous backup file is removed so that the exclusive creation of the same name can
    // succeed.
    if (original_created_) {
        ::unlink(original_path_.c_str());
        original_created_ = false;
    }
    original_path_ = OriginalBackupPath();
    // Made before anything is marked running: a failure leaves no thread flag up.
    UniqueFd file = CreateExclusiveReadWrite(original_path_);
    if (!file.valid()) {
        original_damaged_ = true;
        throw ErrorTag(Tag::OpenFile, ErrnoText(errno), "Could not create backup files");
    }
    original_created_ = true;
    original_damaged_ = false;

    {
        std::lock_guard<std::mutex> lock(mutex_);
        // While original_held_ is set, the write job waits up to kOriginalWriteHoldMs before
        // starting, unless WaitForUndoThreads releases it sooner.
        original_held_ = true;
    }
    Job job;
    job.kind = JobKind::WriteOriginal;
    job.record = pending_;
    job.time = Now();
    job.file = std::move(file);
    // A failure to write the backup file shows up later, through CollectJob, not here.
    StartJob(std::move(job));
    return undo_ok;
}

// --- operations ---------------------------------------------------------------------------

void UndoStore::BeginOperation(std::string_view name) {
    // The pending state moves to backup_ and a copy of work_ goes to apply_. reload stays 1 during
    // the copy, so a failed copy never leaves the backup claimed as valid. On failure no operation
    // is opened.
    RequireStarted("BeginOperation");
    RequireNoOperation("BeginOperation");
    WaitForUndoThreads();
    backup_ = pending_;
    backup_.reload = 1;  // until the copy is complete
    try {
        CopyWorkImage(work_, apply_);
    } catch (const ErrorTagString&) {
        apply_.Release();
        throw ErrorTag(Tag::Allocation, "", "Could not allocate Memory");
    }
    backup_.reload = 0;
    backup_.SetAllocSize(apply_.Bytes());
    // The sequence number is given at Commit; only the name changes here.
    pending_.SetName(name);
    pending_.reload = 0;
    share_request_ = false;
    operation_open_ = true;
}

// Only records in use count. Returns -1 when no record has that sequence.
int UndoStore::FindRecord(int sequence) const {
    for (size_t i = 0; i < records_.size(); ++i)
        if (records_[i].in_use && records_[i].sequence == sequence) return int(i);
    return -1;
}

// Binary search. It relies on locations_ being sorted by offset, which AllocateSlot keeps by
// inserting in order. A negative (original) location never matches.
int UndoStore::FindLocation(int64_t offset) const {
    if (offset < 0) return -1;
    auto it = std::lower_bound(locations_.begin(), locations_.end(), uint64_t(offset),
                               [](const UndoLocation& l, uint64_t off) { return l.Offset() < off; });
    if (it == locations_.end() || it->Offset() != uint64_t(offset)) return -1;
    return int(it - locations_.begin());
}

bool UndoStore::Usable(const HistoryRecord& r) const {
    if (r.Location() < 0) return !original_damaged_;
    int i = FindLocation(r.Location());
    return i >= 0 && !locations_[size_t(i)].Damaged();
}

// The slot is not freed here. AllocateSlot drops entries whose count has reached 0.
void UndoStore::ReleaseRecord(HistoryRecord& r) {
    r.in_use = 0;
    int i = FindLocation(r.Location());
    if (i >= 0) locations_[size_t(i)].refcount -= 1;
}

// First fit over the gaps between the sorted slots, after dropping unreferenced entries. With
// slots at 0 (size 100) and 300 (size 100), a request of 150 sees no gap before 0. It sees a
// 200-byte gap between 100 and 300, so it is placed at 100. With no gap large enough, it goes
// after the last slot.
int64_t UndoStore::AllocateSlot(uint64_t size) {
    const bool first = locations_.empty();
    std::erase_if(locations_, [](const UndoLocation& l) { return l.refcount <= 0; });
    uint64_t end = 0;
    size_t at = locations_.size();
    for (size_t i = 0; i < locations_.size(); ++i) {
        const uint64_t off = locations_[i].Offset();
        if (off >= end && off - end >= size) {
            at = i;
            break;
        }
        end = off + locations_[i].Size();
    }
    // The end of the new slot must fit in int64_t, because locations are signed.
    auto last = CheckedAdd(end, size);
    if (!last || *last > uint64_t(INT64_MAX)) throw ErrorTag(Tag::Allocation, "m_stUndoLocations offset");
    UndoLocation entry;
    entry.SetSize(size);
    entry.SetOffset(end);
    entry.refcount = 1;
    try {
        locations_.insert(locations_.begin() + std::ptrdiff_t(at), entry);
    } catch (const std::exception&) {
        throw ErrorTag(Tag::Allocation, first ? "m_stUndoLocations malloc()" : "m_stUndoLocations realloc()");
    }
    return int64_t(end);
}

// The step numbers below follow the order in which a new state is recorded. It is refused while a
// write is still marked active after the wait.
void UndoStore::Commit() {
    if (!operation_open_) throw ErrorTag(Tag::Fallthrough, "WriteUndoFile without BeginOperation");
    WaitForUndoThreads();
    if (WriteThreadActive()) throw ErrorTag(Tag::WriteThreadActive);
    operation_open_ = false;

    // 1. The share request.
    const bool share = share_request_;
    const int64_t share_location = share_location_;
    share_request_ = false;
    // After SelectAsCurrentState, the loaded state becomes current again and no new record is
    // made. Later states keep their sequences and stay as the redo branch.
    if (share && share_location == kLocationSelectCurrent) {
        current_ = pending_.sequence;
        pending_.reload = 0;
        UpdateUndoMenus();
        return;
    }
    bool write_pixels = true;
    int64_t location = 0;
    // A load of the opened image reuses its backup file unless that file is damaged. If it is
    // damaged, the pixels are written to a new slot instead.
    if (share && share_location < 0) {
        if (!original_damaged_) {
            write_pixels = false;
            location = kLocationOriginal;
        }
    } else if (share) {
        // The slot is shared only while it is still referenced and undamaged; otherwise the pixels
        // are written again.
        int i = FindLocation(share_location);
        if (i >= 0 && locations_[size_t(i)].refcount > 0 && !locations_[size_t(i)].Damaged()) {
            locations_[size_t(i)].refcount += 1;
            write_pixels = false;
            location = share_location;
        }
    }

    // 2. The redo branch goes.
    for (HistoryRecord& r : records_)
        if (r.in_use && r.sequence > current_) ReleaseRecord(r);

    // 3. When every record of the table is in use, the oldest goes.
    size_t in_use = 0;
    // Steps 3 and 6 together guarantee that the search for a free record below succeeds.
    HistoryRecord* oldest = nullptr;
    for (HistoryRecord& r : records_) {
        if (!r.in_use) continue;
        ++in_use;
        if (!oldest || r.sequence < oldest->sequence) oldest = &r;
    }
    // Only one record is dropped, because exactly one new record is added.
    if (in_use >= records_.size() && oldest) ReleaseRecord(*oldest);

    // 4. A slot for the pixels.
    if (write_pixels) {
        // SlotSize yields nothing when the header plus pixels would overflow.
        auto size = SlotSize(work_.width(), work_.height());
        if (!size) throw ErrorTag(Tag::Allocation, "WriteUndoFile: slot size");
        location = AllocateSlot(*size);
    }

    // 5. The new state.
    current_ += 1;
    // The new state's sequence is one more than the old current state, which was kept after the
    // redo branch was dropped.
    pending_.sequence = current_;
    pending_.SetLocation(location);
    pending_.width = work_.width();
    pending_.height = work_.height();
    pending_.serial = next_serial_++;
    pending_.reload = 0;
    pending_.in_use = 1;

    // 6. Beyond the depth the oldest go; the pending record is stored.
    for (HistoryRecord& r : records_)
        if (r.in_use && int64_t(r.sequence) < int64_t(current_) - depth_) ReleaseRecord(r);
    // With depth 3 and current_ 5, sequences below 2 are released, leaving sequences 2 to 5: depth
    // + 1 records.
    auto free_it = std::find_if(records_.begin(), records_.end(), [](const HistoryRecord& r) { return !r.in_use; });
    if (free_it == records_.end()) throw ErrorTag(Tag::Fallthrough, "WriteUndoFile: no free record");
    *free_it = pending_;

    // 7.
    UpdateUndoMenus();
    // writer_location_ takes the new location even when no pixels are written.
    writer_location_ = location;
    if (!write_pixels) return;
    const int li = FindLocation(location);
    // A damaged slot makes Usable false, so this state can be shown only while it is in a buffer.
    if (stop_.load() || !undo_fd_.valid()) {
        // No file to write to: the state lives only while it is in memory.
        if (li >= 0) locations_[size_t(li)].flags |= UndoLocation::kSlotDamaged;
        return;
    }

    // 8. The write runs in the background.
    Job job;
    job.kind = JobKind::WriteSlot;
    // The job writes work_ while it runs. Callers that change work_ first wait for the job.
    job.record = pending_;
    job.time = Now();
    job.offset = uint64_t(location);
    // Records that the file holds data, so the next StartHistory truncates it.
    undo_file_used_ = true;
    StartJob(std::move(job));
}

void UndoStore::Cancel() {
    if (!operation_open_) throw ErrorTag(Tag::Fallthrough, "Cancel without BeginOperation");
    WaitForUndoThreads();
    share_request_ = false;
    operation_open_ = false;

    // The backup holds the state the operation began with, so no disk read is needed.
    if (BackupValid()) {
        // The backup holds the state the operation began with.
        if (apply_.width() == work_.width() && apply_.height() == work_.height()) {
            CopyWorkImage(apply_, work_);
        } else {
            // The operation changed the size: hand the old buffer back instead
            // of allocating; the backup then holds nothing useful.
            std::swap(work_, apply_);
            backup_.reload = 1;
        }
        HistoryRecord state = backup_;
        state.reload = 0;
        pending_ = state;
    } else {
        // The backup was used as scratch space: the state comes back from disk.
        HistoryRecord state = backup_;
        // The table's record is preferred when its serial matches, because it is the stored copy
        // of that state.
        const int i = FindRecord(backup_.sequence);
        if (i >= 0 && records_[size_t(i)].serial == backup_.serial) state = records_[size_t(i)];
        pending_.reload = 1;
        pending_.SetName(state.Name());
        static const char kLost[] =
            "Could not load the current UNDO state from disk. You should probably save your work and re-enter the "
            "program.";
        // pending_.reload stays 1 when this throws, so the picture is known not to hold the state.
        if (!Usable(state))
            throw ErrorTag(Tag::FileRead, std::string("RetrieveUndoImage: ") +
                               ReasonText(UndoIoError::Damaged, state.Location() < 0), kLost);
        EnsureSize(apply_, state,
                   ErrorTag(Tag::Allocation, "RetrieveUndoImage:m_sApplyMemory16", "Could not allocate Memory"));
        // The state is read into apply_ and swapped in only after a complete read, so work_ is
        // never left half read.
        UndoIoError e = ReadStatePixels(state, apply_, [this](int p) {
            if (options_.progress) options_.progress(p, kLoadingMemoryText);
        });
        if (e != UndoIoError::None)
            throw ErrorTag(Tag::FileRead, std::string("RetrieveUndoImage: ") + ReasonText(e, state.Location() < 0),
                           kLost);
        std::swap(work_, apply_);
        state.reload = 0;
        pending_ = state;
        backup_.reload = 1;
    }

    // The backup no longer holds a state: refill it with the previous one in
    // the background so that the next Undo is a swap again.
    if (!BackupValid()) {
        // Only the state just before the current one is refilled, and only when it can be read
        // from disk.
        const int prev = FindRecord(current_ - 1);
        if (prev < 0 || !Usable(records_[size_t(prev)])) return;
        const HistoryRecord rec = records_[size_t(prev)];
        try {
            EnsureSize(apply_, rec,
                       ErrorTag(Tag::Allocation, "RetrieveUndoImage:m_sApplyMemory16", "Could not allocate Memory"));
        } catch (const ErrorTagString& e) {
            // The picture is restored; only the quick Undo is lost.
            ReportError(e);
            return;
        }
        backup_ = rec;
        backup_.reload = 1;  // until the read has finished
        Job job;
        job.kind = JobKind::ReadBackup;
        job.record = rec;
        StartJob(std::move(job));
    }
}

// --- reading states ----------------------------------------------------------------------

void UndoStore::EnsureSize(WorkImage& img, const HistoryRecord& rec, const ErrorTag& tag) {
    // The buffer is reallocated only when its size differs from the record's; otherwise it is
    // reused.
    if (img.width() != rec.width || img.height() != rec.height) img.Allocate(rec.width, rec.height, tag);
}

// Reports every failure as a code instead of throwing. The backup file is opened for each read,
// while slots use the undo file that stays open. The stored header's sizes must match both the
// record and `dst`. The pixels are then read in io_chunk_bytes pieces.
UndoIoError UndoStore::ReadStatePixels(const HistoryRecord& rec, WorkImage& dst,
                                       const std::function<void(int)>& percent) {
    if (dst.width() != rec.width || dst.height() != rec.height) return UndoIoError::BadHeader;
    const int64_t loc = rec.Location();
    UniqueFd own;
    int fd = -1;
    uint64_t data_offset = 0;
    StoredImageHeader h;
    if (loc < 0) {
        if (original_damaged_) return UndoIoError::Damaged;
        own = OpenForReading(original_path_);
        if (!own.valid()) return UndoIoError::OpenFailed;
        stat_original_reads_.fetch_add(1);
        uint8_t head[kImageFileHeaderBytes];
        if (!ReadAt(options_.io, own.get(), head, sizeof head, 0).ok(sizeof head)) return UndoIoError::ShortRead;
        if (!DecodeImageFileHeader(head, h)) return UndoIoError::BadHeader;
        fd = own.get();
        data_offset = kImageFileHeaderBytes;
    } else {
        const int li = FindLocation(loc);
        if (li < 0) return UndoIoError::BadHeader;
        if (locations_[size_t(li)].Damaged()) return UndoIoError::Damaged;
        if (!undo_fd_.valid()) return UndoIoError::NoStream;
        stat_undo_reads_.fetch_add(1);
        uint8_t head[kSlotHeaderBytes];
        if (!ReadAt(options_.io, undo_fd_.get(), head, sizeof head, uint64_t(loc)).ok(sizeof head))
            return UndoIoError::ShortRead;
        if (!DecodeSlotHeader(head, h)) return UndoIoError::BadHeader;
        fd = undo_fd_.get();
        data_offset = uint64_t(loc) + kSlotHeaderBytes;
    }
    if (h.width != rec.width || h.height != rec.height) return UndoIoError::BadHeader;

    const uint64_t total = dst.Bytes();
    uint8_t* out = dst.Bytes8();
    uint64_t done = 0;
    int shown = -1;
    while (done < total) {
        // The stop flag is checked before each chunk, so the destructor or RequestStop can end a
        // long read.
        if (stop_.load()) return UndoIoError::Stopped;
        const uint64_t n = std::min(options_.io_chunk_bytes, total - done);
        IoResult r = ReadAt(options_.io, fd, out + done, n, data_offset + done);
        stat_bytes_read_.fetch_add(r.done);
        if (!r.ok(n)) return UndoIoError::ShortRead;
        done += n;
        // The callback runs only when the percentage changes.
        const int p = Percent(done, total);
        if (p != shown && percent) percent(p);
        shown = p;
    }
    return UndoIoError::None;
}

void UndoStore::ShowProgress(const char* prefix, int percent) const {
    if (options_.progress) options_.progress(percent, prefix + std::to_string(percent) + kPercentSuffix);
}

void UndoStore::ReadStateOrThrow(const HistoryRecord& rec, WorkImage& dst, const char* context) {
    UndoIoError e = ReadStatePixels(rec, dst, [this](int p) { ShowProgress(kReadingUndoFilePrefix, p); });
    if (e != UndoIoError::None) throw ReadError(e, rec, context);
}

// --- undo and redo ------------------------------------------------------------------------

UndoStepResult UndoStore::Undo() { return Step(-1); }
UndoStepResult UndoStore::Redo() { return Step(+1); }

// A target with no record (the start or end of the history) returns moved == false and changes
// nothing.
UndoStepResult UndoStore::Step(int direction) {
    const char* what = direction < 0 ? "Undo" : "Redo";
    RequireStarted(what);
    RequireNoOperation(what);
    WaitForUndoThreads();
    UndoStepResult result;
    const int target = current_ + direction;
    const int i = FindRecord(target);
    if (i < 0) return result;
    const HistoryRecord rec = records_[size_t(i)];
    const int old_w = work_.width(), old_h = work_.height();

    // The state being left becomes the backup by the swap, so undoing and redoing one step never
    // touches the disk.
    if (BackupValid() && backup_.serial == rec.serial) {
        // The state is still in the backup buffer.
        std::swap(work_, apply_);
        std::swap(backup_, pending_);
        backup_.reload = 0;
        pending_.reload = 0;
    } else {
        // After a read, the state being left becomes the backup, which keeps the next step back a
        // swap.
        if (!Usable(rec)) throw ReadError(UndoIoError::Damaged, rec, what);
        // Read into the backup buffer and swap only when every byte arrived, so
        // the picture never holds a partly read state.
        backup_.reload = 1;
        EnsureSize(apply_, rec, ErrorTag(Tag::Allocation, "", "Could not allocate Memory"));
        ReadStateOrThrow(rec, apply_, what);
        std::swap(work_, apply_);
        backup_ = pending_;
        backup_.reload = 0;
        backup_.SetAllocSize(apply_.Bytes());
        pending_ = rec;
        pending_.reload = 0;
        result.read_from_disk = true;
    }
    current_ = target;
    // The recovery pointer moves only to a state whose pixels on disk are whole.
    if (Usable(rec)) WriteRecoveryPointer(folder_, rec.Location(), rec.width, rec.height);
    UpdateUndoMenus();
    result.moved = true;
    result.size_changed = work_.width() != old_w || work_.height() != old_h;
    return result;
}

void UndoStore::UpdateUndoMenus() {
    UndoMenuState m;
    // Undo needs both the current record and the one before it, so the opened image's state
    // (sequence 0, with no earlier one) has no Undo. Redo needs only the next record.
    const int here = FindRecord(current_);
    const int prev = FindRecord(current_ - 1);
    const int next = FindRecord(current_ + 1);
    if (here >= 0 && prev >= 0) {
        const std::string name(records_[size_t(here)].Name());
        m.undo_enabled = true;
        m.undo_text = "Undo " + name;
        m.undo_tip = CapTip("Undo '" + name + "'");
    }
    if (next >= 0) {
        const std::string name(records_[size_t(next)].Name());
        m.redo_enabled = true;
        m.redo_text = "Redo " + name;
        m.redo_tip = CapTip("Redo '" + name + "'");
    }
    menus_ = std::move(m);
}

// --- history window ------------------------------------------------------------------------

bool UndoStore::HasStoredHistory() const {
    // True when any record in use points to a slot of the undo file, not to the backup file.
    return std::any_of(records_.begin(), records_.end(),
                       [](const HistoryRecord& r) { return r.in_use && r.Location() != kLocationOriginal; });
}

// The table is not kept in order, so the entries are sorted by sequence.
std::vector<HistoryEntry> UndoStore::Entries() const {
    std::vector<HistoryEntry> out;
    for (const HistoryRecord& r : records_) {
        if (!r.in_use) continue;
        HistoryEntry e;
        e.sequence = r.sequence;
        e.serial = r.serial;
        e.name = std::string(r.Name());
        e.width = r.width;
        e.height = r.height;
        e.location = r.Location();
        e.usable = Usable(r);
        e.current = r.sequence == current_;
        out.push_back(std::move(e));
    }
    std::sort(out.begin(), out.end(), [](const HistoryEntry& a, const HistoryEntry& b) { return a.sequence < b.sequence; });
    return out;
}

void UndoStore::ReadState(int sequence, WorkImage& out) {
    RequireStarted("ReadState");
    WaitForUndoThreads();
    const int i = FindRecord(sequence);
    if (i < 0) throw ErrorTag(Tag::Fallthrough, "ReadState: no such state");
    const HistoryRecord rec = records_[size_t(i)];
    // While an operation is open, work_ may hold unfinished changes. The current state is then
    // taken from the backup or the disk instead.
    if (sequence == current_ && !operation_open_) {
        CopyWorkImage(work_, out);
        return;
    }
    if (BackupValid() && backup_.serial == rec.serial) {
        CopyWorkImage(apply_, out);
        return;
    }
    if (!Usable(rec)) throw ReadError(UndoIoError::Damaged, rec, "ReadState");
    EnsureSize(out, rec,
               ErrorTag(Tag::Allocation, "", "Memory is too low.\n\nCould not allocate memory for UNDO display"));
    ReadStateOrThrow(rec, out, "ReadState");
}

void UndoStore::LoadSelection(int sequence) { PrepareLoad(sequence, false); }
void UndoStore::SelectAsCurrentState(int sequence) { PrepareLoad(sequence, true); }

// Loads are opened as an operation. The stored state is read into work_, and any failure cancels
// back to the picture as it was. On success a share request lets Commit reuse the state's location
// instead of writing its pixels again. For SelectAsCurrentState, Commit makes that old state
// current again.
void UndoStore::PrepareLoad(int sequence, bool select_current) {
    RequireStarted("Accept on cViewUndo");
    RequireNoOperation("Accept on cViewUndo");
    const int i = FindRecord(sequence);
    if (i < 0) throw ErrorTag(Tag::Fallthrough, "Accept on cViewUndo: no such state");
    // Loading the current state does nothing and opens no operation.
    if (sequence == current_) return;  // already the picture
    const HistoryRecord state = records_[size_t(i)];
    const std::string name = LoadOperationName(state.Name());
    BeginOperation(select_current ? state.Name() : std::string_view(name));
    try {
        if (!Usable(state)) throw LoadError(UndoIoError::Damaged, state);
        EnsureSize(work_, state, ErrorTag(Tag::Allocation, "", "Could not allocate Memory"));
        UndoIoError e = ReadStatePixels(state, work_, [this](int p) { ShowProgress(kReadingUndoFilePrefix, p); });
        if (e != UndoIoError::None) throw LoadError(e, state);
    } catch (...) {
        // Back to the picture as it was (from the backup made above).
        try {
            Cancel();
        } catch (const ErrorTagString& e) {
            ReportError(e);
        }
        // The original error is rethrown after the cancel, whether or not the cancel succeeded.
        throw;
    }
    if (select_current) {
        pending_ = state;
        pending_.reload = 0;
        share_location_ = kLocationSelectCurrent;
    } else {
        pending_.width = state.width;
        pending_.height = state.height;
        share_location_ = state.Location();
    }
    share_request_ = true;
}

// --- merge luminance ------------------------------------------------------------------------

bool UndoStore::MergeLuminanceFromUndo(int percent, const LuminanceMergeFn& merge) {
    RequireStarted("MergeLuminanceFromUndo");
    RequireNoOperation("MergeLuminanceFromUndo");
    if (percent < 0 || percent > 100 || !merge)
        throw ErrorTag(Tag::Fallthrough, "MergeLuminanceFromUndo: arguments");
    const int i = FindRecord(current_ - 1);
    if (i < 0) return false;
    WaitForUndoThreads();
    const HistoryRecord prev = records_[size_t(i)];
    if (prev.width != work_.width() || prev.height != work_.height())
        throw ErrorTag(Tag::Fallthrough, "MergeLuminanceFromUndo: size",
                       "The previous state has another size than the picture, so its luminance cannot be merged.");

    const HistoryRecord before = pending_;
    // A read is needed unless the backup already holds exactly the previous state.
    if (!(BackupValid() && backup_.serial == prev.serial)) {
        if (!Usable(prev))
            throw ErrorTag(Tag::Fallthrough).Wrapping(ReadError(UndoIoError::Damaged, prev, "Merge"));
        backup_.reload = 1;
        EnsureSize(apply_, prev, ErrorTag(Tag::Allocation, "", "Could not allocate Memory"));
        UndoIoError e = ReadStatePixels(prev, apply_, [this](int p) {
            if (options_.progress) options_.progress(p, kReadingUndoDataText);
        });
        if (e != UndoIoError::None)
            throw ErrorTag(Tag::Fallthrough).Wrapping(ReadError(e, prev, "Merge"));
        backup_ = prev;
        backup_.reload = 0;
    }

    const int p = percent;
    merge(work_, apply_, p);
    // The merge becomes the picture; the state before it the backup.
    std::swap(work_, apply_);
    backup_ = before;
    backup_.reload = 0;
    backup_.SetAllocSize(apply_.Bytes());
    pending_.SetName("Merge Colors from Undo Buffer - " + std::to_string(p) + "%");
    pending_.reload = 0;
    share_request_ = false;
    operation_open_ = true;
    return true;
}

// --- depth ------------------------------------------------------------------------------------

bool UndoStore::SetDepth(int depth) {
    // The depth can only grow. Smaller, non-positive or too large values return false without
    // changing anything.
    if (depth < depth_ || depth < 1 || depth > INT_MAX - 1) return false;
    if (started_) {
        try {
            // Growing the table keeps the existing records, and the added ones start unused.
            records_.resize(size_t(depth) + 1);
        } catch (const std::exception&) {
            throw ErrorTag(Tag::Allocation, "m_stUndoStructs");
        }
    }
    depth_ = depth;
    return true;
}

// --- background thread ----------------------------------------------------------------------

void UndoStore::StartJob(Job job) {
    // Only one job exists at a time; every caller waits for the previous job before starting one.
    // The flags are set before the thread starts, so a wait that begins at once sees the job as
    // pending.
    job_ = std::move(job);
    job_pending_ = true;
    job_error_ = UndoIoError::None;
    job_errno_ = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_done_ = false;
        job_progress_seen_ = -1;
        progress_.store(0);
    }
    reader_active_.store(job_.kind == JobKind::ReadBackup);
    write_thread_active_.store(true);
    auto body = [this] {
        RunJob(job_);
        write_thread_active_.store(false);
        reader_active_.store(false);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_done_ = true;
        }
        cv_.notify_all();
    };
    // If no thread can be started, the job runs on the calling thread before this call returns.
    if (!thread_.Start(body, options_.thread_stack_bytes)) body();  // no thread to be had: do it now
}

// Ends the hold on the original write early, so the job starts at once. The flag is cleared under
// the mutex so the job's wait sees it.
void UndoStore::ReleaseOriginalWrite() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!original_held_) return;
        original_held_ = false;
    }
    cv_.notify_all();
}

// Unchanged values are skipped. The store happens under the mutex, so a waiter that has just
// checked the progress cannot miss the wake-up.
void UndoStore::SetProgressFromThread(int percent) {
    if (progress_.load() == percent) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        progress_.store(percent);
    }
    cv_.notify_all();
}

// Runs on the background thread, or inline when no thread could be started. write_all stops
// between chunks when asked, and records a short write with its errno. Progress covers the header
// and the pixels as one total.
void UndoStore::RunJob(Job& job) {
    auto write_all = [&](int fd, const uint8_t* data, uint64_t total, uint64_t offset, uint64_t progress_base,
                         uint64_t progress_total) -> bool {
        uint64_t done = 0;
        while (done < total) {
            if (stop_.load()) {
                job_error_ = UndoIoError::Stopped;
                return false;
            }
            const uint64_t n = std::min(options_.io_chunk_bytes, total - done);
            IoResult r = WriteAt(options_.io, fd, data + done, n, offset + done);
            stat_bytes_written_.fetch_add(r.done);
            if (!r.ok(n)) {
                job_error_ = UndoIoError::ShortWrite;
                job_errno_ = r.error;
                return false;
            }
            done += n;
            SetProgressFromThread(Percent(progress_base + done, progress_total));
        }
        return true;
    };

    switch (job.kind) {
        case JobKind::WriteSlot: {
            StoredImageHeader h;
            h.time = job.time;
            h.name = std::string(job.record.Name());
            h.width = job.record.width;
            h.height = job.record.height;
            uint8_t head[kSlotHeaderBytes];
            EncodeSlotHeader(h, head);
            // The pixels are taken from work_ while the job runs.
            const uint64_t pixels = work_.Bytes();
            const uint64_t total = pixels + kSlotHeaderBytes;
            if (!write_all(undo_fd_.get(), head, kSlotHeaderBytes, job.offset, 0, total)) return;
            if (!write_all(undo_fd_.get(), work_.Bytes8(), pixels, job.offset + kSlotHeaderBytes, kSlotHeaderBytes, total))
                return;
            stat_slot_writes_.fetch_add(1);
            // The new state is whole on disk: a copy that dies from now on
            // can be recovered to it.
            WriteRecoveryPointer(folder_, int64_t(job.offset), h.width, h.height);
            break;
        }
        case JobKind::WriteOriginal: {
            {
                // Waits until released, stopped, or until kOriginalWriteHoldMs pass, then runs at
                // a lower priority.
                std::unique_lock<std::mutex> lock(mutex_);
                cv_.wait_for(lock, std::chrono::milliseconds(kOriginalWriteHoldMs),
                             [this] { return !original_held_ || stop_.load(); });
                original_held_ = false;
            }
            platform::LowerCurrentThreadPriority();
            StoredImageHeader h;
            h.time = job.time;
            h.width = job.record.width;
            h.height = job.record.height;
            uint8_t head[kImageFileHeaderBytes];
            EncodeImageFileHeader(h, head);
            const uint64_t pixels = work_.Bytes();
            const uint64_t total = pixels + kImageFileHeaderBytes;
            if (!write_all(job.file.get(), head, kImageFileHeaderBytes, 0, 0, total)) return;
            if (!write_all(job.file.get(), work_.Bytes8(), pixels, kImageFileHeaderBytes, kImageFileHeaderBytes, total))
                return;
            // The file is closed here, so a close error fails the job before the recovery pointer
            // names the backup file.
            if (!job.file.Reset()) {
                job_error_ = UndoIoError::ShortWrite;
                job_errno_ = errno;
                return;
            }
            stat_original_writes_.fetch_add(1);
            WriteRecoveryPointer(folder_, kLocationOriginal, h.width, h.height);
            break;
        }
        case JobKind::ReadBackup: {
            // The read fills apply_ while the main thread leaves it alone until the job is
            // collected.
            job_error_ = ReadStatePixels(job.record, apply_, [this](int p) { SetProgressFromThread(p); });
            break;
        }
    }
}

WaitStatus UndoStore::WaitForUndoThreads() {
    // With no job pending, nothing is waited for.
    if (!job_pending_) return stop_.load() ? WaitStatus::Stopped : WaitStatus::Idle;
    ReleaseOriginalWrite();
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // While waiting, progress is shown each time it changes. The mutex is released during
        // ShowProgress so the thread can keep updating.
        const char* prefix = job_.kind == JobKind::ReadBackup ? kWaitReadingPrefix : kWaitWritingPrefix;
        while (!job_done_) {
            const int p = progress_.load();
            if (p != job_progress_seen_) {
                job_progress_seen_ = p;
                lock.unlock();
                ShowProgress(prefix, p);
                lock.lock();
                continue;
            }
            cv_.wait(lock, [&] { return job_done_ || progress_.load() != job_progress_seen_; });
        }
    }
    if (thread_.Joinable()) thread_.Join();
    // A stopped job is not reported as failed.
    const bool failed = job_error_ != UndoIoError::None && job_error_ != UndoIoError::Stopped;
    CollectJob();
    if (stop_.load()) return WaitStatus::Stopped;
    return failed ? WaitStatus::Failed : WaitStatus::Finished;
}

// Main-thread bookkeeping after a job. A failed slot write marks the slot damaged, and a failed
// backup-file write marks the opened image damaged. A successful refill marks the backup valid.
// Failures other than a stop are reported and kept for TakeBackgroundError; a later failure
// replaces an earlier one.
void UndoStore::CollectJob() {
    if (!job_pending_) return;
    job_pending_ = false;
    const Job& job = job_;
    const std::string name(job.record.Name());
    const bool ok = job_error_ == UndoIoError::None;
    const bool stopped = job_error_ == UndoIoError::Stopped;
    // The system's error text is preferred when the job recorded an errno.
    std::string reason = job_errno_ ? ErrnoText(job_errno_) : ReasonText(job_error_, false);
    switch (job.kind) {
        case JobKind::WriteSlot:
            if (ok) {
                write_count_ += 1;
            } else {
                const int li = FindLocation(int64_t(job.offset));
                if (li >= 0) locations_[size_t(li)].flags |= UndoLocation::kSlotDamaged;
                if (!stopped) {
                    const ErrorTag error = ErrorTag(Tag::FileWrite, std::string("WriteUndoFile: ") + reason,
                                                    std::string("Could not write the history state \"") + name +
                                                        "\" to the UNDO file (" + reason +
                                                        "). The disk may be full. The picture is not affected, but "
                                                        "this state cannot be restored from disk.");
                    background_error_ = error;
                    ReportError(error);
                }
            }
            break;
        case JobKind::WriteOriginal:
            if (ok) {
                write_count_ += 1;
            } else {
                original_damaged_ = true;
                if (!stopped) {
                    const ErrorTag error =
                        ErrorTag(Tag::FileWrite, std::string("StartHistory: ") + reason,
                                 std::string("Could not write the backup file of the opened image (") + reason +
                                     "). The disk may be full. The opened image cannot be restored from disk.");
                    background_error_ = error;
                    ReportError(error);
                }
            }
            break;
        case JobKind::ReadBackup:
            if (ok) {
                backup_.reload = 0;
                backup_.SetAllocSize(apply_.Bytes());
            } else if (!stopped) {
                const ErrorTag error =
                    ErrorTag(Tag::FileRead, std::string("RetrieveUndoImage: code ") + std::to_string(int(job_error_)),
                             std::string("Could not read the history state \"") + name +
                                 "\" back from disk: " + ReasonText(job_error_, job.record.Location() < 0) + ".");
                background_error_ = error;
                ReportError(error);
            }
            break;
    }
    // Closes any file the job still holds and drops its record.
    job_.file.Reset();
    job_.record = HistoryRecord{};
}

// Returns the last background error and clears it, so it is handed out once.
std::optional<ErrorTagString> UndoStore::TakeBackgroundError() {
    std::optional<ErrorTagString> e = std::move(background_error_);
    background_error_.reset();
    return e;
}

// Taking the mutex after setting the flag means a waiter that checked its condition under the lock
// is already waiting when the notification comes.
void UndoStore::RequestStop() {
    stop_.store(true);
    {
        std::lock_guard<std::mutex> lock(mutex_);
    }
    cv_.notify_all();
}

// A destructor must not throw, so errors from the cancel are reported instead.
OperationScope::~OperationScope() {
    if (!store_.OperationOpen()) return;
    try {
        store_.Cancel();
    } catch (const ErrorTagString& e) {
        ReportError(e);
    }
}

}  // namespace pv::document
