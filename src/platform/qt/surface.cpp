// Back buffers, drawing primitives, fonts and text.
//
// Pixel primitives write the 32-bit buffer directly so that every pixel is
// exactly where the caller put it; QPainter is used for text, wide lines and
// smooth scaling. All calls run on the calling thread under the surface lock.

#include <QtCore/QFile>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "platform/qt/internal_qt.h"

namespace pv::platform {
namespace detail {

// Both buffers start at the clamped size filled with the background. A front buffer exists only
// when with_front is set, and it starts as a copy of the back buffer.
Surface::Surface(int w, int h, QRgb bg, bool with_front) : background(bg), has_front(with_front) {
    back = QImage(std::max(w, 0), std::max(h, 0), QImage::Format_RGB32);
    back.fill(bg);
    if (has_front) front = back.copy();
}

// Keeps the old pixels at the top-left and fills the rest with bg: growing 100x50 to 120x40 copies
// 100 pixels of rows 0 to 39 and leaves columns 100 to 119 in bg.
static QImage Regrow(const QImage& old, int w, int h, QRgb bg) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(bg);
    int cw = std::min(w, old.width()), ch = std::min(h, old.height());
    for (int y = 0; y < ch; ++y) memcpy(img.scanLine(y), old.constScanLine(y), size_t(cw) * 4);
    return img;
}

// Returns false and touches nothing when the size is unchanged. The back lock is taken before the
// front lock, the same order CopyToFront uses, so the two cannot wait on each other.
bool Surface::Resize(int w, int h) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    std::lock_guard<std::mutex> lb(back_mutex);
    if (back.width() == w && back.height() == h) return false;
    back = Regrow(back, w, h, background);
    if (has_front) {
        std::lock_guard<std::mutex> lf(front_mutex);
        front = Regrow(front, w, h, background);
    }
    return true;
}

// Copies the clipped rectangle row by row from back to front and returns it; without a front
// buffer it only returns the clip. A front of another size is first replaced by a whole copy of
// the back, so the row copy stays inside it.
QRect Surface::CopyToFront(const QRect& r) {
    std::lock_guard<std::mutex> lb(back_mutex);
    QRect c = r.intersected(back.rect());
    if (!has_front || c.isEmpty()) return c;
    std::lock_guard<std::mutex> lf(front_mutex);
    if (front.size() != back.size()) front = back.copy();
    for (int y = c.top(); y <= c.bottom(); ++y)
        memcpy(front.scanLine(y) + c.left() * 4, back.constScanLine(y) + c.left() * 4, size_t(c.width()) * 4);
    return c;
}

// ---------------------------------------------------------------------------
// Fonts

namespace {

// Font descriptions for the whole process; entries are only appended, so an issued id keeps naming
// the same description.
struct FontRegistry {
    std::mutex mutex;
    std::vector<FontDesc> fonts;  // id = index + 1
};
FontRegistry& Fonts() {
    static FontRegistry r;
    return r;
}

// Faces that fontconfig maps to metric-compatible families.
struct Alias {
    const char* face;
    const char* family;
};
// Compared against the lower-cased face name, and used only when the face itself is not installed.
const Alias kAliases[] = {
    {"arial", "Liberation Sans"},          {"helvetica", "Liberation Sans"},
    {"times new roman", "Liberation Serif"}, {"times", "Liberation Serif"},
    {"courier new", "Liberation Mono"},    {"courier", "Liberation Mono"},
    {"ms sans serif", "Liberation Sans"},  {"microsoft sans serif", "Liberation Sans"},
};

// Installed face first, then an installed alias; otherwise the trimmed face goes back unchanged
// and Qt's own matching picks a family.
QString FamilyFor(const std::string& face) {
    QString f = QString::fromStdString(face).trimmed();
    if (QFontDatabase::hasFamily(f)) return f;
    std::string lower = f.toLower().toStdString();
    for (const Alias& a : kAliases)
        if (lower == a.face && QFontDatabase::hasFamily(a.family)) return a.family;
    return f;
}

QFont BuildFont(const FontDesc& d) {
    QFont f;
    f.setFamily(FamilyFor(d.face));
    f.setStyleHint(QFont::SansSerif);
    // Whole-pixel advances: what MeasureText reports is what DrawText moves.
    f.setHintingPreference(QFont::PreferFullHinting);
    f.setWeight(QFont::Weight(std::clamp(d.weight, 100, 900)));
    f.setItalic(d.italic);
    f.setUnderline(d.underline);
    f.setStrikeOut(d.strikeout);
    int px = std::max(d.height, 1);
    f.setPixelSize(px);
    // Example: asking 16 pixels where a 16-pixel em gives a 19-pixel cell tries 15, 14 and so on
    // until the cell fits or the size reaches 1.
    if (d.cell_height) {
        // Largest em size whose cell (ascent + descent) fits the asked height.
        while (px > 1 && QFontMetrics(f).height() > d.height) f.setPixelSize(--px);
    }
    if (d.width > 0) {
        int avg = QFontMetrics(f).averageCharWidth();
        // Stretch is a percentage of the natural width: asking an average of 6 where the font
        // averages 8 gives 75, clamped to Qt's range of 1 to 4000.
        if (avg > 0) f.setStretch(std::clamp(int(std::lround(100.0 * d.width / avg)), 1, 4000));
    }
    return f;
}

// Built fonts cached per thread by id, so no QFont is shared across threads; entries stay valid
// because registry descriptions never change.
thread_local std::unordered_map<FontId, QFont> t_fonts;

}  // namespace

// A cache hit returns at once; otherwise the description is read under the registry lock and built
// after it is released. Id 0 or an unissued id builds from a default FontDesc, which is then
// cached under that id too.
QFont FontFor(FontId id) {
    auto it = t_fonts.find(id);
    if (it != t_fonts.end()) return it->second;
    FontDesc d;
    if (id != 0) {
        FontRegistry& r = Fonts();
        std::lock_guard<std::mutex> lk(r.mutex);
        if (id <= r.fonts.size()) d = r.fonts[id - 1];
    }
    QFont f = BuildFont(d);
    t_fonts.emplace(id, f);
    return f;
}

// Clears only the calling thread's cache.
void ClearThreadFontCache() { t_fonts.clear(); }

// ---------------------------------------------------------------------------
// Drawing helpers

namespace {

// Locks a surface's back buffer for drawing.
struct Locked {
    // The shared pointer keeps the surface alive while it is locked, even if its handle is
    // destroyed meanwhile; the lock lasts until the Locked object goes out of scope.
    std::shared_ptr<Surface> s;
    std::unique_lock<std::mutex> lock;
    explicit Locked(Handle h) : s(FindSurface(h)) {
        if (s) lock = std::unique_lock<std::mutex>(s->back_mutex);
    }
    explicit operator bool() const { return bool(s); }
    QImage& img() { return s->back; }
};

// Empty or negative-sized rectangles give an empty QRect before any intersection.
QRect Clip(const QImage& img, const Rect& r) {
    if (r.empty()) return {};
    return QRect(r.x, r.y, r.width, r.height).intersected(img.rect());
}

// c must already lie inside img; Fill does no clipping of its own.
void Fill(QImage& img, const QRect& c, QRgb v) {
    if (c.isEmpty()) return;
    for (int y = c.top(); y <= c.bottom(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        std::fill(row + c.left(), row + c.left() + c.width(), v);
    }
}

// Pixels outside the image are dropped, which lets line drawing run past the edges.
inline void Put(QImage& img, int x, int y, QRgb v) {
    if (x >= 0 && y >= 0 && x < img.width() && y < img.height())
        reinterpret_cast<QRgb*>(img.scanLine(y))[x] = v;
}

// Rounded blend of s over d with weight a out of 255: a = 255 gives s, a = 0 gives d, and 255 over
// 0 at a = 128 gives (32640 + 127) / 255 = 128.
inline QRgb Mix(QRgb d, QRgb s, int a) {
    int r = (qRed(s) * a + qRed(d) * (255 - a) + 127) / 255;
    int g = (qGreen(s) * a + qGreen(d) * (255 - a) + 127) / 255;
    int b = (qBlue(s) * a + qBlue(d) * (255 - a) + 127) / 255;
    return qRgb(r, g, b);
}

void FrameInside(QImage& img, const Rect& r, QRgb v, int pen) {
    if (r.empty() || pen <= 0) return;
    // Pen is limited to half of each side rounded up, so a 5-pixel-wide rectangle with pen 10 uses
    // pen 3 and comes out solid.
    pen = std::min({pen, (r.width + 1) / 2, (r.height + 1) / 2});
    Fill(img, Clip(img, {r.x, r.y, r.width, pen}), v);
    Fill(img, Clip(img, {r.x, r.bottom() - pen, r.width, pen}), v);
    // Side bands cover only the rows between the top and bottom bands.
    Fill(img, Clip(img, {r.x, r.y + pen, pen, r.height - 2 * pen}), v);
    Fill(img, Clip(img, {r.right() - pen, r.y + pen, pen, r.height - 2 * pen}), v);
}

// Row of picture coordinates -> pointer into the caller's memory.
inline const uint8_t* PicRow(const Bgr24View& p, int y) {
    // A bottom-up picture stores its last row first: with height 10, picture row 0 is memory row
    // 9.
    int mem = p.top_down ? y : p.height - 1 - y;
    return p.bits + ptrdiff_t(mem) * p.stride;
}

// Checks only the header fields; the memory behind bits is taken to hold height rows of stride
// bytes.
bool ValidPic(const Bgr24View& p) {
    return p.bits && p.width > 0 && p.height > 0 && p.stride >= 3 * p.width;
}

}  // namespace
}  // namespace detail

using namespace detail;

// ---------------------------------------------------------------------------
// Surfaces

Handle CreateCanvas(int width, int height, Color background) {
    // Zero sizes are allowed and give an empty canvas; canvases get no front buffer.
    if (width < 0 || height < 0) return 0;
    auto o = std::make_shared<Object>();
    o->kind = ObjKind::Canvas;
    o->surface = std::make_shared<Surface>(width, height, ToQRgb(background), false);
    return Register(o);
}

bool ResizeCanvas(Handle canvas, int width, int height) {
    auto o = FindKind(canvas, ObjKind::Canvas);
    if (!o || width < 0 || height < 0) return false;
    // Whether the size changed is dropped, so an unchanged size also returns true.
    o->surface->Resize(width, height);
    return true;
}

Size SurfaceSize(Handle surface) {
    Locked l(surface);
    if (!l) return {};
    return {l.img().width(), l.img().height()};
}

bool SetSurfaceBackground(Handle surface, Color background) {
    Locked l(surface);
    if (!l || !IsColor(background)) return false;
    // Only later growth uses the new background; existing pixels keep their colour.
    l.s->background = ToQRgb(background);
    return true;
}

// ---------------------------------------------------------------------------
// Drawing

bool FillRect(Handle s, const Rect& r, Color c) {
    Locked l(s);
    if (!l || !IsColor(c)) return false;
    Fill(l.img(), Clip(l.img(), r), ToQRgb(c));
    return true;
}

bool DrawRectangle(Handle s, const Rect& r, Color fill, Color edge, int pen) {
    Locked l(s);
    if (!l) return false;
    // A missing edge colour falls back to the fill colour, so a fill alone is framed in the same
    // colour; with neither colour nothing is drawn, yet the call succeeds.
    if (!IsColor(edge)) edge = fill;
    if (IsColor(fill)) Fill(l.img(), Clip(l.img(), r), ToQRgb(fill));
    if (IsColor(edge) && pen > 0) FrameInside(l.img(), r, ToQRgb(edge), pen);
    return true;
}

bool FrameRect(Handle s, const Rect& r, Color edge, int pen) {
    Locked l(s);
    if (!l || !IsColor(edge)) return false;
    FrameInside(l.img(), r, ToQRgb(edge), pen);
    return true;
}

bool DrawLine(Handle s, int x1, int y1, int x2, int y2, Color c, int width) {
    Locked l(s);
    if (!l || !IsColor(c)) return false;
    QImage& img = l.img();
    QRgb v = ToQRgb(c);
    if (width <= 1) {
        // Bresenham, end point excluded.
        int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
        int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
        int err = dx + dy;
        int x = x1, y = y1;
        while (x != x2 || y != y2) {
            Put(img, x, y, v);
            int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y += sy;
            }
        }
        return true;
    }
    // Wide lines go through QPainter without antialiasing and with flat caps, which do not extend
    // past the end points.
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(QColor::fromRgb(v), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.drawLine(x1, y1, x2, y2);
    return true;
}

bool SetPixel(Handle s, int x, int y, Color c) {
    Locked l(s);
    if (!l || !IsColor(c)) return false;
    Put(l.img(), x, y, ToQRgb(c));
    return true;
}

Color GetPixel(Handle s, int x, int y) {
    Locked l(s);
    if (!l || x < 0 || y < 0 || x >= l.img().width() || y >= l.img().height()) return kNoColor;
    return FromQRgb(reinterpret_cast<const QRgb*>(l.img().constScanLine(y))[x]);
}

bool FillGradient(Handle s, const Rect& r, Color from, Color to, bool horizontal) {
    Locked l(s);
    if (!l || !IsColor(from) || !IsColor(to)) return false;
    QImage& img = l.img();
    QRect c = Clip(img, r);
    if (c.isEmpty()) return true;
    // The gradient spans the unclipped rectangle, so a clipped part shows the colours it would
    // have in the whole.
    int n = horizontal ? r.width : r.height;
    auto at = [&](int i) {
        if (n <= 1) return ToQRgb(from);
        // Rounded linear step: from 0 to 255 over n = 3 gives (0 + 1) / 2 = 0, (255 + 1) / 2 = 128
        // and (510 + 1) / 2 = 255.
        auto lerp = [&](int a, int b) { return (a * (n - 1 - i) + b * i + (n - 1) / 2) / (n - 1); };
        return qRgb(lerp(RedOf(from), RedOf(to)), lerp(GreenOf(from), GreenOf(to)), lerp(BlueOf(from), BlueOf(to)));
    };
    if (horizontal) {
        std::vector<QRgb> line(size_t(c.width()));
        // Horizontal gradients compute one row of colours and copy it into every clipped row.
        for (int x = 0; x < c.width(); ++x) line[size_t(x)] = at(c.left() + x - r.x);
        for (int y = c.top(); y <= c.bottom(); ++y)
            memcpy(reinterpret_cast<QRgb*>(img.scanLine(y)) + c.left(), line.data(), line.size() * 4);
    } else {
        for (int y = c.top(); y <= c.bottom(); ++y) Fill(img, QRect(c.left(), y, c.width(), 1), at(y - r.y));
    }
    return true;
}

bool BlendRect(Handle s, const Rect& r, Color c, int alpha) {
    Locked l(s);
    if (!l || !IsColor(c)) return false;
    alpha = std::clamp(alpha, 0, 255);
    QImage& img = l.img();
    QRect cl = Clip(img, r);
    QRgb v = ToQRgb(c);
    for (int y = cl.top(); y <= cl.bottom() && !cl.isEmpty(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = cl.left(); x <= cl.right(); ++x) row[x] = Mix(row[x], v, alpha);
    }
    return true;
}

namespace {

// Source and destination rectangles clipped together (same size).
bool ClipPair(const QImage& dst, int& dx, int& dy, int& w, int& h, const QImage& src, int& sx, int& sy) {
    // Each shift moves both origins together and shrinks the size by the same amount: sx = -3, dx
    // = 10, w = 20 becomes sx = 0, dx = 13, w = 17.
    if (sx < 0) { dx -= sx; w += sx; sx = 0; }
    if (sy < 0) { dy -= sy; h += sy; sy = 0; }
    if (dx < 0) { sx -= dx; w += dx; dx = 0; }
    if (dy < 0) { sy -= dy; h += dy; dy = 0; }
    // The size is then cut to what both images hold past their origins; false means nothing
    // overlaps.
    w = std::min({w, src.width() - sx, dst.width() - dx});
    h = std::min({h, src.height() - sy, dst.height() - dy});
    return w > 0 && h > 0;
}

// Runs fn(dst image, src image) with both surfaces locked (once when the same).
template <class F>
bool WithTwo(Handle dst, Handle src, F&& fn) {
    auto d = FindSurface(dst), s = FindSurface(src);
    if (!d || !s) return false;
    if (d == s) {
        std::lock_guard<std::mutex> lk(d->back_mutex);
        // Same surface: the source is a snapshot taken under the one lock, so overlapping copies
        // read pixels as they were before the call.
        QImage copy = s->back.copy();
        fn(d->back, copy);
        return true;
    }
    // scoped_lock takes both locks without deadlock whatever order other callers name the same two
    // surfaces in.
    std::scoped_lock lk(d->back_mutex, s->back_mutex);
    fn(d->back, s->back);
    return true;
}

}  // namespace

// Returns false only when a handle has no surface; a copy clipped to nothing still succeeds.
bool Blit(Handle dst, int dx, int dy, int w, int h, Handle src, int sx, int sy) {
    return WithTwo(dst, src, [&](QImage& d, const QImage& s) {
        if (!ClipPair(d, dx, dy, w, h, s, sx, sy)) return;
        for (int y = 0; y < h; ++y)
            memcpy(d.scanLine(dy + y) + dx * 4, s.constScanLine(sy + y) + sx * 4, size_t(w) * 4);
    });
}

bool StretchBlit(Handle dst, const Rect& dr, Handle src, const Rect& sr, bool smooth) {
    if (dr.empty() || sr.empty()) return false;
    return WithTwo(dst, src, [&](QImage& d, const QImage& s) {
        QRect sc = QRect(sr.x, sr.y, sr.width, sr.height).intersected(s.rect());
        if (sc.isEmpty()) return;
        if (smooth) {
            // The smooth path scales the requested source rectangle as given, not the clipped one,
            // and QPainter clips the result to the destination image.
            QImage part = s.copy(QRect(sr.x, sr.y, sr.width, sr.height))
                              .scaled(dr.width, dr.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            QPainter p(&d);
            p.drawImage(dr.x, dr.y, part);
            return;
        }
        QRect dc = Clip(d, dr);
        for (int y = dc.top(); y <= dc.bottom() && !dc.isEmpty(); ++y) {
            // Nearest sample at pixel centres, floor((2i + 1) * sh / (2 * dh)): shrinking 4 rows
            // to 2 reads source rows 1 and 3; 64-bit products keep large sizes from overflowing.
            int syy = sr.y + int((int64_t(2 * (y - dr.y) + 1) * sr.height) / (2 * int64_t(dr.height)));
            if (syy < 0 || syy >= s.height()) continue;
            const QRgb* srow = reinterpret_cast<const QRgb*>(s.constScanLine(syy));
            QRgb* drow = reinterpret_cast<QRgb*>(d.scanLine(y));
            for (int x = dc.left(); x <= dc.right(); ++x) {
                int sxx = sr.x + int((int64_t(2 * (x - dr.x) + 1) * sr.width) / (2 * int64_t(dr.width)));
                if (sxx >= 0 && sxx < s.width()) drow[x] = srow[sxx];
            }
        }
    });
}

bool AlphaBlit(Handle dst, int dx, int dy, int w, int h, Handle src, int sx, int sy, int alpha) {
    // Alpha weights the source: 255 copies it, 0 leaves the destination unchanged.
    alpha = std::clamp(alpha, 0, 255);
    return WithTwo(dst, src, [&](QImage& d, const QImage& s) {
        if (!ClipPair(d, dx, dy, w, h, s, sx, sy)) return;
        for (int y = 0; y < h; ++y) {
            QRgb* drow = reinterpret_cast<QRgb*>(d.scanLine(dy + y)) + dx;
            const QRgb* srow = reinterpret_cast<const QRgb*>(s.constScanLine(sy + y)) + sx;
            for (int x = 0; x < w; ++x) drow[x] = Mix(drow[x], srow[x], alpha);
        }
    });
}

bool ScrollRect(Handle s, const Rect& r, int dx, int dy, Color fill) {
    Locked l(s);
    if (!l) return false;
    QImage& img = l.img();
    QRect c = Clip(img, r);
    if (c.isEmpty()) return true;
    // Copy rows in the direction that never reads an overwritten row.
    QRect dst = c.translated(dx, dy).intersected(c);
    if (!dst.isEmpty()) {
        auto copy_row = [&](int y) {
            memmove(img.scanLine(y) + dst.left() * 4, img.constScanLine(y - dy) + (dst.left() - dx) * 4,
                    size_t(dst.width()) * 4);
        };
        // Moving down copies from the bottom row upwards so each source row is read before it is
        // overwritten: with dy = 3, row 9 reads row 6 before row 6 is replaced. memmove covers the
        // overlap within a row.
        if (dy > 0)
            for (int y = dst.bottom(); y >= dst.top(); --y) copy_row(y);
        else
            for (int y = dst.top(); y <= dst.bottom(); ++y) copy_row(y);
    }
    if (IsColor(fill)) {
        QRgb v = ToQRgb(fill);
        // A shift as large as the area leaves nothing to move, so all of it is filled.
        if (dst.isEmpty()) {
            Fill(img, c, v);
        } else {
            // The four strips are the bands above and below dst across the full width and the
            // columns left and right of dst within its rows; without a fill colour they keep their
            // old pixels.
            Fill(img, QRect(c.left(), c.top(), c.width(), dst.top() - c.top()), v);
            Fill(img, QRect(c.left(), dst.bottom() + 1, c.width(), c.bottom() - dst.bottom()), v);
            Fill(img, QRect(c.left(), dst.top(), dst.left() - c.left(), dst.height()), v);
            Fill(img, QRect(dst.right() + 1, dst.top(), c.right() - dst.right(), dst.height()), v);
        }
    }
    return true;
}

bool DrawBgr24(Handle s, int x, int y, const Bgr24View& pic) {
    if (!ValidPic(pic)) return false;
    Locked l(s);
    if (!l) return false;
    QImage& img = l.img();
    // Clipping the destination also skips the matching source rows and columns through the offsets
    // yy - y and c.left() - x.
    QRect c = Clip(img, {x, y, pic.width, pic.height});
    for (int yy = c.top(); yy <= c.bottom() && !c.isEmpty(); ++yy) {
        const uint8_t* src = PicRow(pic, yy - y) + 3 * (c.left() - x);
        QRgb* dst = reinterpret_cast<QRgb*>(img.scanLine(yy)) + c.left();
        // Bytes are blue, green, red; the alpha byte is set opaque.
        for (int i = 0, n = c.width(); i < n; ++i, src += 3) dst[i] = 0xff000000u | (uint32_t(src[2]) << 16) | (uint32_t(src[1]) << 8) | src[0];
    }
    return true;
}

bool StretchBgr24(Handle s, const Rect& dst, const Bgr24View& pic, const Rect& src_in, bool smooth) {
    if (!ValidPic(pic) || dst.empty() || src_in.empty()) return false;
    QRect src = QRect(src_in.x, src_in.y, src_in.width, src_in.height).intersected(QRect(0, 0, pic.width, pic.height));
    if (src.isEmpty()) return false;
    Locked l(s);
    if (!l) return false;
    QImage& img = l.img();
    if (smooth) {
        // The smooth path builds an image of the full requested source size, black where it lies
        // outside the picture, so the outside part is scaled along with the rest.
        QImage part(src_in.width, src_in.height, QImage::Format_RGB32);
        part.fill(0xff000000u);
        for (int yy = src.top(); yy <= src.bottom(); ++yy) {
            const uint8_t* sp = PicRow(pic, yy) + 3 * src.left();
            QRgb* dp = reinterpret_cast<QRgb*>(part.scanLine(yy - src_in.y)) + (src.left() - src_in.x);
            for (int i = 0; i < src.width(); ++i, sp += 3) dp[i] = qRgb(sp[2], sp[1], sp[0]);
        }
        QImage scaled = part.scaled(dst.width, dst.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QPainter p(&img);
        p.drawImage(dst.x, dst.y, scaled);
        return true;
    }
    QRect c = Clip(img, dst);
    if (c.isEmpty()) return true;
    // Source columns are computed once per destination column with the same centre formula as
    // StretchBlit and reused for every row.
    std::vector<int> xs(size_t(c.width()));
    for (int x = c.left(); x <= c.right(); ++x)
        xs[size_t(x - c.left())] =
            src_in.x + int((int64_t(2 * (x - dst.x) + 1) * src_in.width) / (2 * int64_t(dst.width)));
    for (int y = c.top(); y <= c.bottom(); ++y) {
        int sy = src_in.y + int((int64_t(2 * (y - dst.y) + 1) * src_in.height) / (2 * int64_t(dst.height)));
        if (sy < 0 || sy >= pic.height) continue;
        const uint8_t* srow = PicRow(pic, sy);
        QRgb* drow = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int i = 0; i < c.width(); ++i) {
            int sx = xs[size_t(i)];
            if (sx < 0 || sx >= pic.width) continue;
            const uint8_t* p = srow + 3 * sx;
            drow[c.left() + i] = qRgb(p[2], p[1], p[0]);
        }
    }
    return true;
}

std::vector<uint32_t> ReadPixels(Handle s, Rect* size_out) {
    Locked l(s);
    std::vector<uint32_t> out;
    if (!l) return out;
    const QImage& img = l.img();
    out.resize(size_t(img.width()) * size_t(img.height()));
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        // Row-major, width times height values; the alpha byte is masked off, leaving red in bits
        // 16 to 23 and blue in the low byte.
        for (int x = 0; x < img.width(); ++x) out[size_t(y) * img.width() + x] = row[x] & 0xffffffu;
    }
    if (size_out) *size_out = {0, 0, img.width(), img.height()};
    return out;
}

bool SaveSurfacePng(Handle s, const std::string& path) {
    QImage copy;
    {
        Locked l(s);
        if (!l) return false;
        // The lock is released before the file is written, so saving works on the copy.
        copy = l.img().copy();
    }
    return copy.save(QString::fromStdString(path), "PNG");
}

// ---------------------------------------------------------------------------
// Fonts and text

FontId CreateFont(const FontDesc& desc) {
    FontRegistry& r = Fonts();
    std::lock_guard<std::mutex> lk(r.mutex);
    // An equal description returns its existing id, so repeated calls do not grow the list; ids
    // start at 1.
    for (size_t i = 0; i < r.fonts.size(); ++i)
        if (r.fonts[i] == desc) return FontId(i + 1);
    r.fonts.push_back(desc);
    return FontId(r.fonts.size());
}

FontDesc GetFontDesc(FontId font) {
    FontRegistry& r = Fonts();
    std::lock_guard<std::mutex> lk(r.mutex);
    // Id 0 and unissued ids give a default description.
    if (font == 0 || font > r.fonts.size()) return {};
    return r.fonts[font - 1];
}

bool FontFaceInstalled(const std::string& face) { return QFontDatabase::hasFamily(FamilyFor(face)); }

// The family Qt actually matches after the alias lookup, which may differ from the requested face.
std::string ResolvedFamily(const std::string& face) {
    QFont f;
    f.setFamily(FamilyFor(face));
    return QFontInfo(f).family().toStdString();
}

TextMetrics GetTextMetrics(FontId font) {
    QFontMetrics fm(FontFor(font));
    TextMetrics m;
    m.ascent = fm.ascent();
    m.descent = fm.descent();
    m.height = fm.height();
    m.leading = fm.leading();
    m.average_width = fm.averageCharWidth();
    m.max_width = fm.maxWidth();
    return m;
}

Size MeasureText(FontId font, const std::string& text) {
    QFontMetrics fm(FontFor(font));
    // The height is the font's line height, the same for any text, including empty text.
    return {fm.horizontalAdvance(QString::fromStdString(text)), fm.height()};
}

int DrawText(Handle s, int x, int y, const std::string& text, FontId font, const TextStyle& style) {
    QFont f = FontFor(font);
    QFontMetrics fm(f);
    QString t = QString::fromStdString(text);
    int advance = fm.horizontalAdvance(t);
    Locked l(s);
    if (!l) return -1;
    QPainter p(&l.img());
    // An empty clip rectangle means no clipping.
    if (!style.clip.empty()) p.setClipRect(style.clip.x, style.clip.y, style.clip.width, style.clip.height);
    // y is the top of the text cell: the background box is advance by line height from (x, y), and
    // the baseline sits at y + ascent.
    if (IsColor(style.background)) p.fillRect(x, y, advance, fm.height(), ToQColor(style.background));
    if (IsColor(style.color)) {
        p.setFont(f);
        p.setPen(ToQColor(style.color));
        p.drawText(QPoint(x, y + fm.ascent()), t);
    }
    // The advance is returned even when no text colour is given and nothing is drawn; -1 above
    // means the handle had no surface.
    return advance;
}

}  // namespace pv::platform
