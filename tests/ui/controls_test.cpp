// Controls: created from option strings, changed by injected input, read
// back with their read-and-clear rules.
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "ui_env.h"

namespace pvtest {
namespace {

using pv::ui::EntryKind;
using plat::Rgb;

// Each test gets a dialog-style window whose inner area is 480 x 360, which the edge scroll bar
// check relies on.
class Controls : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        w = mgr->OpenWindow(root, 20, 20, 480, 360, "Controls", "innersize asdialog");
        ASSERT_TRUE(w);
    }
    // The rectangle stays default-constructed if the manager cannot report it.
    plat::Rect RectOf(WindowId c) {
        plat::Rect r;
        mgr->GetControlRect(c, &r);
        return r;
    }
    WindowId w = 0;
};

TEST_F(Controls, ButtonsCheckBoxesAndRadioButtons) {
    WindowId b = mgr->AddButton(w, 10, 10, 90, 28, "Apply", "");
    WindowId cb = mgr->AddButton(w, 10, 50, 0, 0, "Keep", "checkbox");
    WindowId rb = mgr->AddButton(w, 10, 80, 0, 0, "Left", "oldstyle radiobutton");
    ASSERT_TRUE(b && cb && rb);
    EXPECT_EQ(mgr->KindOf(cb), EntryKind::Button);

    // One click sets both a press and a release flag; each is cleared by reading, so a second read
    // gives 0.
    ASSERT_TRUE(plat::InjectClick(H(b), 5, 5));
    EXPECT_EQ(mgr->WasPressed(b), 1);
    EXPECT_EQ(mgr->WasPressed(b), 0);
    EXPECT_EQ(mgr->WasReleased(b), 1);
    EXPECT_EQ(mgr->WasReleased(b), 0);
    EXPECT_EQ(mgr->IsChecked(b), 0);

    // Check boxes and radio buttons toggle on every click; the flag stays readable.
    plat::InjectClick(H(cb), 3, 3);
    // Unlike the press flags, the checked state is not cleared by reading and matches the native
    // control.
    EXPECT_EQ(mgr->IsChecked(cb), 1);
    EXPECT_EQ(mgr->IsChecked(cb), 1);
    EXPECT_TRUE(plat::IsChecked(H(cb)));
    plat::InjectClick(H(cb), 3, 3);
    EXPECT_EQ(mgr->IsChecked(cb), 0);
    plat::InjectClick(H(rb), 3, 3);
    EXPECT_EQ(mgr->IsChecked(rb), 1);
    plat::InjectClick(H(rb), 3, 3);
    EXPECT_EQ(mgr->IsChecked(rb), 0);
    mgr->SetChecked(rb, true);
    EXPECT_EQ(mgr->IsChecked(rb), 1);

    // Visual styles: "oldstyle" switches them off; "oldxstyle" does not, but
    // the panel builder appends " oldstyle" to every check box.
    EXPECT_TRUE(mgr->IsOwnerDrawn(rb));
    // "oldstyle" gives an owner-drawn control without visual styles.
    EXPECT_FALSE(mgr->UsesVisualStyles(rb));
    WindowId styled = mgr->AddButton(w, 10, 110, 0, 0, "Styled", "oldxstyle checkbox");
    EXPECT_TRUE(mgr->UsesVisualStyles(styled));
    EXPECT_FALSE(mgr->IsOwnerDrawn(styled));
    WindowId slot = 0;
    // The panel builder makes the same options give an owner-drawn box.
    mgr->BuildPanelButton(&slot, w, 10, 140, 0, 0, "Panel", "oldxstyle checkbox", 0);
    EXPECT_FALSE(mgr->UsesVisualStyles(slot));
    EXPECT_TRUE(mgr->IsOwnerDrawn(slot));
    WindowId again = slot;
    // Building again into a filled slot reuses that control: it is relabelled, moved to x 30 and,
    // with kPanelHidden, hidden.
    mgr->BuildPanelButton(&slot, w, 30, 140, 0, 0, "Panel 2", "oldxstyle checkbox", pv::ui::kPanelHidden);
    EXPECT_EQ(slot, again);
    EXPECT_EQ(mgr->GetButtonLabel(slot), "Panel 2");
    EXPECT_FALSE(plat::IsVisible(H(slot)));
    EXPECT_EQ(RectOf(slot).x, 30);

    // Width -1: the automatic width plus one pixel.
    WindowId p0 = mgr->AddButton(w, 200, 10, 0, 0, "Portrait", "");
    // Size 0 means the automatic size; the negative values here give one more pixel of width and
    // three more of height.
    WindowId p1 = mgr->AddButton(w, 200, 50, -1, -3, "Portrait", "");
    EXPECT_EQ(RectOf(p1).width, RectOf(p0).width + 1);
    EXPECT_EQ(RectOf(p1).height, RectOf(p0).height + 3);
    EXPECT_GT(RectOf(p0).width, 30);

    // A disabled button reports nothing.
    WindowId off = mgr->AddButton(w, 200, 90, 60, 24, "Off", "disabled");
    plat::InjectClick(H(off), 5, 5);
    EXPECT_EQ(mgr->WasPressed(off), 0);
    // A 1000-character label is refused with 0; a short one is accepted with 1.
    EXPECT_EQ(mgr->SetButtonLabel(b, std::string(1000, 'x')), 0);
    EXPECT_EQ(mgr->SetButtonLabel(b, "Done"), 1);
    EXPECT_EQ(mgr->GetButtonLabel(b), "Done");
}

TEST_F(Controls, ClickFunctionsRunDirectlyOrOnTheirOwnThread) {
    WindowId b = mgr->AddButton(w, 10, 10, 90, 28, "Run", "");
    std::thread::id ran_on;
    int runs = 0;
    // With no options the function runs synchronously inside the click handling, so the count is
    // already 1 when InjectClick returns.
    mgr->SetButtonFunction(b, [&](WindowId) {
        ran_on = std::this_thread::get_id();
        ++runs;
    });
    plat::InjectClick(H(b), 5, 5);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ran_on, std::this_thread::get_id());  // the UI thread
    // PressButton runs the function too and also raises the pressed flag.
    EXPECT_EQ(mgr->PressButton(b), 1);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(mgr->WasPressed(b), 1);

    std::atomic<bool> done{false};
    std::atomic<bool> other_thread{false};
    const auto ui = std::this_thread::get_id();
    // "AsThread AsClass" runs the function on another thread, so the test must pump the UI loop
    // while waiting for it.
    mgr->SetButtonFunction(
        b,
        [&](WindowId id) {
            other_thread = std::this_thread::get_id() != ui;
            mgr->SetButtonLabel(id, "Working");  // the manager is safe to call from here
            done = true;
        },
        "AsThread AsClass");
    plat::InjectClick(H(b), 5, 5);
    // At most 500 pumps of 5 ms, about 2.5 seconds, before giving up.
    for (int i = 0; i < 500 && !done; ++i) Pump(5);
    EXPECT_TRUE(done);
    EXPECT_TRUE(other_thread);
    EXPECT_EQ(mgr->GetButtonLabel(b), "Working");

    // Double clicks are reported once switched on.
    mgr->SetDoubleClick(b, "doubleclick");
    // Clearing the function leaves only the flags to observe.
    mgr->SetButtonFunction(b, {});
    // Down, up, double-click, up is the order the platform delivers a double click in.
    plat::InjectMouse(H(b), plat::InjectMouseKind::Down, 5, 5);
    plat::InjectMouse(H(b), plat::InjectMouseKind::Up, 5, 5);
    plat::InjectMouse(H(b), plat::InjectMouseKind::DoubleClick, 5, 5);
    plat::InjectMouse(H(b), plat::InjectMouseKind::Up, 5, 5);
    EXPECT_EQ(mgr->WasDoubleClicked(b), 1);
    EXPECT_EQ(mgr->WasDoubleClicked(b), 0);
}

TEST_F(Controls, HoverFunctionsShowAfterTheirTime) {
    WindowId b = mgr->AddButton(w, 10, 10, 90, 28, "Hover", "");
    std::vector<int> calls;
    // Returns 20 for the first call's code 10 and 0 otherwise; the test expects code 10 first,
    // then code 1, and 0 after a click.
    mgr->SetHoverFunction(b, [&](WindowId, int code) {
        calls.push_back(code);
        return code == 10 ? 20 : 0;
    });
    plat::InjectMouse(H(b), plat::InjectMouseKind::Move, 10, 10, plat::kButtonNone);
    // Pumps up to 100 times 5 ms until the hover delay has produced two calls.
    for (int i = 0; i < 100 && calls.size() < 2; ++i) Pump(5);
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], 10);
    EXPECT_EQ(calls[1], 1);
    plat::InjectClick(H(b), 10, 10);
    EXPECT_EQ(calls.back(), 0);  // a click hides it
}

TEST_F(Controls, SlidersAndScrollBars) {
    // Without an orientation option no control is made and 0 is returned.
    EXPECT_EQ(mgr->AddSlider(w, 10, 10, 200, 24, "bottom"), 0);  // no orientation: nothing
    EXPECT_EQ(mgr->AddScrollBar(w, 10, 10, 200, 16, ""), 0);
    WindowId v = mgr->AddSlider(w, 250, 10, 24, 150, "Vertical");
    ASSERT_TRUE(v);
    EXPECT_EQ(mgr->KindOf(v), EntryKind::Slider);
    WindowId s = mgr->AddSlider(w, 10, 10, 200, 24, "horz");
    // A new slider starts at 50, the same start the scroll bars below page from.
    EXPECT_EQ(mgr->GetSliderPosition(s), 50);
    plat::SetFocus(H(s));
    plat::InjectKey(H(s), plat::key::Right);
    EXPECT_EQ(mgr->GetSliderPosition(s), 51);
    EXPECT_EQ(mgr->GetSliderPosition(s), 51);  // positions are not cleared
    // A keyboard step also raises the end-of-scroll flag, cleared by reading.
    EXPECT_EQ(mgr->WasEndOfScroll(s), 1);
    EXPECT_EQ(mgr->WasEndOfScroll(s), 0);
    mgr->SetSliderRange(s, 0, 10);
    // Narrowing the range clamps the current 51 to the new maximum 10; setting -5 clamps to 0 in
    // the native control as well.
    EXPECT_EQ(mgr->GetSliderPosition(s), 10);
    mgr->SetSliderPosition(s, -5);
    EXPECT_EQ(mgr->GetSliderPosition(s), 0);
    EXPECT_EQ(plat::GetPosition(H(s)), 0);

    // Page steps of a slider are 10 and positions stay in the range.
    mgr->SetSliderRange(s, 0, 55);
    mgr->SetSliderPosition(s, 50);
    std::vector<int> after;
    // Which key pages which way depends on the platform, so the test accepts either direction.
    for (int key : {plat::key::PageUp, plat::key::PageUp, plat::key::PageDown, plat::key::PageDown}) {
        plat::InjectKey(H(s), key);
        after.push_back(mgr->GetSliderPosition(s));
        EXPECT_EQ(plat::GetPosition(H(s)), after.back());
    }
    // One key pages up, the other down; up from 50 stops at 55, not 60.
    const bool up_first = after[0] > 50;
    // Up first: 50 to 55 (clamped, not 60), 55, 45, 35. Otherwise 40, 30, then 40, 50, and one
    // more step clamps 60 to 55.
    EXPECT_EQ(after, up_first ? (std::vector<int>{55, 55, 45, 35}) : (std::vector<int>{40, 30, 40, 50}));
    if (!up_first) {
        plat::InjectKey(H(s), plat::key::PageDown);
        EXPECT_EQ(mgr->GetSliderPosition(s), 55);
    }

    // A click in the trough pages a horizontal bar by 10.
    WindowId h = mgr->AddScrollBar(w, 10, 60, 200, 16, "horz");
    std::vector<int> seen;
    mgr->SetScrollFunction(h, [&](WindowId, int pos) { seen.push_back(pos); });
    plat::InjectClick(H(h), 150, 8);
    EXPECT_EQ(mgr->GetScrollPosition(h), 60);
    EXPECT_EQ(plat::GetPosition(H(h)), 60);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 60);
    EXPECT_EQ(mgr->WasEndOfScroll(h), 1);
    EXPECT_EQ(mgr->WasEndOfScroll(h), 0);

    // A vertical bar pages by its page size.
    WindowId vb = mgr->AddScrollBar(w, 300, 10, 16, 200, "vert");
    // Clicking below the thumb pages by 25, 50 to 75; shrinking the range to 60 then clamps it.
    mgr->SetScrollPage(vb, 25);
    plat::InjectClick(H(vb), 8, 160);
    EXPECT_EQ(mgr->GetScrollPosition(vb), 75);
    mgr->SetScrollRange(vb, 0, 60);
    EXPECT_EQ(mgr->GetScrollPosition(vb), 60);

    // "bottom" with no thickness: the system size along the bottom edge.
    WindowId edge = mgr->AddScrollBar(w, 0, 0, 480, 0, "horz bottom");
    plat::Rect r = RectOf(edge);
    EXPECT_EQ(r.height, 16);
    EXPECT_EQ(r.y, 360 - 16);
}

TEST_F(Controls, ListAndComboBoxes) {
    // A black text window attached to the list box shows the chosen item's text; "{red}" draws it
    // in red, counted below.
    WindowId text = mgr->OpenWindow(w, 250, 10, 200, 60, "", "notitle");
    mgr->ClearWindow(text, Rgb(0, 0, 0));
    WindowId l = mgr->AddListBox(w, 10, 10, 150, 120, "sunken");
    ASSERT_TRUE(l);
    mgr->SetAttachedTextWindow(l, text);
    mgr->AddListItem(l, "Alpha", "{red}About alpha");
    mgr->AddListItem(l, "Beta", "About beta");
    mgr->AddListItem(l, "Gamma", "{red}GAMMA GAMMA");
    EXPECT_EQ(mgr->ListItemCount(l), 3);
    // Adding the first item selects it; the selection reads once and then gives -1.
    EXPECT_EQ(mgr->GetListSelection(l), 0);  // the first item became the selection
    EXPECT_EQ(mgr->GetListSelection(l), -1);
    EXPECT_EQ(mgr->HasListSelection(l), 0);

    int row = 0;
    // Row height is not known, so the click moves down in 3-pixel steps until the third item is
    // selected; row keeps that y for the double click.
    for (int y = 2; y < 110 && plat::GetSelection(H(l)) != 2; y += 3) {
        plat::InjectClick(H(l), 20, y);
        row = y;
    }
    ASSERT_EQ(plat::GetSelection(H(l)), 2);
    EXPECT_EQ(mgr->HasListSelection(l), 1);
    // HasListSelection clears only its own flag: GetListSelection still reports 2 afterwards.
    EXPECT_EQ(mgr->HasListSelection(l), 0);
    EXPECT_EQ(mgr->GetListSelection(l), 2);
    EXPECT_EQ(mgr->GetListSelection(l), -1);
    // The attached text of the chosen item is drawn in the text window.
    int red = 0;
    for (uint32_t p : plat::ReadPixels(H(text))) red += p == 0xFF0000;
    EXPECT_GT(red, 30);

    plat::InjectMouse(H(l), plat::InjectMouseKind::DoubleClick, 20, row);
    plat::InjectMouse(H(l), plat::InjectMouseKind::Up, 20, row);
    EXPECT_EQ(mgr->WasListDoubleClicked(l), 1);
    EXPECT_EQ(mgr->WasListDoubleClicked(l), 0);
    // The double click reports the selection again.
    EXPECT_EQ(mgr->GetListSelection(l), 2);
    mgr->ClearList(l);
    EXPECT_EQ(mgr->ListItemCount(l), 0);
    EXPECT_EQ(mgr->GetListSelection(l), -1);

    WindowId c = mgr->AddComboBox(w, 10, 150, 150, 26, "");
    for (const char* t : {"Portrait", "Landscape", "Square"}) mgr->AddComboItem(c, t);
    // The first combo item becomes the selection and is reported once.
    EXPECT_EQ(mgr->GetComboSelection(c), 0);
    EXPECT_EQ(mgr->GetComboSelection(c), -1);
    plat::SetFocus(H(c));
    // The Down key picks item 1 and raises both the has-selection and selection flags.
    plat::InjectKey(H(c), plat::key::Down);
    EXPECT_EQ(mgr->HasComboSelection(c), 1);
    EXPECT_EQ(mgr->HasComboSelection(c), 0);
    EXPECT_EQ(mgr->GetComboSelection(c), 1);
    EXPECT_EQ(mgr->GetComboSelection(c), -1);
    mgr->SetComboSelection(c, 2);  // set by the program: nothing new to read
    EXPECT_EQ(mgr->GetComboSelection(c), -1);
    EXPECT_EQ(plat::GetSelection(H(c)), 2);
}

TEST_F(Controls, EditBoxes) {
    WindowId e = mgr->AddEditBox(w, 10, 10, 150, 24, "name=Amount");
    ASSERT_TRUE(e);
    EXPECT_EQ(mgr->GetEditHandle(e), H(e));
    std::vector<int> changes;
    mgr->SetEditFunctions(
        e,
        [&](WindowId, int code) {
            changes.push_back(code);
            // The change function is called with 0 for each text change and with the key for
            // special keys; the filter below rejects 'x', so "a1x2" keeps three characters.
            return code == plat::key::Escape ? 1 : 0;
        },
        [](WindowId, uint32_t ch) { return ch == 'x' ? 0 : 1; });
    plat::SetFocus(H(e));
    ASSERT_TRUE(plat::InjectText(H(e), "a1x2"));
    EXPECT_EQ(mgr->GetEditText(e), "a12");
    EXPECT_EQ(mgr->WasEditChanged(e), 1);
    EXPECT_EQ(mgr->WasEditChanged(e), 0);
    EXPECT_EQ(std::count(changes.begin(), changes.end(), 0), 3);
    plat::InjectKey(H(e), plat::key::Delete);
    plat::InjectKey(H(e), plat::key::Escape);
    EXPECT_EQ(changes[changes.size() - 2], plat::key::Delete);
    EXPECT_EQ(changes.back(), plat::key::Escape);

    char small[3];
    // The buffer form copies at most size - 1 characters plus a terminator and returns the count:
    // a 3-byte buffer gives "a1" and 2.
    EXPECT_EQ(mgr->GetEditText(e, small, sizeof small), 2);
    EXPECT_STREQ(small, "a1");
    mgr->SetEditText(e, "123");
    EXPECT_EQ(mgr->GetEditText(e), "123");
    EXPECT_EQ(mgr->WasEditChanged(e), 0);  // set by the program

    WindowId n = mgr->AddEditBox(w, 10, 50, 150, 24, "numbersonly");
    // "numbersonly" drops the letter and the minus sign.
    plat::InjectText(H(n), "x4-2");
    EXPECT_EQ(mgr->GetEditText(n), "42");
    WindowId m = mgr->AddEditBox(w, 10, 90, 150, 60, "multiline");
    plat::InjectText(H(m), "one\ntwo");
    EXPECT_EQ(mgr->GetEditText(m), "one\ntwo");
    // "hidden" keeps the box invisible until ShowEdit.
    WindowId hidden = mgr->AddEditBox(w, 10, 160, 150, 24, "hidden");
    EXPECT_FALSE(plat::IsVisible(H(hidden)));
    mgr->ShowEdit(hidden);
    EXPECT_TRUE(plat::IsVisible(H(hidden)));
}

TEST_F(Controls, EveryControlWakesTheEditorThread) {
    WindowId b = mgr->AddButton(w, 10, 10, 90, 28, "Go", "");
    WindowId s = mgr->AddSlider(w, 10, 50, 200, 24, "horz");
    WindowId sb = mgr->AddScrollBar(w, 10, 90, 200, 16, "horz");
    WindowId l = mgr->AddListBox(w, 10, 120, 150, 80, "");
    WindowId c = mgr->AddComboBox(w, 200, 120, 150, 26, "");
    // On a mouse-down the cell returns 12 and the regular-window cell 9; the waits at the end
    // expect these clicks to wake UserEvent, the name Pad and AnyScroll.
    WindowId cell = mgr->AddCell(w, 250, 10, 60, 60, "name=Pad", [](WindowId, const plat::Event& e) {
        return e.type == plat::EventType::MouseDown ? 12 : -1;
    });
    WindowId reg = mgr->AddCell(w, 320, 10, 60, 60, "regularwindow", [](WindowId, const plat::Event& e) {
        return e.type == plat::EventType::MouseDown ? 9 : -1;
    });
    for (const char* t : {"a", "b", "c"}) {
        mgr->AddListItem(l, t);
        mgr->AddComboItem(c, t);
    }
    ASSERT_TRUE(b && s && sb && l && c && cell && reg);
    EXPECT_EQ(mgr->KindOf(cell), EntryKind::Cell);
    // Each WaitWith blocks the editor thread on the list while its action injects input; 1 means
    // the wait was woken.
    RunEditor([&] {
        EXPECT_EQ(WaitWith(w, "AnyButton", [&] { plat::InjectClick(H(b), 5, 5); }), 1);
        EXPECT_EQ(WaitWith(w, "AnyScroll", [&] {
                      plat::SetFocus(H(s));
                      plat::InjectKey(H(s), plat::key::Left);
                  }),
                  1);
        // The Left key stepped the slider from 50 to 49.
        EXPECT_EQ(mgr->GetSliderPosition(s), 49);
        EXPECT_EQ(WaitWith(w, "AnyScrollBar", [&] { plat::InjectClick(H(sb), 5, 8); }), 1);
        // A click at x 5 is left of the thumb, so the bar pages below 50.
        EXPECT_LT(mgr->GetScrollPosition(sb), 50);
        EXPECT_EQ(WaitWith(w, "AnyListBox", [&] { plat::InjectClick(H(l), 20, 30); }), 1);
        EXPECT_GE(mgr->GetListSelection(l), 1);
        // A combo box change wakes a wait on "ListBox".
        EXPECT_EQ(WaitWith(w, "ListBox", [&] {
                      plat::SetFocus(H(c));
                      plat::InjectKey(H(c), plat::key::Down);
                  }),
                  1);
        EXPECT_EQ(WaitWith(w, "UserEvent", [&] { plat::InjectClick(H(cell), 5, 5); }), 1);
        EXPECT_EQ(WaitWith(w, "Pad", [&] { plat::InjectClick(H(cell), 5, 5); }), 0 + 1);
        EXPECT_EQ(WaitWith(w, "AnyScroll", [&] { plat::InjectClick(H(reg), 5, 5); }), 1);
    });
}

}  // namespace
}  // namespace pvtest
