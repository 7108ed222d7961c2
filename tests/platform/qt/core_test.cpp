// The UI thread model: blocking cross-thread calls, the shutdown handshake,
// posted work and user events.

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/sys/thread.h"
#include "ui_env.h"

namespace plat = pv::platform;
using namespace std::chrono_literals;
using pvtest::EventLog;

TEST(RunOnUi, CallsFromManyThreadsRunOnTheUiThreadAndWaitForTheirResult) {
    constexpr int kThreads = 4, kCalls = 200;
    std::atomic<int> off_thread{0};
    int counter = 0;  // touched only on the UI thread
    std::vector<int> seen(kThreads, 0);
    plat::RunWithWorker([&] {
        std::vector<std::thread> workers;
        for (int t = 0; t < kThreads; ++t) {
            workers.emplace_back([&, t] {
                for (int i = 0; i < kCalls; ++i) {
                    int value = -1;
                    bool ran = plat::RunOnUi([&] {
                        if (!plat::IsUiThread()) off_thread++;
                        value = ++counter;
                    });
                    // The result is there when the call returns.
                    if (ran && value > 0) seen[t]++;
                }
            });
        }
        for (auto& w : workers) w.join();
    });
    EXPECT_EQ(off_thread.load(), 0);
    EXPECT_EQ(counter, kThreads * kCalls);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t], kCalls);
}

TEST(RunOnUi, OnTheUiThreadRunsDirectly) {
    bool ran = false;
    EXPECT_TRUE(plat::RunOnUi([&] { ran = true; }));
    EXPECT_TRUE(ran);  // no loop needed
}

TEST(RunOnUi, ExceptionsReachTheCaller) {
    bool caught = false;
    plat::RunWithWorker([&] {
        try {
            plat::RunOnUi([] { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error& e) {
            caught = std::string(e.what()) == "boom";
        }
    });
    EXPECT_TRUE(caught);
}

TEST(RunOnUi, AfterTheLoopEndedReturnsFalseAtOnce) {
    plat::RunWithWorker([] {});  // a loop ran and ended
    std::atomic<bool> result{true};
    std::atomic<long> micros{0};
    std::thread late([&] {
        auto t0 = std::chrono::steady_clock::now();
        bool ran = false;
        result = plat::RunOnUi([&] { ran = true; });
        micros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
        if (ran) result = true;
    });
    late.join();
    EXPECT_FALSE(result.load());
    EXPECT_LT(micros.load(), 50000);
    EXPECT_FALSE(plat::UiAvailable());
    EXPECT_FALSE(plat::PostToUi([] {}));
}

// A worker keeps calling while the loop ends underneath it; it must always
// come back (ran or refused), never hang. Repeated to meet the race.
TEST(RunOnUi, CallsRacingTheEndOfTheLoopNeverHang) {
    for (int round = 0; round < 20; ++round) {
        std::atomic<bool> stop{false};
        std::atomic<int> ran{0};
        std::atomic<bool> refused{false};
        plat::Thread caller;
        ASSERT_TRUE(caller.Start(
            [&] {
                while (!stop.load()) {
                    if (plat::RunOnUi([&] { ran++; })) continue;
                    refused = true;
                    // Refused: the loop has ended (or not begun yet); try again shortly.
                    std::this_thread::sleep_for(1ms);
                }
            },
            256 * 1024));
        std::thread quitter([&] {
            // End the loop at varying moments once calls are flowing.
            while (ran.load() == 0) std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(std::chrono::microseconds(300 * (round % 7)));
            plat::QuitUi();
        });
        plat::RunUiLoop();
        quitter.join();
        // The loop is over: the caller is refused from now on and must not block.
        auto t0 = std::chrono::steady_clock::now();
        while (!refused.load() && std::chrono::steady_clock::now() - t0 < 2s) std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(refused.load()) << "round " << round;
        stop = true;
        caller.Join();
        EXPECT_GT(ran.load(), 0) << "round " << round;
    }
}

TEST(RunOnUi, CallsMadeBeforeTheLoopStartsRunOnceItDoes) {
    // Between StartUi and the loop (and between loops) a call waits for the
    // next loop rather than failing: the program starts its editor thread
    // before it enters the loop.
    plat::ProcessUiEvents(0);  // serving again, no loop yet
    std::atomic<bool> ran{false}, returned{false};
    std::thread early([&] {
        returned = plat::RunOnUi([&] { ran = true; });
        plat::QuitUi();
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(ran.load());
    plat::RunUiLoop();
    early.join();
    EXPECT_TRUE(ran.load());
    EXPECT_TRUE(returned.load());
}

TEST(PostUserEvent, ReachesTheWindowHandlerOnTheUiThread) {
    plat::Handle w = pvtest::MakeWindow(100, 80);
    ASSERT_NE(w, 0u);
    std::atomic<bool> on_ui{false};
    std::atomic<int> value{0};
    plat::SetEventHandler(w, [&](const plat::Event& e) {
        if (e.type == plat::EventType::User) {
            on_ui = plat::IsUiThread();
            value = e.value;
        }
        return false;
    });
    plat::RunWithWorker([&] {
        plat::PostUserEvent(w, 4242);
        plat::RunOnUi([] {});  // the post was queued first, so it has run by now
    });
    EXPECT_EQ(value.load(), 4242);
    EXPECT_TRUE(on_ui.load());
    plat::DestroyWindow(w);
    EXPECT_FALSE(plat::PostUserEvent(w, 1));
}
