/*
 * Runs a function panel from a PanelDefinition: the Bind makers turn a parameter, given as a field
 * pointer or a getter and setter, into a ControlBinding that names a layout record or an edit box.
 * RunPanel drives a Runner that lays out the tables whose conditions hold, loads the controls from
 * their parameters and loops on the panel's Wait. Each pass hands control changes and picture
 * mouse events to the session. When anything changed, the Runner relays out if the shown tables
 * differ, shows every parameter on its control again and repaints the preview. Done asks the
 * accept hook and returns the session's PictureChange; Cancel, Escape, end_now or a failed Wait
 * return an empty outcome.
 */
#include "app/panels/panel_runner.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>

#include "platform/qt/platform_controls.h"
#include "platform/qt/platform_window.h"

namespace pv::app {

using ui::LayoutRecord;

// ---------------------------------------------------------------------------
// Binding makers

namespace {

// Fills the fields every binding kind shares. The kind-specific makers below add the rest.
ControlBinding Bind(BindingKind kind, std::string name, std::function<int()> get, std::function<void(int)> set) {
    ControlBinding b;
    b.kind = kind;
    b.name = std::move(name);
    b.get = std::move(get);
    b.set = std::move(set);
    return b;
}

// Reader and Writer capture the raw pointer, so the field must outlive the panel run that uses the
// binding.
std::function<int()> Reader(int* field) {
    return [field] { return *field; };
}

std::function<void(int)> Writer(int* field) {
    return [field](int v) { *field = v; };
}

}  // namespace

// offset is added when the value is shown and subtracted when it is read. With offset 50, a
// parameter of -20 shows at position 30, and moving the slider to 70 writes 20.
ControlBinding BindSlider(std::string name, std::function<int()> get, std::function<void(int)> set, int steps,
                          ui::ValueLabelFn label, int offset) {
    ControlBinding b = Bind(BindingKind::Slider, std::move(name), std::move(get), std::move(set));
    b.steps = steps;
    b.label = std::move(label);
    b.offset = offset;
    return b;
}

ControlBinding BindSlider(std::string name, int* field, int steps, ui::ValueLabelFn label, int offset) {
    return BindSlider(std::move(name), Reader(field), Writer(field), steps, std::move(label), offset);
}

ControlBinding BindCheck(std::string name, std::function<bool()> get, std::function<void(bool)> set) {
    // The parameter travels as 1 or 0. Any nonzero value written back means checked.
    return Bind(
        BindingKind::Check, std::move(name), [get = std::move(get)] { return get() ? 1 : 0; },
        [set = std::move(set)](int v) { set(v != 0); });
}

ControlBinding BindCheck(std::string name, bool* field) {
    return BindCheck(std::move(name), [field] { return *field; }, [field](bool v) { *field = v; });
}

// One binding per button, all sharing the same parameter. A button shows checked when the
// parameter equals its value, and a press writes that value. With values 0, 1 and 2 on a field
// holding 1, only the second button is checked.
ControlBinding BindRadio(std::string name, std::function<int()> get, std::function<void(int)> set, int value) {
    ControlBinding b = Bind(BindingKind::Radio, std::move(name), std::move(get), std::move(set));
    b.value = value;
    return b;
}

ControlBinding BindRadio(std::string name, int* field, int value) {
    return BindRadio(std::move(name), Reader(field), Writer(field), value);
}

// The parameter is the selected entry index. The items are added only while the list is empty, so
// a relayout never adds them twice.
ControlBinding BindList(std::string name, std::function<int()> get, std::function<void(int)> set,
                        std::vector<std::string> items) {
    ControlBinding b = Bind(BindingKind::List, std::move(name), std::move(get), std::move(set));
    b.items = std::move(items);
    return b;
}

ControlBinding BindList(std::string name, int* field, std::vector<std::string> items) {
    return BindList(std::move(name), Reader(field), Writer(field), std::move(items));
}

// A numeric box: typed text becomes the parameter only when it is a whole number in [min, max].
// Other text leaves the parameter as it was.
ControlBinding BindEdit(std::string name, int x, int y, int width, std::function<int()> get,
                        std::function<void(int)> set, int min, int max) {
    ControlBinding b = Bind(BindingKind::Edit, std::move(name), std::move(get), std::move(set));
    b.x = x;
    b.y = y;
    b.width = width;
    b.min = min;
    b.max = max;
    return b;
}

ControlBinding BindEdit(std::string name, int x, int y, int width, int* field, int min, int max) {
    return BindEdit(std::move(name), x, y, width, Reader(field), Writer(field), min, max);
}

ControlBinding BindText(std::string name, int x, int y, int width, std::function<std::string()> get,
                        std::function<void(const std::string&)> set, std::function<bool(char)> accepts) {
    // The kind is Edit with no integer getter or setter. The presence of get_text is what switches
    // Configure, Sync and ReadControls to text handling for this binding.
    ControlBinding b = Bind(BindingKind::Edit, std::move(name), {}, {});
    b.x = x;
    b.y = y;
    b.width = width;
    b.get_text = std::move(get);
    b.set_text = std::move(set);
    b.accepts = std::move(accepts);
    return b;
}

ControlBinding BindButton(std::string name, std::function<void()> action, std::string label) {
    // An empty label leaves the button with the label its layout kind gives it.
    ControlBinding b = Bind(BindingKind::Button, std::move(name), {}, {});
    b.action = std::move(action);
    b.text = std::move(label);
    return b;
}

ControlBinding BindStateButton(std::string name, std::function<void()> action, std::function<std::string()> label) {
    // The label is recomputed on each pass by SyncButtonLabels, so it can follow state the session
    // changes.
    ControlBinding b = BindButton(std::move(name), std::move(action));
    b.text_of = std::move(label);
    return b;
}

// ---------------------------------------------------------------------------
// The runner

namespace {

// A whole number in [min, max], or nothing.
std::optional<int> ParseWhole(const std::string& text, int min, int max) {
    // Only spaces are trimmed. "  42 " gives 42, while "4 2", "+5", "" and "   " give nothing.
    // from_chars also fails on overflow, and values outside [min, max] give nothing.
    size_t a = text.find_first_not_of(' ');
    size_t b = text.find_last_not_of(' ');
    if (a == std::string::npos) return std::nullopt;
    int v = 0;
    const char* first = text.data() + a;
    const char* last = text.data() + b + 1;
    auto [end, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || end != last || v < min || v > max) return std::nullopt;
    return v;
}

// Two texts that say the same number (to the boxes' three decimals), or
// are the same text.
bool SameNumber(const std::string& a, const std::string& b) {
    // The tolerance is 0.0005 plus a tiny relative term. "1.5" and "1.500" match, and "1.2345" and
    // "1.2349" match with a difference of 0.0004. Empty text, trailing characters such as "1.5x",
    // and infinities or NaN are not numbers.
    if (a == b) return true;
    auto number = [](const std::string& t, double* v) {
        if (t.empty()) return false;
        char* end = nullptr;
        *v = std::strtod(t.c_str(), &end);
        return end && *end == '\0' && std::isfinite(*v);
    };
    double x = 0, y = 0;
    return number(a, &x) && number(b, &y) && std::fabs(x - y) <= 0.0005 + 1e-9 * std::fabs(y);
}

class Runner final : public PanelRun {
public:
    // Member order matters: def_ is declared before panel_, edits_ and typed_, whose initializers
    // read it. edits_ and typed_ hold one slot per binding, indexed like def_.bindings.
    Runner(PanelHost& host, PanelSession& session, PanelDefinition definition)
        : host_(host), session_(session), def_(std::move(definition)),
          panel_(host, def_.caption, def_.plate, def_.tips_popup, def_.instructions_popup, def_.shape),
          edits_(def_.bindings.size(), 0), typed_(def_.bindings.size(), false) {}

    ~Runner() override {
        // The closing hook runs before the edit boxes are destroyed. The panel itself is destroyed
        // only after this body, with the members.
        if (def_.closing) def_.closing(*this);
        for (ui::WindowId e : edits_)
            if (e) host_.wm.DestroyControl(e);
    }

    FunctionPanel& frame() override { return panel_; }
    EditorDocument& doc() override { return host_.doc; }
    LayoutRecord* Record(std::string_view name) override {
        // Searches every table, shown or not. The first named record with that name wins, and
        // unnamed records never match.
        for (PanelTable& t : def_.tables)
            for (LayoutRecord& r : t.records)
                if (!r.name.empty() && r.name == name) return &r;
        return nullptr;
    }

    PanelOutcome Run() {
        PanelOutcome out;
        // A panel that failed to open returns the empty outcome without running any hook.
        if (!panel_.ok()) return out;
        // However the panel ends, the picture shows the WorkImage again.
        struct EndPreview {
            EditorDocument& d;
            ~EndPreview() { d.EndDisplayPreview(); }
        } end_preview{host_.doc};

        // The layout runs first so the records exist for the built hook. The preview is drawn
        // before the panel is shown.
        UpdateLayout(true);
        if (def_.built) def_.built(*this);
        Refresh();
        panel_.Show();
        if (def_.shown) def_.shown(*this);
        // Mouse state left from before the panel opened is not the user's.
        if (const ui::WindowId image = host_.doc.ImageWindow()) {
            // Reading the click clears a click made before the panel opened. button_down_ starts
            // from the button's actual state, so ReadMouse compares against it.
            host_.wm.WasMouseClicked(image);
            int x = 0, y = 0;
            host_.wm.GetMouse(image, &x, &y);
            button_down_ = host_.wm.IsLeftButtonDown(image) != 0;
        }
        for (;;) {
            // A failed Wait ends the run with the empty outcome.
            if (!panel_.Wait()) break;
            if (focus_) {
                // After the first wait: showing the panel raised the picture
                // window, which took the focus.
                platform::SetFocus(host_.wm.GetEditHandle(focus_));
                platform::SelectAllText(host_.wm.GetEditHandle(focus_));
                focus_ = 0;
            }
            // Set by an edit box's change function when Escape is typed. exchange clears it in the
            // same step.
            if (escape_->exchange(false)) return out;
            // A click on the picture may have changed what a button does.
            SyncButtonLabels();
            bool changed = ReadControls();
            if (ReadMouse()) changed = true;
            if (changed) panel_.SetWorkingView();
            const PanelEvent event = panel_.Poll();
            // end_now is checked after Poll and before the event is handled, so it ends the panel
            // even on a Done pass.
            if (def_.end_now && def_.end_now()) return out;
            switch (event) {
            case PanelEvent::Cancel: return out;
            case PanelEvent::Done: {
                // When accept refuses, the switch is left and the panel stays open.
                if (def_.accept && !def_.accept(*this)) break;
                host_.doc.EndDisplayPreview();
                PictureChange change = session_.Done();
                out.done = true;
                out.step = std::move(change.step);
                out.apply = std::move(change.apply);
                out.size_changes = change.size_changes;
                out.wait_text = std::move(change.wait_text);
                return out;
            }
            // After a reset, changed makes the controls show the session's reset parameters again.
            case PanelEvent::Reset:
                session_.Reset();
                panel_.SetWorkingView();
                changed = true;
                break;
            case PanelEvent::ViewChanged: changed = true; break;
            case PanelEvent::None: break;
            }
            // A zoom or scroll showed the plain picture: preview it again.
            if (host_.doc.TakeViewChanged()) changed = true;
            if (changed) {
                // Relayout runs only if the shown tables differ, then every control is synced and
                // the preview repainted.
                UpdateLayout(false);
                Sync();
                Refresh();
            }
        }
        return out;
    }

private:
    // A table with no condition is always shown.
    bool TableShown(size_t t) const { return !def_.tables[t].shown || def_.tables[t].shown(); }

    // The record a binding names, when its table is shown and its control exists.
    LayoutRecord* Live(const ControlBinding& b) {
        // Records of hidden tables and records without a widget are skipped. The first match wins.
        for (size_t t = 0; t < def_.tables.size(); ++t) {
            if (!shown_[t]) continue;
            for (LayoutRecord& r : def_.tables[t].records)
                if (r.name == b.name && r.widget()) return &r;
        }
        return nullptr;
    }

    // Shows the tables whose conditions hold; the first call builds them.
    void UpdateLayout(bool first) {
        // The first call always lays out. Later calls lay out only when the set of shown tables
        // differs. With tables A (always) and B (shown when a mode is 2), switching the mode from
        // 1 to 2 turns {1,0} into {1,1} and relays out both.
        std::vector<bool> shown(def_.tables.size());
        for (size_t t = 0; t < shown.size(); ++t) shown[t] = TableShown(t);
        if (!first && shown == shown_) return;
        shown_ = shown;
        std::vector<std::span<LayoutRecord>> on, off;
        for (size_t t = 0; t < shown.size(); ++t)
            (shown[t] ? on : off).push_back(std::span<LayoutRecord>(def_.tables[t].records));
        panel_.Layout(on, off);
        Configure();
        Sync();
        // Presses and moves left from building are not the user's.
        for (size_t t = 0; t < def_.tables.size(); ++t)
            for (LayoutRecord& r : def_.tables[t].records) {
                if (ui::ThemedWidget* w = r.widget()) w->WasWidgetPressed();
                if (ui::ThemedSlider* s = r.slider()) s->WasSliderChanged();
                if (ui::ThemedList* l = r.list()) l->WasListChanged();
            }
        for (ui::WindowId e : edits_)
            if (e) host_.wm.WasEditChanged(e);
        host_.wm.Present(panel_.window());
    }

    // What a layout run does not know: slider ranges and labels, list
    // entries, button labels, edit boxes.
    void Configure() {
        // Runs after every layout run. Edit boxes are created the first time their table is shown,
        // then only shown or hidden, never recreated. A negative or out-of-range table index keeps
        // a box from ever being created.
        for (size_t i = 0; i < def_.bindings.size(); ++i) {
            const ControlBinding& b = def_.bindings[i];
            if (b.kind == BindingKind::Edit) {
                const bool on = b.table >= 0 && size_t(b.table) < shown_.size() && shown_[size_t(b.table)];
                if (!edits_[i] && on) {
                    const bool text = bool(b.get_text);
                    edits_[i] = host_.wm.AddEditBox(panel_.window(), b.x, b.y, b.width, b.height,
                                                    (text ? "name=" : "numbersonly name=") + b.name);
                    // Escape typed in a box ends the panel as Cancel, as
                    // everywhere else (the box keeps the key to itself).
                    ui::EditChangeFn change = [escape = escape_](ui::WindowId, int code) {
                        if (code != platform::key::Escape) return 0;
                        escape->store(true);
                        return 1;
                    };
                    ui::CharFilterFn filter;
                    if (text && b.accepts)
                        filter = [accepts = b.accepts](ui::WindowId, uint32_t ch) {
                            // Characters below 32 always pass. Other characters must be ASCII and
                            // accepted by the binding's filter.
                            if (ch < 32) return 1;  // editing keys
                            return ch <= 127 && accepts(char(ch)) ? 1 : 0;
                        };
                    if (edits_[i]) host_.wm.SetEditFunctions(edits_[i], std::move(change), std::move(filter));
                    // Focus is given only after the first Wait, in Run.
                    if (edits_[i] && b.focus) focus_ = edits_[i];
                }
                if (edits_[i]) on ? host_.wm.ShowEdit(edits_[i]) : host_.wm.HideEdit(edits_[i]);
                continue;
            }
            LayoutRecord* r = Live(b);
            if (!r) continue;
            if (!b.tip.empty() && r->widget()) host_.wm.SetControlTip(r->widget()->id(), b.tip);
            switch (b.kind) {
            case BindingKind::Slider:
                if (ui::ThemedSlider* s = r->slider()) {
                    if (b.steps > 0 && s->GetSliderSteps() != b.steps) s->SetSliderSteps(b.steps);
                    if (b.label) s->SetValueLabel(b.label);
                }
                break;
            case BindingKind::List:
                // Entries are added only to an empty list, so a relayout does not duplicate them.
                if (ui::ThemedList* l = r->list(); l && l->ListEntryCount() == 0)
                    for (const std::string& item : b.items) l->AddListEntry(item);
                break;
            case BindingKind::Button:
                // A layout run re-skins the button with its kind's label.
                if (b.text_of) r->widget()->SetWidgetText(b.text_of());
                else if (!b.text.empty()) r->widget()->SetWidgetText(b.text);
                break;
            default: break;
            }
        }
    }

    // Buttons labelled by state say what a press does now.
    void SyncButtonLabels() {
        for (const ControlBinding& b : def_.bindings) {
            if (b.kind != BindingKind::Button || !b.text_of) continue;
            LayoutRecord* r = Live(b);
            if (!r) continue;
            const std::string want = b.text_of();
            if (r->widget()->GetWidgetText() != want) r->widget()->SetWidgetText(want);
        }
    }

    // Every control shows its parameter.
    void Sync() {
        SyncButtonLabels();
        for (size_t i = 0; i < def_.bindings.size(); ++i) {
            const ControlBinding& b = def_.bindings[i];
            if (b.kind == BindingKind::Button) continue;
            if (b.kind == BindingKind::Edit && b.get_text) {
                if (!edits_[i]) continue;
                const std::string want = b.get_text();
                const std::string has = host_.wm.GetEditText(edits_[i]);
                // The text being typed stays while it says the parameter.
                if (typed_[i] ? !SameNumber(has, want) : has != want) {
                    host_.wm.SetEditText(edits_[i], want);
                    host_.wm.WasEditChanged(edits_[i]);
                }
                typed_[i] = false;
                continue;
            }
            if (b.kind == BindingKind::Edit) {
                if (!edits_[i]) continue;
                const int v = b.get();
                // Text that already says the value (or is being typed) stays.
                if (ParseWhole(host_.wm.GetEditText(edits_[i]), b.min, b.max) != std::optional<int>(v)) {
                    host_.wm.SetEditText(edits_[i], std::to_string(v));
                    host_.wm.WasEditChanged(edits_[i]);
                }
                continue;
            }
            LayoutRecord* r = Live(b);
            if (!r) continue;
            switch (b.kind) {
            case BindingKind::Slider:
                // The slider shows the parameter plus the binding's offset.
                if (ui::ThemedSlider* s = r->slider(); s && s->GetSliderValue() != b.get() + b.offset)
                    s->SetSliderValue(b.get() + b.offset);
                break;
            case BindingKind::Check: {
                const bool on = b.get() != 0;
                if (r->widget()->IsWidgetChecked() != on) r->widget()->SetWidgetChecked(on);
                break;
            }
            case BindingKind::Radio: {
                const bool on = b.get() == b.value;
                if (r->widget()->IsWidgetChecked() != on) r->widget()->SetWidgetChecked(on);
                break;
            }
            case BindingKind::List:
                if (ui::ThemedList* l = r->list(); l && l->GetListEntry() != b.get()) l->SelectListEntry(b.get());
                break;
            default: break;
            }
        }
    }

    // Hands every change of a control to its parameter. True when any.
    bool ReadControls() {
        bool changed = false;
        for (size_t i = 0; i < def_.bindings.size(); ++i) {
            const ControlBinding& b = def_.bindings[i];
            if (b.kind == BindingKind::Edit && b.get_text) {
                // Only boxes that report a change are read, and text that equals the parameter's
                // is not written back. typed_ marks the box so the next Sync keeps equivalent
                // text.
                if (!edits_[i] || !host_.wm.WasEditChanged(edits_[i])) continue;
                const std::string text = host_.wm.GetEditText(edits_[i]);
                if (text == b.get_text()) continue;
                b.set_text(text);
                typed_[i] = true;
                changed = true;
                continue;
            }
            if (b.kind == BindingKind::Edit) {
                if (!edits_[i] || !host_.wm.WasEditChanged(edits_[i])) continue;
                // Invalid or out-of-range text leaves the parameter unchanged. The box keeps the
                // text until a Sync replaces it.
                const std::optional<int> v = ParseWhole(host_.wm.GetEditText(edits_[i]), b.min, b.max);
                if (v && *v != b.get()) {
                    b.set(*v);
                    changed = true;
                }
                continue;
            }
            LayoutRecord* r = Live(b);
            if (!r) continue;
            ui::ThemedWidget* w = r->widget();
            switch (b.kind) {
            case BindingKind::Slider:
                if (ui::ThemedSlider* s = r->slider(); s && s->WasSliderChanged()) {
                    b.set(s->GetSliderValue() - b.offset);
                    changed = true;
                }
                break;
            case BindingKind::Check:
                // Presses on hidden controls are not read.
                if (w->shown() && w->WasWidgetPressed()) {
                    b.set(w->IsWidgetChecked() ? 1 : 0);
                    changed = true;
                }
                break;
            case BindingKind::Radio:
                if (w->shown() && w->WasWidgetPressed()) {
                    b.set(b.value);
                    changed = true;
                }
                break;
            case BindingKind::List:
                if (ui::ThemedList* l = r->list(); l && l->WasListChanged()) {
                    b.set(l->GetListEntry());
                    changed = true;
                }
                break;
            case BindingKind::Button:
                // A press counts as a change even if the action did nothing, so Sync and Refresh
                // still run.
                if (w->shown() && w->WasWidgetPressed()) {
                    if (b.action) b.action();
                    changed = true;
                }
                break;
            case BindingKind::Edit: break;
            }
        }
        return changed;
    }

    // Presses, drags, releases and moves over the picture, to the session.
    bool ReadMouse() {
        // Returns true only when the session reports a change for one of the events sent.
        ui::WindowManager& wm = host_.wm;
        const ui::WindowId image = host_.doc.ImageWindow();
        if (!image) return false;
        const bool clicked = wm.WasMouseClicked(image) != 0;
        const bool down = wm.IsLeftButtonDown(image) != 0;
        int x = 0, y = 0;
        const bool moved = wm.GetMouse(image, &x, &y) != 0;
        // Nothing is sent without a click, a move or a change of the button state.
        if (!clicked && !moved && down == button_down_) return false;
        PictureMouse m;
        m.window_x = x;
        m.window_y = y;
        // A point that cannot be mapped sends nothing, but the button state is still tracked.
        if (!host_.doc.DisplayToPictureClamped(x, y, &m.column, &m.row, &m.inside)) {
            button_down_ = down;
            return false;
        }
        bool changed = false;
        // Every event carries the position of the last press as its start, for drags and releases.
        auto send = [&](PictureMouseKind kind) {
            m.kind = kind;
            m.start_column = anchor_column_;
            m.start_row = anchor_row_;
            if (session_.OnMouse(m)) changed = true;
        };
        // A click that was already released by the time it is read sends Press and then Release in
        // the same pass.
        if (clicked) {
            anchor_column_ = m.column;
            anchor_row_ = m.row;
            send(PictureMouseKind::Press);
            if (!down) send(PictureMouseKind::Release);
        } else if (down && moved) {
            send(PictureMouseKind::Drag);
        } else if (!down && button_down_) {
            send(PictureMouseKind::Release);
        } else if (moved && !down) {
            send(PictureMouseKind::Move);
        }
        button_down_ = down;
        return changed;
    }

    void Refresh() {
        EditorDocument& d = host_.doc;
        // The session draws its preview into shown from base, then its overlay with the current
        // view. The refreshed hook runs after the repaint.
        panel_.ShowView([&] {
            d.PreviewDisplay([&](const DisplayImage& base, DisplayImage& shown) {
                session_.Preview(base, shown);
                session_.DrawOverlay(shown, d.View());
            });
        });
        if (def_.refreshed) def_.refreshed(*this);
        host_.wm.Present(panel_.window());
    }

    PanelHost& host_;
    PanelSession& session_;
    PanelDefinition def_;
    FunctionPanel panel_;
    std::vector<bool> shown_;
    std::vector<ui::WindowId> edits_;
    // One flag per binding. It holds true only between a typed change and the next Sync.
    std::vector<bool> typed_;  // typed since the last Sync
    // The edit box to focus after the first Wait, or 0 for none.
    ui::WindowId focus_ = 0;
    // Shared with the edit boxes' change functions, which set it when Escape is typed.
    std::shared_ptr<std::atomic<bool>> escape_ = std::make_shared<std::atomic<bool>>(false);
    bool button_down_ = false;
    // Picture position of the last press, sent as the start of later drags and releases.
    int anchor_column_ = 0, anchor_row_ = 0;
};

}  // namespace

PanelOutcome RunPanel(PanelHost& host, PanelSession& session, PanelDefinition definition) {
    // The Runner lives on this stack frame. Its destructor runs the closing hook and destroys the
    // edit boxes after Run has built the outcome.
    Runner runner(host, session, std::move(definition));
    return runner.Run();
}

}  // namespace pv::app
