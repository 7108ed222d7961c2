// Events and waiting: the editor thread sleeps until a matching event arrives.
#include <atomic>
#include <chrono>
#include <thread>
#include <time.h>

#include "ui_env.h"

namespace pvtest {
namespace {

using pv::ui::WaitItem;

double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

TEST(EventLists, NamesAndTokens) {
    struct Case {
        const char* name;
        int code;
    };
    const Case names[] = {
        {"AnyMouse", 0}, {"anybutton", 6}, {"ANYBUTTON", 6}, {"aNyBuTtOn", 6}, {"MouseMovement", 2},
        {"Mouse", 0},    {"MouseDown", 1}, {"AnyMouseUp", 3}, {"LeftMouseClick", 4}, {"RightMouseClick", 5},
        {"ListBox", 7},  {"Timer", 8},     {"AnyScrollBar", 9}, {"AnyMenu", 10}, {"WindowClose", 11},
        {"UserEvent", 12}, {"AnyButtonX", -1}, {"AnyKey", -1}, {"", -1}, {"AnyButton ", -1},
    };
    for (const Case& c : names) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pv::ui::EventCodeOfName(c.name), c.code);
    }

    auto controls = [](std::string_view token, std::string* name) {
        if (token == "OkButton" || token == "AnyButtonX") {
            *name = std::string(token);
            return true;
        }
        return false;
    };
    struct ListCase {
        const char* list;
        std::vector<WaitItem> items;
    };
    const ListCase lists[] = {
        {"AnyMouse,AnyMenu,CloseWindow,AnyButton,AnyScrollBar,AnyListBox,UserEvent,AnyTimer",
         {{0, ""}, {10, ""}, {11, ""}, {6, ""}, {9, ""}, {7, ""}, {12, ""}, {8, ""}}},
        {"AnyButton,UserEvent,AnyTimer", {{6, ""}, {12, ""}, {8, ""}}},
        {"  , ,AnyButton", {{6, ""}}},                  // leading blanks and commas are skipped
        {"AnyButton ,UserEvent", {{12, ""}}},           // a blank before the comma belongs to the token
        {"AnyButtonX", {{14, "AnyButtonX"}}},           // an extra letter: only a control name can match
        {"OkButton,Timer", {{14, "OkButton"}, {8, ""}}},
        {"AnyKey", {}},
        {"", {}},
    };
    for (const ListCase& c : lists) {
        SCOPED_TRACE(c.list);
        std::vector<WaitItem> items;
        ASSERT_TRUE(pv::ui::ParseEventList(c.list, controls, &items));
        EXPECT_EQ(items, c.items);
    }
    std::vector<WaitItem> items;
    EXPECT_FALSE(pv::ui::ParseEventList(std::string(200, 'a'), controls, &items));
    EXPECT_TRUE(pv::ui::ParseEventList(std::string(199, 'a'), controls, &items));
}

class Events : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        w = mgr->OpenWindow(root, 50, 50, 320, 240, "Events", "innersize");
        ok = mgr->AddButton(w, 10, 10, 80, 30, "OK", "name=OkButton");
        other = mgr->AddButton(w, 100, 10, 80, 30, "Other", "");
        ASSERT_TRUE(w && ok && other);
    }
    void Click(WindowId b) { ASSERT_TRUE(plat::InjectClick(H(b), 5, 5)); }

    WindowId w = 0, ok = 0, other = 0;
};

TEST_F(Events, AButtonClickWakesTheEditorThread) {
    RunEditor([&] {
        EXPECT_EQ(WaitWith(w, "AnyButton", [&] { Click(ok); }), 1);
        EXPECT_EQ(mgr->WasPressed(ok), 1);
        EXPECT_EQ(mgr->WasPressed(ok), 0);  // read and clear
        EXPECT_EQ(mgr->WasReleased(ok), 1);
        EXPECT_EQ(mgr->WasReleased(ok), 0);
        EXPECT_EQ(mgr->WasPressed(other), 0);

        // A wait on a control's name is woken by that control only.
        EXPECT_EQ(WaitWith(w, "okbutton", [&] {
                      Click(other);
                      EXPECT_EQ(mgr->WaitingThreads(), 1);  // still asleep
                      Click(ok);
                  }),
                  1);
        EXPECT_EQ(mgr->WasPressed(other), 1);
        EXPECT_EQ(mgr->WasPressed(ok), 1);

        // A list that names nothing does not wait at all.
        EXPECT_EQ(mgr->WaitForEvents(w, "AnyKey"), 1);
        EXPECT_EQ(mgr->WaitForEvents(w, "AnyButton ,"), 1);
        EXPECT_EQ(mgr->WaitForEvents(w, std::string(250, 'x')), 0);
    });
}

TEST_F(Events, MenuCommandTimerAndUserEventWakeTheEditorThread) {
    WindowId bar = mgr->AddMenu(w);
    WindowId file = mgr->AddMenu(w);
    mgr->AddMenuItem(file, "&Open File", 2001);
    mgr->AddMenuItem(bar, "&File", file, "popup");
    mgr->AttachMenu(bar);
    RunEditor([&] {
        EXPECT_EQ(WaitWith(w, "AnyMenu", [&] { plat::InjectMenuCommand(H(w), 2001); }), 1);
        int command = 0;
        EXPECT_EQ(mgr->GetMenuCommand(w, &command), 1);
        EXPECT_EQ(command, 2001);

        // A real timer of the window, running in the UI loop.
        EXPECT_EQ(WaitWith(w, "AnyTimer", [&] { mgr->StartTimer(w, 1234, 15); }), 1);
        mgr->StopTimer(w, 1234);
        int id = 0;
        EXPECT_EQ(mgr->TimerFired(w, &id), 1);
        EXPECT_EQ(id, 1234);
        EXPECT_EQ(mgr->TimerFired(w, &id), 0);

        EXPECT_EQ(WaitWith(w, "AnyButton,UserEvent,AnyTimer", [&] { mgr->PostUserEvent(w, 77); }), 1);
        EXPECT_EQ(mgr->GetUserValue(w), 77);
        EXPECT_EQ(mgr->GetUserValue(w), 0);
    });
}

TEST_F(Events, CloseRequestsAndTheirDropRules) {
    WindowId protect = mgr->OpenWindow(root, 0, 0, 100, 100, "Protected", "hide");
    WindowId plain = mgr->OpenWindow(root, 0, 0, 100, 100, "Plain", "hide");
    int closes = 0;
    mgr->SetCloseCallback(w, [&](WindowId) { ++closes; });
    RunEditor([&] {
        // With a waiter on "CloseWindow" the close wakes it and the window stays.
        EXPECT_EQ(WaitWith(w, "CloseWindow", [&] { plat::InjectClose(H(w)); }), 1);
        EXPECT_TRUE(mgr->IsAlive(w));
        EXPECT_EQ(closes, 1);
        EXPECT_EQ(mgr->IsCloseRequested(w), 1);
        EXPECT_EQ(mgr->IsCloseRequested(w), 0);

        // A waiter on something else does not save the window.
        EXPECT_EQ(WaitWith(w, "AnyTimer", [&] { mgr->RequestClose(w); }), 1);  // woken by the window's death
        EXPECT_FALSE(mgr->IsAlive(w));
        EXPECT_EQ(closes, 2);

        // Nobody waits: destroyed, unless close-protected.
        mgr->SetCloseProtect(protect, true);
        EXPECT_EQ(mgr->RequestClose(protect), 1);
        EXPECT_TRUE(mgr->IsAlive(protect));
        EXPECT_EQ(mgr->IsCloseRequested(protect), 1);
        EXPECT_EQ(mgr->RequestClose(plain), 1);
        EXPECT_FALSE(mgr->IsAlive(plain));
        EXPECT_EQ(mgr->RequestClose(plain), 0);
        EXPECT_EQ(mgr->WaitForEvents(plain, "AnyButton"), 0);  // a dead window: no wait
    });
    // The UI thread never sleeps in a wait: nothing could wake it.
    EXPECT_EQ(mgr->WaitForEvents(protect, "AnyButton"), 0);
    EXPECT_EQ(mgr->GetKey(protect), 0);
}

TEST_F(Events, OneDeliveryWakesTheWaiterAndLaterOnesFindNone) {
    RunEditor([&] {
        // A click delivers 0, 1 and 4: the first wakes an "AnyMouse" waiter.
        std::vector<bool> woke;
        EXPECT_EQ(WaitWith(w, "AnyMouse",
                           [&] {
                               woke.push_back(mgr->DeliverEvent(0, w));
                               woke.push_back(mgr->DeliverEvent(1, w));
                               woke.push_back(mgr->DeliverEvent(4, w));
                           }),
                  1);
        EXPECT_EQ(woke, (std::vector<bool>{true, false, false}));

        // The real thing: a click in the window, waited for as "LeftMouseClick".
        EXPECT_EQ(WaitWith(w, "LeftMouseClick", [&] { plat::InjectClick(H(w), 200, 150); }), 1);
        EXPECT_EQ(mgr->WasMouseClicked(w), 1);
        EXPECT_EQ(mgr->WasMouseClicked(w), 0);
        int x = 0, y = 0;
        mgr->GetMouse(w, &x, &y);
        EXPECT_EQ(x, 200);
        EXPECT_EQ(y, 150);

        // An event of another window does not wake it; nor does an event
        // nobody waits for, whose state stays readable.
        WindowId w2 = mgr->OpenWindow(root, 0, 0, 100, 100, "Second", "innersize");
        WindowId b2 = mgr->AddButton(w2, 5, 5, 50, 20, "B2", "");
        EXPECT_EQ(WaitWith(w, "AnyButton",
                           [&] {
                               Click(b2);
                               EXPECT_EQ(mgr->WaitingThreads(), 1);
                               Click(ok);
                           }),
                  1);
        EXPECT_EQ(mgr->WasPressed(b2), 1);
        EXPECT_FALSE(mgr->DeliverEvent(10, w));

        // Events of B wake a thread waiting on A once A owns B's events.
        mgr->SetEventOwner(w, w2);
        EXPECT_EQ(WaitWith(w, "AnyButton", [&] { Click(b2); }), 1);
    });
}

TEST_F(Events, StandingListsSwallowEventsWhileTheThreadIsBusy) {
    RunEditor([&] {
        pv::ui::StandingList list = mgr->CheckEvents(w, "CloseWindow,AnyButton");
        ASSERT_TRUE(list);
        EXPECT_TRUE(list->persistent);
        EXPECT_FALSE(mgr->CheckEvents(w, "NoSuchEvent"));

        EXPECT_EQ(WaitStandingWith(w, list, [&] { Click(ok); }), 1);
        // Busy now (not waiting): the standing list still answers, so a close
        // request is taken as seen and the window stays.
        EXPECT_EQ(mgr->RequestClose(w), 1);
        EXPECT_TRUE(mgr->IsAlive(w));
        EXPECT_EQ(mgr->IsCloseRequested(w), 1);
        // The next standing wait sleeps until a new event.
        EXPECT_EQ(WaitStandingWith(w, list,
                                   [&] {
                                       std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                       EXPECT_EQ(mgr->WaitingThreads(), 1);
                                       Click(other);
                                   }),
                  1);
        EXPECT_EQ(mgr->WasPressed(other), 1);

        // A transient wait removes the standing list: a close is no longer swallowed.
        EXPECT_EQ(WaitWith(w, "AnyButton", [&] { Click(ok); }), 1);
        EXPECT_EQ(mgr->RequestClose(w), 1);
        EXPECT_FALSE(mgr->IsAlive(w));
        EXPECT_EQ(mgr->WaitStanding(w, list), 0);
    });
}

TEST_F(Events, WaitsEndWhenTheWindowDiesOrTheManagerShutsDown) {
    RunEditor([&] {
        EXPECT_EQ(WaitWith(w, "AnyButton", [&] { mgr->DestroyWindowById(w); }), 1);
        WindowId w2 = mgr->OpenWindow(root, 0, 0, 100, 100, "W2", "hide");
        EXPECT_EQ(WaitWith(w2, "AnyButton", [&] { mgr->Shutdown(); }), 0);
        EXPECT_EQ(mgr->WaitForEvents(w2, "AnyButton"), 0);
    });
}

TEST_F(Events, KeysAreQueuedSixteenDeep) {
    plat::Handle h = H(w);
    ASSERT_TRUE(plat::InjectText(h, "abcdefghijklmnopq"));  // 17 characters
    std::string got;
    for (int k; (k = mgr->PollKey(w)) >= 0;) got += char(k);
    EXPECT_EQ(got, "bcdefghijklmnopq");

    struct Case {
        int key;
        int modifiers;
        int queued;
    };
    const Case cases[] = {
        {plat::key::PageUp, 0, 260}, {plat::key::PageDown, 0, 261}, {plat::key::Left, 0, 259},
        {plat::key::Right, 0, 258},  {plat::key::Up, 0, 256},       {plat::key::Down, 0, 257},
        {plat::key::Up, plat::kModShift, 337}, {plat::key::Down, plat::kModShift, 336},
    };
    for (const Case& c : cases) {
        plat::InjectKey(h, c.key, c.modifiers);
        EXPECT_EQ(mgr->PollKey(w), c.queued) << c.key;
    }
    plat::InjectKey(h, plat::key::F1);
    EXPECT_EQ(mgr->PollKey(w), -1);  // other keys are ignored

    std::vector<int> seen;
    mgr->SetKeyCallback(w, [&](WindowId, int key) { seen.push_back(key); });
    plat::InjectText(h, "z");
    EXPECT_EQ(seen, std::vector<int>{'z'});
    EXPECT_EQ(mgr->PollKey(w), 'z');

    // GetKey blocks (without burning a core) until a key arrives.
    RunEditor([&] {
        std::thread typist([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            plat::InjectText(h, "x");
        });
        auto start = std::chrono::steady_clock::now();
        const double cpu_before = ThreadCpuMs();
        EXPECT_EQ(mgr->GetKey(w), 'x');
        const double cpu_ms = ThreadCpuMs() - cpu_before;
        typist.join();
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
        EXPECT_LT(cpu_ms, 20.0);  // the waiting thread slept instead of polling
    });
}

TEST_F(Events, KeysTypedOnAButtonGoToTheKeyboardWindow) {
    mgr->SetKeyboardWindow(w);
    plat::SetFocus(H(ok));
    plat::InjectKey(H(ok), plat::key::Right);
    EXPECT_EQ(mgr->PollKey(w), 258);
}

TEST_F(Events, MouseStateAndHooks) {
    plat::InjectMouse(H(w), plat::InjectMouseKind::Move, 30, 40, plat::kButtonNone);
    int x = 0, y = 0;
    EXPECT_EQ(mgr->GetMouse(w, &x, &y), 1);
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);
    plat::InjectMouse(H(w), plat::InjectMouseKind::Down, 30, 40);
    EXPECT_EQ(mgr->IsLeftButtonDown(w), 1);
    plat::InjectMouse(H(w), plat::InjectMouseKind::Up, 30, 40);
    EXPECT_EQ(mgr->IsLeftButtonDown(w), 0);
    EXPECT_EQ(mgr->ClearMouse(w), 1);
    EXPECT_EQ(mgr->WasMouseClicked(w), 0);

    // A hook that handles menu commands keeps them from the library.
    int hooked = 0;
    mgr->SetMessageHook(w, [&](WindowId id, const plat::Event& e) {
        if (e.type != plat::EventType::Command) return -1;
        ++hooked;
        EXPECT_EQ(mgr->GetCurrentMessage(id).command, 55);
        return 1;
    });
    WindowId bar = mgr->AddMenu(w);
    mgr->AddMenuItem(bar, "Item", 55);
    mgr->AttachMenu(bar);
    plat::InjectMenuCommand(H(w), 55);
    EXPECT_EQ(hooked, 1);
    EXPECT_EQ(mgr->GetMenuCommand(w, nullptr), 0);
}

}  // namespace
}  // namespace pvtest
