// Help documents: the small HTML subset the program's instructions, tips and
// pop-ups are written in, and the byte code the help window lays out.
//
// A document is one style block of named classes followed by one-row tables
// whose cells hold text with a few inline tags:
//
//     <title>Crop</title>
//     <style> .styleHead {\n\tfont-size: 18px;\n\tfont-weight: bold;\n\tcolor: #FFFF80;\n} </style>
//     <table class="styleHead"><tr><td style="width: 400px" class="styleHead">Crop</td></tr></table>
//
// Properties inside a class body are found by their text, which starts with
// a tab ("\tfont-size:", "\tfont-weight:", "\tcolor:", "\tbackground-color:",
// "\ttext-align:", "\tvertical-align:"). A cell refers to a class as
// "style" + the name written after ".style" (leading blanks removed, cut at
// the first blank).
//
// Byte code: one byte per opcode, 16-bit operands low byte first (see
// help_op). Text characters are stored as themselves, except that a text
// byte with the value of an opcode in the 128..142 range (UTF-8 continuation
// bytes among them) is stored behind kEscape, so a reader never mistakes text
// for an opcode; control characters never reach the byte code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pv::inline data {

namespace help_op {
inline constexpr uint8_t kEnd = 0;
inline constexpr uint8_t kClass = 16;       // + class index (65535: none)
inline constexpr uint8_t kTable = 17;       // followed by the table tag's kClass
inline constexpr uint8_t kRow = 18;
inline constexpr uint8_t kCell = 19;        // followed by kWidth, kHeight, kReserved, kClass
inline constexpr uint8_t kWidth = 20;       // + width in pixels (0: not given)
inline constexpr uint8_t kHeight = 21;      // + height in pixels (0: not given)
inline constexpr uint8_t kNbsp = 22;        // a non-breaking space; a blank follows
inline constexpr uint8_t kTextEnd = 23;     // end of a text run
inline constexpr uint8_t kImage = 24;       // + index in the picture table
inline constexpr uint8_t kRowEnd = 25;
inline constexpr uint8_t kCellEnd = 26;
inline constexpr uint8_t kTableEnd = 27;
inline constexpr uint8_t kBreak = 28;
inline constexpr uint8_t kEscape = 29;      // + one text byte that would read as an opcode
inline constexpr uint8_t kSpanStart = 128, kSpanEnd = 129;
inline constexpr uint8_t kEmStart = 130, kEmEnd = 131;
inline constexpr uint8_t kUlStart = 132, kUlEnd = 133;
inline constexpr uint8_t kLiStart = 134, kLiEnd = 135;
inline constexpr uint8_t kPStart = 136, kPEnd = 137;
inline constexpr uint8_t kReserved = 138;   // + two zero bytes
inline constexpr uint8_t kStrongStart = 139, kStrongEnd = 140;
inline constexpr uint8_t kTitleStart = 141, kTitleEnd = 142;
}  // namespace help_op

inline constexpr uint16_t kHelpNoClass = 65535;
// Bounds of the style block: more classes are refused, longer names are cut
// (the same cut applies to the names cells refer to, so they still match).
inline constexpr size_t kHelpMaxClasses = 1024;
inline constexpr size_t kHelpMaxClassName = 100;
// Cell sizes are kept within this many pixels.
inline constexpr int kHelpMaxCellSize = 8192;

// Colours are 0xRRGGBB; -1 when not given.
struct HelpClass {
    std::string name;  // "style" + the name written after ".style"
    int font_size = -1;
    bool bold = false;
    int32_t color = -1;
    int32_t background = -1;
    bool centered = false;
    bool middle = false;  // centred vertically in the row
    int font_index = -1;   // font size - 8, or -1
};

struct HelpDocument {
    std::vector<uint8_t> code;  // ends with help_op::kEnd
    std::vector<HelpClass> classes;
};

// Messages of a failed parse. `message` is what the help window shows (it may
// hold colour markup such as "{y}"); `detail` is the particular failure when
// the message names only the area ("Could not parse Styles..." with
// "Could not find ';' after font-weight"), else empty.
struct HelpParseResult {
    bool ok = false;
    HelpDocument document;
    std::string message;
    std::string detail;
};

inline constexpr char kHelpNoStyles[] = "Couldn't find Styles Header";
inline constexpr char kHelpStylesFailed[] = "Could not parse Styles...";
inline constexpr char kHelpNoStyleBody[] = "Could not find style{} body.";
inline constexpr char kHelpNoWeightEnd[] = "Could not find ';' after font-weight";
inline constexpr char kHelpNoColor[] = "could not find Fg Color style";
inline constexpr char kHelpNoBackground[] = "could not find BFg Color style";
inline constexpr char kHelpNoAlignEnd[] = "Could not find ';' after text-align";
inline constexpr char kHelpNoVAlignEnd[] = "Could not find ';' after vertical-align";
inline constexpr char kHelpTooManyClasses[] = "Too many style classes";
inline constexpr char kHelpNoEndQuote[] = "Could not find end quote in TD class name reference.";
inline constexpr char kHelpNoTr[] = "Could not locate TR";
inline constexpr char kHelpNoTrDetail[] = "Could not find table TR start/end";
inline constexpr char kHelpTdHeader[] = "Couldn't parse TD header";
inline constexpr char kHelpTdHeaderDetail[] = "Couldn't find TD header '>'";
inline constexpr char kHelpNoCells[] = "Did not find any Table Data (TD) cells.";
inline constexpr char kHelpTableData[] = "Could not parse table data";
inline constexpr char kHelpTableDataDetail[] = "Could not find TAG after '<' in table data stream";
inline constexpr char kHelpDecompressFailed[] = "Could not decompress HTML file";
inline constexpr char kHelpDefaultTitle[] = "Help Document";

// "Could not find class name {y}'<name>'{/} in TD reference" (braces in the
// name are doubled so that they show as written).
std::string HelpUnknownClassMessage(std::string_view name);

// Compiles a document. `pictures` are the references of the picture table
// ("bullet.bmp"); an "img" whose src is not among them (compared ignoring
// case) produces nothing.
HelpParseResult ParseHelp(std::string_view html, std::span<const std::string> pictures = {});

// The document's title from its byte code, or "Help Document" when it has none.
std::string HelpTitle(std::span<const uint8_t> code);

// Text size settings: 0 normal, 1 larger, 2 largest.
inline constexpr int kHelpSizeNormal = 0, kHelpSizeLarger = 1, kHelpSizeLargest = 2;
// Scales a class font size for the setting: x 115/100 for 1, x 125/100 for 2,
// rounded down. -1 (not given) stays -1.
int ScaleHelpFontSize(int size, int size_setting);
// The document's base font size: 15 scaled (15, 17, 18).
int HelpBaseFontSize(int size_setting);
// The classes with their font sizes and font indexes scaled for the setting.
std::vector<HelpClass> ScaleHelpClasses(std::span<const HelpClass> classes, int size_setting);

// Reads a 16-bit operand at `pos` (low byte first); false past the end.
inline bool ReadHelpWord(std::span<const uint8_t> code, size_t pos, uint16_t* out) {
    if (pos >= code.size() || code.size() - pos < 2) return false;
    *out = uint16_t(code[pos] | (code[pos + 1] << 8));
    return true;
}

}  // namespace pv::data
