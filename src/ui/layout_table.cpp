// Panel layout tables: the record makers and the interpreter.
#include "ui/layout_table.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace pv::ui {

using platform::Rgb;

namespace {

// Default label colours for records whose own colour is not a colour. The two on-dark variants are
// used only by check boxes whose base colour IsDark reports as dark.
constexpr Color kDefaultLabel = Rgb(0, 0, 0);
constexpr Color kDefaultLabelHigh = Rgb(0, 0, 160);
constexpr Color kDefaultLabelDisabled = Rgb(128, 128, 128);
constexpr Color kDefaultLabelOnDark = Rgb(225, 228, 235);
constexpr Color kDefaultLabelHighOnDark = Rgb(255, 255, 255);

// Weighted brightness with weights 77, 150 and 29, which sum to 256, compared against 128·256, so
// a colour is dark when its brightness is below 128. Rgb(24, 34, 77) gives 1848 + 5100 + 2233 =
// 9181, which is dark. Rgb(128, 128, 128) gives exactly 32768, which is not dark.
bool IsDark(Color c) {
    return platform::RedOf(c) * 77 + platform::GreenOf(c) * 150 + platform::BlueOf(c) * 29 < 128 * 256;
}

// The group the records that follow are placed in.
struct CurrentGroup {
    // Stays false until a group record has been placed. Until then Contains is false, so controls
    // take the panel background as their base colour.
    bool present = false;
    int x = 0, y = 0, width = 0, height = 0;
    // Sliders inside the group start below this title height.
    int title_height = 0;
    double hue_shift = 0;
    // Base colour given to controls that lie inside the group.
    Color plate = 0;
    // Half-open rectangle: a point on x + width or y + height is outside.
    bool Contains(int px, int py) const {
        return present && px >= x && py >= y && px < x + width && py < y + height;
    }
};

// Kind bits are masked out of the flags, so a flag can never change the record's kind. The kind
// itself is not masked.
LayoutRecord Make(int kind, int flags) {
    LayoutRecord r;
    r.kind_flags = kind | (flags & ~kLayoutKindMask);
    return r;
}

// The cast to unsigned char keeps toupper defined for bytes above 127.
std::string Upper(std::string_view s) {
    std::string u(s);
    for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// Tracks of these styles are placed in panel coordinates, ignoring both the group and the
// below-group offset.
bool PanelTrackStyle(int style) { return style == 12 || style == 13 || (style >= 29 && style <= 33); }

// An empty name yields font 0 instead of a lookup.
FontId NamedFontOr(WindowManager& wm, WindowId panel, std::string_view name) {
    if (name.empty()) return 0;
    return wm.GetNamedFont(panel, name);
}

// Falls back to the plate of family 0. Returns nullptr when neither the family nor family 0 has a
// plate.
const PushButtonPlateTheme* PlateOf(const Theme& theme, int family) {
    auto it = theme.plates.find(family);
    if (it != theme.plates.end()) return &it->second;
    it = theme.plates.find(0);
    return it != theme.plates.end() ? &it->second : nullptr;
}

void ApplyVisibility(ThemedWidget* w, bool hidden) {
    if (hidden) w->HideWidget();
    else w->ShowWidget();
}

// Draws text with a named font at (x, y), then restores "ProgramDefault".
void DrawPanelText(WindowManager& wm, WindowId panel, int x, int y, const std::string& font, const std::string& text,
                   Color color) {
    // A font is set only when one is named, but "ProgramDefault" is always restored at the end. A
    // non-colour draws in kDefaultLabel. Scrolling, background mode and colours are all put back
    // after the text is drawn.
    if (!font.empty()) wm.SetFont(panel, font);
    wm.SetColors(panel, platform::IsColor(color) ? color : kDefaultLabel, platform::kNoColor);
    wm.SetBackgroundMode(panel, false);
    wm.SetScrolling(panel, false);
    wm.SetTextCursor(panel, x, y);
    wm.DrawRichText(panel, text);
    wm.SetScrolling(panel, true);
    wm.SetBackgroundMode(panel, true);
    wm.SetColors(panel, kDefaultLabel, platform::kNoColor);
    wm.SetFont(panel, "ProgramDefault");
}

// Boxes one pixel wide or high, or smaller, draw nothing and leave the font unchanged.
void DrawFramedBox(WindowManager& wm, WindowId panel, const LayoutRecord& r, int y) {
    const int x = r.x, w = r.width, h = r.height;
    if (w <= 1 || h <= 1) return;
    if (!r.font.empty()) wm.SetFont(panel, r.font);
    int tw = 0, th = 0;
    if (!r.text.empty()) wm.MeasureText(panel, r.text, &tw, &th);
    // The caption sits in a gap in the top edge. With x = 10 and a text width of 40, the top line
    // stops at 18 and resumes at min(64, x + w − 1). If that resume point reaches the right edge,
    // the right-hand part of the top line is not drawn.
    const int gap_from = x + 7;
    const int gap_to = std::min(x + 14 + tw, x + w - 1);
    const Color light = Rgb(255, 255, 255), dark = Rgb(128, 128, 128);
    // The light outline is drawn one pixel down and right, then the dark outline over it at the
    // box's own place, which gives an etched look.
    for (int pass = 0; pass < 2; ++pass) {
        const int o = pass == 0 ? 1 : 0;  // the light set one pixel off, then the dark set
        const Color c = pass == 0 ? light : dark;
        const int l = x + o, t = y + o, rgt = x + w - 2 + o, btm = y + h - 2 + o;
        if (r.text.empty()) {
            wm.DrawLine(panel, l, t, rgt + 1, t, c);
        } else {
            wm.DrawLine(panel, l, t, gap_from + 1, t, c);
            if (gap_to < rgt) wm.DrawLine(panel, gap_to, t, rgt + 1, t, c);
        }
        wm.DrawLine(panel, l, t, l, btm + 1, c);
        wm.DrawLine(panel, rgt, t, rgt, btm + 1, c);
        wm.DrawLine(panel, l, btm, rgt + 1, btm, c);
    }
    // The caption starts 10 pixels in, raised by half its height so it is centred on the top line.
    if (!r.text.empty()) DrawPanelText(wm, panel, x + 10, y - th / 2, r.font, r.text, r.color);
    else wm.SetFont(panel, "ProgramDefault");
}

// Pictures are looked up as "CONTROLBITMAPS:" plus the upper-cased record text. An empty name
// skips the lookup.
void DrawStoredPicture(WindowManager& wm, const Theme& theme, WindowId panel, const LayoutRecord& r, int y) {
    if (r.text.empty()) return;
    auto pic = theme.LoadPicture("CONTROLBITMAPS:" + Upper(r.text));
    if (!pic || pic->empty()) return;  // missing or unusable: skipped
    wm.DrawPixels(panel, r.x, y, pic->width, pic->height, pic->bits.data());
}

}  // namespace

// Button kinds index this list, so 8 gives "Cancel". Any kind outside 0..10 gives an empty label.
const char* ButtonKindLabel(int kind) {
    static const char* const kLabels[] = {"Accept", "Reset",        "Done",   "Apply", "Auto", "More",
                                          "Usage Tips", "Instructions", "Cancel", "Close", "OK"};
    return (kind >= 0 && kind < int(std::size(kLabels))) ? kLabels[kind] : "";
}

// ---------------------------------------------------------------------------
// Record makers

LayoutRecord LayoutGroup(double hue_shift, int x, int y, int width, int height, bool header, std::string title,
                         Color title_color, int flags) {
    // The title colour is kept in color. PlaceGroup draws a non-colour title in white.
    LayoutRecord r = Make(kLayoutGroup, flags);
    r.hue_shift = hue_shift;
    r.x = x;
    r.y = y;
    r.width = width;
    r.height = height;
    r.header = header;
    r.text = std::move(title);
    r.color = title_color;
    return r;
}

// Built as a plain group, then only the kind bits are replaced, so the flags survive. A variant of
// 1 selects the alternative plate.
LayoutRecord LayoutGroup2(double hue_shift, int x, int y, int width, int height, bool header, std::string title,
                          Color title_color, int variant, int flags) {
    LayoutRecord r = LayoutGroup(hue_shift, x, y, width, height, header, std::move(title), title_color, flags);
    r.kind_flags = kLayoutGroup2 | (r.kind_flags & ~kLayoutKindMask);
    r.variant = variant;
    return r;
}

// sub holds the value-label kind. PlaceSlider applies it only when it makes the slider, not when
// it re-places one.
LayoutRecord LayoutSlider(int x, int y, int track_style, int value_label, int flags) {
    LayoutRecord r = Make(kLayoutSlider, flags);
    r.x = x;
    r.y = y;
    r.style = track_style;
    r.sub = value_label;
    return r;
}

// sub holds the button kind, which ButtonKindLabel turns into the button text.
LayoutRecord LayoutPushButton(int x, int y, int width, int family, int button_kind, int flags) {
    LayoutRecord r = Make(kLayoutPushButton, flags);
    r.x = x;
    r.y = y;
    r.width = width;
    r.family = family;
    r.sub = button_kind;
    return r;
}

// style holds the key of the picture in theme.pictures.
LayoutRecord LayoutPictureButton(int x, int y, int picture, int flags) {
    LayoutRecord r = Make(kLayoutPictureButton, flags);
    r.x = x;
    r.y = y;
    r.style = picture;
    return r;
}

// color2 is the highlight colour. The font and both colours take effect only when the record
// carries kLayoutOwnFont.
LayoutRecord LayoutCheckBox(int x, int y, int style, std::string label, int flags, std::string font, Color color,
                            Color high) {
    LayoutRecord r = Make(kLayoutCheckBox, flags);
    r.x = x;
    r.y = y;
    r.style = style;
    r.text = std::move(label);
    r.font = std::move(font);
    r.color = color;
    r.color2 = high;
    return r;
}

LayoutRecord LayoutDropDown(int x, int y, int width, int family, int style, int flags) {
    LayoutRecord r = Make(kLayoutDropDown, flags);
    r.x = x;
    r.y = y;
    r.width = width;
    r.family = family;
    r.style = style;
    return r;
}

// Made as a plain drop-down with its kind bits swapped, keeping the flags, and with the list style
// in sub.
LayoutRecord LayoutDropDownWithList(int x, int y, int width, int family, int style, int list_style, int flags) {
    LayoutRecord r = LayoutDropDown(x, y, width, family, style, flags);
    r.kind_flags = kLayoutDropDownWithList | (r.kind_flags & ~kLayoutKindMask);
    r.sub = list_style;
    return r;
}

LayoutRecord LayoutText(int x, int y, std::string font, std::string text, Color color, int flags) {
    LayoutRecord r = Make(kLayoutText, flags);
    r.x = x;
    r.y = y;
    r.font = std::move(font);
    r.text = std::move(text);
    r.color = color;
    return r;
}

// style holds the key of the picture in theme.decorations.
LayoutRecord LayoutDecoration(int x, int y, int decoration, int flags) {
    LayoutRecord r = Make(kLayoutDecoration, flags);
    r.x = x;
    r.y = y;
    r.style = decoration;
    return r;
}

// The caption, font and colour are kept for DrawFramedBox. An empty caption gives an unbroken top
// edge.
LayoutRecord LayoutFramedBox(int x, int y, int width, int height, std::string caption, std::string font, Color color,
                             int flags) {
    LayoutRecord r = Make(kLayoutFramedBox, flags);
    r.x = x;
    r.y = y;
    r.width = width;
    r.height = height;
    r.text = std::move(caption);
    r.font = std::move(font);
    r.color = color;
    return r;
}

// text holds the stored picture's name, which is upper-cased when it is drawn.
LayoutRecord LayoutPicture(int x, int y, std::string name, int flags) {
    LayoutRecord r = Make(kLayoutPicture, flags);
    r.x = x;
    r.y = y;
    r.text = std::move(name);
    return r;
}

// The table walks stop at the first record whose kind_flags is 0.
LayoutRecord LayoutEnd() { return LayoutRecord{}; }

namespace {

// One walk over a table: what its records share, and one placing function
// per record kind. Each gets the record, its offset below the group, whether
// it starts hidden, and the control an earlier run made for it.
struct LayoutPass {
    // Shared by every record of one RunLayout call.
    WindowManager& wm;
    const Theme& theme;
    WindowId panel;
    // Base colour of controls that are not inside the current group.
    Color panel_background;
    // Replaced by each group record, so each record sees the most recently placed group.
    CurrentGroup group;
    // Set by the drawn kinds (text, framed box, picture) so the panel is presented only once,
    // after the whole walk.
    bool drew = false;

    void PlaceGroup(LayoutRecord& r, int base, bool hidden, ThemedWidget* existing);
    void PlaceSlider(LayoutRecord& r, int base, bool hidden, ThemedWidget* existing);
    void PlacePushButton(LayoutRecord& r, int base, bool hidden, ThemedWidget* existing);
    void PlacePictureButton(LayoutRecord& r, int base, bool hidden, ThemedWidget* existing);
    void PlaceCheckBox(LayoutRecord& r, int base, bool hidden, ThemedWidget* existing);
    void PlaceDropDown(LayoutRecord& r, int base, bool hidden, ThemedWidget* existing);
    void PlaceText(LayoutRecord& r, int base, bool hidden, ThemedWidget* existing);
    void PlaceDecoration(LayoutRecord& r, int base, bool hidden, ThemedWidget* existing);
    void PlaceFramedBox(LayoutRecord& r, int base, bool hidden, ThemedWidget* existing);
    void PlacePicture(LayoutRecord& r, int base, bool hidden, ThemedWidget* existing);
};

// A group plate; the records that follow are placed in it.
void LayoutPass::PlaceGroup(LayoutRecord& r, int base, bool hidden, ThemedWidget*) {
    // The group control is taken from the record itself rather than from the passed control.
    const int x = r.x, y = base + r.y;
    const bool alternative = r.kind() == kLayoutGroup2 && r.variant == 1;
    ThemedGroup* g = r.group();
    // If creation fails, the function returns before the group state is updated. The records that
    // follow then keep the previous group.
    if (!g) {
        auto made = std::make_unique<ThemedGroup>(wm);
        if (!made->CreateGroup(panel, theme, x, y, r.width, r.height, r.header, alternative, r.hue_shift,
                               hidden))
            return;
        g = made.get();
        // The record's slot owns the control from here on, so later runs re-place it instead of
        // making a new one.
        r.slot.control = std::move(made);
    } else {
        g->Place(theme, x, y, r.width, r.height);
        ApplyVisibility(g, hidden);
    }
    g->SetTitle(r.text, platform::IsColor(r.color) ? r.color : Rgb(255, 255, 255));
    group.present = true;
    group.x = x;
    group.y = y;
    group.width = r.width;
    group.height = r.height;
    group.title_height = g->TitleHeight();
    group.hue_shift = r.hue_shift;
    group.plate = g->PlateColor();
}

// A slider, inside the current group unless its track is a panel track.
void LayoutPass::PlaceSlider(LayoutRecord& r, int base, bool hidden, ThemedWidget*) {
    // Inside a group, the position is relative to the group's corner and below its title, and the
    // below-group offset is ignored. With the group at (20, 40), a title height of 18 and r.y = 5,
    // y becomes 63.
    int x = r.x, y = base + r.y;
    if (PanelTrackStyle(r.style)) {
        x = r.x;
        y = r.y;
    } else if (group.present) {
        x = group.x + r.x;
        y = group.y + group.title_height + r.y;
    }
    // Tracks keep the theme's own colours (a red track stays red in
    // a tinted group); a panel that wants a tint calls SetTrack.
    const double hue = 0.0;
    ThemedSlider* s = r.slider();
    if (!s) {
        auto made = std::make_unique<ThemedSlider>(wm);
        if (!made->CreateSlider(panel, theme, r.style, x, y, hue, hidden, r.name)) return;
        made->SetValueLabel(ValueLabelOfKind(r.sub));
        r.slot.control = std::move(made);
    } else {
        // An existing slider is moved, its track is reset and its visibility is applied. Its value
        // label is left as it was made.
        s->MoveWidget(x, y);
        s->SetTrack(theme, r.style, hue);
        ApplyVisibility(s, hidden);
    }
}

// A push button on its family's plate pictures.
void LayoutPass::PlacePushButton(LayoutRecord& r, int base, bool hidden, ThemedWidget* existing) {
    // Pictures, label font, colours and text are set before Create, so a new button is created
    // already themed. A button is inside the group only if its top-left point is in the group's
    // rectangle.
    const int x = r.x, y = base + r.y;
    const PushButtonPlateTheme* plate = PlateOf(theme, r.family);
    ThemedWidget* w = existing;
    const bool fresh = !w;
    std::unique_ptr<ThemedWidget> made;
    if (fresh) {
        made = std::make_unique<ThemedWidget>(wm);
        w = made.get();
    }
    if (plate) {
        w->SetWidgetPictures(plate->pictures);
        // The plate's label font is resolved with "ProgramDefault" as the fallback.
        w->SetLabelFont(ThemeFont(wm, plate->label_font, NamedFontOr(wm, panel, "ProgramDefault")));
        w->SetLabelColors(plate->label, plate->label_high, plate->label_disabled);
    }
    w->SetBaseColor(group.Contains(x, y) ? group.plate : panel_background);
    w->SetWidgetText(ButtonKindLabel(r.sub));
    if (fresh) {
        // The height comes from the plate pictures, or 24 without them, and the width is at least
        // 1. If Create fails, the new widget is destroyed with `made` and the slot stays empty.
        const int h = plate && plate->pictures.height() > 0 ? plate->pictures.height() : 24;
        if (!w->Create(panel, WidgetKind::PushButton, x, y, std::max(1, r.width), h, hidden, false, false, r.name))
            return;
        r.slot.control = std::move(made);
    } else {
        w->MoveWidget(x, y);
        // Only a positive, changed width resizes the button, and its height is kept.
        if (r.width > 0 && r.width != w->width()) w->ResizeWidget(r.width, w->height());
        ApplyVisibility(w, hidden);
    }
}

// A button drawn with one of the theme's pictures.
void LayoutPass::PlacePictureButton(LayoutRecord& r, int base, bool hidden, ThemedWidget* existing) {
    const int x = r.x, y = base + r.y;
    ThemedWidget* w = existing;
    std::unique_ptr<ThemedWidget> made;
    if (!w) {
        made = std::make_unique<ThemedWidget>(wm);
        w = made.get();
    }
    // When the theme lacks the picture, the widget keeps whatever pictures it had. A new one is
    // then created 24 by 24 instead of 0 by 0.
    auto it = theme.pictures.find(r.style);
    if (it != theme.pictures.end()) w->SetWidgetPictures(it->second);
    w->SetBaseColor(group.Contains(x, y) ? group.plate : panel_background);
    if (made) {
        const bool has = it != theme.pictures.end();
        if (!w->Create(panel, WidgetKind::Picture, x, y, has ? 0 : 24, has ? 0 : 24, hidden, false, false,
                       r.name))
            return;
        r.slot.control = std::move(made);
    } else {
        w->MoveWidget(x, y);
        ApplyVisibility(w, hidden);
    }
}

// A check box; the plate styles sit on the current group's bottom edge.
void LayoutPass::PlaceCheckBox(LayoutRecord& r, int below, bool hidden, ThemedWidget* existing) {
    // Out-of-range styles are clamped to the nearest valid style. Styles 0..4 inside a group take
    // x from the group's left edge and are pinned to its bottom edge.
    const int style = std::clamp(r.style, 0, kCheckStyleCount - 1);
    const bool plate_bottom = style <= 4 && group.present;
    int x = r.x, y = below + r.y;
    if (plate_bottom) x = group.x + r.x;
    ThemedWidget* w = existing;
    std::unique_ptr<ThemedWidget> made;
    if (!w) {
        made = std::make_unique<ThemedWidget>(wm);
        w = made.get();
    }
    const bool own = (r.kind_flags & kLayoutOwnFont) != 0;
    const CheckBoxPictures& pics = theme.check_styles[size_t(style)];
    w->SetWidgetPictures(pics);
    // With kLayoutOwnFont, an empty font name resolves to font 0. Otherwise the label uses
    // "ProgramDefaultSmall".
    w->SetLabelFont(NamedFontOr(wm, panel, own ? std::string_view(r.font) : "ProgramDefaultSmall"));
    // Pictures without a strip template use the default grey for disabled labels.
    const Color disabled = pics.strip_template.empty() ? kDefaultLabelDisabled : pics.disabled_text;
    // A plate-bottom box always takes the group plate, even when its own point lies outside the
    // group.
    const Color base = (plate_bottom || group.Contains(x, y)) ? group.plate : panel_background;
    // Default label colours that read on the colour under the label.
    const bool dark = IsDark(base);
    const Color def = dark ? kDefaultLabelOnDark : kDefaultLabel;
    const Color def_high = dark ? kDefaultLabelHighOnDark : kDefaultLabelHigh;
    // Record colours are used only with kLayoutOwnFont, and each falls back separately to the
    // default for the base colour.
    if (own)
        w->SetLabelColors(platform::IsColor(r.color) ? r.color : def,
                          platform::IsColor(r.color2) ? r.color2 : def_high, disabled);
    else
        w->SetLabelColors(def, def_high, disabled);
    w->SetBaseColor(base);
    if (made) {
        // Created at its place; a plate-bottom box is then aligned
        // with the group's bottom edge once its height is known.
        if (!w->Create(panel, WidgetKind::Check, x, y, 0, 0, true, false, style >= 15, r.name)) return;
        w->SetWidgetText(r.text);
        r.slot.control = std::move(made);
    } else {
        w->SetWidgetText(r.text);
    }
    // The height is known only after Create and SetWidgetText. A group at y 40 with height 200 and
    // a 20-pixel box puts the box at y 220.
    if (plate_bottom) y = group.y + group.height - w->height();
    w->MoveWidget(x, y);
    ApplyVisibility(w, hidden);
}

// A drop-down button and its list.
void LayoutPass::PlaceDropDown(LayoutRecord& r, int base, bool hidden, ThemedWidget*) {
    // Both drop-down kinds come here. The base colour is set only when the list is made, so
    // re-placing does not follow a later group plate.
    const int x = r.x, y = base + r.y;
    ThemedList* l = r.list();
    if (!l) {
        auto made = std::make_unique<ThemedList>(wm);
        made->SetBaseColor(group.Contains(x, y) ? group.plate : panel_background);
        if (!made->CreateList(panel, theme, r.style, x, y, std::max(1, r.width), hidden, true, r.name)) return;
        r.slot.control = std::move(made);
    } else {
        l->SetListStyle(theme, r.style);
        l->MoveList(x, y);
        ApplyVisibility(l, hidden);
    }
}

// A decoration picture; a missing picture is skipped.
void LayoutPass::PlaceDecoration(LayoutRecord& r, int base, bool hidden, ThemedWidget* existing) {
    // With no existing control and no such picture, nothing is made or stored. An existing control
    // whose picture has gone keeps its old picture but is still moved.
    const int x = r.x, y = base + r.y;
    auto it = theme.decorations.find(r.style);
    ThemedWidget* w = existing;
    if (!w) {
        if (it == theme.decorations.end()) return;  // no such picture: skipped
        auto made = std::make_unique<ThemedWidget>(wm);
        made->SetWidgetPicture(it->second);
        if (!made->Create(panel, WidgetKind::Decoration, x, y, 0, 0, hidden)) return;
        r.slot.control = std::move(made);
    } else {
        if (it != theme.decorations.end()) w->SetWidgetPicture(it->second);
        w->MoveWidget(x, y);
        ApplyVisibility(w, hidden);
    }
}

// Drawn straight onto the panel, so no control is kept and the hidden flag is ignored.
void LayoutPass::PlaceText(LayoutRecord& r, int base, bool, ThemedWidget*) {
    DrawPanelText(wm, panel, r.x, base + r.y, r.font, r.text, r.color);
    drew = true;
}

// Drawn each run like text, with no control kept.
void LayoutPass::PlaceFramedBox(LayoutRecord& r, int base, bool, ThemedWidget*) {
    DrawFramedBox(wm, panel, r, base + r.y);
    drew = true;
}

// A missing or empty picture draws nothing but still marks the pass as drawn.
void LayoutPass::PlacePicture(LayoutRecord& r, int base, bool, ThemedWidget*) {
    DrawStoredPicture(wm, theme, panel, r, base + r.y);
    drew = true;
}

using PlaceFn = void (LayoutPass::*)(LayoutRecord&, int, bool, ThemedWidget*);

// Indexed by record kind.
constexpr PlaceFn kPlace[] = {
    nullptr,
    &LayoutPass::PlaceGroup,          // kLayoutGroup
    &LayoutPass::PlaceSlider,         // kLayoutSlider
    &LayoutPass::PlacePushButton,     // kLayoutPushButton
    &LayoutPass::PlacePictureButton,  // kLayoutPictureButton
    &LayoutPass::PlaceCheckBox,       // kLayoutCheckBox
    &LayoutPass::PlaceDropDown,       // kLayoutDropDownWithList
    &LayoutPass::PlaceDropDown,       // kLayoutDropDown
    &LayoutPass::PlaceGroup,          // kLayoutGroup2
    &LayoutPass::PlaceText,           // kLayoutText
    &LayoutPass::PlaceDecoration,     // kLayoutDecoration
    &LayoutPass::PlaceFramedBox,      // kLayoutFramedBox
    &LayoutPass::PlacePicture,        // kLayoutPicture
};
// With its 13 entries, this also fixes kLayoutPicture at 12, the bound RunLayout checks before
// indexing.
static_assert(std::size(kPlace) == kLayoutPicture + 1);

}  // namespace

// ---------------------------------------------------------------------------
// The interpreter

int RunLayout(WindowManager& wm, const Theme& theme, WindowId panel, std::span<LayoutRecord> table) {
    // Starts with no group and nothing drawn.
    LayoutPass pass{wm, theme, panel, theme.panel_frame.background, {}};
    for (LayoutRecord& r : table) {
        // A zero record ends the walk. Kinds outside 1..12 are skipped without ending it.
        if (r.kind_flags == 0) break;
        const int kind = r.kind();
        if (kind < 1 || kind > 12) continue;
        const bool hidden = r.hidden();
        // kLayoutBelowGroup offsets y by the current group's bottom edge. With no group yet, the
        // offset is 0.
        const int base = (r.kind_flags & kLayoutBelowGroup) ? pass.group.y + pass.group.height : 0;
        // A control whose window died with its panel, or that lives in another
        // panel, is made again.
        if (ThemedWidget* old = r.slot.control.get(); old && (old->parent() != panel || !wm.IsAlive(old->id())))
            r.slot.control.reset();
        (pass.*kPlace[kind])(r, base, hidden, r.slot.control.get());
    }
    // Always returns 0, whether or not controls could be made.
    if (pass.drew) wm.Present(panel);
    return 0;
}

// The name is passed on to Create when the control is made.
LayoutRecord Named(LayoutRecord record, std::string name) {
    record.name = std::move(name);
    return record;
}

// Uses the current manager and theme, and does nothing, returning 0, if either is missing. The
// shared pointer keeps the theme alive for the whole walk.
int RunLayout(WindowId panel, std::span<LayoutRecord> table) {
    WindowManager* wm = WindowManager::Current();
    std::shared_ptr<const Theme> theme = CurrentTheme();
    if (!wm || !theme) return 0;
    return RunLayout(*wm, *theme, panel, table);
}

// Counts records up to the first zero kind_flags. The array must end with such a record, for
// example LayoutEnd(). A null table returns 0.
int RunLayout(WindowId panel, LayoutRecord* table) {
    if (!table) return 0;
    size_t n = 0;
    while (table[n].kind_flags != 0) ++n;
    return RunLayout(panel, std::span<LayoutRecord>(table, n));
}

// Controls are only hidden, not destroyed, so a later RunLayout re-places and re-shows the same
// controls.
void HideLayout(std::span<LayoutRecord> table) {
    for (LayoutRecord& r : table) {
        if (r.kind_flags == 0) break;
        if (ThemedWidget* w = r.widget()) w->HideWidget();
    }
}

// The panel is always cleared to the frame background first. If there is neither a plate nor a
// frame, or the client area is empty, that clear is the whole result.
void DrawPanelBackground(WindowManager& wm, const Theme& theme, WindowId panel, std::string_view function,
                         bool frame) {
    const WindowFrameTheme& f = theme.panel_frame;
    int w = 0, h = 0;
    wm.GetClientSize(panel, &w, &h);
    wm.ClearWindow(panel, f.background);
    std::optional<ThemeBitmap> plate;
    if (!function.empty()) plate = theme.LoadPicture("CONTROLPLATES:" + Upper(function));
    const bool has_plate = plate && !plate->empty();
    if ((!has_plate && !frame) || w <= 0 || h <= 0) return;
    ThemeBitmap all = ThemeBitmap::Blank(w, h);
    if (all.empty()) return;
    // Every pixel is filled with the background as blue, green, red bytes, so untiled areas match
    // the cleared window.
    for (int y = 0; y < h; ++y) {
        uint8_t* d = all.Row(y);
        for (int x = 0; x < w; ++x) {
            d[x * 3] = uint8_t(platform::BlueOf(f.background));
            d[x * 3 + 1] = uint8_t(platform::GreenOf(f.background));
            d[x * 3 + 2] = uint8_t(platform::RedOf(f.background));
        }
    }
    // The plate is tiled first, so the frame pieces are drawn over it.
    if (has_plate) TileBitmap(all, *plate, 0, 0, w, h);
    if (frame) {
        // Corners at the corners, strips tiled between them; the top edge
        // uses the separate top pieces.
        const ThemeBitmap& tl = f.top_left.empty() ? f.upper_left : f.top_left;
        const ThemeBitmap& tr = f.top_right.empty() ? f.upper_right : f.top_right;
        const ThemeBitmap& ts = f.top_strip.empty() ? f.upper_strip : f.top_strip;
        // The side strips fill the height between the tallest top piece and the tallest bottom
        // piece. Top pieces 10, 8 and 12 high, for example, start the sides at 12.
        const int top = std::max({tl.height, ts.height, tr.height});
        const int bottom = std::max({f.lower_left.height, f.lower_strip.height, f.lower_right.height});
        TileBitmap(all, ts, tl.width, 0, w - tl.width - tr.width, ts.height);
        // Corners are pasted after the strips, so they cover the strip ends.
        PasteBitmap(all, tl, 0, 0);
        PasteBitmap(all, tr, w - tr.width, 0);
        TileBitmap(all, f.middle_left, 0, top, f.middle_left.width, h - top - bottom);
        TileBitmap(all, f.middle_right, w - f.middle_right.width, top, f.middle_right.width, h - top - bottom);
        TileBitmap(all, f.lower_strip, f.lower_left.width, h - f.lower_strip.height,
                 w - f.lower_left.width - f.lower_right.width, f.lower_strip.height);
        PasteBitmap(all, f.lower_left, 0, h - f.lower_left.height);
        PasteBitmap(all, f.lower_right, w - f.lower_right.width, h - f.lower_right.height);
    }
    // The whole composed bitmap replaces the cleared window in one draw.
    wm.DrawPixels(panel, 0, 0, w, h, all.bits.data());
}

}  // namespace pv::ui
