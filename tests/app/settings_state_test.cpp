// The stored settings, the recent-file list in "init.dat" and the pop-up
// help gate.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "app/state/recent_files.h"
#include "app/state/settings.h"
#include "platform/sys/settings_store.h"
#include "support/test_support.h"

namespace pvtest {
namespace {

using pv::app::EditorSettings;

// Points the configuration folder at a scratch folder for one test.
class ConfigHome {
public:
    // Records whether XDG_CONFIG_HOME was set so that the destructor can restore it or unset it;
    // while this object lives, the settings files land in the temporary folder.
    ConfigHome() {
        const char* old = getenv("XDG_CONFIG_HOME");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("XDG_CONFIG_HOME", tmp_.path().c_str(), 1);
    }
    ~ConfigHome() {
        if (had_) setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
    }
    // The folder the program's files are expected in, a subfolder of the temporary directory.
    std::string Folder() const { return tmp_.File("pictavio"); }
    std::string File(const std::string& name) const { return Folder() + "/" + name; }

private:
    TempDir tmp_;
    bool had_ = false;
    std::string old_;
};

// Load returns false when no file exists and leaves the defaults checked here.
TEST(EditorSettingsTest, EveryValueSurvivesCloseAndStart) {
    ConfigHome home;
    EditorSettings s;
    EXPECT_FALSE(pv::app::LoadEditorSettings(s));  // no file yet: defaults
    EXPECT_EQ(s.undo_depth, 10);
    EXPECT_EQ(s.jpeg_quality, 9);
    EXPECT_EQ(s.load_startup_displays, 1);
    EXPECT_EQ(s.side_panel, 1);
    EXPECT_EQ(s.popup_flags, std::string(125, 'A'));

    s.popup_flags[3] = 'C';
    // popupShown is the per-run array and is not saved, so this 15 reads back as 0 after a reload.
    s.popupShown[3] = 15;  // not stored
    s.undo_depth = 14;
    s.frame_style = 2;
    s.jpeg_quality = 4;
    s.update_check = pv::app::kUpdateCheckNo;
    s.update_notice = 7;
    s.turn_off_transparency = 1;
    s.load_startup_displays = 0;
    s.side_panel = 0;
    s.option_word = 0x1234;
    ASSERT_TRUE(pv::app::SaveEditorSettings(s));
    EXPECT_TRUE(std::filesystem::exists(home.File("settings")));

    EditorSettings t;
    ASSERT_TRUE(pv::app::LoadEditorSettings(t));
    EXPECT_EQ(t.popup_flags, s.popup_flags);
    EXPECT_EQ(t.popupShown[3], 0);
    EXPECT_EQ(t.undo_depth, 14);
    EXPECT_EQ(t.frame_style, 2);
    EXPECT_EQ(t.jpeg_quality, 4);
    EXPECT_EQ(t.update_check, pv::app::kUpdateCheckNo);
    EXPECT_EQ(t.update_notice, 7);
    EXPECT_EQ(t.turn_off_transparency, 1);
    EXPECT_EQ(t.load_startup_displays, 0);
    EXPECT_EQ(t.side_panel, 0);
    EXPECT_EQ(t.option_word, 0x1234);
    EXPECT_EQ(t.version, "2.0");

    // A lowered depth waits for the next start: that is what is stored.
    t.pending_undo_depth = 5;
    // Saving stores DepthToStore, here the pending 5 rather than 14, so the next load starts with
    // undo_depth 5 and nothing pending.
    ASSERT_TRUE(pv::app::SaveEditorSettings(t));
    EditorSettings u;
    ASSERT_TRUE(pv::app::LoadEditorSettings(u));
    EXPECT_EQ(u.undo_depth, 5);
    EXPECT_EQ(u.pending_undo_depth, 0);
}

// Each case writes one key and checks the loaded field. Depths of 0 or below and a value too large
// for an int fall back to 10, while 5000000 fits an int and is clamped to 1000. A frame style of
// 4, a JPEG quality of 11 and an update answer of 3 fall back to their defaults, while 3, 1 and 0
// are kept.
TEST(EditorSettingsTest, MissingOrOutOfRangeValuesFallBackToDefaults) {
    ConfigHome home;
    const struct {
        const char* key;
        int64_t stored;
        int EditorSettings::*field;
        int expected;
    } cases[] = {
        {"undo_depth", 0, &EditorSettings::undo_depth, 10},
        {"undo_depth", -3, &EditorSettings::undo_depth, 10},
        {"undo_depth", 1, &EditorSettings::undo_depth, 1},
        {"undo_depth", int64_t(1) << 40, &EditorSettings::undo_depth, 10},
        {"undo_depth", 5000000, &EditorSettings::undo_depth, 1000},
        {"image_frame_style", 4, &EditorSettings::frame_style, 0},
        {"image_frame_style", 3, &EditorSettings::frame_style, 3},
        {"jpeg_quality", 11, &EditorSettings::jpeg_quality, 9},
        {"jpeg_quality", 0, &EditorSettings::jpeg_quality, 0},
        {"update_check_answer", 3, &EditorSettings::update_check, 0},
    };
    // SCOPED_TRACE labels any failure inside the loop with the key and the stored value.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + std::to_string(c.stored));
        pv::platform::SettingsStore store(pv::platform::SettingsStore::DefaultPath());
        store.SetInt(c.key, c.stored);
        ASSERT_TRUE(store.Save());
        EditorSettings s;
        ASSERT_TRUE(pv::app::LoadEditorSettings(s));
        EXPECT_EQ(s.*c.field, c.expected);
    }
    // Flags of the wrong length or with letters beyond "P".
    pv::platform::SettingsStore store(pv::platform::SettingsStore::DefaultPath());
    // Three letters instead of 125: the whole string is replaced by the defaults.
    store.SetString("popup_help_flags", "PPP");
    ASSERT_TRUE(store.Save());
    EditorSettings s;
    ASSERT_TRUE(pv::app::LoadEditorSettings(s));
    EXPECT_EQ(s.popup_flags, std::string(125, 'A'));
    // The length is right but 'Z' is past 'P', so only that letter falls back to 'A' and the 124
    // valid letters are kept.
    store.SetString("popup_help_flags", "Z" + std::string(124, 'P'));
    ASSERT_TRUE(store.Save());
    ASSERT_TRUE(pv::app::LoadEditorSettings(s));
    EXPECT_EQ(s.popup_flags, "A" + std::string(124, 'P'));

    // A damaged file: defaults, no crash; saving replaces it.
    WriteFileBytes(home.File("settings"), {'p', 'i', 'c', 0, 0xff, '\n'});
    EditorSettings d;
    d.undo_depth = 3;
    // Load reports failure and resets the fields to defaults, turning the 3 set above into 10.
    EXPECT_FALSE(pv::app::LoadEditorSettings(d));
    EXPECT_EQ(d.undo_depth, 10);
    d.undo_depth = 12;
    // Save writes a readable file over the damaged one, so the next Load succeeds with 12.
    ASSERT_TRUE(pv::app::SaveEditorSettings(d));
    ASSERT_TRUE(pv::app::LoadEditorSettings(d));
    EXPECT_EQ(d.undo_depth, 12);
}

TEST(EditorSettingsTest, ServiceAddressesAreSettingsWithTheirDefaults) {
    ConfigHome home;
    EditorSettings s;
    pv::app::LoadEditorSettings(s);
    EXPECT_EQ(s.services.host, "pictavio.example.org");
    EXPECT_EQ(s.services.port, 80);
    EXPECT_EQ(s.services.version_path, "/versioninfo.pgr");
    EXPECT_EQ(s.services.tutorial_path, "/tutorial.pgr");
    // PageUrl adds the http scheme and leaves the port out when it is 80.
    EXPECT_EQ(s.services.PageUrl(s.services.update_page), "http://pictavio.example.org/update.html");
    EXPECT_EQ(s.tutorial_permission, 0);

    s.services.host = "mirror.example.org";
    s.services.port = 8080;
    s.services.update_page = "/get/latest.html";
    s.tutorial_permission = 1;
    ASSERT_TRUE(pv::app::SaveEditorSettings(s));
    EditorSettings t;
    ASSERT_TRUE(pv::app::LoadEditorSettings(t));
    // ServiceUrl joins host, port and path without a scheme; with port 8080 both forms carry
    // ":8080".
    EXPECT_EQ(t.services.ServiceUrl(t.services.version_path), "mirror.example.org:8080/versioninfo.pgr");
    EXPECT_EQ(t.services.PageUrl(t.services.update_page), "http://mirror.example.org:8080/get/latest.html");
    EXPECT_EQ(t.tutorial_permission, 1);

    // Values that are not a host, a port or a path keep their defaults.
    pv::platform::SettingsStore store(pv::platform::SettingsStore::DefaultPath());
    // Loading first keeps the values saved above and changes only the four keys below.
    ASSERT_TRUE(store.Load());
    // A host with spaces and punctuation, a port above 65535, a page without a leading slash and a
    // path containing a space are each rejected, and the fields go back to their defaults, not to
    // the values saved above.
    store.SetString("service_host", "evil host; rm -rf");
    store.SetInt("service_port", 70000);
    store.SetString("web_update_page", "update.html");
    store.SetString("service_tutorial_list", "/a b");
    ASSERT_TRUE(store.Save());
    EditorSettings u;
    ASSERT_TRUE(pv::app::LoadEditorSettings(u));
    EXPECT_EQ(u.services.host, "pictavio.example.org");
    EXPECT_EQ(u.services.port, 80);
    EXPECT_EQ(u.services.update_page, "/update.html");
    EXPECT_EQ(u.services.tutorial_path, "/tutorial.pgr");
}

// ---------------------------------------------------------------------------
// "init.dat"

TEST(RecentFilesTest, InitDatHasTheFixedRecordLayout) {
    // 20520 bytes are ten 2048-byte path buffers (20480 bytes) followed by ten 32-bit raw flags
    // (40 bytes); the flag of entry i starts at byte 20480 + 4 * i.
    ConfigHome home;
    pv::app::RecentFiles r;
    EXPECT_EQ(r.FilePath(), home.File("init.dat"));
    r.Add("/photos/a.jpg", false);
    r.Add("/photos/b.nef", true);
    const auto bytes = ReadFileBytes(home.File("init.dat"));
    ASSERT_EQ(bytes.size(), 20520u);
    // Entry 0 is the most recent; buffers of 2,048 bytes, then ten 32-bit values.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())), "/photos/b.nef");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 2048)), "/photos/a.jpg");
    // The third buffer starts with 0, which marks an unused entry.
    EXPECT_EQ(bytes[2 * 2048], 0);
    const uint8_t* values = bytes.data() + 20480;
    EXPECT_EQ(values[0], 1);  // raw
    EXPECT_EQ(values[4], 0);
    struct stat st {};
    ASSERT_EQ(stat(home.File("init.dat").c_str(), &st), 0);
    // The file is created readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    pv::app::RecentFiles again;
    ASSERT_TRUE(again.Load());
    EXPECT_FALSE(again.format_changed_notice);
    ASSERT_EQ(again.size(), 2);
    EXPECT_EQ(again.Path(0), "/photos/b.nef");
    EXPECT_TRUE(again.Raw(0));
    EXPECT_EQ(again.Path(1), "/photos/a.jpg");
    EXPECT_FALSE(again.Raw(1));
    // Any index outside 0 to size() - 1, negative ones included, gives an empty path.
    EXPECT_EQ(again.Path(2), "");
    EXPECT_EQ(again.Path(-1), "");
    EXPECT_EQ(again.Path(10), "");

    // A file written by hand in the same layout, values little-endian.
    std::vector<uint8_t> made(20520, 0);
    const std::string p = "/x/with spaces/ünïcode.tif";
    std::copy(p.begin(), p.end(), made.begin());
    // The first byte of entry 0's little-endian flag; 1 marks the entry raw.
    made[20480] = 1;
    WriteFileBytes(home.File("init.dat"), made);
    // A second entry after an unused buffer moves up.
    const std::string q = "/later.jpg";
    // The path goes into buffer 3 while buffers 1 and 2 stay empty; Load packs it into index 1.
    std::copy(q.begin(), q.end(), made.begin() + 3 * 2048);
    made[20480 + 3 * 4] = 0;
    WriteFileBytes(home.File("init.dat"), made);
    ASSERT_TRUE(again.Load());
    ASSERT_EQ(again.size(), 2);
    EXPECT_EQ(again.Path(0), p);
    EXPECT_TRUE(again.Raw(0));
    EXPECT_EQ(again.Path(1), q);
    EXPECT_FALSE(again.Raw(1));
    // A path filling its whole buffer without a terminator is cut at 2,047 bytes.
    std::fill(made.begin(), made.begin() + 2048, 'z');
    WriteFileBytes(home.File("init.dat"), made);
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.Path(0), std::string(2047, 'z'));
}

TEST(RecentFilesTest, WrongSizedFileIsDeletedWithTheNotice) {
    // Sizes of zero, one byte short, one byte over and twice the layout are all rejected.
    for (size_t size : {size_t(0), size_t(20519), size_t(20521), size_t(41040)}) {
        SCOPED_TRACE(size);
        ConfigHome home;
        std::filesystem::create_directories(home.Folder());
        WriteFileBytes(home.File("init.dat"), std::vector<uint8_t>(size, 'x'));
        pv::app::RecentFiles r;
        // Load deletes the file and sets format_changed_notice, so the notice appears only once:
        // the second object finds no file.
        EXPECT_FALSE(r.Load());
        EXPECT_TRUE(r.format_changed_notice);
        EXPECT_EQ(r.size(), 0);
        EXPECT_FALSE(std::filesystem::exists(home.File("init.dat")));
        // The next start finds no file and shows no notice.
        pv::app::RecentFiles next;
        EXPECT_FALSE(next.Load());
        EXPECT_FALSE(next.format_changed_notice);
    }
}

TEST(RecentFilesTest, AddMovesToTopDropsTheEleventhAndKeepsPathsWhole) {
    ConfigHome home;
    pv::app::RecentFiles r;
    // Odd indices are marked raw. After eleven adds only ten are kept, newest first, so "/f/0"
    // falls off the end.
    for (int i = 0; i < 11; ++i) r.Add("/f/" + std::to_string(i), i % 2 == 1);
    ASSERT_EQ(r.size(), 10);
    EXPECT_EQ(r.Path(0), "/f/10");
    EXPECT_EQ(r.Path(9), "/f/1");  // "/f/0" dropped
    // Opening one already listed moves it to the top without a duplicate,
    // with its new raw flag.
    r.Add("/f/5", false);
    ASSERT_EQ(r.size(), 10);
    EXPECT_EQ(r.Path(0), "/f/5");
    EXPECT_FALSE(r.Raw(0));
    EXPECT_EQ(r.Path(1), "/f/10");
    EXPECT_EQ(r.Path(9), "/f/1");
    for (int i = 1; i < 10; ++i) EXPECT_NE(r.Path(i), "/f/5");
    // Case matters.
    r.Add("/F/5", false);
    EXPECT_EQ(r.Path(1), "/f/5");
    // A path longer than a buffer holds is not listed (it would come back cut).
    r.Add("/" + std::string(2047, 'a'), false);
    EXPECT_EQ(r.Path(0), "/F/5");
    r.Add("/" + std::string(2046, 'a'), false);
    EXPECT_EQ(r.Path(0).size(), 2047u);
    pv::app::RecentFiles back;
    ASSERT_TRUE(back.Load());
    EXPECT_EQ(back.Path(0), r.Path(0));

    // Uninstalled mode: nothing touches the disk.
    ConfigHome other;
    pv::app::RecentFiles off;
    // With writing off, Add still updates the list in memory (size 1), but no file is created in
    // the new configuration folder.
    off.SetWriteEnabled(false);
    off.Add("/a", false);
    EXPECT_EQ(off.size(), 1);
    EXPECT_FALSE(std::filesystem::exists(other.File("init.dat")));
}

// ---------------------------------------------------------------------------
// Pop-up help gate

TEST(PopupHelpGateTest, FlagsRunArrayAndSuppression) {
    constexpr int A = pv::app::kPopupAutomatic, W = pv::app::kPopupNoWait, U = pv::app::kPopupUserRequest,
                  T = pv::app::kPopupTopmost, S = pv::app::kPopupEvenSuppressed;
    EditorSettings s;
    struct Step {
        const char* what;
        int id, flags;
        bool suppressed;
        bool show;
    };
    // All steps share one EditorSettings, so their order matters: the second is hidden only
    // because the first recorded id 243 for this run, while a user request or another id of the
    // same letter still shows. Suppressed automatic pop-ups show only with kPopupEvenSuppressed,
    // suppressed user requests still show, and the listed no-show ids, id 500 and negative ids
    // never show.
    const Step steps[] = {
        {"automatic, first time", 243, A, false, true},
        {"automatic, again in this run", 243, A, false, false},
        {"user request overrides the run array", 243, A | U, false, true},
        {"plain user request", 243, 0, false, true},
        {"another id of the same letter", 242, A, false, true},
        {"suppressed automatic", 224, A, true, false},
        {"suppressed but flag 64", 224, A | S, true, true},
        {"suppressed user request", 223, U, true, true},
        {"ids that never show", 160, U, false, false},
        {"", 161, U, false, false},
        {"", 229, U, false, false},
        {"an id without a document", 5, U, false, false},
        {"an id beyond the letters", 500, U, false, false},
        {"negative id", -4, U, false, false},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(std::string(st.what) + " id " + std::to_string(st.id));
        EXPECT_EQ(pv::app::DecidePopupHelp(s, st.id, st.flags, st.suppressed).show, st.show);
    }

    // The decision's details.
    pv::app::EditorSettings f;
    // The tested ids fit letter = id / 4 and bit = 1 << (id % 4): id 19 gives letter 4 and bit 8,
    // and showing it sets bit 8 in popupShown[4].
    auto d = pv::app::DecidePopupHelp(f, 19, A | T | W, false);  // "Popups:" group
    ASSERT_TRUE(d.show);
    EXPECT_EQ(d.letter, 4);
    EXPECT_EQ(d.bit, 8);
    EXPECT_TRUE(d.show_check_box);
    EXPECT_EQ(d.layout_width, 700);
    EXPECT_TRUE(d.topmost);
    EXPECT_FALSE(d.wait);
    EXPECT_STREQ(d.member, "PopupApplyMask");
    EXPECT_EQ(f.popupShown[4], 8);
    // Unlike the automatic no-wait pop-up above, this user request has no check box and waits.
    d = pv::app::DecidePopupHelp(f, 165, U, false);
    EXPECT_TRUE(d.help_index);
    EXPECT_FALSE(d.show_check_box);
    EXPECT_TRUE(d.wait);
    EXPECT_EQ(d.layout_width, 850);
    EXPECT_STREQ(pv::app::PopupDocumentOf(215).member, "ProQuickEditSmartLight");
}

TEST(PopupHelpGateTest, DontShowAgainDisableAndReset) {
    EditorSettings s;
    // Checked box after an automatic pop-up: off for good, also in later runs.
    auto d = pv::app::DecidePopupHelp(s, 22, pv::app::kPopupAutomatic, false);
    ASSERT_TRUE(d.show);
    // Closing with the box checked stores the bit for good: id 22 is letter 5, bit 4, so
    // popup_flags[5] becomes 'A' + 4.
    pv::app::PopupHelpClosed(s, d, true);
    EXPECT_EQ(s.popup_flags[5], 'A' + 4);
    s.popupShown.fill(0);  // a new run
    EXPECT_FALSE(pv::app::DecidePopupHelp(s, 22, pv::app::kPopupAutomatic, false).show);
    EXPECT_TRUE(pv::app::DecidePopupHelp(s, 23, pv::app::kPopupAutomatic, false).show == false);  // 23 has no document
    // Id 20 is also letter 5 but uses bit 1, which is still clear, so it shows.
    EXPECT_TRUE(pv::app::DecidePopupHelp(s, 20, pv::app::kPopupAutomatic, false).show);           // same letter, other bit
    // The box of a user request changes nothing.
    auto u = pv::app::DecidePopupHelp(s, 34, pv::app::kPopupUserRequest, false);
    pv::app::PopupHelpClosed(s, u, true);
    EXPECT_EQ(s.popup_flags[8], 'A');

    // After Disable no automatic pop-up shows, even in a new run, until Reset.
    pv::app::DisablePopupHelp(s);
    EXPECT_EQ(s.popup_flags, std::string(125, 'P'));
    for (int id : {4, 7, 19, 150, 243, 247}) {
        EXPECT_FALSE(pv::app::DecidePopupHelp(s, id, pv::app::kPopupAutomatic, false).show) << id;
        EXPECT_TRUE(pv::app::DecidePopupHelp(s, id, pv::app::kPopupUserRequest, false).show) << id;
    }
    s.popupShown.fill(0);
    EXPECT_FALSE(pv::app::DecidePopupHelp(s, 243, pv::app::kPopupAutomatic, false).show);
    // Reset returns every letter to 'A', so 243 shows automatically again.
    pv::app::ResetPopupHelp(s);
    EXPECT_EQ(s.popup_flags, std::string(125, 'A'));
    EXPECT_TRUE(pv::app::DecidePopupHelp(s, 243, pv::app::kPopupAutomatic, false).show);
}

}  // namespace
}  // namespace pvtest
