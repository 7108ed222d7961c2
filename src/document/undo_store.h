// The document's undo history: the WorkImage, its backup buffer
// (m_sApplyMemory16), the table of history records and the undo file.
//
// Every function that changes the picture records its step the same way:
//
//     store.BeginOperation("Sharpen");   // waits for the writer, backs the picture up
//     ... compute store.Work() from store.Backup() ...
//     store.Commit();                    // or store.Cancel()
//
// (OperationScope does the same and cancels when it is left without Commit.)
// A function that needs the backup buffer as scratch space asks for it with
// ScratchBackup(): the buffer then no longer holds a history state, and the
// store knows it (a later Undo reads the disk instead of swapping, a Cancel
// reloads the picture). There is no other way to write into the backup.
//
// Commit returns at once: the state's pixels are written to the undo file by
// a background thread that reads the WorkImage. The editor must not change
// Work() or Backup() until WaitForUndoThreads() returns; BeginOperation, Undo,
// Redo and every other command of the store wait first.
//
// One step of Undo or Redo after a change swaps the WorkImage and the backup
// buffer; other steps read the state from the undo file (or, for the state as
// opened, from the backup file of the opened image). A read that fails leaves
// the WorkImage with its last good pixels and throws ErrorTagString with a
// text for the user. A background write that fails (disk full) marks the state
// as not restorable from disk and is reported at the next wait (ReportError and
// TakeBackgroundError()).
//
// All members are called from one thread (the EditorThread) except
// RequestStop(), WriteThreadActive(), ProgressPercent() and Stats().
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/history_record.h"
#include "document/image.h"
#include "document/temp_files.h"
#include "platform/sys/error_tag.h"
#include "platform/sys/progress.h"
#include "platform/sys/thread.h"

namespace pv::inline document {

// --- texts --------------------------------------------------------------------

inline constexpr char kUndoFileOpenErrorCaption[] = "File Open Error";
inline constexpr char kUndoFileOpenErrorText[] =
    "Could not open the UNDO file. The UNDO action will be inconsistent, working for the last action only.\n\n"
    "This is a serious problem, and you should abort this program until this issue is fixed.\n\n"
    "This stems from a failure to get an UNDO file name, which may be caused by low disk space or too\n"
    "many files in the TEMP directory.\n\nUse Window Cleanup facilities to clean this directory.";
inline constexpr char kNothingToUndoTip[] = "Undo the last applied action.  There is currently nothing to UNDO.";
inline constexpr char kNothingToRedoTip[] =
    "Redo the next action in the History Buffer.  There is currently no REDO action.";
inline constexpr char kNoUndoHistoryText[] =
    "There is currently no Undo history.  Try again once some operations are performed.";
inline constexpr char kNoUndoHistoryCaption[] = "View Undo History.";
inline constexpr char kNoUndoInBufferText[] =
    "There is no Undo in the buffer.  Some Operations must be performed in order to use the Undo Brush";
inline constexpr char kNoUndoInBufferCaption[] = "Undo Brush";
// Tip texts are kept to this many characters (with their NUL).
inline constexpr size_t kUndoTipCapacity = 1024;

// Progress texts; the percentage goes between prefix and suffix.
inline constexpr char kWaitReadingPrefix[] = "Please Wait. Reading Data {y}";
inline constexpr char kWaitWritingPrefix[] = "Please Wait. Writing Data {y}";
inline constexpr char kReadingUndoFilePrefix[] = "Reading Undo File. {y}";
inline constexpr char kPercentSuffix[] = " percent{/} complete.";
inline constexpr char kLoadingMemoryText[] = "Loading Memory.  Please Wait";
inline constexpr char kReadingUndoDataText[] = "Reading UNDO data. Please Wait.";

// --- depth setting -------------------------------------------------------------

inline constexpr char kUndoDepthCaption[] = "Set Undo Depth";
inline constexpr char kUndoDepthEmptyText[] = "The input is empty.  Please enter a number or press CANCEL to quit";
inline constexpr char kUndoDepthTooSmallText[] = "The UNDO Depth must be at least 1 or more.";
inline constexpr char kUndoDepthLargeQuestion[] =
    "An UNDO Depth of more than 20 will cause a large amount disk space usage,\n"
    "and typically an UNDO depth that far back is not too helpful, as it is\n"
    "better to save your work on occasion.\n\nYou can also use the snapshots to temporarily save\n"
    "work periodically.\n\nDo you wish to set the UNDO depth to this value?";
inline constexpr char kUndoDepthLowerNotice[] =
    "Since the depth just set is less than the previous undo depth, this will not\n"
    "take effect until you restart the program";
inline constexpr int kUndoDepthAskAbove = 20;

// The undo depth entry of the settings window: the text field is checked,
// a value above 20 is confirmed, then Apply() takes it.
struct UndoDepthSetting {
    int depth = kDefaultUndoDepth;  // in force
    int pending_depth = 0;          // lower value waiting for the next start; 0 for none

    // The value of the text field, or the message to show (caption
    // kUndoDepthCaption) when it is empty or below 1.
    static std::optional<int> Parse(std::string_view text, std::string* message);
    static bool NeedsConfirmation(int value) { return value > kUndoDepthAskAbove; }
    // True when the value is in force at once (raise the open document's store
    // with UndoStore::SetDepth); false when it is lower and waits for the next
    // start (show kUndoDepthLowerNotice).
    bool Apply(int value);
    // The depth to use when the program starts again.
    int DepthAtStart() const { return pending_depth > 0 ? pending_depth : depth; }
};

// --- store ------------------------------------------------------------------------

// Outcome codes of reading or writing a state.
enum class UndoIoError : int {
    None = 0,
    OpenFailed = 1,   // the file could not be opened
    ShortRead = 2,    // the file ended early or the read failed
    NoStream = 3,     // the undo file is not open
    ShortWrite = 4,   // the write failed (disk full)
    Stopped = 5,      // stopped by RequestStop
    BadHeader = 6,    // the stored header does not describe this state
    Damaged = 7,      // writing the state had failed earlier
};

struct UndoMenuState {
    bool undo_enabled = false;
    std::string undo_text = "Undo";
    std::string undo_tip = kNothingToUndoTip;
    bool redo_enabled = false;
    std::string redo_text = "Redo";
    std::string redo_tip = kNothingToRedoTip;
};

// One stored state as the history window lists it.
struct HistoryEntry {
    int sequence = 0;
    uint32_t serial = 0;  // names the picture of this state (UndoStore::CurrentSerial)
    std::string name;
    int width = 0;
    int height = 0;
    int64_t location = 0;
    bool usable = true;   // false: its pixels could not be written
    bool current = false;
};

struct UndoStepResult {
    bool moved = false;           // false: nothing to undo or redo (rebuild the display only)
    bool read_from_disk = false;  // false: the buffers were swapped
    bool size_changed = false;    // resize the image windows and set the view again
};

// Idle: nothing was running. Finished: the thread ended well. Failed: it
// failed and the failure was reported. Stopped: RequestStop was called.
enum class WaitStatus { Idle, Finished, Failed, Stopped };

// Counters for tests and measurements.
struct UndoIoStats {
    uint64_t undo_file_reads = 0;      // states read from the undo file
    uint64_t original_file_reads = 0;  // states read from the backup file of the opened image
    uint64_t slot_writes = 0;          // states written to the undo file
    uint64_t original_writes = 0;      // backup files of the opened image written
    uint64_t bytes_read = 0;
    uint64_t bytes_written = 0;
};

// Merge Luminance's pixel work: turns `previous` (the state before the last
// step, of the picture's size) into `current` with its luminance moved
// percent % of the way to that of `previous` (adjust/luminance.h has it).
using LuminanceMergeFn = std::function<void(const WorkImage& current, WorkImage& previous, int percent)>;

struct UndoStoreOptions {
    int depth = kDefaultUndoDepth;
    // Receives every progress text of the store (waits and reads), with the
    // whole percentage; empty for none.
    ProgressFn progress;
    // Replaces pread and pwrite (tests).
    FileIo io;
    // Bytes moved per read or write call (progress and stop checks between).
    uint64_t io_chunk_bytes = uint64_t(8) << 20;
    // Stack of the background threads.
    size_t thread_stack_bytes = size_t(1) << 20;
};

class UndoStore {
public:
    // `temp_folder` holds the undo file and the backup file of the opened
    // image; it should be private to the process (mode 0700). The files are
    // made there exclusively and deleted when the store dies.
    explicit UndoStore(std::string temp_folder, UndoStoreOptions options = {});
    ~UndoStore();
    UndoStore(const UndoStore&) = delete;
    UndoStore& operator=(const UndoStore&) = delete;

    // --- the two buffers ------------------------------------------------------
    WorkImage& Work() { return work_; }
    const WorkImage& Work() const { return work_; }
    // The backup buffer: the picture as it was when the running operation began.
    const WorkImage& Backup() const { return apply_; }
    // The backup buffer for use as scratch space by the running operation. It
    // no longer holds a history state afterwards.
    WorkImage& ScratchBackup();

    // --- opening -----------------------------------------------------------------
    // Creates the undo file: the first free name of the 10,000 in the folder.
    // False when none can be created: show kUndoFileOpenErrorText (caption
    // kUndoFileOpenErrorCaption); states are then kept only in memory.
    bool OpenUndoFile();
    bool UndoFileOpened() const { return undo_fd_.valid(); }
    // Takes the opened picture, starts the history at position 0 ("Original
    // Image") and writes the backup file of the opened image in the background.
    // Opens the undo file first when that was not done; returns UndoFileOpened().
    // Throws Tag::OpenFile ("Could not create backup files").
    bool StartHistory(WorkImage opened);
    // The backup write of StartHistory waits, at the lowest thread priority,
    // until this is called (the editor calls it once the picture is drawn and
    // it goes idle) or kOriginalWriteHoldMs have passed, so that the first
    // picture does not share the cores and the disk with it. Anything that
    // waits for the background job (WaitForUndoThreads) releases it first.
    void ReleaseOriginalWrite();
    static constexpr int kOriginalWriteHoldMs = 1500;
    bool HistoryStarted() const { return started_; }

    // --- operations -----------------------------------------------------------------
    // Waits for the background threads, copies the WorkImage into the backup
    // and names the pending record. Throws Tag::Allocation ("Could not
    // allocate Memory"; nothing changed) when the backup cannot be had.
    void BeginOperation(std::string_view name);
    bool OperationOpen() const { return operation_open_; }
    // Accept: records the WorkImage as a new state and starts its write. With
    // a share request the state reuses stored pixels (or, for the request
    // made by SelectAsCurrentState, only the position moves).
    void Commit();
    // Cancel: the WorkImage returns to the state before the operation (from
    // the backup, or from disk when the backup was used as scratch space);
    // when the backup no longer holds the previous state, a background read
    // refills it. Throws when the state cannot be reloaded.
    void Cancel();
    void EndOperation(bool applied) { applied ? Commit() : Cancel(); }

    // --- undo and redo ----------------------------------------------------------------
    // Throw ErrorTagString when the state cannot be read (the picture and the
    // position stay as they were) or memory cannot be had.
    UndoStepResult Undo();
    UndoStepResult Redo();
    const UndoMenuState& Menus() const { return menus_; }

    // --- history window --------------------------------------------------------------
    // True when some stored state lives in the undo file.
    bool HasStoredHistory() const;
    // The stored states in sequence order.
    std::vector<HistoryEntry> Entries() const;
    // Reads a stored state's pixels into `out` (previews). Throws on failure.
    void ReadState(int sequence, WorkImage& out);
    // "Load Selection": begins the operation 'Load "<name>"', reads the state
    // into the WorkImage and asks the commit to share its stored pixels. The
    // operation stays open: Commit() adds the new state. On failure the picture
    // is restored, no operation is open and ErrorTagString is thrown. For the
    // current state nothing happens (no operation is opened).
    void LoadSelection(int sequence);
    // "Select as Current History State": the same, but Commit() adds no state
    // and only makes the chosen state the current one.
    void SelectAsCurrentState(int sequence);

    // --- merge luminance from the previous state (50 or 100 percent) --------------------
    // False when there is no previous state (show kNoUndoInBufferText with
    // caption kNoUndoInBufferCaption; nothing is open). Otherwise the merged
    // picture is in Work() and the operation is open: Commit() records it.
    bool MergeLuminanceFromUndo(int percent, const LuminanceMergeFn& merge);

    // --- depth ------------------------------------------------------------------------------
    int Depth() const { return depth_; }
    // A value at least the current depth takes effect at once (the record
    // table grows). A lower value is refused (false): it waits for the next
    // start of the program (UndoDepthSetting).
    bool SetDepth(int depth);

    // --- background threads ----------------------------------------------------------------
    // Blocks until the writer or reader has finished, passing its progress to
    // the progress function. Collects its result (a failed write is reported).
    WaitStatus WaitForUndoThreads();
    // Makes the running thread stop early and every later wait return
    // Stopped (the program is closing). Any thread may call it.
    void RequestStop();
    bool StopRequested() const { return stop_.load(); }
    bool WriteThreadActive() const { return write_thread_active_.load(); }
    bool ReaderActive() const { return reader_active_.load(); }
    int ProgressPercent() const { return progress_.load(); }
    // Number of finished writes.
    uint64_t WriteCount() const { return write_count_; }
    // The last failure of a background write or read not yet taken.
    std::optional<ErrorTagString> TakeBackgroundError();
    void SetProgress(ProgressFn fn) { options_.progress = std::move(fn); }

    // --- state ------------------------------------------------------------------------------
    int CurrentPosition() const { return current_; }
    // Names the picture as it stands: the serial of the current state, new
    // for every committed change and kept by undo and redo (0 before the
    // history starts). Equal serials mean the same picture.
    uint32_t CurrentSerial() const {
        const int i = FindRecord(current_);
        return i < 0 ? 0 : records_[size_t(i)].serial;
    }
    const HistoryRecord& PendingRecord() const { return pending_; }
    const HistoryRecord& BackupRecord() const { return backup_; }
    bool BackupValid() const { return backup_.reload == 0 && !apply_.empty(); }
    const std::vector<HistoryRecord>& Records() const { return records_; }
    const std::vector<UndoLocation>& Locations() const { return locations_; }
    const std::string& UndoFilePath() const { return undo_path_; }
    std::string OriginalBackupPath() const;
    UndoIoStats Stats() const;

private:
    enum class JobKind { WriteSlot, WriteOriginal, ReadBackup };
    struct Job {
        JobKind kind = JobKind::WriteSlot;
        HistoryRecord record;   // the state written or read
        int64_t time = 0;
        uint64_t offset = 0;    // WriteSlot
        UniqueFd file;          // WriteOriginal: the new backup file
    };

    void RequireStarted(const char* what) const;
    void RequireNoOperation(const char* what) const;
    int FindRecord(int sequence) const;  // index of the in-use record, or -1
    int FindLocation(int64_t offset) const;
    void ReleaseRecord(HistoryRecord& r);
    int64_t AllocateSlot(uint64_t size);
    void UpdateUndoMenus();
    bool Usable(const HistoryRecord& r) const;

    // Reads the state of `rec` into `dst` (already of its size). `percent`
    // receives the progress. Called from the EditorThread or the reader.
    UndoIoError ReadStatePixels(const HistoryRecord& rec, WorkImage& dst, const std::function<void(int)>& percent);
    void ReadStateOrThrow(const HistoryRecord& rec, WorkImage& dst, const char* context);
    // Allocates `img` for the record's size when it differs.
    static void EnsureSize(WorkImage& img, const HistoryRecord& rec, const ErrorTag& tag);
    UndoStepResult Step(int direction);
    void PrepareLoad(int sequence, bool select_current);

    void StartJob(Job job);
    void RunJob(Job& job);
    void CollectJob();
    void SetProgressFromThread(int percent);
    void ShowProgress(const char* prefix, int percent) const;

    std::string folder_;
    UndoStoreOptions options_;
    int depth_ = kDefaultUndoDepth;

    WorkImage work_;
    WorkImage apply_;  // m_sApplyMemory16

    HistoryRecord backup_;   // describes apply_
    HistoryRecord pending_;  // describes work_
    bool share_request_ = false;
    int64_t share_location_ = 0;
    int64_t writer_location_ = 0;
    int current_ = 0;
    uint32_t next_serial_ = 1;
    std::vector<HistoryRecord> records_;   // m_stUndoStructs: depth + 1
    std::vector<UndoLocation> locations_;  // m_stUndoLocations, sorted by offset
    bool original_damaged_ = false;        // the backup file of the opened image is not complete
    bool started_ = false;
    bool operation_open_ = false;
    UndoMenuState menus_;

    std::string undo_path_;
    UniqueFd undo_fd_;
    bool undo_file_used_ = false;
    std::string original_path_;
    bool original_created_ = false;

    // Background thread: one at a time.
    platform::Thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool job_pending_ = false;      // a job was started and not yet collected
    bool job_done_ = true;          // guarded by mutex_
    int job_progress_seen_ = -1;    // guarded by mutex_
    Job job_;                       // owned by the thread while it runs
    UndoIoError job_error_ = UndoIoError::None;
    int job_errno_ = 0;
    std::atomic<bool> write_thread_active_{false};
    std::atomic<bool> reader_active_{false};
    std::atomic<int> progress_{0};
    std::atomic<bool> stop_{false};
    bool original_held_ = false;  // guarded by mutex_
    uint64_t write_count_ = 0;
    std::optional<ErrorTagString> background_error_;

    std::atomic<uint64_t> stat_undo_reads_{0}, stat_original_reads_{0}, stat_slot_writes_{0},
        stat_original_writes_{0}, stat_bytes_read_{0}, stat_bytes_written_{0};
};

// Begins an operation and cancels it when left without Commit().
class OperationScope {
public:
    OperationScope(UndoStore& store, std::string_view name) : store_(store) { store_.BeginOperation(name); }
    ~OperationScope();
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;
    void Commit() { store_.Commit(); }
    void Cancel() { store_.Cancel(); }

private:
    UndoStore& store_;
};

}  // namespace pv::document
