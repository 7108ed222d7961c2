// The panel runner: the one loop every function panel runs in.
//
// A function supplies a `PanelDefinition` — its caption and plate, its
// layout tables, the bindings of its named controls to its parameters and a
// few optional hooks — and a `PanelSession` (document/panel_session.h) with
// its parameters and kernel. `RunPanel` does the rest: it builds the window
// beside the picture with the shared block (the three views, "Show
// Instructions", "Usage Tips", Reset, Done, Cancel), waits for events, moves
// every bound parameter when its control changes and every control when its
// parameter changes, shows or hides the tables as their conditions say,
// passes mouse events on the picture to the session, previews the visible
// area through the session, and ends the preview on every path. Escape
// cancels and Enter is Done; closing the main window while the panel is
// open is answered with a message; tool-strip clicks and menu commands
// other than Help are ignored while it runs.
//
// See docs/architecture.md, "Adding a function panel", for a worked example.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/panels/function_panel.h"
#include "document/panel_session.h"

namespace pv::app {

enum class BindingKind { Slider, Check, Radio, List, Edit, Button };

// One control of a panel's tables, found by its name (`ui::Named`), tied to
// a parameter through `get` and `set`. The runner calls `set` when the user
// changes the control and reads every `get` after each change, so a setter
// may move other parameters (a method choice that resets a slider) and the
// controls follow.
struct ControlBinding {
    BindingKind kind = BindingKind::Slider;
    std::string name;
    std::function<int()> get;
    std::function<void(int)> set;
    // Slider: the control's value is the parameter plus `offset`, in
    // 0 .. steps - 1 (steps 0 keeps the layout's range); `label` is its
    // value label (empty keeps the layout's).
    int steps = 0;
    int offset = 0;
    ui::ValueLabelFn label;
    // Radio: the parameter's value this button stands for; the buttons
    // bound to one parameter form a group.
    int value = 0;
    // List: its entries. Push button: its label (kept over every layout).
    std::vector<std::string> items;
    std::string text;
    // Button: what a press does, and (when set) its label by state, read
    // again whenever the panel wakes.
    std::function<void()> action;
    std::function<std::string()> text_of;
    // Edit: where the box goes in the panel, the table it is shown with
    // (its index in `PanelDefinition::tables`) and the accepted range; text
    // that is not a whole number in range leaves the parameter as it was.
    int x = 0, y = 0, width = 0, height = 22;
    int table = 0;
    int min = 0, max = 0;
    // Edit with text (BindText): the box shows `get_text` and hands what is
    // typed to `set_text`; `accepts` says which typed keys get in (all when
    // empty). `focus`: the box has the keyboard focus, its text selected,
    // when the panel opens.
    std::function<std::string()> get_text;
    std::function<void(const std::string&)> set_text;
    std::function<bool(char)> accepts;
    bool focus = false;
    // The control's tip, shown while the pointer rests on it (none when
    // empty).
    std::string tip;
};

// Makers. The pointer forms bind a field that outlives the panel run.
ControlBinding BindSlider(std::string name, std::function<int()> get, std::function<void(int)> set, int steps,
                          ui::ValueLabelFn label = {}, int offset = 0);
ControlBinding BindSlider(std::string name, int* field, int steps, ui::ValueLabelFn label = {}, int offset = 0);
ControlBinding BindCheck(std::string name, std::function<bool()> get, std::function<void(bool)> set);
ControlBinding BindCheck(std::string name, bool* field);
ControlBinding BindRadio(std::string name, std::function<int()> get, std::function<void(int)> set, int value);
ControlBinding BindRadio(std::string name, int* field, int value);
ControlBinding BindList(std::string name, std::function<int()> get, std::function<void(int)> set,
                        std::vector<std::string> items);
ControlBinding BindList(std::string name, int* field, std::vector<std::string> items);
// An edit box for a typed whole number (a size, an offset); it is created
// by the runner at (x, y), `width` wide, in the panel window, and shown with
// the first table (set `table` on the result for another).
ControlBinding BindEdit(std::string name, int x, int y, int width, std::function<int()> get,
                        std::function<void(int)> set, int min, int max);
ControlBinding BindEdit(std::string name, int x, int y, int width, int* field, int min, int max);
// An edit box of text, such as a decimal length ("2.54"): the setter reads
// what the user typed, the getter gives the text the box shows. While the
// user types, the box keeps the typed text as long as it says the same
// number as the getter's text; otherwise (a value limited, an empty box
// restored) the box is given the getter's text.
ControlBinding BindText(std::string name, int x, int y, int width, std::function<std::string()> get,
                        std::function<void(const std::string&)> set, std::function<bool(char)> accepts = {});
ControlBinding BindButton(std::string name, std::function<void()> action, std::string label = {});
// A button whose label says what a press will do now ("Undo" or "Redo").
ControlBinding BindStateButton(std::string name, std::function<void()> action, std::function<std::string()> label);

// A layout table and when it is shown (no condition: always). Tables are
// run in their order, before the shared block.
struct PanelTable {
    PanelTable(std::vector<ui::LayoutRecord> table, std::function<bool()> condition = {})
        : records(std::move(table)), shown(std::move(condition)) {}
    std::vector<ui::LayoutRecord> records;
    std::function<bool()> shown;
};

// What the runner hands to the hooks.
class PanelRun {
public:
    virtual ~PanelRun() = default;
    virtual FunctionPanel& frame() = 0;
    virtual EditorDocument& doc() = 0;
    // The control a table record of that name created (null before it was).
    virtual ui::LayoutRecord* Record(std::string_view name) = 0;
};

struct PanelDefinition {
    PanelDefinition(std::string caption_text, std::string plate_name, int tips, int instructions)
        : caption(std::move(caption_text)), plate(std::move(plate_name)), tips_popup(tips),
          instructions_popup(instructions) {}

    std::string caption;
    std::string plate;  // "CONTROLPLATES:" name; also the prefix of the shared block's names
    int tips_popup = 0;
    int instructions_popup = 0;
    FunctionPanel::Shape shape;
    std::vector<PanelTable> tables;
    std::vector<ControlBinding> bindings;

    // Optional hooks.
    // After the panel's first layout: cells of its own (a histogram plot).
    std::function<void(PanelRun&)> built;
    // After every refresh of the preview (redraws those cells).
    std::function<void(PanelRun&)> refreshed;
    // Once the panel is on the screen with its first preview (a pop-up that
    // explains the panel goes above it).
    std::function<void(PanelRun&)> shown;
    // When the panel ends, before its window goes (destroys those cells).
    std::function<void(PanelRun&)> closing;
    // Asked after every event: true ends the panel as Cancel does (a panel
    // that hands a command on to the editor).
    std::function<bool()> end_now;
    // Asked when Done is pressed: false keeps the panel open (the function
    // has told the user why).
    std::function<bool(PanelRun&)> accept;
};

// Runs the panel until Done, Cancel or the end of the program. On Done the
// outcome carries the session's change for the editor to record.
PanelOutcome RunPanel(PanelHost& host, PanelSession& session, PanelDefinition definition);

}  // namespace pv::app
