// Windows, menus, timers and input on windows.

#include <QtCore/QElapsedTimer>

#include "ui_env.h"

namespace plat = pv::platform;
using plat::EventType;
using plat::Rgb;
using pvtest::EventLog;

// Checks client and outer sizes, child placement, parent rules, visibility, reparenting and what
// destroying a parent does to its child.
TEST(Windows, ClientAndOuterSizesAndPlacement) {
    plat::WindowSpec s;
    s.x = 30;
    s.y = 40;
    s.width = 320;
    s.height = 200;
    s.client_size = true;
    s.title = "Sizes";
    plat::Handle w = plat::CreateWindow(s);
    ASSERT_NE(w, 0u);
    EXPECT_EQ(plat::GetClientSize(w), (plat::Size{320, 200}));
    EXPECT_EQ(plat::GetTitle(w), "Sizes");
    plat::Rect r = plat::GetWindowRect(w);
    // The outer rectangle includes the title bar and frame, so it can only be at least the client
    // size.
    EXPECT_GE(r.width, 320);
    EXPECT_GE(r.height, 200);
    EXPECT_TRUE(plat::IsVisible(w));

    // A child window with a thin border: its client is inside the border.
    plat::WindowSpec c;
    c.kind = plat::WindowKind::Child;
    c.parent = w;
    c.x = 10;
    c.y = 20;
    c.width = 100;
    c.height = 50;
    // A thin frame takes 1 pixel from each side. The 100x50 outer rectangle leaves a 98x48 client
    // whose origin is at (11, 21) in the parent's client area.
    c.frame = plat::FrameKind::Thin;
    plat::Handle child = plat::CreateWindow(c);
    ASSERT_NE(child, 0u);
    // A child's window rectangle is in its parent's client coordinates, not in screen coordinates.
    EXPECT_EQ(plat::GetWindowRect(child), (plat::Rect{10, 20, 100, 50}));
    EXPECT_EQ(plat::GetClientSize(child), (plat::Size{98, 48}));
    plat::Point origin = plat::ClientToScreen(child, {0, 0});
    plat::Point parent_origin = plat::ClientToScreen(w, {0, 0});
    EXPECT_EQ(origin.x - parent_origin.x, 11);
    EXPECT_EQ(origin.y - parent_origin.y, 21);
    // ScreenToClient undoes ClientToScreen, taking the child's screen origin back to (0, 0).
    EXPECT_EQ(plat::ScreenToClient(child, origin), (plat::Point{0, 0}));
    plat::MoveWindow(child, 50, 60);
    EXPECT_EQ(plat::GetWindowRect(child).x, 50);

    // A child needs a live parent window.
    c.parent = 0;
    EXPECT_EQ(plat::CreateWindow(c), 0u);
    // A number that names no window is refused just as 0 is.
    c.parent = 999999;
    EXPECT_EQ(plat::CreateWindow(c), 0u);

    // Hidden windows stay hidden until shown.
    plat::WindowSpec h;
    h.hidden = true;
    h.width = 50;
    h.height = 50;
    h.client_size = true;
    plat::Handle hw = plat::CreateWindow(h);
    EXPECT_FALSE(plat::IsVisible(hw));
    // The client size is applied even while the window is hidden.
    EXPECT_EQ(plat::GetClientSize(hw), (plat::Size{50, 50}));
    plat::ShowWindow(hw);
    EXPECT_TRUE(plat::IsVisible(hw));
    plat::ShowWindow(hw, false);
    EXPECT_FALSE(plat::IsVisible(hw));

    // Tearing a child off into a floating window and back.
    ASSERT_TRUE(plat::SetParentWindow(child, 0, 200, 200));
    EXPECT_TRUE(plat::IsVisible(child));
    ASSERT_TRUE(plat::SetParentWindow(child, w, 5, 5));
    EXPECT_EQ(plat::GetWindowRect(child).x, 5);

    plat::DestroyWindow(hw);
    plat::DestroyWindow(w);
    // The child was not destroyed on its own: destroying its parent took it too.
    EXPECT_FALSE(plat::IsAlive(child));
    // Lets deferred deletes run before the next test.
    pvtest::Pump(5);
}

TEST(Windows, MenuBarKeepsTheClientSizeAndDeliversCommands) {
    plat::Handle w = pvtest::MakeWindow(300, 200);
    EventLog log;
    plat::SetEventHandler(w, log.Handler());
    plat::Handle bar = plat::GetMenuBar(w);
    ASSERT_NE(bar, 0u);
    // A second call returns the same bar, so the bar is made once for each window.
    EXPECT_EQ(plat::GetMenuBar(w), bar);
    plat::Handle file = plat::CreatePopupMenu();
    plat::AppendMenuItem(file, "&Open...\tCtrl+O", 1001);
    plat::AppendSeparator(file);
    // The item starts disabled, so the first command injected for 1099 is refused.
    plat::AppendMenuItem(file, "E&xit", 1099, plat::kMenuDisabled);
    plat::Handle recent = plat::CreatePopupMenu();
    plat::AppendMenuItem(recent, "one.jpg", 1201);
    plat::AppendSubMenu(file, "Recent", recent);
    plat::AppendSubMenu(bar, "&File", file);
    plat::InsertMenuItem(file, 0, "&New", 1000);
    // The five entries are New, Open, the separator, Exit and the Recent sub-menu. The separator
    // and the sub-menu each count as one item.
    EXPECT_EQ(plat::MenuItemCount(file), 5);
    // Adding the menu bar does not take room from the client area.
    EXPECT_EQ(plat::GetClientSize(w), (plat::Size{300, 200}));

    // Injection searches sub-menus and fails for disabled or unknown ids. Only the three commands
    // that succeed reach the handler as Command events.
    ASSERT_TRUE(plat::InjectMenuCommand(w, 1001));
    ASSERT_TRUE(plat::InjectMenuCommand(w, 1201));  // in a sub-menu
    EXPECT_FALSE(plat::InjectMenuCommand(w, 1099));  // disabled
    EXPECT_FALSE(plat::InjectMenuCommand(w, 4242));
    // The id is looked up from the bar down through the nested menus, so menu items can be changed
    // without the menu's handle.
    plat::SetMenuItemEnabled(bar, 1099, true);
    EXPECT_TRUE(plat::InjectMenuCommand(w, 1099));
    auto cmds = log.OfType(EventType::Command);
    ASSERT_EQ(cmds.size(), 3u);
    EXPECT_EQ(cmds[0].command, 1001);
    EXPECT_EQ(cmds[1].command, 1201);
    EXPECT_EQ(cmds[2].command, 1099);
    EXPECT_TRUE(plat::SetMenuItemChecked(bar, 1201, true));
    EXPECT_TRUE(plat::SetMenuItemText(bar, 1201, "two.jpg"));
    EXPECT_TRUE(plat::RemoveMenuItem(bar, 1000));
    EXPECT_EQ(plat::MenuItemCount(file), 4);
    // Once 1000 is removed it cannot be found, so the change fails.
    EXPECT_FALSE(plat::SetMenuItemEnabled(bar, 1000, true));

    // A context menu goes through the modal seam.
    plat::ScriptedModal modal;
    plat::SetModal(&modal);
    modal.AnswerMenu(1201);
    // The single scripted answer is used up here, so the next call has nothing and returns 0.
    EXPECT_EQ(plat::TrackPopupMenu(recent, w, 10, 10), 1201);
    EXPECT_EQ(plat::TrackPopupMenu(recent, w, 10, 10), 0);  // dismissed
    plat::SetModal(nullptr);
    plat::DestroyWindow(w);
    // The menu bar's handle dies with its window.
    EXPECT_FALSE(plat::IsAlive(bar));
    pvtest::Pump(5);
}

TEST(Windows, TimersFireUntilStopped) {
    plat::Handle w = pvtest::MakeWindow(50, 50);
    EventLog log;
    plat::SetEventHandler(w, log.Handler());
    ASSERT_TRUE(plat::StartTimer(w, 7, 10));
    QElapsedTimer t;
    t.start();
    while (log.OfType(EventType::Timer).size() < 3 && t.elapsed() < 3000) pvtest::Pump(5);
    auto ticks = log.OfType(EventType::Timer);
    ASSERT_GE(ticks.size(), 3u);
    // A Timer event carries the timer's id in its command field.
    EXPECT_EQ(ticks[0].command, 7);
    EXPECT_TRUE(plat::StopTimer(w, 7));
    // Pumping once after the stop lets any tick already queued arrive before the count n is taken.
    // After that, 60 more ms of pumping must add none.
    pvtest::Pump(5);
    size_t n = log.OfType(EventType::Timer).size();
    pvtest::Pump(60);
    EXPECT_EQ(log.OfType(EventType::Timer).size(), n);
    EXPECT_FALSE(plat::StopTimer(w, 8));
    ASSERT_TRUE(plat::InjectTimer(w, 9));
    // The injected tick is in the log without any pumping, so it is delivered during the call.
    EXPECT_EQ(log.OfType(EventType::Timer).back().command, 9);
    plat::DestroyWindow(w);
    pvtest::Pump(5);
}

TEST(Windows, CloseRequestsAreOnlyReported) {
    plat::Handle w = pvtest::MakeWindow(50, 50);
    EventLog log;
    plat::SetEventHandler(w, log.Handler());
    ASSERT_TRUE(plat::InjectClose(w));
    ASSERT_TRUE(plat::RequestClose(w));
    // Both the injected close and the requested one reach the handler, and neither destroys or
    // hides the window.
    EXPECT_EQ(log.OfType(EventType::Close).size(), 2u);
    EXPECT_TRUE(plat::IsAlive(w));
    EXPECT_TRUE(plat::IsVisible(w));
    // The program closes it from the handler: safe while Qt is inside the close.
    plat::SetEventHandler(w, [&](const plat::Event& e) {
        if (e.type == EventType::Close) plat::DestroyWindow(e.handle);
        return false;
    });
    plat::InjectClose(w);
    EXPECT_FALSE(plat::IsAlive(w));
    pvtest::Pump(5);
}

TEST(Windows, MouseAndKeyboardInputArrivesInClientCoordinates) {
    plat::Handle w = pvtest::MakeWindow(200, 100);
    EventLog log;
    plat::SetEventHandler(w, log.Handler());
    plat::InjectMouse(w, plat::InjectMouseKind::Move, 12, 34);
    plat::InjectMouse(w, plat::InjectMouseKind::Down, 15, 35, plat::kButtonLeft, plat::kModShift);
    plat::InjectMouse(w, plat::InjectMouseKind::Up, 16, 36);
    plat::InjectMouse(w, plat::InjectMouseKind::Down, 20, 20, plat::kButtonRight);
    plat::InjectMouse(w, plat::InjectMouseKind::Wheel, 20, 20, 0, 0, -120);
    auto ev = log.Events();
    std::vector<EventType> mouse;
    for (auto& e : ev)
        if (e.type != EventType::MouseEnter && e.type != EventType::MouseLeave) mouse.push_back(e.type);
    ASSERT_EQ(mouse.size(), 5u);
    auto moves = log.OfType(EventType::MouseMove);
    EXPECT_EQ(moves[0].x, 12);
    EXPECT_EQ(moves[0].y, 34);
    auto downs = log.OfType(EventType::MouseDown);
    EXPECT_EQ(downs[0].button, plat::kButtonLeft);
    // buttons holds every button down at that moment, including the one just pressed.
    EXPECT_EQ(downs[0].buttons, plat::kButtonLeft);
    EXPECT_EQ(downs[0].modifiers, plat::kModShift);
    EXPECT_EQ(downs[1].button, plat::kButtonRight);
    EXPECT_EQ(log.OfType(EventType::MouseUp)[0].x, 16);
    EXPECT_EQ(log.OfType(EventType::MouseWheel)[0].wheel, -120);

    // Keys by their classic codes, with the characters they type.
    log.Clear();
    struct K {
        int key;
        const char* text;
    };
    // Only the keys given a non-empty text produce Char events, so 6 key downs give 3 chars. Every
    // key still gets a KeyUp.
    const K keys[] = {{plat::key::Left, ""}, {plat::key::PageDown, ""}, {'A', "a"}, {'7', "7"},
                      {plat::key::F1, ""},   {plat::key::Return, "\r"}};
    for (const K& k : keys) plat::InjectKey(w, k.key, 0, k.text);
    auto downs_k = log.OfType(EventType::KeyDown);
    ASSERT_EQ(downs_k.size(), 6u);
    EXPECT_EQ(downs_k[0].key, 37);
    EXPECT_EQ(downs_k[1].key, 34);
    EXPECT_EQ(downs_k[2].key, 65);
    EXPECT_EQ(downs_k[3].key, 55);
    EXPECT_EQ(downs_k[4].key, 112);
    EXPECT_EQ(downs_k[5].key, 13);
    auto chars = log.OfType(EventType::Char);
    ASSERT_EQ(chars.size(), 3u);
    EXPECT_EQ(chars[0].ch, uint32_t('a'));
    EXPECT_EQ(chars[1].ch, uint32_t('7'));
    // Return typed as "\r" arrives as character 13.
    EXPECT_EQ(chars[2].ch, 13u);
    EXPECT_EQ(log.OfType(EventType::KeyUp).size(), 6u);
    // Unicode characters arrive whole.
    log.Clear();
    // The UTF-8 string is five bytes but two code points. One Char event arrives for each code
    // point, 0xE9 and 0x20AC, not one for each byte.
    plat::InjectText(w, "é€");
    chars = log.OfType(EventType::Char);
    ASSERT_EQ(chars.size(), 2u);
    EXPECT_EQ(chars[0].ch, 0xE9u);
    EXPECT_EQ(chars[1].ch, 0x20ACu);

    // Tab on the focused window is a key for the program, not focus travel.
    plat::ControlSpec bs;
    bs.parent = w;
    bs.width = 40;
    bs.height = 20;
    // The button gives Tab another widget that focus could move to.
    plat::Handle btn = plat::CreateControl(bs);
    plat::BringToFront(w);
    plat::SetFocus(w);
    log.Clear();
    plat::InjectKey(w, plat::key::Tab, 0, "\t");
    auto tabs = log.OfType(EventType::KeyDown);
    ASSERT_EQ(tabs.size(), 1u);
    EXPECT_EQ(tabs[0].key, plat::key::Tab);
    // The key is reported with the window itself as its source.
    EXPECT_EQ(tabs[0].source, w);
    plat::DestroyWindow(btn);

    // Capture.
    ASSERT_TRUE(plat::SetCapture(w));
    EXPECT_EQ(plat::GetCapture(), w);
    plat::ReleaseCapture();
    // Once capture is released, GetCapture reports 0.
    EXPECT_EQ(plat::GetCapture(), 0u);
    plat::DestroyWindow(w);
    pvtest::Pump(5);
}
