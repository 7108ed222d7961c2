// Standard controls driven by injected input: their notifications, and the
// program's control over their state.

#include <QtGui/QImage>

#include "support/test_support.h"
#include "ui_env.h"

namespace plat = pv::platform;
using plat::Notify;
using plat::Rgb;
using pvtest::EventLog;

namespace {

// Fixture for the control tests: each test gets a fresh 400x300 window whose handler records every
// event in log, plus helpers to create child controls and read back their notification codes.
class Controls : public ::testing::Test {
protected:
    // ASSERT_NE in SetUp ends the test at once if no window could be made; the handler is set only
    // after creation, so log starts with the events that follow.
    void SetUp() override {
        win = pvtest::MakeWindow(400, 300, Rgb(200, 200, 200), "Controls");
        ASSERT_NE(win, 0u);
        plat::SetEventHandler(win, log.Handler());
    }
    // The window is destroyed first, and then the loop is pumped for a few rounds, so that
    // whatever the destruction queued is handled before the next test starts.
    void TearDown() override {
        plat::DestroyWindow(win);
        pvtest::Pump(5);
    }
    // Builds a spec with the fixture window as parent and sets only position, size, text and kind.
    // A failed creation is an EXPECT and not an ASSERT, so the caller carries on with a 0 handle.
    plat::Handle Add(plat::ControlKind kind, int x, int y, int w, int h, const std::string& text = {}) {
        plat::ControlSpec s;
        s.kind = kind;
        s.parent = win;
        s.x = x;
        s.y = y;
        s.width = w;
        s.height = h;
        s.text = text;
        plat::Handle c = plat::CreateControl(s);
        EXPECT_NE(c, 0u);
        return c;
    }
    // Keeps only the notify codes of the notifications logged for control c, in the order they
    // arrived. Fields such as value and handle are dropped.
    std::vector<Notify> Codes(plat::Handle c) {
        std::vector<Notify> out;
        for (auto& e : log.Notifications(c)) out.push_back(e.notify);
        return out;
    }
    // win stays 0 until SetUp succeeds. log outlives every handler installed from it, because it
    // is a fixture member.
    plat::Handle win = 0;
    EventLog log;
};

}  // namespace

// A press and release inside the button must give exactly ButtonDown, ButtonUp, ButtonClicked, in
// that order. Each notification names the parent window in its handle field, not the button.
TEST_F(Controls, ButtonClickReportsDownUpClickedToTheWindow) {
    plat::Handle b = Add(plat::ControlKind::PushButton, 10, 10, 80, 24, "OK");
    ASSERT_TRUE(plat::InjectClick(b, 40, 12));
    EXPECT_EQ(Codes(b), (std::vector<Notify>{Notify::ButtonDown, Notify::ButtonUp, Notify::ButtonClicked}));
    // handle is the window the notification is addressed to; the button itself appears only as the
    // control the notifications are filed under.
    for (auto& e : log.Notifications(b)) EXPECT_EQ(e.handle, win);
    // Mouse events on a control never reach the window's handler.
    EXPECT_TRUE(log.OfType(plat::EventType::MouseDown).empty());

    // Double clicks: a second ButtonDown unless asked for.
    log.Clear();
    // The sequence is Down, Up, DoubleClick, Up. Without double-click reports the second press
    // arrives as a plain ButtonDown, so the count is 2.
    plat::InjectMouse(b, plat::InjectMouseKind::Down, 5, 5);
    plat::InjectMouse(b, plat::InjectMouseKind::Up, 5, 5);
    plat::InjectMouse(b, plat::InjectMouseKind::DoubleClick, 5, 5);
    plat::InjectMouse(b, plat::InjectMouseKind::Up, 5, 5);
    auto codes = Codes(b);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), Notify::ButtonDown), 2);
    log.Clear();
    // Once double-click reports are switched on, the same press is reported as ButtonDoubleClick,
    // and it is the first code after the Clear.
    plat::SetDoubleClickReports(b, true);
    plat::InjectMouse(b, plat::InjectMouseKind::DoubleClick, 5, 5);
    plat::InjectMouse(b, plat::InjectMouseKind::Up, 5, 5);
    codes = Codes(b);
    EXPECT_EQ(codes.front(), Notify::ButtonDoubleClick);

    // A key pressed on a button reaches the window once, from the button.
    log.Clear();
    // A key on the button yields exactly one KeyDown with source b and one Char at the window
    // handler, not a copy from the button and another from the window.
    plat::InjectKey(b, 'A', 0, "a");
    auto keys = log.OfType(plat::EventType::KeyDown);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].source, b);
    EXPECT_EQ(log.OfType(plat::EventType::Char).size(), 1u);

    // A disabled button reports nothing; the control's own handler takes
    // precedence over the window's.
    log.Clear();
    // While the button is disabled, a click leaves nothing in log. It is re-enabled before the
    // handler check so that the click counts again.
    plat::EnableWindow(b, false);
    plat::InjectClick(b, 40, 12);
    EXPECT_TRUE(log.Notifications(b).empty());
    plat::EnableWindow(b, true);
    // With its own handler, the button's three notifications and its MouseDown go to own and none
    // reach log; the window's handler never sees a MouseDown at all (see above).
    EventLog own;
    plat::SetEventHandler(b, own.Handler());
    plat::InjectClick(b, 40, 12);
    EXPECT_TRUE(log.Notifications(b).empty());
    EXPECT_EQ(own.Notifications(b).size(), 3u);
    EXPECT_EQ(own.OfType(plat::EventType::MouseDown).size(), 1u);
    // own is local to this test, so the button's handler is removed before own goes out of scope.
    plat::SetEventHandler(b, nullptr);
}

// Clicks on check boxes and radio buttons notify but never flip the checked state; only SetChecked
// changes it, in both directions.
TEST_F(Controls, CheckBoxesAndRadioButtonsToggleOnlyWhenTheProgramSaysSo) {
    plat::Handle cb = Add(plat::ControlKind::CheckBox, 10, 40, 120, 20, "Check");
    plat::Handle rb = Add(plat::ControlKind::RadioButton, 10, 70, 120, 20, "Radio");
    for (plat::Handle h : {cb, rb}) {
        plat::InjectClick(h, 8, 10);
        EXPECT_FALSE(plat::IsChecked(h));
        // These controls report a press as ButtonDown first, just like a push button.
        EXPECT_EQ(Codes(h).front(), Notify::ButtonDown);
        ASSERT_TRUE(plat::SetChecked(h, true));
        EXPECT_TRUE(plat::IsChecked(h));
        plat::InjectClick(h, 8, 10);
        EXPECT_TRUE(plat::IsChecked(h));  // still: the program did not change it
        plat::SetChecked(h, false);
        EXPECT_FALSE(plat::IsChecked(h));
    }
    // SetChecked returns false for a handle that is not a button and leaves it alone.
    EXPECT_FALSE(plat::SetChecked(win, true));  // not a button
}

TEST_F(Controls, EditBoxFiltersCharactersAndReportsChangesAndKeys) {
    plat::Handle e = Add(plat::ControlKind::Edit, 10, 100, 150, 24);
    std::vector<uint32_t> offered;
    // The filter records every character offered and accepts only digits, '.' and backspace.
    // Rejected characters never reach the text and send no notification.
    plat::SetEditFilter(e, [&](uint32_t ch) {
        offered.push_back(ch);
        return ch == '.' || (ch >= '0' && ch <= '9') || ch == '\b';
    });
    // All six characters of "a1b2.5" are offered; 'a' and 'b' are refused, so the text is "12.5"
    // and four EditChange notifications are logged.
    ASSERT_TRUE(plat::InjectText(e, "a1b2.5"));
    EXPECT_EQ(plat::GetControlText(e), "12.5");
    EXPECT_EQ(offered.size(), 6u);
    EXPECT_EQ(Codes(e).size(), 4u);  // one EditChange per accepted character
    for (Notify n : Codes(e)) EXPECT_EQ(n, Notify::EditChange);

    // Backspace passes the filter and edits; Escape and Delete reach the
    // window as keys from the edit box.
    log.Clear();
    // Backspace is accepted by the filter and deletes the last character, so "12.5" becomes "12.".
    plat::InjectKey(e, plat::key::Back, 0, "\b");
    EXPECT_EQ(plat::GetControlText(e), "12.");
    plat::InjectKey(e, plat::key::Escape, 0, "\x1b");
    plat::InjectKey(e, plat::key::Delete);
    // Only events whose source is the edit box are counted. Escape must show up as a KeyUp and
    // Delete as a KeyDown, once each.
    int esc_up = 0, del_down = 0;
    for (auto& ev : log.Events()) {
        if (ev.source != e) continue;
        if (ev.type == plat::EventType::KeyUp && ev.key == plat::key::Escape) esc_up++;
        if (ev.type == plat::EventType::KeyDown && ev.key == plat::key::Delete) del_down++;
    }
    EXPECT_EQ(esc_up, 1);
    EXPECT_EQ(del_down, 1);

    // Setting the text is no user change.
    log.Clear();
    // SetControlText replaces the text without an EditChange, so Codes stays empty after the
    // Clear.
    plat::SetControlText(e, "7");
    EXPECT_EQ(plat::GetControlText(e), "7");
    EXPECT_TRUE(Codes(e).empty());

    // Digits-only edit boxes, and a multi-line one.
    plat::ControlSpec s;
    // s is a fresh spec with x and y left at their defaults. numbers_only keeps digits alone, so
    // "x4-2" becomes "42" and the minus sign is dropped too.
    s.kind = plat::ControlKind::Edit;
    s.parent = win;
    s.width = 100;
    s.height = 24;
    s.numbers_only = true;
    plat::Handle n = plat::CreateControl(s);
    plat::InjectText(n, "x4-2");
    EXPECT_EQ(plat::GetControlText(n), "42");
    // The same spec is reused as a multi-line edit box, which keeps the newline in its text.
    s.numbers_only = false;
    s.multiline = true;
    s.height = 60;
    plat::Handle m = plat::CreateControl(s);
    plat::InjectText(m, "one\ntwo");
    EXPECT_EQ(plat::GetControlText(m), "one\ntwo");
}

// List box selections made by the program are silent; only user clicks produce ListSelChange and
// ListDoubleClick, carrying the row index.
TEST_F(Controls, ListBoxReportsUserSelectionsOnly) {
    plat::Handle l = Add(plat::ControlKind::ListBox, 200, 10, 150, 120);
    for (const char* t : {"Alpha", "Beta", "Gamma"}) plat::AddItem(l, t);
    EXPECT_EQ(plat::ItemCount(l), 3);
    EXPECT_EQ(plat::ItemText(l, 1), "Beta");
    // -1 means no row is selected. A fresh list box starts that way, and SetSelection(0) sends no
    // notification.
    EXPECT_EQ(plat::GetSelection(l), -1);
    plat::SetSelection(l, 0);
    EXPECT_EQ(plat::GetSelection(l), 0);
    EXPECT_TRUE(Codes(l).empty());

    // Rows are as high as the default font's line; click downwards until "Gamma" is hit.
    int row_h = 0;
    // Clicks every 3 pixels from y=2 until row 2 is selected or y reaches 110. row_h ends as the y
    // of the click that hit "Gamma"; for example, with 16-pixel rows the clicks at 2, 5, ... first
    // reach row 2 at y=32.
    for (int y = 2; y < 110 && plat::GetSelection(l) != 2; y += 3) {
        plat::InjectClick(l, 20, y);
        row_h = y;
    }
    ASSERT_EQ(plat::GetSelection(l), 2);
    auto n = log.Notifications(l);
    ASSERT_FALSE(n.empty());
    // A user selection's last notification is ListSelChange, with the new row index in value.
    EXPECT_EQ(n.back().notify, Notify::ListSelChange);
    EXPECT_EQ(n.back().value, 2);
    log.Clear();
    // A double click on the same row reports ListDoubleClick with that row's index, 2.
    plat::InjectMouse(l, plat::InjectMouseKind::DoubleClick, 20, row_h);
    plat::InjectMouse(l, plat::InjectMouseKind::Up, 20, row_h);
    n = log.Notifications(l);
    ASSERT_FALSE(n.empty());
    EXPECT_EQ(n.back().notify, Notify::ListDoubleClick);
    EXPECT_EQ(n.back().value, 2);

    // Removing row 0 shifts the others up. ClearItems empties the list and resets the selection to
    // -1.
    plat::RemoveItem(l, 0);
    EXPECT_EQ(plat::ItemText(l, 0), "Beta");
    plat::ClearItems(l);
    EXPECT_EQ(plat::ItemCount(l), 0);
    EXPECT_EQ(plat::GetSelection(l), -1);
}

// Unlike the list box, a combo box selects its first item as soon as it is filled, and program
// selections are silent.
TEST_F(Controls, ComboBoxReportsAChoiceConfirmedByTheUser) {
    plat::Handle c = Add(plat::ControlKind::ComboBox, 200, 150, 150, 26);
    for (const char* t : {"Portrait", "Landscape", "Square"}) plat::AddItem(c, t);
    EXPECT_EQ(plat::GetSelection(c), 0);  // the first item is selected
    plat::SetSelection(c, 1);
    EXPECT_TRUE(Codes(c).empty());
    // Down moves the selection from 1 to 2, logs exactly one ComboSelChange with value 2, and the
    // control's text follows the chosen item.
    plat::InjectKey(c, plat::key::Down);
    EXPECT_EQ(plat::GetSelection(c), 2);
    auto n = log.Notifications(c);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].notify, Notify::ComboSelChange);
    EXPECT_EQ(n[0].value, 2);
    EXPECT_EQ(plat::GetControlText(c), "Square");
}

TEST_F(Controls, ScrollBarsAndSlidersReportActionsAndNewPositions) {
    plat::ControlSpec s;
    s.kind = plat::ControlKind::ScrollBar;
    s.parent = win;
    s.x = 10;
    s.y = 200;
    s.width = 200;
    s.height = 16;
    plat::Handle sb = plat::CreateControl(s);
    // A new scroll bar reports position 50 before any range is set.
    EXPECT_EQ(plat::GetPosition(sb), 50);
    // Range 0..200, page 25 and position 10 are all set by the program, so no notification is
    // logged.
    plat::SetRange(sb, 0, 200);
    plat::SetPageSize(sb, 25);
    plat::SetPosition(sb, 10);
    EXPECT_TRUE(Codes(sb).empty());
    // A click in the trough right of the thumb pages forward, then ends the scroll.
    plat::InjectClick(sb, 140, 8);
    // The trough click pages forward by one page, 10 + 25 = 35. It reports PageDown first with the
    // new position and EndScroll last.
    auto n = log.Notifications(sb);
    ASSERT_GE(n.size(), 2u);
    EXPECT_EQ(n.front().action, plat::ScrollAction::PageDown);
    EXPECT_EQ(n.front().value, 35);
    EXPECT_EQ(n.back().action, plat::ScrollAction::EndScroll);
    EXPECT_EQ(plat::GetPosition(sb), 35);
    // An out-of-range position is clamped to the range maximum, 200; the page size does not lower
    // that limit.
    plat::SetPosition(sb, 500);
    EXPECT_EQ(plat::GetPosition(sb), 200);  // clamped

    // The spec is reused for a slider below the scroll bar. Right on the focused slider is
    // reported as LineDown with the new position 51, then EndScroll.
    s.kind = plat::ControlKind::Slider;
    s.y = 230;
    s.height = 24;
    plat::Handle sl = plat::CreateControl(s);
    plat::SetFocus(sl);
    plat::InjectKey(sl, plat::key::Right);
    n = log.Notifications(sl);
    ASSERT_FALSE(n.empty());
    EXPECT_EQ(n.front().action, plat::ScrollAction::LineDown);
    EXPECT_EQ(n.front().value, 51);
    EXPECT_EQ(n.back().action, plat::ScrollAction::EndScroll);
    EXPECT_EQ(plat::GetPosition(sl), 51);
    // GetPosition on a handle that has no position, here the plain window, returns -1.
    EXPECT_EQ(plat::GetPosition(win), -1);
}

// An owner-drawn button asks its parent's handler to draw through DrawRequest events. Every change
// of hover, press, check or enabled state sends a new request whose state bits describe the look.
TEST_F(Controls, OwnerDrawnButtonsAreAskedToDrawOnEveryChangeOfLook) {
    plat::ControlSpec s;
    s.kind = plat::ControlKind::PushButton;
    s.parent = win;
    s.x = 100;
    s.y = 10;
    s.width = 60;
    s.height = 30;
    s.owner_draw = true;
    // Holds e.state from each DrawRequest in order, so back() is the latest look requested.
    std::vector<int> states;
    // The handler draws into the button's own surface on the spot.
    plat::Handle b = 0;
    // Paints the whole button: red if pressed, otherwise green if hot, otherwise blue. It returns
    // true only for DrawRequest events.
    auto draw = [&](const plat::Event& e) {
        if (e.type != plat::EventType::DrawRequest) return false;
        states.push_back(e.state);
        plat::Color c = (e.state & plat::kDrawPressed) ? Rgb(255, 0, 0)
                        : (e.state & plat::kDrawHot)   ? Rgb(0, 255, 0)
                                                       : Rgb(0, 0, 255);
        plat::FillRect(e.source, {0, 0, e.width, e.height}, c);
        return true;
    };
    // The handler is set before CreateControl, because the first DrawRequest is already sent
    // during creation; states is checked as non-empty straight after.
    plat::SetEventHandler(win, [&](const plat::Event& e) { return draw(e); });
    b = plat::CreateControl(s);
    ASSERT_NE(b, 0u);
    // The button's drawing surface has exactly the size given in the spec, 60x30.
    EXPECT_EQ(plat::SurfaceSize(b), (plat::Size{60, 30}));
    ASSERT_FALSE(states.empty());
    // The first request has state 0, no bits set, so the button is drawn blue.
    EXPECT_EQ(states.back(), 0);
    EXPECT_EQ(plat::GetPixel(b, 5, 5), Rgb(0, 0, 255));

    // Enter sets hot (green), Down adds pressed (red), Up clears pressed, SetChecked adds checked,
    // Leave clears hot and disabling adds disabled. Each step is checked against the last state
    // sent.
    plat::InjectMouse(b, plat::InjectMouseKind::Enter, 5, 5);
    EXPECT_EQ(states.back(), plat::kDrawHot);
    EXPECT_EQ(plat::GetPixel(b, 5, 5), Rgb(0, 255, 0));
    plat::InjectMouse(b, plat::InjectMouseKind::Down, 5, 5);
    EXPECT_TRUE(states.back() & plat::kDrawPressed);
    EXPECT_EQ(plat::GetPixel(b, 5, 5), Rgb(255, 0, 0));
    plat::InjectMouse(b, plat::InjectMouseKind::Up, 5, 5);
    EXPECT_FALSE(states.back() & plat::kDrawPressed);
    plat::SetChecked(b, true);
    EXPECT_TRUE(states.back() & plat::kDrawChecked);
    plat::InjectMouse(b, plat::InjectMouseKind::Leave, 5, 5);
    EXPECT_FALSE(states.back() & plat::kDrawHot);
    plat::EnableWindow(b, false);
    EXPECT_TRUE(states.back() & plat::kDrawDisabled);
    // GetDrawState reports the same bits as the last request sent.
    EXPECT_EQ(plat::GetDrawState(b), states.back());
    // The screen shows what the handler drew.
    pvtest::Pump(5);
    // After pumping, the screen grab of the button must show the blue from the last draw, because
    // the disabled state had neither pressed nor hot set. The 0xffffff mask drops alpha.
    pvtest::TempDir dir;
    std::string p = dir.File("b.png");
    ASSERT_TRUE(plat::GrabWindowPng(b, p));
    QImage img(QString::fromStdString(p));
    EXPECT_EQ(img.pixel(3, 3) & 0xffffff, 0x0000ffu);
    // draw captures locals of this test, so the window handler is reset to log before they go out
    // of scope.
    plat::SetEventHandler(win, log.Handler());
}

TEST_F(Controls, DestroyingAWindowEndsItsControls) {
    plat::Handle b = Add(plat::ControlKind::PushButton, 10, 10, 50, 20, "X");
    plat::Handle l = Add(plat::ControlKind::ListBox, 10, 40, 50, 50);
    EventLog blog;
    // b gets its own log so that its Destroyed can be told apart from the window's. Destroying the
    // window must also end both child controls.
    plat::SetEventHandler(b, blog.Handler());
    ASSERT_TRUE(plat::DestroyWindow(win));
    EXPECT_FALSE(plat::IsAlive(b));
    EXPECT_FALSE(plat::IsAlive(l));
    EXPECT_FALSE(plat::IsAlive(win));
    // Exactly one Destroyed reaches b's handler, and exactly one reaches the window's log.
    EXPECT_EQ(blog.OfType(plat::EventType::Destroyed).size(), 1u);
    EXPECT_EQ(log.OfType(plat::EventType::Destroyed).size(), 1u);
    // Calls on dead controls fail instead of acting: AddItem returns -1 and InjectClick returns
    // false.
    EXPECT_EQ(plat::AddItem(l, "x"), -1);
    EXPECT_FALSE(plat::InjectClick(b, 1, 1));
    pvtest::Pump(5);
}
