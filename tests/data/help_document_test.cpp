// The help document compiler: byte code of every tag and entity, the
// failure messages, class names, the title and the text-size scaling.
#include "data/help_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace pv::help_op;
using Code = std::vector<uint8_t>;

// Two classes that cells refer to by their index in this order: styleBody is 0 and styleHead is 1.
// The blank in ".style Head" is deliberate, and the parser still has to read the name as
// "styleHead".
const std::string kStyles =
    "<style type=\"text/css\">\n"
    ".styleBody {\n\tfont-size: 12px;\n\tcolor: #C0C0C0;\n}\n"
    ".style Head {\n\tfont-size: 18px;\n\tfont-weight: bold;\n\tcolor: #FFFF80;\n"
    "\tbackground-color: #102040;\n\ttext-align: center;\n\tvertical-align: middle;\n}\n"
    "</style>\n";

// Wraps a body in the smallest page the parser accepts. A page with no style block fails with
// "Couldn't find Styles Header", so every passing case goes through here with some styles.
std::string Doc(const std::string& body, const std::string& styles = kStyles) {
    return "<html><head>" + styles + "</head><body>" + body + "</body></html>";
}

// A 16-bit operand is stored low byte first, so Word(300) gives {0x2C, 0x01}.
Code Word(uint16_t v) { return {uint8_t(v & 0xFF), uint8_t(v >> 8)}; }

Code Cat(std::initializer_list<Code> parts) {
    Code out;
    for (const Code& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Code Text(const std::string& s) { return Code(s.begin(), s.end()); }
// A class reference is kClass followed by a 16-bit index into document.classes. Elements with no
// class attribute carry kHelpNoClass instead.
Code Cls(uint16_t c) { return Cat({{kClass}, Word(c)}); }
// Every cell opens with the same fixed layout: kCell, kWidth, the width word, kHeight, the height
// word, kReserved with two zero bytes, and then the class reference. A cell with no style
// attribute gets width and height 0.
Code CellHead(uint16_t w, uint16_t h, uint16_t cls) {
    return Cat({{kCell, kWidth}, Word(w), {kHeight}, Word(h), {kReserved, 0, 0}, Cls(cls)});
}

// The picture list is what img src names are matched against; an image compiles to its index in
// that list.
pv::HelpParseResult Parse(const std::string& html, std::vector<std::string> pictures = {}) {
    return pv::ParseHelp(html, pictures);
}

TEST(HelpDocument, ClassesAreReadFromTheStyleBlock) {
    auto r = Parse(Doc("<table><tr><td>x</td></tr></table>"));
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_EQ(r.document.classes.size(), 2u);
    const pv::HelpClass& body = r.document.classes[0];
    EXPECT_EQ(body.name, "styleBody");
    EXPECT_EQ(body.font_size, 12);
    EXPECT_EQ(body.font_index, 4);
    EXPECT_FALSE(body.bold);
    EXPECT_EQ(body.color, 0xC0C0C0);
    // A class with no background-color line gets a background of -1. Here that is styleBody,
    // compared with styleHead just below.
    EXPECT_EQ(body.background, -1);
    // A blank between ".style" and the name does not change the name.
    const pv::HelpClass& head = r.document.classes[1];
    EXPECT_EQ(head.name, "styleHead");
    EXPECT_EQ(head.font_size, 18);
    EXPECT_TRUE(head.bold);
    EXPECT_EQ(head.color, 0xFFFF80);
    EXPECT_EQ(head.background, 0x102040);
    EXPECT_TRUE(head.centered);
    EXPECT_TRUE(head.middle);
}

TEST(HelpDocument, EveryTagAndEntityCompiles) {
    const std::string cell =
        "&nbsp;Go&nbsp;on &gt;&lt;&quot;&amp;&#65;;<strong>B</strong><em class=\"styleBody\">I</em>"
        "<span>S</span><br><a href=\"x\">L</a><ul><li>one</li></ul><p>para</p>"
        "<img src=\"Bullet.BMP\"><img src=\"missing.bmp\">";
    // The table class styleHead resolves to index 1 and the td class styleBody to index 0. The
    // second td has no attributes, so its header is 0 by 0 with no class.
    auto r = Parse(Doc("<table class=\"styleHead\"><tr><td style=\"width: 300px; height: 40px\" class=\"styleBody\">" +
                       cell + "</td><td>z</td></tr></table>"),
                   {"logo.bmp", "bullet.bmp"});
    ASSERT_TRUE(r.ok) << r.message << " " << r.detail;
    // The leading &nbsp; becomes its own kNbsp opcode and ends no run. The link keeps only its
    // text "L", and br is a lone kBreak with no class or text.
    const Code expected = Cat({
        {kTable}, Cls(1), {kRow},
        CellHead(300, 40, 0),
        {kNbsp}, Text(" Go on ><\"&A;"), {kTextEnd},  // "&#65;" gives A; the ";" after it is text
        {kStrongStart}, Cls(pv::kHelpNoClass), Text("B"), {kTextEnd}, {kStrongEnd},
        {kEmStart}, Cls(0), Text("I"), {kTextEnd}, {kEmEnd},
        {kSpanStart}, Cls(pv::kHelpNoClass), Text("S"), {kTextEnd}, {kSpanEnd},
        {kBreak},
        Text("L"), {kTextEnd},
        {kUlStart}, Cls(pv::kHelpNoClass), {kLiStart}, Cls(pv::kHelpNoClass), Text("one"), {kTextEnd}, {kLiEnd},
        {kUlEnd},
        {kPStart}, Cls(pv::kHelpNoClass), Text("para"), {kTextEnd}, {kPEnd},
        {kImage}, Word(1),
        {kCellEnd},
        CellHead(0, 0, pv::kHelpNoClass), Text("z"), {kTextEnd}, {kCellEnd},
        {kRowEnd, kTableEnd, kEnd},
    });
    EXPECT_EQ(r.document.code, expected);
}

TEST(HelpDocument, EntitiesAndControlCharacters) {
    struct Case {
        const char* cell;
        Code text;
    };
    // For "&#8217;s", the digits after the first two, up to the ';', are dropped, so only 'R' (82)
    // remains before "s". For "&#65;" the ';' that closes the entity is consumed as well.
    const Case cases[] = {
        {"&#65;", Text("A")},
        {"x&#65;y", Text("xAy")},
        {"&#8217;s", Text("Rs")},             // two digits are read: 82
        {"a&#16;b", Text("ab")},              // control characters never reach the byte code
        {"a&#09;b&#00;c", Text("abc")},
        {"a&nbsp;b", Text("a b")},            // inside a run: a plain blank
        {"A &amp; B", Text("A & B")},
        {"x & y", Text("x & y")},             // not an entity
        {"one\r\ntwo", Text("one two")},
        {"one \r\ntwo", Text("one two")},
        {"one\ntwo\tthree", Text("one twothree")},
        {"\r\nlead", Text("lead")},
    };
    for (const Case& c : cases) {
        auto r = Parse(Doc(std::string("<table><tr><td>") + c.cell + "</td></tr></table>"));
        ASSERT_TRUE(r.ok) << c.cell;
        // Each case is a single cell in a table with no class, so only the text bytes differ
        // between cases.
        const Code expected = Cat({{kTable}, Cls(pv::kHelpNoClass), {kRow}, CellHead(0, 0, pv::kHelpNoClass), c.text,
                                   {kTextEnd, kCellEnd, kRowEnd, kTableEnd, kEnd}});
        EXPECT_EQ(r.document.code, expected) << c.cell;
    }
}

// Text bytes that share their value with an opcode (UTF-8 continuation bytes
// among them) are stored behind the escape, so the code never reads them as
// tags.
TEST(HelpDocument, OpcodeValuedTextIsEscaped) {
    const std::string dash = "\xE2\x80\x94";  // an em dash: E2 80 94, 80 is the span opcode
    auto r = Parse(Doc("<table><tr><td>a" + dash + "b\x8D</td></tr></table>"));
    ASSERT_TRUE(r.ok);
    // 0xE2 and 0x94 are not opcode values and are stored as they are. Only 0x80 and 0x8D get the
    // kEscape byte in front of them.
    const Code expected = Cat({{kTable}, Cls(pv::kHelpNoClass), {kRow}, CellHead(0, 0, pv::kHelpNoClass),
                               {'a', 0xE2, kEscape, 0x80, 0x94, 'b', kEscape, 0x8D},
                               {kTextEnd, kCellEnd, kRowEnd, kTableEnd, kEnd}});
    EXPECT_EQ(r.document.code, expected);
    // The title keeps such bytes too.
    auto t = Parse("<title>Caf\xC3\xA9 " + dash + "</title>" + Doc("<table><tr><td>x</td></tr></table>"));
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(pv::HelpTitle(t.document.code), "Caf\xC3\xA9 " + dash);
}

TEST(HelpDocument, TitleOrDefault) {
    auto titled = Parse("<title>Crop &amp; Tips</title>" + Doc("<table><tr><td>x</td></tr></table>"));
    ASSERT_TRUE(titled.ok);
    EXPECT_EQ(titled.document.code[0], kTitleStart);
    // Entities in the title are not decoded, so "&amp;" comes back literally.
    EXPECT_EQ(pv::HelpTitle(titled.document.code), "Crop &amp; Tips");
    auto untitled = Parse(Doc("<table><tr><td>x</td></tr></table>"));
    ASSERT_TRUE(untitled.ok);
    // A document with no title, an empty code vector and an empty title (below) all fall back to
    // the same default.
    EXPECT_EQ(pv::HelpTitle(untitled.document.code), "Help Document");
    EXPECT_EQ(pv::HelpTitle({}), "Help Document");
    auto empty = Parse("<title></title>" + Doc("<table><tr><td>x</td></tr></table>"));
    EXPECT_EQ(pv::HelpTitle(empty.document.code), "Help Document");
}

// Every failure gives back an empty code vector. The message names the stage that failed, and the
// detail, which is empty for some stages, says more.
TEST(HelpDocument, FailureMessages) {
    const std::string ok_table = "<table><tr><td>x</td></tr></table>";
    struct Case {
        std::string html;
        std::string message;
        std::string detail;
    };
    const Case cases[] = {
        {"<table><tr><td>x</td></tr></table>", "Couldn't find Styles Header", ""},
        {"<style> .styleA {\n\tfont-size: 3px;\n" + ok_table, "Couldn't find Styles Header", ""},
        {Doc(ok_table, "<style> .styleA \n\tfont-size: 3px;\n</style>"), "Could not parse Styles...",
         "Could not find style{} body."},
        {Doc(ok_table, "<style> .styleA {\n\tfont-size: 3px;\n</style>"), "Could not parse Styles...",
         "Could not find style{} body."},
        {Doc(ok_table, "<style> .styleA {\n\tfont-weight: bold\n}</style>"), "Could not parse Styles...",
         "Could not find ';' after font-weight"},
        {Doc(ok_table, "<style> .styleA {\n\tcolor: red;\n}</style>"), "Could not parse Styles...",
         "could not find Fg Color style"},
        {Doc(ok_table, "<style> .styleA {\n\tbackground-color: 102030;\n}</style>"), "Could not parse Styles...",
         "could not find BFg Color style"},
        {Doc(ok_table, "<style> .styleA {\n\ttext-align: center\n}</style>"), "Could not parse Styles...",
         "Could not find ';' after text-align"},
        {Doc(ok_table, "<style> .styleA {\n\tvertical-align: middle\n}</style>"), "Could not parse Styles...",
         "Could not find ';' after vertical-align"},
        {Doc("<table class=\"styleBody><tr><td>x</td></tr></table>"),
         "Could not find end quote in TD class name reference.", ""},
        {Doc("<table><tr><td class=\"styleNope\">x</td></tr></table>"),
         "Could not find class name {y}'styleNope'{/} in TD reference", ""},
        {Doc("<table><tr><td><span class=\"styleNope\">x</span></td></tr></table>"),
         "Could not find class name {y}'styleNope'{/} in TD reference", ""},
        {Doc("<table><td>x</td></table>"), "Could not locate TR", "Could not find table TR start/end"},
        {Doc("<table><tr><td>x</td></table>"), "Could not locate TR", "Could not find table TR start/end"},
        {Doc("<table><tr><td class=\"styleBody\"</tr></table>"), "Couldn't parse TD header",
         "Couldn't find TD header '>'"},
        {Doc("<table><tr></tr></table>"), "Did not find any Table Data (TD) cells.", ""},
        {Doc("<table><tr><td>a <b>bold</b></td></tr></table>"), "Could not parse table data",
         "Could not find TAG after '<' in table data stream"},
        {Doc("<table><tr><td>a <strong</td></tr></table>"), "Could not parse table data",
         "Could not find TAG after '<' in table data stream"},
    };
    for (const Case& c : cases) {
        auto r = Parse(c.html);
        EXPECT_FALSE(r.ok) << c.html;
        EXPECT_EQ(r.message, c.message) << c.html;
        EXPECT_EQ(r.detail, c.detail) << c.html;
        EXPECT_TRUE(r.document.code.empty());
    }
}

TEST(HelpDocument, TextOutsideTablesIsIgnoredAndTablesFollowEachOther) {
    // "<td width:>" is an attribute the parser does not use, so that cell still gets a 0 by 0
    // header.
    auto r = Parse(Doc("intro <b>not a tag we know</b><table><tr><td>a</td></tr></table> between "
                       "<table><tr><td width:>b</td></tr></table>"));
    ASSERT_TRUE(r.ok) << r.message;
    const Code one = Cat({{kTable}, Cls(pv::kHelpNoClass), {kRow}, CellHead(0, 0, pv::kHelpNoClass)});
    // Tables that follow each other are joined directly, and kEnd appears only once, after the
    // last table.
    EXPECT_EQ(r.document.code, Cat({one, Text("a"), {kTextEnd, kCellEnd, kRowEnd, kTableEnd}, one, Text("b"),
                                    {kTextEnd, kCellEnd, kRowEnd, kTableEnd, kEnd}}));
}

TEST(HelpDocument, ClassTableIsBounded) {
    std::string styles = "<style>";
    // The loop runs from 0 through kHelpMaxClasses, which writes one class more than the limit
    // allows.
    for (size_t i = 0; i <= pv::kHelpMaxClasses; ++i) styles += ".styleC" + std::to_string(i) + " {\n}\n";
    styles += "</style>";
    auto r = Parse(Doc("<table><tr><td>x</td></tr></table>", styles));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "Could not parse Styles...");
    EXPECT_EQ(r.detail, pv::kHelpTooManyClasses);

    // Long names are cut, the same way where cells refer to them.
    const std::string long_name(500, 'n');
    // The cell's class name is cut to the same length as the declared name, so the reference still
    // resolves and the parse passes.
    auto l = Parse(Doc("<table><tr><td class=\"style" + long_name + "\">x</td></tr></table>",
                       "<style>.style" + long_name + " {\n\tfont-size: 20px;\n}</style>"));
    ASSERT_TRUE(l.ok) << l.message;
    ASSERT_EQ(l.document.classes.size(), 1u);
    EXPECT_EQ(l.document.classes[0].name.size(), pv::kHelpMaxClassName);
}

TEST(HelpDocument, CellSizesAreClamped) {
    // The width is clamped to kHelpMaxCellSize rather than refused, and "height:" with no number
    // gives 0.
    auto r = Parse(Doc("<table><tr><td style=\"width: 999999999999px; height:\">x</td></tr></table>"));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.document.code, Cat({{kTable}, Cls(pv::kHelpNoClass), {kRow},
                                    CellHead(uint16_t(pv::kHelpMaxCellSize), 0, pv::kHelpNoClass), Text("x"),
                                    {kTextEnd, kCellEnd, kRowEnd, kTableEnd, kEnd}}));
}

TEST(HelpDocument, SizeSettingScalesFonts) {
    EXPECT_EQ(pv::ScaleHelpFontSize(12, 0), 12);
    EXPECT_EQ(pv::ScaleHelpFontSize(12, 1), 13);
    EXPECT_EQ(pv::ScaleHelpFontSize(12, 2), 15);
    // -1 stands for a size that is not set and is returned unchanged at any setting.
    EXPECT_EQ(pv::ScaleHelpFontSize(-1, 2), -1);
    EXPECT_EQ(pv::HelpBaseFontSize(0), 15);
    EXPECT_EQ(pv::HelpBaseFontSize(1), 17);
    EXPECT_EQ(pv::HelpBaseFontSize(2), 18);
    auto r = Parse(Doc("<table><tr><td>x</td></tr></table>"));
    ASSERT_TRUE(r.ok);
    auto scaled = pv::ScaleHelpClasses(r.document.classes, 2);
    // Scaling also changes font_index, from 4 at 12px to 7 at 15px.
    EXPECT_EQ(scaled[0].font_size, 15);
    EXPECT_EQ(scaled[0].font_index, 7);
    EXPECT_EQ(scaled[1].font_size, 22);  // 18 x 1.25 rounded down
}

}  // namespace
