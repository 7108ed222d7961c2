// Text windows: the line ring and its byte cap, appending from several
// threads, scrolling, see-through painting, reading a line and the log.
#include <QImage>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

#include "support/test_support.h"
#include "ui/text_window.h"
#include "ui_env.h"

namespace pvtest {
namespace {

using plat::Rgb;
using pv::ui::RichOp;
using pv::ui::TextLine;
using pv::ui::TextLineRing;
using pv::ui::TextWindow;
using K = pv::ui::RichOpKind;

constexpr int kCap = pv::ui::kTextLineBytes;

RichOp Text(std::string t) { return {K::Text, std::move(t), 0, -1}; }
RichOp Op(K k, plat::Color c = 0, int font = -1) { return {k, {}, c, font}; }

std::string ReadAll(const std::string& path) {
    auto bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

uint32_t At(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }
int R(uint32_t p) { return int((p >> 16) & 255); }
int G(uint32_t p) { return int((p >> 8) & 255); }
int B(uint32_t p) { return int(p & 255); }

// ---------------------------------------------------------------------------
// The ring, without windows

TEST(TextLineRing, KeepsTheNewestLinesOnceFull) {
    TextLineRing ring(500);
    for (int i = 0; i <= 500; ++i) ring.Append({Text("line " + std::to_string(i)), Op(K::LineBreak)}, i);
    EXPECT_EQ(ring.filled(), 500);
    EXPECT_EQ(ring.total_lines(), 501);
    EXPECT_EQ(TextWindow::PlainText(ring.Line(0)), "line 1");
    EXPECT_EQ(TextWindow::PlainText(ring.Line(499)), "line 500");
    // A new line gets the value given with the text that started it.
    EXPECT_EQ(ring.Line(499).value, 499);
    EXPECT_TRUE(ring.Current().empty());
    EXPECT_EQ(ring.Current().value, 500);
    // Text without a line break stays in the current line.
    ring.Append({Text("part")}, 0);
    ring.Append({Text(" two")}, 0);
    EXPECT_EQ(ring.filled(), 500);
    EXPECT_EQ(TextWindow::PlainText(ring.Current()), "part two");
    ring.Clear();
    EXPECT_EQ(ring.filled(), 0);
    EXPECT_TRUE(ring.Line(0).empty());
}

TEST(TextLine, CompiledSizesAndTheCapNeverSplitASequenceOrACharacter) {
    EXPECT_EQ(pv::ui::CompiledSize(Op(K::TextColor)), 5);
    EXPECT_EQ(pv::ui::CompiledSize(Op(K::BackColor)), 5);
    EXPECT_EQ(pv::ui::CompiledSize(Op(K::LineBackground)), 5);
    EXPECT_EQ(pv::ui::CompiledSize(Op(K::Bold)), 2);
    EXPECT_EQ(pv::ui::CompiledSize(Op(K::Italic)), 2);
    EXPECT_EQ(pv::ui::CompiledSize(Op(K::Pop)), 2);
    EXPECT_EQ(pv::ui::CompiledSize(Op(K::Font, 0, 3)), 6);
    EXPECT_EQ(pv::ui::CompiledSize(Text("abc")), 3);

    const std::string e_acute = "\xC3\xA9";
    struct Case {
        const char* what;
        std::vector<RichOp> ops;
        int64_t bytes;       // what the line holds afterwards
        std::string plain;   // its characters
        size_t op_count;
    };
    const std::string a1197(1197, 'a'), a1198(1198, 'a');
    const std::vector<Case> cases = {
        {"plain text is cut at the cap", {Text(std::string(1500, 'x'))}, kCap, std::string(kCap, 'x'), 1},
        {"a colour that does not fit is dropped whole, and the rest after it",
         {Text(a1197), Op(K::TextColor, Rgb(255, 0, 0)), Text("b")}, 1197, a1197, 1},
        {"a pop that fits exactly is kept", {Text(a1197), Op(K::Pop)}, kCap, a1197, 2},
        {"a font switch never loses its last bytes", {Text(std::string(1194, 'a')), Op(K::Font, 0, 1), Text("z")},
         1194, std::string(1194, 'a'), 1},
        {"a character is not split at the cap", {Text(a1198 + e_acute)}, 1198, a1198, 1},
        {"a whole character that fits is kept", {Text(a1197 + e_acute + "q")}, kCap, a1197 + e_acute, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextLineRing ring(4);
        std::vector<RichOp> ops = c.ops;
        ops.push_back(Op(K::LineBreak));
        ops.push_back(Text("next line"));
        ring.Append(ops, 0);
        ASSERT_EQ(ring.filled(), 1);
        const TextLine& line = ring.Line(0);
        EXPECT_EQ(line.bytes, c.bytes);
        EXPECT_LE(line.bytes, kCap);
        EXPECT_EQ(TextWindow::PlainText(line), c.plain);
        EXPECT_EQ(line.ops.size(), c.op_count);
        // A line break after an over-long text starts a fresh line as usual.
        EXPECT_EQ(TextWindow::PlainText(ring.Current()), "next line");
        EXPECT_FALSE(ring.Current().full);
    }
}

TEST(TextWindowReadLine, KeysEditTheInputAndEscapeLeavesTheLineAsItWas) {
    struct Case {
        const char* what;
        std::vector<int> keys;
        std::string result;
        std::string line_after;
    };
    using plat::key::Back;
    using plat::key::Escape;
    using plat::key::Return;
    const std::vector<Case> cases = {
        {"typed and ended with Enter", {'a', 'b', 'c', Return}, "abc", "Name: abc"},
        {"backspace removes the last typed character", {'a', 'b', Back, 'd', Return}, "ad", "Name: ad"},
        {"backspace never reaches the text before the input", {'a', Back, Back, Back, 'b', Return}, "b", "Name: b"},
        {"Escape cancels", {'x', 'y', 'z', Escape}, "", "Name: "},
        {"Escape after backspaces cancels too", {'x', Back, Back, Escape}, "", "Name: "},
        {"arrow keys are not characters", {pv::ui::kKeyUp, 'k', pv::ui::kKeyLeft, Return}, "k", "Name: k"},
        {"a character beyond the first byte range", {0xE9, Back, 0x20AC, Return}, "\xE2\x82\xAC", "Name: \xE2\x82\xAC"},
        {"the window went away", {'q'}, "", "Name: "},  // the key source then answers 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pv::ui::TextWindowSetup setup;  // no surface: painting does nothing
        TextWindow tw(setup);
        tw.AppendText("", {Op(K::TextColor, Rgb(255, 0, 0)), Text("Name: ")});
        const TextLine before = tw.CurrentLine();
        size_t next = 0;
        std::string got = tw.ReadLine([&] { return next < c.keys.size() ? c.keys[next++] : 0; });
        EXPECT_EQ(got, c.result);
        const TextLine after = tw.CurrentLine();
        EXPECT_EQ(TextWindow::PlainText(after), c.line_after);
        if (c.result.empty()) {
            EXPECT_EQ(after.ops, before.ops);
            EXPECT_EQ(after.bytes, before.bytes);
        }
    }
}

// ---------------------------------------------------------------------------
// Text windows in the window library

class TextWindows : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        parent = mgr->OpenWindow(root, 0, 0, 320, 200, "Parent", "innersize hide");
        ASSERT_TRUE(parent);
        mgr->SetAutoPresent(parent, false);
    }

    std::vector<uint32_t> Pixels(WindowId w, int* width = nullptr) {
        plat::Rect r;
        auto px = plat::ReadPixels(H(w), &r);
        if (width) *width = r.width;
        return px;
    }

    WindowId parent = 0;
};

TEST_F(TextWindows, FiveHundredAndOneLinesKeepTheNewestAndTheScrollRange) {
    WindowId w = mgr->OpenWindow(parent, 0, 0, 300, 160, "Console", "textonly,notitle");
    ASSERT_TRUE(w);
    auto tw = mgr->GetTextWindow(w);
    ASSERT_TRUE(tw);
    EXPECT_FALSE(mgr->GetTextWindow(parent));  // only "textonly" windows have one
    for (int i = 0; i <= 500; ++i) ASSERT_EQ(mgr->DrawRichText(w, "{red}line{/} " + std::to_string(i) + "\n"), 1);
    EXPECT_EQ(tw->FilledLines(), 500);
    EXPECT_EQ(TextWindow::PlainText(tw->LineAt(0)), "line 1");
    EXPECT_EQ(TextWindow::PlainText(tw->LineAt(499)), "line 500");
    const pv::ui::TextScrollState s = tw->ScrollState();
    EXPECT_EQ(s.minimum, 0);
    EXPECT_EQ(s.maximum, 499);
    EXPECT_EQ(s.position, 499);  // moved to the newest line
    EXPECT_EQ(s.page, 160 / tw->LineHeight());
    EXPECT_TRUE(s.shown);
    // The control follows once painted on the UI thread.
    mgr->ShowWindowById(parent);
    mgr->RepaintTextWindow(w);
    ASSERT_TRUE(tw->scroll_bar());
    EXPECT_TRUE(plat::IsVisible(tw->scroll_bar()));
    EXPECT_EQ(plat::GetPosition(tw->scroll_bar()), 499);

    // Scrolling is limited to 0 .. lines - 1.
    struct Step {
        plat::ScrollAction action;
        int value;
        int expected;
    };
    const int page = s.page;
    for (Step st : {Step{plat::ScrollAction::LineDown, 0, 499}, Step{plat::ScrollAction::LineUp, 0, 498},
                    Step{plat::ScrollAction::PageUp, 0, 498 - page}, Step{plat::ScrollAction::ThumbTrack, 5, 5},
                    Step{plat::ScrollAction::PageUp, 0, 0}, Step{plat::ScrollAction::LineUp, 0, 0},
                    Step{plat::ScrollAction::ThumbPosition, 9000, 499}, Step{plat::ScrollAction::Top, 0, 0},
                    Step{plat::ScrollAction::PageDown, 0, page}, Step{plat::ScrollAction::Bottom, 0, 499}}) {
        tw->Scroll(st.action, st.value);
        EXPECT_EQ(tw->ScrollState().position, st.expected);
    }
    // Clearing the window empties the ring.
    mgr->ClearWindow(w, Rgb(0, 0, 0));
    EXPECT_EQ(tw->FilledLines(), 0);
    EXPECT_EQ(tw->ScrollState().maximum, 0);
    EXPECT_FALSE(tw->ScrollState().shown);
}

TEST_F(TextWindows, OverLongMarkupIsCutWithoutSplittingASequence) {
    WindowId w = mgr->OpenWindow(parent, 0, 0, 300, 100, "Console", "textonly,notitle,hide");
    auto tw = mgr->GetTextWindow(w);
    ASSERT_TRUE(tw);
    // 1196 characters, then a colour switch (5 bytes) that would end at 1201.
    mgr->DrawRichText(w, std::string(1196, 'a') + "{red}bbbb{/}\nnext");
    const TextLine line = tw->LineAt(0);
    EXPECT_EQ(line.bytes, 1196);
    ASSERT_EQ(line.ops.size(), 1u);
    EXPECT_EQ(line.ops[0].kind, K::Text);
    EXPECT_EQ(TextWindow::PlainText(tw->CurrentLine()), "next");
}

TEST_F(TextWindows, AppendsFromSeveralThreadsLoseNoLine) {
    TempDir tmp;
    WindowId w = mgr->OpenWindow(parent, 0, 0, 300, 100, "Console", "textonly,notitle,hide");
    auto tw = mgr->GetTextWindow(w);
    ASSERT_TRUE(tw);
    const std::string log = tmp.File("threads.log");
    ASSERT_EQ(mgr->OpenLog(w, log), 1);
    constexpr int kThreads = 4, kLines = 120;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kLines; ++i)
                mgr->DrawRichText(w, "{g}t" + std::to_string(t) + "{/} " + std::to_string(i) + "\n");
        });
    }
    go.store(true);
    // The paint timer runs meanwhile.
    for (int i = 0; i < 20; ++i) Pump(5);
    for (auto& th : threads) th.join();
    EXPECT_EQ(tw->TotalLines(), kThreads * kLines);
    ASSERT_EQ(tw->FilledLines(), kThreads * kLines);
    // Every thread's lines are there, in its own order.
    std::map<int, int> next;
    for (int i = 0; i < tw->FilledLines(); ++i) {
        const std::string text = TextWindow::PlainText(tw->LineAt(i));
        int t = -1, n = -1;
        ASSERT_EQ(std::sscanf(text.c_str(), "t%d %d", &t, &n), 2) << text;
        EXPECT_EQ(n, next[t]) << "thread " << t;
        next[t] = n + 1;
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kLines);
    ASSERT_EQ(mgr->CloseLog(w), 1);
    std::string content = ReadAll(log);
    const std::string banner = pv::ui::kLogEndBanner;
    ASSERT_GT(content.size(), banner.size());
    EXPECT_EQ(content.substr(content.size() - banner.size()), banner);
    content.resize(content.size() - banner.size());
    size_t records = 0;
    for (size_t p = content.find("\n\r\n"); p != std::string::npos; p = content.find("\n\r\n", p + 1)) ++records;
    EXPECT_EQ(records, size_t(kThreads * kLines));
}

TEST_F(TextWindows, SeeThroughWindowBlendsItsBackgroundAndKeepsTextOpaque) {
    TempDir tmp;
    // The parent's picture: a gradient from dark red to green, and its colours
    // (which the text window takes over).
    mgr->ClearWindow(parent, Rgb(120, 0, 0), Rgb(0, 160, 40));
    mgr->SetColors(parent, Rgb(255, 255, 255), Rgb(0, 0, 255));
    struct Case {
        const char* options;
        int n, m;
    };
    for (Case c : {Case{"textonly,notitle,transparent=90,hide", 90, 255},
                   Case{"TEXTONLY notitle transparent=90/128 hidden", 90, 128}}) {
        SCOPED_TRACE(c.options);
        WindowId w = mgr->OpenWindow(parent, 40, 30, 240, 120, "Overlay", c.options);
        ASSERT_TRUE(w);
        EXPECT_FALSE(plat::IsVisible(H(w)));
        mgr->DrawRichText(w, "{yellow}HHHHHHHH MMMMMMMM{/}\n");
        ASSERT_EQ(mgr->RepaintTextWindow(w), 1);
        const std::string png = tmp.File("overlay.png");
        ASSERT_EQ(mgr->SavePng(w, png), 1);
        QImage img(QString::fromStdString(png));
        ASSERT_FALSE(img.isNull());
        ASSERT_EQ(img.width(), 240);
        QImage behind;
        const std::string parent_png = tmp.File("parent.png");
        ASSERT_EQ(mgr->SavePng(parent, parent_png), 1);
        behind.load(QString::fromStdString(parent_png));
        ASSERT_FALSE(behind.isNull());

        // Away from the text: blue at opacity N over the picture, then the
        // picture at opacity 255 - M over that.
        for (int y : {60, 90, 119}) {
            const uint32_t pic = At(behind, 40 + 200, 30 + y);
            const uint32_t got = At(img, 200, y);
            auto expect = [&](int bg, int p) {
                const double under = (bg * c.n + p * (255 - c.n)) / 255.0;
                return (under * c.m + p * (255 - c.m)) / 255.0;
            };
            EXPECT_NEAR(R(got), expect(0, R(pic)), 2.0) << y;
            EXPECT_NEAR(G(got), expect(0, G(pic)), 2.0) << y;
            EXPECT_NEAR(B(got), expect(255, B(pic)), 2.0) << y;
        }
        // The text: fully yellow with M 255; with M 128 yellow at that opacity.
        const int lh = mgr->GetTextWindow(w)->LineHeight();
        int yellow = 0, blended = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < 200; ++x) {
                const uint32_t p = At(img, x, y);
                if (p == 0xFFFF00) ++yellow;
                const uint32_t pic = At(behind, 40 + x, 30 + y);
                if (std::abs(R(p) - (255 * 128 + R(pic) * 127) / 255) <= 2 &&
                    std::abs(G(p) - (255 * 128 + G(pic) * 127) / 255) <= 2 && B(p) < 60)
                    ++blended;
            }
        if (c.m == 255) {
            EXPECT_GT(yellow, 40);
        } else {
            EXPECT_EQ(yellow, 0);
            EXPECT_GT(blended, 40);
        }
        // Fewer lines than a page start at the top.
        int below_first = 0;
        for (int y = lh; y < 120; ++y)
            for (int x = 0; x < 200; ++x)
                if (R(At(img, x, y)) > 200 && G(At(img, x, y)) > 200) ++below_first;
        EXPECT_EQ(below_first, 0);
        mgr->DestroyWindowById(w);
    }
}

TEST_F(TextWindows, APaintPassNeverRunsInsideAnother) {
    WindowId w = mgr->OpenWindow(parent, 0, 0, 300, 100, "Console", "textonly notitle hide");
    auto tw = mgr->GetTextWindow(w);
    ASSERT_TRUE(tw);
    for (int i = 0; i < 50; ++i) mgr->DrawRichText(w, "{red}a line of text{/} to paint\n");
    pv::ui::TextWindowSet set;
    set.Add(tw);
    // Two threads run passes at once: while one paints, the other's pass is
    // skipped instead of painting alongside.
    std::atomic<bool> stop{false};
    std::atomic<int> passes{0};
    auto run = [&] {
        while (!stop.load()) {
            tw->MarkForRepaint();
            set.PaintPass();
            passes.fetch_add(1);
        }
    };
    std::thread a(run), b(run);
    const auto start = std::chrono::steady_clock::now();
    while (set.skipped_passes() == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop.store(true);
    a.join();
    b.join();
    EXPECT_GT(set.skipped_passes(), 0);
    EXPECT_GT(passes.load(), set.skipped_passes());
}

TEST_F(TextWindows, DefaultFontAndColoursAndTheTimerPaints) {
    WindowId w = mgr->OpenWindow(parent, 0, 0, 300, 100, "Console", "textonly notitle usedefaultfont usedefaultcolors");
    ASSERT_TRUE(w);
    plat::FontDesc d = plat::GetFontDesc(mgr->GetWindowFont(w));
    EXPECT_EQ(d.face, "Courier New");
    EXPECT_EQ(d.height, 14);
    EXPECT_EQ(d.width, 8);
    EXPECT_EQ(d.weight, 700);
    // Nothing painted by hand: the shared timer does it.
    mgr->DrawRichText(w, "{red}RED RED RED{/} black\n");
    for (int i = 0; i < 20; ++i) Pump(10);
    int width = 0;
    auto px = Pixels(w, &width);
    std::map<uint32_t, int> counts;
    for (uint32_t p : px) ++counts[p & 0xFFFFFF];
    EXPECT_GT(counts[0xFFFFFF], 1000);  // the system window colour
    EXPECT_GT(counts[0xFF0000], 20);
    EXPECT_GT(counts[0x000000], 10);
    // A new font changes the line height.
    const int before = mgr->GetTextWindow(w)->LineHeight();
    mgr->SetFont(w, "Arial,30,normal");
    EXPECT_GT(mgr->GetTextWindow(w)->LineHeight(), before);
}

TEST_F(TextWindows, ReadLineTakesTypedKeysFromTheWindow) {
    WindowId w = mgr->OpenWindow(parent, 0, 0, 300, 100, "Console", "textonly notitle");
    ASSERT_TRUE(w);
    mgr->DrawRichText(w, "{y}Name:{/} ");
    auto tw = mgr->GetTextWindow(w);
    std::string first, second;
    RunEditor([&] {
        plat::InjectText(H(w), "ab");
        plat::InjectKey(H(w), plat::key::Back, 0, "\b");
        plat::InjectText(H(w), "c\r");
        first = mgr->ReadLine(w);
        mgr->DrawRichText(w, "\nAgain: ");
        plat::InjectText(H(w), "xyz");
        plat::InjectKey(H(w), plat::key::Escape, 0, "\x1b");
        second = mgr->ReadLine(w);
    });
    EXPECT_EQ(first, "ac");
    EXPECT_EQ(TextWindow::PlainText(tw->LineAt(0)), "Name: ac");
    EXPECT_EQ(second, "");
    EXPECT_EQ(TextWindow::PlainText(tw->CurrentLine()), "Again: ");
    EXPECT_EQ(mgr->ReadLine(parent), "");  // not a text window
}

TEST_F(TextWindows, TheInputIsEchoedWithACursorWhileReading) {
    WindowId w = mgr->OpenWindow(parent, 0, 0, 300, 60, "Console", "textonly notitle usedefaultfont usedefaultcolors");
    auto tw = mgr->GetTextWindow(w);
    ASSERT_TRUE(tw);
    mgr->DrawRichText(w, "Reading a line:\n{b}Name:{/} ");
    mgr->RepaintTextWindow(w);
    int width = 0;
    auto Dark = [&](int x0) {  // dark pixels of the reading (second) line right of x0
        auto px = Pixels(w, &width);
        int n = 0;
        for (int y = tw->LineHeight(); y < 2 * tw->LineHeight(); ++y)
            for (int x = x0; x < width; ++x)
                if ((px[size_t(y) * width + x] & 0xFFFFFF) == 0) ++n;
        return n;
    };
    int text_end = 0;
    {
        auto px = Pixels(w, &width);
        for (int y = tw->LineHeight(); y < 2 * tw->LineHeight(); ++y)  // the second line
            for (int x = 0; x < width; ++x)
                if ((px[size_t(y) * width + x] & 0xFFFFFF) != 0xFFFFFF) text_end = std::max(text_end, x);
    }
    ASSERT_GT(text_end, 0);
    EXPECT_EQ(Dark(text_end + 1), 0);
    std::atomic<int> step{0};
    std::thread reader([&] {
        const int keys[] = {'J', 'o', 'e'};
        std::string got = tw->ReadLine([&]() -> int {
            const int i = step.fetch_add(1);
            if (i < 3) return keys[i];
            while (step.load() < 100) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return plat::key::Escape;
        });
        EXPECT_EQ(got, "");
    });
    while (step.load() < 4) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    mgr->RepaintTextWindow(w);
    mgr->SavePng(w, pvtest::ShotPath("ui_text_readline.png"));
    EXPECT_GT(Dark(text_end + 1), 15);  // "Joe_" after the prompt
    step.store(100);
    reader.join();
    mgr->RepaintTextWindow(w);
    EXPECT_EQ(Dark(text_end + 1), 0);  // cancelled: the line as it was
}

TEST_F(TextWindows, LogFileHoldsTheTextAndTheBanner) {
    TempDir tmp;
    const char* old = std::getenv("XDG_CACHE_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_CACHE_HOME", tmp.File("cache").c_str(), 1);
    WindowId w = mgr->OpenWindow(parent, 0, 0, 300, 100, "Console", "textonly notitle hide");
    ASSERT_EQ(mgr->OpenLog(w), 1);
    const std::string path = tmp.File("cache") + "/pictavio/pictavio.log";
    EXPECT_EQ(mgr->GetTextWindow(w)->LogPath(), path);
    struct stat st{};
    ASSERT_EQ(stat((tmp.File("cache") + "/pictavio").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    mgr->DrawRichText(w, "{red}one{/}");
    mgr->DrawRichText(w, "");
    mgr->DrawRichText(w, "two\n");
    ASSERT_EQ(mgr->CloseLog(w), 1);
    EXPECT_EQ(mgr->CloseLog(w), 0);  // already closed
    mgr->DrawRichText(w, "not logged\n");
    EXPECT_EQ(ReadAll(path), "{red}one{/}\r\n\r\ntwo\n\r\n\r\n:: End Pictavio Log ::");

    // Closing the window ends its log too; a second log appends to the file.
    const std::string given = tmp.File("given.log");
    ASSERT_EQ(mgr->OpenLog(w, given), 1);
    mgr->DrawRichText(w, "three");
    mgr->DestroyWindowById(w);
    Pump();
    EXPECT_EQ(ReadAll(given), "three\r\n\r\n:: End Pictavio Log ::");

    // A log that cannot be opened is reported and nothing is logged.
    WindowId w2 = mgr->OpenWindow(parent, 0, 0, 300, 100, "Console", "textonly notitle hide");
    std::string error;
    EXPECT_EQ(mgr->OpenLog(w2, tmp.File("no/such/folder/x.log"), &error), 0);
    EXPECT_NE(error.find("cannot open"), std::string::npos);
    EXPECT_FALSE(mgr->GetTextWindow(w2)->IsLogging());
    EXPECT_EQ(mgr->OpenLog(parent, given, &error), 0);
    if (old) setenv("XDG_CACHE_HOME", saved.c_str(), 1);
    else unsetenv("XDG_CACHE_HOME");
}

// A console with coloured, scrolled text over a picture, for looking at.
TEST_F(TextWindows, ScreenshotOfAScrolledConsole) {
    mgr->ResizeWindowTo(parent, 520, 300);
    mgr->ClearWindow(parent, Rgb(40, 60, 110), Rgb(200, 170, 90));
    mgr->SetColors(parent, Rgb(230, 230, 230), Rgb(20, 20, 40));
    WindowId console = mgr->OpenWindow(parent, 10, 10, 240, 280, "Console", "textonly notitle");
    WindowId overlay = mgr->OpenWindow(parent, 270, 10, 240, 280, "Overlay", "textonly notitle transparent=90");
    ASSERT_TRUE(console && overlay);
    const char* colours[] = {"red", "green", "yellow", "cyan", "LightBlue", "Magenta"};
    for (int i = 0; i < 40; ++i) {
        const std::string colour = colours[i % 6];
        std::string line = "{";
        line += colour;
        line += "}Line ";
        line += std::to_string(i);
        line += "{/} {bold}";
        line += colour;
        line += "{/} {italic}text{/}\n";
        mgr->DrawRichText(console, line);
        mgr->DrawRichText(overlay, line);
    }
    auto tw = mgr->GetTextWindow(console);
    tw->Scroll(plat::ScrollAction::ThumbPosition, 12);
    mgr->DrawRichText(console, "{LBG=blue}{y}Typed: ");
    mgr->RepaintTextWindow(console);
    mgr->RepaintTextWindow(overlay);
    EXPECT_EQ(tw->ScrollState().position, 12);
    // Line 12 is at the top of the scrolled console.
    auto px = Pixels(console);
    std::map<uint32_t, int> top;
    for (int y = 0; y < tw->LineHeight(); ++y)
        for (int x = 0; x < 100; ++x) ++top[px[size_t(y) * 240 + x] & 0xFFFFFF];
    EXPECT_GT(top[0xFF0000], 10);  // line 12 is red
    // The overlay shows its newest line ("Line 39", cyan) at the bottom, with
    // the text fully opaque over the see-through background.
    auto opx = Pixels(overlay);
    const int lh = mgr->GetTextWindow(overlay)->LineHeight();
    int cyan_bottom = 0, cyan_above = 0;
    for (int y = 0; y < 280; ++y)
        for (int x = 0; x < 200; ++x)
            if ((opx[size_t(y) * 240 + x] & 0xFFFFFF) == 0x00FFFF) ++(y >= 280 - lh ? cyan_bottom : cyan_above);
    EXPECT_GT(cyan_bottom, 10);
    EXPECT_GT(cyan_above, 10);  // "Line 33" and earlier cyan lines
    mgr->ShowWindowById(parent);
    Pump(50);
    ASSERT_TRUE(plat::GrabWindowPng(H(parent), pvtest::ShotPath("ui_text_windows.png")));
}

}  // namespace
}  // namespace pvtest
