// Slider tracks, the shared slider backgrounds and mask, and the handle.
#include "kit.h"

#include <QLinearGradient>

#include <cmath>
#include <functional>

namespace mt {

namespace {

using namespace slider;

// Four track looks. kNeutral is a plain groove with a thin accent line, kCentred adds a centre
// mark above and a longer middle tick below, kRamp fills a taller groove with the colour of each
// value, and kWedge draws a tapering accent wedge.
enum class Track { kNeutral, kCentred, kRamp, kWedge };

struct TrackStyle {
    Track kind;
    int background;  // 1: group plate, 2: panel or tool strip
    // Maps a track position t from 0 to 1 to the colour shown there; it stays empty for the other
    // kinds, and TrackPicture calls it only for kRamp.
    std::function<QColor(double)> ramp;
};

// fmod keeps the sign of h, so negative inputs need the extra +1. For example 1.3 becomes 0.3 and
// -0.2 becomes 0.8, and t = 1.0 wraps back to the same hue as t = 0.
QColor Hue(double h) {
    h = std::fmod(h, 1.0);
    if (h < 0) h += 1;
    return QColor::fromHsvF(h, 0.88, 0.96);
}

std::vector<TrackStyle> Styles() {
    // Builds a ramp that runs per channel from a near-black 0.06 up to the given colour; with r =
    // 0.92 and t = 0.5 the red channel is 0.06 + 0.5 × 0.86 = 0.49.
    auto rgb = [](double r, double g, double b) {
        return [r, g, b](double t) { return QColor::fromRgbF(0.06 + t * (r - 0.06), 0.06 + t * (g - 0.06), 0.06 + t * (b - 0.06)); };
    };
    auto gray = [](double lo, double hi) {
        return [lo, hi](double t) {
            const double v = lo + (hi - lo) * t;
            return QColor::fromRgbF(v, v, v);
        };
    };
    // Two-colour ramp that passes through a fixed grey at t = 0.5. Each half rescales t to 0..1,
    // so t = 0.25 mixes a and the grey with weight 0.5.
    auto two = [](QColor a, QColor b) {
        return [a, b](double t) {
            const QColor mid(150, 150, 150);
            return t < 0.5 ? Mix(a, mid, t * 2) : Mix(mid, b, (t - 0.5) * 2);
        };
    };
    const QColor cool(64, 126, 236), warm(244, 190, 60), magenta(214, 76, 200), green(82, 196, 90);
    // The vector index is the track number MakeSliders writes as TRACK0 to TRACK33, so entries
    // must keep their positions. Every entry starts as a neutral track on the group plate, and
    // only the listed indices are overridden.
    std::vector<TrackStyle> s(34);
    for (auto& t : s) t = {Track::kNeutral, 1, {}};
    s[1] = {Track::kCentred, 1, {}};
    s[2] = {Track::kWedge, 1, {}};  // hardness: soft to hard
    s[3] = {Track::kWedge, 1, {}};  // brush size: small to large
    s[4] = {Track::kRamp, 1, rgb(0.92, 0.16, 0.14)};
    s[5] = {Track::kRamp, 1, rgb(0.22, 0.82, 0.26)};
    s[6] = {Track::kRamp, 1, rgb(0.20, 0.42, 0.96)};
    s[7] = {Track::kRamp, 1, [](double t) { return Hue(t); }};
    s[8] = {Track::kRamp, 1, gray(0.0, 1.0)};
    s[9] = {Track::kRamp, 1, two(cool, warm)};
    s[10] = {Track::kCentred, 1, {}};
    s[11] = {Track::kRamp, 1, two(magenta, green)};
    s[12] = {Track::kNeutral, 2, {}};  // zoom, on the tool strip
    s[13] = {Track::kCentred, 2, {}};
    s[14] = {Track::kRamp, 1, two(cool, warm)};        // U (temperature)
    s[15] = {Track::kRamp, 1, two(green, magenta)};    // V (tint)
    s[16] = {Track::kRamp, 1, gray(0.0, 1.0)};         // Y (luminance)
    s[17] = {Track::kRamp, 1, [](double t) { return Mix(QColor(128, 128, 128), QColor(236, 64, 84), t); }};
    s[18] = {Track::kRamp, 1, gray(0.12, 0.86)};
    s[19] = {Track::kNeutral, 1, {}};
    s[20] = {Track::kRamp, 1, rgb(0.92, 0.16, 0.14)};
    s[21] = {Track::kRamp, 1, rgb(0.22, 0.82, 0.26)};
    s[22] = {Track::kRamp, 1, rgb(0.20, 0.42, 0.96)};
    s[23] = {Track::kRamp, 1, gray(0.0, 0.55)};
    // Tone: the hue runs from cyan through red (the middle) back to cyan.
    s[24] = {Track::kRamp, 1, [](double t) { return Hue(0.5 + t); }};
    s[25] = {Track::kNeutral, 1, {}};
    s[26] = {Track::kNeutral, 1, {}};
    s[27] = {Track::kRamp, 1, [](double t) { return Mix(QColor(110, 110, 110), QColor(250, 250, 250), t); }};
    s[28] = {Track::kNeutral, 1, {}};
    s[29] = {Track::kRamp, 2, rgb(0.92, 0.16, 0.14)};
    s[30] = {Track::kRamp, 2, rgb(0.22, 0.82, 0.26)};
    s[31] = {Track::kRamp, 2, rgb(0.20, 0.42, 0.96)};
    s[32] = {Track::kRamp, 2, gray(0.0, 1.0)};
    s[33] = {Track::kNeutral, 2, {}};
    return s;
}

// Any background number other than 2 gives the plate colour.
const QColor& Under(int background) { return background == 2 ? pal::kPanel : pal::kPlate; }

// Groove outline shared by the track pictures and the mask.
QRectF GrooveRect(bool ramp) {
    // Ramp grooves are 8 px tall and others 6. Both are centred on kZeroY and reach 5 px past each
    // end of the track.
    const double h = ramp ? 8 : 6;
    return QRectF(kZeroX - 5, kZeroY - h / 2, kTrackWidth + 10, h);
}

void Ticks(QPainter& p, const QColor& under, bool centre_mark) {
    const QColor tick = Mix(under, pal::kTextDim, 0.45);
    for (int i = 0; i <= 4; ++i) {
        // The five ticks fall at 0, ¼, ½, ¾ and all of (kTrackWidth − 1), so the last tick lands
        // on the track's final pixel. Integer division rounds the inner positions down.
        const int x = kZeroX + (kTrackWidth - 1) * i / 4;
        // Ticks sit in rows from kZeroY+6 downward, the same 3-row strip TrackMask covers. For
        // centred tracks only the middle tick (i == 2) grows to 3 px.
        p.fillRect(QRect(x, kZeroY + 6, 1, i == 2 && centre_mark ? 3 : 2), tick);
    }
    if (centre_mark) {
        // The centre mark fills rows kZeroY−7 to kZeroY−5, matching the upper strip in TrackMask.
        const int x = kZeroX + (kTrackWidth - 1) / 2;
        p.fillRect(QRect(x, kZeroY - 7, 1, 3), Mix(under, pal::kAccentHi, 0.7));
    }
}

QImage TrackPicture(const TrackStyle& s) {
    const QColor under = Under(s.background);
    // The picture starts as the same flat colour as the shared background, so pixels the mask
    // leaves out look the same either way.
    QImage img = NewImage(kWidth, kHeight, under);
    QPainter p(&img);
    Antialias(p);
    const bool ramp = s.kind == Track::kRamp;
    const QRectF g = GrooveRect(ramp);
    // Soft light lip under the groove, then the groove itself.
    p.setPen(Qt::NoPen);
    p.setBrush(Lighter(under, 16));
    // The lip is the groove grown by 0.5 and pushed 1.5 further down. After the dark edge is drawn
    // over it, about one lighter pixel shows under the groove.
    p.drawRoundedRect(g.adjusted(-0.5, -0.5, 0.5, 1.5), g.height() / 2 + 0.5, g.height() / 2 + 0.5);
    p.setBrush(pal::kEdgeDark);
    p.drawRoundedRect(g.adjusted(-0.5, -0.5, 0.5, 0.5), g.height() / 2 + 0.5, g.height() / 2 + 0.5);
    QPainterPath inside;
    // The inner path is inset by 0.5, leaving the dark edge as a rim around the fill.
    inside.addRoundedRect(g.adjusted(0.5, 0.5, -0.5, -0.5), g.height() / 2 - 0.5, g.height() / 2 - 0.5);
    if (ramp) {
        // The colour under every pixel is the colour of the value there.
        QLinearGradient lg(kZeroX, 0, kZeroX + kTrackWidth - 1, 0);
        // 33 evenly spaced stops sample the ramp, so curved ramps such as Hue stay smooth. The
        // grey midpoint of a two-colour ramp falls on stop 16.
        for (int i = 0; i <= 32; ++i) lg.setColorAt(i / 32.0, s.ramp(i / 32.0));
        lg.setSpread(QGradient::PadSpread);
        p.setBrush(lg);
        p.drawPath(inside);
        // This vertical overlay darkens the top of the ramp and lightens its bottom, so it reads
        // as recessed.
        QLinearGradient shade(0, g.top(), 0, g.bottom());
        shade.setColorAt(0, QColor(0, 0, 0, 90));
        shade.setColorAt(0.35, QColor(0, 0, 0, 0));
        shade.setColorAt(1, QColor(255, 255, 255, 28));
        p.setBrush(shade);
        p.drawPath(inside);
    } else {
        QLinearGradient lg(0, g.top(), 0, g.bottom());
        lg.setColorAt(0, QColor(16, 17, 20));
        lg.setColorAt(1, pal::kGroove);
        p.setBrush(lg);
        p.drawPath(inside);
        if (s.kind == Track::kWedge) {
            // A tapering accent wedge: small on the left, full on the right.
            QPainterPath w;
            // The wedge spans 0.6 px of height at the left (kZeroY+0.6 to +1.2) and 3.6 px at the
            // right (−1.8 to +1.8).
            w.moveTo(kZeroX, kZeroY + 0.6);
            w.lineTo(kZeroX + kTrackWidth - 1, kZeroY - 1.8);
            w.lineTo(kZeroX + kTrackWidth - 1, kZeroY + 1.8);
            w.lineTo(kZeroX, kZeroY + 1.2);
            w.closeSubpath();
            QLinearGradient wg(kZeroX, 0, kZeroX + kTrackWidth, 0);
            wg.setColorAt(0, Mix(pal::kGroove, pal::kAccent, 0.3));
            wg.setColorAt(1, pal::kAccentHi);
            p.setBrush(wg);
            p.drawPath(w);
        } else {
            // A fine accent line along the groove's floor.
            p.setBrush(Mix(pal::kGroove, pal::kAccent, 0.55));
            p.drawRect(QRectF(kZeroX, kZeroY, kTrackWidth, 1));
        }
    }
    // Antialiasing is turned off so each tick is a crisp whole-pixel rectangle.
    p.setRenderHint(QPainter::Antialiasing, false);
    Ticks(p, under, s.kind == Track::kCentred);
    return img;
}

// Mask of the track pictures over the shared backgrounds: 255 where the
// track picture shows (groove and ticks), 0 where the background shows.
QImage TrackMask() {
    // Coverage is painted as alpha on a transparent image and then copied into grey levels below.
    QImage cover = NewImage(kWidth, kHeight, Qt::transparent);
    {
        QPainter p(&cover);
        Antialias(p);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // The mask uses the taller ramp groove, grown by 1 px on each side and 2 px at the bottom.
        // This covers the 1.5 px lip of both groove heights.
        const QRectF g = GrooveRect(true).adjusted(-1, -1, 1, 2);
        p.drawRoundedRect(g, g.height() / 2, g.height() / 2);
        p.setRenderHint(QPainter::Antialiasing, false);
        // The two strips cover the centre-mark rows and the tick rows, reaching 1 px past each
        // track end.
        p.fillRect(QRect(kZeroX - 1, kZeroY - 7, kTrackWidth + 2, 3), Qt::white);
        p.fillRect(QRect(kZeroX - 1, kZeroY + 6, kTrackWidth + 2, 3), Qt::white);
    }
    QImage mask = NewImage(kWidth, kHeight, Qt::black);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Antialiased edges give grey values between 0 and 255 rather than a hard cut.
            const int a = qAlpha(cover.pixel(x, y));
            mask.setPixel(x, y, qRgb(a, a, a));
        }
    return mask;
}

// The handle rendered with alpha, then split into a picture and a mask
// (0 = handle, 255 = track).
void Handle(bool high, QImage* picture, QImage* mask) {
    QImage a = NewImage(kHandle, kHandle, Qt::transparent);
    {
        QPainter p(&a);
        Antialias(p);
        const double c = kHandle / 2.0;
        // Soft drop shadow.
        QRadialGradient sh(QPointF(c, c + 1.2), 8.2);
        sh.setColorAt(0, QColor(0, 0, 0, 150));
        sh.setColorAt(0.75, QColor(0, 0, 0, 90));
        sh.setColorAt(1, QColor(0, 0, 0, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(sh);
        p.drawEllipse(QPointF(c, c + 1.2), 8.2, 8.2);
        // Knob.
        const double r = 6.4;
        p.setBrush(high ? QColor(28, 52, 84) : QColor(22, 23, 27));
        // A dark disc 0.9 px wider than the knob gives it an outline.
        p.drawEllipse(QPointF(c, c), r + 0.9, r + 0.9);
        QLinearGradient g(0, c - r, 0, c + r);
        g.setColorAt(0, high ? QColor(246, 250, 255) : QColor(232, 235, 240));
        g.setColorAt(1, high ? QColor(176, 202, 232) : QColor(158, 163, 173));
        p.setBrush(g);
        p.drawEllipse(QPointF(c, c), r, r);
        // Centre dimple in the accent colour.
        p.setBrush(high ? pal::kAccent : QColor(96, 124, 158));
        p.drawEllipse(QPointF(c, c), 2.0, 2.0);
        if (high) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(QColor(112, 164, 224, 200), 1.2));
            // Only the highlighted handle gets this outer ring, with a radius of 8.0.
            p.drawEllipse(QPointF(c, c), r + 1.6, r + 1.6);
        }
    }
    *picture = NewImage(kHandle, kHandle, Qt::black);
    *mask = NewImage(kHandle, kHandle, Qt::white);
    for (int y = 0; y < kHandle; ++y)
        for (int x = 0; x < kHandle; ++x) {
            const QRgb px = a.pixel(x, y);
            const int al = qAlpha(px);
            // Fully transparent pixels stay black in the picture. The others get their
            // unpremultiplied colour, so the picture holds the full colour and the mask alone
            // carries the coverage.
            if (al > 0) {
                const QRgb un = qUnpremultiply(px);
                picture->setPixel(x, y, qRgb(qRed(un), qGreen(un), qBlue(un)));
            }
            // The mask is the inverse of alpha: opaque handle pixels give 0, empty ones give 255,
            // and alpha 200 gives 55.
            mask->setPixel(x, y, qRgb(255 - al, 255 - al, 255 - al));
        }
}

}  // namespace

// Writes the normal and highlighted handle pairs first, then the two shared backgrounds and the
// one shared mask, then the numbered track entries that refer to them.
void MakeSliders(Output& out) {
    out.Comment("Slider handle");
    QImage hp, hm, hhp, hhm;
    Handle(false, &hp, &hm);
    Handle(true, &hhp, &hhm);
    out.Picture("CONTROLTHEMESLIDER:HANDLEBASE", hp);
    out.Picture("CONTROLTHEMESLIDER:HANDLEMASK", hm);
    out.Picture("CONTROLTHEMESLIDER:HANDLEHIGHBASE", hhp);
    out.Picture("CONTROLTHEMESLIDER:HANDLEHIGHMASK", hhm);
    out.Number("CONTROLTHEMESLIDER:HANDLETARGETZONEX", kTargetZone);

    out.Comment("Shared slider backgrounds and mask");
    // The backgrounds are flat fills of the same colours Under gives TrackPicture, so the mask
    // only needs to cover the groove and the ticks.
    out.Picture("CONTROLTHEMESLIDER:THEMEWINDOWBACKGROUNDS:BACKGROUND1", NewImage(kWidth, kHeight, Under(1)));
    out.Picture("CONTROLTHEMESLIDER:THEMEWINDOWBACKGROUNDS:BACKGROUND2", NewImage(kWidth, kHeight, Under(2)));
    // All tracks use this single mask, which is why every track below writes BASEMASK as 1.
    out.Picture("CONTROLTHEMESLIDER:BASEMASKS:MASK1", TrackMask());

    out.Comment("Slider tracks");
    const std::vector<TrackStyle> styles = Styles();
    for (int s = 0; s < int(styles.size()); ++s) {
        // The key prefix uses the index into Styles, for example "CONTROLTHEMESLIDER:TRACK7:" for
        // the hue track.
        const std::string k = "CONTROLTHEMESLIDER:TRACK" + std::to_string(s) + ":";
        out.Picture(k + "CLIENTBASE", TrackPicture(styles[s]));
        out.Number(k + "WINDOWOFFSETX", OffsetX(s));
        out.Number(k + "WINDOWOFFSETY", kOffsetY);
        out.Number(k + "ZEROX", kZeroX);
        out.Number(k + "ZEROY", kZeroY);
        out.Number(k + "SLIDERWIDTH", kTrackWidth);
        // The value, 1 or 2, matches the suffix of the BACKGROUND1 or BACKGROUND2 picture written
        // above, which has the colour this track's picture was drawn on.
        out.Number(k + "THEMEWINDOWBACKGROUND", styles[s].background);
        out.Number(k + "BASEMASK", 1);
        out.Number(k + "DISABLETEMPLATE", 0);
        out.Number(k + "VERTICAL", 0);
        out.Number(k + "THEMERELATIVE", 1);
    }
}

}  // namespace mt
