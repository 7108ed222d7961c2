// Pictures used by the help documents and the help window.
#include "kit.h"

#include <QLinearGradient>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace mt {

namespace {

// The radial gradient is centred up and left of the disc centre (6, 6), giving the bullet a
// highlight; the 9-pixel disc at 1.5 keeps its 0.8-pixel outline inside the 12-pixel square.
QImage Bullet() {
    QImage img = NewImage(12, 12, pal::kHelpPlate);
    QPainter p(&img);
    Antialias(p);
    QRadialGradient g(QPointF(4.6, 4.4), 6);
    g.setColorAt(0, QColor(255, 150, 130));
    g.setColorAt(1, QColor(196, 52, 44));
    p.setPen(QPen(QColor(90, 22, 20), 0.8));
    p.setBrush(g);
    p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    return img;
}

QImage Logo() {
    QImage img = NewImage(240, 80, pal::kHelpPlate);
    QPainter p(&img);
    Antialias(p);
    // DrawEmblem scales its 48-unit design to the 60-pixel box, a factor of 1.25.
    DrawEmblem(p, QRectF(6, 10, 60, 60));
    p.setFont(SansFont(30, true));
    p.setPen(QColor(240, 243, 248));
    p.drawText(QPointF(76, 44), QStringLiteral("Pictavio"));
    p.setFont(SansFont(15));
    p.setPen(QColor(140, 184, 232));
    p.drawText(QPointF(78, 64), QStringLiteral("Image Editor"));
    return img;
}

QImage Texture(const QColor& base, int size, uint32_t seed, int spread) {
    QImage img = NewImage(size, size, base);
    Noise n(seed);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // The modulus 2 × spread + 1 yields 0 to 2 × spread, shifted down by spread, so d runs
            // from −spread to spread.
            const int d = int(n.Next() % uint32_t(2 * spread + 1)) - spread;
            // Integer division halves d toward zero; with spread 3, d = −3 to 3 gives shifts −1,
            // −1, 0, 0, 0, 1, 1.
            img.setPixelColor(x, y, Lighter(base, d / 2));
        }
    return img;
}

// A synthetic landscape: sky, sun, hills and a lake, optionally with a cast.
QImage Landscape(int w, int h, const QColor& cast, double amount) {
    // Black is only a base; the sky fill covers every pixel.
    QImage img = NewImage(w, h, Qt::black);
    QPainter p(&img);
    Antialias(p);
    // The sky gradient ends at 60% of the height; below it the last colour continues.
    QLinearGradient sky(0, 0, 0, h * 0.6);
    sky.setColorAt(0, QColor(70, 120, 196));
    sky.setColorAt(1, QColor(206, 222, 236));
    p.fillRect(QRect(0, 0, w, h), sky);
    // The glow fades to full transparency at a radius of 35% of the height, so filling the whole
    // image tints only the area around the sun.
    QRadialGradient sun(QPointF(w * 0.72, h * 0.28), h * 0.35);
    sun.setColorAt(0, QColor(255, 246, 214));
    sun.setColorAt(0.2, QColor(255, 236, 180, 200));
    sun.setColorAt(1, QColor(255, 236, 180, 0));
    p.fillRect(QRect(0, 0, w, h), sun);
    p.setPen(Qt::NoPen);
    QPainterPath far;
    far.moveTo(0, h * 0.55);
    // Ridge points every 4 pixels follow two summed sines about 52% down, moving by up to 22
    // pixels; the path then closes along the bottom.
    for (int x = 0; x <= w; x += 4) far.lineTo(x, h * 0.52 - 14 * std::sin(x / 31.0) - 8 * std::sin(x / 13.0));
    far.lineTo(w, h);
    far.lineTo(0, h);
    p.setBrush(QColor(98, 124, 150));
    p.drawPath(far);
    QPainterPath near;
    near.moveTo(0, h * 0.66);
    // The nearer ridge uses one slower sine around 64% of the height and is drawn over the far
    // one.
    for (int x = 0; x <= w; x += 4) near.lineTo(x, h * 0.64 - 10 * std::sin(x / 45.0 + 1));
    near.lineTo(w, h);
    near.lineTo(0, h);
    p.setBrush(QColor(70, 118, 62));
    p.drawPath(near);
    QLinearGradient lake(0, h * 0.78, 0, h);
    lake.setColorAt(0, QColor(120, 160, 200));
    lake.setColorAt(1, QColor(50, 86, 130));
    p.setBrush(lake);
    // The lake gradient starts at 78% but the rectangle at 80%, so its top edge already shows a
    // colour slightly past the first stop.
    p.drawRect(QRectF(0, h * 0.8, w, h * 0.2));
    p.setBrush(QColor(204, 84, 60));
    // A house: wall at 22% across and 56% down, roof triangle from 49% to 56% of the height.
    p.drawRect(QRectF(w * 0.22, h * 0.56, w * 0.08, h * 0.1));
    QPolygonF roof;
    roof << QPointF(w * 0.21, h * 0.56) << QPointF(w * 0.26, h * 0.49) << QPointF(w * 0.31, h * 0.56);
    p.setBrush(QColor(80, 56, 48));
    p.drawPolygon(roof);
    // The painter is ended before the pixel loop reads and rewrites the finished image.
    p.end();
    // Each channel is multiplied by the cast channel / 255, then Mix moves the pixel that fraction
    // of the way; pixel (200, 200, 200) with cast (96, 150, 255) becomes (75, 117, 200), and
    // amount 0.7 gives (113, 142, 200).
    if (amount > 0) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QColor c = img.pixelColor(x, y);
                img.setPixelColor(x, y, Mix(c, QColor((c.red() * cast.red()) / 255, (c.green() * cast.green()) / 255,
                                                      (c.blue() * cast.blue()) / 255),
                                            amount));
            }
    }
    return img;
}

void Caption(QPainter& p, const QRectF& r, const QString& text) {
    p.setFont(SansFont(12, true));
    p.setPen(QColor(214, 218, 226));
    p.drawText(r, Qt::AlignCenter, text);
}

QImage ColorcastSample() {
    const int w = 440, h = 190;
    QImage img = NewImage(w, h, pal::kHelpPlate);
    QPainter p(&img);
    Antialias(p);
    const QImage before = Landscape(200, 140, QColor(96, 150, 255), 0.7);
    // A white cast with amount 0 skips the tint, leaving the plain landscape.
    const QImage after = Landscape(200, 140, QColor(255, 255, 255), 0);
    p.drawImage(10, 10, before);
    p.drawImage(230, 10, after);
    p.setPen(QPen(pal::kEdgeDark, 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel rectangles put each one-pixel border on the row and column just outside the
    // 200 × 140 image it frames.
    p.drawRect(QRectF(9.5, 9.5, 201, 141));
    p.drawRect(QRectF(229.5, 9.5, 201, 141));
    Caption(p, QRectF(10, 158, 200, 24), QStringLiteral("With a blue cast"));
    Caption(p, QRectF(230, 158, 200, 24), QStringLiteral("Cast removed"));
    return img;
}

QImage LevelsSample() {
    const int w = 254, h = 210;
    QImage img = NewImage(w, h, pal::kPanel);
    QPainter p(&img);
    Antialias(p);
    p.setPen(QPen(pal::kEdgeDark, 1));
    p.setBrush(pal::kPlate);
    // The half-pixel offset keeps the one-pixel border on whole pixels.
    p.drawRect(QRectF(10.5, 10.5, 233, 190));
    p.fillRect(QRectF(11, 11, 232, 20), pal::kPlateTitle);
    p.setFont(SansFont(13, true));
    p.setPen(pal::kText);
    p.drawText(QRectF(18, 11, 200, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Levels"));
    // Histogram.
    const QRectF hist(20, 40, 214, 100);
    p.fillRect(hist, QColor(24, 25, 29));
    QPainterPath curve;
    curve.moveTo(hist.left(), hist.bottom());
    // One curve point per pixel column across the 214-pixel histogram.
    for (int i = 0; i <= 214; ++i) {
        const double t = i / 214.0;
        // Two bell curves, at t = 0.36 (height 0.75) and t = 0.7 (height 0.5), plus a small ripple
        // damped away from the middle; at i = 77, t ≈ 0.36 and v ≈ 0.76.
        const double v = 0.75 * std::exp(-std::pow((t - 0.36) / 0.13, 2)) + 0.5 * std::exp(-std::pow((t - 0.7) / 0.09, 2)) +
                         0.08 * std::sin(i * 0.9) * std::exp(-std::pow((t - 0.5) / 0.3, 2));
        // Clamping at 0.98 keeps peaks just under the top; v ≈ 0.76 lands about 76 pixels above
        // the bottom at y = 140, near y = 64.
        curve.lineTo(hist.left() + i, hist.bottom() - std::clamp(v, 0.0, 0.98) * hist.height());
    }
    curve.lineTo(hist.right(), hist.bottom());
    curve.closeSubpath();
    QLinearGradient hg(0, hist.top(), 0, hist.bottom());
    hg.setColorAt(0, QColor(190, 200, 214));
    hg.setColorAt(1, QColor(110, 118, 132));
    p.setPen(Qt::NoPen);
    p.setBrush(hg);
    p.drawPath(curve);
    // Input markers under the histogram: black, gray and white points.
    const double marks[] = {0.14, 0.46, 0.9};
    const QColor mcol[] = {QColor(16, 16, 16), QColor(128, 128, 128), QColor(250, 250, 250)};
    QLinearGradient ramp(hist.left(), 0, hist.right(), 0);
    ramp.setColorAt(0, Qt::black);
    ramp.setColorAt(1, Qt::white);
    p.fillRect(QRectF(hist.left(), 146, hist.width(), 6), ramp);
    for (int i = 0; i < 3; ++i) {
        // Markers sit at fractions of the width; the black point lands at 20 + 0.14 × 214 ≈ 50.
        const double x = hist.left() + marks[i] * hist.width();
        QPolygonF tri;
        // The triangle tip at row 153 sits just below the ramp filling rows 146–151.
        tri << QPointF(x, 153) << QPointF(x - 6, 163) << QPointF(x + 6, 163);
        p.setPen(QPen(QColor(200, 204, 212), 1));
        p.setBrush(mcol[i]);
        p.drawPolygon(tri);
    }
    // Buttons.
    for (int i = 0; i < 2; ++i) {
        // Two 102-pixel buttons placed 112 apart leave a 10-pixel gap between them.
        const QRectF b(20 + i * 112, 170, 102, 24);
        Plate(p, b, 4, QColor(84, 132, 188), QColor(52, 92, 142), QColor(18, 34, 56), QColor(255, 255, 255, 60));
        p.setFont(SansFont(13, true));
        p.setPen(QColor(242, 246, 252));
        p.drawText(b, Qt::AlignCenter, i == 0 ? QStringLiteral("Accept") : QStringLiteral("Cancel"));
    }
    return img;
}

QImage Toolstrip() {
    const int w = 660, h = 50;
    QImage img = NewImage(w, h, pal::kPanel);
    QPainter p(&img);
    Antialias(p);
    p.fillRect(QRect(0, 0, w, 1), QColor(62, 66, 76));
    p.setFont(SansFont(12));
    p.setPen(pal::kTextDim);
    p.drawText(QPointF(10, 20), QStringLiteral("Zoom"));
    // Zoom slider.
    p.setPen(Qt::NoPen);
    p.setBrush(pal::kEdgeDark);
    p.drawRoundedRect(QRectF(10, 30, 150, 6), 3, 3);
    p.setBrush(QColor(220, 224, 230));
    // The knob centre at x = 70 sits 40% along the track from 10 to 160.
    p.drawEllipse(QPointF(70, 33), 6.5, 6.5);
    p.setFont(SansFont(12));
    p.setPen(pal::kText);
    p.drawText(QPointF(130, 20), QStringLiteral("48%"));
    // Check boxes.
    const char* labels[] = {"Fit to Screen", "Zoom 100%", "White Border"};
    double x = 180;
    for (int i = 0; i < 3; ++i) {
        // Only the first box is drawn as checked, with the accent gradient and a check mark.
        const bool on = i == 0;
        QLinearGradient g(0, 18, 0, 32);
        g.setColorAt(0, on ? pal::kAccentHi : QColor(30, 32, 37));
        g.setColorAt(1, on ? pal::kAccent : QColor(40, 43, 49));
        p.setPen(QPen(QColor(18, 19, 23), 1));
        p.setBrush(g);
        p.drawRoundedRect(QRectF(x + 0.5, 17.5, 14, 14), 3, 3);
        if (on) DrawIcon(p, Icon::kCheck, QRectF(x + 1.5, 18.5, 13, 13), Qt::white, 2.4);
        p.setPen(pal::kText);
        p.drawText(QPointF(x + 20, 29), QString::fromUtf8(labels[i]));
        // The advance uses the 12-pixel font set above; the label starts 20 pixels into the step,
        // so the next box follows 10 pixels after the label ends.
        x += 30 + p.fontMetrics().horizontalAdvance(QString::fromUtf8(labels[i]));
    }
    const Icon views[] = {Icon::kSingleView, Icon::kSideBySide, Icon::kAboveBelow, Icon::kSplitColumns, Icon::kSplitRows};
    for (int i = 0; i < 5; ++i) {
        // Five 26-pixel buttons from x = 506, 30 apart, end at 652, within the 660-pixel strip.
        const QRectF b(506 + i * 30, 12, 26, 26);
        // The first view button is drawn selected; the others get only an outline.
        if (i == 0) Plate(p, b, 4, pal::kAccent, pal::kAccentDark, QColor(18, 34, 56), QColor(255, 255, 255, 40));
        else {
            p.setPen(QPen(QColor(58, 62, 71), 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(b.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        }
        DrawIcon(p, views[i], b.adjusted(3, 3, -3, -3), i == 0 ? Qt::white : pal::kTextDim, 1.6);
    }
    return img;
}

QImage FirstSteps() {
    const int w = 560, h = 150;
    QImage img = NewImage(w, h, pal::kHelpPlate);
    QPainter p(&img);
    Antialias(p);
    struct Step {
        Icon icon;
        const char* title;
        const char* text;
    };
    const Step steps[] = {{Icon::kFolder, "1. Open", "File, Open"},
                          {Icon::kSliders, "2. Edit", "Levels, colour, crop"},
                          {Icon::kSave, "3. Save", "File, Save"}};
    for (int i = 0; i < 3; ++i) {
        // Cards 166 wide at 186-pixel steps leave 20-pixel gaps for the arrows.
        const QRectF card(10 + i * 186, 12, 166, 126);
        Plate(p, card, 9, QColor(42, 58, 110), QColor(32, 46, 94), QColor(12, 18, 44), QColor(255, 255, 255, 30));
        // The 52-pixel disc is centred on the card; the icon fills its inner 28 pixels.
        const QRectF disc(card.center().x() - 26, card.top() + 12, 52, 52);
        QLinearGradient dg(disc.topLeft(), disc.bottomLeft());
        dg.setColorAt(0, QColor(96, 150, 212));
        dg.setColorAt(1, QColor(48, 88, 140));
        p.setPen(QPen(QColor(16, 30, 52), 1));
        p.setBrush(dg);
        p.drawEllipse(disc);
        DrawIcon(p, steps[i].icon, disc.adjusted(12, 12, -12, -12), Qt::white, 1.9);
        p.setFont(SansFont(16, true));
        p.setPen(pal::kText);
        p.drawText(QRectF(card.left(), card.top() + 70, card.width(), 24), Qt::AlignCenter,
                   QString::fromUtf8(steps[i].title));
        p.setFont(SansFont(12));
        p.setPen(QColor(168, 184, 214));
        p.drawText(QRectF(card.left(), card.top() + 94, card.width(), 20), Qt::AlignCenter,
                   QString::fromUtf8(steps[i].text));
        // Only the gaps between cards get a chevron, so the last card has none.
        if (i < 2) {
            p.setPen(QPen(pal::kAccentHi, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // card.right() + 10 is the centre of the gap; for the first card that is 176 + 10 =
            // 186.
            const double ax = card.right() + 10, ay = card.center().y();
            p.drawLine(QPointF(ax - 5, ay - 6), QPointF(ax + 1, ay));
            p.drawLine(QPointF(ax + 1, ay), QPointF(ax - 5, ay + 6));
        }
    }
    return img;
}

// The plate tiled along the help window's button bar (34 pixels high).
QImage HelpPlate() {
    QImage img = NewImage(64, 34, pal::kHelpPlate);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, 34);
    g.setColorAt(0, QColor(32, 44, 94));
    g.setColorAt(1, QColor(16, 22, 52));
    p.fillRect(QRect(0, 0, 64, 34), g);
    // Rows 0 and 1 overwrite the gradient with a dark line and a lighter one, giving the bar a top
    // edge.
    p.fillRect(QRect(0, 0, 64, 1), QColor(12, 16, 38));
    p.fillRect(QRect(0, 1, 64, 1), QColor(58, 78, 140));
    return img;
}

}  // namespace

void MakeHelpPictures(Output& out) {
    struct Pic {
        const char* name;
        QImage image;
        const char* misc;
    };
    // misc, when set, names a number key that receives the picture's index in this table.
    const Pic pics[] = {
        {"bullet.bmp", Bullet(), "MISC:REDBULLET"},
        {"popup_texture.bmp", Texture(pal::kHelpPlate, 64, 0xfeed5eedu, 3), "MISC:POPUPTEXTURE"},
        {"help_plate.bmp", HelpPlate(), "MISC:HELPWINDOWPLATE"},
        {"logo.bmp", Logo(), nullptr},
        {"toolstrip.bmp", Toolstrip(), nullptr},
        {"levels_sample.bmp", LevelsSample(), nullptr},
        {"colorcast_sample.bmp", ColorcastSample(), nullptr},
        {"first_steps.bmp", FirstSteps(), nullptr},
    };
    std::vector<std::string> members;
    // Member stores the picture without a text key; names already ending in .bmp are kept unless
    // taken, and byte-identical pictures share one member.
    for (const Pic& pic : pics) members.push_back(out.Member(pic.name, pic.image));
    out.Comment("Picture table: the position of a pair is the picture's index (from 0)");
    for (size_t i = 0; i < std::size(pics); ++i) {
        // Each picture adds one HTMLREFERENCE and FILENAME pair under repeated keys, so the pair's
        // position equals its index i.
        out.Text("HTMLFILES:HTMLREFERENCE", pics[i].name);
        out.Text("HTMLFILES:FILENAME", members[i]);
    }
    // For example MISC:HELPWINDOWPLATE gets 2, the position of help_plate.bmp.
    for (size_t i = 0; i < std::size(pics); ++i)
        if (pics[i].misc) out.Number(pics[i].misc, long(i));
}

}  // namespace mt
