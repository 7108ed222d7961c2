// Recovering the history of a copy that did not exit: its folder is found
// only when its owner is gone, the pointer gives the last written state, and
// a running copy's folder is never touched.
#include "document/recovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "document/undo_store.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using pv::WorkImage;

// The id of a process that has ended (a child that exits at once, reaped).
long DeadPid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return long(child);
}

void Stamp(const fs::path& folder, long pid, unsigned long long start) {
    std::ofstream(folder / pv::kOwnerStampFile) << pid << " " << start << "\n";
}

bool Same(const WorkImage& a, const WorkImage& b) {
    return a.width() == b.width() && a.height() == b.height() && std::memcmp(a.Bytes8(), b.Bytes8(), a.Bytes()) == 0;
}

// A copy of a folder as the copy that owned it left it when it was killed.
fs::path Abandon(const fs::path& live, const fs::path& base, const char* name) {
    const fs::path dead = base / name;
    fs::create_directory(dead);
    fs::permissions(dead, fs::perms::owner_all, fs::perm_options::replace);
    for (const auto& e : fs::directory_iterator(live))
        if (e.path().filename() != pv::kOwnerStampFile) fs::copy_file(e.path(), dead / e.path().filename());
    Stamp(dead, DeadPid(), 12345);
    return dead;
}

TEST(Recovery, TheLastWrittenStateOfADeadCopyIsRecovered) {
    pvtest::TempDir base;
    const fs::path live = base.path() / "pictavio-live01";
    fs::create_directory(live);
    ASSERT_TRUE(pv::WriteOwnerStamp(live.string()));
    EXPECT_TRUE(pv::OwnerAlive(live.string()));

    std::vector<WorkImage> states;
    for (uint32_t seed = 1; seed <= 4; ++seed) states.push_back(pvtest::MakeTestImage(40, 30, false, seed));
    auto store = std::make_unique<pv::UndoStore>(live.string(), pv::UndoStoreOptions{});
    WorkImage first;
    pv::CopyWorkImage(states[0], first);
    store->StartHistory(std::move(first));
    ASSERT_TRUE(pv::WriteRecoveryDocument(live.string(), "/photos/beach.jpg"));
    for (int i = 1; i <= 3; ++i) {
        store->BeginOperation("Edit " + std::to_string(i));
        pv::CopyWorkImage(states[size_t(i)], store->Work());
        store->Commit();
    }
    store->WaitForUndoThreads();

    // Killed after three edits: the third state comes back.
    const fs::path dead = Abandon(live, base.path(), "pictavio-dead01");
    // A folder without a stamp (and a running copy's) is not offered.
    const fs::path unknown = base.path() / "pictavio-nostmp";
    fs::create_directory(unknown);
    fs::copy_file(live / pv::kRecoveryPointerFile, unknown / pv::kRecoveryPointerFile);
    const std::vector<std::string> found =
        pv::FindDeadCopyFolders(base.path().string(), "pictavio-", (base.path() / "pictavio-mine00").string());
    ASSERT_EQ(found, std::vector<std::string>{dead.string()});

    pv::RecoveredState got;
    std::string why;
    ASSERT_TRUE(pv::ReadRecoveredState(dead.string(), got, why)) << why;
    EXPECT_TRUE(Same(got.image, states[3]));
    EXPECT_EQ(got.document_path, "/photos/beach.jpg");

    // After an undo the pointer names the second state.
    store->Undo();
    const fs::path dead2 = Abandon(live, base.path(), "pictavio-dead02");
    ASSERT_TRUE(pv::ReadRecoveredState(dead2.string(), got, why)) << why;
    EXPECT_TRUE(Same(got.image, states[2]));

    // Removal: the dead copies' folders go, the live and unknown ones stay.
    EXPECT_TRUE(pv::RemoveDeadCopyFolder(dead.string()));
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_FALSE(pv::RemoveDeadCopyFolder(live.string()));
    EXPECT_FALSE(pv::RemoveDeadCopyFolder(unknown.string()));
    EXPECT_TRUE(fs::exists(live / pv::kRecoveryPointerFile));
    EXPECT_TRUE(fs::exists(unknown));

    // A copy that closes normally leaves no pointer behind.
    store.reset();
    EXPECT_FALSE(fs::exists(live / pv::kRecoveryPointerFile));
    EXPECT_FALSE(fs::exists(live / pv::kRecoveryDocumentFile));
}

TEST(Recovery, AReusedProcessIdIsNotTakenForTheOwner) {
    pvtest::TempDir base;
    const fs::path folder = base.path() / "pictavio-reused";
    fs::create_directory(folder);
    // Our own id with another start time: the owner that wrote it is gone.
    Stamp(folder, long(::getppid()), 1);
    EXPECT_FALSE(pv::OwnerAlive(folder.string()));
    Stamp(folder, DeadPid(), 0);
    EXPECT_FALSE(pv::OwnerAlive(folder.string()));
    std::ofstream(folder / pv::kOwnerStampFile) << "garbage";
    EXPECT_TRUE(pv::OwnerAlive(folder.string()));
}

TEST(Recovery, DamagedHistoryIsReportedNotRead) {
    pvtest::TempDir base;
    const fs::path folder = base.path() / "pictavio-broken";
    fs::create_directory(folder);
    pv::RecoveredState got;
    std::string why;
    EXPECT_FALSE(pv::ReadRecoveredState(folder.string(), got, why));
    ASSERT_TRUE(pv::WriteRecoveryPointer(folder.string(), 0, 40, 30));
    EXPECT_FALSE(pv::ReadRecoveredState(folder.string(), got, why));
    EXPECT_EQ(why, "The undo file is missing.");
    ASSERT_TRUE(pv::WriteRecoveryPointer(folder.string(), -1, 1 << 30, 30));
    EXPECT_FALSE(pv::ReadRecoveredState(folder.string(), got, why));
    EXPECT_EQ(why, "The record of the last state is damaged.");
    EXPECT_TRUE(got.image.empty());
}

}  // namespace
