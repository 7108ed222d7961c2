/*
 * Runs the tutorial panel as two windows: the list with its buttons, and a detail view to its
 * right. RunTutorialWindow builds the controls, fills the list from the TutorialList and then
 * polls for events until "Return" or a close request. Each time the selection changes it calls
 * DrawDetail, which lays out the tutorial's texts with Wrap and Plain and scales its preview
 * picture into a fixed box. "Go to Selected Tutorial" or a double-click turns the selected
 * tutorial and the ServiceConfig into an address for openUrl, and only the openings that succeed
 * are counted. TutorialDetailLines returns the same texts as a list of lines and draws nothing.
 */
#include "app/windows/tutorial_window.h"

#include <algorithm>

#include "app/panels/panel_look.h"

namespace pv::app {

namespace {

namespace plat = platform;
using ui::WindowId;

// Client sizes in pixels of the list window, the detail view and the box the preview picture is
// fitted into (420 wide, leaving 20 pixels of margin on each side of the 460-wide view).
constexpr int kWidth = 304, kHeight = 341;
constexpr int kDetailWidth = 460, kDetailHeight = 560;
constexpr int kPreviewWidth = 420, kPreviewHeight = 240;

// Splits a text into lines that fit `width` pixels in the window's font.
std::vector<std::string> Wrap(ui::WindowManager& wm, WindowId w, const std::string& text, int width) {
    // Each '\n' starts a paragraph, and words are added to the current line while the measured
    // result fits; a paragraph with no words still gives one empty line.
    std::vector<std::string> lines;
    size_t start = 0;
    // Using <= lets a text that ends in '\n' produce a final empty line, and lets an empty text
    // produce one empty line.
    while (start <= text.size()) {
        const size_t nl = text.find('\n', start);
        const std::string para = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        std::string line;
        size_t i = 0;
        while (i < para.size()) {
            size_t j = para.find(' ', i);
            if (j == std::string::npos) j = para.size();
            const std::string word = para.substr(i, j - i);
            const std::string trial = line.empty() ? word : line + " " + word;
            int tw = 0, th = 0;
            wm.MeasureText(w, trial, &tw, &th);
            // A line is only pushed when it already holds a word, so a word wider than `width` is
            // kept whole on a line of its own instead of looping.
            if (tw > width && !line.empty()) {
                lines.push_back(line);
                line = word;
            } else {
                line = trial;
            }
            // Steps past the space; at the paragraph's end this makes i one past the size, which
            // ends the loop.
            i = j + 1;
        }
        lines.push_back(line);
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return lines;
}

// Braces would be read as colour markup: show them as they are typed.
std::string Plain(const std::string& s) {
    // Drops every brace, so a tutorial's text cannot start or end markup in DrawRichText.
    std::string out;
    for (char c : s)
        if (c != '{' && c != '}') out += c;
    return out;
}

void DrawDetail(ui::WindowManager& wm, WindowId d, const net::Tutorial* t) {
    wm.ClearWindow(d, kPanelBackground);
    wm.SetBackgroundMode(d, false);
    if (!t) {
        wm.SetFont(d, kPanelFontSpec);
        wm.SetColors(d, kPanelText, plat::kNoColor);
        wm.SetTextCursor(d, 20, 20);
        wm.DrawRichText(d, "Select a tutorial in the list to see its description.");
        wm.Present(d);
        return;
    }
    int y = 14;
    // Draws the text wrapped to the view width minus 40 at x 20, moving y down one line height per
    // line and then by `gap`; once y passes kDetailHeight - 20 the remaining lines and the gap are
    // left out.
    auto line = [&](const std::string& font, ui::Color colour, const std::string& text, int gap = 4) {
        wm.SetFont(d, font);
        wm.SetColors(d, colour, plat::kNoColor);
        for (const std::string& l : Wrap(wm, d, text, kDetailWidth - 40)) {
            if (y > kDetailHeight - 20) return;
            wm.SetTextCursor(d, 20, y);
            wm.DrawRichText(d, l);
            y += wm.LineHeight(d);
        }
        y += gap;
    };
    // A tutorial without a detail title shows its list title.
    const std::string title = t->title.empty() ? t->list_title : t->title;
    line("BigFont2", ui::Rgb(255, 255, 255), Plain(title));
    if (!t->subtitle.empty()) line(kPanelFontSpec, ui::Rgb(220, 220, 128), Plain(t->subtitle));
    if (!t->level.empty()) line(kPanelFontSpec, kPanelText, "Experience Level: " + Plain(t->level));
    y += 6;
    if (!t->picture.empty()) {
        const int pw = t->picture.width(), ph = t->picture.height();
        // The scale never enlarges: an 840x300 picture gives min(1, 0.5, 0.8) = 0.5, so it is
        // drawn at 420x150, and any side that would shrink to 0 stays at 1 pixel.
        const double s = std::min({1.0, double(kPreviewWidth) / pw, double(kPreviewHeight) / ph});
        const int w = std::max(1, int(pw * s)), h = std::max(1, int(ph * s));
        // Centres the picture across the preview box, which starts at x 20.
        const int x = 20 + (kPreviewWidth - w) / 2;
        // An unscaled picture is copied as is; a smaller one is stretched from its full pw x ph
        // source.
        if (w == pw && h == ph) wm.DrawPixels(d, x, y, w, h, t->picture.Data());
        else wm.DrawPixelsStretched(d, x, y, w, h, t->picture.Data(), pw, ph);
        y += h + 10;
    } else {
        wm.SetFont(d, kPanelFontSpec);
        wm.SetTextCursor(d, 20, y);
        wm.DrawRichText(d, kTutorialPreviewMissing);
        y += wm.LineHeight(d) + 10;
    }
    if (!t->photo_credit.empty()) line("ProgramDefaultSmallNormalItalic", kPanelText, Plain(t->photo_credit), 8);
    line(kPanelFontSpec, ui::Rgb(230, 230, 230), Plain(t->list_desc), 8);
    if (!t->topics.empty()) line(kPanelFontSpec, kPanelText, "Topics: " + Plain(t->topics), 8);
    if (!t->news.empty()) line(kPanelFontSpec, ui::Rgb(150, 200, 255), Plain(t->news));
    wm.Present(d);
}

}  // namespace

// Follows DrawDetail's order up to the description: the topics and news lines are not included,
// and the missing-preview text stands in only when there is no picture.
std::vector<std::string> TutorialDetailLines(const net::Tutorial& t) {
    std::vector<std::string> lines;
    lines.push_back(Plain(t.title.empty() ? t.list_title : t.title));
    if (!t.subtitle.empty()) lines.push_back(Plain(t.subtitle));
    if (!t.level.empty()) lines.push_back("Experience Level: " + Plain(t.level));
    if (t.picture.empty()) lines.push_back(kTutorialPreviewMissing);
    if (!t.photo_credit.empty()) lines.push_back(Plain(t.photo_credit));
    lines.push_back(Plain(t.list_desc));
    return lines;
}

int RunTutorialWindow(ui::WindowManager& wm, WindowId owner, const net::TutorialList& list,
                      const net::ServiceConfig& config, const TutorialWindowCallbacks& cb) {
    PrepareDarkPanelLook(wm);
    // The font is added once and reused when the panel opens again.
    if (wm.FindFont("Arial13Normal") < 0) wm.AddFont("Arial13Normal", "Arial,13,bold");
    const WindowId w = wm.OpenWindow(owner, cb.x, cb.y, kWidth, kHeight, "Tutorials",
                                     "nosysmenu innersize toolwindow xocaption hidden noclose name=TutorialWindow");
    // Without the list window nothing can run and no tutorial was opened. A missing detail window
    // is tolerated: every use of d below is guarded.
    if (!w) return 0;
    PanelWindow keep(wm, w);
    const WindowId d = wm.OpenWindow(owner, cb.x + kWidth + 12, cb.y, kDetailWidth, kDetailHeight, "Tutorial",
                                     "nosysmenu innersize toolwindow hidden noclose name=TutorialDetail");
    PanelWindow keep_detail(wm, d);

    // Automatic presenting is turned off so the whole panel appears with the Present at 382.
    wm.SetAutoPresent(w, false);
    wm.ClearWindow(w, kPanelBackground);
    wm.SetBackgroundMode(w, false);
    wm.SetFont(w, kPanelFontSpec);
    wm.SetColors(w, kPanelText, plat::kNoColor);
    wm.SetTextCursor(w, 10, 10);
    wm.DrawRichText(w, "{r}Available Tutorials{/}");
    wm.SetFont(w, "Arial13Normal");
    wm.SetColors(w, kPanelText, ui::Rgb(30, 30, 30));
    const WindowId items = wm.AddListBox(w, 10, 30, 284, 200, "recessed scrollbars name=TutorialList");
    wm.SetColors(w, kPanelText, kPanelBackground);
    wm.SetFont(w, kPanelFontSpec);
    const WindowId instructions =
        wm.AddButton(w, 10, 240, 0, 0, "Show Instructions  ", "oldxstyle checkbox name=TutorialInstructions");
    wm.SetFont(w, "programdefaultsmallnormal");
    const WindowId tips = wm.AddButton(w, 204, 240, 90, 20, "Usage Tips", "name=TutorialUsageTips");
    wm.SetFont(w, kPanelFontSpec);
    const WindowId go = wm.AddButton(w, 10, 272, 284, 26, "Go to Selected Tutorial", "name=TutorialGo");
    const WindowId back = wm.AddButton(w, 10, 304, 284, 26, "Return", "name=TutorialReturn");
    // Both help controls are greyed when there is no help callback; the loop also checks the
    // callback before calling it.
    if (!cb.show_popup_help) {
        wm.EnableButton(tips, false);
        wm.EnableButton(instructions, false);
    }
    for (const net::Tutorial& t : list.items) wm.AddListItem(items, Plain(t.list_title));
    // The first tutorial starts selected; an empty list leaves nothing selected and "Go to
    // Selected Tutorial" greyed.
    int selected = list.items.empty() ? -1 : 0;
    if (selected >= 0) wm.SetListSelection(items, selected);
    wm.EnableButton(go, selected >= 0);
    wm.Present(w);
    wm.ShowWindowById(w);
    if (d) {
        wm.SetAutoPresent(d, false);
        DrawDetail(wm, d, selected >= 0 ? &list.items[size_t(selected)] : nullptr);
        wm.ShowWindowById(d);
    }
    wm.BringToFront(w);
    // The results are discarded: these calls only clear any press, selection or close request left
    // pending, so the first pass of the loop sees only new events.
    for (WindowId b : {instructions, tips, go, back}) wm.WasPressed(b);
    wm.HasListSelection(items);
    wm.IsCloseRequested(w);
    // The poll timer makes WaitForEvents return at least every kPanelPollMs even when nothing is
    // clicked.
    wm.StartTimer(w, kPanelPollTimer, kPanelPollMs);

    int opened = 0;
    for (;;) {
        // The loop ends when waiting fails or the window is gone, as well as on a close request or
        // "Return".
        if (!wm.WaitForEvents(w, "AnyButton,AnyListBox,CloseWindow,AnyTimer") || !wm.IsAlive(w)) break;
        if (wm.IsCloseRequested(w) || wm.WasPressed(back)) break;
        if (wm.HasListSelection(items)) {
            const int picked = wm.GetListSelection(items);
            // An index outside the list, or a repeat of the current selection, causes no redraw.
            if (picked >= 0 && size_t(picked) < list.items.size() && picked != selected) {
                selected = picked;
                if (d) DrawDetail(wm, d, &list.items[size_t(selected)]);
            }
        }
        if (wm.WasPressed(tips) && cb.show_popup_help) cb.show_popup_help(kTutorialTipsPopup, kPopupUserRequest);
        // Instructions open only when the press leaves the box checked, and without waiting, so
        // the panel keeps running while they are shown.
        if (wm.WasPressed(instructions) && cb.show_popup_help && wm.IsChecked(instructions))
            cb.show_popup_help(kTutorialInstructionsPopup, kPopupUserRequest | kPopupNoWait);
        if ((wm.WasPressed(go) || wm.WasListDoubleClicked(items)) && selected >= 0) {
            const auto url = net::TutorialBrowserUrl(list.items[size_t(selected)], config);
            // An opening counts only when an address was built, openUrl is set and it reports
            // success; otherwise the message says whether the address or the browser start failed.
            if (url && cb.openUrl && cb.openUrl(*url)) {
                ++opened;
            } else {
                plat::ShowMessageBox(wm.GetWindowHandle(w),
                                     url ? "The web browser could not be started." :
                                           "This tutorial has no valid web address.",
                                     "Tutorials", plat::mb::Ok | plat::mb::IconInformation);
            }
        }
    }
    // The timer is stopped before returning so it does not keep firing into the closed panel.
    wm.StopTimer(w, kPanelPollTimer);
    return opened;
}

}  // namespace pv::app
