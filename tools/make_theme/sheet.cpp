// Contact sheets: every picture with its key names, and a mock panel put
// together from the pieces the way the themed widgets combine them.
#include "kit.h"

#include <QLinearGradient>

#include <cmath>

namespace mt {

namespace {

// Scans every output's sheet entries and every key of each entry in order, and returns the first
// image whose key matches, or nullptr. The pointer refers into the output's sheet, so it is only
// good while that sheet is unchanged.
const QImage* Find(const std::vector<const Output*>& outs, const std::string& key) {
    for (const Output* o : outs)
        for (const SheetEntry& e : o->Sheet())
            for (const std::string& k : e.keys)
                if (k == key) return &e.image;
    return nullptr;
}

// Returns a copy. A missing key yields an 8x8 magenta square, so a gap shows up on the sheet
// instead of stopping the run.
QImage Get(const std::vector<const Output*>& outs, const std::string& key) {
    const QImage* i = Find(outs, key);
    return i ? *i : NewImage(8, 8, Qt::magenta);
}

void Tile(QPainter& p, const QImage& img, const QRect& r) {
    // A zero-sized image would make the step below 0 and loop forever, so such images are skipped.
    if (img.isNull() || img.width() == 0 || img.height() == 0) return;
    // save and restore keep the caller's clip and other state unchanged.
    p.save();
    p.setClipRect(r);
    // QRect's bottom() and right() are inclusive, hence <=. Tiles that overrun r are cut by the
    // clip.
    for (int y = r.top(); y <= r.bottom(); y += img.height())
        for (int x = r.left(); x <= r.right(); x += img.width()) p.drawImage(x, y, img);
    p.restore();
}

// Frame from its nine pieces: corners as they are, edges tiled.
void DrawFrame(QPainter& p, const std::vector<const Output*>& o, const std::string& f, const QRect& r, bool top) {
    // top picks the TOP* key names for the first row, otherwise UPPER*. For example, f
    // "CONTROLTHEMEWINDOW:" with top true reads CONTROLTHEMEWINDOW:TOPLEFT.
    const QImage ul = Get(o, f + (top ? "TOPLEFT" : "UPPERLEFT")), ur = Get(o, f + (top ? "TOPRIGHT" : "UPPERRIGHT"));
    const QImage us = Get(o, f + (top ? "TOPSTRIP" : "UPPERSTRIP"));
    const QImage ml = Get(o, f + "MIDDLELEFT"), mr = Get(o, f + "MIDDLERIGHT"), ms = Get(o, f + "MIDDLESAMPLE");
    const QImage ll = Get(o, f + "LOWERLEFT"), lr = Get(o, f + "LOWERRIGHT"), ls = Get(o, f + "LOWERSTRIP");
    // The interior is filled with the bottom-left pixel of MIDDLESAMPLE before any edge is drawn.
    p.fillRect(r, ms.pixelColor(0, ms.height() - 1));
    p.drawImage(r.left(), r.top(), ul);
    // right() + 1 is the exclusive right edge. For the panel at x 20, 254 wide, right() is 273, so
    // a 10-pixel corner lands at x 264.
    p.drawImage(r.right() + 1 - ur.width(), r.top(), ur);
    // Each edge fills only the span between its two corners. The lower row is placed so that its
    // last pixel row is r.bottom().
    Tile(p, us, QRect(r.left() + ul.width(), r.top(), r.width() - ul.width() - ur.width(), us.height()));
    Tile(p, ml, QRect(r.left(), r.top() + ul.height(), ml.width(), r.height() - ul.height() - ll.height()));
    Tile(p, mr, QRect(r.right() + 1 - mr.width(), r.top() + ur.height(), mr.width(), r.height() - ur.height() - lr.height()));
    p.drawImage(r.left(), r.bottom() + 1 - ll.height(), ll);
    p.drawImage(r.right() + 1 - lr.width(), r.bottom() + 1 - lr.height(), lr);
    Tile(p, ls, QRect(r.left() + ll.width(), r.bottom() + 1 - ls.height(), r.width() - ll.width() - lr.width(), ls.height()));
}

void DrawGroup(QPainter& p, const std::vector<const Output*>& o, const std::string& g, const QRect& r,
               const QString& title, bool header) {
    // No bottom-left corner is read: the bottom strip starts at r.left(), and only BOTTOMRIGHT
    // gets a corner image.
    const QImage ls = Get(o, g + ":LEFTSTRIP"), rs = Get(o, g + ":RIGHTSTRIP"), b = Get(o, g + ":BOTTOM");
    const QImage br = Get(o, g + ":BOTTOMRIGHT"), ls2 = Get(o, g + ":LEFTSTRIP2A"), rs2 = Get(o, g + ":RIGHTSTRIP2A");
    // The plate colour comes from the top-right pixel of LEFTSTRIP and the title band colour from
    // that of LEFTSTRIP2A.
    const QColor plate = ls.pixelColor(ls.width() - 1, 0), band = ls2.pixelColor(ls2.width() - 1, 0);
    const int th = 20;
    p.fillRect(r, plate);
    // The band is drawn first, then a 1-pixel dark top edge over its first row, which is why the
    // band strips start at top + 1 and are th - 1 high.
    p.fillRect(QRect(r.left(), r.top(), r.width(), th), band);
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), pal::kEdgeDark);
    Tile(p, ls2, QRect(r.left(), r.top() + 1, ls2.width(), th - 1));
    Tile(p, rs2, QRect(r.right() + 1 - rs2.width(), r.top() + 1, rs2.width(), th - 1));
    Tile(p, ls, QRect(r.left(), r.top() + th, ls.width(), r.height() - th - b.height()));
    Tile(p, rs, QRect(r.right() + 1 - rs.width(), r.top() + th, rs.width(), r.height() - th - br.height()));
    Tile(p, b, QRect(r.left(), r.bottom() + 1 - b.height(), r.width() - br.width(), b.height()));
    p.drawImage(r.right() + 1 - br.width(), r.bottom() + 1 - br.height(), br);
    p.setFont(SansFont(13, true));
    p.setPen(pal::kText);
    // The title box is 40 pixels narrower than the group, keeping it clear of the header buttons
    // at the right.
    p.drawText(QRect(r.left() + 8, r.top(), r.width() - 40, th), Qt::AlignLeft | Qt::AlignVCenter, title);
    if (header) {
        const QImage hr = Get(o, "CONTROLTHEMEBUTTON:GROUPHEADER:RIGHTNORMAL");
        const QImage hl = Get(o, "CONTROLTHEMEBUTTON:GROUPHEADER:LEFTNORMAL");
        // The right header image sits flush with the group's right edge, and the left one directly
        // before it.
        p.drawImage(r.right() + 1 - hr.width(), r.top(), hr);
        p.drawImage(r.right() + 1 - hr.width() - hl.width(), r.top(), hl);
    }
}

void DrawSlider(QPainter& p, const std::vector<const Output*>& o, int style, int x, int y, int value, int steps,
                const QString& caption, bool hot) {
    // Builds the track image, blends it over the background through the mask, writes the caption
    // and value onto it, blends the handle in at the position given by value and steps, then draws
    // the result at x + OffsetX(style), y + kOffsetY.
    const std::string k = "CONTROLTHEMESLIDER:TRACK" + std::to_string(style) + ":";
    // The track as the slider composes it: CLIENTBASE over the shared
    // background through the shared mask (255 shows CLIENTBASE).
    QImage track = Get(o, k + "CLIENTBASE").convertToFormat(QImage::Format_RGB32);
    {
        // Styles 12, 13 and 29 and above take BACKGROUND2; every other style takes BACKGROUND1.
        const bool panel_bg = style == 12 || style == 13 || style >= 29;
        const QImage bg = Get(o, std::string("CONTROLTHEMESLIDER:THEMEWINDOWBACKGROUNDS:BACKGROUND") + (panel_bg ? "2" : "1"));
        const QImage mask = Get(o, "CONTROLTHEMESLIDER:BASEMASKS:MASK1");
        for (int yy = 0; yy < track.height(); ++yy)
            for (int xx = 0; xx < track.width(); ++xx) {
                // The mask and the background are tiled with modulo. The mask's red channel is the
                // weight: for example, m 128 with track 200 over background 0 gives 128 * 200 /
                // 255 = 100.
                const int m = qRed(mask.pixel(xx % mask.width(), yy % mask.height()));
                const QRgb t = track.pixel(xx, yy), b = bg.pixel(xx % bg.width(), yy % bg.height());
                auto mix = [m](int tv, int bv) { return (m * tv + (255 - m) * bv) / 255; };
                track.setPixel(xx, yy, qRgb(mix(qRed(t), qRed(b)), mix(qGreen(t), qGreen(b)), mix(qBlue(t), qBlue(b))));
            }
    }
    {
        QPainter tp(&track);
        tp.setFont(SansFont(12));
        tp.setPen(hot ? QColor(255, 255, 255) : QColor(196, 200, 208));
        // The baseline is set 3 pixels above the font's ascent, so the glyph tops sit 3 pixels
        // higher than flush with row 0.
        tp.drawText(5, -3 + tp.fontMetrics().ascent(), caption);
        const QString v = QString::number(value);
        // The value is right-aligned 2 pixels from the track's end by measuring its advance width.
        tp.drawText(track.width() - tp.fontMetrics().horizontalAdvance(v) - 2, -3 + tp.fontMetrics().ascent(), v);
    }
    const QImage hb = Get(o, hot ? "CONTROLTHEMESLIDER:HANDLEHIGHBASE" : "CONTROLTHEMESLIDER:HANDLEBASE");
    const QImage hm = Get(o, hot ? "CONTROLTHEMESLIDER:HANDLEHIGHMASK" : "CONTROLTHEMESLIDER:HANDLEMASK");
    // Rounds kTrackWidth * value / steps. For example, 128 of 256 lands half a track width past
    // kZeroX.
    int hx = slider::kZeroX + int(std::nearbyint(double(slider::kTrackWidth) * value / steps));
    // The last step is pinned to the final track pixel. The clamp then catches any value at or
    // above steps.
    if (value == steps - 1) hx = slider::kZeroX + slider::kTrackWidth - 1;
    hx = std::min(hx, slider::kZeroX + slider::kTrackWidth - 1);
    // The handle image is centred on (hx, kZeroY).
    const int ox = hx - hb.width() / 2, oy = slider::kZeroY - hb.height() / 2;
    for (int yy = 0; yy < hb.height(); ++yy)
        for (int xx = 0; xx < hb.width(); ++xx) {
            const int tx = ox + xx, ty = oy + yy;
            // Handle pixels that fall outside the track image are skipped.
            if (tx < 0 || ty < 0 || tx >= track.width() || ty >= track.height()) continue;
            const int m = qRed(hm.pixel(xx, yy));
            const QRgb t = track.pixel(tx, ty), h = hb.pixel(xx, yy);
            // Here the mask works the other way round from the track mask: m 255 keeps the track
            // (tv * 256 / 256 plus hv / 256, which truncates to 0 for hv 200), and m 0 shows the
            // handle (200 from hv 200 over a track of 0).
            auto mix = [m](int tv, int hv) { return tv * (m + 1) / 256 + hv * (256 - m) / 256; };
            track.setPixel(tx, ty, qRgb(mix(qRed(t), qRed(h)), mix(qGreen(t), qGreen(h)), mix(qBlue(t), qBlue(h))));
        }
    p.drawImage(x + slider::OffsetX(style), y + slider::kOffsetY, track);
}

void DrawButton(QPainter& p, const std::vector<const Output*>& o, const std::string& fam, int x, int y, int w,
                const char* state, const QString& label, const QColor& ink, int font_px, bool bold) {
    // Keys follow CONTROLTHEMEBUTTON:<fam>:BASE:LEFT<state>, STRIP<state> and RIGHT<state>.
    const std::string k = "CONTROLTHEMEBUTTON:" + fam + ":BASE:";
    const QImage l = Get(o, k + "LEFT" + state), s = Get(o, k + "STRIP" + state), r = Get(o, k + "RIGHT" + state);
    p.drawImage(x, y, l);
    // Only the strip's first column is repeated. If w is less than the two caps together, the loop
    // draws nothing.
    for (int xx = x + l.width(); xx < x + w - r.width(); ++xx) p.drawImage(xx, y, s, 0, 0, 1, s.height());
    p.drawImage(x + w - r.width(), y, r);
    p.setFont(SansFont(font_px, bold));
    p.setPen(ink);
    // COMBO text is left-aligned with two leading spaces and kept out of the right cap. Other
    // families centre the label over the full width.
    p.drawText(QRect(x, y, fam == "COMBO" ? w - r.width() : w, l.height()),
               (fam == "COMBO" ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter,
               fam == "COMBO" ? "  " + label : label);
}

void DrawCheck(QPainter& p, const std::vector<const Output*>& o, int style, int x, int y, const char* state,
               const QString& label) {
    // The key is CONTROLTHEMECHECKBOX:STYLE<n>:<state>, for example STYLE1:BASECHECKED.
    const QImage img = Get(o, "CONTROLTHEMECHECKBOX:STYLE" + std::to_string(style) + ":" + state);
    p.drawImage(x, y, img);
    if (label.isEmpty()) return;
    p.setFont(SansFont(13));
    p.setPen(pal::kText);
    // The label box extends 4 pixels above and below the image, so the text is vertically centred
    // on it.
    p.drawText(QRect(x + img.width(), y - 4, 200, img.height() + 8), Qt::AlignLeft | Qt::AlignVCenter, label);
}

QImage MockPage(const std::vector<const Output*>& o) {
    // The positions below are fixed. WriteContactSheets crops regions of this page by matching
    // coordinates, so moving the panel, the rail or the strip means changing those crops too.
    QImage page = NewImage(1400, 760, pal::kDesk);
    QPainter p(&page);
    Antialias(p);
    p.setFont(SansFont(14, true));
    p.setPen(Qt::white);
    p.drawText(10, 20, "Mock-ups composed from the pieces (panel 254 wide, tool strip, wait and progress boxes)");
    // Panel.
    const QRect panel(20, 40, 254, 600);
    DrawFrame(p, o, "CONTROLTHEMEWINDOW:", panel, true);
    Tile(p, Get(o, "CONTROLPLATES:LEVELS"), panel.adjusted(10, 10, -10, -10));
    DrawGroup(p, o, "GROUP", QRect(30, 56, 234, 150), "Tone Adjustment", true);
    // Slider rows sit at the group top + 20 (band) + 6 and then every 32 pixels.
    DrawSlider(p, o, 0, 30, 56 + 20 + 6, 128, 256, "Brightness", false);
    DrawSlider(p, o, 10, 30, 56 + 20 + 38, 40, 201, "Gamma", true);
    DrawSlider(p, o, 26, 30, 56 + 20 + 70, 255, 256, "Percent", false);
    DrawCheck(p, o, 1, 40, 184, "BASECHECKED", "Show Mask");
    DrawCheck(p, o, 1, 150, 184, "BASENORMAL", "Opaque");
    DrawGroup(p, o, "GROUPALT", QRect(30, 214, 234, 150), "Color Adjustment", false);
    DrawSlider(p, o, 7, 30, 214 + 26, 60, 256, "Color", false);
    DrawSlider(p, o, 14, 30, 214 + 58, 128, 256, "U (Temperature)", false);
    DrawSlider(p, o, 15, 30, 214 + 90, 200, 256, "V (Tint)", false);
    DrawCheck(p, o, 4, 40, 342, "BASECHECKED", "Add to Mask");
    DrawCheck(p, o, 4, 150, 342, "BASENORMALHIGH", "Subtract");
    DrawGroup(p, o, "GROUP", QRect(30, 372, 234, 120), "Channels", true);
    DrawSlider(p, o, 4, 30, 372 + 26, 220, 256, "Red", false);
    DrawSlider(p, o, 5, 30, 372 + 58, 30, 256, "Green", false);
    // Ranges other than 256 (201, 221 and 78 elsewhere) show where the handle lands for
    // non-power-of-two step counts.
    DrawSlider(p, o, 24, 30, 372 + 90, 110, 221, "Tone", false);
    DrawButton(p, o, "COMBO", 40, 504, 150, "NORMAL", "Auto Levels On", pal::kText, 13, false);
    DrawButton(p, o, "COMBO", 40 + 160, 504, 54, "HIGH", "95", pal::kText, 13, false);
    DrawButton(p, o, "PLATE0", 30, 540, 80, "NORMAL", "Reset", pal::kText, 13, false);
    DrawButton(p, o, "PLATE0", 116, 540, 80, "HIGH", "Auto", Qt::white, 13, false);
    DrawButton(p, o, "PLATE34", 202, 541, 62, "PRESSED", "More", pal::kText, 12, false);
    DrawButton(p, o, "PLATE5", 30, 574, 114, "NORMAL", "Accept", QColor(242, 246, 252), 14, true);
    DrawButton(p, o, "PLATE5", 150, 574, 114, "HIGH", "Cancel", Qt::white, 14, true);
    p.drawImage(30, 610, Get(o, "CONTROLTHEMEBUTTON:PICTURE2:NORMAL"));
    p.drawImage(58, 610, Get(o, "CONTROLTHEMEBUTTON:PICTURE3:HIGH"));
    p.drawImage(86, 610, Get(o, "CONTROLTHEMEBUTTON:PICTURE13:PRESSED"));
    p.drawImage(114, 610, Get(o, "CONTROLTHEMEBUTTON:PICTURE16:DISABLED"));

    // Rail.
    const QRect rail(290, 40, 44, 400);
    DrawFrame(p, o, "RAILTHEMEWINDOW:", rail, false);
    const char* rails[] = {"QUESTIONTHEMEWINDOW", "RESETTHEMEWINDOW", "RAILNAVPLUS", "RAILNAVMINUS", "RAILNAVUNDOCK",
                           "CLOSEMASK", "HIDETOOLBAR", "CLICKFORMORE", "RAILVIEWORIGINAL", "RAILVIEWCURRENT",
                           "RAILVIEWUNCHANGED"};
    // The bound of 11 matches the rails array. Buttons are 32 pixels apart from y 54, and index 2
    // is shown in its HIGH state.
    for (int i = 0; i < 11; ++i)
        p.drawImage(300, 54 + i * 32, Get(o, std::string("CONTROLTHEMEBUTTON:") + rails[i] + (i == 2 ? ":HIGH" : ":NORMAL")));

    // Tool strip.
    const QRect strip(350, 40, 1030, 50);
    p.fillRect(strip, pal::kPanel);
    p.fillRect(QRect(strip.left(), strip.top(), strip.width(), 1), QColor(62, 66, 76));
    DrawSlider(p, o, 12, strip.left() + 47, strip.top() + 19, 30, 78, "", false);
    DrawCheck(p, o, 1, strip.left() + 265, strip.top() + 25, "BASECHECKED", "Interactive Tips");
    DrawCheck(p, o, 1, strip.left() + 400, strip.top() + 25, "BASENORMAL", "Fit to Screen");
    DrawCheck(p, o, 1, strip.left() + 525, strip.top() + 25, "BASENORMALHIGH", "Zoom 100%");
    DrawCheck(p, o, 1, strip.left() + 630, strip.top() + 25, "BASENORMAL", "White Border");
    // Styles 17 to 21 are drawn 29 pixels apart with no labels: 17 checked, 19 hovered, the rest
    // normal.
    for (int s = 17; s <= 21; ++s)
        DrawCheck(p, o, s, strip.left() + 840 + (s - 17) * 29, strip.top() + 12,
                  s == 17 ? "BASECHECKED" : (s == 19 ? "BASENORMALHIGH" : "BASENORMAL"), "");

    // Tool-bar text window.
    {
        const QRect tw(350, 110, 300, 130);
        const QImage ul = Get(o, "TOOLBAR:TEXTWINDOW:CLIENTBITMAP:UPPERLEFT");
        const QImage lst = Get(o, "TOOLBAR:TEXTWINDOW:CLIENTBITMAP:LEFTSTRIP");
        const QImage rst = Get(o, "TOOLBAR:TEXTWINDOW:CLIENTBITMAP:RIGHTSTRIP");
        const QImage bl = Get(o, "TOOLBAR:TEXTWINDOW:CLIENTBITMAP:BOTTOMLEFT");
        p.fillRect(tw, QColor(44, 47, 54));
        p.fillRect(QRect(tw.left(), tw.top(), tw.width(), 24), QColor(54, 60, 72));
        p.drawImage(tw.topLeft(), ul);
        // The right corners are the left corner images mirrored horizontally.
        p.drawImage(QPoint(tw.right() + 1 - ul.width(), tw.top()), ul.mirrored(true, false));
        // The side strips are 12 wide and run between the 24-pixel top band and the 12-pixel
        // bottom row, hence height minus 36.
        Tile(p, lst, QRect(tw.left(), tw.top() + 24, 12, tw.height() - 36));
        Tile(p, rst, QRect(tw.right() - 11, tw.top() + 24, 12, tw.height() - 36));
        p.drawImage(tw.left(), tw.bottom() - 11, bl);
        p.drawImage(tw.right() - 11, tw.bottom() - 11, bl.mirrored(true, false));
        p.fillRect(QRect(tw.left() + 12, tw.bottom() - 11, tw.width() - 24, 12), QColor(44, 47, 54));
        p.fillRect(QRect(tw.left() + 4, tw.bottom(), tw.width() - 8, 1), pal::kEdgeDark);
        p.setFont(SansFont(15, true));
        p.setPen(QColor(238, 241, 246));
        p.drawText(QRect(tw.left() + 10, tw.top(), 280, 22), Qt::AlignVCenter, "Crop");
        p.setFont(SansFont(13));
        p.setPen(QColor(204, 208, 216));
        p.drawText(QRect(tw.left() + 10, tw.top() + 30, 280, 90), Qt::TextWordWrap,
                   "Drag a rectangle over the picture. Drag its edges to change it, then press Accept.");
    }
    // Wait window with a message, as the editor composes it.
    {
        const QImage logo = Get(o, "PLEASEWAITLOGO");
        // The frame colour comes from the logo's bottom-left pixel, the pixel WaitPictures leaves
        // as pal::kWaitBack.
        const QColor bg = logo.pixelColor(0, logo.height() - 1);
        const QRect ww(670, 110, 420, 60);
        p.fillRect(ww, bg);
        p.drawImage(ww.left() + 10, ww.top() + 2, logo);
        p.setFont(SansFont(20, true));
        p.setPen(Qt::white);
        // The message starts at x 60, past the logo, which ends at 10 + 40 = 50.
        p.drawText(QRect(ww.left() + 60, ww.top(), 360, 60), Qt::AlignVCenter, "Please Wait. Writing Data 40 percent");
        p.setPen(QPen(pal::kEdgeDark, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(ww.adjusted(1, 1, -1, -1));
        // The standalone PLEASEWAIT picture is drawn below for comparison.
        p.drawImage(670, 180, Get(o, "PLEASEWAIT"));
    }
    // Progress box at 42 %.
    {
        const QImage tmpl = Get(o, "LOADINGTEMPLATE"), bar = Get(o, "LOADINGBAR");
        const QPoint at(350, 260);
        p.drawImage(at, tmpl);
        p.setFont(SansFont(18, true));
        p.setPen(Qt::white);
        // The message goes at the template's (82, 30), plus 18 to reach the text baseline.
        p.drawText(at + QPoint(82, 30 + 18), "Loading the picture. Please Wait.");
        p.drawImage(at + QPoint(37, 83), bar);
        // With the 664-wide bar, done is 42 * 664 / 100 = 278 after integer division. The rest is
        // painted over in the template's unfinished colour.
        const int done = 42 * bar.width() / 100;
        p.fillRect(QRect(at.x() + 37 + done, at.y() + 83, bar.width() - done, bar.height()), QColor(16, 23, 51));
        p.setFont(SansFont(15, true));
        // A black copy 1 pixel down and right acts as a shadow under the white text, both centred
        // across the full 738-pixel box.
        p.setPen(Qt::black);
        p.drawText(QRect(at.x() + 1, at.y() + 85 - 8 + 1, 738, 24), Qt::AlignHCenter | Qt::AlignTop, "42%");
        p.setPen(Qt::white);
        p.drawText(QRect(at.x(), at.y() + 85 - 8, 738, 24), Qt::AlignHCenter | Qt::AlignTop, "42%");
    }
    // Group header tints as the layout's hue shifts make them.
    {
        p.setFont(SansFont(12));
        p.setPen(Qt::white);
        p.drawText(350, 440, "Group header, hue shift 0, 0.2, 0.4, 0.6:");
        const QImage hl = Get(o, "CONTROLTHEMEBUTTON:GROUPHEADER:LEFTNORMAL");
        const QImage hr = Get(o, "CONTROLTHEMEBUTTON:GROUPHEADER:RIGHTNORMAL");
        for (int i = 0; i < 4; ++i) {
            // Takes the image by value and returns the changed copy. Achromatic pixels report hue
            // -1, which is set to 0. Hue wraps above 1, so 0.9 shifted by 0.2 becomes 0.1.
            auto shift = [i](QImage img) {
                for (int y = 0; y < img.height(); ++y)
                    for (int x = 0; x < img.width(); ++x) {
                        QColor c = img.pixelColor(x, y);
                        float h, s, v;
                        c.getHsvF(&h, &s, &v);
                        if (h < 0) h = 0;
                        h += 0.2f * i;
                        if (h > 1) h -= 1;
                        img.setPixelColor(x, y, QColor::fromHsvF(h, s, v));
                    }
                return img;
            };
            p.drawImage(350 + i * 60, 450, shift(hl));
            p.drawImage(350 + i * 60 + hl.width(), 450, shift(hr));
        }
    }
    return page;
}

}  // namespace

// Page order is the mock page, two enlarged crops of it, the start-screen preview, then grid pages
// of every sheet entry. The first page is saved as first_path and the others as base-2.png,
// base-3.png and so on. The function stops at the first failed save, sets *error and returns
// false; pages already saved stay on disk.
bool WriteContactSheets(const std::vector<const Output*>& outs, const std::string& first_path, std::string* error) {
    const int page_w = 1280, max_h = 1600, pad = 10;
    std::vector<QImage> pages;
    const QImage mock = MockPage(outs);
    pages.push_back(mock);
    // The panel and the tool strip at twice their size, for the details.
    pages.push_back(mock.copy(16, 36, 330, 610).scaled(660, 1220, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    // Covers the left part of the tool strip and the text window beneath it, doubled in the same
    // way.
    pages.push_back(mock.copy(346, 36, 640, 210).scaled(1280, 420, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    {
        // The start screen with its first area hovered and its second picture shown.
        QImage start = Get(outs, "STARTSCREEN:BACKGROUND").copy();
        QPainter p(&start);
        // These positions match kAreas[0] at (45, 250) and the hint strip at (45, 498).
        p.drawImage(45, 250, Get(outs, "STARTSCREEN:AREA1:HOVER"));
        p.drawImage(45, 498, Get(outs, "STARTSCREEN:AREA1:SECOND"));
        // The painter is ended before start is drawn onto the page, so its painting is complete.
        p.end();
        // Shown on a dark gradient like the main window's.
        QImage page = NewImage(1000, 660, Qt::black);
        QPainter q(&page);
        QLinearGradient g(0, 0, 0, 660);
        g.setColorAt(0, QColor(36, 40, 52));
        g.setColorAt(1, QColor(10, 12, 20));
        q.fillRect(QRect(0, 0, 1000, 660), g);
        q.drawImage(50, 60, start);
        pages.push_back(page);
    }
    QImage page;
    QPainter* painter = nullptr;
    int x = pad, y = pad, row_h = 0;
    // Pushes the current page (if a painter exists) before replacing it with a fresh 1280x1600
    // page, and resets the cursor. The painter is heap-allocated so it can be swapped for each
    // page.
    auto new_page = [&]() {
        if (painter) {
            painter->end();
            delete painter;
            pages.push_back(page);
        }
        page = NewImage(page_w, max_h, QColor(70, 70, 76));
        painter = new QPainter(&page);
        Antialias(*painter);
        x = pad;
        y = pad;
        row_h = 0;
    };
    new_page();
    const QFont label_font = SansFont(10);
    for (const Output* o : outs)
        for (const SheetEntry& e : o->Sheet()) {
            // Images that are 30x30 or smaller are shown three times larger.
            const int scale = (e.image.width() <= 30 && e.image.height() <= 30) ? 3 : 1;
            const int iw = e.image.width() * scale, ih = e.image.height() * scale;
            // The label is the first key, then " (+n)" for extra keys, or the member name when
            // there are no keys, then the stored size, for example "KEY (+2) 40x56".
            QString label = QString::fromStdString(e.keys.empty() ? e.member : e.keys.front());
            if (e.keys.size() > 1) label += QString(" (+%1)").arg(e.keys.size() - 1);
            if (e.keys.empty()) label = QString::fromStdString(e.member);
            label += QString(" %1x%2").arg(e.image.width()).arg(e.image.height());
            const int tw = QFontMetrics(label_font).horizontalAdvance(label);
            // The cell is as wide as the larger of the image (capped at the page's inner width)
            // and the label (capped at 360), plus pad. A 40x56 image with a 120-pixel label gives
            // cw 130 and ch 56 + 16 + 10 = 82.
            const int cw = std::max(std::min(iw, page_w - 2 * pad), std::min(tw, 360)) + pad;
            const int ch = ih + 16 + pad;
            // A cell that would pass the right edge starts a new row. A row that would pass max_h
            // starts a new page.
            if (x + cw > page_w) {
                x = pad;
                y += row_h;
                row_h = 0;
            }
            if (y + ch > max_h) new_page();
            painter->fillRect(QRect(x - 1, y - 1, iw + 2, ih + 2), Qt::black);
            // Drawing into the scaled rectangle is what enlarges small images threefold.
            painter->drawImage(QRect(x, y, iw, ih), e.image);
            painter->setFont(label_font);
            painter->setPen(Qt::white);
            painter->drawText(QRect(x, y + ih + 2, std::min(cw - 4, 360), 14), Qt::AlignLeft | Qt::AlignVCenter,
                              QFontMetrics(label_font).elidedText(label, Qt::ElideMiddle, std::min(cw - 4, 360)));
            x += cw;
            row_h = std::max(row_h, ch);
        }
    painter->end();
    delete painter;
    // The last page is trimmed to the bottom of its final row plus pad, never taller than max_h.
    pages.push_back(page.copy(0, 0, page_w, std::min(max_h, y + row_h + pad)));
    std::string base = first_path;
    std::string ext = ".png";
    // A trailing ".png" is stripped, so "out.png" becomes out.png, out-2.png, out-3.png and so on.
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".png") == 0) base.resize(base.size() - 4);
    for (size_t i = 0; i < pages.size(); ++i) {
        const std::string path = i == 0 ? base + ext : base + "-" + std::to_string(i + 1) + ext;
        if (!pages[i].save(QString::fromStdString(path), "PNG")) {
            *error = "cannot write " + path;
            return false;
        }
    }
    return true;
}

}  // namespace mt
