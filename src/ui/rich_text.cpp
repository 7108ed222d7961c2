/*
 * Keeps registries of named colours and fonts, parses font descriptions, and compiles brace-tagged
 * rich text into a flat list of drawing operations. CompileRichText resolves colour and font names
 * against the tables while it compiles, emitting text runs, line breaks and style pushes and pops.
 * RichStyle then applies those ops in order, saving the replaced value on a stack so each Pop
 * restores what the matching push changed. ParseFontSpec tokenizes a description into a face,
 * which it looks up in the font table, plus size, width and attribute counts. Both tables lock
 * their own mutex in every method after construction, and FontTable stores names upper-cased so
 * that lookups can compare exactly.
 */
#include "ui/rich_text.h"

#include "data/tokenizer.h"

namespace pv::ui {
namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

std::string UpperText(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = Upper(c);
    return r;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

bool ContainsNoCase(std::string_view text, std::string_view what) {
    if (what.size() > text.size()) return false;
    for (size_t i = 0; i + what.size() <= text.size(); ++i)
        if (EqualNoCase(text.substr(i, what.size()), what)) return true;
    return false;
}

bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

// Font description tables of the tokenizer.
constexpr int kBold = 10, kItalic = 11, kUnderline = 12, kSemibold = 13, kStrikeout = 14, kNormal = 15,
              kName = 18;
constexpr int kComma = 16, kPlus = 17, kEquals = 19;

const std::vector<TokenTableRow>& FontKeywords() {
    static const std::vector<TokenTableRow> table = {
        {"BOLD", kBold},     {"ITALIC", kItalic}, {"UNDERLINE", kUnderline}, {"SEMIBOLD", kSemibold},
        {"STRIKEOUT", kStrikeout}, {"NORMAL", kNormal}, {"N", kName},        {"NAME", kName},
    };
    return table;
}
const std::vector<TokenTableRow>& FontOperators() {
    static const std::vector<TokenTableRow> table = {{",", kComma}, {"+", kPlus}, {"=", kEquals}};
    return table;
}

bool IsFontKeywordCode(int code) {
    return code == kBold || code == kItalic || code == kUnderline || code == kSemibold || code == kStrikeout ||
           code == kNormal || code == kName;
}

// Integers and decimal numbers (the float code shares its number with BOLD,
// so a number is told by its first character).
bool IsNumberToken(const Token& t) {
    if (t.code == kTokenInteger) return true;
    // Keyword words that share the float code start with a letter, so only digit-led texts count,
    // which also means ".5" is not taken as a number.
    return t.code == kTokenFloat && !t.text.empty() && t.text[0] >= '0' && t.text[0] <= '9';
}

int NumberValue(const Token& t) {
    if (t.code == kTokenInteger) return int(t.value);
    // Rounds half up for positive values: 11.5 gives 12 and 11.4 gives 11.
    return int(t.float_value + 0.5);
}

}  // namespace

// ---------------------------------------------------------------------------

ColorTable::ColorTable() {
    using platform::Rgb;
    // Short aliases repeat the full names' values, and "Purple" is the same colour as "Magenta".
    const NamedColor builtin[] = {
        {"Green", Rgb(0, 255, 0)},         {"G", Rgb(0, 255, 0)},
        {"Blue", Rgb(0, 0, 255)},          {"B", Rgb(0, 0, 255)},
        {"DarkBlue", Rgb(0, 0, 128)},      {"LightBlue", Rgb(128, 128, 255)},
        {"LB", Rgb(128, 128, 255)},        {"Cyan", Rgb(0, 255, 255)},
        {"C", Rgb(0, 255, 255)},           {"Red", Rgb(255, 0, 0)},
        {"R", Rgb(255, 0, 0)},             {"LightRed", Rgb(255, 128, 128)},
        {"LR", Rgb(255, 128, 128)},        {"LightYellow", Rgb(255, 255, 128)},
        {"Yellow", Rgb(255, 255, 0)},      {"Y", Rgb(255, 255, 0)},
        {"Magenta", Rgb(255, 0, 255)},     {"M", Rgb(255, 0, 255)},
        {"Purple", Rgb(255, 0, 255)},      {"P", Rgb(255, 0, 255)},
        {"White", Rgb(255, 255, 255)},     {"W", Rgb(255, 255, 255)},
        {"Black", Rgb(0, 0, 0)},           {"Bl", Rgb(0, 0, 0)},
        {"LightGray", Rgb(200, 200, 200)},
    };
    for (const NamedColor& c : builtin) colors_.push_back(c);
}

int ColorTable::Add(std::string_view name, Color value) {
    // An empty name is refused without touching the table.
    if (name.empty()) return 0;
    std::lock_guard lock(mutex_);
    for (const NamedColor& c : colors_)
        if (EqualNoCase(c.name, name)) return c.value == value ? 1 : 0;
    colors_.push_back({std::string(name), value});
    return 0;
}

bool ColorTable::Find(std::string_view name, Color* value) const {
    std::lock_guard lock(mutex_);
    for (const NamedColor& c : colors_) {
        if (EqualNoCase(c.name, name)) {
            if (value) *value = c.value;
            return true;
        }
    }
    return false;
}

std::vector<NamedColor> ColorTable::Snapshot() const {
    std::lock_guard lock(mutex_);
    // Returns a copy so callers such as CompileRichText can iterate it without holding the lock.
    return colors_;
}

// ---------------------------------------------------------------------------

int FontTable::Find(std::string_view name) const {
    // Upper-cased before locking; Append stores names upper-cased, so an exact compare here
    // ignores case.
    std::string upper = UpperText(name);
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < fonts_.size(); ++i)
        if (fonts_[i].name == upper) return int(i);
    return -1;
}

bool FontTable::Get(int index, NamedFont* out) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || size_t(index) >= fonts_.size()) return false;
    *out = fonts_[size_t(index)];
    return true;
}

int FontTable::Append(NamedFont font) {
    font.name = UpperText(font.name);
    std::lock_guard lock(mutex_);
    fonts_.push_back(std::move(font));
    // The returned index is what Get and the Font ops' font index refer to.
    return int(fonts_.size() - 1);
}

size_t FontTable::size() const {
    std::lock_guard lock(mutex_);
    return fonts_.size();
}

platform::FontDesc DefaultFontDesc(int weight, bool italic) {
    platform::FontDesc d;
    d.face = "Arial";
    d.height = 18;
    d.cell_height = true;
    d.width = 7;
    // EnsureDefault builds the normal variants with weight 400 and the bold ones with 900.
    d.weight = weight;
    d.italic = italic;
    return d;
}

void FontTable::EnsureDefault() {
    {
        std::lock_guard lock(mutex_);
        if (!fonts_.empty()) return;
    }
    NamedFont f;
    f.name = "DEFAULTFONT";
    f.normal = platform::CreateFont(DefaultFontDesc(400, false));
    f.bold = platform::CreateFont(DefaultFontDesc(900, false));
    f.italic = platform::CreateFont(DefaultFontDesc(400, true));
    f.bold_italic = platform::CreateFont(DefaultFontDesc(900, true));
    std::lock_guard lock(mutex_);
    // The fonts are created outside the lock, so the table is checked again, and the default
    // record is stored only while the table is still empty, keeping at most one default at index
    // 0.
    if (fonts_.empty()) fonts_.push_back(std::move(f));
}

// ---------------------------------------------------------------------------

FontSpecParse ParseFontSpec(std::string_view spec, const FontTable& fonts,
                            const std::function<bool(const std::string&)>& face_installed) {
    FontSpecParse r;
    Tokenizer tok(spec, FontKeywords(), FontOperators());
    Tokenizer::Context context(tok, "FontTest");
    try {
        // The face: everything before the first comma, unless the text there
        // ended in a keyword or number (then it is not a face, and those
        // tokens are spent).
        int count = 0;
        int last_code = -1;
        bool last_number = false;
        for (;;) {
            const Token& t = tok.GetToken();
            if (t.code == kComma || t.code == kTokenEnd) {
                // The comma or end token is pushed back for the attribute loop, but the tokens
                // before it are lost, so "bold, 12" yields no face, size 12 and a bold count of
                // zero.
                if (count > 0 && (IsFontKeywordCode(last_code) || last_number)) {
                    tok.PushBack();
                } else {
                    // The face is the raw text before the comma's offset, trimmed, so inner
                    // spacing such as "Arial Black" is kept as written.
                    std::string_view face = Trim(spec.substr(0, tok.token_start()));
                    if (face.size() > 199) face = face.substr(0, 199);
                    r.face = std::string(face);
                }
                break;
            }
            ++count;
            last_number = IsNumberToken(t);
            last_code = last_number ? kTokenInteger : t.code;
        }
        if (!r.face.empty()) {
            r.record = fonts.Find(r.face);
            // Installed faces are asked about only when no font record has that name; otherwise
            // face_found keeps its default.
            if (r.record < 0 && face_installed) r.face_found = face_installed(r.face);
        }

        // Attributes.
        int numbers = 0;
        bool plus = false;
        for (;;) {
            Token t = tok.GetToken();
            if (t.code == kTokenEnd) break;
            // A plus affects only the very next token: "+bold" sets want_bold_variant instead of
            // counting bold, and "+ 12" just drops the plus.
            bool after_plus = plus;
            plus = false;
            if (IsNumberToken(t)) {
                // The first number is the size and the second the width; any later numbers are
                // counted but ignored.
                if (numbers == 0) r.size = NumberValue(t);
                else if (numbers == 1) r.width = NumberValue(t);
                ++numbers;
                continue;
            }
            switch (t.code) {
            case kBold:
                // Bold and italic are counts, so "bold bold" gives 2.
                if (after_plus) r.want_bold_variant = true;
                else ++r.bold;
                break;
            case kItalic:
                if (after_plus) r.want_italic_variant = true;
                else ++r.italic;
                break;
            case kUnderline: r.underline = true; break;
            case kStrikeout: r.strikeout = true; break;
            case kNormal: ++r.normal; break;
            case kPlus: plus = true; break;
            case kName: {
                const Token& eq = tok.GetToken();
                if (eq.code != kEquals) {
                    // Without '=', the token goes back to the loop, so "name bold" still counts
                    // bold.
                    tok.PushBack();
                    break;
                }
                const Token& word = tok.GetToken();
                // Only a single word shorter than 100 characters is registered; otherwise that
                // token is reprocessed, but the '=' stays spent.
                if (word.code == kTokenWord && word.text.size() < 100) r.register_as = word.text;
                else tok.PushBack();
                break;
            }
            default:  // "semibold", commas and anything else
                break;
            }
        }
    } catch (const TokenizerError& e) {
        // Keep what was read before the fault.
        r.error = e.code();
    }
    return r;
}

// ---------------------------------------------------------------------------

std::vector<RichOp> CompileRichText(std::string_view text, const ColorTable& colors, const FontTable& fonts) {
    std::vector<RichOp> ops;
    std::string run;
    auto flush = [&] {
        if (!run.empty()) {
            // Text runs carry no colour and font index -1; they take their style from RichStyle
            // when drawn.
            ops.push_back({RichOpKind::Text, std::move(run), 0, -1});
            run.clear();
        }
    };
    auto push = [&](RichOpKind kind, Color color = 0, int font = -1) {
        flush();
        ops.push_back({kind, {}, color, font});
    };

    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\n') {
            push(RichOpKind::LineBreak);
            ++i;
            continue;
        }
        // Carriage returns are dropped, so CRLF produces a single line break.
        if (c == '\r') {
            ++i;
            continue;
        }
        if (c != '{') {
            run += c;
            ++i;
            continue;
        }
        // "{{" writes a literal '{'; a lone '}' outside a tag is plain text.
        if (i + 1 < text.size() && text[i + 1] == '{') {
            run += '{';
            i += 2;
            continue;
        }
        // A tag runs to the first '}', so tags cannot nest or contain '}'.
        size_t close = text.find('}', i + 1);
        if (close == std::string_view::npos) {
            // An unclosed tag: the rest is drawn as it stands.
            run.append(text.substr(i));
            break;
        }
        std::string_view tag = text.substr(i + 1, close - i - 1);
        i = close + 1;
        // Only "{/}" and "{\}" pop; RichStyle ignores a pop with nothing saved.
        if (tag == "/" || tag == "\\") {
            push(RichOpKind::Pop);
            continue;
        }
        // Empty tags and tags of 200 characters or more vanish together with their braces.
        if (tag.empty() || tag.size() >= 200) continue;

        size_t lead = 0;
        while (lead < tag.size() && IsAlnum(tag[lead])) ++lead;
        std::string_view word = tag.substr(0, lead);
        RichOpKind keyword = RichOpKind::Text;
        // Keywords are matched as substrings of the tag's leading alphanumeric word, and "LBG" is
        // tested before "BG" because it contains "BG"; so "{lbg=Red}" sets the line background and
        // "{Bolder}" is taken as bold.
        if (ContainsNoCase(word, "FG")) keyword = RichOpKind::TextColor;
        else if (ContainsNoCase(word, "LBG")) keyword = RichOpKind::LineBackground;
        else if (ContainsNoCase(word, "BG")) keyword = RichOpKind::BackColor;
        else if (ContainsNoCase(word, "ITALIC")) keyword = RichOpKind::Italic;
        else if (ContainsNoCase(word, "BOLD")) keyword = RichOpKind::Bold;

        // Bold and italic take no value, so "{bold=x}" is plain bold.
        if (keyword == RichOpKind::Italic || keyword == RichOpKind::Bold) {
            push(keyword);
            continue;
        }
        if (keyword != RichOpKind::Text) {
            size_t p = lead;
            while (p < tag.size() && (tag[p] == ' ' || tag[p] == '\t')) ++p;
            if (p >= tag.size() || tag[p] != '=') continue;  // no "=": the tag is dropped
            std::string_view name = Trim(tag.substr(p + 1));
            Color value;
            // An unknown colour name pushes nothing, so the tag has no effect.
            if (colors.Find(name, &value)) push(keyword, value);
            continue;
        }
        // Any other tag is tried whole as a colour name and then as a font name, both ignoring
        // case; for example, "{Red}" pushes red text, and "{DefaultFont}" selects record 0 once
        // EnsureDefault has run.
        bool any = false;
        for (const NamedColor& nc : colors.Snapshot()) {
            if (EqualNoCase(nc.name, tag)) {
                push(RichOpKind::TextColor, nc.value);
                any = true;
            }
        }
        if (any) continue;
        int font = fonts.Find(tag);
        // A tag that names neither a colour nor a font is dropped.
        if (font >= 0) push(RichOpKind::Font, 0, font);
    }
    flush();
    return ops;
}

// ---------------------------------------------------------------------------
// Style state

RichStyle::RichStyle(Color text_color, Color background_color, FontId start_font, const FontTable* fonts,
                     FontFaces own, int start_record)
    : text(text_color), background(background_color), font(start_font), record(start_record), fonts_(fonts),
      own_(own) {}

FontId RichStyle::Variant(bool bold, bool italic) const {
    // While a named font record is current, its variants are used; otherwise the faces passed in
    // at construction are used, and a record that can't be read gives 0.
    if (record >= 0 && fonts_) {
        NamedFont rec;
        if (!fonts_->Get(record, &rec)) return 0;
        if (bold && italic) return rec.bold_italic;
        if (bold) return rec.bold;
        if (italic) return rec.italic;
        return rec.normal;
    }
    if (bold && italic) return own_.bold_italic;
    if (bold) return own_.bold;
    if (italic) return own_.italic;
    return own_.normal;
}

bool RichStyle::Apply(const RichOp& op) {
    switch (op.kind) {
    case RichOpKind::TextColor:
        stack_.push_back({op.kind, text, 0, -1});
        text = op.color;
        return true;
    case RichOpKind::BackColor:
        stack_.push_back({op.kind, background, 0, -1});
        background = op.color;
        return true;
    case RichOpKind::Bold:
    case RichOpKind::Italic: {
        // The state is saved even when no variant exists, so the matching Pop still finds an
        // entry.
        stack_.push_back({op.kind, 0, font, record});
        const bool bold = op.kind == RichOpKind::Bold || bold_active_;
        // Active flags combine: bold inside italic selects the bold-italic face.
        const bool italic = op.kind == RichOpKind::Italic || italic_active_;
        // A zero variant leaves the current font in place.
        if (FontId v = Variant(bold, italic)) font = v;
        if (op.kind == RichOpKind::Bold) bold_active_ = true;
        else italic_active_ = true;
        return true;
    }
    case RichOpKind::Font: {
        // A record without a font changes nothing and is not pushed.
        NamedFont rec;
        if (!fonts_ || !fonts_->Get(op.font_index, &rec) || !rec.normal) return true;
        stack_.push_back({op.kind, 0, font, record});
        font = rec.normal;
        // After a switch, later bold and italic ops take this record's variants.
        record = op.font_index;
        return true;
    }
    case RichOpKind::Pop: {
        if (stack_.empty()) return true;
        const Saved sv = stack_.back();
        stack_.pop_back();
        switch (sv.kind) {
        case RichOpKind::TextColor: text = sv.color; break;
        case RichOpKind::BackColor: background = sv.color; break;
        case RichOpKind::Bold: bold_active_ = false; font = sv.font; break;
        case RichOpKind::Italic: italic_active_ = false; font = sv.font; break;
        case RichOpKind::Font: font = sv.font; record = sv.record; break;
        default: break;
        }
        return true;
    }
    case RichOpKind::Text:
    case RichOpKind::LineBreak:
    case RichOpKind::LineBackground:
        break;
    }
    // False marks ops that change no style (text, breaks, line backgrounds), which the caller must
    // handle itself; every style op returns true, even when it changed nothing.
    return false;
}

}  // namespace pv::ui
