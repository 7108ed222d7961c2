/*
 * Decodes a byte-coded help document into tables of cells, wraps each cell's text, pictures and
 * list items into lines of fragments, and can draw the rows that fall inside the window.
 * LayoutHelp drives the work: it scales the class table, runs the Decoder once, then for each
 * table measures every cell with one reused CellLayout to find the row height, and draws only if
 * the row overlaps the client area after scrolling by first_line. Font metrics come from a
 * HelpFontCache that is passed in and filled on first use of each font name. The returned total
 * height covers every row, drawn or not, so callers can size scrolling from it.
 */
#include "ui/help_layout.h"

#include <algorithm>
#include <cstddef>

namespace pv::ui {

namespace {

using namespace help_op;

constexpr int kPadX = 4;           // inside a cell, left and right
constexpr int kPadY = 2;           // inside a cell, top and bottom
constexpr int kListIndent = 20;    // per "ul" level
constexpr int kBulletGap = 6;      // between the bullet and the item's text
constexpr int kBulletSquare = 6;   // the bullet drawn without a bullet picture
// The mark is not a blank for Text, so the words on both sides stay in one piece; Width and
// EscapeMarkup turn it back into a blank.
constexpr char kNbspMark = '\x01'; // a non-breaking blank inside decoded text

// Splits 0xRRGGBB into channels, so 0x336699 gives 0x33, 0x66 and 0x99.
Color ToColor(int32_t rgb) { return Rgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// ---------------------------------------------------------------------------
// Decoding: the byte code into tables, cells and items. Every read is checked
// against the end of the code; malformed code ends the decoding, and what was
// complete until then is laid out.

enum class ItemKind { Text, Break, Image, Start, End };

struct Item {
    ItemKind kind = ItemKind::Text;
    uint8_t op = 0;           // Start and End: the tag's opcode
    uint16_t value = 0;       // Start: class; Image: picture index
    std::string text;         // Text
};

// Width and height are capped at kHelpMaxCellSize; a width of 0 means the cell shares the row's
// spare width.
struct CellCode {
    int width = 0, height = 0;
    uint16_t cls = kHelpNoClass;
    std::vector<Item> items;
};

struct TableCode {
    uint16_t cls = kHelpNoClass;
    std::vector<CellCode> cells;
};

// A forward cursor over the code; Run keeps only tables decoded completely and stops at the first
// byte that does not start a table.
class Decoder {
public:
    explicit Decoder(std::span<const uint8_t> code) : code_(code) {}

    std::vector<TableCode> Run() {
        std::vector<TableCode> tables;
        // The title, if any, comes first.
        if (pos_ < code_.size() && code_[pos_] == kTitleStart) {
            while (pos_ < code_.size() && code_[pos_] != kTitleEnd) pos_ += code_[pos_] == kEscape ? 2 : 1;
            // Steps past kTitleEnd; escaped bytes are skipped in pairs so an escaped end byte does
            // not end the title. Without an end, pos_ passes the end of the code and the table
            // loop never runs.
            ++pos_;
        }
        while (pos_ < code_.size()) {
            const uint8_t op = code_[pos_];
            if (op == kEnd) break;
            if (op != kTable) break;  // nothing else stands between tables
            ++pos_;
            TableCode t;
            // A table header is its class and a row start; each table holds exactly one row,
            // closed by kRowEnd and then kTableEnd.
            if (!ClassOp(&t.cls) || !Expect(kRow)) break;
            bool ok = true;
            for (;;) {
                // Running out of code inside a row drops the whole table, including its finished
                // cells.
                if (pos_ >= code_.size()) {
                    ok = false;
                    break;
                }
                if (code_[pos_] == kRowEnd) {
                    ++pos_;
                    break;
                }
                CellCode c;
                if (!Cell(&c)) {
                    ok = false;
                    break;
                }
                t.cells.push_back(std::move(c));
            }
            if (!ok || !Expect(kTableEnd)) break;
            tables.push_back(std::move(t));
        }
        return tables;
    }

private:
    bool Expect(uint8_t op) {
        if (pos_ >= code_.size() || code_[pos_] != op) return false;
        ++pos_;
        return true;
    }
    // pos_ moves on only when the two-byte word was read.
    bool Word(uint16_t* v) {
        if (!ReadHelpWord(code_, pos_, v)) return false;
        pos_ += 2;
        return true;
    }
    bool ClassOp(uint16_t* cls) { return Expect(kClass) && Word(cls); }

    // The cell header must be Cell, Width word, Height word, Reserved word, Class, in that order;
    // the body then runs to kCellEnd, and reaching the end of the code first is a failure.
    bool Cell(CellCode* c) {
        uint16_t w = 0, h = 0, reserved = 0;
        if (!Expect(kCell) || !Expect(kWidth) || !Word(&w) || !Expect(kHeight) || !Word(&h) || !Expect(kReserved) ||
            !Word(&reserved) || !ClassOp(&c->cls))
            return false;
        c->width = std::min<int>(w, kHelpMaxCellSize);
        c->height = std::min<int>(h, kHelpMaxCellSize);
        std::string text;
        // text is cleared after the move so it can collect the next run, and an empty run adds no
        // item.
        auto flush = [&] {
            if (!text.empty()) c->items.push_back(Item{ItemKind::Text, 0, 0, std::move(text)});
            text.clear();
        };
        while (pos_ < code_.size()) {
            const uint8_t op = code_[pos_++];
            switch (op) {
            case kCellEnd: flush(); return true;
            case kTextEnd: flush(); break;
            // One blank right after the non-breaking mark is swallowed.
            case kNbsp:
                text.push_back(kNbspMark);
                if (pos_ < code_.size() && code_[pos_] == ' ') ++pos_;
                break;
            // The byte after an escape is taken as text even when it is an opcode or a control
            // byte.
            case kEscape:
                if (pos_ >= code_.size()) return false;
                text.push_back(char(code_[pos_++]));
                break;
            case kBreak:
                flush();
                c->items.push_back(Item{ItemKind::Break, op, 0, {}});
                break;
            case kImage: {
                uint16_t index;
                if (!Word(&index)) return false;
                flush();
                c->items.push_back(Item{ItemKind::Image, op, index, {}});
                break;
            }
            case kSpanStart: case kEmStart: case kUlStart: case kLiStart: case kPStart: case kStrongStart: {
                uint16_t cls;
                if (!ClassOp(&cls)) return false;
                flush();
                c->items.push_back(Item{ItemKind::Start, op, cls, {}});
                break;
            }
            case kSpanEnd: case kEmEnd: case kUlEnd: case kLiEnd: case kPEnd: case kStrongEnd:
                flush();
                c->items.push_back(Item{ItemKind::End, op, 0, {}});
                break;
            default:
                // Other bytes below 32 or inside the opcode range are malformed here; every other
                // byte, UTF-8 bytes included, is literal text.
                if (op < 32 || (op >= kSpanStart && op <= kTitleEnd)) return false;  // not text here
                text.push_back(char(op));
                break;
            }
        }
        return false;
    }

    std::span<const uint8_t> code_;
    size_t pos_ = 0;
};

// ---------------------------------------------------------------------------
// Laying out cells into lines of fragments.

struct Style {
    int size = 15;
    bool bold = false;
    bool italic = false;
    Color color = kHelpTextColor;
    Color background = kNoColor;  // behind the text
    int indent = 0;               // left edge of new lines
};

// x is relative to the left of the cell's text area; picture and square fragments are never merged
// with text.
struct Frag {
    int x = 0, width = 0, height = 0;
    std::string text;
    int size = 15;
    bool bold = false, italic = false;
    Color color = kHelpTextColor;
    Color background = kNoColor;
    int picture = -1;     // an inline picture
    bool square = false;  // the bullet square
    bool centred = false; // a bullet: centred on its line rather than standing on it
};

struct Line {
    std::vector<Frag> frags;
    int height = 0;
    int right = 0;  // rightmost pixel used
};

// One instance is reused for every cell: Run resets the lines, style, style stack and width before
// each cell.
class CellLayout {
public:
    CellLayout(WindowManager& wm, WindowId w, HelpFontCache& fonts, const std::vector<HelpClass>& classes,
               const HelpLayoutOptions& opt)
        : wm_(wm), w_(w), fonts_(fonts), classes_(classes), opt_(opt) {}

    // Lines of a cell whose text area is `width` wide; returns their height.
    int Run(const CellCode& cell, Style base, int width, std::vector<Line>* out) {
        lines_.clear();
        line_ = Line{};
        st_ = base;
        stack_.clear();
        width_ = std::max(1, width);
        space_ = false;
        for (const Item& it : cell.items) {
            switch (it.kind) {
            case ItemKind::Text: Text(it.text); break;
            case ItemKind::Break: NewLine(true); break;
            case ItemKind::Image: Picture(it.value); break;
            case ItemKind::Start: Start(it.op, it.value); break;
            case ItemKind::End: End(it.op); break;
            }
        }
        // A partial last line is kept; an empty one is not.
        if (!line_.frags.empty()) NewLine(false);
        int h = 0;
        for (const Line& l : lines_) h += l.height;
        *out = std::move(lines_);
        return h;
    }

    const HelpFontMetrics& Metrics(const Style& s) { return fonts_.Get(wm_, w_, s.size, s.bold, s.italic); }

private:
    // The width of text in the style's font: cached widths for plain ASCII,
    // a measurement for anything else.
    int Width(const Style& s, std::string_view text) {
        // For plain ASCII the cached widths are summed, so "ab" costs widths['a'-32] +
        // widths['b'-32]. One byte outside 32 to 127, as in UTF-8 text, makes the whole string
        // measured by the manager with the marks turned back into blanks.
        const HelpFontMetrics& m = Metrics(s);
        int total = 0;
        bool plain = true;
        for (char ch : text) {
            const uint8_t c = uint8_t(ch == kNbspMark ? ' ' : ch);
            if (c < 32 || c > 127) {
                plain = false;
                break;
            }
            total += m.widths[c - 32];
        }
        if (plain) return total;
        std::string shown(text);
        std::replace(shown.begin(), shown.end(), kNbspMark, ' ');
        wm_.SetFont(w_, HelpFontCache::FontName(s.size, s.bold, s.italic));
        int width = 0, height = 0;
        wm_.MeasureText(w_, shown, &width, &height);
        return width;
    }

    // keep_empty is set only for an explicit break, which pushes even an empty line at the current
    // font's height; block starts and ends pass false, so several in a row add no blank lines.
    void NewLine(bool keep_empty) {
        space_ = false;  // blanks never start a line
        if (line_.frags.empty() && !keep_empty) return;
        if (line_.height == 0) line_.height = Metrics(st_).height;
        lines_.push_back(std::move(line_));
        line_ = Line{};
        space_ = false;
    }
    // An empty line of fixed height, used for the space after a paragraph.
    void Gap(int height) {
        Line l;
        l.height = height;
        lines_.push_back(std::move(l));
    }
    // On an empty line the next fragment starts at the indent, which keeps wrapped list text
    // aligned; otherwise it starts at the rightmost pixel used.
    int X() const { return line_.frags.empty() ? st_.indent : line_.right; }

    // A text fragment joins the previous one when their styles match and they do not overlap; any
    // gap becomes one blank. With the last at x 0, width 30 and the new one at x 34, width 20, the
    // result is "last new" with width 54.
    void Add(Frag f) {
        line_.height = std::max(line_.height, f.height);
        line_.right = std::max(line_.right, f.x + f.width);
        if (!line_.frags.empty() && f.picture < 0 && !f.square) {
            Frag& last = line_.frags.back();
            if (last.picture < 0 && !last.square && last.size == f.size && last.bold == f.bold &&
                last.italic == f.italic && last.color == f.color && last.background == f.background &&
                last.x + last.width <= f.x) {
                const int blank = f.x - (last.x + last.width);
                if (blank > 0) last.text.push_back(' ');
                last.text += f.text;
                last.width = f.x + f.width - last.x;
                return;
            }
        }
        line_.frags.push_back(std::move(f));
    }

    Frag TextFrag(std::string text, int x, int width) {
        Frag f;
        f.x = x;
        f.width = width;
        f.height = Metrics(st_).height;
        f.text = std::move(text);
        f.size = st_.size;
        f.bold = st_.bold;
        f.italic = st_.italic;
        f.color = st_.color;
        f.background = st_.background;
        return f;
    }

    // A piece of text that may not be broken (a word, or a word part ending
    // in "-"), with a blank before it when space_ is set.
    void Piece(const std::string& piece) {
        if (piece.empty()) return;
        int w = Width(st_, piece);
        int blank = (space_ && !line_.frags.empty()) ? Width(st_, " ") : 0;
        space_ = false;
        if (!line_.frags.empty() && X() + blank + w > width_) {
            NewLine(false);
            blank = 0;
        }
        if (X() + blank + w <= width_ || !line_.frags.empty()) {
            Add(TextFrag(piece, X() + blank, w));
            return;
        }
        // Wider than the whole line: cut it at character boundaries.
        size_t start = 0;
        while (start < piece.size()) {
            size_t end = start;
            int used = 0;
            const int room = width_ - X();
            while (end < piece.size()) {
                size_t next = end + 1;
                while (next < piece.size() && (uint8_t(piece[next]) & 0xC0) == 0x80) ++next;
                const int cw = Width(st_, std::string_view(piece).substr(end, next - end));
                if (used + cw > room && end > start) break;
                used += cw;
                end = next;
            }
            Add(TextFrag(piece.substr(start, end - start), X(), used));
            start = end;
            if (start < piece.size()) NewLine(false);
        }
    }

    // Blanks end a piece and set space_ for the next; a '-' ends a piece after itself, so
    // "well-known" can wrap after "well-".
    void Text(const std::string& text) {
        std::string piece;
        for (char c : text) {
            if (c == ' ') {
                Piece(piece);
                piece.clear();
                space_ = true;
                continue;
            }
            piece.push_back(c);
            if (c == '-') {
                Piece(piece);
                piece.clear();
            }
        }
        Piece(piece);
    }

    // A missing or invalid picture is skipped entirely; a valid one wraps like a word but is never
    // cut.
    void Picture(uint16_t index) {
        if (!opt_.pictures || index >= opt_.pictures->size() || !(*opt_.pictures)[index].valid()) return;
        const HelpPicture& p = (*opt_.pictures)[index];
        int blank = (space_ && !line_.frags.empty()) ? Width(st_, " ") : 0;
        space_ = false;
        if (!line_.frags.empty() && X() + blank + p.width > width_) {
            NewLine(false);
            blank = 0;
        }
        Frag f;
        f.x = X() + blank;
        f.width = p.width;
        f.height = p.height;
        f.picture = index;
        Add(std::move(f));
    }

    // The bullet sits at the current indent and is centred on its line: the bullet picture when it
    // is valid, otherwise a square in the text colour.
    void Bullet() {
        const int x = st_.indent;
        const int text_height = Metrics(st_).height;
        Frag f;
        f.x = x;
        f.centred = true;
        if (opt_.pictures && opt_.bullet_picture >= 0 && size_t(opt_.bullet_picture) < opt_.pictures->size() &&
            (*opt_.pictures)[size_t(opt_.bullet_picture)].valid()) {
            const HelpPicture& p = (*opt_.pictures)[size_t(opt_.bullet_picture)];
            f.picture = opt_.bullet_picture;
            f.width = p.width;
            f.height = p.height;
        } else {
            f.square = true;
            f.width = kBulletSquare;
            f.height = text_height;
            f.color = st_.color;
        }
        Add(std::move(f));
        // The item's text, and its wrapped lines, start after the bullet.
        st_.indent = std::min(x + line_.frags.back().width + kBulletGap, std::max(x, width_ - 1));
        line_.right = st_.indent;
        space_ = false;
    }

    // Class indexes past the table are ignored; negative colours and font indexes mean not set. A
    // font index of 4 gives size 12 after clamping, and bold can only be turned on.
    void Apply(uint16_t cls) {
        if (cls >= classes_.size()) return;
        const HelpClass& c = classes_[cls];
        if (c.font_index >= 0) st_.size = std::clamp(c.font_index + 8, kHelpMinFontSize, kHelpMaxFontSize);
        if (c.bold) st_.bold = true;
        if (c.color >= 0) st_.color = ToColor(c.color);
        if (c.background >= 0) st_.background = ToColor(c.background);
    }

    // The style is saved first so End can restore it. A list level adds 20 pixels of indent but
    // never more than half the width, and the class is applied before the bullet so the bullet
    // takes the class's size and colour.
    void Start(uint8_t op, uint16_t cls) {
        stack_.push_back(st_);
        switch (op) {
        case kStrongStart: st_.bold = true; break;
        case kEmStart: st_.italic = true; break;
        case kUlStart:
            NewLine(false);
            st_.indent = std::min(st_.indent + kListIndent, width_ / 2);
            break;
        case kLiStart:
            NewLine(false);
            break;
        case kPStart:
            NewLine(false);
            break;
        default: break;
        }
        Apply(cls);
        if (op == kLiStart) Bullet();
    }

    // The paragraph gap uses the font still in force, before the pop; an end tag with no saved
    // style keeps the current one.
    void End(uint8_t op) {
        if (op == kLiEnd || op == kUlEnd || op == kPEnd) NewLine(false);
        if (op == kPEnd) Gap(Metrics(st_).height / 2);
        if (!stack_.empty()) {
            st_ = stack_.back();
            stack_.pop_back();
        }
    }

    WindowManager& wm_;
    WindowId w_;
    HelpFontCache& fonts_;
    const std::vector<HelpClass>& classes_;
    const HelpLayoutOptions& opt_;

    std::vector<Line> lines_;
    Line line_;
    Style st_;
    std::vector<Style> stack_;
    int width_ = 1;
    bool space_ = false;
};

// Braces are doubled for DrawRichText and marks become blanks: "a{b" becomes "a{{b".
std::string EscapeMarkup(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == kNbspMark) c = ' ';
        out.push_back(c);
        if (c == '{') out.push_back('{');
    }
    return out;
}

}  // namespace

// Rows are 3 bytes per pixel padded to a multiple of 4: width 5 gives 15 bytes, stride 16, so
// height 2 needs at least 32 bytes. Sides above 16384 are rejected.
bool HelpPicture::valid() const {
    if (width <= 0 || height <= 0 || width > 1 << 14 || height > 1 << 14) return false;
    const uint64_t stride = (uint64_t(width) * 3 + 3) & ~uint64_t(3);
    return bits.size() >= stride * uint64_t(height);
}

std::string HelpFontCache::FontName(int size, bool bold, bool italic) {
    std::string name = "hArial" + std::to_string(size);
    if (bold) name += "bold";
    if (italic) name += "italic";
    return name;
}

// The size is clamped before the name is built, so out-of-range sizes share the cached entry of
// the nearest limit. The font is registered with the manager when missing; metrics are then looked
// up, or measured for each character from 32 to 127 plus the height of "hg", with the size as
// height when that reports nothing. Two threads may measure the same font, and emplace keeps
// whichever entry was stored first.
const HelpFontMetrics& HelpFontCache::Get(WindowManager& wm, WindowId w, int size, bool bold, bool italic) {
    size = std::clamp(size, kHelpMinFontSize, kHelpMaxFontSize);
    const std::string name = FontName(size, bold, italic);
    if (wm.FindFont(name) < 0) {
        std::string spec = "Arial," + std::to_string(size);
        if (bold) spec += ",bold";
        if (italic) spec += ",italic";
        wm.AddFont(name, spec);
    }
    {
        std::lock_guard lock(mutex_);
        auto it = fonts_.find(name);
        if (it != fonts_.end()) return it->second;
    }
    // Measured without the lock: the manager's calls may wait for other threads.
    HelpFontMetrics m;
    wm.SetFont(w, name);
    for (int c = 32; c < 128; ++c) {
        int width = 0, height = 0;
        wm.MeasureText(w, std::string(1, char(c)), &width, &height);
        m.widths[size_t(c - 32)] = width;
    }
    int width = 0;
    wm.MeasureText(w, "hg", &width, &m.height);
    if (m.height <= 0) m.height = size;
    std::lock_guard lock(mutex_);
    return fonts_.emplace(name, m).first->second;  // the first measurement stays
}

size_t HelpFontCache::size() const {
    std::lock_guard lock(mutex_);
    return fonts_.size();
}

int LayoutHelp(WindowManager& wm, WindowId w, const HelpDocument& doc, const HelpLayoutOptions& opt,
               HelpFontCache& fonts) {
    // Classes are scaled to the size setting once per call, and every class lookup below uses this
    // copy.
    const std::vector<HelpClass> classes = ScaleHelpClasses(doc.classes, opt.size_setting);
    const std::vector<TableCode> tables = Decoder(doc.code).Run();
    const int row_width = std::max(1, opt.width);

    int client_w = 0, client_h = 0;
    wm.GetClientSize(w, &client_w, &client_h);
    // Drawing turns off the manager's automatic presenting, scrolling and background mode and
    // clears the window, so everything appears at once with the Present at the end.
    if (opt.draw) {
        wm.SetAutoPresent(w, false);
        wm.SetScrolling(w, false);
        wm.SetBackgroundMode(w, false);
        wm.ClearWindow(w, kHelpBackground);
    }
    auto picture = [&](int index) -> const HelpPicture* {
        if (!opt.pictures || index < 0 || size_t(index) >= opt.pictures->size()) return nullptr;
        const HelpPicture& p = (*opt.pictures)[size_t(index)];
        return p.valid() ? &p : nullptr;
    };
    const HelpPicture* backdrop = picture(opt.background_picture);
    if (opt.draw && backdrop) {
        // Tiled in document coordinates, so that it scrolls with the text;
        // rows with a background colour cover it.
        const int pw = backdrop->width, ph = backdrop->height;
        const int span_w = std::max(client_w, row_width);
        // The first tile starts above the window by first_line modulo the picture height:
        // first_line 250 with height 100 starts at -50. A negative first_line counts as 0.
        for (int ty = -(std::max(0, opt.first_line) % ph); ty < client_h; ty += ph)
            for (int tx = 0; tx < span_w; tx += pw) wm.DrawPixels(w, tx, ty, pw, ph, backdrop->bits.data());
    }

    Style base;
    base.size = std::clamp(HelpBaseFontSize(opt.size_setting), kHelpMinFontSize, kHelpMaxFontSize);
    CellLayout cells(wm, w, fonts, classes, opt);

    int y = 0;
    for (const TableCode& table : tables) {
        Style table_style = base;
        bool table_centered = false, table_middle = false;
        Color row_background = kNoColor;
        if (table.cls < classes.size()) {
            const HelpClass& c = classes[table.cls];
            if (c.font_index >= 0) table_style.size = std::clamp(c.font_index + 8, kHelpMinFontSize, kHelpMaxFontSize);
            if (c.bold) table_style.bold = true;
            if (c.color >= 0) table_style.color = ToColor(c.color);
            if (c.background >= 0) row_background = ToColor(c.background);
            table_centered = c.centered;
            table_middle = c.middle;
        }

        // Cell widths: given widths as they are; cells without one share
        // what is left of the row.
        int given = 0, open = 0;
        for (const CellCode& c : table.cells) {
            if (c.width > 0) given += c.width;
            else ++open;
        }
        // Open cells split the spare width evenly: row 600, given 200, two open cells, so 200
        // each. The floor of 2 * kPadX + 1 leaves at least one pixel of text area even when given
        // widths already fill the row.
        const int share = open ? std::max(2 * kPadX + 1, (row_width - given) / open) : 0;

        // Measuring pass.
        struct Placed {
            int x, width;
            std::vector<Line> lines;
            int text_height;
            bool centered, middle;
            Color background;
        };
        std::vector<Placed> placed;
        int x = 0, row_height = 0;
        for (const CellCode& c : table.cells) {
            Placed p;
            p.x = x;
            p.width = c.width > 0 ? c.width : share;
            Style s = table_style;
            p.centered = table_centered;
            p.middle = table_middle;
            p.background = kNoColor;
            if (c.cls < classes.size()) {
                const HelpClass& k = classes[c.cls];
                if (k.font_index >= 0) s.size = std::clamp(k.font_index + 8, kHelpMinFontSize, kHelpMaxFontSize);
                if (k.bold) s.bold = true;
                if (k.color >= 0) s.color = ToColor(k.color);
                if (k.background >= 0) p.background = ToColor(k.background);
                p.centered = p.centered || k.centered;
                p.middle = p.middle || k.middle;
            }
            // Every row is measured, visible or not, so y ends as the full document height; a row
            // is as tall as its tallest cell, counting declared heights and padded text.
            p.text_height = cells.Run(c, s, p.width - 2 * kPadX, &p.lines);
            const int h = std::max(c.height, p.text_height + 2 * kPadY);
            row_height = std::max(row_height, h);
            x += p.width;
            placed.push_back(std::move(p));
        }

        // Drawing pass, for rows that can be seen.
        const int top = y - opt.first_line;
        // top is in window coordinates; a row is drawn only when part of it lies between 0 and
        // client_h.
        if (opt.draw && top < client_h && top + row_height > 0) {
            if (row_background != kNoColor) {
                wm.DrawRectangle(w, 0, top, std::max(client_w, row_width), row_height, row_background);
            }
            for (const Placed& p : placed) {
                if (p.background != kNoColor) wm.DrawRectangle(w, p.x, top, p.width, row_height, p.background);
                // Middle alignment centres the text block but never starts it above the top
                // padding.
                int ly = top + (p.middle ? std::max(kPadY, (row_height - p.text_height) / 2) : kPadY);
                for (const Line& line : p.lines) {
                    // Centring moves each line right by half its unused width, so lines of one
                    // cell centre independently.
                    const int shift = p.centered ? std::max(0, (p.width - 2 * kPadX - line.right) / 2) : 0;
                    for (const Frag& f : line.frags) {
                        const int fx = p.x + kPadX + shift + f.x;
                        // Text and pictures stand on the bottom of their line, bullets are centred
                        // on it.
                        const int fy = f.centred ? ly + (line.height - f.height) / 2 : ly + line.height - f.height;
                        if (f.picture >= 0) {
                            if (const HelpPicture* pic = picture(f.picture))
                                wm.DrawPixels(w, fx, fy, pic->width, pic->height, pic->bits.data());
                        } else if (f.square) {
                            const int sy = ly + (line.height - kBulletSquare) / 2;
                            wm.DrawRectangle(w, fx, sy, kBulletSquare, kBulletSquare, f.color);
                        } else {
                            if (f.background != kNoColor) wm.DrawRectangle(w, fx, fy, f.width, f.height, f.background);
                            wm.SetFont(w, HelpFontCache::FontName(f.size, f.bold, f.italic));
                            wm.SetColors(w, f.color, kNoColor);
                            wm.SetTextCursor(w, fx, fy);
                            wm.DrawRichText(w, EscapeMarkup(f.text));
                        }
                    }
                    ly += line.height;
                }
            }
        }
        y += row_height;
    }
    if (opt.draw) wm.Present(w);
    // The height in pixels of all rows, including those outside the window.
    return y;
}

}  // namespace pv::ui
