// Window tests of the settings, JPEG options and undo history windows: the UI
// runs on the test program's main thread, the window under test on an editor
// thread, and a driver thread clicks and types into it like a user.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/qt/platform.h"
#include "ui/window_manager.h"

namespace pvtest {

namespace plat = pv::platform;
using pv::ui::WindowId;
using pv::ui::WindowManager;

// Starts the UI once for the whole program (whichever test needs it first).
bool EnsureUiStarted();

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs `panel` on an editor thread and `driver` on a third thread while
    // this thread serves the UI. A run that takes longer than 30 seconds is
    // ended by shutting the manager down (and fails).
    void Run(const std::function<void()>& panel, const std::function<void()>& driver);

    // Driver side: the control or window of that name once it exists and the
    // panel waits for events (0 after 10 seconds).
    WindowId Await(const std::string& name);
    // Waits until the editor thread waits for events again.
    void AwaitIdle();
    void Click(WindowId control);
    void Grab(WindowId window, const std::string& png);

    plat::Handle H(WindowId id) { return mgr->GetWindowHandle(id); }

    std::unique_ptr<WindowManager> mgr;
    WindowId root = 0;
    plat::ScriptedModal modal;
};

}  // namespace pvtest
