/*
 * Parses option strings by case-insensitive plain-substring search that always starts at the
 * text's beginning, so a keyword counts wherever it appears, even inside another word. The value
 * readers then skip blanks, an optional '=' and a signed integer that follow the keyword's end.
 * ParseWindowOptions gathers every flag, the border kind, the transparency levels and the name
 * into one struct. The queries don't depend on each other, so order matters only inside
 * ParseBorderKind, where later hits overwrite earlier ones.
 */
#include "ui/options.h"

namespace pv::ui {
namespace {

// Lowers ASCII letters only; every other byte must match exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

size_t FindFrom(std::string_view text, std::string_view keyword, size_t from) {
    // An empty keyword matches nothing rather than everywhere, and a keyword longer than the text
    // cannot fit.
    if (keyword.empty() || keyword.size() > text.size()) return std::string_view::npos;
    // A start offset must leave room for the whole keyword, so a `from` past the text simply
    // yields npos.
    for (size_t i = from; i + keyword.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < keyword.size() && Lower(text[i + k]) == Lower(keyword[k])) ++k;
        if (k == keyword.size()) return i;
    }
    return std::string_view::npos;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads an optional sign and digits at pos; false when there are no digits.
bool ReadInt(std::string_view s, size_t& pos, int& value) {
    size_t p = pos;
    bool negative = false;
    if (p < s.size() && (s[p] == '-' || s[p] == '+')) {
        negative = s[p] == '-';
        ++p;
    }
    if (p >= s.size() || !IsDigit(s[p])) return false;
    long long v = 0;
    while (p < s.size() && IsDigit(s[p])) {
        // Extra digits are still consumed, but once v reaches a billion they are no longer
        // accumulated, which keeps the long long accumulator bounded.
        if (v < 1000000000) v = v * 10 + (s[p] - '0');
        ++p;
    }
    // The position only advances on success, so a failed read leaves the caller's offset where it
    // was.
    value = int(negative ? -v : v);
    pos = p;
    return true;
}

void SkipBlanks(std::string_view s, size_t& pos) {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
}

}  // namespace

size_t FindKeyword(std::string_view options, std::string_view keyword) { return FindFrom(options, keyword, 0); }

bool HasKeyword(std::string_view options, std::string_view keyword) {
    return FindKeyword(options, keyword) != std::string_view::npos;
}

std::string ParseName(std::string_view options) {
    for (std::string_view key : {std::string_view("name="), std::string_view("n="), std::string_view("name "),
                                 std::string_view("n ")}) {
        size_t from = 0;
        for (;;) {
            size_t at = FindFrom(options, key, from);
            if (at == std::string_view::npos) break;
            from = at + 1;
            // A hit inside a word is skipped and the search resumes one character later, so
            // "sign=x" (where "n=" follows 'g') names nothing.
            if (at > 0 && options[at - 1] != ' ' && options[at - 1] != ',' && options[at - 1] != '\t') continue;
            size_t p = at + key.size();
            size_t end = p;
            // The name stops at a comma or any control character (tab included) but keeps spaces,
            // so "name=My Panel,hidden" gives "My Panel".
            while (end < options.size() && options[end] != ',' && static_cast<unsigned char>(options[end]) >= ' ')
                ++end;
            std::string name(options.substr(p, end - p));
            if (name.size() > 198) name.resize(198);
            return name;
        }
    }
    return {};
}

TransparentLevels ParseTransparent(std::string_view options) {
    TransparentLevels t;
    size_t at = FindKeyword(options, "transparent");
    if (at == std::string_view::npos) return t;
    t.present = true;
    // 11 is the length of "transparent", so p starts just after the keyword.
    size_t p = at + 11;
    SkipBlanks(options, p);
    if (p < options.size() && options[p] == '=') {
        ++p;
        SkipBlanks(options, p);
        int v;
        if (ReadInt(options, p, v)) t.level = v;
    }
    SkipBlanks(options, p);
    if (p < options.size() && options[p] == '/') {
        ++p;
        SkipBlanks(options, p);
        // Cutting the text at p+3 and demanding the hit at p lets "hot" match, ignoring case, only
        // right at p; for example, "transparent=128/hot=200" gives level 128 and second 200, and
        // "transparent/50" gives level -1 and second 50.
        if (FindFrom(options.substr(0, p + 3), "hot", p) == p) p += 3;
        SkipBlanks(options, p);
        if (p < options.size() && options[p] == '=') ++p;
        SkipBlanks(options, p);
        int v;
        if (ReadInt(options, p, v)) t.second = v;
    }
    return t;
}

int ParseKeywordNumber(std::string_view options, std::string_view keyword, int fallback) {
    size_t at = FindKeyword(options, keyword);
    if (at == std::string_view::npos) return fallback;
    size_t p = at + keyword.size();
    SkipBlanks(options, p);
    if (p < options.size() && options[p] == '=') ++p;
    SkipBlanks(options, p);
    int v;
    return ReadInt(options, p, v) ? v : fallback;
}

int ParseBorderKind(std::string_view options) {
    // Each test overwrites the previous one, and the keywords contain one another: "noborder2"
    // also contains "noborder" and "border" and ends at 6, while "noborder" alone ends at 5.
    int kind = 0;
    if (HasKeyword(options, "border")) kind = 1;
    if (HasKeyword(options, "raised")) kind = 2;
    if (HasKeyword(options, "recessed")) kind = 3;
    if (HasKeyword(options, "depressed")) kind = 3;
    if (HasKeyword(options, "sunken")) kind = 4;
    if (HasKeyword(options, "noborder")) kind = 5;
    if (HasKeyword(options, "noborder2")) kind = 6;
    return kind;
}

WindowOptions ParseWindowOptions(std::string_view o) {
    WindowOptions w;
    w.innersize = HasKeyword(o, "innersize");
    w.child = HasKeyword(o, "child");
    w.border = ParseBorderKind(o);
    w.hidden = HasKeyword(o, "hidden") || HasKeyword(o, "hide");
    w.nosysmenu = HasKeyword(o, "nosysmenu");
    w.nocaption = HasKeyword(o, "nocaption");
    w.toolwindow = HasKeyword(o, "toolwindow");
    w.noowner = HasKeyword(o, "noowner");
    w.nocursor = HasKeyword(o, "nocursor");
    w.maximize = HasKeyword(o, "maximize");
    w.resizeable = HasKeyword(o, "resizeable");
    w.nosizing = HasKeyword(o, "nosizing");
    w.notitle = HasKeyword(o, "notitle");
    w.textonly = HasKeyword(o, "textonly");
    w.transparent = ParseTransparent(o);
    // For windows, a missing second level becomes 255, while a missing first level stays -1.
    if (w.transparent.present && w.transparent.second < 0) w.transparent.second = 255;
    w.asdialog = HasKeyword(o, "asdialog");
    w.initial = HasKeyword(o, "initial");
    // "usedefaultcolors" contains "defaultcolors", and matching ignores case, so the second test
    // alone would catch both spellings; the same holds for the font pair.
    w.default_colors = HasKeyword(o, "usedefaultcolors") || HasKeyword(o, "defaultColors");
    w.default_font = HasKeyword(o, "usedefaultfont") || HasKeyword(o, "defaultfont");
    w.notaskbar = HasKeyword(o, "notaskbar");
    w.noclose = HasKeyword(o, "noclose");
    w.noscrollbar = HasKeyword(o, "noscrollbar");
    w.name = ParseName(o);
    return w;
}

}  // namespace pv::ui
