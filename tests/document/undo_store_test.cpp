/*
 * Exercises pv::UndoStore, which keeps an editor's picture history. The opened picture goes to a
 * backup file written by a background thread, and each committed operation's result goes into a
 * slot of a shared undo file, while an in-memory backup lets one undo or redo step swap without
 * reading the disk. The fixture opens a picture as state 0 and applies operations, keeping the
 * expected pixels of each position in `states` so undo, redo, loading and selecting can be
 * compared pixel for pixel. Operations follow BeginOperation, editing Work(), then Commit or
 * Cancel, and WaitForUndoThreads joins the writer. Injected pwrite hooks (Gate, FullDisk) hold or
 * fail writes to reach the background and error paths.
 */
#include "document/undo_store.h"

#include "adjust/luminance.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "support/test_support.h"

namespace {

using pv::ErrorTagString;
using pv::UndoStore;
using pv::WorkImage;
using pvtest::MakeTestImage;

// Returns a separate picture filled by pv::CopyWorkImage; the fixture keeps these as expected
// pixels, so later edits to the store's Work() do not change what a check compares against.
WorkImage Copy(const WorkImage& src) {
    WorkImage out;
    pv::CopyWorkImage(src, out);
    return out;
}

::testing::AssertionResult Same(const WorkImage& a, const WorkImage& b) {
    // Sizes are compared first because memcmp over a.Bytes() would read past b when b is smaller;
    // the AssertionResult lets EXPECT_TRUE print whether the size or the pixels differed.
    if (a.width() != b.width() || a.height() != b.height())
        return ::testing::AssertionFailure() << "size " << a.width() << "x" << a.height() << " vs " << b.width()
                                             << "x" << b.height();
    if (std::memcmp(a.Bytes8(), b.Bytes8(), a.Bytes()) != 0) return ::testing::AssertionFailure() << "pixels differ";
    return ::testing::AssertionSuccess();
}

// The picture with rows and columns exchanged (a quarter turn without the mirror).
WorkImage Transposed(const WorkImage& src) {
    // Row(x) must reach src.width() - 1, so the new picture is src.height() wide and src.width()
    // high: 40 x 30 becomes 30 x 40, with pixel (x, y) landing at (y, x) and all three 16-bit
    // channels copied.
    WorkImage out;
    out.Allocate(src.height(), src.width());
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            for (int c = 0; c < 3; ++c) out.Row(x)[3 * y + c] = src.Row(y)[3 * x + c];
    return out;
}

// "F7" and the like (built by appending: GCC 12 warns falsely on "F" + string).
std::string Numbered(const char* prefix, int i) {
    std::string s(prefix);
    s += std::to_string(i);
    return s;
}

// The descriptor this process holds for `path` (-1 when none).
int FdOf(const std::string& path) {
    // Each entry of /proc/self/fd is a link to an open file; the first whose target equals `path`
    // exactly gives the descriptor from the entry's name. Links that cannot be read are skipped
    // through the error_code instead of throwing.
    for (const auto& ent : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        auto target = std::filesystem::read_symlink(ent.path(), ec);
        if (!ec && target == path) return std::stoi(ent.path().filename().string());
    }
    return -1;
}

// Slots of the undo file never overlap and stay sorted.
void ExpectSlotsDisjoint(const UndoStore& s) {
    // Expects Locations() in ascending offset order: each slot must end at or before the next
    // begins, so two 7320-byte slots pass at offsets 0 and 7320 but fail at 0 and 7000.
    const auto& l = s.Locations();
    for (size_t i = 1; i < l.size(); ++i)
        EXPECT_LE(l[i - 1].Offset() + l[i - 1].Size(), l[i].Offset()) << "slot " << i;
}

// Fixture owning a temporary folder for the store's files and the expected states; `states[i]` is
// the picture at position i as long as only Open and Apply add states.
class UndoStoreTest : public ::testing::Test {
protected:
    // At 6 bytes per pixel a 40 x 30 state has 7200 pixel bytes, and SlotSize gives (1200 + 20) *
    // 6 = 7320 bytes per undo-file slot.
    static constexpr int kW = 40, kH = 30;

    // Options are taken by value and moved in, so a test sets depth, io hooks or chunk size on a
    // local copy first.
    std::unique_ptr<UndoStore> Make(pv::UndoStoreOptions o = {}) {
        return std::make_unique<UndoStore>(dir.path().string(), std::move(o));
    }
    // Opens a picture and remembers it as state 0.
    void Open(UndoStore& s, int w = kW, int h = kH) {
        // Clearing restarts the numbering so states[0] is the opened picture; seed 100 keeps it
        // apart from the seeds 1 and up that Apply uses.
        states.clear();
        states.push_back(MakeTestImage(w, h, false, 100));
        // StartHistory gets a copy, so states[0] stays untouched as the reference.
        EXPECT_TRUE(s.StartHistory(Copy(states[0])));
    }
    // A function that replaces the picture; its result is remembered.
    void Apply(UndoStore& s, const std::string& name, uint32_t seed) {
        // Keeps the current size, so only tests that set Work() themselves change the dimensions;
        // the result is copied into states before Commit, and the slots are checked after every
        // commit.
        s.BeginOperation(name);
        s.Work() = MakeTestImage(s.Work().width(), s.Work().height(), false, seed);
        states.push_back(Copy(s.Work()));
        s.Commit();
        ExpectSlotsDisjoint(s);
    }
    // Entries() is stored in the member `entries` and the returned pointer points into it, so it
    // stays valid only until the next Entry call; nullptr means the sequence has left the history.
    const pv::HistoryEntry* Entry(const UndoStore& s, int seq) {
        entries = s.Entries();
        for (const auto& e : entries)
            if (e.sequence == seq) return &e;
        return nullptr;
    }

    pvtest::TempDir dir;
    std::vector<WorkImage> states;
    std::vector<pv::HistoryEntry> entries;
};

// --- record and files ------------------------------------------------------------

TEST(HistoryRecordTest, NameKeepsAtMost99BytesAndWholeCharacters) {
    pv::HistoryRecord r;
    // A 150-byte name is cut to 99 bytes with the terminator after it, matching the 100-byte name
    // field that the layout test finds between offsets 8 and 108.
    r.SetName(std::string(150, 'a'));
    EXPECT_EQ(r.Name().size(), 99u);
    EXPECT_EQ(r.name[99], '\0');
    // "é" is two bytes; the cut must not split it.
    std::string text(98, 'b');
    // The two bytes of the character would be bytes 98 and 99, so keeping 99 bytes would split it;
    // the name falls back to the 98 bytes before it.
    text += "\xC3\xA9tail";
    r.SetName(text);
    EXPECT_EQ(r.Name(), std::string(98, 'b'));
    // The 64-bit location is kept as two 32-bit words, and -1 sets both to all ones.
    r.SetLocation(-1);
    EXPECT_EQ(r.Location(), -1);
    EXPECT_EQ(r.location[0], 0xFFFFFFFFu);
    EXPECT_EQ(r.location[1], 0xFFFFFFFFu);
    // Word 0 holds the low half and word 1 the high half, so (5 << 32) | 7 stores 7 then 5.
    r.SetLocation(int64_t(5) << 32 | 7);
    EXPECT_EQ(r.location[0], 7u);
    EXPECT_EQ(r.location[1], 5u);
    // Worked: (6000 * 4000 + 20) * 6 = 144,000,120 bytes, the extra 120 being the slot header
    // before the pixels; a zero side gives no size at all.
    EXPECT_EQ(*pv::SlotSize(6000, 4000), (uint64_t(6000) * 4000 + 20) * 6);
    EXPECT_FALSE(pv::SlotSize(0, 5).has_value());
}

// The backup of the opened picture waits until the editor has drawn: it is
// written once released, once something waits for the background job, or
// after the hold time when nobody releases it; never lost.
TEST_F(UndoStoreTest, BackupWriteWaitsForTheReleaseButNotForEver) {
    using namespace std::chrono;
    // The backup of the opened picture counts as written once exactly one original write is
    // reported.
    auto originalWritten = [&](UndoStore& s) { return s.Stats().original_writes == 1; };
    // Polls every 5 ms until the condition holds or the limit passes, then checks once more so a
    // write finishing right at the deadline still counts.
    auto waitUntil = [](auto&& done, milliseconds limit) {
        const auto end = steady_clock::now() + limit;
        while (!done() && steady_clock::now() < end) std::this_thread::sleep_for(milliseconds(5));
        return done();
    };
    {  // released
        auto s = Make();
        Open(*s);
        // 200 ms without a release: the write must still be held back.
        std::this_thread::sleep_for(milliseconds(200));
        EXPECT_FALSE(originalWritten(*s));
        s->ReleaseOriginalWrite();
        EXPECT_TRUE(waitUntil([&] { return originalWritten(*s); }, milliseconds(1000)));
        // The backup file is a 26-byte header followed by the opened pixels unchanged.
        auto orig = pvtest::ReadFileBytes(s->OriginalBackupPath());
        ASSERT_EQ(orig.size(), 26 + states[0].Bytes());
        EXPECT_EQ(std::memcmp(orig.data() + 26, states[0].Bytes8(), states[0].Bytes()), 0);
    }
    {  // an operation waits for it: released at once
        auto s = Make();
        Open(*s);
        // Waiting must end the hold: returning sooner than kOriginalWriteHoldMs shows the write
        // did not sit out the hold time.
        const auto t0 = steady_clock::now();
        EXPECT_EQ(s->WaitForUndoThreads(), pv::WaitStatus::Finished);
        EXPECT_LT(steady_clock::now() - t0, milliseconds(UndoStore::kOriginalWriteHoldMs));
        EXPECT_TRUE(originalWritten(*s));
    }
    {  // nobody releases it
        auto s = Make();
        Open(*s);
        // Without a release the write still happens once the hold time ends; the extra 2000 ms
        // cover the write itself and thread start-up.
        EXPECT_TRUE(waitUntil([&] { return originalWritten(*s); },
                              milliseconds(UndoStore::kOriginalWriteHoldMs + 2000)));
    }
}

TEST_F(UndoStoreTest, FilesHaveTheirNamesAndLayouts) {
    auto s = Make();
    Open(*s);
    Apply(*s, "Sharpen", 1);
    ASSERT_EQ(s->WaitForUndoThreads(), pv::WaitStatus::Finished);

    // Both names are fixed within the store's folder; the number in the undo name changes only
    // when that name is taken, as the next test shows.
    EXPECT_EQ(s->UndoFilePath(), dir.File("tq_undofile_$144839_temp.eraseme.undo"));
    EXPECT_EQ(s->OriginalBackupPath(), dir.File("tq_Snapshot_44677812_.original"));

    auto orig = pvtest::ReadFileBytes(s->OriginalBackupPath());
    ASSERT_EQ(orig.size(), 26 + states[0].Bytes());
    // The header starts with a 10-byte tag; width and height follow as 32-bit ints at offsets 18
    // and 22, and the pixels start at 26.
    EXPECT_EQ(std::memcmp(orig.data(), "$TQ_FILE$\0", 10), 0);
    int32_t w, h;
    std::memcpy(&w, orig.data() + 18, 4);
    std::memcpy(&h, orig.data() + 22, 4);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    EXPECT_EQ(std::memcmp(orig.data() + 26, states[0].Bytes8(), states[0].Bytes()), 0);

    const pv::HistoryEntry* e = Entry(*s, 1);
    ASSERT_NE(e, nullptr);
    auto undo = pvtest::ReadFileBytes(s->UndoFilePath());
    // 7320 bytes for 40 x 30, and the file must hold the whole slot from the entry's location on.
    const uint64_t slot = *pv::SlotSize(kW, kH);
    ASSERT_GE(undo.size(), uint64_t(e->location) + slot);
    const uint8_t* p = undo.data() + e->location;
    // Slot layout as read here: the NUL-terminated name at offset 8, width at 108, height at 112,
    // four zero bytes at 116, and the pixels from 120, the end of the 120-byte header.
    EXPECT_STREQ(reinterpret_cast<const char*>(p + 8), "Sharpen");
    std::memcpy(&w, p + 108, 4);
    std::memcpy(&h, p + 112, 4);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    EXPECT_EQ(p[116] | p[117] | p[118] | p[119], 0);
    EXPECT_EQ(std::memcmp(p + 120, states[1].Bytes8(), states[1].Bytes()), 0);

    const std::string undo_path = s->UndoFilePath(), orig_path = s->OriginalBackupPath();
    // Destroying the store deletes both of its files.
    s.reset();
    EXPECT_FALSE(std::filesystem::exists(undo_path));
    EXPECT_FALSE(std::filesystem::exists(orig_path));
}

// Another copy's files in the same folder are neither emptied nor reused.
TEST_F(UndoStoreTest, TakenNamesAreSkippedAndLeftIntact) {
    const std::vector<uint8_t> theirs = {1, 2, 3, 4};
    // A file under the first undo name stands for another copy's; the store must move to the next
    // number and leave these four bytes as they were.
    pvtest::WriteFileBytes(dir.File("tq_undofile_$144839_temp.eraseme.undo"), theirs);
    auto s = Make();
    ASSERT_TRUE(s->OpenUndoFile());
    EXPECT_EQ(s->UndoFilePath(), dir.File("tq_undofile_$144840_temp.eraseme.undo"));
    EXPECT_EQ(pvtest::ReadFileBytes(dir.File("tq_undofile_$144839_temp.eraseme.undo")), theirs);

    // The backup name is taken: the failure is reported and no thread flag is
    // left up, so the next wait returns at once.
    pvtest::WriteFileBytes(s->OriginalBackupPath(), theirs);
    try {
        // StartHistory throws when the backup name already exists rather than writing over it.
        s->StartHistory(MakeTestImage(kW, kH));
        FAIL() << "expected an error";
    } catch (const ErrorTagString& e) {
        EXPECT_EQ(e.tag(), pv::Tag::OpenFile);
        EXPECT_EQ(e.user_text(), "Could not create backup files");
    }
    EXPECT_FALSE(s->WriteThreadActive());
    // Idle, not Finished: no writer was started, so there is no thread to wait for.
    EXPECT_EQ(s->WaitForUndoThreads(), pv::WaitStatus::Idle);
    EXPECT_EQ(pvtest::ReadFileBytes(s->OriginalBackupPath()), theirs);
    s.reset();
    // The other copy's backup file survives the store's destruction.
    EXPECT_TRUE(std::filesystem::exists(dir.File("tq_Snapshot_44677812_.original")));
}

TEST_F(UndoStoreTest, NoFileNameLeftMeansNoUndoFile) {
    // A folder that does not exist: nothing can be created, and the store does
    // not try 10,000 names for it.
    UndoStore missing(dir.File("gone"));
    // OpenUndoFile reports failure by returning false instead of throwing, and the store then has
    // no undo file.
    EXPECT_FALSE(missing.OpenUndoFile());
    EXPECT_FALSE(missing.UndoFileOpened());
}

// --- undo and redo -----------------------------------------------------------------

TEST_F(UndoStoreTest, UndoRedoWalkSwapsOnceThenReadsDisk) {
    auto s = Make();
    Open(*s);
    // Right after opening there is nothing to undo, and the tip says so.
    EXPECT_FALSE(s->Menus().undo_enabled);
    EXPECT_EQ(s->Menus().undo_tip, pv::kNothingToUndoTip);
    Apply(*s, "Levels", 1);
    Apply(*s, "Curves", 2);
    Apply(*s, "Sharpen", 3);
    // The menu text names the last committed operation, and the tip puts that name in single
    // quotes.
    EXPECT_EQ(s->Menus().undo_text, "Undo Sharpen");
    EXPECT_EQ(s->Menus().undo_tip, "Undo 'Sharpen'");
    EXPECT_FALSE(s->Menus().redo_enabled);
    EXPECT_EQ(s->Menus().redo_tip, pv::kNothingToRedoTip);

    // One row per step: direction, expected position, whether the picture came from disk, the
    // running totals of undo-file and backup-file reads, and the two menu texts.
    struct Step {
        bool undo;
        int position;
        bool from_disk;
        uint64_t undo_reads, original_reads;
        const char* undo_text;
        const char* redo_text;
    };
    // Trace: the first undo swaps with the in-memory backup at no read; Levels then needs the undo
    // file and the opened picture the backup file. The first redo swaps back, later redos read the
    // undo file, and the final undo swaps again, so the totals stay at 3 and 1.
    const Step steps[] = {
        {true, 2, false, 0, 0, "Undo Curves", "Redo Sharpen"},  // swap with the backup
        {true, 1, true, 1, 0, "Undo Levels", "Redo Curves"},    // undo file
        {true, 0, true, 1, 1, "Undo", "Redo Levels"},           // backup file of the opened image
        {false, 1, false, 1, 1, "Undo Levels", "Redo Curves"},  // swap back
        {false, 2, true, 2, 1, "Undo Curves", "Redo Sharpen"},
        {false, 3, true, 3, 1, "Undo Sharpen", "Redo"},
        {true, 2, false, 3, 1, "Undo Curves", "Redo Sharpen"},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.position);
        // Every step stays 40 x 30, so none may report a size change.
        pv::UndoStepResult r = st.undo ? s->Undo() : s->Redo();
        EXPECT_TRUE(r.moved);
        EXPECT_FALSE(r.size_changed);
        EXPECT_EQ(r.read_from_disk, st.from_disk);
        EXPECT_EQ(s->CurrentPosition(), st.position);
        EXPECT_TRUE(Same(s->Work(), states[size_t(st.position)]));
        EXPECT_EQ(s->Stats().undo_file_reads, st.undo_reads);
        EXPECT_EQ(s->Stats().original_file_reads, st.original_reads);
        EXPECT_EQ(s->Menus().undo_text, st.undo_text);
        EXPECT_EQ(s->Menus().redo_text, st.redo_text);
    }
    // At the end of the list nothing moves.
    s->Redo();
    // The Redo above returns to 3; only this one runs past the end and must leave the position
    // alone.
    EXPECT_FALSE(s->Redo().moved);
    EXPECT_EQ(s->CurrentPosition(), 3);
}

TEST_F(UndoStoreTest, DepthOneKeepsOneStep) {
    pv::UndoStoreOptions o;
    // Depth 1 gives two records, the current state and one undo step, so three states cannot all
    // be kept.
    o.depth = 1;
    auto s = Make(o);
    Open(*s);
    Apply(*s, "One", 1);
    Apply(*s, "Two", 2);
    EXPECT_EQ(s->Records().size(), 2u);
    auto e = s->Entries();
    ASSERT_EQ(e.size(), 2u);
    // The opened state has left: only sequences 1 and 2 remain.
    EXPECT_EQ(e[0].sequence, 1);
    EXPECT_EQ(e[1].sequence, 2);
    EXPECT_TRUE(s->Undo().moved);
    EXPECT_TRUE(Same(s->Work(), states[1]));
    EXPECT_FALSE(s->Menus().undo_enabled);
    // Undo stops at the oldest kept state instead of reaching the opened picture.
    EXPECT_FALSE(s->Undo().moved);
    EXPECT_EQ(s->CurrentPosition(), 1);
    EXPECT_TRUE(s->Redo().moved);
    EXPECT_TRUE(Same(s->Work(), states[2]));
    // A third state after an undo still fits the two records.
    s->Undo();
    // Undo to 1, then a new state: the redo branch is dropped, so two records still suffice.
    Apply(*s, "Three", 3);
    EXPECT_EQ(s->Entries().size(), 2u);
    EXPECT_TRUE(s->Undo().moved);
    EXPECT_TRUE(Same(s->Work(), states[1]));
}

TEST_F(UndoStoreTest, NewFunctionAfterUndoDiscardsRedoAndReusesSlots) {
    auto s = Make();
    Open(*s);
    Apply(*s, "A", 1);
    Apply(*s, "B", 2);
    Apply(*s, "C", 3);
    // Offsets of B and C, kept to check reuse once both are discarded.
    const int64_t slot_b = Entry(*s, 2)->location;
    const int64_t slot_c = Entry(*s, 3)->location;
    s->Undo();
    s->Undo();
    ASSERT_EQ(s->CurrentPosition(), 1);
    EXPECT_TRUE(s->Menus().redo_enabled);

    // Committing at position 1 discards B and C; D gets sequence 2 and the first freed slot.
    Apply(*s, "D", 4);
    states.erase(states.begin() + 2, states.begin() + 4);  // B and C are gone
    auto e = s->Entries();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[2].name, "D");
    EXPECT_EQ(e[2].sequence, 2);
    EXPECT_EQ(e[2].location, slot_b) << "the first freed slot is reused";
    EXPECT_FALSE(s->Menus().redo_enabled);
    EXPECT_FALSE(s->Redo().moved);

    // A larger state does not fit the freed slot of C and goes after it ...
    s->BeginOperation("Enlarge");
    // 80 x 30 needs (2400 + 20) * 6 = 14,520 bytes, more than C's 7320-byte slot, so it goes at or
    // after C's offset.
    s->Work() = MakeTestImage(kW * 2, kH, false, 5);
    states.push_back(Copy(s->Work()));
    s->Commit();
    ExpectSlotsDisjoint(*s);
    EXPECT_GE(Entry(*s, 3)->location, slot_c);
    // ... and everything reads back.
    ASSERT_EQ(s->WaitForUndoThreads(), pv::WaitStatus::Finished);
    // states is now opened, A, D, Enlarge; walking down to 0 and back to 3 reads every slot, the
    // 80 x 30 one included, and crosses the size change both ways.
    for (int pos = 2; pos >= 0; --pos) {
        s->Undo();
        EXPECT_TRUE(Same(s->Work(), states[size_t(pos)])) << pos;
    }
    for (int pos = 1; pos <= 3; ++pos) {
        s->Redo();
        EXPECT_TRUE(Same(s->Work(), states[size_t(pos)])) << pos;
    }
}

TEST_F(UndoStoreTest, SizeChangesTravelWithTheStates) {
    auto s = Make();
    Open(*s);
    // Rotate: width and height swap.
    s->BeginOperation("Rotate");
    // Backup() holds the picture from before the operation, so transposing it gives a 30 x 40
    // result.
    s->Work() = Transposed(s->Backup());
    states.push_back(Copy(s->Work()));
    s->Commit();
    // Apply keeps the current size, so Tone stays 30 x 40.
    Apply(*s, "Tone", 2);  // 30 x 40
    // Crop.
    s->BeginOperation("Crop");
    s->Work() = MakeTestImage(7, 5, false, 3);
    states.push_back(Copy(s->Work()));
    s->Commit();

    // Expected changes: 7 x 5 to 30 x 40, then none, then 30 x 40 to 40 x 30, and the same in
    // reverse on the way up.
    const struct {
        bool undo;
        int position;
        bool size_changed;
    } steps[] = {{true, 2, true}, {true, 1, false}, {true, 0, true}, {false, 1, true},
                 {false, 2, false}, {false, 3, true}};
    for (const auto& st : steps) {
        SCOPED_TRACE(st.position);
        pv::UndoStepResult r = st.undo ? s->Undo() : s->Redo();
        EXPECT_EQ(r.size_changed, st.size_changed);
        EXPECT_TRUE(Same(s->Work(), states[size_t(st.position)]));
    }
    // A cancelled rotate gives the old size back.
    s->BeginOperation("Rotate");
    s->Work() = Transposed(s->Backup());
    s->Cancel();
    EXPECT_TRUE(Same(s->Work(), states[3]));
    // After the cancel the pending record describes the current 7 x 5 state again, not the rotated
    // one.
    EXPECT_EQ(s->PendingRecord().width, 7);
    EXPECT_EQ(s->CurrentPosition(), 3);
    EXPECT_TRUE(s->Undo().moved);
    EXPECT_TRUE(Same(s->Work(), states[2]));
}

// --- cancel and the backup as scratch space ----------------------------------------

TEST_F(UndoStoreTest, CancelRestoresThePicture) {
    auto s = Make();
    Open(*s);
    Apply(*s, "A", 1);
    s->BeginOperation("Blur");
    s->Work() = MakeTestImage(kW, kH, false, 9);
    // Cancel puts back the pixels of state 1 and keeps the position, the pending name and the
    // entry count.
    s->Cancel();
    EXPECT_TRUE(Same(s->Work(), states[1]));
    EXPECT_EQ(s->CurrentPosition(), 1);
    EXPECT_EQ(s->PendingRecord().Name(), "A");
    EXPECT_EQ(s->Entries().size(), 2u);
    s->Undo();
    EXPECT_TRUE(Same(s->Work(), states[0]));

    // The scope cancels when left without a commit.
    {
        // The scope begins the operation; leaving it without Commit cancels it.
        pv::OperationScope op(*s, "Noise");
        s->Work() = MakeTestImage(kW, kH, false, 10);
    }
    EXPECT_FALSE(s->OperationOpen());
    EXPECT_TRUE(Same(s->Work(), states[0]));
}

// A function that uses the backup as scratch space (the way local
// normalization did) cannot make a later Undo show the scratch pixels.
TEST_F(UndoStoreTest, ScratchBackupNeverPassesForAState) {
    auto s = Make();
    Open(*s);
    Apply(*s, "A", 1);
    {
        pv::OperationScope op(*s, "Local Normalization");
        // ScratchBackup lets the function overwrite the in-memory backup; zeroing it makes any
        // later use of the backup as a state show up.
        WorkImage& scratch = s->ScratchBackup();
        std::memset(scratch.Bytes8(), 0, scratch.Bytes());
        s->Work() = MakeTestImage(kW, kH, false, 2);
        states.push_back(Copy(s->Work()));
        op.Commit();
    }
    const auto before = s->Stats();
    // With the backup used as scratch, the undo cannot swap and must read state 1 from the undo
    // file, exactly one read.
    pv::UndoStepResult r = s->Undo();
    EXPECT_TRUE(r.read_from_disk);
    EXPECT_EQ(s->Stats().undo_file_reads, before.undo_file_reads + 1);
    EXPECT_TRUE(Same(s->Work(), states[1]));

    // Cancelled after using the scratch space: the picture comes back from disk
    // and the backup is refilled with the previous state in the background.
    s->BeginOperation("Local Normalization");
    // Zeroes the scratch again, for as many bytes as Backup() reports.
    std::memset(s->ScratchBackup().Bytes8(), 0, s->Backup().Bytes());
    s->Work() = MakeTestImage(kW, kH, false, 3);
    s->Cancel();
    EXPECT_TRUE(Same(s->Work(), states[1]));
    // Waiting lets the background refill finish before the backup is checked.
    EXPECT_EQ(s->WaitForUndoThreads(), pv::WaitStatus::Finished);
    EXPECT_TRUE(s->BackupValid());
    const auto reads = s->Stats();
    // The refilled backup holds state 0, so this undo swaps without reading the backup file.
    r = s->Undo();
    EXPECT_FALSE(r.read_from_disk);
    EXPECT_EQ(s->Stats().original_file_reads, reads.original_file_reads);
    EXPECT_TRUE(Same(s->Work(), states[0]));
}

TEST_F(UndoStoreTest, ProtocolMisuseIsRefused) {
    auto s = Make();
    EXPECT_THROW(s->BeginOperation("x"), ErrorTagString);  // no picture yet
    Open(*s);
    // With no operation open Commit and ScratchBackup throw; inside one a second Begin or an Undo
    // throws, and a second Cancel finds nothing to cancel.
    EXPECT_THROW(s->Commit(), ErrorTagString);
    EXPECT_THROW(s->ScratchBackup(), ErrorTagString);
    s->BeginOperation("x");
    EXPECT_THROW(s->BeginOperation("y"), ErrorTagString);
    EXPECT_THROW(s->Undo(), ErrorTagString);
    s->Cancel();
    EXPECT_THROW(s->Cancel(), ErrorTagString);
}

// --- history window ---------------------------------------------------------------------

TEST_F(UndoStoreTest, LoadSelectionAddsAStateThatSharesThePixels) {
    auto s = Make();
    Open(*s);
    // Only the opened state exists, so nothing is stored yet; one commit makes a stored history.
    EXPECT_FALSE(s->HasStoredHistory());
    Apply(*s, "A", 1);
    EXPECT_TRUE(s->HasStoredHistory());
    Apply(*s, "B", 2);
    Apply(*s, "C", 3);
    ASSERT_EQ(s->WaitForUndoThreads(), pv::WaitStatus::Finished);
    const int64_t slot_a = Entry(*s, 1)->location;
    // Slot writes are counted so the load can be shown to write nothing.
    const uint64_t writes = s->Stats().slot_writes;

    // Loading opens an operation with state 1's pixels in Work().
    s->LoadSelection(1);
    ASSERT_TRUE(s->OperationOpen());
    EXPECT_TRUE(Same(s->Work(), states[1]));
    s->Commit();
    // The commit points entry 4 at A's slot, so no writer starts and the wait reports Idle.
    EXPECT_EQ(s->WaitForUndoThreads(), pv::WaitStatus::Idle) << "nothing to write";
    EXPECT_EQ(s->Stats().slot_writes, writes);
    const pv::HistoryEntry* e = Entry(*s, 4);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->name, "Load \"A\"");
    EXPECT_EQ(e->location, slot_a);
    EXPECT_EQ(s->Menus().undo_text, "Undo Load \"A\"");

    // Its Undo returns to the state before it; Redo reads the shared slot.
    s->Undo();
    EXPECT_TRUE(Same(s->Work(), states[3]));
    s->Undo();
    EXPECT_TRUE(Same(s->Work(), states[2]));
    // The first redo returns to C; the second goes to state 4 and reads A's shared slot from the
    // undo file.
    EXPECT_TRUE(s->Redo().moved);
    EXPECT_TRUE(s->Redo().read_from_disk);
    EXPECT_TRUE(Same(s->Work(), states[1]));

    // Loading the current state does nothing.
    s->LoadSelection(4);
    EXPECT_FALSE(s->OperationOpen());

    // A name that starts with "Load" is kept. The redo branch it replaces
    // held the same slot, which stays.
    s->Undo();
    // From position 3 the load replaces the old entry 4 with a new entry 4 on the same slot.
    s->LoadSelection(4);
    s->Commit();
    EXPECT_EQ(Entry(*s, 4)->name, "Load \"A\"");
    EXPECT_EQ(Entry(*s, 4)->location, slot_a);
    // The opened state shares the backup file.
    s->LoadSelection(0);
    s->Commit();
    EXPECT_EQ(Entry(*s, 5)->location, pv::kLocationOriginal);
    EXPECT_TRUE(Same(s->Work(), states[0]));

    // A leaves the history (beyond the depth); its slot stays while state 4 uses it.
    for (int i = 0; i < 8; ++i) Apply(*s, "F", 20 + uint32_t(i));
    EXPECT_EQ(Entry(*s, 1), nullptr);
    ASSERT_NE(Entry(*s, 4), nullptr);
    ExpectSlotsDisjoint(*s);
    WorkImage preview;
    // states no longer lines up with sequences after the loads, but states[1] still holds A's
    // pixels, which entry 4 shares.
    s->ReadState(4, preview);
    EXPECT_TRUE(Same(preview, states[1]));
}

TEST_F(UndoStoreTest, SelectAsCurrentMovesThePositionOnly) {
    auto s = Make();
    Open(*s);
    Apply(*s, "A", 1);
    Apply(*s, "B", 2);
    Apply(*s, "C", 3);
    // Selecting opens an operation with state 1's pixels; committing moves the position to 1
    // without adding an entry, so B and C stay redoable.
    s->SelectAsCurrentState(1);
    EXPECT_TRUE(Same(s->Work(), states[1]));
    s->Commit();
    EXPECT_EQ(s->CurrentPosition(), 1);
    EXPECT_EQ(s->Entries().size(), 4u);
    EXPECT_EQ(s->Menus().undo_text, "Undo A");
    EXPECT_EQ(s->Menus().redo_text, "Redo B");
    s->Redo();
    EXPECT_TRUE(Same(s->Work(), states[2]));
    s->Redo();
    EXPECT_TRUE(Same(s->Work(), states[3]));
    // From position 3, selecting 1 and then undoing reaches the opened picture.
    s->SelectAsCurrentState(1);
    s->Commit();
    s->Undo();
    EXPECT_TRUE(Same(s->Work(), states[0]));

    // Cancelled: nothing changes.
    s->SelectAsCurrentState(3);
    s->Cancel();
    EXPECT_EQ(s->CurrentPosition(), 0);
    EXPECT_TRUE(Same(s->Work(), states[0]));

    // Previews read any state without changing anything.
    WorkImage preview;
    // Previews of every sequence from 0 to 3, the backup-file state included, leave the position
    // at 0.
    for (int seq = 0; seq <= 3; ++seq) {
        s->ReadState(seq, preview);
        EXPECT_TRUE(Same(preview, states[size_t(seq)])) << seq;
    }
    EXPECT_EQ(s->CurrentPosition(), 0);
}

// --- depth ------------------------------------------------------------------------------

TEST(UndoDepthSettingTest, InputRules) {
    const struct {
        const char* text;
        int value;  // 0: refused
        const char* message;
    } cases[] = {
        {"", 0, pv::kUndoDepthEmptyText},   {"  ", 0, pv::kUndoDepthEmptyText}, {"0", 0, pv::kUndoDepthTooSmallText},
        {"-4", 0, pv::kUndoDepthTooSmallText}, {"ten", 0, pv::kUndoDepthTooSmallText}, {" 7 ", 7, ""},
        {"25", 25, ""},
    };
    // Text that is not a number gets the too-small message, and surrounding spaces are trimmed
    // before parsing.
    for (const auto& c : cases) {
        std::string msg;
        auto v = pv::UndoDepthSetting::Parse(c.text, &msg);
        EXPECT_EQ(v.value_or(0), c.value) << c.text;
        EXPECT_EQ(msg, c.message) << c.text;
    }
    // Depths above 20 need confirmation, 20 does not.
    EXPECT_TRUE(pv::UndoDepthSetting::NeedsConfirmation(21));
    EXPECT_FALSE(pv::UndoDepthSetting::NeedsConfirmation(20));

    // The default depth is 10. Lowering returns false and only sets the depth for the next start;
    // raising applies at once and becomes the start depth too.
    pv::UndoDepthSetting d;
    EXPECT_FALSE(d.Apply(5));  // lower: at the next start
    EXPECT_EQ(d.depth, 10);
    EXPECT_EQ(d.DepthAtStart(), 5);
    EXPECT_TRUE(d.Apply(12));
    EXPECT_EQ(d.depth, 12);
    EXPECT_EQ(d.DepthAtStart(), 12);
}

TEST_F(UndoStoreTest, LoweringTheDepthWaitsForTheNextStart) {
    auto s = Make();
    Open(*s);
    // Lowering to 5 waits for the next start, so the store keeps depth 10.
    EXPECT_FALSE(s->SetDepth(5));
    EXPECT_EQ(s->Depth(), 10);
    for (int i = 1; i <= 12; ++i) Apply(*s, Numbered("F", i), uint32_t(i));
    // The opened state plus 12 commits is sequences 0..12; depth 10 keeps 11 entries, the first
    // being sequence 2.
    EXPECT_EQ(s->Entries().size(), 11u);
    EXPECT_EQ(s->Entries().front().sequence, 2);
}

TEST_F(UndoStoreTest, RaisingTheDepthWhileOpenGrowsTheTable) {
    pv::UndoStoreOptions o;
    o.depth = 2;
    auto s = Make(o);
    Open(*s);
    for (int i = 1; i <= 4; ++i) Apply(*s, Numbered("F", i), uint32_t(i));
    // Depth 2 keeps three entries, sequences 2..4.
    EXPECT_EQ(s->Entries().size(), 3u);
    // Raising takes effect at once: the table grows to depth + 1 = 6 records.
    ASSERT_TRUE(s->SetDepth(5));
    EXPECT_EQ(s->Records().size(), 6u);
    for (int i = 5; i <= 12; ++i) {
        Apply(*s, Numbered("F", i), uint32_t(i));
        ASSERT_LE(s->Entries().size(), 6u);
    }
    auto e = s->Entries();
    ASSERT_EQ(e.size(), 6u);
    // Sequences 0..12 with six kept leaves 7..12.
    EXPECT_EQ(e.front().sequence, 7);
    // Five undos walk from 12 down to 7; a sixth cannot move.
    for (int pos = 11; pos >= 7; --pos) {
        ASSERT_TRUE(s->Undo().moved);
        EXPECT_TRUE(Same(s->Work(), states[size_t(pos)])) << pos;
    }
    EXPECT_FALSE(s->Undo().moved);
}

// --- background thread ---------------------------------------------------------------------

// Holds writes while closed.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool closed = false;
    // Read by the spinning test outside the mutex, hence atomic; it rises only for a writer that
    // arrives while closed, so a nonzero count proves a writer is blocked.
    std::atomic<int> waiting{0};
    // Blocks the calling writer until the gate opens; an open gate lets it pass at once.
    void Pass() {
        std::unique_lock<std::mutex> l(m);
        if (closed) ++waiting;
        cv.wait(l, [&] { return !closed; });
    }
    // The flag changes under the mutex and the notify follows after unlocking, so a writer waiting
    // in Pass sees the new value when it wakes.
    void Set(bool close) {
        {
            std::lock_guard<std::mutex> l(m);
            closed = close;
        }
        cv.notify_all();
    }
    // Every pwrite passes the gate before the real write; the lambda keeps `this`, so the Gate
    // must outlive the store using it, as it does by being declared first.
    pv::FileIo Io() {
        pv::FileIo io;
        io.pwrite = [this](int fd, const void* d, size_t n, off_t off) {
            Pass();
            return ::pwrite(fd, d, n, off);
        };
        return io;
    }
};

TEST_F(UndoStoreTest, CommitReturnsWhileTheWriteRuns) {
    Gate gate;
    std::mutex msg_mutex;
    std::vector<std::string> messages;
    pv::UndoStoreOptions o;
    // Small chunks give the writer many pwrite calls to hold and to report progress on.
    o.io_chunk_bytes = 1000;
    o.io = gate.Io();
    // Progress arrives from the writer thread, so messages are guarded by a mutex.
    o.progress = [&](int, const std::string& m) {
        std::lock_guard<std::mutex> l(msg_mutex);
        messages.push_back(m);
    };
    auto s = Make(o);

    // The backup file of the opened image is written in the background.
    gate.Set(true);
    s->StartHistory(MakeTestImage(kW, kH));
    while (gate.waiting.load() == 0) std::this_thread::yield();
    // The writer is held, so the thread counts as active until the gate opens and the wait
    // completes.
    EXPECT_TRUE(s->WriteThreadActive());
    gate.Set(false);
    EXPECT_EQ(s->WaitForUndoThreads(), pv::WaitStatus::Finished);
    EXPECT_FALSE(s->WriteThreadActive());

    // Commit returns with its writer held at the gate.
    gate.waiting = 0;
    gate.Set(true);
    s->BeginOperation("A");
    s->Work() = MakeTestImage(kW, kH, false, 4);
    // Commit must return while its writer is stuck at the closed gate.
    s->Commit();
    while (gate.waiting.load() == 0) std::this_thread::yield();
    EXPECT_TRUE(s->WriteThreadActive());
    messages.clear();
    // Opens the gate after 20 ms from another thread, so WaitForUndoThreads is already waiting and
    // the progress seen comes from that wait.
    std::thread opener([&gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gate.Set(false);
    });
    EXPECT_EQ(s->WaitForUndoThreads(), pv::WaitStatus::Finished);
    opener.join();
    EXPECT_FALSE(s->WriteThreadActive());
    // Two writes in all: the opened picture's backup and state A.
    EXPECT_EQ(s->WriteCount(), 2u);
    std::lock_guard<std::mutex> l(msg_mutex);
    ASSERT_FALSE(messages.empty());
    for (const std::string& m : messages) {
        EXPECT_EQ(m.rfind("Please Wait. Writing Data {y}", 0), 0u) << m;
        EXPECT_EQ(m.substr(m.size() - 21), " percent{/} complete.") << m;
    }
}

TEST_F(UndoStoreTest, StopEndsARunningWriteQuietly) {
    Gate gate;
    pv::UndoStoreOptions o;
    o.io_chunk_bytes = 1000;
    o.io = gate.Io();
    auto s = Make(o);
    gate.Set(true);
    s->StartHistory(MakeTestImage(kW, kH));
    while (gate.waiting.load() == 0) std::this_thread::yield();
    // The stop is requested while the writer is held; once the gate opens the wait reports Stopped
    // and no error is left behind.
    s->RequestStop();
    gate.Set(false);
    EXPECT_EQ(s->WaitForUndoThreads(), pv::WaitStatus::Stopped);
    EXPECT_FALSE(s->TakeBackgroundError().has_value());
}

// --- failures -------------------------------------------------------------------------------

// Writes to the undo file fail while `full` is set (the disk is full).
struct FullDisk {
    // Set by the test and read by the writer thread, hence atomic.
    std::atomic<bool> full{false};
    // -2 matches no descriptor and not FdOf's -1, so until it is set the undo-file-only mode fails
    // nothing.
    std::atomic<int> undo_fd{-2};
    // With only_undo_file false every descriptor fails while full, the backup file included.
    pv::FileIo Io(bool only_undo_file = true) {
        pv::FileIo io;
        io.pwrite = [this, only_undo_file](int fd, const void* d, size_t n, off_t off) -> ssize_t {
            // While full, a call with more than 100 bytes writes only half, and a call with 100 or
            // fewer fails with ENOSPC.
            if (full.load() && (!only_undo_file || fd == undo_fd.load())) {
                // Part of the chunk goes through, then nothing.
                if (n > 100) return ::pwrite(fd, d, n / 2, off);
                errno = ENOSPC;
                return -1;
            }
            return ::pwrite(fd, d, n, off);
        };
        return io;
    }
};

TEST_F(UndoStoreTest, FailedWriteIsReportedAndNeverShownAsAState) {
    FullDisk disk;
    pv::UndoStoreOptions o;
    o.io = disk.Io();
    o.io_chunk_bytes = 4096;
    auto s = Make(o);
    // The undo file is opened early so its descriptor can be found and only it made to fail.
    ASSERT_TRUE(s->OpenUndoFile());
    disk.undo_fd = FdOf(s->UndoFilePath());
    ASSERT_GE(disk.undo_fd.load(), 0);
    Open(*s);
    Apply(*s, "A", 1);
    ASSERT_EQ(s->WaitForUndoThreads(), pv::WaitStatus::Finished);
    // Empties the error log so ComposeErrorMessage shows only the failure that follows.
    pv::ClearErrorLog();

    disk.full = true;
    Apply(*s, "B", 2);  // returns: the write fails in the background
    EXPECT_TRUE(Same(s->Work(), states[2]));
    // The failure surfaces only at the wait, carrying the system's ENOSPC text.
    EXPECT_EQ(s->WaitForUndoThreads(), pv::WaitStatus::Failed);
    auto err = s->TakeBackgroundError();
    ASSERT_TRUE(err.has_value());
    EXPECT_NE(err->text().find("No space left on device"), std::string::npos) << err->text();
    EXPECT_NE(pv::ComposeErrorMessage().message.find("Could not write the history state \"B\""), std::string::npos);
    // B stays in the history but is marked unusable.
    EXPECT_FALSE(Entry(*s, 2)->usable);
    EXPECT_TRUE(Same(s->Work(), states[2])) << "the picture keeps its pixels";
    disk.full = false;
    Apply(*s, "C", 3);
    Apply(*s, "D", 4);

    // Undo into B needs the disk: refused, the picture and position stay.
    s->Undo();  // swap to C
    try {
        // Position 3 after the swap; reaching B needs its slot, so the undo throws and position
        // and picture stay at C.
        s->Undo();
        FAIL() << "expected an error";
    } catch (const ErrorTagString& e) {
        EXPECT_NE(pv::ComposeErrorMessage(e.text()).message.find("could not be written"), std::string::npos)
            << e.text();
    }
    EXPECT_EQ(s->CurrentPosition(), 3);
    EXPECT_TRUE(Same(s->Work(), states[3]));
    // Loading it from the history window is refused the same way.
    EXPECT_THROW(s->LoadSelection(2), ErrorTagString);
    EXPECT_FALSE(s->OperationOpen());
    EXPECT_TRUE(Same(s->Work(), states[3]));
    // The other states are still reachable: pick A directly.
    s->SelectAsCurrentState(1);
    // Selecting A skips B and reads A's intact slot.
    s->Commit();
    EXPECT_TRUE(Same(s->Work(), states[1]));
}

TEST_F(UndoStoreTest, FailedBackupFileWriteIsReported) {
    FullDisk disk;
    pv::UndoStoreOptions o;
    // Every write fails, so the backup of the opened picture is lost.
    o.io = disk.Io(false);
    auto s = Make(o);
    disk.full = true;
    Open(*s);
    EXPECT_EQ(s->WaitForUndoThreads(), pv::WaitStatus::Failed);
    ASSERT_TRUE(s->TakeBackgroundError().has_value());
    disk.full = false;
    Apply(*s, "A", 1);
    Apply(*s, "B", 2);
    s->Undo();
    // From B the first undo swapped to A; going on to the opened picture needs the backup file and
    // throws, leaving A in place.
    EXPECT_THROW(s->Undo(), ErrorTagString);
    EXPECT_TRUE(Same(s->Work(), states[1]));
    EXPECT_EQ(s->CurrentPosition(), 1);
}

TEST_F(UndoStoreTest, MissingOrShortFilesLeaveThePictureAlone) {
    auto s = Make();
    Open(*s);
    Apply(*s, "A", 1);
    Apply(*s, "B", 2);
    Apply(*s, "C", 3);
    ASSERT_EQ(s->WaitForUndoThreads(), pv::WaitStatus::Finished);

    // The undo file came back short: the state of A is cut off.
    const int64_t slot_a = Entry(*s, 1)->location;
    // Keeps A's 120-byte header and only the first 100 of its 7200 pixel bytes.
    ASSERT_EQ(::truncate(s->UndoFilePath().c_str(), slot_a + 120 + 100), 0);
    s->Undo();  // swap to B
    try {
        s->Undo();
        FAIL() << "expected an error";
    } catch (const ErrorTagString& e) {
        // A read failure whose message mentions the file being shorter.
        EXPECT_EQ(e.tag(), pv::Tag::FileRead);
        EXPECT_NE(pv::ComposeErrorMessage(e.text()).message.find("shorter"), std::string::npos) << e.text();
    }
    EXPECT_EQ(s->CurrentPosition(), 2);
    EXPECT_TRUE(Same(s->Work(), states[2]));
    // The failed read used the backup buffer: C now comes from the (cut) file too.
    EXPECT_THROW(s->Redo(), ErrorTagString);
    EXPECT_EQ(s->CurrentPosition(), 2);
    EXPECT_TRUE(Same(s->Work(), states[2]));
    // Selecting A reads the cut slot as well; it throws and leaves no operation open.
    EXPECT_THROW(s->SelectAsCurrentState(1), ErrorTagString);
    EXPECT_FALSE(s->OperationOpen());
    EXPECT_TRUE(Same(s->Work(), states[2]));
}

// Freed slots are taken first-fit, so the undo file does not grow without bound.
TEST_F(UndoStoreTest, FreedSlotsAreReusedFirstFit) {
    pv::UndoStoreOptions o;
    o.depth = 1;
    auto s = Make(o);
    Open(*s);
    Apply(*s, "A", 1);
    Apply(*s, "B", 2);
    const int64_t a = Entry(*s, 1)->location, b = Entry(*s, 2)->location;
    Apply(*s, "C", 3);  // A leaves: C takes its hole
    EXPECT_EQ(Entry(*s, 3)->location, a);
    // D likewise takes B's slot once B leaves.
    Apply(*s, "D", 4);
    EXPECT_EQ(Entry(*s, 4)->location, b);
    ASSERT_EQ(s->WaitForUndoThreads(), pv::WaitStatus::Finished);
    // Only two slots ever exist: 2 * 7320 = 14,640 bytes.
    EXPECT_EQ(std::filesystem::file_size(s->UndoFilePath()), 2 * *pv::SlotSize(kW, kH));
    // Undo reads C from A's old slot, and the later redo reads D from B's old slot.
    s->Undo();
    EXPECT_TRUE(Same(s->Work(), states[3]));
    s->Undo();
    s->Redo();
    EXPECT_TRUE(Same(s->Work(), states[4]));
}

TEST_F(UndoStoreTest, MissingBackupFileIsReportedOnUndo) {
    auto s = Make();
    Open(*s);
    Apply(*s, "A", 1);
    Apply(*s, "B", 2);
    ASSERT_EQ(s->WaitForUndoThreads(), pv::WaitStatus::Finished);
    // The backup file of the opened picture is removed behind the store's back.
    ASSERT_EQ(::unlink(s->OriginalBackupPath().c_str()), 0);
    // Swap to A; the next undo needs the backup file.
    s->Undo();
    try {
        s->Undo();
        FAIL() << "expected an error";
    } catch (const ErrorTagString& e) {
        EXPECT_EQ(e.tag(), pv::Tag::OpenFile) << e.text();
        EXPECT_EQ(e.note(), "(Could not open undo File)");
        EXPECT_NE(pv::ComposeErrorMessage(e.text()).message.find("backup file of the opened image"),
                  std::string::npos);
    }
    EXPECT_EQ(s->CurrentPosition(), 1);
    EXPECT_TRUE(Same(s->Work(), states[1]));
}

// A real full disk: a 2 MiB tmpfs (needs the right to mount; skipped otherwise).
TEST_F(UndoStoreTest, RealFullDisk) {
    const std::string mnt = dir.File("small");
    std::filesystem::create_directory(mnt);
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=2m,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    // The detaching unmount runs on every way out, a failed ASSERT included; the store's inner
    // block ends first, so its files are closed before.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mnt};
    {
        UndoStore s(mnt);
        // 540 KB per state: the opened image and two states fit, the third does not.
        states.clear();
        states.push_back(MakeTestImage(300, 300, false, 100));
        s.StartHistory(Copy(states[0]));
        uint32_t seed = 1;
        pv::WaitStatus st = pv::WaitStatus::Finished;
        // Each commit is waited for so the first failed write ends the loop; seed < 10 caps it at
        // nine commits. Backup 540,026 plus two 540,120-byte slots is 1,620,266 of 2,097,152
        // bytes; a third slot would need 2,160,386.
        while (st != pv::WaitStatus::Failed && seed < 10) {
            s.BeginOperation(Numbered("F", seed));
            s.Work() = MakeTestImage(300, 300, false, seed++);
            states.push_back(Copy(s.Work()));
            s.Commit();
            st = s.WaitForUndoThreads();
        }
        ASSERT_EQ(st, pv::WaitStatus::Failed);
        auto err = s.TakeBackgroundError();
        ASSERT_TRUE(err.has_value());
        EXPECT_NE(err->text().find("No space left on device"), std::string::npos) << err->text();
        // The failed state is the current position and keeps its pixels in memory.
        const int bad = s.CurrentPosition();
        EXPECT_TRUE(Same(s.Work(), states[size_t(bad)]));
        // Two steps back and forth: the failed state has to come from disk.
        s.Undo();
        s.Undo();
        s.Redo();
        // The throw leaves the position at bad - 1 with its pixels.
        EXPECT_THROW(s.Redo(), ErrorTagString);
        EXPECT_EQ(s.CurrentPosition(), bad - 1);
        EXPECT_TRUE(Same(s.Work(), states[size_t(bad - 1)]));
    }
}

// --- merge luminance -------------------------------------------------------------------------

TEST_F(UndoStoreTest, MergeLuminanceFromTheUndoImage) {
    // Luminance tables keep only each value's high byte, capped at 65280: 0x12AB gives 0x1200 =
    // 4608 and a red weight of int(0.299 * 4608) = 1377.
    std::vector<int32_t> r(65536), g(65536), b(65536);
    for (int v = 0; v < 65536; ++v) {
        const int hi = std::min(v, 65280) & 0xFF00;
        r[size_t(v)] = int32_t(0.299 * hi);
        g[size_t(v)] = int32_t(0.587 * hi);
        b[size_t(v)] = int32_t(0.114 * hi);
    }

    auto s = Make();
    Open(*s);
    // With only the opened state there is nothing earlier to merge with: false, and no operation
    // is left open.
    EXPECT_FALSE(s->MergeLuminanceFromUndo(50, pv::MergeLuminance)) << "nothing to merge with yet";
    EXPECT_FALSE(s->OperationOpen());
    Apply(*s, "A", 1);
    Apply(*s, "B", 2);

    for (int p : {50, 100}) {
        SCOPED_TRACE(p);
        const WorkImage& cur = states[2];
        const WorkImage& prev = states[1];
        WorkImage want = Copy(cur);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint16_t* c = cur.Row(y) + 3 * x;
                const uint16_t* u = prev.Row(y) + 3 * x;
                // Channel 2 indexes the red table and channel 0 the blue one.
                const int yc = r[c[2]] + g[c[1]] + b[c[0]];
                const int yu = r[u[2]] + g[u[1]] + b[u[0]];
                // d moves the current luminance p percent toward the previous one: yc = 1000, yu =
                // 3000, p = 50 give (50 * 1000 + 50 * 3000) / 100 - 1000 = 1000, added to each
                // channel and clamped to 0..65535.
                const int d = ((100 - p) * yc + p * yu) / 100 - yc;
                for (int k = 0; k < 3; ++k) want.Row(y)[3 * x + k] = uint16_t(std::clamp(c[k] + d, 0, 65535));
            }
        const uint64_t reads = s->Stats().undo_file_reads;
        // The merge opens an operation with the result in Work() and the percentage in its name.
        ASSERT_TRUE(s->MergeLuminanceFromUndo(p, pv::MergeLuminance));
        // The first round finds A in the backup; the second reads it from disk.
        EXPECT_EQ(s->Stats().undo_file_reads, reads + (p == 50 ? 0 : 1));
        EXPECT_TRUE(Same(s->Work(), want));
        EXPECT_EQ(s->PendingRecord().Name(), "Merge Colors from Undo Buffer - " + std::to_string(p) + "%");
        s->Commit();
        EXPECT_EQ(s->Menus().undo_text, "Undo Merge Colors from Undo Buffer - " + std::to_string(p) + "%");
        // Undoing the merge swaps back to B without a disk read.
        EXPECT_FALSE(s->Undo().read_from_disk);
        EXPECT_TRUE(Same(s->Work(), states[2]));
    }
}

}  // namespace
