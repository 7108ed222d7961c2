// Threads with a chosen stack size, and a blocking signal to wait on.
//
// Stacks are never smaller than kMinThreadStack: the system refuses stacks
// below its minimum (tiny requests such as 10,000 bytes fail outright), and
// the C++ library itself needs more than that.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace pv::platform {

inline constexpr size_t kMinThreadStack = 64 * 1024;

// The stack size a request becomes: at least kMinThreadStack and the system
// minimum, rounded up to whole pages.
size_t EffectiveStackSize(size_t requested);

class Thread {
public:
    Thread() = default;
    ~Thread();  // joins
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    Thread(Thread&& o) noexcept;
    Thread& operator=(Thread&& o) noexcept;

    // Starts fn on a new thread with (at least) stack_bytes of stack. False
    // when already running or the system refuses. Exceptions leaving fn end
    // the program (as with std::thread).
    bool Start(std::function<void()> fn, size_t stack_bytes);
    void Join();
    bool Joinable() const { return started_; }
    // The stack size given to the system.
    size_t StackSize() const { return stack_; }

private:
    unsigned long id_ = 0;  // pthread_t
    bool started_ = false;
    size_t stack_ = 0;
};

// Runs fn on a detached thread with the given stack; false when refused.
bool StartDetachedThread(std::function<void()> fn, size_t stack_bytes);

// Stack size of the calling thread as the system reports it (0 when unknown).
size_t CurrentThreadStackSize();

// A flag threads wait on without spinning. Set wakes every waiter; with
// auto_reset one successful Wait consumes the flag.
class Signal {
public:
    explicit Signal(bool auto_reset = true) : auto_reset_(auto_reset) {}
    void Set();
    void Reset();
    bool IsSet() const;
    void Wait();
    // False when the time ran out.
    bool WaitFor(std::chrono::milliseconds timeout);

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool set_ = false;
    const bool auto_reset_;
};

// Puts the calling thread at the lowest scheduling priority (nice 19) for
// the rest of its life: for background work that must not slow what the user
// waits for. An unprivileged thread cannot raise it again, so it is for
// threads that end with their job.
void LowerCurrentThreadPriority();

}  // namespace pv::platform
