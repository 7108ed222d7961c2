// Snapshots, Revert, Copy and Paste through the clipboard, and dropped files,
// in the editor run headless (as editor_test.cpp runs it).
#include <sys/stat.h>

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

pv::WorkImage Copy(const pv::WorkImage& src) {
    pv::WorkImage out;
    out.Allocate(src.width(), src.height());
    pv::CopyWorkImage(src, out);
    return out;
}

class SnapClipTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        dir_ = pv::platform::MakePrivateTempDir("pvsnap-");
        ASSERT_FALSE(dir_.empty());
        temp_ = dir_ + "/tmp";
        ASSERT_EQ(::mkdir(temp_.c_str(), 0700), 0);
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            const char* v = std::getenv(name);
            saved_env_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
    }
    void TearDown() override {
        PanelTest::TearDown();
        for (const auto& [name, value] : saved_env_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    pv::LoadedImage MakeJpeg(const std::string& path, int w, int h) {
        EXPECT_TRUE(pv::WriteJpegFile(path, MakeTestImage(w, h, true), 9, {}, 72).ok());
        pv::LoadedImage back;
        EXPECT_TRUE(pv::ReadJpegFile(path, back).ok());
        return back;
    }

    StartOptions Options(const std::string& image) {
        StartOptions o;
        o.image_path = image;
        o.temp_folder = temp_;
        o.first_start_help = false;
        o.version_check = false;
        return o;
    }

    void RunEditor(const StartOptions& o, const std::function<void(Editor&)>& driver) {
        std::atomic<Editor*> running{nullptr};
        int result = -1;
        Run(
            [&] {
                Editor e(*mgr, root, o);
                running.store(&e);
                result = e.Run();
                running.store(nullptr);
            },
            [&] {
                const auto start = steady_clock::now();
                Editor* e = nullptr;
                while (steady_clock::now() - start < seconds(20)) {
                    e = running.load();
                    if (e && e->Started() && e->Idle() && e->CommandsDone() >= (o.image_path.empty() ? 0 : 1))
                        break;
                    std::this_thread::sleep_for(milliseconds(2));
                }
                ASSERT_TRUE(e && e->Idle()) << "the editor did not start";
                driver(*e);
            });
        EXPECT_EQ(result, 0);
    }

    void Command(Editor& e, int command, bool wait = true) {
        const int before = e.CommandsDone();
        ASSERT_TRUE(plat::InjectMenuCommand(H(e.MainWindow()), command)) << command;
        if (wait) WaitDone(e, before);
    }
    void WaitDone(Editor& e, int before) {
        const auto start = steady_clock::now();
        while (!(e.CommandsDone() > before && e.Idle()) && steady_clock::now() - start < seconds(20))
            std::this_thread::sleep_for(milliseconds(2));
        ASSERT_GT(e.CommandsDone(), before) << "the command did not finish";
    }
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
        const pv::SnapshotCell c = pv::SnapshotCellOf(index);
        ASSERT_TRUE(plat::InjectMouse(H(w), plat::InjectMouseKind::Down, c.x + c.width / 2, c.y + 40));
        plat::InjectMouse(H(w), plat::InjectMouseKind::Up, c.x + c.width / 2, c.y + 40);
        AwaitIdle();
    }
    void ClickNamed(const std::string& name) {
        const WindowId c = Await(name);
        ASSERT_NE(c, 0) << name;
        Click(c);
        AwaitIdle();
    }
    std::vector<plat::ScriptedModal::Question> Messages() {
        std::vector<plat::ScriptedModal::Question> out;
        for (auto& q : modal.Asked())
            if (q.kind == "message") out.push_back(q);
        return out;
    }
    int SnapshotFiles() {
        int n = 0;
        for (const auto& f : fs::directory_iterator(temp_))
            n += f.path().filename().string().find(".snapshot") != std::string::npos;
        return n;
    }

    std::string dir_, temp_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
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
    EXPECT_EQ(Messages().front().text, pv::kNoSelectedSnapshotText);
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
