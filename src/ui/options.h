// Option strings: windows and controls are described by keywords found
// anywhere in a text, ignoring case, as plain substrings ("HIDDEN" and
// "hidden" are the same; "hidden" also contains "hide"). A keyword is switched
// off by misspelling it ("xocaption", "rexsizeable").
#pragma once

#include <string>
#include <string_view>

namespace pv::ui {

// True when keyword occurs anywhere in options, ignoring case.
bool HasKeyword(std::string_view options, std::string_view keyword);
// Offset of the first occurrence (ignoring case), or npos.
size_t FindKeyword(std::string_view options, std::string_view keyword);

// The control or window name given with "name=", "n=", "name " or "n "
// (tried in that order). The keyword must start a word (text start, blank
// or comma before it), so "radiobutton hidden" names nothing. The name runs
// to the next comma or control character, at most 198 characters. Empty when
// none.
std::string ParseName(std::string_view options);

// "transparent", optionally "=N" and then "/M" or "/hot=M".
struct TransparentLevels {
    bool present = false;
    int level = -1;   // N, -1 when not given
    int second = -1;  // M, -1 when not given
};
TransparentLevels ParseTransparent(std::string_view options);

// A number after "keyword" and an optional "=" ("Position=3"); fallback when
// the keyword is absent or no digits follow.
int ParseKeywordNumber(std::string_view options, std::string_view keyword, int fallback);

// Border kinds of windows: the last of "border" 1, "raised" 2, "recessed" 3,
// "depressed" 3, "sunken" 4, "noborder" 5, "noborder2" 6 found, tested in
// that order; 0 when none.
int ParseBorderKind(std::string_view options);

// The keyword flags of OpenWindow.
struct WindowOptions {
    bool innersize = false;
    bool child = false;
    int border = 0;
    bool hidden = false;
    bool nosysmenu = false;
    bool nocaption = false;
    bool toolwindow = false;
    bool noowner = false;
    bool nocursor = false;
    bool maximize = false;
    bool resizeable = false;
    bool nosizing = false;
    bool notitle = false;
    bool textonly = false;
    TransparentLevels transparent;
    bool asdialog = false;
    bool initial = false;
    bool default_colors = false;
    bool default_font = false;
    bool notaskbar = false;
    bool noclose = false;
    bool noscrollbar = false;
    std::string name;
};
WindowOptions ParseWindowOptions(std::string_view options);

}  // namespace pv::ui
