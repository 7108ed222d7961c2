// Rich text: markup compiled to operations, drawn and measured; named colours
// and named fonts.
#include <map>

#include "ui/rich_text.h"
#include "ui_env.h"

namespace pvtest {
namespace {

using pv::ui::ColorTable;
using pv::ui::FontTable;
using pv::ui::RichOp;
using K = pv::ui::RichOpKind;
using plat::Rgb;

}  // namespace
}  // namespace pvtest

namespace pv::ui {
void PrintTo(const RichOp& op, std::ostream* os) {
    *os << "{kind " << int(op.kind) << " '" << op.text << "' color " << std::hex << op.color << std::dec << " font "
        << op.font_index << "}";
}
}  // namespace pv::ui

namespace pvtest {
namespace {

RichOp Text(const char* t) { return {K::Text, t, 0, -1}; }
RichOp Op(K k, plat::Color c = 0, int font = -1) { return {k, {}, c, font}; }

TEST(RichTextCompiler, TagsBecomeOperations) {
    ColorTable colors;
    colors.Add("DialogBoxText", Rgb(1, 2, 3));
    colors.Add("SaveOptionsBlue", Rgb(0, 64, 200));
    FontTable fonts;
    fonts.Append({"DefaultFont", 1, 2, 3, 4});
    const int big = fonts.Append({"BigFont", 5, 0, 0, 0});
    fonts.Append({"ProgramDefaultBold", 6, 0, 0, 0});

    const plat::Color red = Rgb(255, 0, 0), blue = Rgb(0, 0, 255);
    struct Case {
        std::string text;
        std::vector<RichOp> ops;
    };
    const std::vector<Case> cases = {
        {"{red}Adjust Border Width{/} ", {Op(K::TextColor, red), Text("Adjust Border Width"), Op(K::Pop), Text(" ")}},
        {"{r}x{R}", {Op(K::TextColor, red), Text("x"), Op(K::TextColor, red)}},
        {"{b}Current Paper Size:{/} ", {Op(K::TextColor, blue), Text("Current Paper Size:"), Op(K::Pop), Text(" ")}},
        {"{DialogBoxText}Percent {/}", {Op(K::TextColor, Rgb(1, 2, 3)), Text("Percent "), Op(K::Pop)}},
        {"{SaveOptionsBlue}a", {Op(K::TextColor, Rgb(0, 64, 200)), Text("a")}},
        {"{lb}{y}{p}{g}{darkblue}",
         {Op(K::TextColor, Rgb(128, 128, 255)), Op(K::TextColor, Rgb(255, 255, 0)), Op(K::TextColor, Rgb(255, 0, 255)),
          Op(K::TextColor, Rgb(0, 255, 0)), Op(K::TextColor, Rgb(0, 0, 128))}},
        {"{{a}", {Text("{a}")}},
        {"{{{red}x", {Text("{"), Op(K::TextColor, red), Text("x")}},
        {"a{/}b{\\}c", {Text("a"), Op(K::Pop), Text("b"), Op(K::Pop), Text("c")}},
        {"{italic}i{bold}b", {Op(K::Italic), Text("i"), Op(K::Bold), Text("b")}},
        {"{MakeItBold please}x", {Op(K::Bold), Text("x")}},
        {"{Make it bold}x", {Text("x")}},  // only the leading word counts
        {"{FG=red}{fg = Blue}", {Op(K::TextColor, red), Op(K::TextColor, blue)}},
        {"{BG=yellow}{LBG=cyan}", {Op(K::BackColor, Rgb(255, 255, 0)), Op(K::LineBackground, Rgb(0, 255, 255))}},
        {"{FG=nosuchcolour}x{BG}y", {Text("xy")}},
        {"{BigFont}Big{/}", {Op(K::Font, 0, big), Text("Big"), Op(K::Pop)}},
        {"{bigfont}", {Op(K::Font, 0, big)}},
        // The tag's letters hold "BOLD": bold, not the font of that name.
        {"{ProgramDefaultBold}x", {Op(K::Bold), Text("x")}},
        {"{}{nosuch}x{" + std::string(200, 'r') + "}y", {Text("xy")}},
        {"one\ntwo\r\n", {Text("one"), Op(K::LineBreak), Text("two"), Op(K::LineBreak)}},
        {"before {red unclosed", {Text("before {red unclosed")}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pv::ui::CompileRichText(c.text, colors, fonts), c.ops);
    }
    // Long texts keep their markup: nothing is cut at a fixed size.
    std::string long_text;
    for (int i = 0; i < 400; ++i) long_text += "{red}ab{/}";
    auto ops = pv::ui::CompileRichText(long_text, colors, fonts);
    EXPECT_EQ(ops.size(), 1200u);
}

// The one interpreter of style operations that the text windows and the
// window manager's drawing share: each case runs a sequence of operations and
// reads the style it leaves.
TEST(RichStyle, OperationsPushAndPopsRestore) {
    FontTable fonts;
    const int full = fonts.Append({"FULL", 20, 21, 22, 23});
    const int plain = fonts.Append({"PLAIN", 30, 0, 0, 0});
    const int fontless = fonts.Append({"FONTLESS", 0, 0, 0, 0});
    const pv::ui::FontFaces own{10, 11, 12, 13};  // normal, italic, bold, bold italic
    const plat::Color red = Rgb(255, 0, 0), blue = Rgb(0, 0, 255), white = Rgb(255, 255, 255);
    struct Case {
        const char* what;
        std::vector<RichOp> ops;
        plat::Color text, background;
        plat::FontId font;
        int record;
    };
    const Case cases[] = {
        {"bold", {Op(K::Bold)}, 0, white, 12, -1},
        {"bold then italic", {Op(K::Bold), Op(K::Italic)}, 0, white, 13, -1},
        {"italic popped keeps bold", {Op(K::Bold), Op(K::Italic), Op(K::Pop)}, 0, white, 12, -1},
        {"all popped", {Op(K::Bold), Op(K::Italic), Op(K::Pop), Op(K::Pop)}, 0, white, 10, -1},
        {"colours", {Op(K::TextColor, red), Op(K::BackColor, blue)}, red, blue, 10, -1},
        {"background popped first", {Op(K::TextColor, red), Op(K::BackColor, blue), Op(K::Pop)}, red, white, 10, -1},
        {"more pops than pushes", {Op(K::TextColor, red), Op(K::Pop), Op(K::Pop)}, 0, white, 10, -1},
        {"named font", {Op(K::Font, 0, full)}, 0, white, 20, full},
        {"named font's bold italic", {Op(K::Font, 0, full), Op(K::Italic), Op(K::Bold)}, 0, white, 23, full},
        {"named font popped", {Op(K::Font, 0, full), Op(K::Bold), Op(K::Pop), Op(K::Pop)}, 0, white, 10, -1},
        {"named font without a bold", {Op(K::Font, 0, plain), Op(K::Bold)}, 0, white, 30, plain},
        {"a record without a font is not pushed", {Op(K::TextColor, red), Op(K::Font, 0, fontless), Op(K::Pop)}, 0,
         white, 10, -1},
        {"unknown record", {Op(K::Font, 0, 99)}, 0, white, 10, -1},
        {"text, breaks and line backgrounds are the drawer's",
         {Text("x"), Op(K::LineBreak), Op(K::LineBackground, blue)}, 0, white, 10, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pv::ui::RichStyle style(0, white, own.normal, &fonts, own);
        for (const RichOp& op : c.ops) {
            const bool style_op = op.kind != K::Text && op.kind != K::LineBreak && op.kind != K::LineBackground;
            EXPECT_EQ(style.Apply(op), style_op);
        }
        EXPECT_EQ(style.text, c.text);
        EXPECT_EQ(style.background, c.background);
        EXPECT_EQ(style.font, c.font);
        EXPECT_EQ(style.record, c.record);
    }
    // Without faces of its own (the window manager's drawing), Bold outside a
    // named font keeps the font; a record in use from the start gives its faces.
    pv::ui::RichStyle bare(0, white, 5, &fonts);
    bare.Apply(Op(K::Bold));
    EXPECT_EQ(bare.font, 5);
    pv::ui::RichStyle started(0, white, 20, &fonts, {}, full);
    started.Apply(Op(K::Italic));
    EXPECT_EQ(started.font, 22);
}

TEST(NamedColors, RegisteringAgainKeepsTheFirstValue) {
    ColorTable colors;
    plat::Color c = 0;
    ASSERT_TRUE(colors.Find("red", &c));
    EXPECT_EQ(c, Rgb(255, 0, 0));
    EXPECT_EQ(colors.Add("red", Rgb(1, 1, 1)), 0);  // differs from the old value
    EXPECT_EQ(colors.Add("RED", Rgb(255, 0, 0)), 1);  // equals it
    ASSERT_TRUE(colors.Find("Red", &c));
    EXPECT_EQ(c, Rgb(255, 0, 0));
    EXPECT_EQ(colors.Add("", Rgb(1, 1, 1)), 0);
    EXPECT_FALSE(colors.Find("", &c));
    EXPECT_EQ(colors.Add("Panel", Rgb(9, 8, 7)), 0);
    ASSERT_TRUE(colors.Find("PANEL", &c));
    EXPECT_EQ(c, Rgb(9, 8, 7));
    EXPECT_TRUE(colors.Find("Bl", &c));
    EXPECT_EQ(c, Rgb(0, 0, 0));
    EXPECT_TRUE(colors.Find("LightGray", &c));
    EXPECT_EQ(c, Rgb(200, 200, 200));
}

TEST(FontSpecs, Grammar) {
    FontTable fonts;
    fonts.Append({"ProgramDefault", 1, 2, 0, 0});
    auto installed = [](const std::string& face) { return face == "Arial" || face == "Courier New"; };
    struct Case {
        const char* spec;
        std::string face;
        int record, size, width, bold, normal, italic;
        bool face_found;
    };
    const Case cases[] = {
        {"Arial,12,normal", "Arial", -1, 12, 0, 0, 1, 0, true},
        {"Arial,10 bold", "Arial", -1, 10, 0, 1, 0, 0, true},
        {"Arial,15,bold", "Arial", -1, 15, 0, 1, 0, 0, true},
        {"Arial,13", "Arial", -1, 13, 0, 0, 0, 0, true},
        {"Courier New", "Courier New", -1, 0, 0, 0, 0, 0, true},
        {"Arial,13,7", "Arial", -1, 13, 7, 0, 0, 0, true},
        {"NoSuchFace,9", "NoSuchFace", -1, 9, 0, 0, 0, 0, false},
        {"ProgramDefault", "ProgramDefault", 0, 0, 0, 0, 0, 0, false},
        {"programdefault,bold", "programdefault", 0, 0, 0, 1, 0, 0, false},
        // Text ending in a number or keyword before the comma is not a face,
        // and those tokens are spent.
        {"12,bold", "", -1, 0, 0, 1, 0, 0, false},
        {"Arial 12,italic", "", -1, 0, 0, 0, 0, 1, false},
        {"bold", "", -1, 0, 0, 0, 0, 0, false},
        {",14", "", -1, 14, 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        auto p = pv::ui::ParseFontSpec(c.spec, fonts, installed);
        EXPECT_EQ(p.face, c.face);
        EXPECT_EQ(p.record, c.record);
        EXPECT_EQ(p.size, c.size);
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.bold, c.bold);
        EXPECT_EQ(p.normal, c.normal);
        EXPECT_EQ(p.italic, c.italic);
        EXPECT_EQ(p.face_found, c.face_found);
        EXPECT_EQ(p.error, 0);
    }
    auto v = pv::ui::ParseFontSpec("Arial,20,+bold +italic underline STRIKEOUT semibold name=BigFont", fonts, installed);
    EXPECT_TRUE(v.want_bold_variant && v.want_italic_variant && v.underline && v.strikeout);
    EXPECT_EQ(v.bold, 0);
    EXPECT_EQ(v.register_as, "BIGFONT");
    EXPECT_EQ(pv::ui::ParseFontSpec("Arial,N=x", fonts, installed).register_as, "X");
    EXPECT_EQ(pv::ui::ParseFontSpec("Arial,name=bold", fonts, installed).register_as, "");
    EXPECT_EQ(pv::ui::ParseFontSpec("Arial,name bold", fonts, installed).bold, 1);
    // A tokenizer fault ends the parse; what was read before it stays.
    auto bad = pv::ui::ParseFontSpec("Arial,11 bold;italic", fonts, installed);
    EXPECT_EQ(bad.error, 4108);
    EXPECT_EQ(bad.face, "Arial");
    EXPECT_EQ(bad.size, 11);
    EXPECT_EQ(bad.bold, 1);
    EXPECT_EQ(bad.italic, 0);
    EXPECT_EQ(pv::ui::ParseFontSpec("Times-Roman,12", fonts, installed).face, "");
}

// Counts the pixels of each exact colour in columns [x0, x1).
std::map<uint32_t, int> ColorsIn(const std::vector<uint32_t>& px, int width, int height, int x0, int x1) {
    std::map<uint32_t, int> counts;
    for (int y = 0; y < height; ++y)
        for (int x = std::max(0, x0); x < std::min(width, x1); ++x) ++counts[px[size_t(y) * size_t(width) + size_t(x)]];
    return counts;
}

class RichText : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        w = mgr->OpenWindow(root, 0, 0, 420, 90, "Rich", "innersize hide");
        ASSERT_TRUE(w);
        mgr->ClearWindow(w, Rgb(0, 0, 0));
        mgr->SetBackgroundMode(w, false);
    }
    int Width(const char* text) {
        int width = 0;
        mgr->MeasureText(w, text, &width, nullptr);
        return width;
    }
    std::vector<uint32_t> Pixels() { return plat::ReadPixels(H(w)); }
    WindowId w = 0;
};

TEST_F(RichText, RunsAreDrawnInTheirColoursAndPopsRestore) {
    ASSERT_EQ(mgr->DrawRichText(w, "{red}HHHH{blue}HHHH{/}HHHH{/}HHHH"), 1);
    const int run = Width("HHHH");
    ASSERT_GT(run, 10);
    int cx = 0, cy = 0;
    mgr->GetTextCursor(w, &cx, &cy);
    EXPECT_EQ(cx, 4 * run);  // drawing advances the cursor by the measured width
    EXPECT_EQ(cy, 0);
    const auto px = Pixels();
    const uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kWhite = 0xFFFFFF;
    const uint32_t expected[4] = {kRed, kBlue, kRed, kWhite};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        auto counts = ColorsIn(px, 420, 90, i * run + 1, (i + 1) * run - 1);
        EXPECT_GT(counts[expected[i]], 20);
        for (uint32_t other : {kRed, kBlue, kWhite}) {
            if (other == expected[i]) continue;
            EXPECT_EQ(counts[other], 0);
        }
    }
}

TEST_F(RichText, BracesPopsAndLineBackgrounds) {
    mgr->DrawRichText(w, "{{x");
    int cx = 0;
    mgr->GetTextCursor(w, &cx, nullptr);
    EXPECT_EQ(cx, Width("{x"));
    // Pops with nothing pushed are ignored; a pop after a line background
    // undoes the change pushed before it.
    mgr->SetTextCursor(w, 0, 30);
    mgr->DrawRichText(w, "{/}{/}{red}{LBG=yellow}HH{/}HH");
    const auto px = Pixels();
    const int lh = mgr->LineHeight(w);
    auto band_end = ColorsIn(px, 420, 90, 410, 420);
    EXPECT_EQ(band_end[0xFFFF00], 10 * lh);  // the band runs to the right edge
    const int hh = Width("HH");
    auto second = ColorsIn(px, 420, 90, hh + 1, 2 * hh - 1);
    EXPECT_EQ(second[0xFF0000], 0);  // drawn in the window colour again
    EXPECT_GT(second[0xFFFFFF], 10);
}

TEST_F(RichText, TextPastTheBottomScrollsTheArea) {
    const int lh = mgr->LineHeight(w);
    ASSERT_GT(lh, 0);
    mgr->DrawRichText(w, "{red}one{/}\ntwo\nthree\nfour\nfive\nsix\nseven");
    int cy = 0;
    mgr->GetTextCursor(w, nullptr, &cy);
    EXPECT_LE(cy + lh, 90);
    EXPECT_GT(cy + lh, 90 - lh);
    // "one" (red) scrolled out of sight; the last line is on screen.
    auto counts = ColorsIn(Pixels(), 420, 90, 0, 420);
    EXPECT_EQ(counts[0xFF0000], 0);
    EXPECT_GT(counts[0xFFFFFF], 50);

    mgr->ClearWindow(w, Rgb(0, 0, 0));
    mgr->SetScrolling(w, false);
    mgr->DrawRichText(w, "1\n2\n3\n4\n5\n6\n7\n8");
    mgr->GetTextCursor(w, nullptr, &cy);
    EXPECT_EQ(cy, 7 * lh);
}

TEST_F(RichText, FontsRegisteredAndSelected) {
    ASSERT_EQ(mgr->AddFont("ProgramDefault", "Arial,12,normal"), 1);
    ASSERT_EQ(mgr->AddFont("BigFont", "Arial,20,+bold name=ignored"), 1);
    EXPECT_EQ(mgr->AddFont(std::string(100, 'F'), "Arial,9"), 0);
    EXPECT_EQ(mgr->FindFont("programdefault"), 1);  // after the built-in DEFAULTFONT
    EXPECT_EQ(mgr->FindFont("DEFAULTFONT"), 0);

    pv::ui::NamedFont pd, big;
    ASSERT_TRUE(mgr->GetFontRecord(1, &pd));
    plat::FontDesc d = plat::GetFontDesc(pd.normal);
    EXPECT_EQ(d.height, 12);
    EXPECT_EQ(d.weight, 400);
    EXPECT_EQ(pd.bold, 0u);  // no variant unless asked for with "+"
    ASSERT_TRUE(mgr->GetFontRecord(mgr->FindFont("BigFont"), &big));
    EXPECT_EQ(plat::GetFontDesc(big.bold).weight, 900);
    EXPECT_EQ(plat::GetFontDesc(big.normal).height, 20);

    struct Case {
        const char* spec;
        int height, weight;
    };
    for (Case c : {Case{"Arial,10 bold", 10, 700}, Case{"Arial,15,bold", 15, 700}, Case{"Arial,12,normal", 12, 400},
                   Case{"Arial,14,bold,normal", 14, 400}}) {
        SCOPED_TRACE(c.spec);
        ASSERT_EQ(mgr->SetFont(w, c.spec), 1);
        plat::FontDesc fd = plat::GetFontDesc(mgr->GetWindowFont(w));
        EXPECT_EQ(fd.height, c.height);
        EXPECT_EQ(fd.weight, c.weight);
        EXPECT_EQ(fd.face, "Arial");
    }
    // A FontSpec naming a registered font selects its fonts.
    mgr->SetFont(w, "ProgramDefault");
    EXPECT_EQ(mgr->GetWindowFont(w), pd.normal);
    mgr->SetFont(w, "BigFont,bold");
    EXPECT_EQ(mgr->GetWindowFont(w), big.bold);
    mgr->SetFont(w, "ProgramDefault,bold");  // no bold variant: stays normal
    EXPECT_EQ(mgr->GetWindowFont(w), pd.normal);
    EXPECT_EQ(mgr->GetNamedFont(w, "bigfont"), big.normal);
    // A registration name leaves the window's font alone.
    mgr->SetFont(w, "Arial,30", "Huge");
    EXPECT_EQ(mgr->GetWindowFont(w), pd.normal);
    EXPECT_GE(mgr->FindFont("HUGE"), 0);
}

TEST_F(RichText, BoldTagWithoutABoldVariantDrawsNormalTextAndStillPops) {
    mgr->AddFont("Plain", "Arial,16,normal");
    mgr->AddFont("Rich", "Arial,16,normal +bold");
    mgr->SetFont(w, "Plain");
    const char* text = "Wide Wide Wide";
    const int normal = Width(text);
    mgr->DrawRichText(w, std::string("{bold}") + text + "{/}" + text);
    int cx = 0;
    mgr->GetTextCursor(w, &cx, nullptr);
    EXPECT_EQ(cx, 2 * normal);

    mgr->SetFont(w, "Rich");
    mgr->SetTextCursor(w, 0, 40);
    mgr->DrawRichText(w, std::string("{bold}") + text + "{/}" + text);
    mgr->GetTextCursor(w, &cx, nullptr);
    EXPECT_GT(cx, 2 * normal);  // the bold run is wider
    // A named font in the markup switches for its run only.
    mgr->AddFont("Large", "Arial,30,normal");
    mgr->SetFont(w, "Plain");
    mgr->SetTextCursor(w, 0, 0);
    mgr->DrawRichText(w, "{Large}H{/}H");
    mgr->GetTextCursor(w, &cx, nullptr);
    EXPECT_GT(cx, 2 * Width("H"));
    EXPECT_EQ(mgr->GetWindowFont(w), mgr->GetNamedFont(w, "Plain"));
}

TEST_F(RichText, ATextEngineTakesTheCompiledTextOfTextOnlyWindows) {
    std::vector<RichOp> got;
    mgr->SetTextEngine(w, [&](WindowId, const std::vector<RichOp>& ops) { got = ops; });
    mgr->DrawRichText(w, "{red}x");
    EXPECT_EQ(got, (std::vector<RichOp>{Op(K::TextColor, Rgb(255, 0, 0)), Text("x")}));
    EXPECT_EQ(ColorsIn(Pixels(), 420, 90, 0, 420)[0xFF0000], 0);
}

}  // namespace
}  // namespace pvtest
