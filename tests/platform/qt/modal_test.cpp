// The modal seam, the real message box behind it, the clipboard and printing.

#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QAbstractButton>

#include <atomic>
#include <future>
#include <thread>

#include "support/test_support.h"
#include "ui_env.h"

namespace plat = pv::platform;
using namespace plat;

TEST(Modal, ScriptedAnswersInOrderAndCancelWhenNoneFits) {
    ScriptedModal m;
    SetModal(&m);
    m.AnswerMessage(answer::Yes);
    m.AnswerMessage(answer::No);
    m.AnswerPath("/photos/a.jpg", 2);
    m.AnswerPath("");  // the user cancels
    m.AnswerMessage(answer::Ok);
    m.AnswerPrint(true, [] {
        PrintSettings s;
        s.to_pdf = true;
        s.pdf_path = "/tmp/x.pdf";
        return s;
    }());

    std::vector<int> replies;
    bool opened = false, saved = true, printed = false;
    std::string path;
    FileDialogSpec spec;
    spec.title = "Open Image";
    spec.filters = {{"JPEG Files", {"*.jpg", "*.jpeg"}}, {"TIFF Files", {"*.tif"}}, {"Bitmaps", {"*.bmp"}}};
    PrintSettings ps;
    // Asked from another thread, as the editor thread does.
    RunWithWorker([&] {
        replies.push_back(ShowMessageBox(0, "Save changes?", "Pictavio Image Editor", mb::YesNoCancel | mb::IconQuestion));
        replies.push_back(ShowMessageBox(0, "Replace?", "Save", mb::YesNo));
        opened = OpenFileDialog(0, spec, path);
        std::string p2 = "unchanged";
        saved = SaveFileDialog(0, spec, p2);
        if (p2 != "unchanged") saved = true;
        replies.push_back(ShowMessageBox(0, "Done", "Info", mb::Ok));
        printed = ShowPrintDialog(0, ps);
        // Nothing scripted: cancelled, counted.
        replies.push_back(ShowMessageBox(0, "Again?", "Q", mb::YesNo));
        replies.push_back(ShowMessageBox(0, "Again?", "Q", mb::OkCancel));
        std::string f;
        replies.push_back(FolderDialog(0, "Folder", "/", f) ? 1 : 0);
    });
    EXPECT_EQ(replies, (std::vector<int>{answer::Yes, answer::No, answer::Ok, answer::No, answer::Cancel, 0}));
    EXPECT_TRUE(opened);
    EXPECT_EQ(path, "/photos/a.jpg");
    EXPECT_EQ(spec.filter_index, 2);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(printed);
    EXPECT_TRUE(ps.to_pdf);
    EXPECT_EQ(ps.pdf_path, "/tmp/x.pdf");
    EXPECT_EQ(m.Unanswered(), 3);
    EXPECT_EQ(m.PendingAnswers(), 0u);
    auto asked = m.Asked();
    ASSERT_EQ(asked.size(), 9u);
    EXPECT_EQ(asked[0].kind, "message");
    EXPECT_EQ(asked[0].caption, "Pictavio Image Editor");
    EXPECT_EQ(asked[0].text, "Save changes?");
    EXPECT_EQ(asked[0].style, mb::YesNoCancel | mb::IconQuestion);
    EXPECT_EQ(asked[2].kind, "open");
    EXPECT_EQ(asked[2].filters.size(), 3u);
    EXPECT_EQ(asked[5].kind, "print");
    EXPECT_EQ(asked[8].kind, "folder");

    // A mismatched answer is not consumed by the wrong question.
    m.AnswerPath("/x.jpg");
    EXPECT_EQ(ShowMessageBox(0, "t", "c", mb::OkCancel), answer::Cancel);
    EXPECT_EQ(m.PendingAnswers(), 1u);
    SetModal(nullptr);
}

// The real message box: the button pressed maps to the classic answer code.
TEST(Modal, QtMessageBoxReturnsTheClassicCodes) {
    struct Case {
        unsigned style;
        QMessageBox::StandardButton press;
        int want;
    };
    const Case cases[] = {{mb::YesNo, QMessageBox::No, answer::No},
                          {mb::YesNoCancel, QMessageBox::Yes, answer::Yes},
                          {mb::YesNoCancel, QMessageBox::Cancel, answer::Cancel},
                          {mb::OkCancel, QMessageBox::Ok, answer::Ok},
                          {mb::Ok | mb::IconWarning, QMessageBox::Ok, answer::Ok}};
    for (const Case& c : cases) {
        std::string seen_title;
        // Press the button once the box is up (polled on the UI thread).
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            seen_title = box->windowTitle().toStdString();
            if (QAbstractButton* b = box->button(c.press)) b->click();
            poll->stop();
        });
        poll->start(5);
        int got = 0;
        RunWithWorker([&] { got = ShowMessageBox(0, "Question", "Caption", c.style); });
        delete poll;
        EXPECT_EQ(got, c.want) << c.style;
        EXPECT_EQ(seen_title, "Caption");
    }
}

// The colour dialog: scripted answers for tests, and the real dialog returns
// the colour the user picked, starting from the one offered.
TEST(Modal, ColourDialogScriptedAndReal) {
    ScriptedModal m;
    SetModal(&m);
    m.AnswerColor(true, Rgb(12, 200, 7));
    m.AnswerColor(false);
    Color c = Rgb(255, 255, 255);
    EXPECT_TRUE(ChooseColorDialog(0, "Border Color", c));
    EXPECT_EQ(c, Rgb(12, 200, 7));
    EXPECT_FALSE(ChooseColorDialog(0, "Border Color", c));
    EXPECT_EQ(c, Rgb(12, 200, 7));  // a cancel leaves the colour
    EXPECT_FALSE(ChooseColorDialog(0, "Border Color", c));  // nothing scripted
    EXPECT_EQ(m.Unanswered(), 1);
    const auto asked = m.Asked();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].kind, "colour");
    EXPECT_EQ(asked[0].caption, "Border Color");
    EXPECT_EQ(asked[0].text, "#ffffff");
    EXPECT_EQ(asked[1].text, "#0cc807");
    SetModal(nullptr);

    std::string offered;
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
        auto* dlg = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
        if (!dlg) return;
        offered = dlg->currentColor().name().toStdString();
        dlg->setCurrentColor(QColor(1, 2, 3));
        dlg->accept();
        poll->stop();
    });
    poll->start(5);
    Color got = Rgb(0x10, 0x20, 0x30);
    bool ok = false;
    RunWithWorker([&] { ok = ChooseColorDialog(0, "Border Color", got); });
    delete poll;
    EXPECT_TRUE(ok);
    EXPECT_EQ(offered, "#102030");
    EXPECT_EQ(got, Rgb(1, 2, 3));
}

namespace {

std::vector<uint8_t> MakeDib24(int w, int h) {
    int stride = (3 * w + 3) & ~3;
    std::vector<uint8_t> d(40 + size_t(stride) * h, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) d[at + i] = uint8_t(v >> (8 * i));
    };
    put32(0, 40);
    put32(4, uint32_t(w));
    put32(8, uint32_t(h));
    d[12] = 1;
    d[14] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &d[40 + size_t(y) * stride + 3 * x];
            p[0] = uint8_t(x * 10);       // blue
            p[1] = uint8_t(y * 20);       // green
            p[2] = uint8_t(200);          // red
        }
    return d;
}

}  // namespace

TEST(Clipboard, DibsGoOutAndComeBackAsOtherProgramsSeeThem) {
    auto dib = MakeDib24(13, 11);
    ASSERT_TRUE(ClipboardSetText("kept"));
    ASSERT_TRUE(ClipboardSetDib(dib.data(), dib.size()));
    EXPECT_TRUE(ClipboardHasImage());
    EXPECT_EQ(ClipboardText(), "");  // the bitmap replaced the text
    std::vector<uint8_t> back;
    ASSERT_TRUE(ClipboardGetDib(back));
    EXPECT_EQ(back, dib);
    // Other programs get an image the right way up: the last DIB row is the top.
    QImage img = QGuiApplication::clipboard()->image();
    ASSERT_EQ(img.size(), QSize(13, 11));
    EXPECT_EQ(img.pixel(2, 0) & 0xffffff, qRgb(200, 10 * 20, 20) & 0xffffff);

    // A picture placed by another program arrives as a 24-bit bottom-up DIB.
    QImage other(12, 10, QImage::Format_RGB32);
    other.fill(qRgb(1, 2, 3));
    other.setPixel(0, 0, qRgb(250, 0, 0));
    QGuiApplication::clipboard()->setImage(other);
    ASSERT_TRUE(ClipboardGetDib(back));
    ASSERT_EQ(back.size(), 40u + 36u * 10u);
    EXPECT_EQ(back[14], 24);
    const uint8_t* top_row = back.data() + 40 + 36 * 9;
    EXPECT_EQ(top_row[2], 250);
    EXPECT_EQ(back[40 + 0], 3);  // bottom-left blue

    // Malformed bitmaps are refused.
    auto bad = dib;
    bad.resize(bad.size() - 1);
    EXPECT_FALSE(ClipboardSetDib(bad.data(), bad.size()));
    bad = dib;
    bad[14] = 16;
    EXPECT_FALSE(ClipboardSetDib(bad.data(), bad.size()));
    bad = dib;
    bad[7] = 0x7f;  // width beyond any sane size
    EXPECT_FALSE(ClipboardSetDib(bad.data(), bad.size()));
    EXPECT_FALSE(ClipboardSetDib(dib.data(), 39));
    EXPECT_FALSE(ClipboardSetDib(nullptr, 0));
}

// An offered picture is encoded by a worker from the moment of the offer: the
// offer returns (and the UI goes on) while the encoder is still busy, a
// request waits for its format, formats are made once and in order, and the
// provider with everything it holds is let go once all are made.
TEST(Clipboard, OfferedPictureIsEncodedInTheBackground) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto held = std::make_shared<int>(7);  // stands for the picture copy
    std::weak_ptr<int> watch = held;
    std::mutex lock;
    std::vector<std::string> asked;
    std::atomic<bool> on_ui{false};
    ASSERT_TRUE(ClipboardOfferImage({"image/png", "image/bmp"}, [&, held, released](const std::string& f) {
        on_ui = on_ui || IsUiThread();
        {
            std::lock_guard<std::mutex> hold(lock);
            asked.push_back(f);
        }
        released.wait();
        return std::vector<uint8_t>(size_t(*held), uint8_t(f == "image/png" ? 'p' : 'b'));
    }));
    held.reset();
    // The encoder is stuck; the offer has returned and the clipboard lists the formats.
    EXPECT_EQ(ClipboardFormats(), (std::vector<std::string>{"image/png", "image/bmp"}));
    EXPECT_FALSE(watch.expired());
    release.set_value();
    std::string format;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ClipboardGetImageBytes({"image/bmp"}, format, bytes));
    EXPECT_EQ(format, "image/bmp");
    EXPECT_EQ(bytes, std::vector<uint8_t>(7, 'b'));
    ASSERT_TRUE(ClipboardGetImageBytes({"image/png"}, format, bytes));
    EXPECT_EQ(bytes, std::vector<uint8_t>(7, 'p'));
    for (int i = 0; i < 500 && !watch.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(watch.expired()) << "the provider outlived the encoding";
    EXPECT_FALSE(on_ui.load());
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(asked, (std::vector<std::string>{"image/png", "image/bmp"}));

    // An empty result is no data; replacing the content while the worker
    // still runs leaves it to finish on its own.
    std::promise<void> late;
    std::shared_future<void> late_done = late.get_future().share();
    ASSERT_TRUE(ClipboardOfferImage({"image/png"}, [late_done](const std::string&) {
        late_done.wait();
        return std::vector<uint8_t>{};
    }));
    ASSERT_TRUE(ClipboardSetText("words"));
    late.set_value();
    EXPECT_EQ(ClipboardText(), "words");
    ASSERT_TRUE(ClipboardOfferImage({"image/png"}, [](const std::string&) { return std::vector<uint8_t>{}; }));
    EXPECT_FALSE(ClipboardGetImageBytes({"image/png"}, format, bytes));
}

TEST(Printer, WritesAPdfWithPictureAndText) {
    pvtest::TempDir dir;
    PrintSettings s;
    s.to_pdf = true;
    s.pdf_path = dir.File("out.pdf");
    s.dpi = 150;
    s.paper = "Letter";
    Printer p;
    ASSERT_TRUE(p.Begin(s, "Test Print"));
    EXPECT_NEAR(s.paper_width_mm, 215.9, 0.5);
    EXPECT_GT(s.page_width_px, 1000);
    Size page = p.PageSize();
    EXPECT_EQ(page.width, s.page_width_px);
    auto dib = MakeDib24(40, 30);
    Bgr24View pic{dib.data() + 40, 40, 30, 120, false};
    EXPECT_TRUE(p.DrawBgr24({100, 100, 400, 300}, pic));
    EXPECT_TRUE(p.DrawText(100, 500, "Pictavio", 0, Rgb(0, 0, 0)));
    EXPECT_TRUE(p.NewPage());
    EXPECT_TRUE(p.FillRect({0, 0, 100, 100}, Rgb(255, 0, 0)));
    EXPECT_TRUE(p.End());
    auto bytes = pvtest::ReadFileBytes(s.pdf_path);
    ASSERT_GT(bytes.size(), 1000u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), "%PDF-");
    // Without a path there is nothing to write to.
    PrintSettings none;
    none.to_pdf = true;
    Printer q;
    EXPECT_FALSE(q.Begin(none, "x"));
}
