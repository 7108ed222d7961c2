// The UI thread, cross-thread calls, the handle registry and event delivery.
//
// Cross-thread calls travel through a queue of our own guarded by a std::mutex;
// Qt only carries a wake-up event to the UI thread. That keeps the shutdown
// handshake in our hands: when the loop ends, every call still queued is
// released with "not run", and later calls are refused at once.

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEvent>
#include <QtCore/QThread>
#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyleFactory>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <unordered_map>

#include "platform/qt/internal_qt.h"
#include "platform/sys/thread.h"

namespace pv::platform {
namespace detail {
namespace {

// The wake-up event type. The event carries no data: the calls themselves wait in the UiState
// queue, and one event can stand for many of them.
const QEvent::Type kWakeEvent = QEvent::Type(QEvent::User + 101);

// One call to run on the UI thread. For a posted call (wait false) nobody waits, so done, ran and
// error stay unread. For a waited call, m guards done, ran and error, and Finish sets done exactly
// once; ran stays false when the call is dropped at shutdown instead of run.
struct Call {
    std::function<void()> fn;
    bool wait = true;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool ran = false;
    std::exception_ptr error;
};

// At most one wake event is pending at a time (wake_posted), so a burst of calls costs one event.
struct UiState {
    std::mutex mutex;                       // guards everything below
    bool serving = false;                   // calls are accepted
    std::deque<std::shared_ptr<Call>> queue;
    bool wake_posted = false;
};

// A function-local static, built on first use from whichever thread gets here first.
UiState& State() {
    static UiState s;
    return s;
}

// The UI thread is kept atomic because IsUiThread reads it from any thread. argc and argv stay
// alive in globals because QApplication keeps references to them for its whole life.
std::atomic<bool> g_started{false};
std::atomic<QThread*> g_ui_thread{nullptr};
QApplication* g_app = nullptr;
int g_argc = 0;
std::vector<char*> g_argv;

// The flags are set under c.m, the same mutex the waiter in RunOnUi checks done under, so the
// notification cannot slip in between its check and its wait.
void Finish(Call& c, bool ran) {
    std::lock_guard<std::mutex> lk(c.m);
    c.ran = ran;
    c.done = true;
    c.cv.notify_all();
}

// An exception is stored rather than lost and is rethrown later in the thread that waits. Finish
// comes last so the waiter sees the error together with done.
void RunCall(Call& c) {
    try {
        c.fn();
    } catch (...) {
        c.error = std::current_exception();
    }
    Finish(c, true);
}

// Runs every queued call (UI thread).
void Drain() {
    // Calls are taken one at a time and run with the lock released, so a call may queue further
    // calls without deadlock. Calls queued while the queue is being drained run in the same pass.
    UiState& s = State();
    for (;;) {
        std::shared_ptr<Call> c;
        {
            std::lock_guard<std::mutex> lk(s.mutex);
            // Cleared on every round under the lock: a call queued after this point is either
            // picked up by this loop or posts a fresh wake event, so no call is stranded.
            s.wake_posted = false;
            if (s.queue.empty()) return;
            c = s.queue.front();
            s.queue.pop_front();
        }
        if (c->wait) {
            RunCall(*c);
        } else {
            try {
                c->fn();
            } catch (...) {
                // A posted call has nobody to report to.
            }
        }
    }
}

// Created on the UI thread in StartUi. Wake events posted to it are therefore handled there and
// drain the queue.
class Dispatcher : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() == kWakeEvent) {
            Drain();
            return true;
        }
        return QObject::event(e);
    }
};
Dispatcher* g_dispatcher = nullptr;

// Queues a call; false when the UI does not serve calls.
bool Enqueue(const std::shared_ptr<Call>& c) {
    UiState& s = State();
    bool post = false;
    {
        std::lock_guard<std::mutex> lk(s.mutex);
        if (!s.serving || !g_dispatcher) return false;
        s.queue.push_back(c);
        if (!s.wake_posted) {
            s.wake_posted = true;
            post = true;
        }
    }
    if (post) QCoreApplication::postEvent(g_dispatcher, new QEvent(kWakeEvent));
    return true;
}

// Turning serving off takes the whole queue under the lock and releases the waiting calls outside
// it with ran false, so their callers return false. Posted calls are simply discarded along with
// the deque.
void SetServing(bool on) {
    UiState& s = State();
    std::deque<std::shared_ptr<Call>> dropped;
    {
        std::lock_guard<std::mutex> lk(s.mutex);
        s.serving = on;
        if (!on) dropped.swap(s.queue);
    }
    for (auto& c : dropped)
        if (c->wait) Finish(*c, false);
}

// Registry.
struct Registry {
    std::mutex mutex;
    std::unordered_map<Handle, std::shared_ptr<Object>> objects;
    Handle next = 1;
};
Registry& Reg() {
    static Registry r;
    return r;
}

// The application-wide handler for activation changes. It is read and written only from the UI
// thread: SetAppEventHandler and StopUi.
EventHandler g_app_handler;  // UI thread only

// Installed as a filter on the application object. It always returns false, so Qt still handles
// the event normally. The handler is copied before the call so that it can replace g_app_handler
// while it runs.
class AppWatcher : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == qApp && e->type() == QEvent::ApplicationStateChange && g_app_handler) {
            Event ev;
            ev.type = QGuiApplication::applicationState() == Qt::ApplicationActive ? EventType::AppActivate
                                                                                   : EventType::AppDeactivate;
            EventHandler h = g_app_handler;
            h(ev);
        }
        return false;
    }
};
AppWatcher* g_app_watcher = nullptr;

}  // namespace

// The registry shares ownership of the object until Unregister, and the id is assigned under the
// lock so concurrent registrations get distinct handles.
Handle Register(std::shared_ptr<Object> obj) {
    Registry& r = Reg();
    std::lock_guard<std::mutex> lk(r.mutex);
    obj->id = r.next++;
    r.objects[obj->id] = obj;
    return obj->id;
}

// Returns a shared copy, so the object outlives a concurrent Unregister for as long as the caller
// holds it.
std::shared_ptr<Object> Find(Handle h) {
    if (h == 0) return nullptr;
    Registry& r = Reg();
    std::lock_guard<std::mutex> lk(r.mutex);
    auto it = r.objects.find(h);
    return it == r.objects.end() ? nullptr : it->second;
}

std::shared_ptr<Object> FindKind(Handle h, ObjKind kind) {
    auto o = Find(h);
    return o && o->kind == kind ? o : nullptr;
}

std::shared_ptr<Surface> FindSurface(Handle h) {
    auto o = Find(h);
    return o ? o->surface : nullptr;
}

void Unregister(Handle h) {
    Registry& r = Reg();
    std::lock_guard<std::mutex> lk(r.mutex);
    r.objects.erase(h);
}

// A snapshot: callers may destroy or unregister objects while walking it.
std::vector<std::shared_ptr<Object>> AllObjects() {
    Registry& r = Reg();
    std::lock_guard<std::mutex> lk(r.mutex);
    std::vector<std::shared_ptr<Object>> all;
    all.reserve(r.objects.size());
    for (auto& [id, o] : r.objects) all.push_back(o);
    return all;
}

// Only widgets created here carry the pv_handle property. Any other widget yields 0.
Handle HandleOfWidget(const QWidget* w) {
    if (!w) return 0;
    QVariant v = w->property("pv_handle");
    return v.isValid() ? Handle(v.toUInt()) : 0;
}

// Delivers e to the handler of h or, when forward is set, to the nearest ancestor that has one.
// source keeps a value the caller already set and otherwise names h; handle names the object that
// actually handles it. For example, control 7 without a handler inside window 3 gives source 7 and
// handle 3. The result is the handler's, or false when nobody handles the event.
bool Deliver(Handle h, Event e, bool forward) {
    auto o = Find(h);
    if (!o) return false;
    e.source = e.source ? e.source : h;
    // A control without its own handler reports to the window holding it.
    while (forward && o && !o->handler && o->kind == ObjKind::Control) o = Find(o->parent);
    if (!o || !o->handler) return false;
    e.handle = o->id;
    // The handler is copied so it stays alive if it replaces itself.
    EventHandler fn = o->handler;  // the handler may replace itself
    return fn(e);
}

}  // namespace detail

using namespace detail;

// Refuses a second start, and refuses to start at all when none of the three display variables is
// set. argv is copied and null-terminated because QApplication keeps pointing at it.
bool StartUi(int argc, char** argv) {
    if (g_started.load()) return false;
    if (!getenv("QT_QPA_PLATFORM") && !getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) return false;
    g_argc = argc;
    g_argv.assign(argv, argv + argc);
    g_argv.push_back(nullptr);
    // Pixels are pixels: layouts are written in device pixels.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Floor);
    g_app = new QApplication(g_argc, g_argv.data());
    // When the Fusion style cannot be created, the platform's default style stays.
    if (QStyle* style = QStyleFactory::create("Fusion")) QApplication::setStyle(style);
    // Menus, message boxes and controls without a font of their own.
    QApplication::setFont(FontFor(CreateFont(FontDesc{"Arial", 13})));
    // Closing windows never ends the loop by itself; only QuitUi does.
    QApplication::setQuitOnLastWindowClosed(false);
    g_ui_thread.store(QThread::currentThread());
    g_dispatcher = new Dispatcher;
    g_app_watcher = new AppWatcher;
    g_app->installEventFilter(g_app_watcher);
    g_started.store(true);
    // Calls made before the loop starts wait for it.
    SetServing(true);
    return true;
}

// Captures c by reference, which is sound only because RunOnUi waits for the call to finish. The
// light and dark shades are derived from the button and base colours; for example, lighter(150)
// gives 150% brightness. The style is set again before the palette is applied.
void SetAppPalette(const AppPalette& c) {
    RunOnUi([&] {
        auto q = [](Color v) { return QColor(RedOf(v), GreenOf(v), BlueOf(v)); };
        QPalette p;
        p.setColor(QPalette::Window, q(c.window));
        p.setColor(QPalette::WindowText, q(c.text));
        p.setColor(QPalette::Base, q(c.base));
        p.setColor(QPalette::AlternateBase, q(c.alternate));
        p.setColor(QPalette::ToolTipBase, q(c.button));
        p.setColor(QPalette::ToolTipText, q(c.text));
        p.setColor(QPalette::PlaceholderText, q(c.disabled_text));
        p.setColor(QPalette::Text, q(c.text));
        p.setColor(QPalette::Button, q(c.button));
        p.setColor(QPalette::ButtonText, q(c.text));
        p.setColor(QPalette::BrightText, Qt::white);
        p.setColor(QPalette::Highlight, q(c.highlight));
        p.setColor(QPalette::HighlightedText, q(c.highlighted_text));
        p.setColor(QPalette::Link, q(c.link));
        p.setColor(QPalette::Light, q(c.button).lighter(150));
        p.setColor(QPalette::Midlight, q(c.button).lighter(120));
        p.setColor(QPalette::Mid, q(c.button).darker(130));
        p.setColor(QPalette::Dark, q(c.base).darker(150));
        p.setColor(QPalette::Shadow, Qt::black);
        for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            p.setColor(QPalette::Disabled, r, q(c.disabled_text));
        p.setColor(QPalette::Disabled, QPalette::Highlight, q(c.button));
        if (QStyle* style = QStyleFactory::create("Fusion")) QApplication::setStyle(style);
        QApplication::setPalette(p);
    });
}

// Only on the UI thread. After exec returns, calls still queued are run first; then
// SetServing(false) releases anything that arrives later with "not run".
int RunUiLoop() {
    if (!g_app || !IsUiThread()) return -1;
    SetServing(true);
    int rc = QApplication::exec();
    Drain();
    SetServing(false);
    return rc;
}

// From another thread, the exit travels as a posted call. It is lost if calls are not being served
// at that moment.
void QuitUi() {
    if (!g_app) return;
    if (IsUiThread()) {
        QCoreApplication::exit(0);
        return;
    }
    // Posting is thread-safe; exit then runs on the UI thread.
    PostToUi([] { QCoreApplication::exit(0); });
}

// Order matters. Calls are refused first, and handlers are cleared so the Destroyed events go
// nowhere. Top-level windows and menus are then torn down, and whatever is left after that.
// Deferred deletes from DestroyTree are flushed before the QApplication is deleted.
void StopUi() {
    if (!g_app || !IsUiThread()) return;
    SetServing(false);
    // The program's handlers may be gone by now: the last events go nowhere.
    for (auto& o : AllObjects()) o->handler = nullptr;
    for (auto& o : AllObjects())
        if ((o->kind == ObjKind::Window && !Find(o->parent)) || o->kind == ObjKind::Menu) DestroyTree(o->id);
    for (auto& o : AllObjects()) DestroyTree(o->id);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    g_app->removeEventFilter(g_app_watcher);
    delete g_app_watcher;
    g_app_watcher = nullptr;
    delete g_dispatcher;
    g_dispatcher = nullptr;
    g_app_handler = nullptr;
    ClearThreadFontCache();
    delete g_app;
    g_app = nullptr;
    g_ui_thread.store(nullptr);
    g_started.store(false);
}

// False before StartUi and after StopUi, for every thread.
bool IsUiThread() {
    QThread* t = g_ui_thread.load();
    return t && QThread::currentThread() == t;
}

bool UiAvailable() {
    UiState& s = State();
    std::lock_guard<std::mutex> lk(s.mutex);
    return s.serving;
}

// On the UI thread fn runs at once, because waiting on its own queue would deadlock, and its
// exceptions pass straight through. Elsewhere the caller blocks until fn ran or was dropped. The
// result is false when not started, refused, or dropped at shutdown.
bool RunOnUi(const std::function<void()>& fn) {
    if (!g_started.load()) return false;
    if (IsUiThread()) {
        fn();
        return true;
    }
    auto c = std::make_shared<Call>();
    c->fn = fn;
    if (!Enqueue(c)) return false;
    std::unique_lock<std::mutex> lk(c->m);
    c->cv.wait(lk, [&] { return c->done; });
    // The exception leaves with this thread; the UI side keeps nothing of it.
    std::exception_ptr error = std::move(c->error);
    c->error = nullptr;
    bool ran = c->ran;
    lk.unlock();
    if (error) std::rethrow_exception(error);
    return ran;
}

// True only means the call was queued, not that it ran. Even on the UI thread the call waits for
// the next Drain.
bool PostToUi(std::function<void()> fn) {
    if (!g_started.load()) return false;
    auto c = std::make_shared<Call>();
    c->fn = std::move(fn);
    c->wait = false;
    return Enqueue(c);
}

// Runs at least one pass even for max_ms 0. Each pass gives processEvents only the time that is
// left; for example, with max_ms 50 and 20 ms gone, the next pass gets 30 ms.
void ProcessUiEvents(int max_ms) {
    if (!g_app || !IsUiThread()) return;
    SetServing(true);
    QElapsedTimer t;
    t.start();
    do {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, std::max(0, max_ms - int(t.elapsed())));
        Drain();
    } while (t.elapsed() < max_ms);
}

// Runs body on a new thread while this thread serves the UI loop, and returns after the worker has
// joined. Exceptions from body are swallowed. On any thread but the UI thread it returns without
// running body.
void RunWithWorker(const std::function<void()>& body, size_t stack_bytes) {
    Thread worker;
    std::atomic<bool> finished{false};
    auto run = [&] {
        try {
            body();
        } catch (...) {
        }
        // Set before QuitUi, so the loop that this quit ends sees finished as true.
        finished.store(true);
        QuitUi();
    };
    // The worker may call before the loop is entered: accept its calls now.
    if (!IsUiThread()) return;
    SetServing(true);
    if (!worker.Start(run, stack_bytes)) return;
    // At least one loop: it also consumes the worker's quit request.
    do {
        RunUiLoop();
    } while (!finished.load());
    worker.Join();
}

bool SetEventHandler(Handle h, EventHandler handler) {
    // Set on the UI thread, where Deliver reads handlers, so a handler never changes while an
    // event is being delivered.
    return OnUi(false, [&] {
        auto o = Find(h);
        if (!o) return false;
        o->handler = std::move(handler);
        return true;
    });
}

void SetAppEventHandler(EventHandler handler) {
    RunOnUi([&] { g_app_handler = std::move(handler); });
}

// The window is checked now and again at delivery inside Deliver, so a window destroyed in between
// gets nothing.
bool PostUserEvent(Handle window, int value) {
    if (!Find(window)) return false;
    return PostToUi([window, value] {
        Event e;
        e.type = EventType::User;
        e.value = value;
        Deliver(window, e);
    });
}

}  // namespace pv::platform
