// The View Undo History window over a real undo store: listing, preview of a
// picked state, Load Selection, Select as Current History State, Cancel.
#include "app/windows/history_window.h"

#include <QImage>

#include <cstring>

#include "settings_ui_env.h"
#include "support/test_support.h"

namespace pvtest {
namespace {

pv::WorkImage Copy(const pv::WorkImage& src) {
    pv::WorkImage out;
    // The snapshot is held in its own WorkImage, kept apart from the store's work image, which
    // later operations replace.
    pv::CopyWorkImage(src, out);
    return out;
}

bool Same(const pv::WorkImage& a, const pv::WorkImage& b) {
    // Sizes are compared first, so the memcmp of a's byte count only runs on images of equal
    // dimensions.
    return a.width() == b.width() && a.height() == b.height() && std::memcmp(a.Bytes8(), b.Bytes8(), a.Bytes()) == 0;
}

class HistoryWindowTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        // The undo store keeps its files in the fixture's temporary directory; states[0], seed 1,
        // is the original image the history starts from.
        store = std::make_unique<pv::UndoStore>(dir.path().string());
        states.push_back(MakeTestImage(64, 48, false, 1));
        ASSERT_TRUE(store->StartHistory(Copy(states[0])));
    }
    void Apply(const std::string& name, uint32_t seed) {
        // Each operation replaces the work image with a new seeded picture and records a snapshot
        // before committing, so states[i] is the image after the i-th operation.
        store->BeginOperation(name);
        store->Work() = MakeTestImage(64, 48, false, seed);
        states.push_back(Copy(store->Work()));
        store->Commit();
    }
    // Picks list entry `index` as a user does, with the keyboard.
    void Pick(WindowId list, int from, int index) {
        // Moves one key press at a time from position `from` to `index`, then waits for the window
        // to handle the keys.
        for (int i = from; i > index; --i) ASSERT_TRUE(plat::InjectKey(H(list), plat::key::Up));
        for (int i = from; i < index; ++i) ASSERT_TRUE(plat::InjectKey(H(list), plat::key::Down));
        AwaitIdle();
    }

    TempDir dir;
    std::unique_ptr<pv::UndoStore> store;
    std::vector<pv::WorkImage> states;
    std::vector<int> previews;  // the first sample of each preview, -1 for the restore
    pv::app::UndoHistoryCallbacks Callbacks() {
        pv::app::UndoHistoryCallbacks cb;
        // A null preview means the normal display is restored, and records -1.
        cb.showPreview = [this](const pv::WorkImage* p) { previews.push_back(p ? p->Row(0)[0] : -1); };
        return cb;
    }
};

TEST_F(HistoryWindowTest, NoHistoryIsAnnounced) {
    plat::ScriptedModal& m = modal;
    // The scripted message box answers Ok to the single message the window shows when there is no
    // history.
    m.AnswerMessage(plat::answer::Ok);
    pv::app::UndoHistoryResult r{};
    Run([&] { r = pv::app::RunUndoHistoryWindow(*mgr, root, *store, Callbacks()); }, [] {});
    EXPECT_EQ(r, pv::app::UndoHistoryResult::NoHistory);
    ASSERT_EQ(m.Asked().size(), 1u);
    EXPECT_EQ(m.Asked()[0].text, "There is currently no Undo history.  Try again once some operations are performed.");
    EXPECT_EQ(m.Asked()[0].caption, "View Undo History.");
}

TEST_F(HistoryWindowTest, ListsStatesPreviewsAndLoadsASelection) {
    Apply("Invert", 2);
    Apply("Sharpen", 3);
    Apply("Blur", 4);
    pv::app::UndoHistoryResult r{};
    std::vector<std::string> items;
    Run([&] { r = pv::app::RunUndoHistoryWindow(*mgr, root, *store, Callbacks()); },
        [&] {
            WindowId w = Await("UndoHistoryWindow");
            WindowId list = Await("UndoHistoryList");
            {
                auto* m = mgr.get();
                for (int i = 0; i < m->ListItemCount(list); ++i)
                    items.push_back(plat::ItemText(H(list), i));
            }
            // From the current entry, position 3, two Up presses pass "Sharpen" on the way to
            // "Invert".
            Pick(list, 3, 1);  // "Invert"
            Grab(w, pvtest::ShotPath("history_window.png"));
            Click(Await("UndoHistoryLoad"));
        });
    EXPECT_EQ(r, pv::app::UndoHistoryResult::Loaded);
    EXPECT_EQ(items, (std::vector<std::string>{"1. Original Image", "2. Invert", "3. Sharpen",
                                               "4. Blur  (current)"}));
    // The preview showed "Invert" last ("Sharpen" too when the window saw the
    // first key before the second), and the normal display came back.
    ASSERT_GE(previews.size(), 2u);
    ASSERT_LE(previews.size(), 3u);
    if (previews.size() == 3) EXPECT_EQ(previews[0], states[2].Row(0)[0]);
    EXPECT_EQ(previews[previews.size() - 2], states[1].Row(0)[0]);
    EXPECT_EQ(previews.back(), -1);
    // A new state holds the loaded picture; Undo returns to "Blur".
    ASSERT_EQ(store->WaitForUndoThreads() == pv::WaitStatus::Failed, false);
    EXPECT_TRUE(Same(store->Work(), states[1]));
    // Loading adds a fifth state, at position 4, after the four listed ones, instead of moving
    // back to "Invert".
    EXPECT_EQ(store->CurrentPosition(), 4);
    const auto entries = store->Entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().name, "Load \"Invert\"");
    store->Undo();
    EXPECT_TRUE(Same(store->Work(), states[3]));

    QImage png(pvtest::ShotPath("history_window.png").c_str());
    ASSERT_FALSE(png.isNull());
    EXPECT_GE(png.width(), 304);
    EXPECT_GE(png.height(), 325);
}

TEST_F(HistoryWindowTest, SelectAsCurrentMovesThePositionOnly) {
    Apply("Invert", 2);
    Apply("Sharpen", 3);
    pv::app::UndoHistoryResult r{};
    Run([&] { r = pv::app::RunUndoHistoryWindow(*mgr, root, *store, Callbacks()); },
        [&] {
            WindowId list = Await("UndoHistoryList");
            // Two Up presses from "Sharpen"; the position moves back without adding a state.
            Pick(list, 2, 0);  // "Original Image"
            Click(Await("UndoHistorySelectCurrent"));
        });
    EXPECT_EQ(r, pv::app::UndoHistoryResult::SelectedAsCurrent);
    store->WaitForUndoThreads();
    EXPECT_TRUE(Same(store->Work(), states[0]));
    EXPECT_EQ(store->CurrentPosition(), 0);
    // The entries are still only "Original Image", "Invert" and "Sharpen".
    EXPECT_EQ(store->Entries().size(), 3u);  // no state added
    // Redo walks forward again from there.
    store->Redo();
    EXPECT_TRUE(Same(store->Work(), states[1]));
}

TEST_F(HistoryWindowTest, CancelAndLoadOfTheCurrentStateRecordNothing) {
    Apply("Invert", 2);
    pv::app::UndoHistoryResult r{};
    Run([&] { r = pv::app::RunUndoHistoryWindow(*mgr, root, *store, Callbacks()); },
        [&] {
            WindowId list = Await("UndoHistoryList");
            // Going down and back up ends on the current state, so Load has nothing to load, and
            // Cancel then leaves the store as it was.
            Pick(list, 1, 0);
            Pick(list, 0, 1);  // back to the current state
            Click(Await("UndoHistoryLoad"));  // nothing to load
            AwaitIdle();
            Click(Await("UndoHistoryCancel"));
        });
    EXPECT_EQ(r, pv::app::UndoHistoryResult::Cancelled);
    EXPECT_EQ(store->CurrentPosition(), 1);
    EXPECT_EQ(store->Entries().size(), 2u);
    EXPECT_FALSE(store->OperationOpen());
    EXPECT_TRUE(Same(store->Work(), states[1]));
    ASSERT_FALSE(previews.empty());
    EXPECT_EQ(previews.back(), -1);
}

}  // namespace
}  // namespace pvtest
