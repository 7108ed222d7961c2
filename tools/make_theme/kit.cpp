#include "kit.h"

#include <QLinearGradient>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>

namespace mt {

namespace {

constexpr double kPi = std::numbers::pi;

void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

std::string FileBase(const std::string& key) {
    std::string s;
    for (char c : key) {
        if (c == ':') s += '.';
        else if ((c >= 'A' && c <= 'Z')) s += char(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.') s += c;
        else s += '_';
    }
    return s;
}

}  // namespace

std::vector<uint8_t> EncodeBmp24(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const uint32_t w = uint32_t(image.width()), h = uint32_t(image.height());
    const uint32_t stride = (w * 3 + 3) & ~3u;
    const uint32_t pixel_bytes = stride * h;
    std::vector<uint8_t> v(54 + pixel_bytes, 0);
    v[0] = 'B';
    v[1] = 'M';
    Put32(v, 2, 54 + pixel_bytes);
    Put32(v, 10, 54);
    Put32(v, 14, 40);
    Put32(v, 18, w);
    Put32(v, 22, h);
    Put16(v, 26, 1);
    Put16(v, 28, 24);
    Put32(v, 34, pixel_bytes);
    Put32(v, 38, 2835);
    Put32(v, 42, 2835);
    for (uint32_t row = 0; row < h; ++row) {
        const QRgb* src = reinterpret_cast<const QRgb*>(image.constScanLine(int(h - 1 - row)));
        uint8_t* dst = v.data() + 54 + size_t(row) * stride;
        for (uint32_t x = 0; x < w; ++x) {
            dst[3 * x] = uint8_t(qBlue(src[x]));
            dst[3 * x + 1] = uint8_t(qGreen(src[x]));
            dst[3 * x + 2] = uint8_t(qRed(src[x]));
        }
    }
    return v;
}

Output::Output(std::filesystem::path outdir, std::string manifest_name, std::string picture_dir,
               std::string member_prefix)
    : outdir_(std::move(outdir)), manifest_name_(std::move(manifest_name)),
      picture_dir_(std::move(picture_dir)), member_prefix_(std::move(member_prefix)) {}

std::string Output::AddMember(const std::string& file_base, const QImage& image, const std::string& key) {
    std::vector<uint8_t> bytes = EncodeBmp24(image);
    std::string content(bytes.begin(), bytes.end());
    auto found = by_bytes_.find(content);
    if (found != by_bytes_.end()) {
        if (!key.empty()) sheet_[sheet_index_[found->second]].keys.push_back(key);
        return found->second;
    }
    std::string file = file_base;
    if (file.size() < 4 || file.compare(file.size() - 4, 4, ".bmp") != 0) file += ".bmp";
    for (int n = 2; files_.count(file); ++n) file = file_base + "_" + std::to_string(n) + ".bmp";
    const std::string member = member_prefix_ + file;
    member_lines_.push_back("member " + member + " " + picture_dir_ + "/" + file);
    files_[file] = bytes;
    by_bytes_[std::move(content)] = member;
    sheet_index_[member] = sheet_.size();
    SheetEntry entry;
    entry.member = member;
    if (!key.empty()) entry.keys.push_back(key);
    entry.image = image.convertToFormat(QImage::Format_RGB32);
    sheet_.push_back(std::move(entry));
    return member;
}

std::string Output::Picture(const std::string& key, const QImage& image, const std::string& file_hint) {
    const std::string member = AddMember(file_hint.empty() ? FileBase(key) : file_hint, image, key);
    Text(key, member);
    return member;
}

std::string Output::Member(const std::string& file_name, const QImage& image) {
    return AddMember(file_name, image, {});
}

void Output::Number(const std::string& key, long value) { Text(key, std::to_string(value)); }

void Output::Text(const std::string& key, const std::string& value) {
    lines_.push_back("text " + key + " " + value);
    keys_[key]++;
}

void Output::Comment(const std::string& text) { lines_.push_back("# " + text); }

void Output::Rgb(const std::string& prefix, const std::string& r, const std::string& g, const std::string& b,
                 const QColor& c) {
    Number(prefix + r, c.red());
    Number(prefix + g, c.green());
    Number(prefix + b, c.blue());
}

bool Output::Write(std::string* error) const {
    std::error_code ec;
    const auto dir = outdir_ / picture_dir_;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        *error = "cannot create " + dir.string() + ": " + ec.message();
        return false;
    }
    for (const auto& [name, bytes] : files_) {
        std::ofstream f(dir / name, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!f) {
            *error = "cannot write " + (dir / name).string();
            return false;
        }
    }
    std::ofstream m(outdir_ / manifest_name_, std::ios::binary | std::ios::trunc);
    m << "# Written by make_theme; do not edit.\n";
    for (const auto& line : member_lines_) m << line << "\n";
    for (const auto& line : lines_) m << line << "\n";
    if (!m) {
        *error = "cannot write " + (outdir_ / manifest_name_).string();
        return false;
    }
    return true;
}

// ---- painting helpers ----------------------------------------------------

QImage NewImage(int w, int h, const QColor& fill) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(fill);
    return img;
}

QImage Crop(const QImage& image, int x, int y, int w, int h) { return image.copy(x, y, w, h); }

QImage Flatten(const QImage& image, const QColor& under) {
    QImage out = NewImage(image.width(), image.height(), under);
    QPainter p(&out);
    p.drawImage(0, 0, image);
    return out;
}

QColor Mix(const QColor& a, const QColor& b, double t) {
    auto m = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return QColor(m(a.red(), b.red()), m(a.green(), b.green()), m(a.blue(), b.blue()),
                  m(a.alpha(), b.alpha()));
}

QColor Lighter(const QColor& c, int amount) {
    auto cl = [](int v) { return std::clamp(v, 0, 255); };
    return QColor(cl(c.red() + amount), cl(c.green() + amount), cl(c.blue() + amount), c.alpha());
}

QFont SansFont(int pixel_size, bool bold, bool italic) {
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(pixel_size);
    f.setBold(bold);
    f.setItalic(italic);
    // Fixed rendering whatever the font configuration of the machine says:
    // full hinting, grey antialiasing, no colour fringes.
    f.setHintingPreference(QFont::PreferFullHinting);
    f.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
    return f;
}

QFont SerifFont(int pixel_size, bool bold, bool italic) {
    QFont f = SansFont(pixel_size, bold, italic);
    f.setFamily(QStringLiteral("Liberation Serif"));
    return f;
}

void Antialias(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

void Plate(QPainter& p, const QRectF& r, double radius, const QColor& top, const QColor& bottom,
           const QColor& border, const QColor& highlight) {
    p.save();
    Antialias(p);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(Qt::NoPen);
    p.setBrush(border);
    p.drawRoundedRect(r, radius, radius);
    const QRectF inner = r.adjusted(1, 1, -1, -1);
    p.setBrush(g);
    p.drawRoundedRect(inner, std::max(0.0, radius - 1), std::max(0.0, radius - 1));
    if (highlight.alpha() > 0) {
        p.setPen(QPen(highlight, 1));
        p.setBrush(Qt::NoBrush);
        const double rr = std::max(0.0, radius - 1);
        p.setClipRect(QRectF(r.left(), r.top(), r.width(), 3));
        p.drawRoundedRect(inner.adjusted(0.5, 0.5, -0.5, -0.5), rr, rr);
    }
    p.restore();
}

// ---- icons ---------------------------------------------------------------

namespace {

void Line(QPainter& p, double x1, double y1, double x2, double y2) { p.drawLine(QPointF(x1, y1), QPointF(x2, y2)); }

void Magnifier(QPainter& p, const QPen& pen) {
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(10, 10), 6, 6);
    QPen thick = pen;
    thick.setWidthF(pen.widthF() * 1.6);
    p.setPen(thick);
    Line(p, 14.5, 14.5, 20, 20);
    p.setPen(pen);
}

void Frame(QPainter& p, const QRectF& r) { p.drawRoundedRect(r, 1.5, 1.5); }

}  // namespace

void DrawIcon(QPainter& p, Icon icon, const QRectF& box, const QColor& ink, double weight) {
    p.save();
    Antialias(p);
    p.translate(box.topLeft());
    p.scale(box.width() / 24.0, box.height() / 24.0);
    QPen pen(ink, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QColor soft = ink;
    soft.setAlpha(70);
    switch (icon) {
    case Icon::kQuestion: {
        p.drawEllipse(QPointF(12, 12), 9, 9);
        QPainterPath q;
        q.moveTo(9.2, 9.6);
        q.cubicTo(9.2, 7.2, 14.8, 7.0, 14.8, 9.8);
        q.cubicTo(14.8, 11.8, 12, 11.8, 12, 14.0);
        p.drawPath(q);
        p.setBrush(ink);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(12, 17.0), 1.2, 1.2);
        break;
    }
    case Icon::kReset: {
        p.drawArc(QRectF(5, 5, 14, 14), 100 * 16, 290 * 16);
        QPainterPath a;
        a.moveTo(8.4, 3.2);
        a.lineTo(13.0, 5.6);
        a.lineTo(8.8, 8.6);
        a.closeSubpath();
        p.setBrush(ink);
        p.drawPath(a);
        break;
    }
    case Icon::kPlus:
        Line(p, 12, 6, 12, 18);
        Line(p, 6, 12, 18, 12);
        break;
    case Icon::kMinus:
        Line(p, 6, 12, 18, 12);
        break;
    case Icon::kUndock:
        p.drawRoundedRect(QRectF(4.5, 8.5, 11, 11), 1.5, 1.5);
        Line(p, 11, 13, 19.5, 4.5);
        Line(p, 14, 4.5, 19.5, 4.5);
        Line(p, 19.5, 4.5, 19.5, 10);
        break;
    case Icon::kClose:
        Line(p, 7, 7, 17, 17);
        Line(p, 17, 7, 7, 17);
        break;
    case Icon::kHideBar:
        Line(p, 5, 18.5, 19, 18.5);
        Line(p, 7.5, 8, 12, 12.5);
        Line(p, 12, 12.5, 16.5, 8);
        break;
    case Icon::kMore:
        Line(p, 6, 7, 11, 12);
        Line(p, 11, 12, 6, 17);
        Line(p, 13, 7, 18, 12);
        Line(p, 18, 12, 13, 17);
        break;
    case Icon::kViewOriginal:
    case Icon::kViewCurrent:
    case Icon::kViewUnchanged: {
        Frame(p, QRectF(3.5, 5.5, 17, 13));
        QPainterPath m;
        m.moveTo(4.5, 17.5);
        m.lineTo(9.5, 11.5);
        m.lineTo(12.5, 14.5);
        m.lineTo(15, 12);
        m.lineTo(19.5, 17.5);
        m.closeSubpath();
        if (icon == Icon::kViewCurrent) {
            p.setBrush(ink);
            p.setPen(Qt::NoPen);
            p.drawPath(m);
            p.drawEllipse(QPointF(16, 9), 1.6, 1.6);
        } else if (icon == Icon::kViewOriginal) {
            p.setBrush(soft);
            p.drawPath(m);
            p.setPen(QPen(ink, weight * 0.9, Qt::DashLine, Qt::RoundCap));
            Line(p, 12, 3, 12, 21);
        } else {
            p.setBrush(soft);
            p.drawPath(m);
            p.setPen(pen);
            Line(p, 14.5, 20.5, 20.5, 20.5);
            Line(p, 14.5, 22.5, 20.5, 22.5);
        }
        break;
    }
    case Icon::kEyedropper: {
        QPainterPath b;
        b.moveTo(14, 6);
        b.lineTo(18, 10);
        p.drawPath(b);
        p.setBrush(ink);
        p.drawEllipse(QPointF(17.5, 6.5), 2.6, 2.6);
        p.setBrush(Qt::NoBrush);
        Line(p, 15, 9, 6.5, 17.5);
        Line(p, 6.5, 17.5, 5, 19);
        p.drawPoint(QPointF(4.5, 19.5));
        break;
    }
    case Icon::kBrush: {
        Line(p, 19, 4.5, 11.5, 12);
        QPainterPath tip;
        tip.moveTo(10.5, 11);
        tip.cubicTo(6.5, 11, 7, 15, 5, 19.5);
        tip.cubicTo(9.5, 18.5, 13.5, 17.5, 13, 13.5);
        tip.closeSubpath();
        p.setBrush(ink);
        p.drawPath(tip);
        break;
    }
    case Icon::kEraser: {
        p.save();
        p.translate(12, 12);
        p.rotate(-40);
        p.drawRoundedRect(QRectF(-7.5, -4, 15, 8), 1.5, 1.5);
        p.setBrush(ink);
        p.drawRoundedRect(QRectF(-7.5, -4, 5.5, 8), 1.5, 1.5);
        p.restore();
        Line(p, 11, 20, 20, 20);
        break;
    }
    case Icon::kZoomIn:
        Magnifier(p, pen);
        Line(p, 10, 7.2, 10, 12.8);
        Line(p, 7.2, 10, 12.8, 10);
        break;
    case Icon::kZoomOut:
        Magnifier(p, pen);
        Line(p, 7.2, 10, 12.8, 10);
        break;
    case Icon::kFit:
        Line(p, 4, 9, 4, 4);
        Line(p, 4, 4, 9, 4);
        Line(p, 15, 4, 20, 4);
        Line(p, 20, 4, 20, 9);
        Line(p, 20, 15, 20, 20);
        Line(p, 20, 20, 15, 20);
        Line(p, 9, 20, 4, 20);
        Line(p, 4, 20, 4, 15);
        p.drawRect(QRectF(8.5, 8.5, 7, 7));
        break;
    case Icon::kHand: {
        QPainterPath h;
        h.moveTo(7, 13);
        h.lineTo(7, 7.5);
        h.cubicTo(7, 6, 9.4, 6, 9.4, 7.5);
        h.lineTo(9.4, 5.5);
        h.cubicTo(9.4, 4, 11.8, 4, 11.8, 5.5);
        h.lineTo(11.8, 6);
        h.cubicTo(11.8, 4.6, 14.2, 4.6, 14.2, 6);
        h.lineTo(14.2, 7.5);
        h.cubicTo(14.2, 6.2, 16.6, 6.2, 16.6, 7.5);
        h.lineTo(16.6, 14);
        h.cubicTo(16.6, 18.5, 14.5, 20.5, 11.5, 20.5);
        h.cubicTo(9, 20.5, 7.8, 19.5, 6, 16.5);
        h.lineTo(4.2, 13.4);
        h.cubicTo(3.6, 12.2, 5.4, 11.2, 6.2, 12.2);
        h.closeSubpath();
        p.drawPath(h);
        Line(p, 9.4, 7.5, 9.4, 11.5);
        Line(p, 11.8, 6, 11.8, 11.5);
        Line(p, 14.2, 7.5, 14.2, 11.5);
        break;
    }
    case Icon::kFolder: {
        QPainterPath f;
        f.moveTo(3, 7);
        f.lineTo(3, 18.5);
        f.lineTo(19, 18.5);
        f.lineTo(21, 10);
        f.lineTo(7, 10);
        f.lineTo(5, 18.5);
        p.drawPath(f);
        QPainterPath back;
        back.moveTo(3, 7);
        back.lineTo(3, 5.5);
        back.lineTo(8.5, 5.5);
        back.lineTo(10, 7);
        back.lineTo(18, 7);
        back.lineTo(18, 10);
        p.drawPath(back);
        break;
    }
    case Icon::kRaw: {
        p.drawRoundedRect(QRectF(3, 7, 18, 12), 2, 2);
        p.drawRect(QRectF(8, 4.5, 6, 2.5));
        p.drawEllipse(QPointF(12, 13), 3.6, 3.6);
        p.setBrush(ink);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(17.6, 9.6), 0.9, 0.9);
        break;
    }
    case Icon::kPaste:
        p.drawRoundedRect(QRectF(5, 5, 14, 16), 1.5, 1.5);
        p.setBrush(ink);
        p.drawRoundedRect(QRectF(9, 3, 6, 4), 1, 1);
        p.setBrush(Qt::NoBrush);
        Line(p, 8.5, 11, 15.5, 11);
        Line(p, 8.5, 14, 15.5, 14);
        Line(p, 8.5, 17, 13, 17);
        break;
    case Icon::kTutorial: {
        p.drawRoundedRect(QRectF(3, 5, 18, 13), 2, 2);
        QPainterPath t;
        t.moveTo(10, 8.5);
        t.lineTo(15, 11.5);
        t.lineTo(10, 14.5);
        t.closeSubpath();
        p.setBrush(ink);
        p.drawPath(t);
        p.setBrush(Qt::NoBrush);
        Line(p, 8, 21, 16, 21);
        break;
    }
    case Icon::kGear: {
        QPainterPath g;
        const int teeth = 8;
        for (int i = 0; i < teeth * 2; ++i) {
            const double a0 = (i * kPi) / teeth - kPi / (teeth * 2.6);
            const double a1 = (i * kPi) / teeth + kPi / (teeth * 2.6);
            const double r = (i % 2 == 0) ? 9.0 : 6.8;
            QPointF q0(12 + r * std::cos(a0), 12 + r * std::sin(a0));
            QPointF q1(12 + r * std::cos(a1), 12 + r * std::sin(a1));
            if (i == 0) g.moveTo(q0);
            else g.lineTo(q0);
            g.lineTo(q1);
        }
        g.closeSubpath();
        p.drawPath(g);
        p.drawEllipse(QPointF(12, 12), 2.8, 2.8);
        break;
    }
    case Icon::kHelp: {
        QPainterPath b;
        b.addRoundedRect(QRectF(3, 4, 18, 13), 3, 3);
        p.drawPath(b);
        Line(p, 8, 17, 7, 21);
        Line(p, 7, 21, 12, 17);
        p.setFont(SansFont(11, true));
        p.setPen(ink);
        p.drawText(QRectF(3, 4, 18, 13), Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    case Icon::kSave:
        p.drawRoundedRect(QRectF(4, 4, 16, 16), 2, 2);
        p.drawRect(QRectF(8, 4, 8, 5));
        p.drawRect(QRectF(7.5, 13, 9, 7));
        break;
    case Icon::kSliders:
        Line(p, 4, 7, 20, 7);
        Line(p, 4, 12, 20, 12);
        Line(p, 4, 17, 20, 17);
        p.setBrush(ink);
        p.drawEllipse(QPointF(9, 7), 2, 2);
        p.drawEllipse(QPointF(15, 12), 2, 2);
        p.drawEllipse(QPointF(7, 17), 2, 2);
        break;
    case Icon::kArrowRight: {
        QPainterPath a;
        a.moveTo(8, 5);
        a.lineTo(17, 12);
        a.lineTo(8, 19);
        a.closeSubpath();
        p.setBrush(ink);
        p.drawPath(a);
        break;
    }
    case Icon::kArrowDown: {
        QPainterPath a;
        a.moveTo(5, 8);
        a.lineTo(12, 17);
        a.lineTo(19, 8);
        a.closeSubpath();
        p.setBrush(ink);
        p.drawPath(a);
        break;
    }
    case Icon::kInfo:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        Line(p, 12, 11, 12, 17);
        p.setBrush(ink);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(12, 7.6), 1.3, 1.3);
        break;
    case Icon::kWarning: {
        QPainterPath t;
        t.moveTo(12, 3.5);
        t.lineTo(21, 19.5);
        t.lineTo(3, 19.5);
        t.closeSubpath();
        p.drawPath(t);
        Line(p, 12, 9, 12, 14);
        p.setBrush(ink);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(12, 16.8), 1.2, 1.2);
        break;
    }
    case Icon::kCheck:
        Line(p, 5, 12.5, 10, 17.5);
        Line(p, 10, 17.5, 19, 6.5);
        break;
    case Icon::kCross:
        Line(p, 6, 6, 18, 18);
        Line(p, 18, 6, 6, 18);
        break;
    case Icon::kStar: {
        QPainterPath s;
        for (int i = 0; i < 10; ++i) {
            const double a = -kPi / 2 + i * kPi / 5;
            const double r = (i % 2 == 0) ? 9.5 : 4.0;
            QPointF q(12 + r * std::cos(a), 12.5 + r * std::sin(a));
            if (i == 0) s.moveTo(q);
            else s.lineTo(q);
        }
        s.closeSubpath();
        p.setBrush(ink);
        p.drawPath(s);
        break;
    }
    case Icon::kBulb: {
        QPainterPath b;
        b.moveTo(9, 15.5);
        b.cubicTo(5, 12, 6, 4, 12, 4);
        b.cubicTo(18, 4, 19, 12, 15, 15.5);
        b.lineTo(15, 17);
        b.lineTo(9, 17);
        b.closeSubpath();
        p.drawPath(b);
        Line(p, 9.5, 19.5, 14.5, 19.5);
        Line(p, 10.5, 21.5, 13.5, 21.5);
        break;
    }
    case Icon::kSun:
        p.setBrush(ink);
        p.drawEllipse(QPointF(12, 12), 4, 4);
        for (int i = 0; i < 8; ++i) {
            const double a = i * kPi / 4;
            Line(p, 12 + 6.5 * std::cos(a), 12 + 6.5 * std::sin(a), 12 + 9 * std::cos(a), 12 + 9 * std::sin(a));
        }
        break;
    case Icon::kMoon: {
        QPainterPath m;
        m.addEllipse(QPointF(12, 12), 8, 8);
        QPainterPath cut;
        cut.addEllipse(QPointF(16, 9), 7, 7);
        p.setBrush(ink);
        p.setPen(Qt::NoPen);
        p.drawPath(m.subtracted(cut));
        break;
    }
    case Icon::kContrast: {
        p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        QPainterPath half;
        half.moveTo(12, 3.5);
        half.arcTo(QRectF(3.5, 3.5, 17, 17), 90, 180);
        half.closeSubpath();
        p.setBrush(ink);
        p.drawPath(half);
        break;
    }
    case Icon::kCrop:
        Line(p, 7, 3, 7, 17);
        Line(p, 7, 17, 21, 17);
        Line(p, 3, 7, 17, 7);
        Line(p, 17, 7, 17, 21);
        break;
    case Icon::kRotateLeft:
    case Icon::kRotateRight: {
        if (icon == Icon::kRotateRight) {
            p.translate(24, 0);
            p.scale(-1, 1);
        }
        p.drawArc(QRectF(5, 6, 14, 14), 0, 200 * 16);
        QPainterPath a;
        a.moveTo(2.5, 10.5);
        a.lineTo(6.2, 15.5);
        a.lineTo(9.5, 10.5);
        a.closeSubpath();
        p.setBrush(ink);
        p.drawPath(a);
        break;
    }
    case Icon::kMask: {
        p.drawRoundedRect(QRectF(3.5, 4.5, 17, 15), 2, 2);
        p.setBrush(soft);
        p.drawEllipse(QPointF(12, 12), 4.8, 4.8);
        break;
    }
    case Icon::kWheel: {
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 12; ++i) {
            QColor c = QColor::fromHsvF(i / 12.0, 0.75, 0.95);
            p.setBrush(c);
            p.drawPie(QRectF(3, 3, 18, 18), int((90 - i * 30) * 16), -30 * 16);
        }
        p.setBrush(QColor(40, 42, 48));
        p.drawEllipse(QPointF(12, 12), 3.5, 3.5);
        break;
    }
    case Icon::kHistogram: {
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        const double hs[] = {3, 6, 10, 14, 12, 8, 11, 15, 9, 5, 3};
        for (int i = 0; i < 11; ++i) p.drawRect(QRectF(2.5 + i * 1.7, 20 - hs[i], 1.5, hs[i]));
        p.setPen(pen);
        Line(p, 2, 20.5, 22, 20.5);
        break;
    }
    case Icon::kSingleView:
        Frame(p, QRectF(4.5, 5.5, 15, 13));
        p.setBrush(soft);
        p.drawRect(QRectF(7, 8, 10, 8));
        break;
    case Icon::kSideBySide:
        Frame(p, QRectF(2.5, 6.5, 8.5, 11));
        Frame(p, QRectF(13, 6.5, 8.5, 11));
        p.setBrush(soft);
        p.setPen(Qt::NoPen);
        p.drawRect(QRectF(14.5, 8, 5.5, 8));
        break;
    case Icon::kAboveBelow:
        Frame(p, QRectF(5.5, 2.5, 13, 8.5));
        Frame(p, QRectF(5.5, 13, 13, 8.5));
        p.setBrush(soft);
        p.setPen(Qt::NoPen);
        p.drawRect(QRectF(7, 14.5, 10, 5.5));
        break;
    case Icon::kSplitColumns:
        Frame(p, QRectF(3.5, 5.5, 17, 13));
        p.setBrush(soft);
        p.setPen(Qt::NoPen);
        p.drawRect(QRectF(12, 6.5, 7.5, 11));
        p.setPen(pen);
        Line(p, 12, 3.5, 12, 20.5);
        break;
    case Icon::kSplitRows:
        Frame(p, QRectF(3.5, 4.5, 17, 15));
        p.setBrush(soft);
        p.setPen(Qt::NoPen);
        p.drawRect(QRectF(4.5, 12, 15, 6.5));
        p.setPen(pen);
        Line(p, 1.5, 12, 22.5, 12);
        break;
    }
    p.restore();
}

void DrawEmblem(QPainter& p, const QRectF& box) {
    p.save();
    Antialias(p);
    p.translate(box.topLeft());
    p.scale(box.width() / 48.0, box.height() / 48.0);
    QLinearGradient g(0, 0, 48, 48);
    g.setColorAt(0, QColor(92, 150, 214));
    g.setColorAt(1, QColor(34, 76, 128));
    p.setPen(QPen(QColor(16, 30, 52), 1.2));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(2, 2, 44, 44), 10, 10);
    // Sky glow.
    QRadialGradient glow(QPointF(32, 16), 18);
    glow.setColorAt(0, QColor(255, 226, 160, 200));
    glow.setColorAt(1, QColor(255, 226, 160, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawRoundedRect(QRectF(3, 3, 42, 42), 9, 9);
    p.setBrush(QColor(255, 236, 190));
    p.drawEllipse(QPointF(32, 16), 4.6, 4.6);
    // Two ridges.
    QPainterPath back;
    back.moveTo(3, 36);
    back.lineTo(16, 22);
    back.lineTo(24, 29);
    back.lineTo(31, 23);
    back.lineTo(45, 36);
    back.lineTo(45, 44);
    back.lineTo(3, 44);
    back.closeSubpath();
    p.setBrush(QColor(226, 236, 248, 150));
    p.drawPath(back);
    QPainterPath front;
    front.moveTo(3, 40);
    front.lineTo(14, 30);
    front.lineTo(22, 36);
    front.lineTo(34, 27);
    front.lineTo(45, 38);
    front.lineTo(45, 44);
    front.cubicTo(45, 45, 44, 46, 36, 46);
    front.lineTo(12, 46);
    front.cubicTo(4, 46, 3, 45, 3, 44);
    front.closeSubpath();
    p.setBrush(QColor(250, 252, 255));
    p.drawPath(front);
    // Top sheen.
    QLinearGradient sheen(0, 2, 0, 24);
    sheen.setColorAt(0, QColor(255, 255, 255, 60));
    sheen.setColorAt(1, QColor(255, 255, 255, 0));
    p.setBrush(sheen);
    p.drawRoundedRect(QRectF(3, 3, 42, 22), 9, 9);
    p.restore();
}

}  // namespace mt
