// The General Settings window driven by clicks and typing.
#include "app/windows/general_settings_panel.h"

#include <QImage>

#include "document/undo_store.h"
#include "settings_ui_env.h"
#include "support/test_support.h"

namespace pvtest {
namespace {

using pv::app::EditorSettings;
namespace answer = plat::answer;

using GeneralSettingsTest = PanelTest;

// Select-all and Delete clear the field before typing, so it ends up holding exactly `text`; an
// empty `text` leaves it empty. The ASSERTs end only this helper, not the calling test.
void TypeDepth(WindowId edit, const std::string& text) {
    plat::Handle h = WindowManager::Current()->GetEditHandle(edit);
    ASSERT_TRUE(plat::SelectAllText(h));
    ASSERT_TRUE(plat::InjectKey(h, plat::key::Delete));
    if (!text.empty()) {
        ASSERT_TRUE(plat::InjectText(h, text));
    }
}

// Answers queued on `modal` are used in order by the panel's message boxes, one for each of the
// four Accept clicks, so Unanswered() ends at 0.
TEST_F(GeneralSettingsTest, AcceptTakesDepthAndUpdateAnswerAfterTheQuestions) {
    EditorSettings s;
    s.update_check = pv::app::kUpdateCheckNotAsked;
    s.popup_flags.assign(125, 'P');
    bool accepted = false;
    std::vector<std::pair<int, int>> popups;
    // Empty field, a depth the program refuses, then a value above 20
    // answered No, then Yes.
    modal.AnswerMessage(answer::Ok);   // "The input is empty..."
    modal.AnswerMessage(answer::Ok);   // "The UNDO Depth can be at most 1000."
    modal.AnswerMessage(answer::No);   // depth 25: keep the window open
    modal.AnswerMessage(answer::Yes);  // depth 25: take it
    Run([&] { accepted = pv::app::RunGeneralSettings(*mgr, root, s, [&](int id, int f) { popups.push_back({id, f}); }); },
        [&] {
            WindowId w = Await("GeneralSettings");
            WindowId edit = Await("SettingsUndoDepth");
            // A fresh EditorSettings opens the field with the default depth of 10.
            EXPECT_EQ(mgr->GetEditText(edit), "10");
            Grab(w, pvtest::ShotPath("settings_general_panel.png"));
            // update_check starts at the not-asked value, so one click checks the box, which
            // Accept stores as kUpdateCheckYes.
            Click(Await("SettingsUpdates"));
            // This click reaches the help callback passed to RunGeneralSettings, which records it
            // in `popups`; exactly one call is checked below.
            Click(Await("SettingsUsageTips"));
            AwaitIdle();
            TypeDepth(edit, "");
            Click(Await("SettingsAccept"));
            AwaitIdle();
            // 99999999 is above the cap of 1000, so Accept shows the too-large message and the
            // window stays open.
            TypeDepth(edit, "99999999");
            Click(Await("SettingsAccept"));
            AwaitIdle();
            // Only the digits reach the field, giving 25; a depth above 20 makes Accept ask
            // Yes/No, and the queued No keeps the window open for the next Accept.
            TypeDepth(edit, "x2y5");  // letters are refused by the field
            EXPECT_EQ(mgr->GetEditText(edit), "25");
            Click(Await("SettingsAccept"));
            AwaitIdle();
            Click(Await("SettingsAccept"));
        });
    EXPECT_TRUE(accepted);
    EXPECT_EQ(s.undo_depth, 25);
    // 25 is above the old depth of 10, so it takes effect at once and nothing is left pending.
    EXPECT_EQ(s.pending_undo_depth, 0);
    EXPECT_EQ(s.update_check, pv::app::kUpdateCheckYes);
    // The usage-tips click changes no letter: the 125 'P' letters set before the run are kept.
    EXPECT_EQ(s.popup_flags, std::string(125, 'P'));  // untouched
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].first, 224);
    const auto asked = modal.Asked();
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[0].text, pv::kUndoDepthEmptyText);
    EXPECT_EQ(asked[0].caption, "Set Undo Depth");
    EXPECT_EQ(asked[1].text, pv::app::kUndoDepthTooLargeText);
    EXPECT_EQ(asked[2].text, pv::kUndoDepthLargeQuestion);
    EXPECT_EQ(asked[2].style & plat::mb::kButtonsMask, plat::mb::YesNo);
    EXPECT_EQ(modal.Unanswered(), 0);

    // Grab wrote this screenshot during the run; only a lower bound on its size is checked.
    QImage png(pvtest::ShotPath("settings_general_panel.png").c_str());
    ASSERT_FALSE(png.isNull());
    EXPECT_GE(png.width(), 304);
    EXPECT_GE(png.height(), 274);
}

// Lowering the depth from 10 to 4 is not applied at once: undo_depth stays 10 and 4 is held in
// pending_undo_depth, which DepthToStore returns.
TEST_F(GeneralSettingsTest, LowerDepthWaitsForRestartAndPopupButtonsAsk) {
    EditorSettings s;
    s.update_check = pv::app::kUpdateCheckYes;
    // Reset must overwrite this 'C' and the filled run array, showing that it resets every letter
    // and popupShown (index 7 is checked below).
    s.popup_flags[0] = 'C';
    s.popupShown.fill(3);
    modal.AnswerMessage(answer::No);   // Disable: No keeps everything
    modal.AnswerMessage(answer::Yes);  // Reset
    modal.AnswerMessage(answer::Ok);   // "Pop-up help dialogs have been reset"
    modal.AnswerMessage(answer::Ok);   // restart notice
    bool accepted = false;
    Run([&] { accepted = pv::app::RunGeneralSettings(*mgr, root, s); },
        [&] {
            Click(Await("SettingsDisablePopups"));
            AwaitIdle();
            Click(Await("SettingsResetPopups"));
            AwaitIdle();
            // update_check starts at Yes, so this click clears the box and Accept stores
            // kUpdateCheckNo.
            Click(Await("SettingsUpdates"));  // unchecked now
            TypeDepth(Await("SettingsUndoDepth"), "4");
            Click(Await("SettingsAccept"));
        });
    EXPECT_TRUE(accepted);
    EXPECT_EQ(s.undo_depth, 10);
    EXPECT_EQ(s.pending_undo_depth, 4);
    EXPECT_EQ(s.DepthToStore(), 4);
    EXPECT_EQ(s.update_check, pv::app::kUpdateCheckNo);
    EXPECT_EQ(s.popup_flags, std::string(125, 'A'));
    EXPECT_EQ(s.popupShown[7], 0);
    const auto asked = modal.Asked();
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[0].caption, "Disable Pop-up Dialog Help");
    EXPECT_EQ(asked[1].caption, "Reset Pop-up Dialog Help");
    EXPECT_EQ(asked[2].text, "Pop-up help dialogs have been reset");
    EXPECT_EQ(asked[3].text, pv::kUndoDepthLowerNotice);
    EXPECT_EQ(modal.Unanswered(), 0);
}

// Cancel discards the typed depth and the changed box: no field differs, no message is shown and
// the window is destroyed.
TEST_F(GeneralSettingsTest, CancelChangesNothing) {
    EditorSettings s;
    const EditorSettings before = s;
    // Starts true so that the assertion proves RunGeneralSettings returned false.
    bool accepted = true;
    Run([&] { accepted = pv::app::RunGeneralSettings(*mgr, root, s); },
        [&] {
            Click(Await("SettingsUpdates"));
            TypeDepth(Await("SettingsUndoDepth"), "3");
            // Without a help function the help controls are greyed.
            Click(Await("SettingsUsageTips"));
            Click(Await("SettingsCancel"));
        });
    EXPECT_FALSE(accepted);
    EXPECT_EQ(s.undo_depth, before.undo_depth);
    EXPECT_EQ(s.pending_undo_depth, 0);
    EXPECT_EQ(s.update_check, before.update_check);
    EXPECT_TRUE(modal.Asked().empty());
    EXPECT_EQ(mgr->FindByName("GeneralSettings"), 0);  // the window is gone
}

}  // namespace
}  // namespace pvtest
