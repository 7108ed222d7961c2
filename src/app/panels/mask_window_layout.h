// Styles and control helpers shared by the mask window and its tools (the
// "Draw Mask" window, the "Advanced Mask Menu" and their brush editors).
#pragma once

#include <string>
#include <vector>

#include "ui/layout_table.h"
#include "ui/themed_widgets.h"

namespace pv::app::mask_layout {

// Theme styles of the check boxes, radio buttons and slider tracks.
inline constexpr int kCheck = 5;
inline constexpr int kRadio = 15;
inline constexpr int kTrack = 0;
// Group titles.
inline const ui::Color kTitle = platform::Rgb(230, 236, 248);

// A slider's value label: the caption and the value.
inline ui::ValueLabelFn Caption(std::string caption) {
    return [caption](int value) { return ui::SliderLabel{caption, std::to_string(value)}; };
}

// Whether the shown control of record i was pressed since the last look.
inline bool Pressed(std::vector<ui::LayoutRecord>& t, int i) {
    ui::ThemedWidget* w = t[size_t(i)].widget();
    return w && w->shown() && w->WasWidgetPressed();
}

inline bool Checked(std::vector<ui::LayoutRecord>& t, int i) {
    ui::ThemedWidget* w = t[size_t(i)].widget();
    return w && w->IsWidgetChecked();
}

inline void SetChecked(std::vector<ui::LayoutRecord>& t, int i, bool on) {
    if (ui::ThemedWidget* w = t[size_t(i)].widget()) w->SetWidgetChecked(on);
}

// A shown slider's new value, or -1.
inline int Moved(std::vector<ui::LayoutRecord>& t, int i) {
    ui::ThemedSlider* s = t[size_t(i)].slider();
    if (!s || !s->shown() || !s->WasSliderChanged()) return -1;
    return s->GetSliderValue();
}

}  // namespace pv::app::mask_layout
