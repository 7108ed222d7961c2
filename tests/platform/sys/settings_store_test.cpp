// The settings store: typed values survive a save and load, the file is
// replaced atomically, and a damaged file yields an empty store, never a crash.
#include "platform/sys/settings_store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "platform/sys/paths.h"
#include "support/test_support.h"

namespace pvtest {
namespace {

using pv::platform::SettingsStore;

// The path's folders do not exist yet; Save must create them with owner-only permissions.
TEST(SettingsStore, TypedValuesRoundTripThroughTheFile) {
    TempDir tmp;
    const std::string path = tmp.File("sub/folder/settings");  // folders are made on save
    SettingsStore out(path);
    // The length 27 is passed explicitly so the embedded NUL and everything after it stay in the
    // string; it also holds a newline, an equals sign, high bytes and spaces, which the file must
    // carry intact.
    const std::string text_with_everything("line\nbreak = \x01\xff and\0 spaces", 27);  // a NUL inside too
    const std::vector<uint8_t> bytes = {0, 1, 2, 255, 10, 13, 32};
    ASSERT_TRUE(out.SetInt("undo_depth", 12));
    // A value below the 32-bit range checks that integers keep 64 bits.
    ASSERT_TRUE(out.SetInt("big", -9000000000LL));
    ASSERT_TRUE(out.SetString("text", text_with_everything));
    ASSERT_TRUE(out.SetString("empty", ""));
    ASSERT_TRUE(out.SetBytes("bytes", bytes));
    ASSERT_TRUE(out.Save());
    EXPECT_EQ(std::filesystem::status(tmp.path() / "sub/folder").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    SettingsStore in(path);
    ASSERT_TRUE(in.Load());
    // Exactly five keys come back, so the empty string is kept as a key of its own rather than
    // dropped.
    EXPECT_EQ(in.size(), 5u);
    EXPECT_EQ(in.GetInt("undo_depth"), 12);
    EXPECT_EQ(in.GetInt("big"), -9000000000LL);
    EXPECT_EQ(in.GetString("text"), text_with_everything);
    EXPECT_EQ(in.GetString("empty"), std::string());
    EXPECT_EQ(in.GetBytes("bytes"), bytes);
    // A value is read only as the type it was stored with.
    EXPECT_FALSE(in.GetString("undo_depth"));
    EXPECT_FALSE(in.GetInt("text"));
    EXPECT_FALSE(in.GetInt("missing"));
    // Keys that could break the file are refused.
    EXPECT_FALSE(in.SetInt("two words", 1));
    EXPECT_FALSE(in.SetInt("", 1));
    EXPECT_FALSE(in.SetString("new\nline", "x"));
    EXPECT_FALSE(in.SetInt(std::string(65, 'k'), 1));
}

TEST(SettingsStore, DamagedFilesAreRefusedWhole) {
    TempDir tmp;
    // Each line is a type letter, a key and a value, after a one-line header; string values are
    // hex digits, so an odd count or a non-hex digit is damage.
    const std::string good = "pictavio-settings 1\ni a 1\ns b 6869\n";
    {
        // Parse works on text without touching any file, so an empty path is enough here.
        SettingsStore s("");
        ASSERT_TRUE(s.Parse(good));
        EXPECT_EQ(s.GetString("b"), "hi");
    }
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"other header", "settings 2\ni a 1\n"},
        {"cut short", "pictavio-settings 1\ni a 1\ns b 686"},
        {"odd hex", "pictavio-settings 1\ns b 686\n"},
        {"bad hex", "pictavio-settings 1\ns b 6g\n"},
        {"bad number", "pictavio-settings 1\ni a 1x\n"},
        {"number too big", "pictavio-settings 1\ni a 99999999999999999999999\n"},
        {"unknown type", "pictavio-settings 1\nq a 1\n"},
        {"twice the same key", "pictavio-settings 1\ni a 1\ni a 2\n"},
        {"no value", "pictavio-settings 1\ni a\n"},
        {"binary garbage", std::string("\0\xff\x10pictavio", 11)},
    };
    // Every case overwrites the same file; a key set before Load must be gone afterwards, showing
    // that a failed Load empties the store rather than keeping earlier or partly parsed entries.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = tmp.File("settings");
        WriteFileBytes(path, std::vector<uint8_t>(c.text.begin(), c.text.end()));
        SettingsStore s(path);
        s.SetInt("stale", 1);
        EXPECT_FALSE(s.Load());
        EXPECT_EQ(s.size(), 0u);
    }
    SettingsStore missing(tmp.File("none"));
    EXPECT_FALSE(missing.Load());
}

TEST(SettingsStore, SaveReplacesTheFileAtomicallyAndLeavesNoTemporaryFiles) {
    TempDir tmp;
    const std::string path = tmp.File("settings");
    SettingsStore a(path);
    a.SetInt("x", 1);
    ASSERT_TRUE(a.Save());
    a.SetInt("x", 2);
    ASSERT_TRUE(a.Save());
    // Counting the folder's entries after two saves shows that no temporary file is left beside
    // the settings file.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(tmp.path())) {
        ++files;
        EXPECT_EQ(e.path().filename(), "settings");
    }
    EXPECT_EQ(files, 1);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The saved file must be readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    SettingsStore b(path);
    ASSERT_TRUE(b.Load());
    EXPECT_EQ(b.GetInt("x"), 2);

    // A folder that cannot be written: Save fails and the old file stays.
    if (geteuid() != 0) {
        // Without write permission on the folder no replacement file can be made, so Save must
        // fail; b then reloads and still reads 2, the value from the last successful save.
        ASSERT_EQ(chmod(tmp.path().c_str(), 0500), 0);
        a.SetInt("x", 3);
        EXPECT_FALSE(a.Save());
        ASSERT_EQ(chmod(tmp.path().c_str(), 0700), 0);
        ASSERT_TRUE(b.Load());
        EXPECT_EQ(b.GetInt("x"), 2);
    }
}

TEST(SettingsStore, DefaultPathFollowsXdgConfigHome) {
    // An unset variable is unset again afterwards rather than set to an empty string.
    const char* old = getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", "/somewhere/cfg", 1);
    // The default path is the config folder, then the program's folder name, then a file named
    // settings.
    EXPECT_EQ(SettingsStore::DefaultPath(), "/somewhere/cfg/pictavio/settings");
    if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace pvtest
