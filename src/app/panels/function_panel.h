// The frame every function panel shares: its window beside the picture,
// filled with the theme's plate, the block of controls every panel carries
// (Reset, Done, Cancel, "Usage Tips", "Show Instructions" and the three
// views Working / Original / Unchanged), and the wait for the next event of
// the panel or of the picture under it.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "app/editor/editor_document.h"
#include "app/windows/general_settings_panel.h"
#include "ui/layout_table.h"
#include "ui/theme.h"
#include "ui/window_manager.h"

namespace pv::app {

// What a panel needs from the editor.
struct PanelHost {
    ui::WindowManager& wm;
    ui::WindowId main_window = 0;
    EditorDocument& doc;
    const ui::Theme& theme;
    ImageArea area;
    PopupHelpFn popup;  // may be empty: "Usage Tips" then does nothing
    // The editor's message box (text, caption, style); may be empty.
    std::function<int(const std::string&, const std::string&, unsigned)> message;
    // Throws away clicks on the tool strip: a function cannot be started
    // while another one is open. May be empty.
    std::function<void()> drop_tool_clicks;
};

// What a panel asks the editor to do when it ends: on Done, the change of
// the WorkImage, recorded as one undo step of that name (`size_changes`:
// the change gives the picture another size).
struct PanelOutcome {
    bool done = false;
    std::string step;
    std::function<void(WorkImage&)> apply;
    // The change gives the picture another size (the view is fitted again).
    bool size_changes = false;
    // Above 0: the document's new print resolution, also when nothing else
    // changes (no undo step for it).
    int resolution = 0;
    // Shown while `apply` runs (empty: nothing shown).
    std::string wait_text;
};

// The answer to closing the main window while a panel is open.
inline constexpr char kExitFunctionFirstText[] = "Please exit the current function and Close from the Quit Edit box";
inline constexpr char kExitFunctionFirstCaption[] = "Close Program";

enum class PanelView { Working = 0, Original = 1, Unchanged = 2 };

// What the shared block reports after an event.
enum class PanelEvent { None, Reset, Done, Cancel, ViewChanged };

class FunctionPanel {
public:
    static constexpr int kWidth = 254;
    // The panel checks its controls this often while the user drags a slider
    // or the mouse over the picture.
    static constexpr int kPollMs = 40;

    // Where the panel's window goes and where its shared block sits.
    struct Shape {
        int width = kWidth;
        int height = 0;  // 0: the height of the panel area beside the picture
        bool floating = false;  // a captioned tool window instead of the side panel
        int views_y = -1;       // -1: at the bottom of a side panel
        int options_y = -1;
        int buttons_y = -1;
        // Panels that do not preview a change of the pixels (crop, border,
        // resize) have no image views; some have no Reset and an Accept in
        // place of Done.
        bool views = true;
        bool reset = true;
        int done_kind = 2;  // ui::kButtonDone
    };

    // `plate`: the function's name in "CONTROLPLATES:" (e.g. "LEVELS").
    // `tips_popup`/`instructions_popup`: pop-up help ids of its documents.
    FunctionPanel(PanelHost& host, std::string caption, std::string plate, int tips_popup, int instructions_popup,
                  const Shape& shape);
    FunctionPanel(PanelHost& host, std::string caption, std::string plate, int tips_popup, int instructions_popup)
        : FunctionPanel(host, std::move(caption), std::move(plate), tips_popup, instructions_popup, Shape{}) {}
    ~FunctionPanel();
    FunctionPanel(const FunctionPanel&) = delete;
    FunctionPanel& operator=(const FunctionPanel&) = delete;

    bool ok() const { return window_ != 0; }
    ui::WindowId window() const { return window_; }
    ui::WindowManager& wm() { return host_.wm; }
    EditorDocument& doc() { return host_.doc; }
    const ui::Theme& theme() const { return host_.theme; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Clears the panel to its plate and runs the function's tables, then the
    // shared block at the bottom. Hidden tables are hidden first.
    void Layout(std::span<ui::LayoutRecord> function_table, std::span<ui::LayoutRecord> hidden_table = {});
    // The same with several tables of each.
    void Layout(const std::vector<std::span<ui::LayoutRecord>>& shown_tables,
                const std::vector<std::span<ui::LayoutRecord>>& hidden_tables);
    // Shows the panel (after its first layout).
    void Show();
    // The control of a record of the shared block (CommonRecord), null
    // before the first layout.
    ui::ThemedWidget* CommonWidget(int record) {
        return record >= 0 && size_t(record) < common_.size() ? common_[size_t(record)].widget() : nullptr;
    }

    // Waits for the next event of the panel or the picture (or the poll
    // tick). False when the panel's window died or the program is closing.
    bool Wait();
    // Reads the shared block: Reset, Done, Cancel (also the window's close),
    // a view change; "Usage Tips" and "Show Instructions" are handled here.
    // Escape is Cancel and Enter is Done when they reach the panel (or the
    // main window, which receives the keys typed on controls). Closing the
    // main window is answered with a message; the panel stays open.
    PanelEvent Poll();
    PanelView view() const { return view_; }
    // Back to the working view (any change of a control does this).
    void SetWorkingView();

    // Shows the view the radio buttons ask for: the working preview is drawn
    // by `preview`, the original picture and the unchanged one here.
    void ShowView(const std::function<void()>& preview);

private:
    PanelHost& host_;
    std::string plate_;
    int tips_popup_, instructions_popup_;
    ui::WindowId window_ = 0;
    int width_ = kWidth;
    int height_ = 0;
    std::vector<ui::LayoutRecord> common_;
    PanelView view_ = PanelView::Working;
    bool raise_pending_ = false;
};

// Indices of the shared block's records.
enum CommonRecord {
    kCommonGroup = 0,
    kCommonWorking,
    kCommonOriginal,
    kCommonUnchanged,
    kCommonInstructions,
    kCommonTips,
    kCommonReset,
    kCommonDone,
    kCommonCancel,
};

// A picture drawn by the panel itself (a histogram): an owner-drawn cell
// that shows the last bitmap given to it.
class PictureCell {
public:
    PictureCell(ui::WindowManager& wm, ui::WindowId parent, int x, int y, int width, int height);
    ~PictureCell();
    PictureCell(const PictureCell&) = delete;
    PictureCell& operator=(const PictureCell&) = delete;
    // Bottom-up BGR rows padded to 4 bytes, width x height.
    void SetPicture(std::vector<uint8_t> bits);
    int width() const { return width_; }

    struct State;  // shared with the cell's draw callback

private:
    ui::WindowManager& wm_;
    ui::WindowId id_ = 0;
    int width_, height_;
    std::shared_ptr<State> st_;
};

// Labels of the panels' check boxes and radio buttons on the dark plates.
inline constexpr ui::Color kPanelLabel = platform::Rgb(214, 218, 228);
inline constexpr ui::Color kPanelLabelHigh = platform::Rgb(255, 255, 255);
// A check box or radio button with the panels' label font and colours.
ui::LayoutRecord PanelCheckBox(int x, int y, int style, std::string label, int flags = 0);

// Draws a 256 x 100 histogram plot (the given bar heights, one colour per
// set) into a width x 100 bitmap, bottom-up BGR rows: every column shows
// the tallest bar of the bins it covers.
std::vector<uint8_t> DrawHistogramPlot(int width, const std::vector<std::array<int, 256>>& bars,
                                       const std::vector<ui::Color>& colours, ui::Color background);

}  // namespace pv::app
