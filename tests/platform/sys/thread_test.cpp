// Threads with a stack size, and the blocking signal.

#include <gtest/gtest.h>

#include <atomic>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/sys/thread.h"

namespace plat = pv::platform;
using namespace std::chrono_literals;

TEST(Thread, StacksAreNeverBelowTheMinimum) {
    // 10,000 bytes is below what the system accepts: the thread still starts,
    // with the minimum stack.
    struct Case {
        size_t asked;
        size_t at_least;
    };
    const Case cases[] = {{10000, 64 * 1024}, {0, 64 * 1024}, {100000, 100000}, {1 << 20, 1 << 20}};
    for (const Case& c : cases) {
        size_t seen = 0;
        plat::Thread t;
        ASSERT_TRUE(t.Start([&] { seen = plat::CurrentThreadStackSize(); }, c.asked)) << c.asked;
        EXPECT_GE(t.StackSize(), c.at_least);
        EXPECT_EQ(t.StackSize() % size_t(sysconf(_SC_PAGESIZE)), 0u);
        t.Join();
        EXPECT_GE(seen, c.at_least) << c.asked;
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
        // The size asked for is the size given (sanitizers enlarge stacks).
        EXPECT_LE(seen, plat::EffectiveStackSize(c.asked) + 64 * 1024) << c.asked;
#endif
    }
    EXPECT_GE(plat::EffectiveStackSize(10000), plat::kMinThreadStack);
}

TEST(Thread, RunsJoinsAndMoves) {
    std::atomic<int> ran{0};
    plat::Thread a;
    EXPECT_FALSE(a.Joinable());
    ASSERT_TRUE(a.Start([&] { ran++; }, 64 * 1024));
    EXPECT_FALSE(a.Start([&] { ran++; }, 64 * 1024));  // already running
    plat::Thread b = std::move(a);
    EXPECT_FALSE(a.Joinable());
    EXPECT_TRUE(b.Joinable());
    b.Join();
    EXPECT_EQ(ran.load(), 1);
    {
        plat::Thread c;
        c.Start([&] {
            std::this_thread::sleep_for(20ms);
            ran++;
        }, 0);
    }  // the destructor joins
    EXPECT_EQ(ran.load(), 2);
    std::atomic<bool> detached{false};
    plat::Signal done;
    ASSERT_TRUE(plat::StartDetachedThread([&] {
        detached = true;
        done.Set();
    }, 10000));
    EXPECT_TRUE(done.WaitFor(5s));
    EXPECT_TRUE(detached.load());
}

TEST(Signal, WaitersBlockUntilSetAndAutoResetConsumes) {
    plat::Signal s;
    EXPECT_FALSE(s.WaitFor(10ms));
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        s.Wait();
        woke = true;
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(woke.load());
    s.Set();
    waiter.join();
    EXPECT_TRUE(woke.load());
    EXPECT_FALSE(s.IsSet());  // consumed by the wait

    plat::Signal manual(false);
    manual.Set();
    EXPECT_TRUE(manual.WaitFor(0ms));
    EXPECT_TRUE(manual.WaitFor(0ms));  // stays set
    manual.Reset();
    EXPECT_FALSE(manual.WaitFor(0ms));

    // Many waiters on a manual signal all wake.
    std::atomic<int> n{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; ++i) ts.emplace_back([&] {
        manual.Wait();
        n++;
    });
    std::this_thread::sleep_for(20ms);
    manual.Set();
    for (auto& t : ts) t.join();
    EXPECT_EQ(n.load(), 4);
}
