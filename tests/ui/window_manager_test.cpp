// Windows from option strings, the registry of ids, and menus.
#include <atomic>
#include <set>
#include <thread>

#include "ui/options.h"
#include "ui_env.h"

namespace pvtest {
namespace {

using pv::ui::EntryKind;
using pv::ui::WindowOptions;

// HasKeyword ignores case and word boundaries: "xhidden" still contains "hidden", while
// "xocaption" lacks the leading n of "nocaption" and so misses.
TEST(OptionKeywords, FoundAnywhereIgnoringCaseAsPlainSubstrings) {
    struct Case {
        const char* options;
        const char* keyword;
        bool found;
    };
    const Case cases[] = {
        {"HIDDEN", "hidden", true},
        {"textonly,notitle,transparent=90,hide", "hide", true},
        {"hidden", "hide", false},  // "hidden" is h-i-d-d-e-n: no "hide" in it
        {"xhidden", "hidden", true},
        {"xocaption", "nocaption", false},
        {"ocaption noowner hild", "child", false},
        {"rexsizeable", "resizeable", false},
        {"oldxstyle", "oldstyle", false},
        {"maximized", "maximize", true},
        {"", "hide", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " / " + c.keyword);
        EXPECT_EQ(pv::ui::HasKeyword(c.options, c.keyword), c.found);
    }
}

// Border is a number rather than a flag; the kinds expected here match the ParseBorderKind table
// further down.
TEST(OptionKeywords, WindowKeywordTable) {
    WindowOptions a = pv::ui::ParseWindowOptions("noborder hide");
    EXPECT_EQ(a.border, 5);
    EXPECT_TRUE(a.hidden);
    EXPECT_FALSE(a.innersize);

    WindowOptions b = pv::ui::ParseWindowOptions("innersize nocaption toolwindow nosysmenu noclose hidden");
    EXPECT_TRUE(b.innersize && b.nocaption && b.toolwindow && b.nosysmenu && b.noclose && b.hidden);
    // With no border keyword the kind stays 0.
    EXPECT_EQ(b.border, 0);

    // The main window's options: the misspelt words switch nothing on.
    WindowOptions m = pv::ui::ParseWindowOptions("ocaption noowner hild hide hidden noborder resizeable maximized");
    // "ocaption" and "hild" are not substrings of "nocaption" and "child", so neither flag is set.
    // "hidden" still sets hidden, and "maximized" contains "maximize".
    EXPECT_FALSE(m.nocaption);
    EXPECT_FALSE(m.child);
    EXPECT_TRUE(m.noowner && m.hidden && m.resizeable && m.maximize);
    // The single "noborder" gives kind 5, as in the first case.
    EXPECT_EQ(m.border, 5);

    struct Border {
        const char* options;
        int kind;
    };
    // "noborder2" gives 6 although it also contains "noborder", and "sunken raised" resolves to
    // sunken's 4. "recessed" and "depressed" share kind 3, and a word with no border keyword gives
    // 0.
    for (Border c : {Border{"border", 1}, Border{"raised", 2}, Border{"RECESSED", 3}, Border{"depressed", 3},
                     Border{"sunken", 4}, Border{"noborder", 5}, Border{"noborder2", 6}, Border{"sunken raised", 4},
                     Border{"nothing", 0}}) {
        SCOPED_TRACE(c.options);
        EXPECT_EQ(pv::ui::ParseBorderKind(c.options), c.kind);
    }

    // Commas separate keywords like spaces. A transparency level with no second value leaves
    // second at 255.
    WindowOptions t = pv::ui::ParseWindowOptions("textonly,notitle,transparent=90,hide");
    EXPECT_TRUE(t.textonly && t.notitle && t.hidden);
    EXPECT_EQ(t.transparent.level, 90);
    EXPECT_EQ(t.transparent.second, 255);
    // A slash introduces the second value, here 120.
    WindowOptions t2 = pv::ui::ParseWindowOptions("textonly transparent=90/120");
    EXPECT_EQ(t2.transparent.level, 90);
    EXPECT_EQ(t2.transparent.second, 120);
    auto button = pv::ui::ParseTransparent("transparent=200/hot=255");
    EXPECT_EQ(button.level, 200);
    EXPECT_EQ(button.second, 255);
    // A bare "transparent" with no "=" gives level -1.
    EXPECT_EQ(pv::ui::ParseTransparent("transparent").level, -1);
}

// ParseName finds "name" or "n" only where it starts a word, followed by "=" or a space. The name
// then runs up to a comma or a control character, so spaces stay inside it.
TEST(OptionKeywords, NamesStartAWordAndRunToACommaOrControlCharacter) {
    struct Case {
        const char* options;
        const char* name;
    };
    const Case cases[] = {
        {"name=OkButton", "OkButton"},
        {"checkbox,n=Flag,hide", "Flag"},
        {"name Ok Button,hide", "Ok Button"},
        {"hide n Pad", "Pad"},
        {"radiobutton hidden", ""},  // "n h" inside "radiobutton hidden" names nothing
        {"rename=x", ""},
        {"NAME=Upper\tx", "Upper"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        EXPECT_EQ(pv::ui::ParseName(c.options), c.name);
    }
    // A name of 300 characters is cut to 198.
    EXPECT_EQ(pv::ui::ParseName("name=" + std::string(300, 'a')).size(), 198u);
}

using Windows = UiTest;

TEST_F(Windows, OpenedFromOptionStrings) {
    // "noborder hide": hidden, no sizing frame, placed at the parent's position.
    WindowId a = mgr->OpenWindow(root, 40, 30, 300, 200, "A", "noborder hide");
    // SetUp gave the root id 1, so the first window opened here gets 2.
    ASSERT_EQ(a, 2);
    plat::WindowSpec sa;
    ASSERT_TRUE(mgr->GetWindowSpec(a, &sa));
    EXPECT_TRUE(sa.hidden);
    EXPECT_FALSE(plat::IsVisible(H(a)));
    EXPECT_NE(sa.frame, plat::FrameKind::Sizable);
    plat::Rect root_rect = plat::GetWindowRect(H(root));
    EXPECT_EQ(sa.x, root_rect.x);  // x, y forced to 0, 0 relative to the parent
    EXPECT_EQ(sa.y, root_rect.y);

    WindowId b = mgr->OpenWindow(root, 0, 0, 320, 240, "B", "innersize nocaption toolwindow nosysmenu noclose hidden");
    ASSERT_EQ(b, 3);
    plat::WindowSpec sb;
    ASSERT_TRUE(mgr->GetWindowSpec(b, &sb));
    EXPECT_EQ(sb.kind, plat::WindowKind::Tool);
    EXPECT_TRUE(sb.client_size);
    EXPECT_FALSE(sb.caption);
    EXPECT_FALSE(sb.system_menu);
    EXPECT_TRUE(sb.hidden);
    EXPECT_FALSE(plat::IsVisible(H(b)));
    int w = 0, h = 0;
    // With innersize, the requested 320 by 240 is the client size, not the frame size.
    ASSERT_EQ(mgr->GetClientSize(b, &w, &h), 1);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    WindowOptions ob;
    // noclose has no field in WindowSpec, so it is read back from the stored options.
    ASSERT_TRUE(mgr->GetWindowOptions(b, &ob));
    EXPECT_TRUE(ob.noclose);

    // A misspelt keyword is not found: this window is shown.
    WindowId c = mgr->OpenWindow(root, 0, 0, 200, 100, "C", "hidxden innersize");
    ASSERT_EQ(c, 4);
    EXPECT_TRUE(plat::IsVisible(H(c)));
    plat::WindowSpec sc;
    ASSERT_TRUE(mgr->GetWindowSpec(c, &sc));
    // Without nosizing, a titled window gets a sizable frame, a caption, a system menu and both
    // boxes.
    EXPECT_EQ(sc.frame, plat::FrameKind::Sizable);
    EXPECT_TRUE(sc.caption && sc.system_menu && sc.minimize_box && sc.maximize_box);

    // "Initial": absolute screen coordinates; otherwise relative to the parent.
    WindowId d = mgr->OpenWindow(c, 7, 9, 100, 80, "D", "initial nosizing hide");
    plat::WindowSpec sd;
    ASSERT_TRUE(mgr->GetWindowSpec(d, &sd));
    EXPECT_EQ(sd.x, 7);
    EXPECT_EQ(sd.y, 9);
    EXPECT_FALSE(sd.minimize_box || sd.maximize_box);
    EXPECT_NE(sd.frame, plat::FrameKind::Sizable);
    WindowId d2 = mgr->OpenWindow(c, 7, 9, 100, 80, "D2", "hide border resizeable");
    plat::WindowSpec sd2;
    ASSERT_TRUE(mgr->GetWindowSpec(d2, &sd2));
    plat::Rect cr = plat::GetWindowRect(H(c));
    // Without "initial", 7 and 9 are offsets from the parent window's screen rectangle.
    EXPECT_EQ(sd2.x, cr.x + 7);
    EXPECT_EQ(sd2.y, cr.y + 9);
    EXPECT_EQ(sd2.frame, plat::FrameKind::Sizable);  // "resizeable" puts the frame back

    // Untitled windows are children without a frame of their own.
    WindowId e = mgr->OpenWindow(c, 5, 6, 50, 40, "", "notitle");
    plat::WindowSpec se;
    ASSERT_TRUE(mgr->GetWindowSpec(e, &se));
    // An empty title with notitle gives a frameless child whose position 5, 6 is kept as given.
    EXPECT_EQ(se.kind, plat::WindowKind::Child);
    EXPECT_EQ(se.parent, H(c));
    EXPECT_EQ(se.frame, plat::FrameKind::None);
    plat::Rect er = plat::GetWindowRect(H(e));
    EXPECT_EQ(er.x, 5);
    EXPECT_EQ(er.y, 6);

    WindowId f = mgr->OpenWindow(root, 0, 0, 100, 80, "F", "maximized hide noowner");
    plat::WindowSpec sf;
    ASSERT_TRUE(mgr->GetWindowSpec(f, &sf));
    EXPECT_TRUE(sf.maximized);
    // noowner leaves the window with no parent handle.
    EXPECT_EQ(sf.parent, 0u);
    // The windows a through f, with d2 and e, took ids 2 to 8, so this one gets 9.
    EXPECT_EQ(mgr->OpenWindow(root, 0, 0, 10, 10, "G", "hide") , 9);
    plat::WindowSpec sg;
    ASSERT_TRUE(mgr->GetWindowSpec(9, &sg));
    EXPECT_EQ(sg.parent, H(root));  // the root window owns top-level windows

    // The root window: id 1, hidden.
    EXPECT_FALSE(plat::IsVisible(H(root)));
    EXPECT_EQ(mgr->KindOf(root), EntryKind::Window);
}

// Windows, controls, menus and canvases draw ids from one counter, so six entries take ids 2 to 7
// in order.
TEST_F(Windows, IdsAreNeverReusedAndDeadIdsDoNothing) {
    WindowId w = mgr->OpenWindow(root, 0, 0, 300, 200, "W", "innersize hide");
    WindowId b = mgr->AddButton(w, 10, 10, 60, 24, "OK", "");
    WindowId l = mgr->AddListBox(w, 10, 40, 100, 80, "");
    WindowId s = mgr->AddSlider(w, 120, 10, 100, 24, "horz");
    WindowId m = mgr->AddMenu(w);
    WindowId c = mgr->CreateCanvas(w, 20, 20);
    EXPECT_EQ((std::vector<WindowId>{w, b, l, s, m, c}), (std::vector<WindowId>{2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(mgr->KindOf(m), EntryKind::MenuBar);
    EXPECT_EQ(mgr->KindOf(c), EntryKind::Canvas);

    // A parent that is a button names no window: nothing is created.
    int count = mgr->EntryCount();
    // A failed creation adds no entry, and the later check shows it used no id either.
    EXPECT_EQ(mgr->OpenWindow(b, 0, 0, 50, 50, "X", "hide"), 0);
    EXPECT_EQ(mgr->AddButton(b, 0, 0, 10, 10, "X", ""), 0);
    EXPECT_EQ(mgr->EntryCount(), count);
    // Wrong kinds do nothing.
    EXPECT_EQ(mgr->WasPressed(w), 0);
    EXPECT_EQ(mgr->GetListSelection(b), -1);
    EXPECT_EQ(mgr->GetSliderPosition(l), 0);
    EXPECT_EQ(mgr->ClearWindow(b, 0), 0);
    EXPECT_EQ(mgr->AddMenuItem(w, "x", 1), 0);

    // Destroying the window also removes its button, list, slider, menu and canvas. Pump lets the
    // deferred deletes run before they are checked.
    ASSERT_EQ(mgr->DestroyWindowById(w), 1);
    Pump();
    for (WindowId id : {w, b, l, s, m, c}) EXPECT_FALSE(mgr->IsAlive(id)) << id;
    // Every call on a dead id returns its neutral value. This includes WaitForEvents, which
    // returns 0 here.
    EXPECT_EQ(mgr->ShowWindowById(w), 0);
    EXPECT_EQ(mgr->ClearWindow(w, 0), 0);
    EXPECT_EQ(mgr->DrawRichText(w, "x"), 0);
    EXPECT_EQ(mgr->MeasureText(w, "x", nullptr, nullptr), 0);
    EXPECT_EQ(mgr->AddButton(w, 0, 0, 10, 10, "X", ""), 0);
    EXPECT_EQ(mgr->OpenWindow(w, 0, 0, 10, 10, "X", "hide"), 0);
    EXPECT_EQ(mgr->WaitForEvents(w, "AnyButton"), 0);
    EXPECT_EQ(mgr->WasPressed(b), 0);
    EXPECT_EQ(mgr->PressButton(b), 0);
    EXPECT_EQ(mgr->GetListSelection(l), -1);
    EXPECT_EQ(mgr->GetSliderPosition(s), 0);
    EXPECT_EQ(mgr->AddMenuItem(m, "x", 1), 0);
    EXPECT_EQ(mgr->DrawLine(c, 0, 0, 5, 5, 0), 0);
    EXPECT_EQ(mgr->DestroyWindowById(w), 0);
    EXPECT_EQ(mgr->GetWindowHandle(w), 0u);
    EXPECT_EQ(mgr->DestroyControl(b), 0);

    // The next entry takes the next id: dead ids stay dead.
    EXPECT_EQ(mgr->OpenWindow(root, 0, 0, 50, 50, "Next", "hide"), c + 1);
    // Id 0, a negative id and an id never issued are all of kind None.
    for (WindowId id : {0, -3, 99}) {
        EXPECT_EQ(mgr->KindOf(id), EntryKind::None);
        EXPECT_EQ(mgr->ShowWindowById(id), 0);
    }
}

TEST_F(Windows, DestroyingTheRootWindowEndsTheProgram) {
    bool ended = false;
    int destroyed = 0;
    mgr->SetRootDestroyedCallback([&] { ended = true; });
    WindowId owned = mgr->OpenWindow(root, 0, 0, 50, 50, "", "notitle");
    WindowId free = mgr->OpenWindow(root, 0, 0, 50, 50, "Free", "noowner hide");
    mgr->SetDestroyCallback(root, [&](WindowId id) { destroyed = id; });
    // Destroying the root runs both callbacks; the destroy callback receives the root's own id.
    ASSERT_EQ(mgr->DestroyWindowById(root), 1);
    Pump();
    EXPECT_TRUE(ended);
    EXPECT_EQ(destroyed, root);
    EXPECT_FALSE(mgr->IsAlive(root));
    EXPECT_FALSE(mgr->IsAlive(owned));  // owned windows go with their owner ...
    EXPECT_TRUE(mgr->IsAlive(free));    // ... windows without an owner stay
    EXPECT_TRUE(plat::IsAlive(H(free)));
}

// "AsThread" click functions call the manager from their own threads while
// the editor thread does too: every entry must get its own id.
TEST_F(Windows, CreationFromManyThreadsGivesDistinctIds) {
    WindowId w = mgr->OpenWindow(root, 0, 0, 300, 200, "W", "innersize hide");
    WindowId b = mgr->AddButton(w, 10, 10, 60, 24, "Go", "");
    std::atomic<int> done{0};
    std::vector<WindowId> from_click(30), from_editor(30);
    std::thread::id click_thread;
    // With "AsThread" the function runs on a thread other than the main UI thread, as the check at
    // 734 confirms.
    mgr->SetButtonFunction(
        b,
        [&](WindowId) {
            click_thread = std::this_thread::get_id();
            for (WindowId& id : from_click) id = mgr->CreateCanvas(w, 8, 8);
            done.fetch_add(1);
        },
        "AsThread");
    // Here the entries are root, w and b, so before is 3.
    const int before = mgr->EntryCount();
    RunEditor([&] {
        // The click is injected from its own thread, so the click function's canvases are created
        // while the editor thread's buttons are.
        std::thread clicker([&] { plat::InjectClick(H(b), 5, 5); });
        for (WindowId& id : from_editor) id = mgr->AddButton(w, 0, 0, 10, 10, "x", "hide");
        clicker.join();
        while (done.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    EXPECT_NE(click_thread, std::this_thread::get_id());
    std::set<WindowId> all(from_click.begin(), from_click.end());
    all.insert(from_editor.begin(), from_editor.end());
    // Thirty canvases and thirty buttons must yield sixty distinct ids, none of them 0.
    EXPECT_EQ(all.size(), 60u);
    EXPECT_EQ(all.count(0), 0u);
    EXPECT_EQ(mgr->EntryCount(), before + 60);
    // The largest id equals before + 60 only if the ids stay gapless from 1. Here that is 3 + 60 =
    // 63.
    EXPECT_EQ(*all.rbegin(), before + 60);
    for (WindowId id : from_click) EXPECT_EQ(mgr->KindOf(id), EntryKind::Canvas);
    for (WindowId id : from_editor) EXPECT_EQ(mgr->KindOf(id), EntryKind::Button);
}

TEST_F(Windows, MenusRaiseCommandsInTheirWindow) {
    WindowId w = mgr->OpenWindow(root, 0, 0, 300, 200, "Menus", "innersize");
    int before_w = 0, before_h = 0;
    mgr->GetClientSize(w, &before_w, &before_h);
    // All three are menu entries; bar acts as the bar only because the popups are added to it and
    // it is the one attached.
    WindowId bar = mgr->AddMenu(w);
    WindowId file = mgr->AddMenu(w);
    WindowId edit = mgr->AddMenu(w);
    ASSERT_EQ(mgr->AddMenuItem(file, "&Open File", 2001), 1);
    ASSERT_EQ(mgr->AddMenuItem(file, "E&xit", 2004), 1);
    ASSERT_EQ(mgr->AddMenuItem(file, "&Save File ", 2003, "Position=1"), 1);
    ASSERT_EQ(mgr->AddMenuItem(edit, "&Undo", 4001), 1);
    ASSERT_EQ(mgr->AddMenuItem(bar, "&File", file, "popup position=0"), 1);
    ASSERT_EQ(mgr->AddMenuItem(bar, "&Edit", edit, "popup position=0"), 1);
    // A popup item whose target is a window rather than a menu is refused with 0.
    EXPECT_EQ(mgr->AddMenuItem(bar, "&Bad", w, "popup"), 0);  // a popup item needs a menu
    ASSERT_EQ(mgr->AttachMenu(bar), 1);
    Pump(10);
    EXPECT_EQ(mgr->GetWindowHandle(bar), 0u);  // a menu never answers for a window
    int after_w = 0, after_h = 0;
    mgr->GetClientSize(w, &after_w, &after_h);
    EXPECT_EQ(after_w, before_w);  // the frame grows by the bar; the client keeps its size
    EXPECT_EQ(after_h, before_h);
    EXPECT_EQ(mgr->AttachMenu(bar), 0);  // attached once

    // No one waits: the command is kept in the window's state.
    ASSERT_TRUE(plat::InjectMenuCommand(H(w), 2003));
    int command = 0;
    EXPECT_EQ(mgr->GetMenuCommand(w, &command), 1);
    EXPECT_EQ(command, 2003);
    // The first read returns 1 and clears the flag; the command value stays in place for later
    // reads.
    EXPECT_EQ(mgr->GetMenuCommand(w, &command), 0);  // the flag was cleared ...
    EXPECT_EQ(command, 2003);                        // ... the command stays readable
    ASSERT_TRUE(plat::InjectMenuCommand(H(w), 4001));
    EXPECT_EQ(mgr->GetMenuCommand(w, &command), 1);
    EXPECT_EQ(command, 4001);
    // The call goes through the bar even though 2001 sits in the File popup, and still returns 1.
    EXPECT_EQ(mgr->EnableMenuItem(bar, 2001, false), 1);
}

}  // namespace
}  // namespace pvtest
