// Saves that never lose the old file: a folder that refuses new files, a
// writer killed half-way (with unnamed and with named temporary files), and
// the removal of temporaries that killed writers left behind.
#include "fileio/replacing_file.h"

#include <fcntl.h>
#include <grp.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fileio/bmp.h"
#include "fileio/jpeg.h"
#include "fileio/tiff.h"
#include "support/test_support.h"

namespace {

using pv::FileStatus;
using pv::ReplacingFile;
using pv::WorkImage;
using pvtest::TempDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::vector<std::string> Names(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `body` in a forked child and returns its wait status. The child runs
// as an ordinary user when the tests run as root, so that permissions hold.
int RunInChild(const std::function<int()>& body, bool unprivileged) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (unprivileged && ::geteuid() == 0) {
            const gid_t nogroup = 65534;
            if (::setgroups(0, nullptr) != 0 || ::setresgid(nogroup, nogroup, nogroup) != 0 ||
                ::setresuid(65534, 65534, 65534) != 0)
                std::_Exit(99);
        }
        std::_Exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// Each writer's save over a writable file in a folder that refuses new files.
TEST(ReplacingFile, LockedFolderFailsClearlyAndKeepsTheOldFile) {
    TempDir dir;
    const WorkImage img = pvtest::MakeTestImage(64, 48);
    const std::vector<uint8_t> old = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};
    struct Case {
        const char* name;
        std::function<FileStatus(const std::string&)> save;
        const char* text;
    };
    const Case cases[] = {
        {"locked.tif", [&](const std::string& p) { return pv::WriteTiffFile(p, img); },
         "Could not write to TIF File."},
        {"locked.jpg", [&](const std::string& p) { return pv::WriteJpegFile(p, img, 9, {}, 100); },
         pv::kJpegSaveCreateText},
        {"locked.bmp", [&](const std::string& p) { return pv::WriteBmpFile(p, img); }, pv::kSaveCreateText},
    };
    for (const Case& c : cases) {
        pvtest::WriteFileBytes(dir.File(c.name), old);
        ::chmod(dir.File(c.name).c_str(), 0666);
    }
    ::chmod(dir.path().c_str(), 0555);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        const int status = RunInChild(
            [&] {
                // The file itself can be written ...
                const int fd = ::open(path.c_str(), O_WRONLY);
                if (fd < 0) return 2;
                ::close(fd);
                // ... but the save must not do it in place.
                const FileStatus st = c.save(path);
                if (st.ok()) return 3;
                if (st.message.rfind(c.text, 0) != 0) return 4;
                if (st.message.find("cannot be created in the folder") == std::string::npos) return 5;
                if (st.message.find("Permission denied") == std::string::npos) return 6;
                if (st.message.find("left as it was") == std::string::npos) return 7;
                return 0;
            },
            true);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(pvtest::ReadFileBytes(path), old);
    }
    ::chmod(dir.path().c_str(), 0700);
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"locked.bmp", "locked.jpg", "locked.tif"}));
}

class KilledWriter : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { ReplacingFile::SetUnnamedAllowed(GetParam()); }
    void TearDown() override { ReplacingFile::SetUnnamedAllowed(true); }

    // Starts a TIFF save over `target` in a child, kills it with SIGKILL once
    // half the rows are written, and returns when it is gone.
    void KillHalfWay(const std::string& target, const WorkImage& img) {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(pipeFds[0]);
            bool told = false;
            pv::WriteTiffFile(target, img, [&](int percent, const std::string&) {
                if (percent < 50 || told) return;
                told = true;
                const char byte = 'h';
                if (::write(pipeFds[1], &byte, 1) != 1) std::_Exit(2);
                for (;;) ::pause();  // mid-save until killed
            });
            std::_Exit(1);  // the save ended before it could be killed
        }
        ::close(pipeFds[1]);
        char byte = 0;
        const bool halfWay = ::read(pipeFds[0], &byte, 1) == 1;
        ::close(pipeFds[0]);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(halfWay) << "the writer never reached the middle of its save";
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
    }
};

TEST_P(KilledWriter, LeavesTheOldFileAndNoTemporaryAfterTheNextSave) {
    const bool unnamed = GetParam();
    TempDir dir;
    const std::string target = dir.File("out.tif");
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    pvtest::WriteFileBytes(target, old);
    const WorkImage img = pvtest::MakeTestImage(600, 400);  // 1.4 MB of samples

    KillHalfWay(target, img);
    EXPECT_EQ(pvtest::ReadFileBytes(target), old);
    const std::vector<std::string> left = Names(dir.path());
    if (unnamed) {
        EXPECT_EQ(left, std::vector<std::string>{"out.tif"}) << "a killed writer left a file behind";
    } else {
        // A named temporary stays until the next save into the folder, which
        // removes it once it is old enough not to be another writer's.
        ASSERT_EQ(left.size(), 2u);
        EXPECT_THAT(left[0], StartsWith(".out.tif.pv"));
        const std::string temp = dir.File(left[0]);
        const timespec old_times[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, temp.c_str(), old_times, 0), 0);
    }

    ASSERT_TRUE(pv::WriteTiffFile(dir.File("other.tif"), pvtest::MakeTestImage(8, 8)).ok());
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"other.tif", "out.tif"}));
    EXPECT_EQ(pvtest::ReadFileBytes(target), old);
}

INSTANTIATE_TEST_SUITE_P(Temporaries, KilledWriter, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Unnamed" : "Named"; });

TEST(ReplacingFile, StaleTemporariesOfLiveProcessesAndFreshOnesAreKept) {
    TempDir dir;
    // A process that has ended: a child that exited and was waited for.
    const pid_t gone = [] {
        const pid_t p = ::fork();
        if (p == 0) std::_Exit(0);
        ::waitpid(p, nullptr, 0);
        return p;
    }();
    const std::string dead = ".a.tif.pv" + std::to_string(gone) + "-0.tmp";
    const std::string deadFresh = ".b.tif.pv" + std::to_string(gone) + "-3.tmp";
    const std::string alive = ".c.tif.pv1-0.tmp";                   // process 1 always runs
    const std::string mine = ".d.tif.pv" + std::to_string(::getpid()) + "-0.tmp";
    const std::string foreign = ".e.tif.pvx-0.tmp";                 // not a name of ours
    for (const std::string& name : {dead, deadFresh, alive, mine, foreign}) {
        pvtest::WriteFileBytes(dir.File(name), {'x'});
        if (name == deadFresh) continue;
        const timespec t[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
        ::utimensat(AT_FDCWD, dir.File(name).c_str(), t, 0);
    }
    EXPECT_EQ(ReplacingFile::RemoveStaleTemporaries(dir.path().string() + "/"), 1);
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{deadFresh, alive, mine, foreign}));
}

TEST(ReplacingFile, FolderOrMissingFolderAsTargetFailsWithTheReason) {
    TempDir dir;
    ReplacingFile f;
    EXPECT_FALSE(f.Open(dir.File("no/such/x.tif")));
    EXPECT_THAT(f.Reason(), HasSubstr("No such file or directory"));
    EXPECT_FALSE(f.Open(dir.path().string()));
    EXPECT_THAT(f.Reason(), HasSubstr("is a folder"));
    EXPECT_TRUE(Names(dir.path()).empty());
}

// A named pipe as the output is written in place (it cannot be renamed over)
// and stays a pipe.
TEST(ReplacingFile, PipeTargetIsWrittenInPlace) {
    TempDir dir;
    const std::string pipe = dir.File("out.tif");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ReplacingFile f;
    ASSERT_TRUE(f.Open(pipe)) << f.Reason();
    const int fd = f.TakeDescriptor();
    ASSERT_EQ(::write(fd, "abc", 3), 3);
    ::close(fd);
    EXPECT_TRUE(f.Commit());
    char buf[8] = {};
    EXPECT_EQ(::read(reader, buf, sizeof buf), 3);
    ::close(reader);
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.tif"});
}

}  // namespace
