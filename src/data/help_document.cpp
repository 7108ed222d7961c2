/*
 * Compiles a help document's HTML into the byte code and class list declared in help_document.h,
 * and offers small helpers that read or adjust that output. ParseHelp builds a Parser over the
 * text; its Run reads the title, then the style block into HelpClass records, then every table
 * after the style block into cell opcodes. Cells refer back to the class list by index, so styles
 * must be parsed before any table. The first failure stops the whole parse and becomes the
 * result's message and detail, and the document is returned only on success. HelpTitle reads the
 * title back out of finished byte code, and the Scale functions derive larger font sizes from
 * parsed classes.
 */
#include "data/help_document.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace pv::inline data {

namespace {

using namespace help_op;
constexpr size_t npos = std::string_view::npos;
// Caps how many title characters are kept; each kept byte counts once, even when it is stored
// behind kEscape, so the title may take more than 200 bytes of code.
constexpr size_t kMaxTitle = 200;

char Lower(char c) { return char(std::tolower(static_cast<unsigned char>(c))); }

// Byte-wise comparison that folds ASCII letters only; strings of different lengths never match.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// First occurrence of `what` in text[from, to), ignoring case; npos when none.
size_t Find(std::string_view text, std::string_view what, size_t from, size_t to = npos) {
    // A `to` past the end is clamped, so npos means "to the end of the text". The length guard
    // returns early when the range is too short to hold `what`; an empty `what` matches at `from`.
    to = std::min(to, text.size());
    if (from > to || what.size() > to - from) return npos;
    for (size_t i = from; i + what.size() <= to; ++i)
        if (EqualsIgnoringCase(text.substr(i, what.size()), what)) return i;
    return npos;
}

// Exact (case-sensitive) search, as class bodies are written.
size_t FindExact(std::string_view text, std::string_view what, size_t from, size_t to) {
    // Searches a prefix cut at `to`, so a match may start before `to` but never run past it.
    to = std::min(to, text.size());
    if (from > to) return npos;
    size_t at = text.substr(0, to).find(what, from);
    return at;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Decimal number after optional blanks; 0 when there is none. Clamped.
int NumberAt(std::string_view text, size_t pos, int max_value) {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    // Skips blanks and reads digits until the first non-digit, so "  400px" gives 400. Each step
    // is clamped to max_value, so "99999" with 8192 gives 8192 and the int64 never overflows.
    int64_t v = 0;
    bool any = false;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        v = std::min<int64_t>(v * 10 + (text[pos] - '0'), max_value);
        ++pos;
        any = true;
    }
    return any ? int(v) : 0;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = Lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "#RRGGBB" somewhere in text[from, to): the colour, or none.
std::optional<int32_t> ColorAt(std::string_view text, size_t from, size_t to) {
    // Uses the first "#" in the range. It needs six hex digits after it inside the range, so
    // "#FFFF80" gives 0xFFFF80, and "#FFF" or "#GG0000" gives none.
    size_t hash = FindExact(text, "#", from, to);
    if (hash == npos || to - hash < 7) return std::nullopt;
    int32_t v = 0;
    for (size_t i = 1; i <= 6; ++i) {
        int d = HexDigit(text[hash + i]);
        if (d < 0) return std::nullopt;
        v = v * 16 + d;
    }
    return v;
}

// A property's value: from after its name to the next ";" in the body.
struct Value {
    // `terminated` records whether a ";" ended the value; the weight and alignment properties
    // refuse an unterminated value, while size and colours accept it.
    bool found = false;     // the property is in the body
    bool terminated = false;
    std::string_view text;
};

Value PropertyValue(std::string_view body, std::string_view property) {
    Value v;
    size_t at = FindExact(body, property, 0, body.size());
    if (at == npos) return v;
    v.found = true;
    size_t start = at + property.size();
    // The ";" search runs to the end of the body, not to the end of the property's line.
    size_t semi = body.find(';', start);
    if (semi == npos) {
        v.text = body.substr(start);
        return v;
    }
    v.terminated = true;
    v.text = body.substr(start, semi - start);
    return v;
}

std::string CutName(std::string_view name) {
    // Cuts at kHelpMaxClassName bytes. Class definitions and class references both go through this
    // cut, so long names still compare equal.
    if (name.size() > kHelpMaxClassName) name = name.substr(0, kHelpMaxClassName);
    return std::string(name);
}

// `message` is what the window shows; `detail` is filled only for failures whose message names
// just the area.
struct Failure {
    std::string message;
    std::string detail;
};

class Parser {
public:
    Parser(std::string_view html, std::span<const std::string> pictures) : html_(html), pictures_(pictures) {}

    // The order is required: Tables looks up class names that Styles collected, and starts after
    // the style block's close. kEnd is appended only after a successful parse.
    std::optional<Failure> Run() {
        Title();
        size_t style_end = 0;
        if (auto f = Styles(&style_end)) return f;
        if (auto f = Tables(style_end)) return f;
        code_.push_back(kEnd);
        return std::nullopt;
    }

    // Moves the code and classes out, so it is meant to be called once, after Run has returned no
    // failure.
    HelpDocument Take() { return HelpDocument{std::move(code_), std::move(classes_)}; }

private:
    // ------------------------------------------------------------ byte code
    void Word(uint16_t v) {
        // Operands are stored low byte first: 400 becomes 0x90, 0x01.
        code_.push_back(uint8_t(v & 0xFF));
        code_.push_back(uint8_t(v >> 8));
    }
    void ClassOp(uint16_t index) {
        code_.push_back(kClass);
        Word(index);
    }
    // A text byte: control characters never enter the byte code, and bytes
    // that share their value with an opcode go behind the escape.
    void TextByte(uint8_t b) {
        // Bytes 128..142 equal the tag and title opcodes, so they go behind kEscape: text byte
        // 0x85 becomes 29, 0x85. Only bytes below 32 are dropped.
        if (b < 32) return;
        if (b >= kSpanStart && b <= kTitleEnd) code_.push_back(kEscape);
        code_.push_back(b);
        run_open_ = true;
        last_ = char(b);
    }
    void CloseRun() {
        // Appends kTextEnd only when a text byte was written since the last close, so back-to-back
        // tags do not leave empty runs.
        if (run_open_) code_.push_back(kTextEnd);
        run_open_ = false;
    }

    // ---------------------------------------------------------------- title
    void Title() {
        // Without both "<title>" and "</title>" the code gets no title, and HelpTitle then gives
        // the default.
        size_t open = Find(html_, "<title>", 0);
        if (open == npos) return;
        size_t start = open + 7;
        size_t close = Find(html_, "</title>", start);
        if (close == npos) return;
        code_.push_back(kTitleStart);
        size_t n = 0;
        for (size_t i = start; i < close && n < kMaxTitle; ++i) {
            uint8_t b = uint8_t(html_[i]);
            if (b < 32) continue;
            TextByte(b);
            ++n;
        }
        // The title is closed by kTitleEnd alone, without kTextEnd, and the run flag is cleared so
        // the first cell does not close a run for it.
        run_open_ = false;
        code_.push_back(kTitleEnd);
    }

    // --------------------------------------------------------------- styles
    std::optional<Failure> Styles(size_t* end_out) {
        size_t open = Find(html_, "<style", 0);
        size_t close = open == npos ? npos : Find(html_, "</style", open);
        // A document must have both "<style" and a later "</style"; the end position is handed
        // back so the tables are searched only after it.
        if (open == npos || close == npos) return Failure{kHelpNoStyles, {}};
        *end_out = close;
        auto fail = [](const char* detail) { return Failure{kHelpStylesFailed, detail}; };
        size_t pos = open;
        for (;;) {
            // Each ".style" before the style close starts one class; the brace and closing brace
            // must also lie before it, or the parse fails.
            size_t dot = FindExact(html_, ".style", pos, close);
            if (dot == npos) break;
            size_t name_start = dot + 6;
            size_t brace = FindExact(html_, "{", name_start, close);
            if (brace == npos) return fail(kHelpNoStyleBody);
            size_t body_end = FindExact(html_, "}", brace + 1, close);
            if (body_end == npos) return fail(kHelpNoStyleBody);
            // Checked before the class is added, so at most kHelpMaxClasses classes are kept and
            // the next one fails the parse.
            if (classes_.size() >= kHelpMaxClasses) return fail(kHelpTooManyClasses);

            std::string_view name = html_.substr(name_start, brace - name_start);
            size_t first = 0;
            while (first < name.size() && IsBlank(name[first])) ++first;
            name.remove_prefix(first);
            size_t cut = 0;
            while (cut < name.size() && !IsBlank(name[cut])) ++cut;
            name = name.substr(0, cut);

            HelpClass c;
            // Only the first word after ".style" counts: ".styleHead {" gives "styleHead", the
            // name cells must use.
            c.name = CutName(std::string("style") + std::string(name));
            std::string_view body = html_.substr(brace + 1, body_end - brace - 1);

            // Property names include the leading tab, so a property indented with spaces is not
            // found and keeps its default. "\tcolor:" does not match inside "\tbackground-color:"
            // because the tab must come directly before "color".
            Value size = PropertyValue(body, "\tfont-size:");
            if (size.found) c.font_size = NumberAt(size.text, 0, 1000);
            Value weight = PropertyValue(body, "\tfont-weight:");
            if (weight.found) {
                if (!weight.terminated) return fail(kHelpNoWeightEnd);
                // "bold" anywhere in the value, ignoring case, makes the class bold; any other
                // weight leaves it regular.
                c.bold = Find(weight.text, "bold", 0) != npos;
            }
            Value fg = PropertyValue(body, "\tcolor:");
            if (fg.found) {
                auto color = ColorAt(fg.text, 0, fg.text.size());
                if (!color) return fail(kHelpNoColor);
                c.color = *color;
            }
            Value bg = PropertyValue(body, "\tbackground-color:");
            if (bg.found) {
                auto color = ColorAt(bg.text, 0, bg.text.size());
                if (!color) return fail(kHelpNoBackground);
                c.background = *color;
            }
            Value align = PropertyValue(body, "\ttext-align:");
            if (align.found) {
                if (!align.terminated) return fail(kHelpNoAlignEnd);
                c.centered = Find(align.text, "center", 0) != npos;
            }
            Value valign = PropertyValue(body, "\tvertical-align:");
            if (valign.found) {
                if (!valign.terminated) return fail(kHelpNoVAlignEnd);
                c.middle = Find(valign.text, "middle", 0) != npos;
            }
            // The font index is the size less 8: 18px gives 10. A class without a size keeps -1.
            c.font_index = c.font_size >= 0 ? c.font_size - 8 : -1;
            classes_.push_back(std::move(c));
            pos = body_end + 1;
        }
        return std::nullopt;
    }

    // The class a tag names with class="...": its index, kHelpNoClass when
    // the tag names none, or a failure.
    std::optional<Failure> ClassOf(std::string_view tag, uint16_t* index) {
        *index = kHelpNoClass;
        // "class=" is found ignoring case, and the name is the text between the next two double
        // quotes. A tag without it gets kHelpNoClass, while an unknown name fails the whole parse.
        size_t at = Find(tag, "class=", 0);
        if (at == npos) return std::nullopt;
        size_t open = tag.find('"', at + 6);
        if (open == npos) return Failure{kHelpNoEndQuote, {}};
        size_t close = tag.find('"', open + 1);
        if (close == npos) return Failure{kHelpNoEndQuote, {}};
        std::string name = CutName(tag.substr(open + 1, close - open - 1));
        // The first class with the name wins when names repeat.
        for (size_t i = 0; i < classes_.size(); ++i) {
            if (classes_[i].name == name) {
                *index = uint16_t(i);
                return std::nullopt;
            }
        }
        return Failure{HelpUnknownClassMessage(name), {}};
    }

    // --------------------------------------------------------------- tables
    std::optional<Failure> Tables(size_t from) {
        size_t pos = from;
        for (;;) {
            // Each table's end is its first "</table>"; without one the table runs to the end of
            // the text and the search then stops there.
            size_t start = Find(html_, "<table", pos);
            if (start == npos) return std::nullopt;
            size_t end = Find(html_, "</table>", start);
            const size_t next = end == npos ? html_.size() : end + 8;
            if (end == npos) end = html_.size();

            size_t tag_end = html_.find('>', start);
            // The class is read only from the opening tag, up to its ">", so the classes of inner
            // cells are not taken for the table's.
            if (tag_end == npos || tag_end > end) tag_end = end;
            uint16_t table_class;
            if (auto f = ClassOf(html_.substr(start, tag_end - start), &table_class)) return f;

            // Only the first row of each table is compiled; any further "<tr" inside the table is
            // skipped with the rest.
            size_t tr = Find(html_, "<tr", start, end);
            size_t tr_end = tr == npos ? npos : Find(html_, "</tr>", tr, end);
            if (tr == npos || tr_end == npos) return Failure{kHelpNoTr, kHelpNoTrDetail};

            code_.push_back(kTable);
            ClassOp(table_class);
            code_.push_back(kRow);
            int cells = 0;
            size_t p = tr + 3;
            for (;;) {
                size_t td = Find(html_, "<td", p, tr_end);
                if (td == npos) break;
                size_t header_end = html_.find('>', td);
                // The cell tag's ">" must come before "</tr>", else the parse fails.
                if (header_end == npos || header_end >= tr_end) return Failure{kHelpTdHeader, kHelpTdHeaderDetail};
                std::string_view header = html_.substr(td, header_end - td);
                size_t content_end = Find(html_, "</td>", header_end + 1, tr_end);
                // A cell without "</td>" runs to the row end, and the search for the next cell
                // starts there.
                const size_t after = content_end == npos ? tr_end : content_end + 5;
                if (content_end == npos) content_end = tr_end;
                if (auto f = Cell(header, html_.substr(header_end + 1, content_end - header_end - 1))) return f;
                ++cells;
                p = after;
            }
            // A row with no "<td" fails, so every table in the code holds at least one cell.
            if (cells == 0) return Failure{kHelpNoCells, {}};
            code_.push_back(kRowEnd);
            code_.push_back(kTableEnd);
            pos = next;
        }
    }

    std::optional<Failure> Cell(std::string_view header, std::string_view content) {
        uint16_t cell_class;
        // The width and height are read from the tag; class names are checked first.
        if (auto f = ClassOf(header, &cell_class)) return f;
        // Width and height are found anywhere in the tag, ignoring case. "width: 400px" gives 400;
        // a missing property is written as 0.
        size_t w = Find(header, "width:", 0);
        size_t h = Find(header, "height:", 0);
        code_.push_back(kCell);
        code_.push_back(kWidth);
        Word(uint16_t(w == npos ? 0 : NumberAt(header, w + 6, kHelpMaxCellSize)));
        code_.push_back(kHeight);
        Word(uint16_t(h == npos ? 0 : NumberAt(header, h + 7, kHelpMaxCellSize)));
        // The reserved operand is always zero.
        code_.push_back(kReserved);
        Word(0);
        ClassOp(cell_class);
        // Each cell starts with no open run and a blank as the last character, so a line end at
        // the start of a cell adds no blank.
        run_open_ = false;
        last_ = ' ';
        if (auto f = Content(content)) return f;
        CloseRun();
        code_.push_back(kCellEnd);
        return std::nullopt;
    }

    std::optional<Failure> Content(std::string_view s) {
        // The cached ";" position belongs to the previous cell's text, so it is dropped for each
        // new cell.
        semi_known_ = false;
        size_t i = 0;
        while (i < s.size()) {
            const uint8_t c = uint8_t(s[i]);
            if (c < 32) {
                // A line end inside text reads as a blank between words.
                if ((c == '\r' || c == '\n') && last_ != ' ') TextByte(' ');
                ++i;
                continue;
            }
            if (c == '&') {
                i = Entity(s, i);
                continue;
            }
            if (c == '<') {
                size_t close = s.find('>', i);
                // A "<" without a later ">" in the cell fails the parse.
                if (close == npos) return Failure{kHelpTableData, kHelpTableDataDetail};
                if (auto f = Tag(s.substr(i + 1, close - i - 1))) return f;
                i = close + 1;
                continue;
            }
            TextByte(c);
            ++i;
        }
        return std::nullopt;
    }

    // At s[i] == '&': produces the entity's character and returns the
    // position after it (after the next ";" when there is one).
    size_t Entity(std::string_view s, size_t i) {
        std::string_view rest = s.substr(i + 1);
        auto skip = [&] {
            // The next ";" is remembered, so that a cell full of "&" without
            // one is not searched to its end again and again.
            if (!semi_known_ || (semi_ != npos && semi_ < i + 1)) {
                semi_ = s.find(';', i + 1);
                semi_known_ = true;
            }
            return semi_ == npos ? i + 1 : semi_ + 1;
        };
        // kNbsp is written only when no run is open; it then opens a run, and the blank written
        // after it continues that run.
        if (rest.starts_with("nbsp;")) {
            if (!run_open_) {
                code_.push_back(kNbsp);
                run_open_ = true;
            }
            TextByte(' ');
            return skip();
        }
        if (rest.starts_with("gt;")) return TextByte('>'), skip();
        if (rest.starts_with("lt;")) return TextByte('<'), skip();
        if (rest.starts_with("quot;")) return TextByte('"'), skip();
        if (rest.starts_with("amp;")) return TextByte('&'), skip();
        if (rest.starts_with("#")) {
            // At most two digits are read: "&#65;" gives 'A', while "&#9;" gives a tab that
            // TextByte drops. Either way the text up to the next ";" is skipped.
            int v = 0, digits = 0;
            for (size_t k = 1; k < rest.size() && digits < 2 && std::isdigit(static_cast<unsigned char>(rest[k]));
                 ++k, ++digits)
                v = v * 10 + (rest[k] - '0');
            if (digits > 0) TextByte(uint8_t(v));  // control characters are dropped there
            return skip();
        }
        // An unknown "&" is written as itself and reading resumes right after it, so "&copy;"
        // stays as written.
        TextByte('&');  // not an entity: the character itself
        return i + 1;
    }

    // The text between "<" and ">".
    std::optional<Failure> Tag(std::string_view tag) {
        bool end = false;
        size_t k = 0;
        if (k < tag.size() && tag[k] == '/') {
            end = true;
            ++k;
        }
        std::string name;
        while (k < tag.size() && std::isalnum(static_cast<unsigned char>(tag[k]))) name.push_back(Lower(tag[k++]));

        struct Known {
            const char* name;
            uint8_t start, stop;
        };
        static constexpr Known kTags[] = {
            {"strong", kStrongStart, kStrongEnd}, {"span", kSpanStart, kSpanEnd}, {"em", kEmStart, kEmEnd},
            {"li", kLiStart, kLiEnd},             {"ul", kUlStart, kUlEnd},       {"p", kPStart, kPEnd},
        };
        // A start tag takes the class named in the whole tag text and is written as its opcode
        // plus kClass; an end tag writes only its stop opcode, with no check that it matches a
        // start.
        for (const Known& t : kTags) {
            if (name != t.name) continue;
            CloseRun();
            if (end) {
                code_.push_back(t.stop);
            } else {
                uint16_t cls;
                if (auto f = ClassOf(tag, &cls)) return f;
                code_.push_back(t.start);
                ClassOp(cls);
            }
            return std::nullopt;
        }
        // "<br>" writes kBreak and counts as a blank, so a line end after it adds no blank.
        // "</br>" only closes the run.
        if (name == "br") {
            CloseRun();
            if (!end) {
                code_.push_back(kBreak);
                last_ = ' ';
            }
            return std::nullopt;
        }
        // Links are dropped, but their text stays in the cell.
        if (name == "a") {
            CloseRun();
            return std::nullopt;
        }
        if (name == "img") {
            CloseRun();
            if (end) return std::nullopt;
            // An image is written only when its quoted src equals a picture reference, ignoring
            // case; the first match's index is the operand. Indexes are kept below 65535.
            size_t src = Find(tag, "src=", 0);
            if (src == npos) return std::nullopt;
            size_t open = tag.find('"', src + 4);
            size_t close = open == npos ? npos : tag.find('"', open + 1);
            if (close == npos) return std::nullopt;
            std::string_view ref = tag.substr(open + 1, close - open - 1);
            for (size_t i = 0; i < pictures_.size() && i < kHelpNoClass; ++i) {
                if (EqualsIgnoringCase(pictures_[i], ref)) {
                    code_.push_back(kImage);
                    Word(uint16_t(i));
                    break;
                }
            }
            return std::nullopt;
        }
        // Any other tag, such as "<div>", fails the parse with the table-data message.
        return Failure{kHelpTableData, kHelpTableDataDetail};
    }

    std::string_view html_;
    std::span<const std::string> pictures_;
    std::vector<uint8_t> code_;
    std::vector<HelpClass> classes_;
    // run_open_ says whether text bytes were written since the last kTextEnd; last_ is the last
    // character written, used to merge line ends into one blank.
    bool run_open_ = false;
    char last_ = ' ';
    // semi_ is the cached position of the next ";" in the current cell text, valid only while
    // semi_known_ is set.
    bool semi_known_ = false;
    size_t semi_ = 0;
};

}  // namespace

std::string HelpUnknownClassMessage(std::string_view name) {
    std::string shown;
    // Each "{" is doubled so the window shows it as written instead of reading it as markup: "a{b"
    // becomes "a{{b".
    for (char c : name) {
        shown.push_back(c);
        if (c == '{') shown.push_back('{');
    }
    return "Could not find class name {y}'" + shown + "'{/} in TD reference";
}

HelpParseResult ParseHelp(std::string_view html, std::span<const std::string> pictures) {
    HelpParseResult r;
    Parser p(html, pictures);
    // The first failure is the result: `ok` stays false and the document stays empty.
    if (auto f = p.Run()) {
        r.message = std::move(f->message);
        r.detail = std::move(f->detail);
        return r;
    }
    r.ok = true;
    r.document = p.Take();
    return r;
}

std::string HelpTitle(std::span<const uint8_t> code) {
    // A title is recognised only when kTitleStart is the first byte, as Run writes it.
    if (code.empty() || code[0] != kTitleStart) return kHelpDefaultTitle;
    std::string title;
    for (size_t i = 1; i < code.size() && code[i] != kTitleEnd && code[i] != kEnd; ++i) {
        // An escaped byte is copied as text, so an escaped 142 does not end the title. An escape
        // at the very end of the code is dropped.
        if (code[i] == kEscape) {
            if (++i >= code.size()) break;
        }
        title.push_back(char(code[i]));
    }
    return title.empty() ? std::string(kHelpDefaultTitle) : title;
}

int ScaleHelpFontSize(int size, int size_setting) {
    if (size < 0) return size;
    // 64-bit products keep large sizes from overflowing, and division rounds down: 18 gives 20
    // when larger and 22 when largest. Unknown settings leave the size unchanged.
    if (size_setting == kHelpSizeLarger) return int(int64_t(size) * 115 / 100);
    if (size_setting == kHelpSizeLargest) return int(int64_t(size) * 125 / 100);
    return size;
}

int HelpBaseFontSize(int size_setting) { return ScaleHelpFontSize(15, size_setting); }

// Returns scaled copies and leaves the parsed classes as they were. The font index is recomputed
// from the scaled size: 18 larger gives 20 and index 12.
std::vector<HelpClass> ScaleHelpClasses(std::span<const HelpClass> classes, int size_setting) {
    std::vector<HelpClass> out(classes.begin(), classes.end());
    for (HelpClass& c : out) {
        c.font_size = ScaleHelpFontSize(c.font_size, size_setting);
        c.font_index = c.font_size >= 0 ? c.font_size - 8 : -1;
    }
    return out;
}

}  // namespace pv::data
