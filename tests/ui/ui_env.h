// Shared by the window library tests: the UI runs on the test program's main
// thread, each test gets a fresh WindowManager with its root window, and the
// EditorThread side runs on a worker (RunEditor) while the main thread serves
// the UI loop.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string_view>

#include "platform/qt/platform.h"
#include "ui/window_manager.h"

namespace pvtest {

namespace plat = pv::platform;
using pv::ui::WindowId;
using pv::ui::WindowManager;

// Lets queued UI work (posted presents, deferred deletes, timers) run.
inline void Pump(int ms = 0) { plat::ProcessUiEvents(ms); }

class UiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs body on an editor thread while this thread runs the UI loop.
    void RunEditor(const std::function<void()>& body) { plat::RunWithWorker(body); }

    // From the editor thread: WaitForEvents on w, with act run on a helper
    // thread as soon as the wait has begun. A wait that nothing ends within
    // ten seconds is ended by shutting the manager down (the result is 0).
    int WaitWith(WindowId w, std::string_view events, const std::function<void()>& act);
    // The same for a standing list.
    int WaitStandingWith(WindowId w, const pv::ui::StandingList& list, const std::function<void()>& act);

    plat::Handle H(WindowId id) { return mgr->GetWindowHandle(id); }

    std::unique_ptr<WindowManager> mgr;
    WindowId root = 0;
};

}  // namespace pvtest
