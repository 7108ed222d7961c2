// Private to the platform layer: the object registry, surfaces and helpers
// shared by its source files. Never included by the window library.
#pragma once

#include <QtCore/QPointer>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtWidgets/QFrame>
#include <QtWidgets/QWidget>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/qt/platform.h"
#include "platform/qt/platform_modal.h"

class QMenu;
class QMenuBar;
class QTimer;
class QAction;
class QKeyEvent;
class QFrame;
class QPrinter;

namespace pv::platform {
struct PrinterPage;
}

namespace pv::platform::detail {

// A 32-bit back buffer with the picture last presented (front). Drawing locks
// `back`; painting on the UI thread locks `front`; presenting and resizing lock
// back, then front.
struct Surface {
    std::mutex back_mutex;
    QImage back;  // Format_RGB32
    QRgb background = 0xff000000;
    bool has_front = false;  // windows and owner-drawn controls
    std::mutex front_mutex;
    QImage front;

    explicit Surface(int w, int h, QRgb bg, bool with_front);
    // Resizes both buffers, keeping the top-left content. Returns true when the size changed.
    bool Resize(int w, int h);
    // Copies r of back to front (r clipped); returns the clipped rect.
    QRect CopyToFront(const QRect& r);
};

enum class ObjKind { Window, Control, Canvas, Menu };

class ClientWidget;
class FrameWidget;

struct Object {
    Handle id = 0;
    ObjKind kind = ObjKind::Window;
    ControlKind control = ControlKind::PushButton;
    std::shared_ptr<Surface> surface;  // set at creation, never changed

    // UI thread only from here on.
    Handle parent = 0;  // containing window (children, controls), owner (top-levels), parent menu
    WindowSpec spec;    // windows
    QPointer<QFrame> frame;       // windows: the outer widget (a FrameWidget)
    QPointer<QWidget> widget;     // windows: the client; controls: the control
    QPointer<QMenuBar> menubar;   // windows with a menu bar
    Handle menubar_handle = 0;
    QPointer<QWidget> menu;       // menus: QMenu or QMenuBar
    bool is_menubar = false;
    Handle menu_owner = 0;        // menubars: the window
    EventHandler handler;
    std::map<int, QPointer<QTimer>> timers;
    bool owner_draw = false;
    bool double_click_reports = false;
    bool checked = false;
    int draw_state = -1;          // last DrawState sent
    CharFilter filter;
    bool numbers_only = false;
};

// Registry. Lookups may come from any thread.
Handle Register(std::shared_ptr<Object> obj);
std::shared_ptr<Object> Find(Handle h);
std::shared_ptr<Object> FindKind(Handle h, ObjKind kind);
std::shared_ptr<Surface> FindSurface(Handle h);
void Unregister(Handle h);
std::vector<std::shared_ptr<Object>> AllObjects();
Handle HandleOfWidget(const QWidget* w);  // the handle a widget stands for, 0 when none

// Delivers an event to h's handler (or the holding window's for a control
// without one). UI thread only. Returns the handler's result.
// forward false: only h's own handler (mouse input on controls).
bool Deliver(Handle h, Event e, bool forward = true);

// Runs fn on the UI thread and returns its result, or fail when unavailable.
template <class R, class F>
R OnUi(R fail, F&& fn) {
    R result = fail;
    if (!RunOnUi([&] { result = fn(); })) return fail;
    return result;
}

// Settings to and from a QPrinter (modal.cpp).
void ToPrinter(QPrinter& printer, const PrintSettings& settings);
void FromPrinter(QPrinter& printer, PrintSettings& settings);
// The page of a set-up printer (printing.cpp).
void FillPrinterPage(QPrinter& printer, PrinterPage& page);

// Colours.
inline QRgb ToQRgb(Color c) { return qRgb(RedOf(c), GreenOf(c), BlueOf(c)); }
inline QColor ToQColor(Color c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }
inline Color FromQRgb(QRgb q) { return Rgb(qRed(q), qGreen(q), qBlue(q)); }

// Fonts: a QFont private to the calling thread (QFont objects are not shared
// across threads).
QFont FontFor(FontId id);
void ClearThreadFontCache();

// Windows (window.cpp).
void SyncClientSize(Object& obj);
void DestroyTree(Handle h);
QWidget* InputTarget(Object& obj);  // widget that receives injected mouse input
// Sends DrawRequest to an owner-drawn control when its look changed (force: always).
void UpdateOwnerDraw(Object& obj, bool force = false);
// Key code mapping (inject.cpp).
int KeyFromQt(int qt_key);
int QtKeyFromKey(int key);
int ModifiersFromQt(Qt::KeyboardModifiers m);
Qt::KeyboardModifiers QtModifiers(int mods);
int ButtonsFromQt(Qt::MouseButtons b);
// Fills key events common to windows and controls; returns true when consumed.
bool DeliverKey(Handle h, QKeyEvent* e, bool down);
bool DeliverMouse(Handle h, QWidget* w, QEvent* e, bool forward = true);
QAction* FindMenuAction(Handle menu, int id);
// A captioned tool window of a fixed size: asks the window manager for no
// maximise button where it would draw one all the same (window_type.cpp).
// Before the window is first shown.
void MarkFixedToolWindow(QWidget* window);

}  // namespace pv::platform::detail
