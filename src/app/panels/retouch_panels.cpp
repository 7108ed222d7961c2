/*
 * Builds and runs four retouching panels: dodge and burn, clone, undo brush and red-eye removal.
 * Each Run function makes a brush session on the document's work image and lays a hook over the
 * image window that passes mouse and key events to that session. It then fills a PanelDefinition
 * with layout tables and control bindings and runs it through RunPanel. For the first three
 * panels, keys are recorded in atomic flags and acted on at the next mouse pass through
 * KeyedSession. Every result goes through ApplyNow while the session is still alive.
 */
#include "app/panels/retouch_panels.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/panels/panel_runner.h"
#include "filters/red_eye_session.h"
#include "masks/retouch_sessions.h"

namespace pv::app {

using platform::Rgb;
using ui::LayoutRecord;

namespace {

// Numeric style codes handed through to the layout records; radio groups use kRadioStyle,
// independent check boxes kCheckStyle, and the brush sliders kTrackStyle with kValueOnly.
constexpr int kRadioStyle = 15;
constexpr int kCheckStyle = 5;
constexpr int kTrackStyle = 0;
constexpr int kValueOnly = 42;
constexpr int kTextButton = 11;
// Group titles and large notes use kTitle, framed-box captions kBoxCaption, and the small help
// lines kNote.
const ui::Color kTitle = Rgb(230, 236, 248);
const ui::Color kBoxCaption = Rgb(0xC7, 0xAB, 0x9E);
const ui::Color kNote = Rgb(214, 218, 228);

// The caption is captured by value, so the label function outlives the argument; for caption
// "Size" and value 37 it yields the pair {"Size", "37"}.
ui::ValueLabelFn Caption(std::string caption) {
    return [caption](int value) { return ui::SliderLabel{caption, std::to_string(value)}; };
}

// The group of the three brush sliders, `title` over it.
std::vector<LayoutRecord> BrushGroup(const std::string& title, const std::string& prefix) {
    // The slider names are prefix + "Size", "Hardness" and "Pressure", and they must match the
    // names BrushBindings builds, or the bindings find no control. The group has no LayoutEnd, so
    // callers append their own records ending in one.
    return {
        ui::LayoutGroup(0.0, 6, 6, 242, 136, true, title, kTitle),
        ui::Named(ui::LayoutSlider(0, 8, kTrackStyle, kValueOnly), prefix + "Size"),
        ui::Named(ui::LayoutSlider(0, 40, kTrackStyle, kValueOnly), prefix + "Hardness"),
        ui::Named(ui::LayoutSlider(0, 72, kTrackStyle, kValueOnly), prefix + "Pressure"),
    };
}

// Each count is passed as the top value plus one, so pressure_max 50 becomes 51. The lambdas hold
// s by reference, so the session must outlive the bindings; each Run function keeps it alive until
// RunPanel returns.
std::vector<ControlBinding> BrushBindings(BrushSession& s, const std::string& prefix, int pressure_max) {
    return {
        BindSlider(prefix + "Size", [&s] { return s.Size(); }, [&s](int v) { s.SetSize(v); }, kMaxBrushSize + 1,
                   Caption("Size")),
        BindSlider(prefix + "Hardness", [&s] { return s.Hardness(); }, [&s](int v) { s.SetHardness(v); }, 201,
                   Caption("Hardness")),
        BindSlider(prefix + "Pressure", [&s] { return s.Pressure(); }, [&s](int v) { s.SetPressure(v); },
                   pressure_max + 1, Caption("Pressure")),
    };
}

// Keys typed over the picture that a brush panel answers (Ctrl+Z, TAB,
// 'a', Escape); the mouse function notes them and the next pass acts.
struct KeyRequests {
    // Atomic because the hook writes them on the UiThread while the session's mouse pass reads and
    // clears them with exchange.
    std::atomic<bool> undo_stroke{false};
    std::atomic<bool> tab{false};
    std::atomic<bool> commit{false};
};

// The image window's mouse function while a brush panel is open. It runs
// on the UiThread and only hands positions to the session's stroke queue.
class MouseFunction {
public:
    // Any handler may be left empty; the hook checks each one before calling it.
    struct Handlers {
        std::function<void(int, int)> down;
        std::function<void(int, int, bool)> move;
        std::function<void()> up;
        std::function<void(int key, int modifiers)> key;
    };
    // If the document has no image window, no hook is pushed and the destructor removes nothing.
    MouseFunction(PanelHost& host, Handlers h) : wm_(host.wm), window_(host.doc.ImageWindow()) {
        if (!window_) return;
        // The handlers are moved into a shared_ptr so the hook lambda owns them by copy,
        // independent of this constructor's stack.
        auto handlers = std::make_shared<Handlers>(std::move(h));
        // Laid over the picture window's own hook (zoom and panning), which
        // comes back when the panel ends.
        hook_ = wm_.PushMessageHook(window_, [handlers](ui::WindowId, const platform::Event& e) -> int {
            switch (e.type) {
            case platform::EventType::MouseDown:
                // Only the left button starts or ends a stroke. Moves are reported for any button
                // state, with a flag saying whether the left button is held.
                if (e.button == platform::kButtonLeft && handlers->down) handlers->down(e.x, e.y);
                break;
            case platform::EventType::MouseMove:
                if (handlers->move) handlers->move(e.x, e.y, (e.buttons & platform::kButtonLeft) != 0);
                break;
            case platform::EventType::MouseUp:
                if (e.button == platform::kButtonLeft && handlers->up) handlers->up();
                break;
            case platform::EventType::KeyDown:
                if (handlers->key) handlers->key(e.key, e.modifiers);
                break;
            default: break;
            }
            return -1;  // the library's own handling goes on
        });
    }
    // The hook is removed by the id the push returned. Because each Run function holds the object
    // on its stack, the hook goes away on every return path.
    ~MouseFunction() {
        if (window_) wm_.RemoveMessageHook(window_, hook_);
    }
    // Copying is barred so the same hook is never removed twice.
    MouseFunction(const MouseFunction&) = delete;
    MouseFunction& operator=(const MouseFunction&) = delete;

private:
    ui::WindowManager& wm_;
    ui::WindowId window_;
    int hook_ = 0;
};

// Mouse events go straight to the session. Ctrl+Z calls RequestStrokeUndo at once, while TAB and
// 'A' only set flags for the next pass to act on.
MouseFunction::Handlers BrushHandlers(BrushSession& s, KeyRequests& keys) {
    MouseFunction::Handlers h;
    h.down = [&s](int x, int y) { s.ButtonDown(x, y); };
    h.move = [&s](int x, int y, bool held) { s.ButtonMove(x, y, held); };
    h.up = [&s] { s.ButtonUp(); };
    h.key = [&s, &keys](int key, int modifiers) {
        // Letters are compared in upper case. 'A' is taken only without Ctrl or Alt, so Shift+A
        // still commits but Ctrl+A does not.
        if (key == 'Z' && (modifiers & platform::kModControl)) s.RequestStrokeUndo();
        else if (key == platform::key::Tab) keys.tab.store(true);
        else if (key == 'A' && !(modifiers & (platform::kModControl | platform::kModAlt))) keys.commit.store(true);
    };
    return h;
}

// A session whose mouse passes also act on the keys noted since the last.
class KeyedSession final : public PanelSession {
public:
    // Every call except OnMouse is forwarded unchanged to the wrapped session.
    KeyedSession(PanelSession& inner, std::function<void()> keys) : inner_(inner), keys_(std::move(keys)) {}
    void Reset() override { inner_.Reset(); }
    void Preview(const DisplayImage& base, DisplayImage& shown) override { inner_.Preview(base, shown); }
    void DrawOverlay(DisplayImage& shown, const ViewState& view) override { inner_.DrawOverlay(shown, view); }
    bool OnMouse(const PictureMouse& m) override {
        // Noted keys run before the mouse event is handled. For example, a commit pressed just
        // before a click starts a new curve before that click's stroke is processed.
        keys_();
        return inner_.OnMouse(m);
    }
    PictureChange Done() override { return inner_.Done(); }

private:
    PanelSession& inner_;
    std::function<void()> keys_;
};

// The brush's change needs its session (the strokes, the tables), which
// ends with the panel: it is made here, and the editor records the picture
// as it then stands.
PanelOutcome ApplyNow(PanelHost& host, PanelOutcome out) {
    // Runs only for a finished panel that carries a change. Swapping in a no-op keeps out.apply
    // callable, so a later call by the editor cannot reach the destroyed session.
    if (out.done && out.apply) {
        out.apply(host.doc.Work());
        out.apply = [](WorkImage&) {};
    }
    return out;
}

// Returns a default-constructed Shape, which all four panels share.
FunctionPanel::Shape TallShape() {
    FunctionPanel::Shape shape;
    return shape;
}

}  // namespace

// ---- dodge and burn ------------------------------------------------------------------------

PanelOutcome RunDodgeBurnPanel(PanelHost& host, const WorkImage& before) {
    // The session edits the work image in place and keeps `before` for comparison.
    DodgeBurnSession s(host.doc.Work(), before);
    KeyRequests keys;
    // Declared after s and keys, so it is destroyed first: the hook is gone before the session and
    // the flags it refers to.
    MouseFunction mouse(host, BrushHandlers(s, keys));
    KeyedSession keyed(s, [&] {
        // Only the 'A' request acts here; a TAB flag is left set and ignored.
        if (keys.commit.exchange(false)) s.CommitCurve();
    });
    PanelDefinition d("Dodge and Burn", "DODGEBURN", kDodgeBurnTipsPopup, kDodgeBurnHelpPopup);
    d.shape = TallShape();
    std::vector<LayoutRecord> brush = BrushGroup("Brush Selection", "Dodge");
    const std::vector<LayoutRecord> rest = {
        ui::Named(ui::LayoutPushButton(8, 152, 115, 0, kTextButton), "DodgeLight"),
        ui::Named(ui::LayoutPushButton(130, 152, 115, 0, kTextButton), "DodgeFirm"),
        ui::LayoutFramedBox(10, 184, 75, 71, "Action", "ProgramDefaultSmallNormal", kBoxCaption),
        ui::Named(PanelCheckBox(13, 196, kRadioStyle, "Brighten"), "DodgeBrighten"),
        ui::Named(PanelCheckBox(13, 216, kRadioStyle, "Darken"), "DodgeDarken"),
        ui::Named(PanelCheckBox(13, 236, kRadioStyle, "Highlight"), "DodgeHighlight"),
        ui::Named(ui::LayoutPushButton(8, 294, 115, 0, kTextButton), "DodgeCommit"),
        ui::Named(ui::LayoutPushButton(130, 294, 115, 0, kTextButton), "DodgeStartOver"),
        ui::Named(PanelCheckBox(12, 326, kCheckStyle, "Use Undo Brush"), "DodgeUndo"),
        ui::LayoutText(12, 352, "ProgramDefaultSmallNormal", "Ctrl+Z: undo the last stroke;  A: new curve", kNote),
        ui::LayoutEnd(),
    };
    // The appended records end in LayoutEnd, which closes the combined first table.
    brush.insert(brush.end(), rest.begin(), rest.end());
    // The first table has no predicate. The Tonal Range and CurveType boxes are tied to
    // s.RangeEnabled() and s.CurveEnabled().
    d.tables = {
        {brush},
        {{
             ui::LayoutFramedBox(88, 184, 75, 71, "Tonal Range", "ProgramDefaultSmallNormal", kBoxCaption),
             ui::Named(PanelCheckBox(91, 196, kRadioStyle, "Lows"), "DodgeLows"),
             ui::Named(PanelCheckBox(91, 216, kRadioStyle, "Midtones"), "DodgeMids"),
             ui::Named(PanelCheckBox(91, 236, kRadioStyle, "Highs"), "DodgeHighs"),
             ui::LayoutEnd(),
         },
         [&s] { return s.RangeEnabled(); }},
        {{
             ui::LayoutFramedBox(166, 184, 75, 51, "CurveType", "ProgramDefaultSmallNormal", kBoxCaption),
             ui::Named(PanelCheckBox(172, 196, kRadioStyle, "Normal"), "DodgeNormal"),
             ui::Named(PanelCheckBox(172, 216, kRadioStyle, "Soft"), "DodgeSoft"),
             ui::LayoutEnd(),
         },
         [&s] { return s.CurveEnabled(); }},
    };
    // Dodge pressure tops out at 50; the clone brush allows 100.
    d.bindings = BrushBindings(s, "Dodge", 50);
    // These getter and setter pairs are shared by the radio bindings; each radio is on when the
    // getter returns its constant.
    auto action = [&s] { return s.Action(); };
    auto set_action = [&s](int a) { s.SetAction(a); };
    auto range = [&s] { return s.Range(); };
    auto set_range = [&s](int r) { s.SetRange(r); };
    auto curve = [&s] { return s.Curve(); };
    auto set_curve = [&s](int c) { s.SetCurve(c); };
    const std::vector<ControlBinding> own = {
        BindButton("DodgeLight", [&s] { s.SetPressure(2); }, "Light Pressure"),
        BindButton("DodgeFirm", [&s] { s.SetPressure(4); }, "Firm Pressure"),
        BindRadio("DodgeBrighten", action, set_action, kDodgeBrighten),
        BindRadio("DodgeDarken", action, set_action, kDodgeDarken),
        BindRadio("DodgeHighlight", action, set_action, kDodgeHighlight),
        BindRadio("DodgeLows", range, set_range, kRangeLows),
        BindRadio("DodgeMids", range, set_range, kRangeMidtones),
        BindRadio("DodgeHighs", range, set_range, kRangeHighs),
        BindRadio("DodgeNormal", curve, set_curve, kCurveNormal),
        BindRadio("DodgeSoft", curve, set_curve, kCurveSoft),
        BindButton("DodgeCommit", [&s] { s.CommitCurve(); }, "New Curve"),
        BindButton("DodgeStartOver",
                   [&s, &host] {
                       // With no message function the answer counts as No, so StartOver is skipped
                       // rather than done unasked.
                       const int answer = host.message
                                              ? host.message(kStartOverQuestion, kDodgeBurnCaption,
                                                             platform::mb::YesNo | platform::mb::IconInformation)
                                              : platform::answer::No;
                       if (answer == platform::answer::Yes) s.StartOver();
                   },
                   "Start Over"),
        BindCheck("DodgeUndo", [&s] { return s.Subtract(); }, [&s](bool on) { s.SetSubtract(on); }),
    };
    d.bindings.insert(d.bindings.end(), own.begin(), own.end());
    // ApplyNow runs before s leaves scope, which the session-bound change requires.
    return ApplyNow(host, RunPanel(host, keyed, std::move(d)));
}

// ---- clone and erase ---------------------------------------------------------------------------

PanelOutcome RunClonePanel(PanelHost& host, const WorkImage& before) {
    CloneSession s(host.doc.Work(), before);
    KeyRequests keys;
    MouseFunction mouse(host, BrushHandlers(s, keys));
    // TAB asks the session for a new source point, the same request the CloneSource button makes;
    // the 'A' flag is ignored here.
    KeyedSession keyed(s, [&] {
        if (keys.tab.exchange(false)) s.RequestSource();
    });
    PanelDefinition d("Clone Brush", "CLONEBRUSH", kCloneTipsPopup, kCloneHelpPopup);
    d.shape = TallShape();
    // Maps the session's Subtract flag onto radio values: 0 for Clone Brush, 1 for Erase Brush.
    auto erase = [&s] { return s.Subtract() ? 1 : 0; };
    auto set_erase = [&s](int v) { s.SetSubtract(v != 0); };
    std::vector<LayoutRecord> brush = BrushGroup("Color Adjustment", "Clone");
    const std::vector<LayoutRecord> rest = {
        ui::Named(PanelCheckBox(14, 154, kRadioStyle, "Clone Brush"), "CloneClone"),
        ui::Named(PanelCheckBox(130, 154, kRadioStyle, "Erase Brush"), "CloneErase"),
        ui::Named(ui::LayoutPushButton(8, 182, 237, 0, kTextButton), "CloneSource"),
        ui::Named(ui::LayoutPushButton(8, 216, 115, 0, kTextButton), "CloneApply"),
        ui::Named(ui::LayoutPushButton(130, 216, 115, 0, kTextButton), "CloneReload"),
        ui::LayoutText(12, 248, "ProgramDefaultSmallNormal", "The TAB key can be used to set", kNote),
        ui::LayoutText(12, 264, "ProgramDefaultSmallNormal", "a new source point", kNote),
        ui::LayoutEnd(),
    };
    brush.insert(brush.end(), rest.begin(), rest.end());
    // The source instructions table is tied to s.WaitingForSource().
    d.tables = {
        {brush},
        {{
             ui::LayoutText(12, 288, "Arial15", "Move brush to source and", kTitle),
             ui::LayoutText(12, 306, "Arial15", "then click the mouse to select", kTitle),
             ui::LayoutText(12, 332, "ProgramDefaultSmallNormal", "Use the Brush Slider and Image", kNote),
             ui::LayoutText(12, 348, "ProgramDefaultSmallNormal", "View Navigator Zoom for more precision.", kNote),
             ui::LayoutEnd(),
         },
         [&s] { return s.WaitingForSource(); }},
    };
    d.bindings = BrushBindings(s, "Clone", 100);
    const std::vector<ControlBinding> own = {
        BindRadio("CloneClone", erase, set_erase, 0),
        BindRadio("CloneErase", erase, set_erase, 1),
        BindButton("CloneSource", [&s] { s.RequestSource(); }, "Set New Clone Source"),
        BindButton("CloneApply", [&s] { s.ApplyNow(); }, "Apply Strokes"),
        BindButton("CloneReload", [&s] { s.Reload(); }, "Reload Image"),
    };
    d.bindings.insert(d.bindings.end(), own.begin(), own.end());
    PanelOutcome out = RunPanel(host, keyed, std::move(d));
    // Called before the source state is read and before the change is applied.
    s.WaitIdle();
    // Warns only when the panel finished, a source is still awaited, no previous source is kept
    // and a message function exists. The outcome is returned either way.
    if (out.done && s.WaitingForSource() && !s.KeepPreviousSource() && host.message)
        host.message(kCloneTargetNotSetText, kCloneCaption, platform::mb::Ok | platform::mb::IconInformation);
    return ApplyNow(host, std::move(out));
}

// ---- undo brush ----------------------------------------------------------------------------------

PanelOutcome RunUndoBrushPanel(PanelHost& host, WorkImage undo) {
    // The undo image is moved into the session, which owns it for the panel's life.
    UndoBrushSession s(host.doc.Work(), std::move(undo));
    KeyRequests keys;
    MouseFunction mouse(host, BrushHandlers(s, keys));
    // No noted key acts in this panel; Ctrl+Z still reaches the session directly through the
    // handlers.
    KeyedSession keyed(s, [] {});
    PanelDefinition d("Undo Brush", "UNDOBRUSH", kUndoBrushTipsPopup, kUndoBrushHelpPopup);
    d.shape = TallShape();
    // Radio value 0 is Apply Undo and 1 is Subtract Undo, mapped onto Subtract.
    auto sub = [&s] { return s.Subtract() ? 1 : 0; };
    auto set_sub = [&s](int v) { s.SetSubtract(v != 0); };
    std::vector<LayoutRecord> brush = BrushGroup("Brush Adjustment", "UndoBrush");
    const std::vector<LayoutRecord> rest = {
        ui::Named(PanelCheckBox(14, 154, kRadioStyle, "Apply Undo"), "UndoBrushApply"),
        ui::Named(PanelCheckBox(130, 154, kRadioStyle, "Subtract Undo"), "UndoBrushSubtract"),
        ui::LayoutGroup(0.2, 6, 182, 242, 69, true, "Merge Percent", kTitle),
        ui::Named(ui::LayoutSlider(0, 11, kTrackStyle, kValueOnly), "UndoBrushMerge"),
        ui::Named(ui::LayoutPushButton(8, 260, 237, 0, kTextButton), "UndoBrushFill"),
        ui::LayoutText(12, 294, "ProgramDefaultSmallNormal", "Ctrl+Z: undo the last stroke", kNote),
        ui::LayoutEnd(),
    };
    brush.insert(brush.end(), rest.begin(), rest.end());
    // A single table with no predicate, so every control is always laid out.
    d.tables = {{brush}};
    d.bindings = BrushBindings(s, "UndoBrush", 50);
    const std::vector<ControlBinding> own = {
        BindRadio("UndoBrushApply", sub, set_sub, 0),
        BindRadio("UndoBrushSubtract", sub, set_sub, 1),
        BindSlider("UndoBrushMerge", [&s] { return s.MergePercent(); }, [&s](int v) { s.SetMergePercent(v); }, 256,
                   Caption("Percent")),
        BindButton("UndoBrushFill", [&s] { s.FillAll(); }, "Paint the Whole Undo Image"),
    };
    d.bindings.insert(d.bindings.end(), own.begin(), own.end());
    return ApplyNow(host, RunPanel(host, keyed, std::move(d)));
}

// ---- remove red eye ---------------------------------------------------------------------------------

PanelOutcome RunRedEyePanel(PanelHost& host, const WorkImage& before) {
    // Drops the message silently when the host has no message function, so the session can report
    // without checking.
    auto message = [&host](const std::string& text, const std::string& caption) {
        if (host.message) host.message(text, caption, platform::mb::Ok | platform::mb::IconInformation);
    };
    RedEyeSession s(host.doc.Work(), before, message);
    // Red-eye builds its own handlers without KeyRequests. The only key it takes is Escape, which
    // asks the session to stop at once.
    MouseFunction::Handlers h;
    h.down = [&s](int x, int y) { s.ButtonDown(x, y); };
    h.move = [&s](int x, int y, bool held) { s.ButtonMove(x, y, held); };
    h.up = [&s] { s.ButtonUp(); };
    h.key = [&s](int key, int) {
        if (key == platform::key::Escape) s.RequestStop();
    };
    MouseFunction mouse(host, std::move(h));
    PanelDefinition d("Remove Red Eye", "REDEYE", kRedEyeTipsPopup, kRedEyeTipsPopup);
    d.shape = TallShape();
    // The predicates are negations of each other, so exactly one of the Automatic and Brush
    // Selection tables applies at a time. StartBrush and LeaveBrush switch between them.
    d.tables = {
        {{
             ui::LayoutGroup(0.0, 6, 6, 242, 150, true, "Automatic", kTitle),
             ui::LayoutText(12, 34, "ProgramDefaultSmallNormal", "Drag a box around one or both eyes,", kNote),
             ui::LayoutText(12, 50, "ProgramDefaultSmallNormal", "or click on a red pupil.", kNote),
             ui::Named(ui::LayoutPushButton(8, 76, 115, 0, kTextButton), "RedEyeToggle"),
             ui::Named(ui::LayoutPushButton(130, 76, 115, 0, kTextButton), "RedEyeStartOver"),
             ui::Named(ui::LayoutPushButton(8, 110, 237, 0, kTextButton), "RedEyeBrush"),
             ui::LayoutEnd(),
         },
         [&s] { return !s.BrushMode(); }},
        {{
             ui::LayoutGroup(0.0, 6, 6, 242, 44, true, "Brush Selection", kTitle),
             ui::Named(ui::LayoutSlider(0, 8, kTrackStyle, kValueOnly), "RedEyeSize"),
             ui::Named(PanelCheckBox(14, 60, kRadioStyle, "Remove Red"), "RedEyeRemove"),
             ui::Named(PanelCheckBox(130, 60, kRadioStyle, "Undo Changes"), "RedEyeUndoChanges"),
             ui::Named(PanelCheckBox(14, 86, kCheckStyle, "Full Color Removal (difficult areas)"), "RedEyeFull"),
             ui::Named(ui::LayoutPushButton(8, 114, 115, 0, kTextButton), "RedEyeClear"),
             ui::Named(ui::LayoutPushButton(130, 114, 115, 0, kTextButton), "RedEyeBrushStartOver"),
             ui::Named(ui::LayoutPushButton(8, 148, 115, 0, kTextButton), "RedEyeBrushAccept"),
             ui::Named(ui::LayoutPushButton(130, 148, 115, 0, kTextButton), "RedEyeBrushCancel"),
             ui::LayoutEnd(),
         },
         [&s] { return s.BrushMode(); }},
    };
    auto undo_changes = [&s] { return s.UndoChanges() ? 1 : 0; };
    auto set_undo_changes = [&s](int v) { s.SetUndoChanges(v != 0); };
    d.bindings = {
        BindStateButton("RedEyeToggle", [&s] { s.ToggleLastCorrection(); },
                        [&s] { return s.ToggleLabel(); }),
        BindButton("RedEyeStartOver", [&s] { s.StartOver(); }, "Start Over"),
        BindButton("RedEyeBrush", [&s] { s.StartBrush(); }, "Paint with the Red-Eye Brush"),
        BindSlider("RedEyeSize", [&s] { return s.BrushSize(); }, [&s](int v) { s.SetBrushSize(v); }, 501,
                   Caption("Size")),
        BindRadio("RedEyeRemove", undo_changes, set_undo_changes, 0),
        BindRadio("RedEyeUndoChanges", undo_changes, set_undo_changes, 1),
        BindCheck("RedEyeFull", [&s] { return s.FullRemoval(); }, [&s](bool on) { s.SetFullRemoval(on); }),
        BindButton("RedEyeClear", [&s] { s.ClearStrokes(); }, "Clear Strokes"),
        BindButton("RedEyeBrushStartOver", [&s] { s.StartOver(); }, "Start Over"),
        BindButton("RedEyeBrushAccept", [&s] { s.ApplyBrush(); }, "Apply Brush"),
        BindButton("RedEyeBrushCancel", [&s] { s.LeaveBrush(); }, "Leave Brush"),
    };
    // The red-eye session is passed to RunPanel directly, with no KeyedSession wrapper, because
    // its only key acts immediately.
    return ApplyNow(host, RunPanel(host, s, std::move(d)));
}

}  // namespace pv::app
