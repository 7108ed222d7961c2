// Themed group plates.
#include "ui/themed_widget_state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <mutex>

namespace pv::ui {

using platform::Rgb;
using namespace widget_draw;

// ---------------------------------------------------------------------------
// Group plates

ThemedGroup::ThemedGroup(WindowManager& wm) : ThemedWidget(wm) {}

// The two header picture widgets belong to the plate and are released here, before the other
// members and the base widget are torn down.
ThemedGroup::~ThemedGroup() {
    header_left_.reset();
    header_right_.reset();
}

// Composes the plate picture. The base colour fills everything and the title band colour covers
// the top band. Side strips are tiled down both edges, the bottom strip runs along the lower edge,
// and the corner is pasted last. For h = 100, a title height of 20 and a bottom 6 high, the band
// covers rows 0 to 19, the side strips rows 20 to 93 and the bottom rows 94 to 99.
void ThemedGroup::BuildPlate(const Theme& theme) {
    const NamedFrameTheme& f = alternative_ ? theme.group_alt : theme.group;
    // Sizes below 1 become 1, so a plate exists before a real size is set; when Blank refuses the
    // size, nothing changes.
    const int w = std::max(1, width_), h = std::max(1, height_);
    ThemeBitmap plate = ThemeBitmap::Blank(w, h);
    if (plate.empty()) return;
    const int band = std::min(f.title_height, h);
    Fill(plate, f.base, 0, 0, w, h);
    Fill(plate, f.base2, 0, 0, w, band);
    // Edges: the title band's own strips where the frame has them, the plain
    // strips below; the bottom along the lower edge and its right corner.
    const ThemeBitmap& lb = Or(f.left_strip_2a, f.left_strip);
    const ThemeBitmap& rb = Or(f.right_strip_2a, f.right_strip);
    if (band > 0) {
        TileBitmap(plate, lb, 0, 0, lb.width, band);
        TileBitmap(plate, rb, w - rb.width, 0, rb.width, band);
    }
    const int bottom_h = f.bottom.height;
    TileBitmap(plate, f.left_strip, 0, band, f.left_strip.width, h - band - bottom_h);
    TileBitmap(plate, f.right_strip, w - f.right_strip.width, band, f.right_strip.width, h - band - bottom_h);
    // The bottom strip stops short by the corner's width, so the corner pasted next fills the
    // lower right.
    TileBitmap(plate, f.bottom, 0, h - bottom_h, w - f.bottom_right.width, bottom_h);
    PasteBitmap(plate, f.bottom_right, w - f.bottom_right.width, h - f.bottom_right.height);
    {
        // Plate, size, base colour and text top are replaced in one locked step, so no reader sees
        // a plate with a stale size.
        std::lock_guard lock(st_->m);
        st_->plate = std::move(plate);
        st_->width = w;
        st_->height = h;
        st_->base = f.base;
        st_->parts.text_top = band;
    }
    title_height_ = f.title_height;
    plate_color_ = f.base;
}

// Puts the right header piece flush with the plate's right edge on its top line, and the left
// piece just left of it. With x 10, width 200 and a right piece 30 wide, the right piece goes to
// 180 and a left piece 40 wide to 140.
void ThemedGroup::PlaceHeader() {
    if (!header_right_) return;
    const int rx = x_ + width_ - header_right_->width();
    header_right_->MoveWidget(rx, y_);
    if (header_left_) header_left_->MoveWidget(rx - header_left_->width(), y_);
}

bool ThemedGroup::CreateGroup(WindowId parent, const Theme& theme, int x, int y, int width, int height, bool header,
                              bool alternative, double hue_shift, bool hidden) {
    if (id_) return false;
    width_ = width;
    height_ = height;
    alternative_ = alternative;
    header_ = header;
    hue_shift_ = hue_shift;
    BuildPlate(theme);
    {
        std::lock_guard lock(st_->m);
        // The small default font is used only when it is found; otherwise the state keeps its
        // font.
        const int small = wm_.FindFont("ProgramDefaultSmall");
        NamedFont rec;
        if (small >= 0 && wm_.GetFontRecord(small, &rec)) st_->font = rec.normal;
    }
    if (!Create(parent, WidgetKind::Plate, x, y, std::max(1, width), std::max(1, height), hidden)) return false;
    // Header pieces are made only when asked for and when the theme has a right piece; the left
    // piece is optional. Each is its own picture widget under the same parent, with no disabled
    // picture.
    if (header && !theme.group_header.right[0].empty()) {
        auto make = [&](const std::array<ThemeBitmap, 3>& pics) {
            FourStatePictures p{pics[0], pics[1], pics[2], {}};
            for (ThemeBitmap* b : {&p.normal, &p.high, &p.pressed}) ShiftHue(b, hue_shift);
            auto wdg = std::make_unique<ThemedWidget>(wm_);
            wdg->SetWidgetPictures(p);
            wdg->SetBaseColor(theme.group.base2);
            wdg->Create(parent, WidgetKind::Picture, x, y, 0, 0, hidden);
            return wdg;
        };
        header_right_ = make(theme.group_header.right);
        if (!theme.group_header.left[0].empty()) header_left_ = make(theme.group_header.left);
        PlaceHeader();
    }
    return true;
}

// Rebuilds the plate for the new size before moving the control, then moves the header pieces and
// repaints.
void ThemedGroup::Place(const Theme& theme, int x, int y, int width, int height) {
    width_ = width;
    height_ = height;
    x_ = x;
    y_ = y;
    BuildPlate(theme);
    if (id_) wm_.MoveControl(id_, x, y, std::max(1, width), std::max(1, height));
    PlaceHeader();
    Repaint();
}

void ThemedGroup::SetTitle(std::string_view title, Color color) {
    {
        std::lock_guard lock(st_->m);
        st_->text = std::string(title.substr(0, std::min<size_t>(title.size(), kMaxLabel)));
        st_->title_color = color;
    }
    Repaint();
}

std::string ThemedGroup::Title() const { return GetWidgetText(); }

// The header pieces are separate widgets, so showing and hiding is passed on to them.
void ThemedGroup::ShowWidget() {
    ThemedWidget::ShowWidget();
    if (header_left_) header_left_->ShowWidget();
    if (header_right_) header_right_->ShowWidget();
}

void ThemedGroup::HideWidget() {
    ThemedWidget::HideWidget();
    if (header_left_) header_left_->HideWidget();
    if (header_right_) header_right_->HideWidget();
}

// After the plate moves, the header pieces are placed again against its new position.
void ThemedGroup::MoveWidget(int x, int y) {
    ThemedWidget::MoveWidget(x, y);
    PlaceHeader();
}

}  // namespace pv::ui
