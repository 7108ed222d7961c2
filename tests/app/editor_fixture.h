// The editor run headless for window tests: a private folder with its own
// settings and data folders, the editor on its thread, menu commands
// injected and waited for.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/editor/editor.h"
#include "platform/sys/paths.h"
#include "settings_ui_env.h"

namespace pvtest {

class EditorFixture : public PanelTest {
protected:
    // `prefix` names the private folder; `env` are the variables pointed
    // into it (variable, sub-folder) for the test, or only kept and given
    // back (a null sub-folder).
    explicit EditorFixture(std::string prefix,
                           std::vector<std::pair<const char*, const char*>> env = {{"XDG_CONFIG_HOME", "config"},
                                                                                  {"XDG_DATA_HOME", "data"}})
        : prefix_(std::move(prefix)), env_(std::move(env)) {}

    void SetUp() override {
        PanelTest::SetUp();
        dir_ = pv::platform::MakePrivateTempDir(prefix_);
        ASSERT_FALSE(dir_.empty());
        temp_ = dir_ + "/tmp";
        ASSERT_EQ(::mkdir(temp_.c_str(), 0700), 0);
        for (const auto& [name, folder] : env_) {
            const char* v = std::getenv(name);
            saved_env_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
            if (folder) setenv(name, (dir_ + "/" + folder).c_str(), 1);
        }
    }
    void TearDown() override {
        PanelTest::TearDown();
        for (const auto& [name, value] : saved_env_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Opens `image` (none when empty) with the private folder for temporary
    // files and neither the first-start pop-up nor the version check (each
    // has a test of its own).
    pv::app::StartOptions Options(const std::string& image) {
        pv::app::StartOptions o;
        o.image_path = image;
        o.temp_folder = temp_;
        o.first_start_help = false;
        o.version_check = false;
        return o;
    }

    // Runs the editor; the driver gets it once it waits for the first command.
    void RunEditor(const pv::app::StartOptions& o, const std::function<void(pv::app::Editor&)>& driver) {
        using namespace std::chrono;
        std::atomic<pv::app::Editor*> running{nullptr};
        int result = -1;
        Run(
            [&] {
                pv::app::Editor e(*mgr, root, o);
                running.store(&e);
                result = e.Run();
                running.store(nullptr);
            },
            [&] {
                const auto start = steady_clock::now();
                pv::app::Editor* e = nullptr;
                while (steady_clock::now() - start < seconds(20)) {
                    e = running.load();
                    if (e && e->Started() && e->Idle() && e->CommandsDone() >= (o.image_path.empty() ? 0 : 1))
                        break;
                    std::this_thread::sleep_for(milliseconds(2));
                }
                ASSERT_TRUE(e && e->Idle()) << "the editor did not start";
                driver(*e);
            });
        EXPECT_EQ(result, 0);
    }

    // Injects a menu command and, unless told not to, waits until it is done.
    void Command(pv::app::Editor& e, int command, bool wait = true) {
        const int before = e.CommandsDone();
        ASSERT_TRUE(plat::InjectMenuCommand(H(e.MainWindow()), command)) << command;
        if (wait) WaitDone(e, before);
    }
    void WaitDone(pv::app::Editor& e, int before) {
        using namespace std::chrono;
        const auto start = steady_clock::now();
        while (!(e.CommandsDone() > before && e.Idle()) && steady_clock::now() - start < seconds(20))
            std::this_thread::sleep_for(milliseconds(2));
        ASSERT_GT(e.CommandsDone(), before) << "the command did not finish";
    }
    // Exit: "Are you sure" answered OK, or unsaved changes discarded.
    void Exit(pv::app::Editor& e) {
        if (e.Document() && e.Document()->Modified()) {
            // Answers still queued meet the save question first (anything
            // but Yes or No keeps the program open).
            while (modal.PendingAnswers() > 0 && e.Document()) Command(e, pv::app::cmd::Exit);
            if (!e.Document()) return;
            modal.AnswerMessage(plat::answer::No);
        } else {
            modal.AnswerMessage(plat::answer::Ok);
        }
        Command(e, pv::app::cmd::Exit, false);
    }

    // Clicks a named control and waits until the editor waits again.
    void ClickNamed(const std::string& name) {
        const WindowId c = Await(name);
        ASSERT_NE(c, 0) << name;
        Click(c);
        AwaitIdle();
    }
    // The message boxes asked so far, oldest first.
    std::vector<plat::ScriptedModal::Question> Messages() {
        std::vector<plat::ScriptedModal::Question> out;
        for (auto& q : modal.Asked())
            if (q.kind == "message") out.push_back(q);
        return out;
    }
    static pv::WorkImage Copy(const pv::WorkImage& src) {
        pv::WorkImage out;
        out.Allocate(src.width(), src.height());
        pv::CopyWorkImage(src, out);
        return out;
    }

    std::string dir_, temp_;

private:
    std::string prefix_;
    std::vector<std::pair<const char*, const char*>> env_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

}  // namespace pvtest
