// The editor's online services against a real server on 127.0.0.1: the
// question before the first version check, the check beside the start-up
// and its notice on the start screen, and the tutorial panel.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/editor/editor.h"
#include "data/store_writer.h"
#include "fileio/jpeg.h"
#include "net/test_server.h"
#include "net/version_check.h"
#include "platform/sys/paths.h"
#include "platform/sys/settings_store.h"
#include "editor_fixture.h"
#include "settings_ui_env.h"
#include "support/test_support.h"

namespace pvtest {
namespace {

using namespace std::chrono;
using pv::app::Editor;
using pv::app::StartOptions;
namespace cmd = pv::app::cmd;
namespace fs = std::filesystem;

// Builds a store with one text entry, the published version, and returns its bytes as a string to
// serve as a reply body.
std::string VersionStore(int version) {
    pv::StoreWriter w;
    w.AddText(pv::net::kPublishedVersionKey, std::to_string(version));
    const auto b = w.Build();
    return std::string(b.begin(), b.end());
}

class OnlineServicesTest : public EditorFixture {
protected:
    // The XDG folders are given as relative names. The tutorial test later expects the cache at
    // dir_ + "/cache", so they resolve inside the fixture's folder.
    OnlineServicesTest()
        : EditorFixture("pvnet-", {{"XDG_CONFIG_HOME", "config"},
                                   {"XDG_DATA_HOME", "data"},
                                   {"XDG_CACHE_HOME", "cache"},
                                   {"PATH", nullptr}}) {}

    // The settings of the next start: the check's answer and the service.
    void Settings(int update_check, int port, int tutorials = 0) {
        // Writes the values the editor reads at its next start. Save must succeed before RunEditor
        // is called.
        pv::platform::SettingsStore s(pv::platform::SettingsStore::DefaultPath());
        s.SetInt("update_check_answer", update_check);
        s.SetString("service_host", "127.0.0.1");
        s.SetInt("service_port", port);
        s.SetInt("tutorial_permission", tutorials);
        ASSERT_TRUE(s.Save());
    }

    StartOptions Options() {
        StartOptions o;
        o.temp_folder = temp_;
        o.first_start_help = false;
        return o;
    }

    // The Ok answer is queued before the Exit command, because any question at exit comes while
    // that command is handled.
    void Exit(Editor& e) {
        modal.AnswerMessage(plat::answer::Ok);
        ASSERT_TRUE(plat::InjectMenuCommand(H(e.MainWindow()), cmd::Exit));
    }

    // Checks `pred` every 5 ms. It returns false once `ms` milliseconds have passed without `pred`
    // becoming true.
    template <typename Pred>
    bool Within(int ms, Pred pred) {
        const auto start = steady_clock::now();
        while (!pred()) {
            if (steady_clock::now() - start > milliseconds(ms)) return false;
            std::this_thread::sleep_for(milliseconds(5));
        }
        return true;
    }

    // Where pictures of the windows go when asked for (PICTAVIO_SHOTS).
    void Shot(WindowId w, const std::string& name) {
        // Pictures are taken only when PICTAVIO_SHOTS is set; otherwise nothing is written.
        if (const char* d = std::getenv("PICTAVIO_SHOTS")) Grab(w, std::string(d) + "/" + name);
    }
};

TEST_F(OnlineServicesTest, NewerVersionShowsTheNoticeOnTheStartScreen) {
    // The server answers once with version 121. In the next test, 120 shows nothing; here 121 must
    // raise the notice.
    TestServer server({Reply::Ok(VersionStore(121))});
    Settings(pv::app::kUpdateCheckYes, server.port());
    RunEditor(Options(), [&](Editor& e) {
        // The check runs beside the start-up, so the notice is polled for up to 5 seconds.
        EXPECT_TRUE(Within(5000, [&] { return e.NewVersionNoticed(); }));
        AwaitIdle();
        Shot(e.MainWindow(), "pictavio_new_version.png");
        ASSERT_EQ(server.Requests().size(), 1u);
        // The one request must open with this HTTP/1.0 GET line.
        EXPECT_EQ(server.Requests()[0].rfind("GET /versioninfo.pgr HTTP/1.0\r\n", 0), 0u);
        Exit(e);
    });
    EXPECT_EQ(modal.Unanswered(), 0);
    // Asked nothing: the answer was given before.
    for (const auto& q : modal.Asked()) EXPECT_NE(q.caption, "Check for Updates");
}

TEST_F(OnlineServicesTest, SameVersionOrDeclinedCheckShowsNothing) {
    {
        TestServer server({Reply::Ok(VersionStore(120))});
        Settings(pv::app::kUpdateCheckYes, server.port());
        RunEditor(Options(), [&](Editor& e) {
            // After the connection, half a second more lets the reply be handled before checking
            // that no notice appeared.
            ASSERT_TRUE(Within(5000, [&] { return server.Connections() == 1; }));
            std::this_thread::sleep_for(milliseconds(500));
            EXPECT_FALSE(e.NewVersionNoticed());
            Exit(e);
        });
    }
    {
        // Never asked before: the question comes; No means no connection, and
        // the answer is kept.
        TestServer server({Reply::Ok(VersionStore(200))});
        // The stored answer is removed and then set to kUpdateCheckNotAsked, so the editor asks at
        // start.
        pv::platform::SettingsStore s(pv::platform::SettingsStore::DefaultPath());
        s.Load();
        s.Remove("update_check_answer");
        ASSERT_TRUE(s.Save());
        Settings(pv::app::kUpdateCheckNotAsked, server.port());
        // No is queued before the start, so the question is answered as soon as it appears.
        modal.AnswerMessage(plat::answer::No);
        RunEditor(Options(), [&](Editor& e) {
            std::this_thread::sleep_for(milliseconds(500));
            // After a No, the server sees no connection at all.
            EXPECT_EQ(server.Connections(), 0);
            EXPECT_FALSE(e.NewVersionNoticed());
            Exit(e);
        });
        const auto asked = modal.Asked();
        const auto question = std::find_if(asked.begin(), asked.end(),
                                           [](const auto& q) { return q.caption == "Check for Updates"; });
        ASSERT_NE(question, asked.end());
        EXPECT_NE(question->text.find("Is it ok for Pictavio to check the web once when the program runs?"),
                  std::string::npos);
        pv::platform::SettingsStore after(pv::platform::SettingsStore::DefaultPath());
        ASSERT_TRUE(after.Load());
        // The No is kept in the settings for later starts.
        EXPECT_EQ(after.GetInt("update_check_answer"), pv::app::kUpdateCheckNo);
    }
}

TEST_F(OnlineServicesTest, AStalledServerDoesNotHoldUpTheStart) {
    Reply stall;
    // A stalling reply accepts the request but never answers it.
    stall.stall = true;
    TestServer server({stall});
    Settings(pv::app::kUpdateCheckYes, server.port());
    RunEditor(Options(), [&](Editor& e) {
        // The editor waits for commands while the server still holds the
        // request unanswered.
        EXPECT_TRUE(e.Idle());
        EXPECT_TRUE(Within(5000, [&] { return server.Connections() == 1; }));
        EXPECT_FALSE(e.NewVersionNoticed());
        Exit(e);
    });
}

TEST_F(OnlineServicesTest, TutorialPanelListsAndOpensTutorials) {
    // A stand-in xdg-open first on PATH records what it is given.
    const std::string record = dir_ + "/opened";
    {
        std::ofstream f(dir_ + "/xdg-open");
        // The script appends each argument it is given, one per line, to the record file.
        f << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << record << "'; done\n";
    }
    ::chmod((dir_ + "/xdg-open").c_str(), 0700);
    // dir_ goes first so this script is found before any system xdg-open. A fixed path serves when
    // PATH is unset.
    setenv("PATH", (dir_ + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")).c_str(), 1);

    std::vector<uint8_t> jpeg;
    // A 320 by 200 JPEG served as the first tutorial's picture; code 0 means the encode succeeded.
    ASSERT_EQ(pv::WriteJpegMemory(pvtest::MakeTestImage(320, 200, true), 8, {}, 72, jpeg).code, 0);
    // The replies are built once the port is known, because the picture's address must name the
    // server itself.
    TestServer server(TestServer::RepliesFor{[&](int port) {
        pv::StoreWriter w;
        const std::string here = "127.0.0.1:" + std::to_string(port);
        const char* titles[] = {"Levels in five minutes", "Colour casts", "Sharpening for print"};
        // Three tutorials, each with keys of the form TUTORIALS:i:FIELD.
        for (int i = 1; i <= 3; ++i) {
            const std::string k = "TUTORIALS:" + std::to_string(i) + ":";
            w.AddText(k + "URL", "pictavio.example.org/tutorials/t" + std::to_string(i) + ".html");
            w.AddText(k + "LISTTITLE", titles[i - 1]);
            w.AddText(k + "TITLE", titles[i - 1]);
            w.AddText(k + "SUBTITLE", "A short walk through");
            w.AddText(k + "LEVEL", i == 3 ? "Advanced" : "Beginner");
            w.AddText(k + "LISTDESC", "How to use the tool step by step, with a photograph to follow along and "
                                      "the settings that matter most.");
            w.AddText(k + "PHOTOCREDIT", "Photo: the test suite");
            if (i == 1) {
                w.AddText(k + "GRAPHIC", here + "/pics/levels.jpg");
                // The name climbs one folder with "..", yet the picture is expected directly in
                // the tutorials cache folder.
                w.AddText(k + "GRAPHICNAME", "../levels.jpg");
            }
        }
        const auto list = w.Build();
        // Replies are served in order: the list first, then the picture.
        return std::vector<Reply>{Reply::Ok(std::string(list.begin(), list.end())),
                                  Reply::Ok(std::string(jpeg.begin(), jpeg.end()))};
    }});
    // The update check is answered No, so the only requests come from the tutorial panel.
    Settings(pv::app::kUpdateCheckNo, server.port(), 1);
    RunEditor(Options(), [&](Editor& e) {
        ASSERT_TRUE(plat::InjectMenuCommand(H(e.MainWindow()), cmd::Tutorials));
        const WindowId list = Await("TutorialList");
        ASSERT_NE(list, 0);
        EXPECT_EQ(mgr->ListItemCount(list), 3);
        // Both the list and the picture have been fetched by the time the list shows.
        EXPECT_EQ(server.Requests().size(), 2u);
        EXPECT_TRUE(fs::exists(dir_ + "/cache/pictavio/tutorials/levels.jpg"));
        Shot(mgr->FindByName("TutorialWindow"), "pictavio_tutorial_list.png");
        Shot(mgr->FindByName("TutorialDetail"), "pictavio_tutorial_detail.png");
        // Go hands the selected tutorial's address to xdg-open, which the script records.
        Click(Await("TutorialGo"));
        EXPECT_TRUE(Within(5000, [&] { return fs::exists(record) && fs::file_size(record) > 0; }));
        Click(Await("TutorialReturn"));
        AwaitIdle();
        Exit(e);
    });
    std::ifstream f(record);
    std::string line;
    std::getline(f, line);
    EXPECT_EQ(line, "http://pictavio.example.org/tutorials/t1.html");
    EXPECT_EQ(modal.Unanswered(), 0);
}

}  // namespace
}  // namespace pvtest
