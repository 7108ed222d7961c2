// The keys the program relies on; the generator refuses to write a theme
// that lacks one of them.
#include "kit.h"

namespace mt {

namespace {

// Appends the key only when the store lacks it, so the result lists the missing keys in the order
// the checks run and stays empty when every key is present.
void Need(const Output& o, std::vector<std::string>& missing, const std::string& key) {
    if (!o.HasKey(key)) missing.push_back(key);
}

}  // namespace

// Builds the theme's missing-key list by expanding fixed name patterns; an empty result lets the
// theme be written.
std::vector<std::string> MissingThemeKeys(const Output& t) {
    std::vector<std::string> m;
    const char* frame[] = {"UPPERLEFT", "UPPERRIGHT", "UPPERSTRIP", "MIDDLELEFT", "MIDDLERIGHT", "MIDDLESAMPLE",
                           "LOWERLEFT", "LOWERRIGHT", "LOWERSTRIP", "TOPLEFT", "TOPRIGHT", "TOPSTRIP"};
    // The control window needs all twelve frame parts.
    for (int i = 0; i < 12; ++i) Need(t, m, std::string("CONTROLTHEMEWINDOW:") + frame[i]);
    // The rail window checks only the first nine names, so TOPLEFT, TOPRIGHT and TOPSTRIP are
    // never required for it.
    for (int i = 0; i < 9; ++i) Need(t, m, std::string("RAILTHEMEWINDOW:") + frame[i]);
    for (const char* k : {"HANDLEBASE", "HANDLEMASK", "HANDLEHIGHBASE", "HANDLEHIGHMASK", "HANDLETARGETZONEX",
                          "THEMEWINDOWBACKGROUNDS:BACKGROUND1", "THEMEWINDOWBACKGROUNDS:BACKGROUND2", "BASEMASKS:MASK1"})
        Need(t, m, std::string("CONTROLTHEMESLIDER:") + k);
    // Styles 0 to 25 inclusive give 26 × 6 = 156 check box keys, such as
    // CONTROLTHEMECHECKBOX:STYLE3:BASEDISABLED.
    for (int s = 0; s <= 25; ++s)
        for (const char* k : {"BASENORMAL", "BASENORMALHIGH", "BASECHECKED", "BASECHECKEDHIGH", "BASEDISABLED",
                              "BASEDISABLEDCHECKED"})
            Need(t, m, "CONTROLTHEMECHECKBOX:STYLE" + std::to_string(s) + ":" + k);
    // Tracks 0 to 33 inclusive, with eleven keys each, give 374 slider keys.
    for (int s = 0; s <= 33; ++s)
        for (const char* k : {"CLIENTBASE", "WINDOWOFFSETX", "WINDOWOFFSETY", "ZEROX", "ZEROY", "SLIDERWIDTH",
                              "THEMEWINDOWBACKGROUND", "BASEMASK", "DISABLETEMPLATE", "VERTICAL", "THEMERELATIVE"})
            Need(t, m, "CONTROLTHEMESLIDER:TRACK" + std::to_string(s) + ":" + k);
    // Shared by the numbered plates and the combo button below, so a name added here is required
    // of both.
    const char* parts[] = {"LEFTNORMAL", "LEFTHIGH", "LEFTPRESSED", "STRIPNORMAL", "STRIPHIGH", "STRIPPRESSED",
                           "RIGHTNORMAL", "RIGHTHIGH", "RIGHTPRESSED", "TEXTBMPTOP"};
    // Only plates 0, 1, 5 and 34 are checked; each needs 10 base parts, 9 label colour keys and a
    // label font, 20 keys in all.
    for (int f : {0, 1, 5, 34}) {
        const std::string k = "CONTROLTHEMEBUTTON:PLATE" + std::to_string(f) + ":";
        for (const char* p : parts) Need(t, m, k + "BASE:" + p);
        // The colour name and channel are joined with no separator, giving keys such as
        // CONTROLTHEMEBUTTON:PLATE5:LABELDISABLEDBLUE.
        for (const char* c : {"LABEL", "LABELHIGH", "LABELDISABLED"})
            for (const char* ch : {"RED", "GREEN", "BLUE"}) Need(t, m, k + c + ch);
        Need(t, m, k + "LABELFONT");
    }
    for (const char* p : parts) Need(t, m, std::string("CONTROLTHEMEBUTTON:COMBO:BASE:") + p);
    // Picture numbers run 2 to 42 and 100 to 118: 41 + 19 = 60 buttons, each in four states, 240
    // keys; numbers 1 and 43 to 99 are not required.
    std::vector<int> pictures;
    for (int n = 2; n <= 42; ++n) pictures.push_back(n);
    for (int n = 100; n <= 118; ++n) pictures.push_back(n);
    for (int n : pictures)
        for (const char* s : {"NORMAL", "HIGH", "PRESSED", "DISABLED"})
            Need(t, m, "CONTROLTHEMEBUTTON:PICTURE" + std::to_string(n) + ":" + s);
    // Eleven named buttons, each needing the same four states as the numbered pictures.
    for (const char* r : {"QUESTIONTHEMEWINDOW", "RESETTHEMEWINDOW", "RAILNAVPLUS", "RAILNAVMINUS", "RAILNAVUNDOCK",
                          "CLICKFORMORE", "HIDETOOLBAR", "CLOSEMASK", "RAILVIEWORIGINAL", "RAILVIEWCURRENT",
                          "RAILVIEWUNCHANGED"})
        for (const char* s : {"NORMAL", "HIGH", "PRESSED", "DISABLED"})
            Need(t, m, std::string("CONTROLTHEMEBUTTON:") + r + ":" + s);
    // Eight combo styles, 0 to 7, each with 22 keys.
    for (int s = 0; s <= 7; ++s)
        for (const char* k : {"BUTTONTEXTFONT", "FONT", "BUTTONTEXTCOLORRED", "BUTTONTEXTCOLORGREEN",
                              "BUTTONTEXTCOLORBLUE", "TEXTCOLORRED", "TEXTCOLORGREEN", "TEXTCOLORBLUE",
                              "TEXTHIGHCOLORRED", "TEXTHIGHCOLORGREEN", "TEXTHIGHCOLORBLUE", "BGCOLORRED",
                              "BGCOLORGREEN", "BGCOLORBLUE", "BGHIGHCOLORRED", "BGHIGHCOLORGREEN", "BGHIGHCOLORBLUE",
                              "VERTICALTEXTOFFSET", "TEXTLEADING", "ADJUSTWINDOWWIDTH", "ADJUSTSTARTX", "ORIENTATION"})
            Need(t, m, "COMBOBOXSTRUCTURES:STYLE" + std::to_string(s) + ":" + k);
    // Decorations are numbered from 1, not 0, up to 38.
    for (int n = 1; n <= 38; ++n) Need(t, m, "CONTROLBITMAPS:DECORATION" + std::to_string(n));
    // Six group header keys, side and state joined directly, such as GROUPHEADER:LEFTHIGH.
    for (const char* side : {"LEFT", "RIGHT"})
        for (const char* s : {"NORMAL", "HIGH", "PRESSED"})
            Need(t, m, std::string("CONTROLTHEMEBUTTON:GROUPHEADER:") + side + s);
    // The plain and alternative group plates need the same seventeen keys.
    for (const char* g : {"GROUP", "GROUPALT"}) {
        for (const char* k : {"LEFTSTRIP", "RIGHTSTRIP", "BOTTOM", "BOTTOMRIGHT", "LEFTSTRIP2A", "RIGHTSTRIP2A",
                              "LEFTSTRIP2", "RIGHTSTRIP2", "BOTTOM2", "BOTTOMRIGHT2", "BASERED", "BASEGREEN",
                              "BASEBLUE", "BASERED2", "BASEGREEN2", "BASEBLUE2", "TITLEHEIGHT"})
            Need(t, m, std::string(g) + ":" + k);
    }
    for (const char* f : {"LEVELS", "REMOVECOLORCAST", "EQUALIZE", "CROP", "RESIZE", "ADDBORDER", "PRINT", "REDEYE",
                          "CLONEBRUSH", "DODGEANDBURN", "UNDOBRUSH", "SMARTLIGHT", "PROQUICKEDIT", "PROAUTOBALANCE",
                          "PHOTOGRAPHICTINT", "PROSATURATION", "SHARPENBLUR"})
        Need(t, m, std::string("CONTROLPLATES:") + f);
    // Each name is appended to TOOLBAR:TEXTWINDOW:, including the CLIENTBITMAP ones, giving keys
    // such as TOOLBAR:TEXTWINDOW:CLIENTBITMAP:UPPERLEFT.
    for (const char* k : {"CLIENTBITMAP:UPPERLEFT", "CLIENTBITMAP:LEFTSTRIP", "CLIENTBITMAP:RIGHTSTRIP",
                          "CLIENTBITMAP:BOTTOMLEFT", "TITLEHEIGHT", "BOTTOMPAD", "PARAGRAPHDISTANCE", "MARGIN",
                          "TOPMARGIN", "TITLEFONT", "TEXTFONT", "TITLEFGRED", "TITLEFGGREEN", "TITLEFGBLUE",
                          "TITLEBGRED", "TITLEBGGREEN", "TITLEBGBLUE", "TEXTFGRED", "TEXTFGGREEN", "TEXTFGBLUE",
                          "TEXTBGRED", "TEXTBGGREEN", "TEXTBGBLUE"})
        Need(t, m, std::string("TOOLBAR:TEXTWINDOW:") + k);
    // These keys are checked exactly as written, with no prefix added.
    for (const char* k : {"PLEASEWAIT", "PLEASEWAITLOGO", "LOADINGBAR", "LOADINGTEMPLATE", "STARTSCREEN:BACKGROUND",
                          "STARTSCREEN:COUNT"})
        Need(t, m, k);
    // Start screen areas 1 to 6, each needing position, size, command and two pictures.
    for (int a = 1; a <= 6; ++a)
        for (const char* k : {"X", "Y", "WIDTH", "HEIGHT", "COMMAND", "NORMAL", "HOVER"})
            Need(t, m, "STARTSCREEN:AREA" + std::to_string(a) + ":" + k);
    return m;
}

// The help store is checked only for these five keys, in the same way as the theme.
std::vector<std::string> MissingHelpKeys(const Output& h) {
    std::vector<std::string> m;
    for (const char* k : {"MISC:REDBULLET", "MISC:POPUPTEXTURE", "MISC:HELPWINDOWPLATE", "HTMLFILES:HTMLREFERENCE",
                          "HTMLFILES:FILENAME"})
        Need(h, m, k);
    return m;
}

}  // namespace mt
