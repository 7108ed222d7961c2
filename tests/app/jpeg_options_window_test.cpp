// The JPEG options window driven by clicks: the estimate, its restart when a
// quality toggle is pressed, the preview while held, Save and Cancel.
#include "app/windows/jpeg_options_window.h"

#include <QImage>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "data/data_store.h"
#include "data/embedded_stores.h"
#include "fileio/jpeg.h"
#include "ui/theme.h"
#include "settings_ui_env.h"
#include "support/test_support.h"

namespace pvtest {
namespace {

using namespace std::chrono;

// One record per finished estimate, as passed to onEstimateEnd. Status is 0 on success and
// kJpegStatusInterrupted when cut short, and the byte count is 0 for a failed estimate.
struct EstimateEnd {
    int quality, status;
    uint64_t bytes;
};

class JpegOptionsTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        // The window is built from the program's theme, loaded at start-up.
        if (!pv::ui::CurrentTheme()) {
            const std::span<const uint8_t> bytes = pv::EmbeddedThemeStore();
            pv::DataStore store = pv::DataStore::OpenStore(bytes.data(), bytes.size());
            auto theme = std::make_shared<pv::ui::Theme>();
            std::string error;
            ASSERT_TRUE(pv::ui::LoadTheme(store, theme.get(), &error)) << error;
            pv::ui::SetCurrentTheme(theme);
        }
        // The options window opens over this 700 by 500 main window.
        main = mgr->OpenWindow(root, 0, 0, 700, 500, "Main", "innersize");
        ASSERT_NE(main, 0);
        // The record is pushed under the lock before the counter rises. So once `finished` reaches
        // n, the first n records are already in `ends`.
        extras.onEstimateEnd = [this](int q, int status, uint64_t bytes) {
            std::lock_guard lock(mutex);
            ends.push_back({q, status, bytes});
            finished.fetch_add(1);
        };
        // `last_percent` starts at -1. The first progress report makes it at least 0, which the
        // restart tests wait on to know an estimate is running.
        extras.onProgress = [this](int, int percent) { last_percent.store(percent); };
    }

    // Returns a copy taken under the lock, so callers never read `ends` while a callback writes
    // it.
    std::vector<EstimateEnd> Ends() {
        std::lock_guard lock(mutex);
        return ends;
    }
    // Driver: waits until `n` estimates have ended and the window waits again.
    void AwaitEstimates(int n) {
        // Polls every 2 ms for up to 20 seconds. On timeout, the EXPECT below fails but the test
        // goes on.
        const auto start = steady_clock::now();
        while (finished.load() < n && steady_clock::now() - start < seconds(20))
            std::this_thread::sleep_for(milliseconds(2));
        EXPECT_GE(finished.load(), n);
        AwaitIdle();
    }

    WindowId main = 0;
    pv::app::JpegOptionsExtras extras;
    std::mutex mutex;
    std::vector<EstimateEnd> ends;
    std::atomic<int> finished{0};
    std::atomic<int> last_percent{-1};
};

// Encodes the image at quality q with the same markers into memory. Its length is the exact size
// an estimate must report.
uint64_t ExpectedBytes(const pv::WorkImage& img, int q, const std::vector<pv::JpegMarker>& markers) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(pv::WriteJpegMemory(img, q, markers, 0, out).ok());
    return out.size();
}

TEST_F(JpegOptionsTest, ToggleReestimatesAndSaveStoresTheQuality) {
    const pv::WorkImage img = MakeTestImage(640, 480, true, 7);
    // One 3000-byte marker: ExpectedBytes includes it, so an estimate that left markers out would
    // not match.
    std::vector<pv::JpegMarker> markers = {{0xFE, std::vector<uint8_t>(3000, 'c')}};
    int quality = 9;
    int result = -1;
    std::vector<int> previews;  // width of each preview shown, 0 for the restore
    // The first function runs the window and keeps its result. The second drives it with injected
    // input.
    Run([&] {
            result = pv::app::RunJpegOptionsWindow(
                *mgr, main, img, markers, quality,
                [&](const pv::WorkImage8* p) { previews.push_back(p ? p->width() : 0); }, extras);
        },
        [&] {
            // The first estimate, for the incoming quality 9, starts when the window opens.
            // Waiting for it makes the first picture show a size.
            AwaitEstimates(1);
            WindowId w = Await("JpegOptionsWindow");
            // The toggle of the quality passed in starts checked.
            EXPECT_TRUE(mgr->IsChecked(Await("JpegQuality9")));
            EXPECT_FALSE(mgr->IsChecked(Await("JpegQuality3")));
            Grab(w, pvtest::ShotPath("jpeg_options_window.png"));
            // Resting on a toggle shows its tip in the window.
            WindowId three = Await("JpegQuality3");
            ASSERT_TRUE(plat::InjectMouse(H(three), plat::InjectMouseKind::Move, 6, 6));
            ASSERT_TRUE(plat::InjectTimer(H(three), 0x7ffe));
            std::this_thread::sleep_for(milliseconds(50));
            AwaitIdle();
            Grab(w, pvtest::ShotPath("jpeg_options_window_tip.png"));
            // Leaving the toggle removes the tip, and the third picture records that.
            ASSERT_TRUE(plat::InjectMouse(H(three), plat::InjectMouseKind::Leave, 6, 6));
            std::this_thread::sleep_for(milliseconds(50));
            AwaitIdle();
            Grab(w, pvtest::ShotPath("jpeg_options_window_tip_gone.png"));
            Click(three);
            // The click on 3 starts the second estimate.
            AwaitEstimates(2);
            // The toggles act as one choice: checking 3 unchecks 9.
            EXPECT_TRUE(mgr->IsChecked(Await("JpegQuality3")));
            EXPECT_FALSE(mgr->IsChecked(Await("JpegQuality9")));
            // The preview shows while the button is held.
            WindowId preview = Await("JpegPreview");
            // Down shows the preview, so the callback receives a 640-wide image. Up restores, so
            // the callback receives null, recorded as 0.
            ASSERT_TRUE(plat::InjectMouse(H(preview), plat::InjectMouseKind::Down, 5, 5));
            AwaitIdle();
            Grab(w, pvtest::ShotPath("jpeg_options_window_q3.png"));
            ASSERT_TRUE(plat::InjectMouse(H(preview), plat::InjectMouseKind::Up, 5, 5));
            AwaitIdle();
            // Save closes the window and writes the chosen quality back through the reference.
            Click(Await("JpegSave"));
        });
    EXPECT_EQ(result, pv::app::kJpegOptionsSave);
    EXPECT_EQ(quality, 3);
    const auto e = Ends();
    // Exactly two estimates ran: the tip and the preview started none.
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].quality, 9);
    EXPECT_EQ(e[0].status, 0);
    // The size is that of the file as it will be written, markers included.
    EXPECT_EQ(e[0].bytes, ExpectedBytes(img, 9, markers));
    EXPECT_EQ(e[1].quality, 3);
    EXPECT_EQ(e[1].bytes, ExpectedBytes(img, 3, markers));
    // The lower quality gives the smaller file.
    EXPECT_LT(e[1].bytes, e[0].bytes);
    EXPECT_EQ(previews, (std::vector<int>{640, 0}));
    // The window no longer exists after Save.
    EXPECT_EQ(mgr->FindByName("JpegOptionsWindow"), 0);

    QImage png(pvtest::ShotPath("jpeg_options_window.png").c_str());
    ASSERT_FALSE(png.isNull());
    // The options window is 380 by 200 pixels.
    EXPECT_EQ(png.width(), 380);
    EXPECT_EQ(png.height(), 200);
    EXPECT_EQ(png.pixel(2, 60) & 0xFFFFFF, 0x2F2F2Fu);  // the size band's background
}

TEST_F(JpegOptionsTest, ToggleDuringTheEstimateRestartsIt) {
    // Big enough that the estimate is still running when the click lands.
    const pv::WorkImage img = MakeTestImage(4000, 3000, true, 3);
    int quality = 9;
    int result = -1;
    // No markers and no preview callback are needed here.
    Run([&] { result = pv::app::RunJpegOptionsWindow(*mgr, main, img, {}, quality, {}, extras); },
        [&] {
            // Wait for the first progress report of the first estimate.
            const auto start = steady_clock::now();
            // A progress report from the first estimate means it is under way when the toggle is
            // clicked.
            while (last_percent.load() < 0 && steady_clock::now() - start < seconds(20))
                std::this_thread::sleep_for(milliseconds(1));
            WindowId toggle = mgr->FindByName("JpegQuality2");
            ASSERT_NE(toggle, 0);
            Click(toggle);
            // The window is captured shortly after the restart, while the new estimate may still
            // be at work.
            std::this_thread::sleep_for(milliseconds(150));
            Grab(mgr->FindByName("JpegOptionsWindow"), pvtest::ShotPath("jpeg_options_window_estimating.png"));
            AwaitEstimates(2);
            Click(Await("JpegCancel"));
        });
    EXPECT_EQ(result, pv::app::kJpegOptionsCancel);
    // `quality` changes only on Save.
    EXPECT_EQ(quality, 9);  // cancelled: unchanged
    const auto e = Ends();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].quality, 9);
    // The cut-short estimate still reports its end, marked interrupted. Then the estimate for
    // quality 2 completes.
    EXPECT_EQ(e[0].status, pv::kJpegStatusInterrupted);
    EXPECT_EQ(e[1].quality, 2);
    EXPECT_EQ(e[1].status, 0);
    EXPECT_GT(e[1].bytes, 0u);
}

TEST_F(JpegOptionsTest, CancelDuringTheEstimateAndHelp) {
    const pv::WorkImage img = MakeTestImage(4000, 3000, true, 5);
    int quality = 4;
    int result = -1;
    std::vector<std::pair<int, int>> popups;
    // Records the id and flags the window passes when Help is clicked.
    extras.show_popup_help = [&](int id, int flags) { popups.push_back({id, flags}); };
    Run([&] { result = pv::app::RunJpegOptionsWindow(*mgr, main, img, {}, quality, {}, extras); },
        [&] {
            const auto start = steady_clock::now();
            while (last_percent.load() < 0 && steady_clock::now() - start < seconds(20))
                std::this_thread::sleep_for(milliseconds(1));
            // Help does not stop the estimate; Cancel does.
            Click(mgr->FindByName("JpegHelp"));
            Click(mgr->FindByName("JpegCancel"));
        });
    EXPECT_EQ(result, pv::app::kJpegOptionsCancel);
    EXPECT_EQ(quality, 4);
    const auto e = Ends();
    // Only the interrupted estimate ended; Help started no new one.
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].status, pv::kJpegStatusInterrupted);
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].first, 243);
    EXPECT_EQ(popups[0].second, 6);
}

TEST_F(JpegOptionsTest, FailedEstimateShowsTheErrorAndStillSaves) {
    // A default-constructed WorkImage has no pixels.
    const pv::WorkImage nothing;  // no picture: the estimate fails
    int quality = 6;
    int result = -1;
    int previews = 0;
    Run([&] {
            result = pv::app::RunJpegOptionsWindow(*mgr, main, nothing, {}, quality,
                                              [&](const pv::WorkImage8*) { ++previews; }, extras);
        },
        [&] {
            // A failed estimate still counts as an end.
            AwaitEstimates(1);
            WindowId w = Await("JpegOptionsWindow");
            Grab(w, pvtest::ShotPath("jpeg_options_window_error.png"));
            // Nothing to preview.
            WindowId preview = Await("JpegPreview");
            // A press and release on the preview must not reach the callback, since there is no
            // picture.
            ASSERT_TRUE(plat::InjectMouse(H(preview), plat::InjectMouseKind::Down, 5, 5));
            ASSERT_TRUE(plat::InjectMouse(H(preview), plat::InjectMouseKind::Up, 5, 5));
            AwaitIdle();
            Click(Await("JpegQuality10"));
            // Choosing 10 starts a second estimate. Waiting for its end lets Save land while the
            // window is waiting again.
            AwaitEstimates(2);
            Click(Await("JpegSave"));
        });
    EXPECT_EQ(result, pv::app::kJpegOptionsSave);
    // Save stores the new quality even though no size was found.
    EXPECT_EQ(quality, 10);
    EXPECT_EQ(previews, 0);
    const auto e = Ends();
    ASSERT_EQ(e.size(), 2u);
    // The failure shows as a nonzero status and zero bytes.
    EXPECT_NE(e[0].status, 0);
    EXPECT_EQ(e[0].bytes, 0u);
    QImage png(pvtest::ShotPath("jpeg_options_window_error.png").c_str());
    ASSERT_FALSE(png.isNull());
    // The error text is red.
    int red = 0;
    // Scans rows 50 to 79 across the full width, the band sampled at y 60 in the first test. It
    // counts strongly red pixels, and more than 20 must be found.
    for (int y = 50; y < 80; ++y)
        for (int x = 0; x < png.width(); ++x) {
            const QRgb p = png.pixel(x, y);
            red += qRed(p) > 180 && qGreen(p) < 90 && qBlue(p) < 90;
        }
    EXPECT_GT(red, 20);
}

TEST(JpegOptionsTexts, TipsAndBandTexts) {
    EXPECT_EQ(pv::app::JpegToggleTip(0), "Set Jpeg Compression to setting 0 (very low quality)");
    EXPECT_EQ(pv::app::JpegToggleTip(8), "Set Jpeg Compression to setting 8 (Good quality)");
    EXPECT_EQ(pv::app::JpegToggleTip(10),
              "Set Jpeg Compression to setting 10 (Excellent Quality -- a this setting, the file size will be high, "
              "but the quality is the best available)");
    // While the first estimate runs, the label has one space before the markup and no percentage.
    // During a restarted one it has two spaces and the percentage, here 37%.
    EXPECT_EQ(pv::app::JpegCalculatingText(true, 0), "File Size on Disk: {SaveOptionsBlue}Calculating{/}");
    EXPECT_EQ(pv::app::JpegCalculatingText(false, 37), "File Size on Disk:  {SaveOptionsBlue}Calculating (37%){/}");
    // 2047 bytes, just under two kilobytes, shows as "1k", so the figure is not rounded up.
    EXPECT_EQ(pv::app::JpegSizeText(2047), "File Size on Disk:  {SaveOptionsBlue}1k{/}");
}

}  // namespace
}  // namespace pvtest
