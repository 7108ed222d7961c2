// Standard controls. Qt widgets stand in for them; an event filter turns
// their input into layer events and notifications. Check boxes and radio
// buttons never toggle by themselves: the program owns the checked state.

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSlider>

#include "platform/qt/internal_qt.h"

namespace pv::platform {
namespace detail {
namespace {

// Packs a notification into an Event and hands it to Deliver for h; value and action only carry
// meaning for some notifications, such as Scroll, which sends the slider position and the kind of
// step.
void NotifyOf(Handle h, Notify n, int value = 0, ScrollAction action = ScrollAction::EndScroll) {
    Event e;
    e.type = EventType::Notify;
    e.notify = n;
    e.value = value;
    e.action = action;
    Deliver(h, e);
}

// Buttons whose checked state only the program changes.
class PushButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    // Qt calls this on a click to move to the next state; doing nothing means clicked is still
    // emitted while isChecked stays as SetChecked left it.
    void nextCheckState() override {}
};
class CheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    void nextCheckState() override {}
};
class RadioButton : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    void nextCheckState() override {}
};

// Shows the presented surface of an owner-drawn control.
void PaintSurface(QWidget* w, Surface& s, QPaintEvent* e) {
    // The front image is read under front_mutex so it is not swapped while being drawn. Only the
    // part of the damaged rectangle that lies inside the image is copied.
    QPainter p(w);
    std::lock_guard<std::mutex> lk(s.front_mutex);
    QRect r = e->rect().intersected(s.front.rect());
    if (!r.isEmpty()) p.drawImage(r.topLeft(), s.front, r);
}

class OwnerButton : public QAbstractButton {
public:
    OwnerButton(std::shared_ptr<Surface> s, QWidget* parent) : QAbstractButton(parent), s_(std::move(s)) {
        // The surface covers the whole widget, so Qt need not clear the background first; WA_Hover
        // makes Qt send hover events to the button.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_Hover);
        // Moves without a button pressed start the hover (tip) timer.
        setMouseTracking(true);
    }
    QSize sizeHint() const override {
        QFontMetrics fm(font());
        // Text width plus two of the font's widest characters as margin, and the line height plus
        // 8 pixels; a 60 px text with a 10 px widest character asks for 80 px.
        return QSize(fm.horizontalAdvance(text()) + 2 * fm.maxWidth(), fm.height() + 8);
    }

protected:
    void paintEvent(QPaintEvent* e) override { PaintSurface(this, *s_, e); }
    // Owner-drawn check boxes and radio buttons are checkable too, so this keeps their state under
    // program control as well.
    void nextCheckState() override {}

private:
    std::shared_ptr<Surface> s_;
};

class OwnerCell : public QWidget {
public:
    // Owner-drawn static cells get pointer moves without a pressed button, so the input filter
    // sees hovering over them too.
    OwnerCell(std::shared_ptr<Surface> s, QWidget* parent) : QWidget(parent), s_(std::move(s)) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent* e) override { PaintSurface(this, *s_, e); }

private:
    std::shared_ptr<Surface> s_;
};

template <class Base>
class Scroller : public Base {
public:
    Scroller(Handle h, Qt::Orientation o, QWidget* parent) : Base(o, parent), h_(h) {}

protected:
    // A release after dragging the thumb is reported through sliderReleased, connected in
    // CreateControl; a release on the track or arrows, where the slider was not down, gets its
    // EndScroll here instead.
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Read before the base handler runs, because that handler clears the down state.
        bool was_down = this->isSliderDown();
        Base::mouseReleaseEvent(e);
        if (!was_down) NotifyOf(h_, Notify::Scroll, this->sliderPosition(), ScrollAction::EndScroll);
    }
    void keyReleaseEvent(QKeyEvent* e) override {
        Base::keyReleaseEvent(e);
        // Keys whose layer codes lie from key::PageUp to key::Down end a keyboard scroll;
        // auto-repeated releases are skipped, so a held key sends its EndScroll only when it is
        // finally let go.
        if (!e->isAutoRepeat() && KeyFromQt(e->key()) >= key::PageUp && KeyFromQt(e->key()) <= key::Down)
            NotifyOf(h_, Notify::Scroll, this->sliderPosition(), ScrollAction::EndScroll);
    }

private:
    Handle h_;
};

// SliderNoAction is filtered out by the caller, so the default branch only catches actions not
// listed here.
ScrollAction ActionFromQt(int a) {
    switch (a) {
        case QAbstractSlider::SliderSingleStepSub: return ScrollAction::LineUp;
        case QAbstractSlider::SliderSingleStepAdd: return ScrollAction::LineDown;
        case QAbstractSlider::SliderPageStepSub: return ScrollAction::PageUp;
        case QAbstractSlider::SliderPageStepAdd: return ScrollAction::PageDown;
        case QAbstractSlider::SliderToMinimum: return ScrollAction::Top;
        case QAbstractSlider::SliderToMaximum: return ScrollAction::Bottom;
        case QAbstractSlider::SliderMove: return ScrollAction::ThumbTrack;
        default: return ScrollAction::ThumbPosition;
    }
}

bool IsEdit(const Object& o) { return o.kind == ObjKind::Control && o.control == ControlKind::Edit; }

// Inserts text into an edit box after passing each character through its filter.
void FilteredInsert(Object& o, const QString& text) {
    // Each code point must be an ASCII digit when numbers_only is set and must also pass the
    // filter when one is set; for example "12a3" with numbers_only inserts "123". The survivors go
    // in at the cursor in one call, and nothing happens when none survive or the widget is no text
    // edit.
    QString ok;
    for (char32_t c : text.toUcs4()) {
        if (o.numbers_only && (c < '0' || c > '9')) continue;
        if (o.filter && !o.filter(uint32_t(c))) continue;
        ok += QString::fromUcs4(&c, 1);
    }
    if (ok.isEmpty()) return;
    if (auto* le = qobject_cast<QLineEdit*>(o.widget.data())) le->insert(ok);
    else if (auto* pe = qobject_cast<QPlainTextEdit*>(o.widget.data())) pe->insertPlainText(ok);
}

// Input of every control passes here before the control sees it.
class InputFilter : public QObject {
public:
    InputFilter(Handle h, QObject* parent) : QObject(parent), h_(h) {}

    bool eventFilter(QObject* watched, QEvent* e) override {
        // The object is looked up on every event; once it has been unregistered or its widget
        // deleted, events pass through to Qt untouched.
        auto o = Find(h_);
        if (!o || !o->widget) return false;
        QWidget* w = qobject_cast<QWidget*>(watched);
        switch (e->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
            case QEvent::Wheel:
            case QEvent::Enter:
            case QEvent::Leave: {
                if (e->type() == QEvent::Enter || e->type() == QEvent::Leave) {
                    // The pv_hot property records whether the pointer is over the control, and the
                    // owner-drawn look is redrawn to follow it.
                    o->widget->setProperty("pv_hot", e->type() == QEvent::Enter);
                    UpdateOwnerDraw(*o);
                }
                // When DeliverMouse reports the event handled, the control never sees it.
                if (DeliverMouse(h_, w, e, false)) return true;
                // Button notifications go only to enabled buttons and come on top of Qt's own
                // handling, since the event is still passed on below.
                if (qobject_cast<QAbstractButton*>(o->widget.data()) && o->widget->isEnabled()) {
                    // Only button events are QMouseEvents (Enter, Leave and Wheel are not).
                    bool left = (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease ||
                                 e->type() == QEvent::MouseButtonDblClick) &&
                                static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton;
                    if (left && e->type() == QEvent::MouseButtonPress) NotifyOf(h_, Notify::ButtonDown);
                    if (left && e->type() == QEvent::MouseButtonRelease) NotifyOf(h_, Notify::ButtonUp);
                    // Qt sends press, release, double click, release for a double click; unless
                    // double_click_reports is on, the double click is reported as a second
                    // ButtonDown so each ButtonUp still follows a ButtonDown.
                    if (left && e->type() == QEvent::MouseButtonDblClick)
                        NotifyOf(h_, o->double_click_reports ? Notify::ButtonDoubleClick : Notify::ButtonDown);
                }
                return false;
            }
            case QEvent::KeyPress:
            case QEvent::KeyRelease: {
                // The filter is also installed on scroll-area viewports; keys are handled only at
                // the widget itself so each key is processed once.
                if (watched != o->widget.data()) return false;
                auto* ke = static_cast<QKeyEvent*>(e);
                bool down = e->type() == QEvent::KeyPress;
                // With a filter in place, a paste shortcut inserts the clipboard text through
                // FilteredInsert instead of the control's own paste, which would skip the
                // character checks.
                if (down && IsEdit(*o) && (o->filter || o->numbers_only) && ke->matches(QKeySequence::Paste)) {
                    FilteredInsert(*o, QGuiApplication::clipboard()->text());
                    return true;
                }
                // A key the layer handled is consumed and never reaches the control.
                if (DeliverKey(h_, ke, down)) {
                    e->accept();
                    return true;
                }
                if (down && IsEdit(*o)) {
                    for (char32_t c : ke->text().toUcs4()) {
                        // One refused character swallows the whole key. numbers_only lets
                        // characters below 0x20 such as Backspace and Enter through, but the
                        // filter sees every character; keys without text, such as arrows, skip the
                        // loop entirely.
                        if (o->numbers_only && c >= 0x20 && (c < '0' || c > '9')) return true;
                        if (o->filter && !o->filter(uint32_t(c))) return true;
                    }
                }
                // The control handles the key here and now; a key it does not
                // want must not travel on to the window, whose handler has
                // seen it already (with the control as source).
                static_cast<QObject*>(watched)->event(e);
                e->accept();
                return true;
            }
            case QEvent::FocusIn:
            case QEvent::FocusOut:
            case QEvent::EnabledChange:
                // Focus and enabled changes redraw owner-drawn controls, and only when they happen
                // on the widget itself, not on a viewport.
                if (watched == o->widget.data()) UpdateOwnerDraw(*o);
                return false;
            default: return false;
        }
    }

private:
    Handle h_;
};

void ApplyColors(QWidget* w, ControlKind k, Color text, Color back) {
    // Text colour goes on the WindowText, Text and ButtonText roles and background on Window and
    // Base, so labels, list items and combo text all use them; only a combo box also gets Button,
    // the role of its closed face.
    QPalette pal = w->palette();
    QColor t = ToQColor(text), b = ToQColor(back);
    pal.setColor(QPalette::WindowText, t);
    pal.setColor(QPalette::Text, t);
    pal.setColor(QPalette::ButtonText, t);
    pal.setColor(QPalette::Window, b);
    pal.setColor(QPalette::Base, b);
    if (k == ControlKind::ComboBox) pal.setColor(QPalette::Button, b);
    w->setPalette(pal);
    // A QLabel does not paint its background unless autoFillBackground is on, so without this the
    // background colour would not show.
    if (k == ControlKind::Static) w->setAutoFillBackground(true);
}

template <class T>
T* As(Handle h) {
    // Null when the handle is no control or its widget is another class, so the slider, list and
    // edit calls below return their failure value for a control of the wrong kind.
    auto o = FindKind(h, ObjKind::Control);
    return o ? qobject_cast<T*>(o->widget.data()) : nullptr;
}

}  // namespace
}  // namespace detail

using namespace detail;

Handle CreateControl(const ControlSpec& spec) {
    // All work happens on the UI thread through OnUi; 0 comes back when the parent is not a live
    // window.
    return OnUi<Handle>(0, [&]() -> Handle {
        auto p = FindKind(spec.parent, ObjKind::Window);
        if (!p || !p->widget) return 0;
        QWidget* parent = p->widget;
        auto o = std::make_shared<Object>();
        o->kind = ObjKind::Control;
        o->control = spec.kind;
        o->parent = spec.parent;
        // Only push buttons, check boxes, radio buttons and statics can be owner-drawn; other
        // kinds ignore owner_draw.
        bool owner = spec.owner_draw && (spec.kind == ControlKind::PushButton || spec.kind == ControlKind::CheckBox ||
                                         spec.kind == ControlKind::RadioButton || spec.kind == ControlKind::Static);
        o->owner_draw = owner;
        // The surface takes the control's size with negative sizes clamped to 0, and the given
        // background only when IsColor accepts it, else 0.
        if (owner)
            o->surface = std::make_shared<Surface>(std::max(spec.width, 0), std::max(spec.height, 0),
                                                   ToQRgb(IsColor(spec.background) ? spec.background : 0), true);
        o->numbers_only = spec.numbers_only;
        // The handle exists before the widget so the signal lambdas below can capture it;
        // o->widget is filled in after the switch.
        Handle h = Register(o);
        QString text = QString::fromStdString(spec.text);
        QWidget* w = nullptr;
        switch (spec.kind) {
            case ControlKind::PushButton:
            case ControlKind::CheckBox:
            case ControlKind::RadioButton: {
                QAbstractButton* b;
                if (owner) b = new OwnerButton(o->surface, parent);
                else if (spec.kind == ControlKind::CheckBox) b = new CheckBox(parent);
                else if (spec.kind == ControlKind::RadioButton) b = new RadioButton(parent);
                else b = new PushButton(parent);
                b->setText(text);
                // Check boxes and radio buttons are checkable so SetChecked can use setChecked;
                // push buttons are not, and SetChecked shows them pressed instead.
                b->setCheckable(spec.kind != ControlKind::PushButton);
                // With auto-exclusion off, checking a radio button does not uncheck its siblings;
                // grouping is left to the program.
                b->setAutoExclusive(false);
                QObject::connect(b, &QAbstractButton::clicked, [h] { NotifyOf(h, Notify::ButtonClicked); });
                // Redrawing on pressed and released lets the owner-drawn face follow the mouse
                // button.
                if (owner) {
                    QObject::connect(b, &QAbstractButton::pressed, [h] {
                        if (auto x = Find(h)) UpdateOwnerDraw(*x);
                    });
                    QObject::connect(b, &QAbstractButton::released, [h] {
                        if (auto x = Find(h)) UpdateOwnerDraw(*x);
                    });
                }
                w = b;
                break;
            }
            case ControlKind::Static: {
                if (owner) {
                    w = new OwnerCell(o->surface, parent);
                } else {
                    auto* l = new QLabel(text, parent);
                    l->setAlignment((spec.align == TextAlign::Center  ? Qt::AlignHCenter
                                     : spec.align == TextAlign::Right ? Qt::AlignRight
                                                                      : Qt::AlignLeft) |
                                    Qt::AlignVCenter);
                    w = l;
                }
                break;
            }
            case ControlKind::Edit: {
                if (spec.multiline) {
                    auto* e = new QPlainTextEdit(text, parent);
                    // Tab moves focus to the next control instead of entering a tab character.
                    e->setTabChangesFocus(true);
                    QObject::connect(e, &QPlainTextEdit::textChanged, [h] { NotifyOf(h, Notify::EditChange); });
                    w = e;
                } else {
                    auto* e = new QLineEdit(text, parent);
                    QObject::connect(e, &QLineEdit::textChanged, [h] { NotifyOf(h, Notify::EditChange); });
                    w = e;
                }
                // Dropped text would not pass through FilteredInsert, so edits accept no drops and
                // input comes only through the filtered key and paste paths.
                w->setAcceptDrops(false);
                break;
            }
            case ControlKind::ListBox: {
                auto* l = new QListWidget(parent);
                l->setSelectionMode(QAbstractItemView::SingleSelection);
                l->setFrameShadow(spec.sunken ? QFrame::Sunken : QFrame::Plain);
                // Qt reports row -1 when the list is emptied or its current row cleared; that is
                // not passed on.
                QObject::connect(l, &QListWidget::currentRowChanged, [h](int row) {
                    if (row >= 0) NotifyOf(h, Notify::ListSelChange, row);
                });
                QObject::connect(l, &QListWidget::itemDoubleClicked, [h, l](QListWidgetItem* it) {
                    NotifyOf(h, Notify::ListDoubleClick, l->row(it));
                });
                w = l;
                break;
            }
            case ControlKind::ComboBox: {
                auto* c = new QComboBox(parent);
                c->setEditable(false);
                // activated fires only on a user choice, so setCurrentIndex from SetSelection
                // sends no ComboSelChange.
                QObject::connect(c, &QComboBox::activated, [h](int i) { NotifyOf(h, Notify::ComboSelChange, i); });
                w = c;
                break;
            }
            case ControlKind::ScrollBar:
            case ControlKind::Slider: {
                Qt::Orientation ori = spec.vertical ? Qt::Vertical : Qt::Horizontal;
                QAbstractSlider* s;
                if (spec.kind == ControlKind::ScrollBar) s = new Scroller<QScrollBar>(h, ori, parent);
                else s = new Scroller<QSlider>(h, ori, parent);
                // Defaults of range 0 to 100, position 50, page 10 and step 1 hold until SetRange,
                // SetPosition and SetPageSize change them.
                s->setRange(0, 100);
                s->setValue(50);
                s->setPageStep(10);
                s->setSingleStep(1);
                // When actionTriggered fires, sliderPosition already holds the position the action
                // leads to, so that is the position reported.
                QObject::connect(s, &QAbstractSlider::actionTriggered, [h, s](int a) {
                    if (a == QAbstractSlider::SliderNoAction) return;
                    NotifyOf(h, Notify::Scroll, s->sliderPosition(), ActionFromQt(a));
                });
                // Ending a thumb drag reports the final position and then EndScroll, matching the
                // EndScroll that Scroller sends for track and key scrolling.
                QObject::connect(s, &QAbstractSlider::sliderReleased, [h, s] {
                    NotifyOf(h, Notify::Scroll, s->sliderPosition(), ScrollAction::ThumbPosition);
                    NotifyOf(h, Notify::Scroll, s->sliderPosition(), ScrollAction::EndScroll);
                });
                w = s;
                break;
            }
        }
        o->widget = w;
        // The pv_handle property ties the widget back to its handle.
        w->setProperty("pv_handle", uint(h));
        w->setGeometry(spec.x, spec.y, std::max(spec.width, 0), std::max(spec.height, 0));
        // Font 0 or default_font keeps the font inherited from the parent.
        if (spec.font != 0 && !spec.default_font) w->setFont(FontFor(spec.font));
        // Colours at creation go only to statics, list boxes and combo boxes that are not
        // owner-drawn; other kinds keep the standard palette.
        if (!spec.default_colors &&
            (spec.kind == ControlKind::Static || spec.kind == ControlKind::ListBox || spec.kind == ControlKind::ComboBox) &&
            !owner)
            ApplyColors(w, spec.kind, spec.text_color, spec.background);
        // tab_stop decides whether Tab reaches the control; statics never take focus at all.
        w->setFocusPolicy(spec.tab_stop ? Qt::StrongFocus : Qt::ClickFocus);
        if (spec.kind == ControlKind::Static) w->setFocusPolicy(Qt::NoFocus);
        // The filter is a child of the widget and is deleted with it. Scroll areas such as list
        // boxes and multi-line edits receive mouse input on their viewport, so it is installed
        // there too.
        auto* filter = new InputFilter(h, w);
        w->installEventFilter(filter);
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) area->viewport()->installEventFilter(filter);
        w->setEnabled(!spec.disabled);
        w->setVisible(!spec.hidden);
        // The first owner-drawn paint of the surface runs only after the widget has its size,
        // state and visibility.
        if (owner) UpdateOwnerDraw(*o, true);
        return h;
    });
}

ControlKind GetControlKind(Handle control) {
    auto o = FindKind(control, ObjKind::Control);
    // An unknown handle reads as PushButton, the same as a real push button.
    return o ? o->control : ControlKind::PushButton;
}

bool SetControlText(Handle control, const std::string& text) {
    return OnUi(false, [&] {
        auto o = FindKind(control, ObjKind::Control);
        if (!o || !o->widget) return false;
        QString t = QString::fromStdString(text);
        QWidget* w = o->widget;
        // Signals are blocked so setting text from the program sends no EditChange.
        QSignalBlocker block(w);
        if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(t);
        else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(t);
        else if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(t);
        else if (auto* pe = qobject_cast<QPlainTextEdit*>(w)) pe->setPlainText(t);
        else w->setProperty("pv_text", t);
        // The full redraw shows the new caption on owner-drawn controls.
        if (o->owner_draw) UpdateOwnerDraw(*o, true);
        return true;
    });
}

std::string GetControlText(Handle control) {
    std::string out;
    // An unknown handle or a deleted widget yields an empty string; a combo box returns its
    // current item, not a stored pv_text.
    RunOnUi([&] {
        auto o = FindKind(control, ObjKind::Control);
        if (!o || !o->widget) return;
        QWidget* w = o->widget;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) out = b->text().toStdString();
        else if (auto* l = qobject_cast<QLabel*>(w)) out = l->text().toStdString();
        else if (auto* e = qobject_cast<QLineEdit*>(w)) out = e->text().toStdString();
        else if (auto* pe = qobject_cast<QPlainTextEdit*>(w)) out = pe->toPlainText().toStdString();
        else if (auto* c = qobject_cast<QComboBox*>(w)) out = c->currentText().toStdString();
        else out = w->property("pv_text").toString().toStdString();
    });
    return out;
}

bool SetControlFont(Handle control, FontId font) {
    return OnUi(false, [&] {
        auto o = FindKind(control, ObjKind::Control);
        if (!o || !o->widget) return false;
        o->widget->setFont(FontFor(font));
        return true;
    });
}

bool SetControlColors(Handle control, Color text, Color background) {
    return OnUi(false, [&] {
        auto o = FindKind(control, ObjKind::Control);
        // Both colours must pass IsColor; unlike CreateControl, any control kind is accepted here.
        if (!o || !o->widget || !IsColor(text) || !IsColor(background)) return false;
        ApplyColors(o->widget, o->control, text, background);
        return true;
    });
}

Size PreferredSize(Handle control) {
    Size s;
    RunOnUi([&] {
        auto o = FindKind(control, ObjKind::Control);
        if (!o || !o->widget) return;
        QSize q = o->widget->sizeHint();
        s = {q.width(), q.height()};
    });
    return s;
}

bool SetChecked(Handle button, bool checked) {
    return OnUi(false, [&] {
        auto o = FindKind(button, ObjKind::Control);
        auto* b = o ? qobject_cast<QAbstractButton*>(o->widget.data()) : nullptr;
        if (!b) return false;
        // o->checked is what IsChecked reports, so push buttons, which are not checkable, keep a
        // checked state here as well.
        o->checked = checked;
        if (b->isCheckable()) {
            QSignalBlocker block(b);
            b->setChecked(checked);
        } else {
            b->setDown(checked);  // a push button shows the pushed look
        }
        UpdateOwnerDraw(*o);
        return true;
    });
}

bool IsChecked(Handle button) {
    return OnUi(false, [&] {
        auto o = FindKind(button, ObjKind::Control);
        // The stored flag is read, not the widget's state.
        return o && qobject_cast<QAbstractButton*>(o->widget.data()) && o->checked;
    });
}

bool SetDoubleClickReports(Handle button, bool on) {
    return OnUi(false, [&] {
        auto o = FindKind(button, ObjKind::Control);
        if (!o || !qobject_cast<QAbstractButton*>(o->widget.data())) return false;
        o->double_click_reports = on;
        return true;
    });
}

int GetDrawState(Handle control) {
    return OnUi(-1, [&] {
        auto o = FindKind(control, ObjKind::Control);
        // -1 for unknown and for controls that are not owner-drawn.
        return o && o->owner_draw ? o->draw_state : -1;
    });
}

bool SetRange(Handle control, int minimum, int maximum) {
    return OnUi(false, [&] {
        auto* s = As<QAbstractSlider>(control);
        // A minimum above the maximum is refused; signals are blocked so any clamping of the value
        // sends nothing.
        if (!s || maximum < minimum) return false;
        QSignalBlocker block(s);
        s->setRange(minimum, maximum);
        return true;
    });
}

bool SetPosition(Handle control, int pos) {
    return OnUi(false, [&] {
        auto* s = As<QAbstractSlider>(control);
        if (!s) return false;
        QSignalBlocker block(s);
        // Qt clamps the position into the range, and with signals blocked no Scroll notification
        // follows.
        s->setValue(pos);
        return true;
    });
}

int GetPosition(Handle control) {
    return OnUi(-1, [&] {
        auto* s = As<QAbstractSlider>(control);
        // A slider whose range goes below zero can also sit at -1, the same value as failure.
        return s ? s->value() : -1;
    });
}

bool SetPageSize(Handle control, int page) {
    return OnUi(false, [&] {
        auto* s = As<QAbstractSlider>(control);
        if (!s || page < 0) return false;
        s->setPageStep(page);
        return true;
    });
}

int AddItem(Handle control, const std::string& text) {
    return OnUi(-1, [&] {
        QString t = QString::fromStdString(text);
        if (auto* l = As<QListWidget>(control)) {
            QSignalBlocker block(l);
            l->addItem(t);
            // Items are appended, so the new index is count minus one.
            return int(l->count() - 1);
        }
        if (auto* c = As<QComboBox>(control)) {
            QSignalBlocker block(c);
            c->addItem(t);
            return int(c->count() - 1);
        }
        return -1;
    });
}

bool InsertItem(Handle control, int index, const std::string& text) {
    return OnUi(false, [&] {
        QString t = QString::fromStdString(text);
        if (auto* l = As<QListWidget>(control)) {
            // An index equal to the count appends.
            if (index < 0 || index > l->count()) return false;
            QSignalBlocker block(l);
            l->insertItem(index, t);
            return true;
        }
        if (auto* c = As<QComboBox>(control)) {
            if (index < 0 || index > c->count()) return false;
            QSignalBlocker block(c);
            c->insertItem(index, t);
            return true;
        }
        return false;
    });
}

bool RemoveItem(Handle control, int index) {
    return OnUi(false, [&] {
        if (auto* l = As<QListWidget>(control)) {
            if (index < 0 || index >= l->count()) return false;
            QSignalBlocker block(l);
            // takeItem hands back ownership of the item, so it is deleted here.
            delete l->takeItem(index);
            return true;
        }
        if (auto* c = As<QComboBox>(control)) {
            if (index < 0 || index >= c->count()) return false;
            QSignalBlocker block(c);
            c->removeItem(index);
            return true;
        }
        return false;
    });
}

bool ClearItems(Handle control) {
    return OnUi(false, [&] {
        if (auto* l = As<QListWidget>(control)) {
            QSignalBlocker block(l);
            l->clear();
            return true;
        }
        if (auto* c = As<QComboBox>(control)) {
            QSignalBlocker block(c);
            c->clear();
            return true;
        }
        return false;
    });
}

int ItemCount(Handle control) {
    return OnUi(-1, [&] {
        if (auto* l = As<QListWidget>(control)) return int(l->count());
        if (auto* c = As<QComboBox>(control)) return int(c->count());
        return -1;
    });
}

std::string ItemText(Handle control, int index) {
    std::string out;
    RunOnUi([&] {
        if (auto* l = As<QListWidget>(control)) {
            // item returns null for an out-of-range index, leaving the string empty.
            if (QListWidgetItem* it = l->item(index)) out = it->text().toStdString();
        } else if (auto* c = As<QComboBox>(control)) {
            if (index >= 0 && index < c->count()) out = c->itemText(index).toStdString();
        }
    });
    return out;
}

bool SetSelection(Handle control, int index) {
    return OnUi(false, [&] {
        if (auto* l = As<QListWidget>(control)) {
            // A negative index clears the selection, an index at or past the count is refused.
            if (index >= l->count()) return false;
            QSignalBlocker block(l);
            if (index < 0) {
                l->clearSelection();
                l->setCurrentRow(-1);
            } else {
                l->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
            }
            return true;
        }
        if (auto* c = As<QComboBox>(control)) {
            if (index >= c->count()) return false;
            QSignalBlocker block(c);
            // Any negative index becomes -1, no current item.
            c->setCurrentIndex(std::max(index, -1));
            return true;
        }
        return false;
    });
}

int GetSelection(Handle control) {
    return OnUi(-1, [&] {
        if (auto* l = As<QListWidget>(control)) {
            QListWidgetItem* it = l->currentItem();
            // A list's current item must also be selected, so after clearSelection this gives -1
            // even if a current row remains.
            return it && it->isSelected() ? l->row(it) : -1;
        }
        if (auto* c = As<QComboBox>(control)) return c->currentIndex();
        return -1;
    });
}

bool EnsureVisible(Handle list, int index) {
    return OnUi(false, [&] {
        auto* l = As<QListWidget>(list);
        if (!l || !l->item(index)) return false;
        l->scrollToItem(l->item(index));
        return true;
    });
}

bool SetEditFilter(Handle edit, CharFilter filter) {
    return OnUi(false, [&] {
        auto o = FindKind(edit, ObjKind::Control);
        if (!o || o->control != ControlKind::Edit || !o->widget) return false;
        o->filter = std::move(filter);
        // Pasting through the context menu would pass the filter by.
        o->widget->setContextMenuPolicy(o->filter ? Qt::NoContextMenu : Qt::DefaultContextMenu);
        return true;
    });
}

bool SelectAllText(Handle edit) {
    return OnUi(false, [&] {
        auto o = FindKind(edit, ObjKind::Control);
        if (!o || !o->widget) return false;
        if (auto* e = qobject_cast<QLineEdit*>(o->widget.data())) e->selectAll();
        else if (auto* pe = qobject_cast<QPlainTextEdit*>(o->widget.data())) pe->selectAll();
        else return false;
        // Focus moves to the edit so the selection is shown highlighted.
        o->widget->setFocus(Qt::OtherFocusReason);
        return true;
    });
}

bool SetEditReadOnly(Handle edit, bool read_only) {
    return OnUi(false, [&] {
        if (auto* e = As<QLineEdit>(edit)) e->setReadOnly(read_only);
        else if (auto* pe = As<QPlainTextEdit>(edit)) pe->setReadOnly(read_only);
        else return false;
        return true;
    });
}

bool SetEditMaxLength(Handle edit, int max_chars) {
    return OnUi(false, [&] {
        auto* e = As<QLineEdit>(edit);
        // Only single-line edits take a length limit, and zero or less is refused.
        if (!e || max_chars <= 0) return false;
        e->setMaxLength(max_chars);
        return true;
    });
}

}  // namespace pv::platform
