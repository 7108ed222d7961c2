// Windows: an outer frame widget (decorations, menu bar, border lines) holding
// the client widget, which shows the presented back buffer and hosts controls
// and child windows. Also menus, timers, cursor, capture and presenting.

#include <QtCore/QTimer>
#include <QtGui/QKeySequence>
#include <QtGui/QCloseEvent>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

#include <algorithm>

#include "platform/qt/internal_qt.h"

namespace pv::platform {
namespace detail {

// Decoration sizes a window manager adds around top-levels (learned from the
// first shown window; zero without a window manager).
static QMargins g_deco;

// The client area of a window. It paints the surface's front image, reports input, focus and size
// to handle h_, and carries the handle for HandleOfWidget. It is opaque and has no system
// background because paintEvent covers every exposed pixel itself.
class ClientWidget : public QWidget {
public:
    ClientWidget(Handle h, std::shared_ptr<Surface> s, QWidget* parent) : QWidget(parent), h_(h), s_(std::move(s)) {
        setProperty("pv_handle", uint(h));
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setMouseTracking(true);
    }

protected:
    // front_mutex is held while front is read, because presenting copies into front from other
    // threads.
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        std::lock_guard<std::mutex> lk(s_->front_mutex);
        QRect r = e->rect().intersected(s_->front.rect());
        if (!r.isEmpty()) p.drawImage(r.topLeft(), s_->front, r);
        // Outside the buffer (only while a resize is under way): background.
        QRegion rest = QRegion(e->rect()) - QRegion(s_->front.rect());
        for (const QRect& x : rest) p.fillRect(x, QColor::fromRgb(s_->background));
    }
    void mousePressEvent(QMouseEvent* e) override { DeliverMouse(h_, this, e); }
    void mouseReleaseEvent(QMouseEvent* e) override { DeliverMouse(h_, this, e); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { DeliverMouse(h_, this, e); }
    void mouseMoveEvent(QMouseEvent* e) override { DeliverMouse(h_, this, e); }
    void wheelEvent(QWheelEvent* e) override { DeliverMouse(h_, this, e); }
    void enterEvent(QEnterEvent* e) override { DeliverMouse(h_, this, e); }
    void leaveEvent(QEvent* e) override { DeliverMouse(h_, this, e); }
    void keyPressEvent(QKeyEvent* e) override { DeliverKey(h_, e, true); }
    void keyReleaseEvent(QKeyEvent* e) override { DeliverKey(h_, e, false); }
    void focusInEvent(QFocusEvent*) override { Simple(EventType::FocusIn); }
    void focusOutEvent(QFocusEvent*) override { Simple(EventType::FocusOut); }
    // Keeps the surface the same size as the widget and reports Resize when the size changes.
    void resizeEvent(QResizeEvent*) override {
        if (auto o = Find(h_)) SyncClientSize(*o);
    }
    void showEvent(QShowEvent*) override { Simple(EventType::Expose); }
    // Returning false leaves Tab as an ordinary key event for the client.
    bool focusNextPrevChild(bool next) override {
        // With the window itself focused, Tab is a key for the program;
        // from a control it moves on to the next control.
        QWidget* f = focusWidget();
        if (!f || f == this) return false;
        return QWidget::focusNextPrevChild(next);
    }

private:
    void Simple(EventType t) {
        Event e;
        e.type = t;
        Deliver(h_, e);
    }
    Handle h_;
    std::shared_ptr<Surface> s_;
};

// The outer widget of a window, either a top-level or a child inside another window's client. It
// owns the frame lines and places the menu bar and the client, reporting close, move and
// activation to h_.
class FrameWidget : public QFrame {
public:
    FrameWidget(Handle h, QWidget* parent, Qt::WindowFlags f) : QFrame(parent, f), h_(h) {
        setProperty("pv_handle", uint(h));
    }
    ClientWidget* client = nullptr;
    QMenuBar* menubar = nullptr;

    // Places the menu bar and the client inside the frame lines.
    void Relayout() {
        // The menu bar takes its height for the current width, falling back to its size hint when
        // it reports none. For example, a 400x300 contents rect with a 24-pixel bar puts the
        // client 24 pixels lower at 400x276.
        QRect r = contentsRect();
        if (menubar) {
            int mh = menubar->heightForWidth(r.width());
            if (mh <= 0) mh = menubar->sizeHint().height();
            menubar->setGeometry(r.x(), r.y(), r.width(), mh);
            r.setTop(r.top() + mh);
        }
        if (client) client->setGeometry(r);
        if (auto o = Find(h_)) SyncClientSize(*o);
    }
    // Frame size for a client size.
    QSize OuterFor(int cw, int ch) const {
        QMargins m = contentsMargins();
        QRect fr = frameRect();
        int fw = (width() - fr.width()) + frameWidth() * 2, fh = (height() - fr.height()) + frameWidth() * 2;
        int mh = menubar ? std::max(menubar->heightForWidth(cw), menubar->sizeHint().height()) : 0;
        return QSize(cw + fw + m.left() + m.right(), ch + fh + m.top() + m.bottom() + mh);
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QFrame::resizeEvent(e);
        Relayout();
    }
    void closeEvent(QCloseEvent* e) override {
        // Qt never closes the window on its own; the program receives Close and decides what
        // happens.
        e->ignore();
        Event ev;
        ev.type = EventType::Close;
        Deliver(h_, ev);
    }
    void moveEvent(QMoveEvent*) override {
        Event ev;
        ev.type = EventType::Move;
        // For top-levels the frame geometry, which includes the decorations, matching MoveWindow
        // and GetWindowRect. For children, the position in the parent.
        QRect g = isWindow() ? frameGeometry() : geometry();
        ev.x = g.x();
        ev.y = g.y();
        Deliver(h_, ev);
    }
    void showEvent(QShowEvent* e) override {
        QFrame::showEvent(e);
        // The decorations are learned once, from the first top-level shown with a non-zero
        // difference between frame and client geometry. While the margins stay zero, for example
        // without a window manager, every show tries again.
        if (isWindow() && g_deco.isNull()) {
            QRect fg = frameGeometry(), g = geometry();
            g_deco = QMargins(g.left() - fg.left(), g.top() - fg.top(), fg.right() - g.right(), fg.bottom() - g.bottom());
        }
        Relayout();
    }
    void changeEvent(QEvent* e) override {
        QFrame::changeEvent(e);
        if (e->type() == QEvent::ActivationChange && isWindow()) {
            Event ev;
            ev.type = isActiveWindow() ? EventType::Activate : EventType::Deactivate;
            Deliver(h_, ev);
        }
    }

private:
    Handle h_;
};

// Only windows and owner-drawn controls have a surface that follows their widget's size. Resize is
// delivered only when Surface::Resize reports a change, and an owner-drawn control is then redrawn
// at once, forced.
void SyncClientSize(Object& obj) {
    if (obj.kind != ObjKind::Window && !(obj.kind == ObjKind::Control && obj.owner_draw)) return;
    if (!obj.widget || !obj.surface) return;
    QSize sz = obj.widget->size();
    if (obj.surface->Resize(sz.width(), sz.height())) {
        Event e;
        e.type = EventType::Resize;
        e.width = sz.width();
        e.height = sz.height();
        Deliver(obj.id, e);
        if (obj.kind == ObjKind::Control) UpdateOwnerDraw(obj, true);
    }
}

// Valid only for windows, whose frame is always the FrameWidget made in CreateWindow.
static FrameWidget* FrameOf(Object& o) { return static_cast<FrameWidget*>(o.frame.data()); }

// The widget that stands for a window or control in geometry calls.
static QWidget* Outer(Object& o) {
    if (o.kind == ObjKind::Window) return o.frame.data();
    if (o.kind == ObjKind::Control) return o.widget.data();
    return nullptr;
}

QWidget* InputTarget(Object& o) {
    if (o.kind == ObjKind::Window) return o.widget.data();
    if (o.kind != ObjKind::Control || !o.widget) return nullptr;
    // A scroll area receives mouse input on its viewport, so capture and tracking go there.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(o.widget.data())) return area->viewport();
    return o.widget.data();
}

// Tears down h and everything it holds: children and menu bars owned by any object in the tree.
void DestroyTree(Handle h) {
    auto root = Find(h);
    if (!root) return;
    // Everything that lives in or belongs to h, deepest first.
    std::vector<std::shared_ptr<Object>> doomed{root};
    // A breadth-first walk: doomed grows while it is scanned, and the find check keeps every
    // object in it once, so parent cycles cannot loop forever.
    for (size_t i = 0; i < doomed.size(); ++i)
        for (auto& o : AllObjects())
            if ((o->parent == doomed[i]->id || (o->is_menubar && o->menu_owner == doomed[i]->id)) &&
                std::find(doomed.begin(), doomed.end(), o) == doomed.end())
                doomed.push_back(o);
    // Deepest first, timers are stopped and Destroyed is delivered while all objects are still
    // registered.
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
        Object& o = **it;
        for (auto& [id, t] : o.timers)
            if (t) t->stop();
        Event e;
        e.type = EventType::Destroyed;
        if (o.handler) {
            e.handle = e.source = o.id;
            EventHandler fn = o.handler;
            fn(e);
        }
    }
    for (auto& o : doomed) Unregister(o->id);
    // Only the root, menus and top-level widgets are deleted explicitly. Other widgets are Qt
    // children of these and go with them. Deletion is deferred to the event loop, but hiding
    // happens at once.
    for (auto& o : doomed) {
        o->handler = nullptr;
        o->filter = nullptr;
        QWidget* w = Outer(*o);
        if (o->kind == ObjKind::Menu) w = o->menu.data();
        if (w && (o == root || o->kind == ObjKind::Menu || w->isWindow())) {
            w->hide();
            w->deleteLater();
        }
    }
}

// Child windows are plain widgets. Pop-ups, windows without a caption and frameless windows lose
// all decorations. For example, a Tool window with a caption, a system menu and a minimise box
// gets Tool, CustomizeWindowHint, WindowTitleHint, WindowSystemMenuHint and WindowCloseButtonHint,
// but no minimise button.
static Qt::WindowFlags FlagsFor(const WindowSpec& s) {
    if (s.kind == WindowKind::Child) return Qt::Widget;
    Qt::WindowFlags f = s.kind == WindowKind::Tool ? Qt::Tool : Qt::Window;
    // A pop-up with an owner belongs to it: as a (frameless) tool window it
    // is transient for the owner, so the window manager keeps it above the
    // owner and minimises it with it.
    if (s.kind == WindowKind::Popup && s.parent) f = Qt::Tool;
    if (s.kind == WindowKind::Popup || !s.caption || s.frame == FrameKind::None) {
        f |= Qt::FramelessWindowHint;
    } else {
        f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (s.system_menu) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (s.minimize_box && s.kind != WindowKind::Tool) f |= Qt::WindowMinimizeButtonHint;
        if (s.maximize_box && s.kind != WindowKind::Tool) f |= Qt::WindowMaximizeButtonHint;
    }
    if (s.topmost) f |= Qt::WindowStaysOnTopHint;
    return f;
}

// Top-levels draw no lines, since their decorations come from the window manager. Child windows
// draw a 1-pixel plain box, or a 2-pixel raised or sunken panel.
static void ApplyFrameStyle(QFrame* f, const WindowSpec& s) {
    if (s.kind != WindowKind::Child) {
        f->setFrameStyle(QFrame::NoFrame);
        return;
    }
    switch (s.frame) {
        case FrameKind::None: f->setFrameStyle(QFrame::NoFrame); break;
        case FrameKind::Thin:
        case FrameKind::Dialog:
        case FrameKind::Sizable: f->setFrameStyle(QFrame::Box | QFrame::Plain); f->setLineWidth(1); break;
        case FrameKind::Raised: f->setFrameStyle(QFrame::Panel | QFrame::Raised); f->setLineWidth(2); break;
        case FrameKind::Sunken: f->setFrameStyle(QFrame::Panel | QFrame::Sunken); f->setLineWidth(2); break;
    }
}

// A top-level that is neither sizable nor maximised gets a fixed size that the user cannot drag.
static bool FixedSize(const Object& o) {
    return o.spec.kind != WindowKind::Child && o.spec.frame != FrameKind::Sizable && !o.spec.maximized;
}

// Never smaller than 1x1. A fixed-size window is resized by moving its fixed size, so every resize
// goes through here. Relayout places the client at once instead of waiting for the resize event.
static void SetOuterSize(Object& o, QSize sz) {
    FrameWidget* f = FrameOf(o);
    sz = sz.expandedTo(QSize(1, 1));
    if (FixedSize(o)) f->setFixedSize(sz);
    else f->resize(sz);
    f->Relayout();
}

// The state is the bitwise OR of the flags, so a control under the mouse that has focus gets
// kDrawHot plus kDrawFocus. Nothing happens when the state is unchanged unless force is set.
// Whatever the handler drew during the synchronous Deliver is copied to the front and repainted.
void UpdateOwnerDraw(Object& o, bool force) {
    if (o.kind != ObjKind::Control || !o.owner_draw || !o.widget) return;
    QWidget* w = o.widget;
    int st = 0;
    if (w->underMouse() || w->property("pv_hot").toBool()) st |= kDrawHot;
    if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isDown()) st |= kDrawPressed;
    if (o.checked) st |= kDrawChecked;
    if (!w->isEnabled()) st |= kDrawDisabled;
    if (w->hasFocus()) st |= kDrawFocus;
    if (!force && st == o.draw_state) return;
    o.draw_state = st;
    Event e;
    e.type = EventType::DrawRequest;
    e.state = st;
    e.width = w->width();
    e.height = w->height();
    Deliver(o.id, e);
    o.surface->CopyToFront(QRect(0, 0, w->width(), w->height()));
    w->update();
}

// Finds the window a menu's commands go to.
static Handle CommandTarget(Handle menu) {
    for (int depth = 0; depth < 64 && menu; ++depth) {
        auto m = FindKind(menu, ObjKind::Menu);
        if (!m) return 0;
        if (m->is_menubar) return m->menu_owner;
        menu = m->parent;
    }
    return 0;
}

// Depth-first over the menu and its submenus. The first matching plain item wins, and entries that
// open a submenu never match themselves.
static QAction* FindAction(QWidget* menu, int id) {
    if (!menu) return nullptr;
    for (QAction* a : menu->actions()) {
        if (!a->isSeparator() && a->data().isValid() && a->data().toInt() == id && !a->menu()) return a;
        if (QMenu* sub = a->menu())
            if (QAction* f = FindAction(sub, id)) return f;
    }
    return nullptr;
}

QAction* FindMenuAction(Handle menu, int id) {
    auto m = FindKind(menu, ObjKind::Menu);
    return m ? FindAction(m->menu.data(), id) : nullptr;
}

}  // namespace detail

using namespace detail;

// ---------------------------------------------------------------------------
// Windows

Handle CreateWindow(const WindowSpec& spec) {
    // A child window needs a parent window and lives in that parent's client widget. Other kinds
    // with a parent hang off the parent's frame. The object is registered before its widgets are
    // built so they can carry the handle, and the 1x1 surface takes the client's size on the first
    // relayout.
    return OnUi<Handle>(0, [&]() -> Handle {
        QWidget* parent_widget = nullptr;
        if (spec.parent) {
            auto p = FindKind(spec.parent, ObjKind::Window);
            if (!p) return 0;
            parent_widget = spec.kind == WindowKind::Child ? p->widget.data() : p->frame.data();
            if (!parent_widget) return 0;
        } else if (spec.kind == WindowKind::Child) {
            return 0;
        }
        auto o = std::make_shared<Object>();
        o->kind = ObjKind::Window;
        o->spec = spec;
        o->parent = spec.parent;
        o->surface = std::make_shared<Surface>(1, 1, ToQRgb(spec.background), true);
        Handle h = Register(o);
        auto* f = new FrameWidget(h, parent_widget, FlagsFor(spec));
        ApplyFrameStyle(f, spec);
        f->setWindowTitle(QString::fromStdString(spec.title));
        f->client = new ClientWidget(h, o->surface, f);
        f->client->setFocusPolicy(spec.take_focus ? Qt::StrongFocus : Qt::NoFocus);
        if (spec.take_focus) f->setFocusProxy(f->client);
        if (!spec.show_cursor) f->client->setCursor(Qt::BlankCursor);
        o->frame = f;
        o->widget = f->client;
        if (spec.kind != WindowKind::Child) f->setAttribute(Qt::WA_DeleteOnClose, false);
        f->move(spec.x, spec.y);
        // A client size goes through OuterFor. A child's size is taken as given. A top-level's
        // outer size loses the learned decorations; for example, 800x600 with decorations of 1,
        // 30, 1 and 1 gives a 798x569 frame.
        QSize outer = spec.client_size ? f->OuterFor(spec.width, spec.height)
                      : spec.kind == WindowKind::Child
                          ? QSize(spec.width, spec.height)
                          : QSize(spec.width - g_deco.left() - g_deco.right(), spec.height - g_deco.top() - g_deco.bottom());
        if (spec.maximized && spec.kind != WindowKind::Child) {
            // A window meant to fill the screen fits its free area, frame
            // included (a title bar of about 30 pixels while the frame is not
            // known yet), also before the window manager maximises it.
            if (QScreen* screen = QGuiApplication::primaryScreen()) {
                const QRect avail = screen->availableGeometry();
                const QMargins d = g_deco.isNull() ? QMargins(0, 30, 0, 0) : g_deco;
                // For example, a 1920x1040 free area with unknown decorations bounds the frame to
                // 1920x1010.
                outer = outer.boundedTo(QSize(avail.width() - d.left() - d.right(),
                                              avail.height() - d.top() - d.bottom()));
            }
        }
        SetOuterSize(*o, outer);
        if (spec.kind == WindowKind::Tool && FixedSize(*o) && !(FlagsFor(spec) & Qt::FramelessWindowHint))
            MarkFixedToolWindow(f);
        // Maximised windows open maximised, shown now or later.
        if (spec.maximized) f->setWindowState(f->windowState() | Qt::WindowMaximized);
        if (!spec.hidden) {
            if (spec.maximized) f->showMaximized();
            else f->show();
            f->Relayout();
        } else if (spec.kind == WindowKind::Child) {
            // Hidden for good: a child that was never hidden explicitly would
            // appear with its parent.
            f->hide();
        }
        return h;
    });
}

bool DestroyWindow(Handle h) {
    // Every registered kind is destroyed; only an unknown handle gives false.
    return OnUi(false, [&] {
        auto o = Find(h);
        if (!o || o->kind == ObjKind::Canvas || o->kind == ObjKind::Menu) {
            if (o && (o->kind == ObjKind::Canvas || o->kind == ObjKind::Menu)) {
                DestroyTree(h);
                return true;
            }
            return false;
        }
        DestroyTree(h);
        return true;
    });
}

// Needs no UI thread: the registry has its own lock.
bool IsAlive(Handle h) { return Find(h) != nullptr; }

// Sends the same Close that the title-bar button sends. Nothing closes unless the handler acts.
bool RequestClose(Handle window) {
    return OnUi(false, [&] {
        auto o = FindKind(window, ObjKind::Window);
        if (!o || !o->frame) return false;
        Event e;
        e.type = EventType::Close;
        Deliver(window, e);
        return true;
    });
}

bool GrabWindowPng(Handle window, const std::string& path) {
    return OnUi(false, [&] {
        auto o = Find(window);
        if (!o) return false;
        QWidget* w = Outer(*o);
        if (!w) return false;
        // Grabs the outer widget, frame and menu bar included, but not the window manager's
        // decorations.
        return w->grab().toImage().save(QString::fromStdString(path), "PNG");
    });
}

bool ShowWindow(Handle h, bool show) {
    return OnUi(false, [&] {
        auto o = Find(h);
        QWidget* w = o ? Outer(*o) : nullptr;
        if (!w) return false;
        // The back buffer is copied to the front first, so the window does not appear with an old
        // picture.
        if (show && o->kind == ObjKind::Window) {
            // A shown window displays the newest picture.
            o->surface->CopyToFront(QRect(QPoint(0, 0), o->widget->size()));
            o->widget->update();
        }
        w->setVisible(show);
        if (show && o->kind == ObjKind::Window) FrameOf(*o)->Relayout();
        return true;
    });
}

bool IsVisible(Handle h) {
    return OnUi(false, [&] {
        auto o = Find(h);
        QWidget* w = o ? Outer(*o) : nullptr;
        return w && w->isVisible();
    });
}

bool SetTitle(Handle window, const std::string& title) {
    return OnUi(false, [&] {
        auto o = FindKind(window, ObjKind::Window);
        if (!o || !o->frame) return false;
        o->frame->setWindowTitle(QString::fromStdString(title));
        // Kept in the spec as well as on the frame.
        o->spec.title = title;
        return true;
    });
}

// Empty when the window is unknown or calls are not served.
std::string GetTitle(Handle window) {
    std::string t;
    RunOnUi([&] {
        if (auto o = FindKind(window, ObjKind::Window); o && o->frame) t = o->frame->windowTitle().toStdString();
    });
    return t;
}

bool MoveWindow(Handle h, int x, int y) {
    return OnUi(false, [&] {
        auto o = Find(h);
        QWidget* w = o ? Outer(*o) : nullptr;
        if (!w) return false;
        // For a top-level, Qt's move places the frame including its decorations, matching
        // GetWindowRect.
        w->move(x, y);
        return true;
    });
}

bool ResizeWindow(Handle h, int width, int height, bool client_size) {
    return OnUi(false, [&] {
        auto o = Find(h);
        if (!o) return false;
        // Controls are resized directly, with negative sizes taken as 0.
        if (o->kind == ObjKind::Control && o->widget) {
            o->widget->resize(std::max(width, 0), std::max(height, 0));
            SyncClientSize(*o);
            return true;
        }
        if (o->kind != ObjKind::Window || !o->frame) return false;
        // Outer sizes given for top-levels include the decorations, which are subtracted as in
        // CreateWindow.
        QSize outer = client_size ? FrameOf(*o)->OuterFor(width, height)
                      : o->frame->isWindow()
                          ? QSize(width - g_deco.left() - g_deco.right(), height - g_deco.top() - g_deco.bottom())
                          : QSize(width, height);
        SetOuterSize(*o, outer);
        return true;
    });
}

// These are two separate UI calls. When the resize fails, the move has already happened.
bool SetWindowRect(Handle h, const Rect& r) {
    if (!MoveWindow(h, r.x, r.y)) return false;
    return ResizeWindow(h, r.width, r.height, false);
}

// A default Size when the object is unknown or the call did not run; the same holds for the
// queries below.
Size GetClientSize(Handle h) {
    Size s;
    RunOnUi([&] {
        auto o = Find(h);
        if (o && o->widget) s = {o->widget->width(), o->widget->height()};
    });
    return s;
}

Rect GetWindowRect(Handle h) {
    Rect r;
    RunOnUi([&] {
        auto o = Find(h);
        QWidget* w = o ? Outer(*o) : nullptr;
        if (!w) return;
        QRect g = w->isWindow() ? w->frameGeometry() : w->geometry();
        r = {g.x(), g.y(), g.width(), g.height()};
    });
    return r;
}

// The point comes back unchanged when the object is unknown; the same holds for ScreenToClient.
Point ClientToScreen(Handle h, Point p) {
    Point out = p;
    RunOnUi([&] {
        auto o = Find(h);
        if (o && o->widget) {
            QPoint q = o->widget->mapToGlobal(QPoint(p.x, p.y));
            out = {q.x(), q.y()};
        }
    });
    return out;
}

Point ScreenToClient(Handle h, Point p) {
    Point out = p;
    RunOnUi([&] {
        auto o = Find(h);
        if (o && o->widget) {
            QPoint q = o->widget->mapFromGlobal(QPoint(p.x, p.y));
            out = {q.x(), q.y()};
        }
    });
    return out;
}

bool BringToFront(Handle window) {
    return OnUi(false, [&] {
        auto o = FindKind(window, ObjKind::Window);
        if (!o || !o->frame) return false;
        // window() is the top-level that holds the frame, so for a child window its top-level is
        // raised.
        QWidget* top = o->frame->window();
        top->raise();
        top->activateWindow();
        // Focus goes to the client only when it accepts focus.
        if (o->widget->focusPolicy() != Qt::NoFocus) o->widget->setFocus(Qt::ActiveWindowFocusReason);
        return true;
    });
}

bool SetFocus(Handle h) {
    return OnUi(false, [&] {
        auto o = Find(h);
        if (!o || !o->widget) return false;
        o->widget->setFocus(Qt::OtherFocusReason);
        return true;
    });
}

Handle GetFocus() {
    return OnUi<Handle>(0, [] {
        // Walks up to the first widget that has a handle, so a Qt widget inside a control reports
        // the control.
        for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
            if (Handle h = HandleOfWidget(w)) return h;
        return Handle(0);
    });
}

bool SetTopmost(Handle window, bool topmost) {
    return OnUi(false, [&] {
        auto o = FindKind(window, ObjKind::Window);
        if (!o || !o->frame || !o->frame->isWindow()) return false;
        bool vis = o->frame->isVisible();
        o->spec.topmost = topmost;
        o->frame->setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
        // The window is shown again after the flag change only when it was visible before.
        if (vis) o->frame->show();  // changing flags hides a window
        return true;
    });
}

// what selects the action: 0 maximise, 1 minimise, 2 restore, and anything else asks whether the
// window is maximised.
static bool WindowState(Handle window, int what) {
    return OnUi(false, [&] {
        auto o = FindKind(window, ObjKind::Window);
        if (!o || !o->frame || !o->frame->isWindow()) return false;
        if (what == 0) {
            // The fixed-size limits are lifted first, since a fixed-size window cannot grow to the
            // screen.
            o->frame->setMinimumSize(0, 0);
            o->frame->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            o->frame->showMaximized();
        } else if (what == 1) {
            o->frame->showMinimized();
        } else if (what == 2) {
            o->frame->showNormal();
        } else {
            return o->frame->isMaximized();
        }
        return true;
    });
}
bool Maximize(Handle window) { return WindowState(window, 0); }
bool Minimize(Handle window) { return WindowState(window, 1); }
bool Restore(Handle window) { return WindowState(window, 2); }
bool IsMaximized(Handle window) { return WindowState(window, 3); }

bool EnableWindow(Handle h, bool enable) {
    return OnUi(false, [&] {
        auto o = Find(h);
        QWidget* w = o ? Outer(*o) : nullptr;
        if (!w) return false;
        w->setEnabled(enable);
        // Redraws an owner-drawn control in its new enabled state; other objects return at once.
        UpdateOwnerDraw(*o);
        return true;
    });
}

bool IsEnabled(Handle h) {
    return OnUi(false, [&] {
        auto o = Find(h);
        QWidget* w = o ? Outer(*o) : nullptr;
        return w && w->isEnabled();
    });
}

bool SetParentWindow(Handle h, Handle parent, int x, int y) {
    return OnUi(false, [&] {
        auto o = FindKind(h, ObjKind::Window);
        if (!o || !o->frame || parent == h) return false;
        FrameWidget* f = FrameOf(*o);
        // Detached, it becomes a captioned, sizable pop-up in its spec. Its flags are built as for
        // a top-level without minimise or maximise boxes.
        if (parent == 0) {
            o->spec.kind = WindowKind::Popup;
            o->spec.caption = true;
            o->spec.frame = FrameKind::Sizable;
            WindowSpec s = o->spec;
            s.kind = WindowKind::TopLevel;
            s.minimize_box = s.maximize_box = false;
            f->setParent(nullptr, FlagsFor(s));
            ApplyFrameStyle(f, s);
            o->parent = 0;
        } else {
            // Attached, it becomes a child in the new parent's client, and the size limits of a
            // fixed-size top-level are removed.
            auto p = FindKind(parent, ObjKind::Window);
            if (!p || !p->widget) return false;
            o->spec.kind = WindowKind::Child;
            f->setParent(p->widget, Qt::Widget);
            f->setMinimumSize(0, 0);
            f->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            ApplyFrameStyle(f, o->spec);
            o->parent = parent;
        }
        f->move(x, y);
        // Attached to a window (also to the one it had), it lies above that
        // window's other children: Qt keeps the old place for the same parent.
        f->raise();
        f->show();
        f->Relayout();
        return true;
    });
}

bool SetCursorShape(Handle h, CursorShape shape) {
    return OnUi(false, [&] {
        auto o = Find(h);
        if (!o || !o->widget) return false;
        // Indexed by the CursorShape value, so the order must follow that enum.
        static const Qt::CursorShape map[] = {Qt::ArrowCursor,  Qt::WaitCursor,    Qt::CrossCursor,
                                              Qt::PointingHandCursor, Qt::IBeamCursor, Qt::SizeAllCursor,
                                              Qt::SizeHorCursor, Qt::SizeVerCursor, Qt::BlankCursor};
        o->widget->setCursor(map[int(shape)]);
        return true;
    });
}

void SetBusyCursor(bool busy) {
    RunOnUi([&] {
        // Remembers whether the override is on, so the override cursor stack is at most one deep
        // and repeated calls change nothing.
        static bool on = false;
        if (busy == on) return;
        on = busy;
        if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
        else QApplication::restoreOverrideCursor();
    });
}

bool SetToolTip(Handle h, const std::string& text) {
    return OnUi(false, [&] {
        auto o = Find(h);
        QWidget* w = o ? Outer(*o) : nullptr;
        if (!w) return false;
        w->setToolTip(QString::fromStdString(text));
        return true;
    });
}

Rect ScreenRect() {
    Rect r;
    RunOnUi([&] {
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            QRect g = s->geometry();
            r = {g.x(), g.y(), g.width(), g.height()};
        }
    });
    return r;
}

Rect WorkArea() {
    Rect r;
    RunOnUi([&] {
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            QRect g = s->availableGeometry();
            r = {g.x(), g.y(), g.width(), g.height()};
        }
    });
    return r;
}

Point CursorPos() {
    Point p;
    RunOnUi([&] {
        QPoint q = QCursor::pos();
        p = {q.x(), q.y()};
    });
    return p;
}

int MouseButtonsDown() {
    return OnUi(0, [] { return ButtonsFromQt(QGuiApplication::mouseButtons()); });
}

int KeyboardModifiers() {
    return OnUi(0, [] { return ModifiersFromQt(QGuiApplication::queryKeyboardModifiers()); });
}

bool SetCapture(Handle h) {
    return OnUi(false, [&] {
        auto o = Find(h);
        QWidget* w = o ? InputTarget(*o) : nullptr;
        if (!w) return false;
        // An existing grab by another widget is released first.
        if (QWidget* old = QWidget::mouseGrabber(); old && old != w) old->releaseMouse();
        w->grabMouse();
        return true;
    });
}

bool ReleaseCapture() {
    return OnUi(false, [] {
        if (QWidget* w = QWidget::mouseGrabber()) w->releaseMouse();
        return true;
    });
}

Handle GetCapture() {
    return OnUi<Handle>(0, [] {
        // Reports the nearest widget with a handle at or above the grabbing widget.
        for (QWidget* w = QWidget::mouseGrabber(); w; w = w->parentWidget())
            if (Handle h = HandleOfWidget(w)) return h;
        return Handle(0);
    });
}

bool SetMouseTracking(Handle h, bool on) {
    return OnUi(false, [&] {
        auto o = Find(h);
        QWidget* w = o ? InputTarget(*o) : nullptr;
        if (!w) return false;
        w->setMouseTracking(on);
        return true;
    });
}

bool StartTimer(Handle h, int id, int ms) {
    return OnUi(false, [&] {
        auto o = Find(h);
        if (!o || !o->widget) return false;
        // One timer for each object and id, made as a child of the widget so it goes with it. When
        // Qt has deleted the timer, the guard reads null and a new timer is made. Calling again
        // with the same id restarts it with the new interval.
        QPointer<QTimer>& t = o->timers[id];
        if (!t) {
            t = new QTimer(o->widget);
            QObject::connect(t, &QTimer::timeout, [h, id] {
                Event e;
                e.type = EventType::Timer;
                e.command = id;
                // Deliver looks h up again, so a tick for a destroyed object goes nowhere.
                Deliver(h, e);
            });
        }
        // Negative intervals count as 0.
        t->start(std::max(ms, 0));
        return true;
    });
}

bool StopTimer(Handle h, int id) {
    return OnUi(false, [&] {
        auto o = Find(h);
        if (!o) return false;
        auto it = o->timers.find(id);
        if (it == o->timers.end() || !it->second) return false;
        // The timer is kept so StartTimer can reuse it.
        it->second->stop();
        return true;
    });
}

// ---------------------------------------------------------------------------
// Presenting

bool PresentRect(Handle h, const Rect& r) {
    auto o = Find(h);
    if (!o || !o->surface) return false;
    if (!o->surface->has_front) return true;
    QRect c = o->surface->CopyToFront(QRect(r.x, r.y, r.width, r.height));
    if (c.isEmpty()) return true;
    return PostToUi([h, c] {
        auto w = Find(h);
        if (w && w->widget) w->widget->update(c);
    });
}

// Hands PresentRect a rectangle large enough to cover the whole buffer.
bool Present(Handle h) { return PresentRect(h, {0, 0, 1 << 30, 1 << 30}); }

// Unlike PresentRect, this waits, and a visible window is repainted before the call returns.
bool PresentNow(Handle h) {
    auto o = Find(h);
    if (!o || !o->surface) return false;
    if (!o->surface->has_front) return true;
    QRect c = o->surface->CopyToFront(QRect(0, 0, 1 << 30, 1 << 30));
    return OnUi(false, [&] {
        auto w = Find(h);
        if (!w || !w->widget) return false;
        if (w->widget->isVisible()) w->widget->repaint(c);
        return true;
    });
}

// ---------------------------------------------------------------------------
// Menus

Handle GetMenuBar(Handle window) {
    // One bar for each window, made on first request and reused while it is still registered. It
    // is not native, so it sits in the frame's own layout, and the frame grows by its height to
    // keep the client size.
    return OnUi<Handle>(0, [&]() -> Handle {
        auto o = FindKind(window, ObjKind::Window);
        if (!o || !o->frame) return 0;
        if (o->menubar_handle && Find(o->menubar_handle)) return o->menubar_handle;
        auto m = std::make_shared<Object>();
        m->kind = ObjKind::Menu;
        m->is_menubar = true;
        m->menu_owner = window;
        Handle mh = Register(m);
        auto* bar = new QMenuBar(o->frame);
        bar->setNativeMenuBar(false);
        bar->setProperty("pv_handle", uint(mh));
        m->menu = bar;
        o->menubar = bar;
        o->menubar_handle = mh;
        FrameWidget* f = FrameOf(*o);
        f->menubar = bar;
        // Keep the client size: the frame grows by the bar.
        QSize client = o->widget->size();
        bar->show();
        SetOuterSize(*o, f->OuterFor(client.width(), client.height()));
        return mh;
    });
}

// A parentless QMenu. It lives until DestroyTree deletes it.
Handle CreatePopupMenu() {
    return OnUi<Handle>(0, []() -> Handle {
        auto m = std::make_shared<Object>();
        m->kind = ObjKind::Menu;
        Handle mh = Register(m);
        auto* menu = new QMenu;
        menu->setProperty("pv_handle", uint(mh));
        m->menu = menu;
        return mh;
    });
}

// An out-of-range position gives null, and insertAction then appends; for example, pos -1 appends.
static QAction* ActionAt(QWidget* menu, int pos) {
    const auto acts = menu->actions();
    return pos >= 0 && pos < acts.size() ? acts[pos] : nullptr;
}

// A changed menu bar may change height, for example when it wraps. The owning frame is resized to
// keep the client size.
static void MenuChanged(Object& m) {
    if (m.is_menubar) {
        if (auto w = FindKind(m.menu_owner, ObjKind::Window); w && w->frame) {
            QSize client = w->widget->size();
            SetOuterSize(*w, FrameOf(*w)->OuterFor(client.width(), client.height()));
        }
    }
}

// "Label\tCtrl+Y;Ctrl+Shift+Z": the label, and the keys that choose the
// item from every window of the program (the first is shown in the menu).
// Disabled items do not take their keys.
static void SetActionText(QAction* a, const std::string& text) {
    const QString t = QString::fromStdString(text);
    const qsizetype tab = t.indexOf('\t');
    if (tab < 0) {
        a->setText(t);
        return;
    }
    a->setText(t.left(tab));
    QList<QKeySequence> keys;
    for (const QString& k : t.mid(tab + 1).split(';', Qt::SkipEmptyParts)) {
        const QKeySequence seq = QKeySequence::fromString(k.trimmed(), QKeySequence::PortableText);
        if (!seq.isEmpty()) keys << seq;
    }
    a->setShortcuts(keys);
    a->setShortcutContext(Qt::ApplicationShortcut);
}

bool InsertMenuItem(Handle menu, int pos, const std::string& text, int id, int flags) {
    return OnUi(false, [&] {
        auto m = FindKind(menu, ObjKind::Menu);
        if (!m || !m->menu) return false;
        auto* a = new QAction(m->menu);
        SetActionText(a, text);
        a->setData(id);
        // Either flag makes the item checkable.
        a->setCheckable((flags & (kMenuCheckable | kMenuChecked)) != 0);
        a->setChecked((flags & kMenuChecked) != 0);
        a->setEnabled((flags & kMenuDisabled) == 0);
        // The target window is looked up when the item is triggered, not when it is inserted.
        QObject::connect(a, &QAction::triggered, [menu, id] {
            Handle target = CommandTarget(menu);
            if (!target) return;
            Event e;
            e.type = EventType::Command;
            e.command = id;
            Deliver(target, e);
        });
        m->menu->insertAction(ActionAt(m->menu, pos), a);
        MenuChanged(*m);
        return true;
    });
}

bool InsertSubMenu(Handle menu, int pos, const std::string& text, Handle submenu) {
    return OnUi(false, [&] {
        auto m = FindKind(menu, ObjKind::Menu);
        auto s = FindKind(submenu, ObjKind::Menu);
        // A menu bar cannot become a submenu, and neither can a menu of itself.
        if (!m || !s || !m->menu || s->is_menubar || menu == submenu) return false;
        auto* qm = qobject_cast<QMenu*>(s->menu.data());
        if (!qm) return false;
        qm->setTitle(QString::fromStdString(text));
        // The parent link is what CommandTarget and DestroyTree follow.
        s->parent = menu;
        m->menu->insertAction(ActionAt(m->menu, pos), qm->menuAction());
        MenuChanged(*m);
        return true;
    });
}

bool AppendSeparator(Handle menu) {
    return OnUi(false, [&] {
        auto m = FindKind(menu, ObjKind::Menu);
        if (!m || !m->menu) return false;
        // Appended at the end; unlike the other insertions, it does not resize the owning frame.
        auto* a = new QAction(m->menu);
        a->setSeparator(true);
        m->menu->addAction(a);
        return true;
    });
}

template <class F>
static bool WithAction(Handle menu, int id, F&& fn) {
    return OnUi(false, [&] {
        QAction* a = FindMenuAction(menu, id);
        if (!a) return false;
        fn(a);
        return true;
    });
}

bool SetMenuItemEnabled(Handle menu, int id, bool enabled) {
    return WithAction(menu, id, [&](QAction* a) { a->setEnabled(enabled); });
}

bool SetMenuItemChecked(Handle menu, int id, bool checked) {
    return WithAction(menu, id, [&](QAction* a) {
        a->setCheckable(true);
        a->setChecked(checked);
    });
}

bool SetMenuItemText(Handle menu, int id, const std::string& text) {
    return WithAction(menu, id, [&](QAction* a) { SetActionText(a, text); });
}

bool RemoveMenuItem(Handle menu, int id) {
    return WithAction(menu, id, [&](QAction* a) {
        // The action is removed from the widget that made it, which is where InsertMenuItem added
        // it.
        if (auto* owner = qobject_cast<QWidget*>(a->parent())) owner->removeAction(a);
        a->deleteLater();
    });
}

bool ClearMenu(Handle menu) {
    return OnUi(false, [&] {
        auto m = FindKind(menu, ObjKind::Menu);
        if (!m || !m->menu) return false;
        for (QAction* a : m->menu->actions()) {
            m->menu->removeAction(a);
            // Submenu entries are removed but not deleted, since their action belongs to the
            // submenu, not to this menu.
            if (a->parent() == m->menu) a->deleteLater();
        }
        MenuChanged(*m);
        return true;
    });
}

int MenuItemCount(Handle menu) {
    // The count includes separators and submenu entries; -1 means the menu is unknown or the call
    // did not run.
    return OnUi(-1, [&] {
        auto m = FindKind(menu, ObjKind::Menu);
        return m && m->menu ? int(m->menu->actions().size()) : -1;
    });
}

int TrackPopupMenu(Handle menu, Handle owner, int x, int y) {
    // An unknown menu gives 0 before anything is shown.
    if (!FindKind(menu, ObjKind::Menu)) return 0;
    return CurrentModal().PopupMenu(menu, owner, x, y);
}

}  // namespace pv::platform
