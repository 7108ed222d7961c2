// The wait window, the progress box and the start screen.
#include "kit.h"

#include <QLinearGradient>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace mt {

namespace {

// Builds four images and hands each to out.Picture under its key: the wait logo, the whole wait
// window, the progress-box template and the bar that fills it. Each image starts as a
// pal::kWaitBack fill from NewImage. Each QPainter lives in its own block, so painting has ended
// before the image is passed on.
void WaitPictures(Output& out) {
    // Wait icon: 40 wide, 56 high so that it centres in the 60-pixel wait
    // window when drawn at (10, 2); its first stored pixel (bottom left) is
    // the window's background colour.
    QImage logo = NewImage(40, 56, pal::kWaitBack);
    {
        QPainter p(&logo);
        // The 36-pixel emblem at (2, 10) leaves 2 pixels to each side of the 40-pixel width and 10
        // above and below within the 56-pixel height.
        DrawEmblem(p, QRectF(2, 10, 36, 36));
    }
    out.Picture("PLEASEWAITLOGO", logo);

    QImage wait = NewImage(400, 60, pal::kWaitBack);
    {
        QPainter p(&wait);
        Antialias(p);
        p.setPen(QPen(pal::kEdgeDark, 2));
        p.setBrush(Qt::NoBrush);
        // A 2-pixel pen centred on a rectangle inset by 1 covers pixels 0 to 2 on each edge, so
        // the border sits flush with the 400x60 image.
        p.drawRect(QRectF(1, 1, 398, 58));
        // One lighter row just inside the top border, drawn after the border so it is not
        // overpainted.
        p.fillRect(QRectF(2, 2, 396, 1), QColor(60, 66, 78));
        DrawEmblem(p, QRectF(14, 10, 40, 40));
        p.setFont(SansFont(20, true));
        p.setPen(pal::kText);
        // The text column starts at 68, clear of the 40-pixel emblem that ends at x 54.
        p.drawText(QRectF(68, 8, 300, 26), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Please Wait"));
        p.setFont(SansFont(12));
        p.setPen(pal::kTextDim);
        p.drawText(QRectF(68, 32, 300, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Pictavio Image Editor is working\u2026"));
        // Three progress dots.
        for (int i = 0; i < 3; ++i) {
            p.setPen(Qt::NoPen);
            // i / 2.0 gives mix factors 0, 0.5 and 1, so the dots step from kAccentDark to
            // kAccentHi. Their centres are at x 352, 364 and 376 on the window's middle row, 30.
            p.setBrush(Mix(pal::kAccentDark, pal::kAccentHi, i / 2.0));
            p.drawEllipse(QPointF(352 + i * 12, 30), 3.5, 3.5);
        }
    }
    out.Picture("PLEASEWAIT", wait);

    // Progress box: the message goes at (82, 30), the bar at (37, 83).
    const int bw = 664, bh = 24, bx = 37, by = 83;
    // The vertical gradient below covers the whole 738x148 area, so the kWaitBack fill only
    // survives where later painting is translucent.
    QImage box = NewImage(738, 148, pal::kWaitBack);
    {
        QPainter p(&box);
        Antialias(p);
        QLinearGradient g(0, 0, 0, 148);
        g.setColorAt(0, QColor(38, 42, 51));
        g.setColorAt(1, QColor(26, 28, 34));
        p.fillRect(QRect(0, 0, 738, 148), g);
        p.setPen(QPen(pal::kEdgeDark, 2));
        p.drawRect(QRectF(1, 1, 736, 146));
        p.fillRect(QRectF(2, 2, 734, 1), QColor(70, 76, 90));
        DrawEmblem(p, QRectF(24, 18, 44, 44));
        // Recess that frames the bar, and the unfinished colour inside it.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(12, 13, 16));
        // The recess is 3 pixels larger than the bar on every side. With bw 664 at bx 37, it spans
        // 670 pixels from x 34.
        p.drawRoundedRect(QRectF(bx - 3, by - 3, bw + 6, bh + 6), 5, 5);
        p.setBrush(QColor(70, 76, 90));
        // A 2-pixel light line at y 108, just under the bar and inside the recess, which ends at
        // by + bh + 3 = 110.
        p.drawRoundedRect(QRectF(bx - 3, by + bh + 1, bw + 6, 2), 1, 1);
        // The contact sheet repaints the unfinished part of LOADINGBAR with this same colour (16,
        // 23, 51), so the two values have to stay equal.
        p.fillRect(QRect(bx, by, bw, bh), QColor(16, 23, 51));
        p.setFont(SansFont(11));
        p.setPen(QColor(120, 126, 138));
        // The caption sits at y 83 + 24 + 8 = 115 and is 20 high, so it ends at 135 inside the
        // 148-pixel box.
        p.drawText(QRectF(bx, by + bh + 8, bw, 20), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("Pictavio Image Editor"));
    }
    out.Picture("LOADINGTEMPLATE", box);

    // Made exactly bw x bh so that it fills the recess interior when drawn at (bx, by).
    QImage bar = NewImage(bw, bh, pal::kWaitBack);
    {
        QPainter p(&bar);
        QLinearGradient g(0, 0, 0, bh);
        g.setColorAt(0, QColor(150, 196, 246));
        g.setColorAt(0.45, QColor(86, 140, 206));
        g.setColorAt(1, QColor(48, 92, 150));
        p.fillRect(QRect(0, 0, bw, bh), g);
        // Diagonal sheen stripes.
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 22));
        // Starting at x = -bh makes the first slanted stripe already cover the left edge. A step
        // of 24 with stripes 10 wide leaves 14-pixel gaps, and stripes that run past bw are
        // clipped by the image.
        for (int x = -bh; x < bw; x += 24) {
            QPolygonF s;
            // A parallelogram whose top edge is shifted bh pixels right of its bottom edge, giving
            // a 45-degree slant because it also rises bh.
            s << QPointF(x, bh) << QPointF(x + bh, 0) << QPointF(x + bh + 10, 0) << QPointF(x + 10, bh);
            p.drawPolygon(s);
        }
        // The top highlight and the bottom shadow rows are drawn after the stripes, so they run
        // unbroken across the bar.
        p.fillRect(QRect(0, 0, bw, 1), QColor(200, 226, 255));
        p.fillRect(QRect(0, bh - 1, bw, 1), QColor(30, 60, 104));
    }
    out.Picture("LOADINGBAR", bar);
}

// ---- start screen --------------------------------------------------------

constexpr int kScreenW = 900, kScreenH = 540;
// Tile size. It is written out as each area's WIDTH and HEIGHT and also used to crop the NORMAL
// and HOVER images, so all three always agree.
constexpr int kTileW = 250, kTileH = 110;

// One start-screen tile. title and subtitle are painted on the tile, hint goes into the separate
// strip shown while the tile is hovered, command is written out unchanged, and x, y is the tile's
// top-left corner on the screen.
struct Area {
    const char* title;
    const char* subtitle;
    const char* hint;
    Icon icon;
    int command;
    int x, y;
};

// Three columns at x 45, 325 and 605 (280 apart, leaving 30-pixel gaps between 250-wide tiles) and
// two rows at y 250 and 375 (15-pixel gap between 110-high tiles). Array order fixes the AREA1 to
// AREA6 numbering.
const Area kAreas[] = {
    {"Open a File", "JPEG, TIFF or BMP", "Open a photograph from your disk and start editing.", Icon::kFolder, 2001, 45, 250},
    {"Open Raw", "Camera raw files", "Develop a camera raw file into a 16-bit picture.", Icon::kRaw, 2002, 325, 250},
    {"Paste", "From the clipboard", "Start from a picture copied in another program.", Icon::kPaste, 4007, 605, 250},
    {"Tutorials", "Learn step by step", "Watch and read short lessons about each tool.", Icon::kTutorial, 2261, 45, 375},
    {"Settings", "Preferences", "Choose how the editor behaves.", Icon::kGear, 2202, 325, 375},
    {"Help", "Guides and tips", "Read the help pages and the first steps.", Icon::kHelp, 2551, 605, 375},
};
// The hint strip spans x 45 to 855, the same width as the tile grid (605 + 250 = 855), and starts
// below the second row, which ends at 485.
constexpr int kHintX = 45, kHintY = 498, kHintW = 810, kHintH = 26;

// Paints in layers from back to front: a base gradient, two translucent radial glows, three wavy
// ridge bands, a fade and a floor gradient from y 232 that hides the ridges' lower edge, then the
// title and the section heading. The tiles are drawn over this later.
void DrawBackdrop(QPainter& p) {
    QLinearGradient g(0, 0, 0, kScreenH);
    g.setColorAt(0, QColor(30, 36, 48));
    g.setColorAt(0.42, QColor(32, 34, 40));
    g.setColorAt(1, QColor(24, 25, 29));
    p.fillRect(QRect(0, 0, kScreenW, kScreenH), g);
    // A cool glow behind the title and a faint warm one at the right.
    QRadialGradient glow(QPointF(250, 80), 420);
    glow.setColorAt(0, QColor(78, 130, 190, 70));
    glow.setColorAt(1, QColor(78, 130, 190, 0));
    p.fillRect(QRect(0, 0, kScreenW, kScreenH), glow);
    QRadialGradient warm(QPointF(820, 40), 260);
    warm.setColorAt(0, QColor(230, 170, 90, 16));
    warm.setColorAt(1, QColor(230, 170, 90, 0));
    p.fillRect(QRect(0, 0, kScreenW, kScreenH), warm);
    // Layered soft ridges along the title band, like a horizon.
    Antialias(p);
    p.setPen(Qt::NoPen);
    // Each layer lies 12 pixels lower (base 178, 190, 202) and is traced every 10 pixels from x 0
    // to 900. y is the base minus a long wave, whose period widens and amplitude shrinks by
    // exp(-0.3 * layer), minus a 10-pixel short wave. The shape is then closed along y 230. At x 0
    // on layer 0 both sines are 0, so y is 178.
    for (int layer = 0; layer < 3; ++layer) {
        QPainterPath r;
        const double base = 178 + layer * 12;
        r.moveTo(0, base + 20);
        for (int x = 0; x <= kScreenW; x += 10) {
            const double y = base - 26 * std::sin(x / (140.0 + layer * 60) + layer * 1.7) * std::exp(-layer * 0.3) -
                             10 * std::sin(x / 47.0 + layer);
            r.lineTo(x, y);
        }
        r.lineTo(kScreenW, 230);
        r.lineTo(0, 230);
        r.closeSubpath();
        QColor c = Mix(QColor(52, 70, 98), QColor(34, 36, 42), layer / 2.0);
        // Alpha is 120, 170 and 220, so the lower, later layers are more opaque while their colour
        // moves from bluish toward grey.
        c.setAlpha(120 + layer * 50);
        p.setBrush(c);
        p.drawPath(r);
    }
    // Runs from fully transparent at 190 to opaque at 232, where the floor gradient begins with
    // the same colour (30, 32, 37), so there is no visible seam.
    QLinearGradient fade(0, 190, 0, 232);
    fade.setColorAt(0, QColor(32, 34, 40, 0));
    fade.setColorAt(1, QColor(30, 32, 37, 255));
    p.fillRect(QRect(0, 190, kScreenW, 42), fade);
    QLinearGradient floor(0, 232, 0, kScreenH);
    floor.setColorAt(0, QColor(30, 32, 37));
    floor.setColorAt(1, QColor(24, 25, 29));
    p.fillRect(QRect(0, 232, kScreenW, kScreenH - 232), floor);
    // Title.
    DrawEmblem(p, QRectF(45, 42, 72, 72));
    p.setFont(SansFont(44, true));
    // The shadow copy is drawn 2 pixels right of and below the white title.
    p.setPen(QColor(0, 0, 0, 110));
    p.drawText(QPointF(139, 92), QStringLiteral("Pictavio"));
    p.setPen(QColor(240, 243, 248));
    p.drawText(QPointF(137, 90), QStringLiteral("Pictavio"));
    // Measured with the bold 44-pixel font still set, including the trailing space, so the lighter
    // second part of the title starts one space after the first word.
    const int pw = p.fontMetrics().horizontalAdvance(QStringLiteral("Pictavio "));
    p.setFont(SansFont(44, false));
    p.setPen(QColor(140, 184, 232));
    p.drawText(QPointF(137 + pw, 90), QStringLiteral("Image Editor"));
    p.setFont(SansFont(15));
    p.setPen(QColor(170, 178, 192));
    p.drawText(QPointF(139, 118), QStringLiteral("Sixteen bits per channel, from the first click to the saved file."));
    // Section heading and rule.
    p.setFont(SansFont(13, true));
    p.setPen(QColor(150, 158, 172));
    p.drawText(QPointF(45, 238), QStringLiteral("GET STARTED"));
    // The gradient runs from x 130 while the fill starts at 150, so the rule begins already
    // slightly faded and reaches transparency at x 855.
    QLinearGradient rule(130, 0, 855, 0);
    rule.setColorAt(0, QColor(78, 130, 190, 160));
    rule.setColorAt(1, QColor(78, 130, 190, 0));
    p.fillRect(QRectF(150, 233, 705, 1), rule);
}

// Draws one tile at its Area position, either normal or hovered. Hover changes the shadow, the
// fills and the border, and adds an inner ring and a chevron. The same rectangle is used in both
// states, so crops taken at (a.x, a.y, kTileW, kTileH) line up.
void DrawTile(QPainter& p, const Area& a, bool hover) {
    const QRectF r(a.x, a.y, kTileW, kTileH);
    Antialias(p);
    // Shadow under the card.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, hover ? 80 : 60));
    // The shadow is 1 pixel narrower on each side and shifted 3 down, so it shows below the plate,
    // which stops 2 pixels short of the tile's bottom.
    p.drawRoundedRect(r.adjusted(1, 3, -1, 1), 9, 9);
    const QColor top = hover ? QColor(66, 74, 88) : QColor(48, 51, 59);
    const QColor bottom = hover ? QColor(52, 58, 70) : QColor(40, 43, 50);
    const QColor border = hover ? pal::kAccentHi : QColor(22, 23, 27);
    Plate(p, r.adjusted(0, 0, 0, -2), 9, top, bottom, border, QColor(255, 255, 255, hover ? 46 : 22));
    if (hover) {
        p.setPen(QPen(QColor(112, 164, 224, 90), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(1.5, 1.5, -1.5, -3.5), 8, 8);
    }
    // Icon disc.
    const QRectF disc(a.x + 18, a.y + 26, 56, 56);
    QLinearGradient dg(disc.topLeft(), disc.bottomLeft());
    dg.setColorAt(0, hover ? QColor(104, 158, 220) : QColor(70, 110, 160));
    dg.setColorAt(1, hover ? QColor(56, 100, 156) : QColor(44, 72, 110));
    p.setPen(QPen(QColor(16, 30, 52), 1));
    p.setBrush(dg);
    p.drawEllipse(disc);
    // The icon fills the central 32-pixel square of the disc (12 pixels inset on each side).
    DrawIcon(p, a.icon, disc.adjusted(12, 12, -12, -12), hover ? QColor(255, 255, 255) : QColor(224, 232, 244), 1.9);
    // Labels.
    p.setFont(SansFont(20, true));
    p.setPen(hover ? QColor(255, 255, 255) : QColor(226, 229, 235));
    // The label column starts at 88, past the disc's right edge at 74. Its width, kTileW - 98 =
    // 152, stops 10 pixels before the tile edge.
    p.drawText(QRectF(a.x + 88, a.y + 28, kTileW - 98, 28), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(a.title));
    p.setFont(SansFont(13));
    p.setPen(hover ? QColor(186, 210, 240) : QColor(146, 153, 166));
    p.drawText(QRectF(a.x + 88, a.y + 58, kTileW - 98, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromUtf8(a.subtitle));
    if (hover) {
        p.setPen(QPen(pal::kAccentHi, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The chevron sits 22 pixels in from the right edge, on row 54, the same centre line as
        // the disc.
        const double cx = a.x + kTileW - 22, cy = a.y + 54;
        p.drawLine(QPointF(cx - 4, cy - 6), QPointF(cx + 2, cy));
        p.drawLine(QPointF(cx + 2, cy), QPointF(cx - 4, cy + 6));
    }
}

}  // namespace

void MakeScreens(Output& out) {
    out.Comment("Wait window and progress box");
    WaitPictures(out);
}

// Renders the backdrop with all tiles in their normal state. Then, for each area in kAreas order,
// it writes position, size, command, NORMAL and HOVER crops and the hint strip, under keys such as
// STARTSCREEN:AREA1:X.
void MakeStartScreen(Output& out) {
    out.Comment("Start screen");
    QImage screen = NewImage(kScreenW, kScreenH, pal::kDesk);
    {
        QPainter p(&screen);
        DrawBackdrop(p);
    }
    {
        // A little deterministic grain keeps the wide, dark gradients free of bands.
        Noise n(0x51a7u);
        for (int y = 0; y < kScreenH; ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(screen.scanLine(y));
            for (int x = 0; x < kScreenW; ++x) {
                // n.Next() % 3 - 1 yields -1, 0 or +1. It is added to each channel and clamped, so
                // 255 + 1 stays 255 and 0 - 1 stays 0.
                const int d = int(n.Next() % 3) - 1;
                auto c = [d](int v) { return std::clamp(v + d, 0, 255); };
                row[x] = qRgb(c(qRed(row[x])), c(qGreen(row[x])), c(qBlue(row[x])));
            }
        }
        // The painter is opened only after the grain pass, so the border and the tiles carry no
        // grain.
        QPainter p(&screen);
        // The start screen is a card of its own on the main window: a fine
        // border with a light inner top line.
        p.fillRect(QRect(0, 0, kScreenW, 1), QColor(70, 80, 100));
        p.fillRect(QRect(0, kScreenH - 1, kScreenW, 1), QColor(14, 15, 18));
        p.fillRect(QRect(0, 1, 1, kScreenH - 2), QColor(48, 54, 68));
        p.fillRect(QRect(kScreenW - 1, 1, 1, kScreenH - 2), QColor(48, 54, 68));
        p.fillRect(QRect(1, 1, kScreenW - 2, 1), QColor(255, 255, 255, 18));
        // The NORMAL crops below come from these tiles.
        for (const Area& a : kAreas) DrawTile(p, a, false);
    }
    out.Picture("STARTSCREEN:BACKGROUND", screen);
    // Derived from the array, so the count always matches the number of AREA key groups written.
    out.Number("STARTSCREEN:COUNT", int(std::size(kAreas)));
    int i = 1;
    for (const Area& a : kAreas) {
        // i starts at 1, so keys run AREA1 to AREA6.
        const std::string k = "STARTSCREEN:AREA" + std::to_string(i++) + ":";
        // A fresh copy for each area, so only that area's tile appears hovered in its crop.
        QImage hover = screen.copy();
        {
            QPainter p(&hover);
            DrawTile(p, a, true);
        }
        out.Number(k + "X", a.x);
        out.Number(k + "Y", a.y);
        out.Number(k + "WIDTH", kTileW);
        out.Number(k + "HEIGHT", kTileH);
        out.Number(k + "COMMAND", a.command);
        out.Picture(k + "NORMAL", Crop(screen, a.x, a.y, kTileW, kTileH));
        out.Picture(k + "HOVER", Crop(hover, a.x, a.y, kTileW, kTileH));
        // A line of explanation under the tiles while the tile is hovered.
        QImage hint = Crop(screen, kHintX, kHintY, kHintW, kHintH);
        {
            QPainter p(&hint);
            Antialias(p);
            p.setFont(SansFont(14));
            p.setPen(QColor(176, 196, 222));
            // The 16-pixel icon at y 5 is centred in the 26-pixel strip (5 + 8 = 13). The text
            // then starts at x 24.
            DrawIcon(p, Icon::kInfo, QRectF(0, 5, 16, 16), QColor(112, 164, 224), 1.6);
            p.drawText(QRectF(24, 0, kHintW - 24, kHintH), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(a.hint));
        }
        out.Picture(k + "SECOND", hint);
        out.Number(k + "SECONDX", kHintX);
        out.Number(k + "SECONDY", kHintY);
    }
}

}  // namespace mt
