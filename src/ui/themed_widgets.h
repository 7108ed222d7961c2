// Themed widgets: the bitmap push buttons, picture buttons, check boxes and
// radio buttons, sliders with value labels, drop-down lists, group plates and
// decorations that function panels show instead of plain library controls.
//
// Every widget is one caller-side object that owns one library control (an
// owner-drawn button or cell) and draws it from theme pictures (theme.h).
// Drawing happens in the control's owner-draw request on the UI thread (and
// right after a change, on the thread that made it): the widget composes its
// picture in its back buffer, copies it into the control's surface and draws
// its label over it. Values are set and read from the EditorThread; every
// field the drawing reads is guarded by the widget's own lock, which is never
// held while calling the window manager or a cross-thread platform call.
//
// Destroying a widget object destroys its control(s).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/theme.h"
#include "ui/window_manager.h"

namespace pv::ui {

enum class WidgetKind {
    Picture,     // a button drawn from one picture set (four-state or toggle)
    PushButton,  // a stretchable three-part button with a centred text label
    Check,       // check box or radio button: a state picture and a text label
    Slider,
    DropDown,    // the button of a drop-down list
    Plate,       // a group plate
    Decoration,  // a picture that does nothing
};

struct WidgetState;  // shared with the control's callbacks

class ThemedWidget {
public:
    explicit ThemedWidget(WindowManager& wm);
    virtual ~ThemedWidget();
    ThemedWidget(const ThemedWidget&) = delete;
    ThemedWidget& operator=(const ThemedWidget&) = delete;

    // Creates the control in `parent` (a window). Picture, PushButton, Check
    // and DropDown make an owner-drawn button ("checkbox" for Check, and for
    // Picture when `checkable`, so that clicks toggle the checked flag; Check
    // with `radio` makes a radio button); Plate and Decoration make a cell.
    // A width or height of 0 is taken from the pictures (set them first).
    bool Create(WindowId parent, WidgetKind kind, int x, int y, int width, int height, bool hidden,
                bool checkable = false, bool radio = false, std::string_view name = {});

    WindowId id() const { return id_; }
    WidgetKind kind() const { return kind_; }
    WindowId parent() const { return parent_; }
    int x() const { return x_; }
    int y() const { return y_; }
    int width() const;
    int height() const;
    // Whether the widget was last shown (not hidden) by its owner.
    bool shown() const { return shown_; }

    // Widget operations.
    virtual void ShowWidget();
    virtual void HideWidget();
    virtual void MoveWidget(int x, int y);
    int WasWidgetPressed();  // read and clear the library button's pressed flag
    bool IsWidgetChecked();
    void SetWidgetChecked(bool checked);  // also repaints
    void PressWidget();                   // marks pressed and runs the click function
    void EnableWidget(bool enabled);
    bool IsWidgetEnabled() const;
    // Sets the label (at most 260 characters are kept). A check-style widget
    // is resized to the picture width plus the text width and to the larger
    // of the picture and text heights.
    void SetWidgetText(std::string_view text);
    std::string GetWidgetText() const;
    // One operation per picture set; each repaints. A picture set that has
    // its own checked picture (toggle) makes a picture-only widget.
    void SetWidgetPictures(const FourStatePictures& p);
    void SetWidgetPictures(const TogglePictures& p);
    void SetWidgetPictures(const CheckBoxPictures& p);
    // Three-part pictures: the middle pictures are widened to the widget's
    // width (they are rebuilt when the width changes). False when the width
    // leaves no middle and the strip pictures exist (nothing is made).
    bool SetWidgetPictures(const ThreePartPictures& p);
    void SetWidgetPictures(const LabelPictures& p);
    // A single picture (decorations, plates' tiles).
    void SetWidgetPicture(const ThemeBitmap& p);
    // Label font and colours; base colour and optional background pattern.
    void SetLabelFont(FontId font);
    void SetLabelColors(Color normal, Color high, Color disabled);
    void SetBaseColor(Color base);
    void SetBackgroundPattern(const ThemeBitmap& pattern);
    // Resizes the widget (rebuilds the back buffer and the middle pictures).
    void ResizeWidget(int width, int height);
    // Click function of the library button.
    void SetClickFunction(ClickFn fn);
    // Draws the widget now (from any thread but the UI thread's own drawing).
    void Repaint();

protected:
    WindowManager& wm_;
    std::shared_ptr<WidgetState> st_;
    WindowId id_ = 0;
    WindowId parent_ = 0;
    WidgetKind kind_ = WidgetKind::Picture;
    int x_ = 0, y_ = 0;
    bool shown_ = false;
    platform::Handle Handle() const;
};

// ---------------------------------------------------------------------------
// Sliders

// Value from a pixel x: x is clamped to [zero, zero + width - 1]; the first
// pixel gives 0, the last steps - 1, any other (x - zero) * steps / width
// rounded to the nearest integer (ties to even), limited to [0, steps - 1].
int SliderValueFromPixel(int x, int zero, int width, int steps);
// Handle position of a value: 0 -> zero, steps - 1 -> zero + width - 1,
// otherwise width * value / steps rounded to the nearest (ties to even) plus
// zero, limited to zero + width - 1.
int SliderPixelFromValue(int value, int zero, int width, int steps);
// One colour of the handle blended over the track through mask m:
// floor(track * (m + 1) / 256) + floor(handle * (256 - m) / 256); mask 0
// shows the handle, 255 the track.
inline int BlendHandleChannel(int track, int handle, int m) {
    return track * (m + 1) / 256 + handle * (256 - m) / 256;
}

// What a value label shows: the caption at the left, the value text at the
// right (empty: none).
struct SliderLabel {
    std::string caption;
    std::string value;
};
using ValueLabelFn = std::function<SliderLabel(int value)>;

// The value-label function of a layout value-label kind (0 ... 43). `mode`
// chooses between the captions a kind has (0 the first; an owning panel
// sets its mode), e.g. kind 0: 0 "Color", 1 "Red"; kind 13: 0 "Y
// (Luminance)" with "%.3f" of value / 255. Unknown kinds show the value only.
ValueLabelFn ValueLabelOfKind(int kind, int mode = 0);
// How many captions a kind has (at least 1).
int ValueLabelModes(int kind);

class ThemedSlider : public ThemedWidget {
public:
    explicit ThemedSlider(WindowManager& wm);
    ~ThemedSlider() override;

    // Creates the slider from a track style at (x, y) plus the track's window
    // offset; its size is the track picture's. `hue_shift` tints the track
    // pictures (0: the theme's own colours).
    bool CreateSlider(WindowId parent, const Theme& theme, int track_style, int x, int y, double hue_shift,
                      bool hidden, std::string_view name = {});
    // Re-applies the track style's pictures (a later layout run).
    void SetTrack(const Theme& theme, int track_style, double hue_shift);

    int GetSliderValue() const;
    // Limited to [0, steps - 1]; repaints.
    void SetSliderValue(int value);
    // The value a pixel x of the widget maps to becomes the value; repaints.
    void SetHandleFromMouse(int x);
    // At least 1; the value is limited to the new range.
    void SetSliderSteps(int steps);
    int GetSliderSteps() const;
    // Read and clear: the user moved the handle since the last call.
    bool WasSliderChanged();

    void SetValueLabel(ValueLabelFn fn);
    // Label colours: the first normally, the second while the handle is hot
    // (the pointer over it or dragging it). Defaults (196, 200, 208) and white.
    void SetValueLabelColors(Color normal, Color hot);
    // The handle's x position in the widget and the track's zero and width.
    int HandleX() const;
    int TrackZero() const;
    int TrackWidth() const;
    // The slider's window offset inside its parent (from the track style).
    int OffsetX() const { return offset_x_; }
    int OffsetY() const { return offset_y_; }
    void MoveWidget(int x, int y) override;

private:
    int offset_x_ = 0, offset_y_ = 0;
};

// ---------------------------------------------------------------------------
// Drop-down lists

class ThemedList : public ThemedWidget {
public:
    explicit ThemedList(WindowManager& wm);
    ~ThemedList() override;

    // The button (combo three-part pictures and the style's fonts and
    // colours) at (x, y), `width` wide, and its hidden pop-up list window.
    // With `copy_text` choosing an item puts its text on the button.
    bool CreateList(WindowId parent, const Theme& theme, int style, int x, int y, int width, bool hidden,
                    bool copy_text = true, std::string_view name = {});
    // Re-applies the pictures, fonts and colours of a style.
    void SetListStyle(const Theme& theme, int style);

    // Appends an entry and grows the list to entries x item height + 4.
    void AddListEntry(std::string_view text);
    // 0 ... count - 1; false otherwise.
    bool SelectListEntry(int index);
    // The current item (-1 when none).
    int GetListEntry() const;
    std::string GetListEntryText(int index) const;
    int ListEntryCount() const;
    // Read and clear: the user chose an item since the last call.
    bool WasListChanged();
    // Shows the pop-up list above the button (on top of the panel's other
    // controls) / hides it.
    void OpenList();
    bool IsListOpen() const;
    // Hides the list and frees its entries.
    void CloseList();
    void HideListWindow();
    // Moves the button; the list follows.
    void MoveList(int x, int y);
    void MoveWidget(int x, int y) override { MoveList(x, y); }
    void HideWidget() override;

    int ItemHeight() const;
    void SetItemHeight(int height);
    // The pop-up window's size and place (tests).
    platform::Rect ListRect() const;
    WindowId ListWindow() const { return list_window_; }
    // Chooses an item as a click on it would (UI thread or tests).
    void ChooseEntry(int index);

    struct ListState;  // shared with the button's and the list's callbacks

private:
    void DrawList();
    void PlaceList();
    std::shared_ptr<ListState> ls_;
    WindowId list_window_ = 0;
};

// ---------------------------------------------------------------------------
// Group plates

class ThemedGroup : public ThemedWidget {
public:
    explicit ThemedGroup(WindowManager& wm);
    ~ThemedGroup() override;

    // A plate of width x height at (x, y) drawn from the GROUP frame (or
    // GROUPALT when `alternative`) with its title band; with `header` the
    // theme's group header pictures, hue-shifted, as picture buttons at the
    // plate's right edge.
    bool CreateGroup(WindowId parent, const Theme& theme, int x, int y, int width, int height, bool header,
                     bool alternative, double hue_shift, bool hidden);
    // Moves, resizes and re-skins the plate (a later layout run).
    void Place(const Theme& theme, int x, int y, int width, int height);
    void SetTitle(std::string_view title, Color color);
    std::string Title() const;
    int TitleHeight() const { return title_height_; }
    int PlateWidth() const { return width_; }
    int PlateHeight() const { return height_; }
    // The header's picture buttons (null without a header).
    ThemedWidget* HeaderLeft() { return header_left_.get(); }
    ThemedWidget* HeaderRight() { return header_right_.get(); }
    Color PlateColor() const { return plate_color_; }

    void ShowWidget() override;
    void HideWidget() override;
    void MoveWidget(int x, int y) override;

private:
    void BuildPlate(const Theme& theme);
    void PlaceHeader();
    int width_ = 0, height_ = 0;
    int title_height_ = 0;
    bool alternative_ = false;
    bool header_ = false;
    double hue_shift_ = 0;
    Color plate_color_ = 0;
    std::unique_ptr<ThemedWidget> header_left_, header_right_;
};

// A font from a FontSpec (or a registered font's name), registered once with
// the manager; `fallback` when the font spec is empty.
FontId ThemeFont(WindowManager& wm, std::string_view spec, FontId fallback = 0);

}  // namespace pv::ui
