// Snapshots, Revert, Copy and Paste through the clipboard, and dropped files,
// in the editor run headless (as editor_test.cpp runs it).
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "app/editor/editor.h"
#include "app/windows/snapshot_window.h"
#include "fileio/dib.h"
#include "fileio/jpeg.h"
#include "fileio/png.h"
#include "platform/sys/paths.h"
#include "editor_fixture.h"
#include "settings_ui_env.h"
#include "support/test_support.h"

namespace pvtest {
namespace {

using namespace std::chrono;
using pv::app::Editor;
using pv::app::StartOptions;
namespace cmd = pv::app::cmd;
namespace fs = std::filesystem;

bool SamePixels(const pv::WorkImage& a, const pv::WorkImage& b) {
    return a.width() == b.width() && a.height() == b.height() && std::memcmp(a.Bytes8(), b.Bytes8(), a.Bytes()) == 0;
}

class SnapClipTest : public EditorFixture {
protected:
    SnapClipTest() : EditorFixture("pvsnap-") {}

    pv::LoadedImage MakeJpeg(const std::string& path, int w, int h) {
        EXPECT_TRUE(pv::WriteJpegFile(path, MakeTestImage(w, h, true), 9, {}, 72).ok());
        pv::LoadedImage back;
        EXPECT_TRUE(pv::ReadJpegFile(path, back).ok());
        return back;
    }

    // Exit: unsaved changes discarded without looking at queued answers.
    void Exit(Editor& e) {
        if (e.Document() && e.Document()->Modified()) {
            modal.AnswerMessage(plat::answer::No);
        } else {
            modal.AnswerMessage(plat::answer::Ok);
        }
        Command(e, cmd::Exit, false);
    }
    // Clicks the thumbnail of entry `index` in the Load Snapshot window.
    void PickEntry(int index) {
        const WindowId w = Await("LoadSnapshotWindow");
        ASSERT_NE(w, 0);
        const pv::app::SnapshotCell c = pv::app::SnapshotCellOf(index);
        ASSERT_TRUE(plat::InjectMouse(H(w), plat::InjectMouseKind::Down, c.x + c.width / 2, c.y + 40));
        plat::InjectMouse(H(w), plat::InjectMouseKind::Up, c.x + c.width / 2, c.y + 40);
        AwaitIdle();
    }
    int SnapshotFiles() {
        int n = 0;
        for (const auto& f : fs::directory_iterator(temp_))
            n += f.path().filename().string().find(".snapshot") != std::string::npos;
        return n;
    }
};

// Snapshots are taken into the private folder, listed oldest first, loaded
// back as new undo steps (also across a change of size); Revert after a
// change of size restores the opened picture in one step; every file goes
// with the document.
TEST_F(SnapClipTest, SnapshotsLoadAndRevertAreUndoSteps) {
    const std::string photo = dir_ + "/photo.jpg";
    pv::LoadedImage opened = MakeJpeg(photo, 48, 30);
    RunEditor(Options(photo), [&](Editor& e) {
        ASSERT_NE(e.Document(), nullptr);
        EXPECT_TRUE(e.MenuItemEnabled(cmd::TakeSnapshot));
        Command(e, cmd::Invert);
        const pv::WorkImage inverted = Copy(e.Document()->Work());
        Command(e, cmd::TakeSnapshot);                   // Snapshot 1: inverted, 48 x 30
        Command(e, cmd::Rotate90);
        const pv::WorkImage turned = Copy(e.Document()->Work());
        Command(e, cmd::TakeSnapshot);                   // Snapshot 2: turned, 30 x 48
        EXPECT_EQ(SnapshotFiles(), 4);
        EXPECT_EQ(e.Document()->Snapshots().Count(), 2);

        // Load Snapshot 1 (a change of size back to 48 x 30).
        const int before = e.CommandsDone();
        Command(e, cmd::LoadSnapshot, false);
        ASSERT_NE(Await("LoadSnapshotWindow"), 0);
        // Load without a selection is answered with a message.
        modal.AnswerMessage(plat::answer::Ok);
        ClickNamed("SnapshotLoad");
        PickEntry(1);
        Grab(mgr->FindByName("LoadSnapshotWindow"), ShotPath("pictavio_load_snapshot.png"));
        ClickNamed("SnapshotLoad");
        WaitDone(e, before);
        EXPECT_TRUE(SamePixels(e.Document()->Work(), inverted));
        EXPECT_EQ(e.MenuItemText(cmd::Undo), "&Undo Load Snapshot");
        Command(e, cmd::Undo);
        EXPECT_TRUE(SamePixels(e.Document()->Work(), turned));

        // Revert after the change of size: the opened picture, one step.
        Command(e, cmd::Revert);
        EXPECT_TRUE(SamePixels(e.Document()->Work(), opened.image16));
        EXPECT_EQ(e.MenuItemText(cmd::Undo), "&Undo Revert to Original");
        Command(e, cmd::Undo);
        EXPECT_TRUE(SamePixels(e.Document()->Work(), turned));

        // A snapshot whose file went is reported and changes nothing.
        fs::remove(e.Document()->Snapshots().ImagePath(1));
        const int before2 = e.CommandsDone();
        Command(e, cmd::LoadSnapshot, false);
        PickEntry(2);  // the image view reads the file: refused with a message
        ClickNamed("SnapshotLoad");
        WaitDone(e, before2);
        EXPECT_TRUE(SamePixels(e.Document()->Work(), turned));
        Exit(e);
    });
    bool open_failure = false;
    for (const auto& q : Messages())
        open_failure |= q.text.find("Could not open snapshot file.") != std::string::npos;
    EXPECT_TRUE(open_failure);
    EXPECT_EQ(Messages().front().text, pv::app::kNoSelectedSnapshotText);
    EXPECT_TRUE(fs::is_empty(temp_));
}

// Copy offers PNG (16-bit for a 16-bit picture) and a bitmap, replacing the
// clipboard's text; Paste opens the clipboard's picture as a new unsaved
// document, and what is not a picture is refused with the design's messages.
TEST_F(SnapClipTest, CopyAndPasteThroughTheClipboard) {
    const std::string photo = dir_ + "/photo.png";
    const pv::WorkImage deep = MakeTestImage(40, 26);
    ASSERT_TRUE(pv::WritePngFile(photo, deep, 16, {}, 0).ok());
    RunEditor(Options(photo), [&](Editor& e) {
        ASSERT_NE(e.Document(), nullptr);
        ASSERT_TRUE(plat::ClipboardSetText("words"));
        Command(e, cmd::CopyImage);
        const std::vector<std::string> formats = plat::ClipboardFormats();
        EXPECT_EQ(formats, (std::vector<std::string>{"image/png", "image/bmp"}));
        std::string format;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(plat::ClipboardGetImageBytes({"image/png"}, format, bytes));
        pv::LoadedImage png;
        ASSERT_TRUE(pv::ReadPngMemory(bytes.data(), bytes.size(), png).ok());
        EXPECT_EQ(png.source_depth, 16);
        EXPECT_TRUE(SamePixels(png.image16, deep));
        ASSERT_TRUE(plat::ClipboardGetImageBytes({"image/bmp"}, format, bytes));
        ASSERT_GT(bytes.size(), 54u);
        EXPECT_EQ(bytes[0], 'B');
        EXPECT_EQ(bytes[28], 24);  // 8 bits a channel

        // Paste of our own copy: a new document, unsaved, named as pasted.
        Command(e, cmd::Invert);
        modal.AnswerMessage(plat::answer::No);  // discard the inversion
        Command(e, cmd::Paste);
        ASSERT_NE(e.Document(), nullptr);
        EXPECT_EQ(e.Document()->Path(), pv::kPastedImagePath);
        EXPECT_TRUE(SamePixels(e.Document()->Work(), deep));  // PNG is preferred: 16 bits kept
        EXPECT_TRUE(e.Document()->Modified());
        EXPECT_NE(e.MenuItemText(cmd::Recent1), pv::kPastedImagePath);

        // Text only, and a picture below 10 pixels a side, are refused.
        ASSERT_TRUE(plat::ClipboardSetText("only words"));
        modal.AnswerMessage(plat::answer::Ok);
        Command(e, cmd::Paste);
        std::vector<uint8_t> tiny;
        ASSERT_TRUE(pv::WritePngMemory(MakeTestImage(9, 100), 8, 1, tiny));
        ASSERT_TRUE(plat::ClipboardOfferImage({"image/png"}, [&](const std::string&) { return tiny; }));
        modal.AnswerMessage(plat::answer::Ok);
        Command(e, cmd::Paste);
        EXPECT_TRUE(SamePixels(e.Document()->Work(), deep));
        modal.AnswerMessage(plat::answer::No);
        Exit(e);
    });
    const auto m = Messages();
    ASSERT_GE(m.size(), 3u);
    EXPECT_EQ(m[0].caption, "Open File");  // the unsaved-changes question before the paste
    EXPECT_EQ(m[1].text, pv::kDibNoImageText);
    EXPECT_EQ(m[2].text, pv::kDibTooSmallText);
    EXPECT_EQ(m[2].caption, pv::kDibPasteCaption);
}

// Copy hands the encoding of a large picture to a worker: the UI answers at
// once while the bytes are made, and a program that asks afterwards gets them
// without waiting for an encoder on the UI thread.
TEST_F(SnapClipTest, CopyEncodesLargePicturesOffTheUiThread) {
    const std::string photo = dir_ + "/large.png";
    const pv::WorkImage deep = MakeTestImage(2000, 1500);
    ASSERT_TRUE(pv::WritePngFile(photo, deep, 16, {}, 0).ok());
    auto start = steady_clock::now();
    ASSERT_FALSE(pv::EncodeClipboardImage(deep, pv::kClipboardPng, 16).empty());
    ASSERT_FALSE(pv::EncodeClipboardImage(deep, pv::kClipboardBmp, 16).empty());
    const auto encode = steady_clock::now() - start;
    RunEditor(Options(photo), [&](Editor& e) {
        ASSERT_NE(e.Document(), nullptr);
        Command(e, cmd::CopyImage);
        // The UI thread stays free while the worker encodes.
        auto slowest = steady_clock::duration::zero();
        start = steady_clock::now();
        while (steady_clock::now() - start < 3 * encode + seconds(1)) {
            const auto ping = steady_clock::now();
            ASSERT_TRUE(plat::RunOnUi([] {}));
            slowest = std::max(slowest, steady_clock::now() - ping);
            std::this_thread::sleep_for(milliseconds(10));
        }
        EXPECT_LT(slowest, encode / 2);
        std::string format;
        std::vector<uint8_t> bytes;
        const auto asked = steady_clock::now();
        ASSERT_TRUE(plat::ClipboardGetImageBytes({"image/png"}, format, bytes));
        EXPECT_LT(steady_clock::now() - asked, encode / 2) << "the PNG was made on request";
        pv::LoadedImage png;
        ASSERT_TRUE(pv::ReadPngMemory(bytes.data(), bytes.size(), png).ok());
        EXPECT_TRUE(SamePixels(png.image16, deep));
        Exit(e);
    });
}

// A picture file dropped onto the main window or the picture window opens as
// Open does, asking about unsaved changes first; a dropped file that is no
// picture leaves the open one.
TEST_F(SnapClipTest, DroppedFilesOpen) {
    const std::string first = dir_ + "/first.jpg", second = dir_ + "/second.jpg", junk = dir_ + "/junk.jpg";
    MakeJpeg(first, 30, 20);
    pv::LoadedImage two = MakeJpeg(second, 36, 24);
    { std::FILE* f = std::fopen(junk.c_str(), "wb"); std::fputs("not a picture", f); std::fclose(f); }
    RunEditor(Options(""), [&](Editor& e) {
        EXPECT_EQ(e.Document(), nullptr);
        int before = e.CommandsDone();
        ASSERT_TRUE(plat::InjectFileDrop(H(e.MainWindow()), {first}));
        WaitDone(e, before);
        ASSERT_NE(e.Document(), nullptr);
        EXPECT_EQ(e.Document()->Path(), first);
        Command(e, cmd::Invert);
        modal.AnswerMessage(plat::answer::No);
        before = e.CommandsDone();
        ASSERT_TRUE(plat::InjectFileDrop(H(e.ImageWindow()), {second}));
        WaitDone(e, before);
        EXPECT_EQ(e.Document()->Path(), second);
        EXPECT_TRUE(SamePixels(e.Document()->Work(), two.image16));
        modal.AnswerMessage(plat::answer::Ok);
        before = e.CommandsDone();
        ASSERT_TRUE(plat::InjectFileDrop(H(e.ImageWindow()), {junk}));
        WaitDone(e, before);
        EXPECT_EQ(e.Document()->Path(), second);
        Exit(e);
    });
    EXPECT_EQ(modal.Unanswered(), 0);
}

}  // namespace
}  // namespace pvtest
