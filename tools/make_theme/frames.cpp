// Window frames, group plates, panel plates and the tool-bar text window.
#include "kit.h"

#include <QLinearGradient>

#include <algorithm>

namespace mt {

namespace {

// A frame rendered whole and cut into corner, edge and middle pieces, so that
// the pieces always join without a seam. Corners are kC × kC, the strips are
// kS wide (every column or row of a strip is the same).
constexpr int kC = 10;
constexpr int kS = 8;
// The rendered frame is kW = 28 pixels square, so the corners span 0–9 and 18–27 and the strip
// lies in columns or rows 10–17.
constexpr int kW = 2 * kC + kS;

// Adds a square top to a rounded outline (the flat-topped "top" pieces).
QPainterPath Outline(const QRectF& r, double radius, bool rounded_top) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    if (!rounded_top) {
        QPainterPath top;
        // The added rectangle is at most 8 pixels tall, enough to square off the top corners for
        // every radius used here (6 down to 3) while the lower corners stay rounded.
        top.addRect(QRectF(r.left(), r.top(), r.width(), std::min(8.0, r.height())));
        path = path.united(top);
    }
    return path;
}

// The frame: a dark outer line, a lighter rim fading into the fill (a soft
// bevel), a slightly darker lower edge, and optionally an accent line along
// the top.
QImage RenderFrame(const QColor& fill, const QColor& top_line, bool rounded_top) {
    const int w = kW, h = kW;
    QImage img = NewImage(w, h, pal::kDesk);
    QPainter p(&img);
    Antialias(p);
    const QColor rim(62, 66, 76);
    p.setPen(Qt::NoPen);
    p.setBrush(pal::kEdgeDark);
    // Four outlines, each inset by one pixel with a radius one smaller, stack concentric one-pixel
    // rings: dark line, rim, a rim-to-fill blend, then the fill.
    p.drawPath(Outline(QRectF(0, 0, w, h), 6, rounded_top));
    const QPainterPath inner = Outline(QRectF(1, 1, w - 2, h - 2), 5, rounded_top);
    p.setBrush(rim);
    p.drawPath(inner);
    // Mix moves each channel 35% of the way from fill to rim and rounds; a channel of 40 against a
    // rim channel of 62 gives 40 + 22 × 0.35 = 47.7, so 48.
    p.setBrush(Mix(fill, rim, 0.35));
    p.drawPath(Outline(QRectF(2, 2, w - 4, h - 4), 4, rounded_top));
    p.setBrush(fill);
    p.drawPath(Outline(QRectF(3, 3, w - 6, h - 6), 3, rounded_top));
    // With antialiasing off, the central 8 × 8 block gets the exact fill colour, which the
    // MIDDLESAMPLE piece takes as is.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRect(kC, kC, kS, h - 2 * kC), fill);
    // Light comes from above: the lower edge is darker than the upper one.
    p.fillRect(QRect(3, h - 2, w - 6, 1), QColor(30, 31, 36));
    // A fully transparent top_line, as MakeFrames passes for plain frames, skips the accent.
    if (top_line.alpha() > 0) {
        // The gradient runs over rows 1 to 4 and ends at a colour mixed 85% toward the fill, so
        // the accent fades out downward.
        QLinearGradient g(0, 1, 0, 4);
        g.setColorAt(0, top_line);
        g.setColorAt(1, Mix(top_line, fill, 0.85));
        p.setRenderHint(QPainter::Antialiasing, true);
        // Clipping to the second outline keeps the accent inside the dark outer line and lets it
        // follow a rounded or flat top.
        p.setClipPath(inner);
        p.fillRect(QRectF(0, 1, w, 3), g);
    }
    return img;
}

// Cuts the 28-pixel frame into a three-by-three grid of 10-pixel corners, 8-pixel strips and an 8
// × 8 middle, each written under family plus its position. Output reuses the member of any
// byte-identical picture, so pieces that come out equal share one file.
void Cut(Output& out, const std::string& family, const QImage& f, bool with_top, const QImage& top) {
    const int h = f.height();
    out.Picture(family + "UPPERLEFT", Crop(f, 0, 0, kC, kC));
    out.Picture(family + "UPPERSTRIP", Crop(f, kC, 0, kS, kC));
    out.Picture(family + "UPPERRIGHT", Crop(f, kW - kC, 0, kC, kC));
    out.Picture(family + "MIDDLELEFT", Crop(f, 0, kC, kC, kS));
    out.Picture(family + "MIDDLESAMPLE", Crop(f, kC, kC, kS, kS));
    out.Picture(family + "MIDDLERIGHT", Crop(f, kW - kC, kC, kC, kS));
    out.Picture(family + "LOWERLEFT", Crop(f, 0, h - kC, kC, kC));
    out.Picture(family + "LOWERSTRIP", Crop(f, kC, h - kC, kS, kC));
    out.Picture(family + "LOWERRIGHT", Crop(f, kW - kC, h - kC, kC, kC));
    // Only the upper row comes from top; middle and lower pieces always come from f, so a caller
    // without top pieces can pass any image here.
    if (with_top) {
        out.Picture(family + "TOPLEFT", Crop(top, 0, 0, kC, kC));
        out.Picture(family + "TOPSTRIP", Crop(top, kC, 0, kS, kC));
        out.Picture(family + "TOPRIGHT", Crop(top, kW - kC, 0, kC, kC));
    }
}

// Group plate frame pieces: two-pixel etched edges, light outside and dark
// inside on the left and top, the reverse on the right and bottom.
void GroupFrame(Output& out, const std::string& name, const QColor& plate, const QColor& title, int title_h) {
    const QColor outer_dark = pal::kEdgeDark;
    // Lighter adds 14 to each colour channel, clamped to 0–255, and keeps the alpha.
    const QColor rim = Lighter(plate, 14);
    const QColor shade = Mix(plate, pal::kEdgeDark, 0.45);
    // On the left variant column 0 is the dark edge and column 1 the rim; on the right, column 2
    // is the dark edge and column 1 the shade; the remaining column keeps fill.
    auto strip = [&](bool left, const QColor& fill) {
        QImage img = NewImage(3, kS, fill);
        for (int y = 0; y < kS; ++y) {
            img.setPixelColor(left ? 0 : 2, y, outer_dark);
            img.setPixelColor(1, y, left ? rim : shade);
        }
        return img;
    };
    // Row 0 keeps fill, row 1 is shade and row 2 the dark edge.
    auto bottom = [&](const QColor& fill) {
        QImage img = NewImage(kS, 3, fill);
        for (int x = 0; x < kS; ++x) {
            img.setPixelColor(x, 1, shade);
            img.setPixelColor(x, 2, outer_dark);
        }
        return img;
    };
    // The bottom-right corner joins the right strip and the bottom piece: dark right column and
    // bottom row, shade in the inner L, and the outermost pixel softened halfway toward
    // pal::kPanel.
    auto corner = [&](const QColor& fill) {
        QImage img = NewImage(3, 3, fill);
        for (int i = 0; i < 3; ++i) {
            img.setPixelColor(2, i, outer_dark);
            img.setPixelColor(i, 2, outer_dark);
        }
        img.setPixelColor(1, 0, shade);
        img.setPixelColor(1, 1, shade);
        img.setPixelColor(0, 1, shade);
        img.setPixelColor(2, 2, Mix(outer_dark, pal::kPanel, 0.5));
        return img;
    };
    out.Picture(name + ":LEFTSTRIP", strip(true, plate));
    out.Picture(name + ":RIGHTSTRIP", strip(false, plate));
    out.Picture(name + ":BOTTOM", bottom(plate));
    out.Picture(name + ":BOTTOMRIGHT", corner(plate));
    // The 2A strips take the title colour as their fill and get no bottom pieces.
    out.Picture(name + ":LEFTSTRIP2A", strip(true, title));
    out.Picture(name + ":RIGHTSTRIP2A", strip(false, title));
    // The second plate colour lies halfway between the plate and the panel and gets a full set of
    // strips, bottom and corner.
    const QColor plate2 = Mix(plate, pal::kPanel, 0.5);
    out.Picture(name + ":LEFTSTRIP2", strip(true, plate2));
    out.Picture(name + ":RIGHTSTRIP2", strip(false, plate2));
    out.Picture(name + ":BOTTOM2", bottom(plate2));
    out.Picture(name + ":BOTTOMRIGHT2", corner(plate2));
    // Rgb writes three Number lines, for example GROUP:BASERED, GROUP:BASEGREEN and
    // GROUP:BASEBLUE.
    out.Rgb(name + ":", "BASERED", "BASEGREEN", "BASEBLUE", plate);
    out.Rgb(name + ":", "BASERED2", "BASEGREEN2", "BASEBLUE2", title);
    out.Number(name + ":TITLEHEIGHT", title_h);
}

// Sets the height of the group header pictures and the TITLEHEIGHT written by both GroupFrame
// calls, so the two stay in step.
constexpr int kTitleHeight = 20;

// Group header pictures: a slanted lead-in and a tab with a small emblem,
// in the accent colour so that the layout's hue shift tints them.
void GroupHeader(Output& out) {
    struct State {
        const char* name;
        QColor top, bottom, ink;
    };
    const State states[] = {
        {"NORMAL", pal::kAccent, pal::kAccentDark, QColor(220, 232, 246)},
        {"HIGH", pal::kAccentHi, pal::kAccent, QColor(255, 255, 255)},
        {"PRESSED", pal::kAccentDark, QColor(36, 62, 98), QColor(196, 214, 236)},
    };
    for (const State& s : states) {
        QImage left = NewImage(14, kTitleHeight, pal::kPlateTitle);
        {
            // The block scope ends the painter before the image is handed to Output.
            QPainter p(&left);
            Antialias(p);
            // The path runs from the top-right corner to (7, 0), curves down to the bottom-left
            // corner and closes along the bottom, so only the part right of the curve takes the
            // gradient.
            QPainterPath path;
            path.moveTo(14, 0);
            path.lineTo(7, 0);
            path.cubicTo(11, 6, 3, 14, 0, kTitleHeight);
            path.lineTo(14, kTitleHeight);
            path.closeSubpath();
            QLinearGradient g(0, 0, 0, kTitleHeight);
            g.setColorAt(0, s.top);
            g.setColorAt(1, s.bottom);
            p.setPen(Qt::NoPen);
            p.setBrush(g);
            p.drawPath(path);
        }
        // A full-height gradient, a top row 26 levels lighter and a dark rightmost column that
        // ends the tab.
        QImage right = NewImage(24, kTitleHeight, pal::kPlateTitle);
        {
            QPainter p(&right);
            Antialias(p);
            QLinearGradient g(0, 0, 0, kTitleHeight);
            g.setColorAt(0, s.top);
            g.setColorAt(1, s.bottom);
            p.fillRect(QRectF(0, 0, 24, kTitleHeight), g);
            p.fillRect(QRectF(0, 0, 24, 1), Lighter(s.top, 26));
            p.fillRect(QRectF(23, 0, 1, kTitleHeight), pal::kEdgeDark);
            // DrawIcon scales its 24-unit design into the 16-pixel box, so the stroke weight 1.8
            // comes out at 1.8 × 16 / 24 = 1.2 pixels.
            DrawIcon(p, Icon::kSliders, QRectF(4, 2, 16, 16), s.ink, 1.8);
        }
        out.Picture(std::string("CONTROLTHEMEBUTTON:GROUPHEADER:LEFT") + s.name, left);
        out.Picture(std::string("CONTROLTHEMEBUTTON:GROUPHEADER:RIGHT") + s.name, right);
    }
}

// A seamless, barely visible grain tile for the panel plates.
QImage PlateTile(const QColor& base, uint32_t seed) {
    QImage img = NewImage(64, 64, base);
    Noise n(seed);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const int d = int(n.Next() % 5) - 2;
            // Only d = 2 or d = −2 move the pixel, by a single level; the other three values leave
            // base unchanged, which keeps the grain faint.
            const int e = (d > 1) ? 1 : (d < -1 ? -1 : 0);
            img.setPixelColor(x, y, Lighter(base, e));
        }
    return img;
}

void ToolbarTextWindow(Output& out) {
    const std::string k = "TOOLBAR:TEXTWINDOW:";
    const QColor title_bg(54, 60, 72), text_bg(44, 47, 54);
    const int title_h = 24;
    // The whole window rendered once and cut: a rounded title band over a
    // text area, 12-pixel side edges.
    const int w = 40, h = title_h + 12 + 12;
    QImage f = NewImage(w, h, pal::kPanel);
    {
        QPainter p(&f);
        Antialias(p);
        p.setPen(Qt::NoPen);
        p.setBrush(pal::kEdgeDark);
        p.drawRoundedRect(QRectF(0, 0, w, h), 6, 6);
        p.setBrush(text_bg);
        p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 5, 5);
        // Clipping to the top 24 rows and repainting the same rounded rectangle gives the title
        // band rounded top corners but a straight lower edge.
        p.setClipRect(QRectF(0, 0, w, title_h));
        p.setBrush(title_bg);
        p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 5, 5);
        p.setClipping(false);
        p.fillRect(QRectF(1, title_h, w - 2, 1), QColor(30, 32, 37));
    }
    out.Picture(k + "CLIENTBITMAP:UPPERLEFT", Crop(f, 0, 0, 12, title_h));
    // The side strips take rows 28–35, below the divider on row 24 and above the bottom piece that
    // starts at row 36.
    out.Picture(k + "CLIENTBITMAP:LEFTSTRIP", Crop(f, 0, title_h + 4, 12, 8));
    out.Picture(k + "CLIENTBITMAP:RIGHTSTRIP", Crop(f, w - 12, title_h + 4, 12, 8));
    // Only the left corners are cut; the right side gets just its strip.
    out.Picture(k + "CLIENTBITMAP:BOTTOMLEFT", Crop(f, 0, h - 12, 12, 12));
    out.Number(k + "TITLEHEIGHT", title_h);
    out.Number(k + "BOTTOMPAD", 8);
    out.Number(k + "PARAGRAPHDISTANCE", 6);
    out.Number(k + "MARGIN", 10);
    out.Number(k + "TOPMARGIN", 6);
    out.Text(k + "TITLEFONT", "Arial,15,bold");
    out.Text(k + "TEXTFONT", "Arial,13,normal");
    out.Rgb(k, "TITLEFGRED", "TITLEFGGREEN", "TITLEFGBLUE", QColor(238, 241, 246));
    out.Rgb(k, "TITLEBGRED", "TITLEBGGREEN", "TITLEBGBLUE", title_bg);
    out.Rgb(k, "TEXTFGRED", "TEXTFGGREEN", "TEXTFGBLUE", QColor(204, 208, 216));
    out.Rgb(k, "TEXTBGRED", "TEXTBGGREEN", "TEXTBGBLUE", text_bg);
}

}  // namespace

// Functions with a panel plate of their own.
const char* const kPlateFunctions[] = {
    "LEVELS", "REMOVECOLORCAST", "EQUALIZE", "CROP", "RESIZE", "ADDBORDER", "PRINT", "REDEYE",
    "CLONEBRUSH", "DODGEANDBURN", "UNDOBRUSH", "SMARTLIGHT", "PROQUICKEDIT", "PROAUTOBALANCE",
    "PHOTOGRAPHICTINT", "PROSATURATION", "SHARPENBLUR", "QUICKEDIT", "COLORCURVES", "COLORTONER",
    "SATURATION", "SHADOWSHIGHLIGHTS", "SMARTCONTRAST", "MASK", "ROTATE", nullptr};

void MakeFrames(Output& out) {
    out.Comment("Panel frame");
    const QImage panel = RenderFrame(pal::kPanel, QColor(0, 0, 0, 0), true);
    // This flat-topped render with the accent line supplies only the TOP pieces.
    const QImage top = RenderFrame(pal::kPanel, pal::kAccent, false);
    Cut(out, "CONTROLTHEMEWINDOW:", panel, true, top);
    out.Comment("Side rail frame");
    const QImage rail = RenderFrame(pal::kRail, QColor(0, 0, 0, 0), true);
    // with_top is false, so the second rail argument goes unused.
    Cut(out, "RAILTHEMEWINDOW:", rail, false, rail);

    out.Comment("Group plates");
    GroupFrame(out, "GROUP", pal::kPlate, pal::kPlateTitle, kTitleHeight);
    GroupFrame(out, "GROUPALT", pal::kPlateAlt, pal::kPlateAltTitle, kTitleHeight);
    GroupHeader(out);

    out.Comment("Panel plates");
    const QImage tile = PlateTile(pal::kPanel, 0x5eed1234u);
    // The loop stops at the nullptr sentinel. Every function gets the same tile and file hint, so
    // only the first call writes a file; later calls find identical bytes and get the same member
    // with their key added.
    for (int i = 0; kPlateFunctions[i]; ++i)
        out.Picture(std::string("CONTROLPLATES:") + kPlateFunctions[i], tile, "controlplates");

    out.Comment("Tool-bar text window");
    ToolbarTextWindow(out);
}

}  // namespace mt
