// The themed widget: its pictures, label and state, and theme fonts.
#include "ui/themed_widget_state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <mutex>

namespace pv::ui {

using namespace widget_draw;

// ---------------------------------------------------------------------------
// Fonts

FontId ThemeFont(WindowManager& wm, std::string_view spec, FontId fallback) {
    // An empty spec selects the fallback without touching the font table.
    if (spec.empty()) return fallback;
    NamedFont rec;
    // The spec is first tried as the name of a font that is already registered.
    int index = wm.FindFont(spec);
    if (index < 0) {
        // Registered once under a name made from the font spec.
        std::string name = "THEMEFONT:" + std::string(spec);
        // Names of 100 characters or more are refused, which means specs of 90 characters or more,
        // and the fallback is returned.
        if (name.size() >= 100) return fallback;
        index = wm.FindFont(name);
        if (index < 0) {
            wm.AddFont(name, spec);
            index = wm.FindFont(name);
        }
    }
    // A record without a normal font also yields the fallback.
    if (index >= 0 && wm.GetFontRecord(index, &rec) && rec.normal) return rec.normal;
    return fallback;
}

// ---------------------------------------------------------------------------
// ThemedWidget

ThemedWidget::ThemedWidget(WindowManager& wm) : wm_(wm), st_(std::make_shared<WidgetState>()) {}

ThemedWidget::~ThemedWidget() {
    // Destroys the window control only if one was created.
    if (id_) wm_.DestroyControl(id_);
}

// Returns 0 until the control exists, which makes Repaint, ShowWidget and HideWidget skip the
// platform calls.
platform::Handle ThemedWidget::Handle() const { return id_ ? wm_.GetWindowHandle(id_) : 0; }

int ThemedWidget::width() const {
    std::lock_guard lock(st_->m);
    return st_->width;
}

int ThemedWidget::height() const {
    std::lock_guard lock(st_->m);
    return st_->height;
}

bool ThemedWidget::Create(WindowId parent, WidgetKind kind, int x, int y, int width, int height, bool hidden,
                          bool checkable, bool radio, std::string_view name) {
    // A widget can be created only once.
    if (id_) return false;
    {
        std::lock_guard lock(st_->m);
        st_->kind = kind;
        // A width or height of zero or less is taken from the pictures. A three-part widget uses
        // its left and right ends for the normal state, and any other widget uses its normal
        // picture.
        if (width <= 0 || height <= 0) {
            int pw = 0, ph = 0;
            if (st_->three_part) {
                pw = st_->parts.left[0].width + st_->parts.right[0].width;
                ph = st_->parts.height();
            } else if (!st_->normal.empty()) {
                pw = st_->normal.width;
                ph = st_->normal.height;
            }
            // A check-style widget with text and not showing only a picture grows by the text
            // width, and by the text height if the text is taller.
            if (kind == WidgetKind::Check && !st_->picture_only && !st_->text.empty()) {
                const platform::Size ts = platform::MeasureText(st_->font, st_->text);
                pw += ts.width;
                ph = std::max(ph, ts.height);
            }
            // Each size derived this way is at least 1, even when no pictures are set.
            if (width <= 0) width = std::max(1, pw);
            if (height <= 0) height = std::max(1, ph);
        }
        st_->width = width;
        st_->height = height;
        // The middle strips are rebuilt after the width is set, so they fill the space between the
        // ends.
        RebuildMiddles(*st_);
    }
    kind_ = kind;
    parent_ = parent;
    x_ = x;
    y_ = y;
    std::string opts = hidden ? "hide" : "";
    if (!name.empty()) opts += " name=" + std::string(name);
    // These kinds become plain cells that always draw in the normal, unchecked state; all other
    // kinds become window-manager buttons that report hot, pressed and checked states.
    if (kind == WidgetKind::Plate || kind == WidgetKind::Decoration || kind == WidgetKind::Slider) {
        std::shared_ptr<WidgetState> st = st_;
        id_ = wm_.AddCell(parent, x, y, width, height, opts, [st](WindowId, const platform::Event& e) {
            if (e.type == platform::EventType::DrawRequest) DrawWidgetNow(*st, e.handle, 0, false);
            return -1;
        });
    } else {
        std::string bopts = "oldstyle";
        // The radio option wins over the checkbox option when both are asked for.
        if (radio) bopts += " radiobutton";
        else if (kind == WidgetKind::Check || checkable) bopts += " checkbox";
        bopts += " " + opts;
        std::shared_ptr<WidgetState> st = st_;
        WindowManager* wm = &wm_;
        id_ = wm_.AddButton(parent, x, y, width, height, "", bopts,
                            [st, wm](WindowId id, platform::Handle s, int state) {
                                // The checked state is read from the window manager each time the
                                // button is drawn.
                                DrawWidgetNow(*st, s, state, wm->IsChecked(id) != 0);
                            });
    }
    if (!id_) return false;
    shown_ = !hidden;
    Repaint();
    return true;
}

void ThemedWidget::Repaint() {
    const platform::Handle h = Handle();
    if (!h) return;
    // Sliders use their own drawing; every other kind reads the platform's current draw state and
    // the checked flag, so a repaint matches what the button would draw itself.
    if (kind_ == WidgetKind::Slider) {
        DrawSliderNow(*st_, h);
    } else {
        const int state = platform::GetDrawState(h);
        DrawWidgetNow(*st_, h, state, wm_.IsChecked(id_) != 0);
    }
    platform::Present(h);
}

void ThemedWidget::ShowWidget() {
    if (const platform::Handle h = Handle()) platform::ShowWindow(h, true);
    // shown_ is updated even before the control exists, so it records what was asked for.
    shown_ = true;
}

void ThemedWidget::HideWidget() {
    if (const platform::Handle h = Handle()) platform::ShowWindow(h, false);
    shown_ = false;
}

void ThemedWidget::MoveWidget(int x, int y) {
    x_ = x;
    y_ = y;
    if (id_) wm_.MoveControl(id_, x, y, width(), height());
}

int ThemedWidget::WasWidgetPressed() { return id_ ? wm_.WasPressed(id_) : 0; }

bool ThemedWidget::IsWidgetChecked() { return id_ && wm_.IsChecked(id_); }

void ThemedWidget::SetWidgetChecked(bool checked) {
    if (!id_) return;
    wm_.SetChecked(id_, checked);
    Repaint();
}

void ThemedWidget::PressWidget() {
    if (id_) wm_.PressButton(id_);
}

void ThemedWidget::EnableWidget(bool enabled) {
    {
        std::lock_guard lock(st_->m);
        // The flag affects drawing for every kind; only button entries are also enabled or
        // disabled in the window manager.
        st_->enabled = enabled;
    }
    if (id_ && wm_.KindOf(id_) == EntryKind::Button) wm_.EnableButton(id_, enabled);
    Repaint();
}

bool ThemedWidget::IsWidgetEnabled() const {
    std::lock_guard lock(st_->m);
    return st_->enabled;
}

void ThemedWidget::SetWidgetText(std::string_view text) {
    // Text longer than kMaxLabel is cut to that length.
    if (text.size() > kMaxLabel) text = text.substr(0, kMaxLabel);
    int w = 0, h = 0;
    bool resize = false;
    {
        std::lock_guard lock(st_->m);
        st_->text = std::string(text);
        if (st_->kind == WidgetKind::Check && !st_->picture_only) {
            // An empty text is measured as one space so its height still counts, but it adds no
            // width.
            const platform::Size ts = platform::MeasureText(st_->font, st_->text.empty() ? " " : st_->text);
            w = st_->normal.width + (st_->text.empty() ? 0 : ts.width);
            h = std::max(st_->normal.height, ts.height);
            // The widget is resized only when the computed size is positive and differs from the
            // current size; ResizeWidget repaints, so only the other branch repaints here.
            resize = w > 0 && h > 0 && (w != st_->width || h != st_->height);
        }
    }
    if (resize) ResizeWidget(w, h);
    else Repaint();
}

std::string ThemedWidget::GetWidgetText() const {
    std::lock_guard lock(st_->m);
    return st_->text;
}

void ThemedWidget::SetWidgetPictures(const FourStatePictures& p) {
    {
        std::lock_guard lock(st_->m);
        st_->normal = p.normal;
        st_->high = p.high;
        st_->pressed = p.pressed;
        st_->disabled = p.disabled;
        // Both flags are cleared so that drawing uses these single pictures.
        st_->picture_only = false;
        st_->three_part = false;
    }
    Repaint();
}

void ThemedWidget::SetWidgetPictures(const TogglePictures& p) {
    {
        std::lock_guard lock(st_->m);
        st_->normal = p.normal;
        st_->high = p.high;
        st_->pressed = p.pressed;
        st_->checked = p.normal_selected;
        st_->checked_high = p.normal_selected;
        // Supplying a selected picture makes the toggle show only pictures, with no label text.
        st_->picture_only = !p.normal_selected.empty();
        st_->three_part = false;
    }
    Repaint();
}

void ThemedWidget::SetWidgetPictures(const CheckBoxPictures& p) {
    {
        std::lock_guard lock(st_->m);
        st_->normal = p.normal;
        st_->high = p.normal_high;
        st_->checked = p.checked;
        st_->checked_high = p.checked_high;
        st_->disabled = p.disabled;
        st_->disabled_checked = p.disabled_checked;
        st_->pattern = p.strip_template;
        // The disabled text colour is taken from the set only when a strip template comes with it.
        if (!p.strip_template.empty()) st_->disabled_color = p.disabled_text;
        st_->picture_only = false;
        st_->three_part = false;
    }
    Repaint();
}


bool ThemedWidget::SetWidgetPictures(const ThreePartPictures& p) {
    // Repaints even when SetThreePart reports that the pictures do not fit.
    const bool ok = SetThreePart(*st_, p);
    Repaint();
    return ok;
}

void ThemedWidget::SetWidgetPictures(const LabelPictures& p) {
    {
        std::lock_guard lock(st_->m);
        st_->label_pictures = p;
        // Label pictures are used only when a normal label picture is present.
        st_->has_label_pictures = !p.normal.empty();
    }
    Repaint();
}

void ThemedWidget::SetWidgetPicture(const ThemeBitmap& p) {
    {
        std::lock_guard lock(st_->m);
        // Replaces only the normal picture; the other pictures and the picture_only and three_part
        // flags stay as they are.
        st_->normal = p;
    }
    Repaint();
}

void ThemedWidget::SetLabelFont(FontId font) {
    {
        std::lock_guard lock(st_->m);
        st_->font = font;
    }
    Repaint();
}

void ThemedWidget::SetLabelColors(Color normal, Color high, Color disabled) {
    {
        std::lock_guard lock(st_->m);
        st_->text_color = normal;
        st_->high_color = high;
        st_->disabled_color = disabled;
    }
    Repaint();
}

void ThemedWidget::SetBaseColor(Color base) {
    {
        std::lock_guard lock(st_->m);
        st_->base = base;
    }
    Repaint();
}

void ThemedWidget::SetBackgroundPattern(const ThemeBitmap& pattern) {
    {
        std::lock_guard lock(st_->m);
        st_->pattern = pattern;
    }
    Repaint();
}

void ThemedWidget::ResizeWidget(int width, int height) {
    // Sizes of zero or less are ignored, and nothing is repainted.
    if (width <= 0 || height <= 0) return;
    {
        std::lock_guard lock(st_->m);
        st_->width = width;
        st_->height = height;
        RebuildMiddles(*st_);
    }
    if (id_) wm_.MoveControl(id_, x_, y_, width, height);
    Repaint();
}

void ThemedWidget::SetClickFunction(ClickFn fn) {
    // Has no effect before the control exists.
    if (id_) wm_.SetButtonFunction(id_, std::move(fn));
}
}  // namespace pv::ui
