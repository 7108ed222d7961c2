// Folders, the private temp folder, exclusive creation, the executable's
// path and opening web pages in the browser.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/sys/browser.h"
#include "platform/sys/paths.h"
#include "support/test_support.h"

namespace plat = pv::platform;

namespace {

// Sets environment variables for one test and puts the old values back.
class EnvGuard {
public:
    // Records the variable's current value, or that it was unset, before changing it, so the
    // destructor can put it back; a null value unsets the variable instead of setting it.
    void Set(const char* name, const char* value) {
        const char* old = getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    // Restores in reverse order of Set, so when one variable is set twice in a guard, the value
    // from before the first Set is what remains at the end.
    ~EnvGuard() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
            else unsetenv(it->first.c_str());
        }
    }

private:
    // Each entry pairs a variable name with its earlier value; nullopt means the variable was
    // unset and is unset again on restore.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Returns the permission bits together with setuid, setgid and sticky, or 0 when stat fails, so a
// 0 result also means the path does not exist in the checks below.
unsigned ModeOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

}  // namespace

// Each case sets HOME and the three XDG variables, with null meaning unset, and expects each
// folder to be the variable's value, or the HOME-based default, with the program's folder name
// appended.
TEST(Paths, FollowTheBaseDirectoryRules) {
    struct Case {
        const char* config;
        const char* cache;
        const char* data;
        std::string want_config, want_cache, want_data;
    };
    // The second case shows that a trailing slash in a variable gives no doubled slash; the third
    // shows that an empty value falls back to the default just as a relative one does.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "/home/u/.config/pictavio", "/home/u/.cache/pictavio",
         "/home/u/.local/share/pictavio"},
        {"/x/conf", "/x/cache/", "/x/data", "/x/conf/pictavio", "/x/cache/pictavio", "/x/data/pictavio"},
        // Relative values are not valid and fall back to the defaults.
        {"rel/conf", "", "./data", "/home/u/.config/pictavio", "/home/u/.cache/pictavio",
         "/home/u/.local/share/pictavio"},
    };
    for (const Case& c : cases) {
        // A fresh guard for each case restores all four variables before the next case sets them
        // again.
        EnvGuard env;
        env.Set("HOME", "/home/u");
        env.Set("XDG_CONFIG_HOME", c.config);
        env.Set("XDG_CACHE_HOME", c.cache);
        env.Set("XDG_DATA_HOME", c.data);
        EXPECT_EQ(plat::ConfigDir(), c.want_config);
        EXPECT_EQ(plat::CacheDir(), c.want_cache);
        EXPECT_EQ(plat::DataDir(), c.want_data);
    }
}

// A folder this function makes must give the owner full access; an existing regular file, a path
// under a file and an empty path all fail rather than being created over.
TEST(Paths, EnsureDirectoryMakesMissingParents) {
    pvtest::TempDir dir;
    std::string deep = dir.File("a/b/c");
    EXPECT_TRUE(plat::EnsureDirectory(deep));
    EXPECT_EQ(ModeOf(deep) & 0700, 0700u);
    EXPECT_TRUE(plat::EnsureDirectory(deep));  // already there
    std::ofstream(dir.File("file")) << "x";
    EXPECT_FALSE(plat::EnsureDirectory(dir.File("file")));
    EXPECT_FALSE(plat::EnsureDirectory(dir.File("file/sub")));
    EXPECT_FALSE(plat::EnsureDirectory(""));
}

TEST(Paths, PrivateTempFolderIsOursAlone) {
    pvtest::TempDir base;
    EnvGuard env;
    env.Set("TMPDIR", base.path().c_str());
    // Two calls with the same prefix must give distinct folders under TMPDIR, each with mode
    // exactly 0700, while a prefix that climbs out with .. is refused with an empty result.
    std::string a = plat::MakePrivateTempDir("pictavio-");
    std::string b = plat::MakePrivateTempDir("pictavio-");
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    EXPECT_EQ(a.rfind(base.path().string() + "/pictavio-", 0), 0u);
    EXPECT_EQ(ModeOf(a), 0700u);
    EXPECT_TRUE(plat::MakePrivateTempDir("../escape").empty());

    // The process folder is made once and removed with its contents.
    plat::RemovePrivateTempDir();
    // The test compares addresses as well as strings, because repeated calls must return a
    // reference to the same stored path.
    const std::string& p = plat::PrivateTempDir();
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(&plat::PrivateTempDir(), &p);
    EXPECT_EQ(plat::PrivateTempDir(), p);
    std::string keep = p;
    // A file is left inside to show that removal takes the contents too; ModeOf then returns 0
    // because stat fails on the removed folder.
    std::ofstream(keep + "/undo.tmp") << "x";
    plat::RemovePrivateTempDir();
    EXPECT_EQ(ModeOf(keep), 0u);

    // A missing folder in TMPDIR gives no folder, not a crash.
    env.Set("TMPDIR", "/nonexistent-dir-for-test");
    // With no prefix argument and a TMPDIR that does not exist, the result must be an empty
    // string.
    EXPECT_TRUE(plat::MakePrivateTempDir().empty());
    // Unset or relative TMPDIR: /tmp.
    env.Set("TMPDIR", "relative");
    // A relative TMPDIR is ignored, so the folder lands in /tmp; rmdir can remove it afterwards
    // only because the test leaves it empty.
    std::string t = plat::MakePrivateTempDir("pictavio-test-");
    EXPECT_EQ(t.rfind("/tmp/pictavio-test-", 0), 0u);
    rmdir(t.c_str());
}

TEST(Paths, ExclusiveCreationRefusesExistingFilesAndLinks) {
    pvtest::TempDir dir;
    std::string f = dir.File("undo.dat");
    // The new file must have mode 0600; a second creation on the same path fails with EEXIST and
    // leaves the three written bytes in place.
    int fd = plat::CreateFileExclusive(f);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "abc", 3), 3);
    close(fd);
    EXPECT_EQ(ModeOf(f), 0600u);
    errno = 0;
    EXPECT_EQ(plat::CreateFileExclusive(f), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(pvtest::ReadFileBytes(f).size(), 3u);  // untouched

    // A planted link (even a dangling one) is never followed.
    std::string target = dir.File("target");
    std::string link = dir.File("link");
    // The link points at a file that does not exist yet; creation through it must fail, and the
    // target must still not exist afterwards.
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(plat::CreateFileExclusive(link), -1);
    EXPECT_EQ(ModeOf(target), 0u);
    // A missing parent folder and an empty path both give -1 rather than making anything.
    EXPECT_EQ(plat::CreateFileExclusive(dir.File("missing/x")), -1);
    EXPECT_EQ(plat::CreateFileExclusive(""), -1);
}

TEST(Paths, ExecutablePathIsThisProgram) {
    std::string exe = plat::ExecutablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.front(), '/');
    // This holds only when the test runs from an executable carrying that name.
    EXPECT_NE(exe.find("test_platform_sys"), std::string::npos);
}

TEST(OpenUrlInBrowser, PassesTheAddressAsOneArgumentWithoutAShell) {
    // A stand-in xdg-open first on PATH records its arguments.
    pvtest::TempDir dir;
    std::string record = dir.File("args");
    std::string fake = dir.File("xdg-open");
    {
        // The script appends each argument it receives to the record file, one per line, so an
        // address split into several arguments would show up as several lines.
        std::ofstream s(fake);
        s << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << record << "'; done\n";
    }
    chmod(fake.c_str(), 0700);
    EnvGuard env;
    // Putting the temp folder first on PATH makes this script the xdg-open that is found; the
    // fallback covers an unset PATH.
    std::string path = dir.path().string() + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    env.Set("PATH", path.c_str());

    // The address carries shell metacharacters: a semicolon, $IFS, command substitution, backticks
    // and a pipe. If a shell interpreted it, a file named pwned would appear, which the stat check
    // below rules out.
    const std::string url = "https://example.com/a%20b?x=1;touch${IFS}" + dir.File("pwned") + "&y=$(id)`id`|id";
    ASSERT_TRUE(plat::OpenUrlInBrowser(url));
    // The opener is not waited for, so the test polls the record file every 10 ms for up to five
    // seconds.
    auto t0 = std::chrono::steady_clock::now();
    while (pvtest::ReadFileBytes(record).empty() && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto bytes = pvtest::ReadFileBytes(record);
    // Exactly one line equal to the address shows that it arrived unchanged as a single argument.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), url + "\n");
    struct stat st {};
    EXPECT_NE(stat(dir.File("pwned").c_str(), &st), 0);

    // Only web addresses are handed on.
    struct Case {
        const char* url;
        bool ok;
    };
    // Only http and https in any letter case, followed by a host and containing no spaces or line
    // breaks, are accepted; leading dashes, other schemes and bare paths are refused.
    const Case cases[] = {{"http://x.org", true},     {"HTTPS://x.org/p", true}, {"mailto:a@b.c", false},
                          {"file:///tmp/a.html", false}, {"javascript:alert(1)", false}, {"--help", false},
                          {"http://x.org/a b", false}, {"ftp://x.org/", false},
                          {"-e http://x", false},     {"http://x\n-y", false},   {"", false},
                          {"http://", false},         {"/etc/passwd", false}};
    for (const Case& c : cases) EXPECT_EQ(plat::IsBrowserUrl(c.url), c.ok) << c.url;
    // A refused address is never launched, and OpenUrlInBrowser reports false.
    EXPECT_FALSE(plat::OpenUrlInBrowser("--help"));
}
