/*
 * Runs callables on POSIX threads with a chosen stack size, and provides a flag that threads block
 * on. EffectiveStackSize turns each request into a page-rounded size. Spawn then hands a heap copy
 * of the callable to Trampoline, which owns and frees it on the new thread. Thread keeps the
 * pthread id as an unsigned long and joins it when destroyed or move-assigned, while
 * StartDetachedThread takes the same path without keeping an id. Signal is a mutex-guarded flag
 * with a condition variable, which a waiter may consume.
 */
#include "platform/sys/thread.h"

#include <limits.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <utility>

namespace pv::platform {

// Thread stores the id as unsigned long, so this guarantees that the casts in Start and Join lose
// nothing.
static_assert(sizeof(pthread_t) <= sizeof(unsigned long), "pthread_t must fit the stored id");

size_t EffectiveStackSize(size_t requested) {
    size_t size = std::max({requested, kMinThreadStack, size_t(PTHREAD_STACK_MIN)});
    long page = sysconf(_SC_PAGESIZE);
    size_t p = page > 0 ? size_t(page) : 4096;
    // For example, with 4096-byte pages a request of 10,000 becomes 65,536 (kMinThreadStack,
    // already whole pages), and 70,000 rounds up to 73,728; if sysconf fails, 4096 is assumed.
    return (size + p - 1) / p * p;
}

namespace {
struct Start {
    std::function<void()> fn;
};
void* Trampoline(void* arg) {
    // The new thread owns the Start from here on, so it is freed when fn returns.
    std::unique_ptr<Start> s(static_cast<Start*>(arg));
    s->fn();
    return nullptr;
}

bool Spawn(std::function<void()> fn, size_t stack, bool detached, pthread_t* out) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    bool ok = pthread_attr_setstacksize(&attr, stack) == 0;
    if (ok && detached) ok = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0;
    // On success the new thread owns s and this side must not touch it again; on any failure it is
    // deleted below.
    auto* s = new Start{std::move(fn)};
    pthread_t id{};
    if (ok) ok = pthread_create(&id, &attr, Trampoline, s) == 0;
    // pthread_create has taken the attributes' values, so they can go at once.
    pthread_attr_destroy(&attr);
    if (!ok) {
        delete s;
        return false;
    }
    if (out) *out = id;
    return true;
}
}  // namespace

Thread::~Thread() { Join(); }

Thread::Thread(Thread&& o) noexcept
    : id_(std::exchange(o.id_, 0)), started_(std::exchange(o.started_, false)), stack_(std::exchange(o.stack_, 0)) {}

Thread& Thread::operator=(Thread&& o) noexcept {
    if (this != &o) {
        // Joins the thread this object held before taking over another, so that thread is not left
        // unjoined.
        Join();
        id_ = std::exchange(o.id_, 0);
        started_ = std::exchange(o.started_, false);
        stack_ = std::exchange(o.stack_, 0);
    }
    return *this;
}

bool Thread::Start(std::function<void()> fn, size_t stack_bytes) {
    // A second Start before Join is refused, so the first thread's id is never overwritten.
    if (started_) return false;
    size_t stack = EffectiveStackSize(stack_bytes);
    pthread_t id{};
    if (!Spawn(std::move(fn), stack, false, &id)) return false;
    id_ = static_cast<unsigned long>(id);
    started_ = true;
    stack_ = stack;
    return true;
}

void Thread::Join() {
    if (!started_) return;
    // Join returns at once when not started, so a second Join or the destructor after Join does
    // nothing.
    pthread_join(static_cast<pthread_t>(id_), nullptr);
    started_ = false;
}

bool StartDetachedThread(std::function<void()> fn, size_t stack_bytes) {
    return Spawn(std::move(fn), EffectiveStackSize(stack_bytes), true, nullptr);
}

size_t CurrentThreadStackSize() {
    pthread_attr_t attr;
    // pthread_getattr_np is a glibc extension; any failure reports 0.
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    size_t size = 0;
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
    return size;
}

void Signal::Set() {
    // Notify under the lock: a waiter that wakes may destroy the signal as
    // soon as it can take the lock.
    std::lock_guard<std::mutex> lk(mutex_);
    set_ = true;
    cv_.notify_all();
}

void Signal::Reset() {
    std::lock_guard<std::mutex> lk(mutex_);
    set_ = false;
}

bool Signal::IsSet() const {
    std::lock_guard<std::mutex> lk(mutex_);
    return set_;
}

void Signal::Wait() {
    std::unique_lock<std::mutex> lk(mutex_);
    // The predicate rechecks set_ after each wake-up. With auto_reset the first waiter to retake
    // the lock clears the flag, and the other woken waiters see false and wait again.
    cv_.wait(lk, [&] { return set_; });
    if (auto_reset_) set_ = false;
}

bool Signal::WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lk(mutex_);
    // wait_for with a predicate returns false only when the flag is still clear at the deadline.
    if (!cv_.wait_for(lk, timeout, [&] { return set_; })) return false;
    if (auto_reset_) set_ = false;
    return true;
}

void LowerCurrentThreadPriority() {
    // On Linux a thread has a nice value of its own, set by its thread id.
    const id_t tid = id_t(::syscall(SYS_gettid));
    (void)::setpriority(PRIO_PROCESS, tid, 19);
}

}  // namespace pv::platform
