/*
 * Starts the UI once per test program and gives each PanelTest a fresh WindowManager with a root
 * window and the scripted modal answers. Run puts the panel on a worker through RunWithWorker
 * while this thread serves the UI. A driver thread injects input, using Await and AwaitIdle to
 * wait until the panel is blocked on events before each step.
 */
#include "settings_ui_env.h"

#include <chrono>

namespace pvtest {

using namespace std::chrono;

bool EnsureUiStarted() {
    // The static lambda runs once, however many fixtures call this; argv is static because StartUi
    // is handed pointers into it that must stay valid.
    static const bool started = [] {
        static char name[] = "test_app";
        static char* argv[] = {name, nullptr};
        // Another fixture of this program may have started it already.
        return plat::StartUi(1, argv) || plat::IsUiThread();
    }();
    return started;
}

void PanelTest::SetUp() {
    ASSERT_TRUE(EnsureUiStarted());
    mgr = std::make_unique<WindowManager>();
    root = mgr->Start(0, 0, 200, 100, "Root");
    ASSERT_NE(root, 0);
    plat::SetModal(&modal);
}

void PanelTest::TearDown() {
    // The modal hook is removed before the manager is destroyed, and the UI events left pending
    // are processed afterwards.
    plat::SetModal(nullptr);
    mgr.reset();
    plat::ProcessUiEvents(0);
}

void PanelTest::Run(const std::function<void()>& panel, const std::function<void()>& driver) {
    std::atomic<bool> done{false};
    std::thread drive([&] {
        driver();
        const auto start = steady_clock::now();
        while (!done.load() && steady_clock::now() - start < seconds(30)) std::this_thread::sleep_for(milliseconds(2));
        if (!done.load()) {
            ADD_FAILURE() << "the panel did not end";
            mgr->Shutdown();
        }
    });
    plat::RunWithWorker([&] {
        panel();
        done.store(true);
    });
    drive.join();
}

WindowId PanelTest::Await(const std::string& name) {
    const auto start = steady_clock::now();
    while (steady_clock::now() - start < seconds(10)) {
        WindowId id = mgr->FindByName(name);
        // A found id alone is not enough: the editor thread must also be waiting for events, or
        // injected input could arrive before the panel handles it.
        if (id && mgr->WaitingThreads() > 0) return id;
        std::this_thread::sleep_for(milliseconds(2));
    }
    ADD_FAILURE() << "no control " << name;
    return 0;
}

void PanelTest::AwaitIdle() {
    const auto start = steady_clock::now();
    // The first 20 ms gives a just-injected click time to wake the editor thread before the
    // waiting count is read.
    std::this_thread::sleep_for(milliseconds(20));
    while (mgr->WaitingThreads() == 0 && steady_clock::now() - start < seconds(10))
        std::this_thread::sleep_for(milliseconds(2));
}

void PanelTest::Click(WindowId control) {
    ASSERT_NE(control, 0);
    const plat::Handle h = H(control);
    ASSERT_TRUE(plat::InjectMouse(h, plat::InjectMouseKind::Down, 4, 4));
    // Buttons act on the press: the panel may be gone before the release.
    plat::InjectMouse(h, plat::InjectMouseKind::Up, 4, 4);
}

void PanelTest::Grab(WindowId window, const std::string& png) {
    // The old image is removed first, so a failed grab cannot leave a stale file that passes the
    // later size checks.
    std::remove(png.c_str());
    EXPECT_TRUE(plat::GrabWindowPng(H(window), png)) << png;
}

}  // namespace pvtest
