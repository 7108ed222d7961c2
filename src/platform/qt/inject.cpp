// Injected input for tests: real Qt events sent through the application, so
// widgets, event filters and handlers see exactly what a user would cause.

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include "platform/qt/internal_qt.h"

namespace pv::platform {

using namespace detail;

// x and y are in the input target's own coordinates; global is derived from them. Enter, Leave and
// Wheel are sent at once, and for Wheel only the vertical angle delta, taken from wheel, is set.
bool InjectMouse(Handle h, InjectMouseKind kind, int x, int y, int button, int modifiers, int wheel) {
    return OnUi(false, [&] {
        auto o = Find(h);
        QWidget* w = o ? InputTarget(*o) : nullptr;
        if (!w) return false;
        QPointF local(x, y);
        QPointF global = w->mapToGlobal(local.toPoint());
        // Any button other than right or middle, kButtonNone included, maps to the left button.
        Qt::MouseButton b = button == kButtonRight ? Qt::RightButton : button == kButtonMiddle ? Qt::MiddleButton
                                                                                                : Qt::LeftButton;
        Qt::KeyboardModifiers mods = QtModifiers(modifiers);
        if (kind == InjectMouseKind::Enter) {
            QEnterEvent ev(local, local, global);
            QCoreApplication::sendEvent(w, &ev);
            return true;
        }
        if (kind == InjectMouseKind::Leave) {
            QEvent ev(QEvent::Leave);
            QCoreApplication::sendEvent(w, &ev);
            return true;
        }
        if (kind == InjectMouseKind::Wheel) {
            QWheelEvent ev(local, global, QPoint(), QPoint(0, wheel), Qt::NoButton, mods, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(w, &ev);
            return true;
        }
        // The buttons held by injected presses, so that an injected move
        // between a press and its release is a drag.
        static Qt::MouseButtons injected_held = Qt::NoButton;
        QEvent::Type t = QEvent::MouseMove;
        Qt::MouseButton which = Qt::NoButton;
        Qt::MouseButtons held = Qt::NoButton;
        switch (kind) {
            // A move injected with kButtonNone is a hover whatever is held.
            case InjectMouseKind::Move: held = button == kButtonNone ? Qt::NoButton : injected_held; break;
            // The pressed button joins held before sending, so the press event's buttons include
            // it.
            case InjectMouseKind::Down: t = QEvent::MouseButtonPress; which = b; injected_held |= b; held = injected_held; break;
            // A double click reports b as held for that event only and does not record it.
            case InjectMouseKind::DoubleClick: t = QEvent::MouseButtonDblClick; which = b; held = injected_held | b; break;
            // Release takes b out first, so held lists only the buttons still down afterwards.
            case InjectMouseKind::Up: t = QEvent::MouseButtonRelease; which = b; injected_held &= ~Qt::MouseButtons(b); held = injected_held; break;
            // Any other kind goes out as a plain move with no buttons.
            default: break;
        }
        QMouseEvent ev(t, local, global, which, held, mods);
        QCoreApplication::sendEvent(w, &ev);
        return true;
    });
}

// The release is sent only if the press succeeded, at the same point with the same modifiers.
bool InjectClick(Handle h, int x, int y, int button, int modifiers) {
    return InjectMouse(h, InjectMouseKind::Down, x, y, button, modifiers) &&
           InjectMouse(h, InjectMouseKind::Up, x, y, button, modifiers);
}

// Goes to o->widget, not the input target. A key code with no Qt counterpart is sent as
// Qt::Key_unknown, with the text still attached.
bool InjectKey(Handle h, int k, int modifiers, const std::string& text, bool press_and_release) {
    return OnUi(false, [&] {
        auto o = Find(h);
        if (!o || !o->widget) return false;
        QWidget* w = o->widget;
        int qk = QtKeyFromKey(k);
        QString t = QString::fromStdString(text);
        QKeyEvent down(QEvent::KeyPress, qk, QtModifiers(modifiers), t);
        QCoreApplication::sendEvent(w, &down);
        if (press_and_release) {
            QKeyEvent up(QEvent::KeyRelease, qk, QtModifiers(modifiers), t);
            QCoreApplication::sendEvent(w, &up);
        }
        return true;
    });
}

// Stops at the first character that fails and returns false; the characters before it have already
// been sent.
bool InjectText(Handle h, const std::string& text) {
    if (!Find(h)) return false;
    QString t = QString::fromStdString(text);
    for (char32_t c : t.toUcs4()) {
        int k = 0;
        // A lower-case letter uses the same key code as its capital; only capitals add Shift, so
        // 'b' sends 'B' with no modifier and 'B' sends 'B' with kModShift.
        if (c >= 'a' && c <= 'z') k = int('A' + (c - 'a'));
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) k = int(c);
        else if (c == ' ') k = key::Space;
        else if (c == '\r' || c == '\n') k = key::Return;
        else if (c == '\b') k = key::Back;
        // A typed line break is the Return key's character.
        char32_t typed = c == '\n' ? char32_t('\r') : c;
        // Each character is converted back to UTF-8 as the event's text, so characters with no key
        // code reach the widget only through that text.
        std::string one = QString::fromUcs4(&typed, 1).toStdString();
        int mods = (c >= 'A' && c <= 'Z') ? kModShift : 0;
        if (!InjectKey(h, k, mods, one)) return false;
    }
    return true;
}

// Fails when the window has no menu bar, no action has that command, or the action is disabled.
bool InjectMenuCommand(Handle window, int command) {
    return OnUi(false, [&] {
        auto o = FindKind(window, ObjKind::Window);
        if (!o || !o->menubar_handle) return false;
        QAction* a = FindMenuAction(o->menubar_handle, command);
        if (!a || !a->isEnabled()) return false;
        a->trigger();
        return true;
    });
}

// Builds a Timer event directly, without any real timer; true whenever the handle is found,
// whatever Deliver returns.
bool InjectTimer(Handle h, int timer_id) {
    return OnUi(false, [&] {
        if (!Find(h)) return false;
        Event e;
        e.type = EventType::Timer;
        e.command = timer_id;
        Deliver(h, e);
        return true;
    });
}

bool InjectClose(Handle window) {
    return OnUi(false, [&] {
        auto o = FindKind(window, ObjKind::Window);
        if (!o || !o->frame) return false;
        o->frame->close();  // goes through closeEvent like the title bar's button
        return true;
    });
}

}  // namespace pv::platform
