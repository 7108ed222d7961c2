// Mouse and keyboard input: Qt events to layer events, key code mapping.

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>

#include "platform/qt/internal_qt.h"

namespace pv::platform::detail {

namespace {
struct KeyPair {
    int qt;
    int key;
};
// Backtab and Tab both map to key::Tab, and Enter and Return both to key::Return; QtKeyFromKey
// takes the first matching row, so those keys go back as Qt::Key_Tab and Qt::Key_Return.
const KeyPair kKeys[] = {
    {Qt::Key_Backspace, key::Back}, {Qt::Key_Tab, key::Tab},       {Qt::Key_Backtab, key::Tab},
    {Qt::Key_Return, key::Return},  {Qt::Key_Enter, key::Return},  {Qt::Key_Shift, key::Shift},
    {Qt::Key_Control, key::Control}, {Qt::Key_Alt, key::Alt},      {Qt::Key_Pause, key::Pause},
    {Qt::Key_Escape, key::Escape},  {Qt::Key_Space, key::Space},   {Qt::Key_PageUp, key::PageUp},
    {Qt::Key_PageDown, key::PageDown}, {Qt::Key_End, key::End},    {Qt::Key_Home, key::Home},
    {Qt::Key_Left, key::Left},      {Qt::Key_Up, key::Up},         {Qt::Key_Right, key::Right},
    {Qt::Key_Down, key::Down},      {Qt::Key_Insert, key::Insert}, {Qt::Key_Delete, key::Delete},
};
}  // namespace

// Digits and letters keep their ASCII codes, so Qt::Key_7 gives '7'; F1 to F12 are offsets from
// key::F1; anything else not in kKeys gives 0.
int KeyFromQt(int q) {
    if (q >= Qt::Key_0 && q <= Qt::Key_9) return '0' + (q - Qt::Key_0);
    if (q >= Qt::Key_A && q <= Qt::Key_Z) return 'A' + (q - Qt::Key_A);
    if (q >= Qt::Key_F1 && q <= Qt::Key_F12) return key::F1 + (q - Qt::Key_F1);
    for (const KeyPair& k : kKeys)
        if (k.qt == q) return k.key;
    return 0;
}

// The reverse of KeyFromQt; a code with no mapping gives Qt::Key_unknown.
int QtKeyFromKey(int k) {
    if (k >= '0' && k <= '9') return Qt::Key_0 + (k - '0');
    if (k >= 'A' && k <= 'Z') return Qt::Key_A + (k - 'A');
    if (k >= key::F1 && k <= key::F12) return Qt::Key_F1 + (k - key::F1);
    for (const KeyPair& p : kKeys)
        if (p.key == k) return p.qt;
    return Qt::Key_unknown;
}

// Only Shift, Control and Alt pass through; any other Qt modifier is dropped.
int ModifiersFromQt(Qt::KeyboardModifiers m) {
    int r = 0;
    if (m & Qt::ShiftModifier) r |= kModShift;
    if (m & Qt::ControlModifier) r |= kModControl;
    if (m & Qt::AltModifier) r |= kModAlt;
    return r;
}

Qt::KeyboardModifiers QtModifiers(int mods) {
    Qt::KeyboardModifiers m;
    if (mods & kModShift) m |= Qt::ShiftModifier;
    if (mods & kModControl) m |= Qt::ControlModifier;
    if (mods & kModAlt) m |= Qt::AltModifier;
    return m;
}

// Works for a single button or a set, since each flag is tested on its own.
int ButtonsFromQt(Qt::MouseButtons b) {
    int r = 0;
    if (b & Qt::LeftButton) r |= kButtonLeft;
    if (b & Qt::RightButton) r |= kButtonRight;
    if (b & Qt::MiddleButton) r |= kButtonMiddle;
    return r;
}

// Sends KeyDown or KeyUp when the key maps to a layer code; a key that maps to 0 skips that event.
// On a press that nothing consumed, each code point of the text follows as a Char event. Returns
// whether any delivered event was consumed.
bool DeliverKey(Handle h, QKeyEvent* e, bool down) {
    bool consumed = false;
    Event ev;
    ev.type = down ? EventType::KeyDown : EventType::KeyUp;
    ev.key = KeyFromQt(e->key());
    ev.modifiers = ModifiersFromQt(e->modifiers());
    ev.repeat = e->isAutoRepeat();
    if (ev.key != 0) consumed = Deliver(h, ev);
    if (down && !consumed) {
        const QString text = e->text();
        for (char32_t c : text.toUcs4()) {
            Event ch;
            ch.type = EventType::Char;
            ch.ch = uint32_t(c);
            ch.modifiers = ev.modifiers;
            // Deliver comes first in the expression, so every character is delivered even after
            // one is consumed.
            consumed = Deliver(h, ch) || consumed;
        }
    }
    return consumed;
}

// Event types outside the list return false with nothing delivered; forward is passed on to
// Deliver unchanged.
bool DeliverMouse(Handle h, QWidget* w, QEvent* e, bool forward) {
    Event ev;
    switch (e->type()) {
        case QEvent::MouseButtonPress: ev.type = EventType::MouseDown; break;
        case QEvent::MouseButtonRelease: ev.type = EventType::MouseUp; break;
        case QEvent::MouseButtonDblClick: ev.type = EventType::MouseDoubleClick; break;
        case QEvent::MouseMove: ev.type = EventType::MouseMove; break;
        case QEvent::Wheel: ev.type = EventType::MouseWheel; break;
        case QEvent::Enter: ev.type = EventType::MouseEnter; break;
        case QEvent::Leave: ev.type = EventType::MouseLeave; break;
        default: return false;
    }
    // A Leave event matches none of these casts, so no position or buttons are set for it here.
    if (auto* me = dynamic_cast<QMouseEvent*>(e)) {
        QPoint p = me->position().toPoint();
        ev.x = p.x();
        ev.y = p.y();
        ev.button = ButtonsFromQt(me->button());
        ev.buttons = ButtonsFromQt(me->buttons());
        ev.modifiers = ModifiersFromQt(me->modifiers());
    } else if (auto* we = dynamic_cast<QWheelEvent*>(e)) {
        QPoint p = we->position().toPoint();
        ev.x = p.x();
        ev.y = p.y();
        ev.buttons = ButtonsFromQt(we->buttons());
        ev.modifiers = ModifiersFromQt(we->modifiers());
        // The vertical delta is used when it is non-zero, otherwise the horizontal one, so an
        // angle delta of (-120, 0) gives -120.
        ev.wheel = we->angleDelta().y() != 0 ? we->angleDelta().y() : we->angleDelta().x();
    } else if (auto* ee = dynamic_cast<QEnterEvent*>(e)) {
        QPoint p = ee->position().toPoint();
        ev.x = p.x();
        ev.y = p.y();
    }
    (void)w;
    return Deliver(h, ev, forward);
}

}  // namespace pv::platform::detail
