// Rich text: named colours, named fonts, the FontSpec grammar and the inline
// markup compiler.
//
// Markup: "{red}Warning{/} text" switches the text colour and pops it again.
// "{{" is a literal "{"; "{/}" and "{\}" pop the last switch; tags holding
// "FG", "LBG" or "BG" followed by "=" and a colour name set the text colour,
// the line background or the background; tags holding "ITALIC" or "BOLD"
// switch the font variant; other tags name a colour ("{b}" is the colour
// blue) or, failing that, a registered font.
//
// Compiled text is a list of operations that refer to fonts by their index
// in the font table, so it never holds pointers and has no size limit.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/qt/platform.h"

namespace pv::ui {

using platform::Color;
using platform::FontId;

// ---------------------------------------------------------------------------
// Named colours

struct NamedColor {
    std::string name;  // as registered
    Color value;
};

// Registration order is kept; names compare ignoring case. Thread-safe.
class ColorTable {
public:
    // Registers the built-in colours ("Green", "G", "Blue", "B", ...).
    ColorTable();
    // Empty name: nothing, 0. A name already there (ignoring case) keeps its
    // old value; the result is 1 when the new value equals the old one, else
    // 0. A new name is appended (result 0).
    int Add(std::string_view name, Color value);
    // The first colour of that name.
    bool Find(std::string_view name, Color* value) const;
    std::vector<NamedColor> Snapshot() const;

private:
    mutable std::mutex mutex_;
    std::vector<NamedColor> colors_;
};

// ---------------------------------------------------------------------------
// Named fonts

struct NamedFont {
    std::string name;      // upper case
    FontId normal = 0;
    FontId bold = 0;       // 0: absent
    FontId italic = 0;
    FontId bold_italic = 0;
};

// Registration order is kept; records are never removed, so an index stays
// valid for the life of the table. Thread-safe.
class FontTable {
public:
    // Index of the first record of that name (upper-cased), or -1.
    int Find(std::string_view name) const;
    bool Get(int index, NamedFont* out) const;
    int Append(NamedFont font);  // the new index
    size_t size() const;
    // Creates the built-in "DEFAULTFONT" record when the table is empty.
    void EnsureDefault();

private:
    mutable std::mutex mutex_;
    std::vector<NamedFont> fonts_;
};

// The built-in font: Arial, cell height 18, width 7.
platform::FontDesc DefaultFontDesc(int weight, bool italic);

// ---------------------------------------------------------------------------
// FontSpec: "Arial,12,normal", "Arial,10 bold", "ProgramDefault,bold",
// "Arial,15,+bold +italic name=Big", "Courier New".

struct FontSpecParse {
    std::string face;          // empty when no face was taken
    int record = -1;           // the face named a registered font
    bool face_found = false;   // the face is installed
    int size = 0;              // first number (0: none)
    int width = 0;             // second number (0: none)
    int bold = 0;              // "bold" count
    int normal = 0;            // "normal" count
    int italic = 0;            // "italic" count
    bool underline = false;
    bool strikeout = false;
    bool want_bold_variant = false;    // "+bold"
    bool want_italic_variant = false;  // "+italic"
    std::string register_as;   // "name=..." (upper case), empty when none
    int error = 0;             // tokenizer error that ended the parse, 0 when none
};

FontSpecParse ParseFontSpec(std::string_view spec, const FontTable& fonts,
                            const std::function<bool(const std::string&)>& face_installed);

// ---------------------------------------------------------------------------
// Markup

enum class RichOpKind {
    Text,            // a run of plain characters
    LineBreak,
    TextColor,       // push the text colour, set color
    LineBackground,  // fill the line band with color, set the background (no push)
    BackColor,       // push the background colour, set color
    Italic,          // push the font, select the italic variant
    Bold,            // push the font, select the bold variant
    Font,            // push font and record, select record font_index
    Pop,
};

struct RichOp {
    RichOpKind kind = RichOpKind::Text;
    std::string text;     // Text
    Color color = 0;      // the colour operations
    int font_index = -1;  // Font
    bool operator==(const RichOp&) const = default;
};

std::vector<RichOp> CompileRichText(std::string_view text, const ColorTable& colors, const FontTable& fonts);

// The faces a run of text can take.
struct FontFaces {
    FontId normal = 0, italic = 0, bold = 0, bold_italic = 0;
};

// Follows the style operations of compiled text: text and background colours,
// bold, italic, named fonts and pops. Every drawer of rich text reads its
// colours and font from here; Text, LineBreak and LineBackground (which
// fills a band and sets `background`) are the drawer's own.
class RichStyle {
public:
    // `own` are the faces Bold and Italic pick outside a named font (0: the
    // font stays); `record` is the named font in use at the start, or -1.
    RichStyle(Color text, Color background, FontId font, const FontTable* fonts, FontFaces own = {},
              int record = -1);

    // Applies a style operation; false for the drawer's own kinds.
    bool Apply(const RichOp& op);

    Color text;
    Color background;
    FontId font;
    int record;

private:
    struct Saved {
        RichOpKind kind;
        Color color;
        FontId font;
        int record;
    };
    FontId Variant(bool bold, bool italic) const;

    const FontTable* fonts_;
    FontFaces own_;
    std::vector<Saved> stack_;
    bool bold_active_ = false, italic_active_ = false;
};

}  // namespace pv::ui
