/*
 * Starts the platform UI once for the whole test program and gives each UiTest its own
 * WindowManager, whose root window must get id 1. A global gtest environment calls StartUi before
 * the first test and StopUi after the last. WaitWith and WaitStandingWith block the calling thread
 * in a manager wait. Meanwhile a helper thread polls until the manager reports a waiting thread,
 * runs the action, and then watches for the wait to return. If the wait has not returned after ten
 * seconds, the helper shuts the manager down.
 */
#include "ui_env.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace pvtest {
namespace {

class UiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static char name[] = "test_ui";
        static char* argv[] = {name, nullptr};
        ASSERT_TRUE(plat::StartUi(1, argv));
    }
    void TearDown() override { plat::StopUi(); }
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

template <typename Wait>
int RunWhileWaiting(WindowManager& m, Wait wait, const std::function<void()>& act) {
    std::atomic<bool> done{false};
    std::thread helper([&] {
        using namespace std::chrono;
        auto start = steady_clock::now();
        // Polling WaitingThreads makes act run only after the wait has begun; both loops share one
        // ten-second bound counted from start.
        while (m.WaitingThreads() == 0 && steady_clock::now() - start < seconds(10))
            std::this_thread::sleep_for(milliseconds(1));
        if (act) act();
        while (!done.load() && steady_clock::now() - start < seconds(10))
            std::this_thread::sleep_for(milliseconds(1));
        if (!done.load()) {
            ADD_FAILURE() << "the wait was never ended";
            // Shutting the manager down is what ends the stuck wait, so wait() returns and join
            // can finish.
            m.Shutdown();
        }
    });
    int r = wait();
    done.store(true);
    helper.join();
    return r;
}

}  // namespace

void UiTest::SetUp() {
    mgr = std::make_unique<WindowManager>();
    root = mgr->Start(0, 0, 200, 100, "Root");
    ASSERT_EQ(root, 1);
}

void UiTest::TearDown() {
    mgr.reset();
    Pump();
}

int UiTest::WaitWith(WindowId w, std::string_view events, const std::function<void()>& act) {
    return RunWhileWaiting(*mgr, [&] { return mgr->WaitForEvents(w, events); }, act);
}

int UiTest::WaitStandingWith(WindowId w, const pv::ui::StandingList& list, const std::function<void()>& act) {
    return RunWhileWaiting(*mgr, [&] { return mgr->WaitStanding(w, list); }, act);
}

}  // namespace pvtest
