/*
 * Builds the dodge and burn curve tables and applies the brush weights (one 16-bit weight per
 * picture pixel) to a 16-bit picture with three samples a pixel. BumpCurve makes the midtone
 * bulge, which BuildDodgeBurnTable combines with straight stretches into 256 rows, one for each
 * weight high byte; CommitDodgeBurn and PreviewDodgeBurn then look bytes up in those rows. The
 * previews go through ForEachShown, which walks only the display pixels the view maps into the
 * picture, and they read the weight plane at the same picture index as the apply functions.
 * ApplyClone and ApplyUndoBrush write the whole picture and mix by the full 16-bit weight.
 */
#include "masks/retouch_kernels.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "document/product_tables.h"
#include "masks/blend.h"
#include "platform/sys/error_tag.h"

namespace pv::inline masks {

namespace {

// Trunc cuts toward zero as the curve formulas expect; Limit255 caps values above 255 but leaves
// negatives as they are.
int Trunc(double v) { return int(v); }
int Limit255(double v) { return std::min(255, Trunc(v)); }

// Calls fn(display bytes, picture pixel index, column, row) for every
// display pixel of `shown` that the view maps into a w x h picture.
template <typename Fn>
void ForEachShown(const ViewState& v, int width, int height, DisplayImage& shown, Fn&& fn) {
    // Only as many display columns and rows as both the display and the view tables hold are
    // visited; display pixels that fall outside the picture are skipped and keep their bytes.
    const int cols = std::min<int>(shown.columns(), int(v.column_index.size()));
    const int rows = std::min<int>(shown.rows(), int(v.row_index.size()));
#pragma omp parallel for schedule(static)
    for (int r = 0; r < rows; ++r) {
        const int Y = v.visible_top + v.row_index[size_t(r)];
        if (Y < 0 || Y >= height) continue;
        uint8_t* d = shown.Row(r);
        for (int c = 0; c < cols; ++c) {
            const int X = v.visible_left + v.column_index[size_t(c)];
            if (X < 0 || X >= width) continue;
            // The index Y * width + X addresses the weight plane, which has the picture's layout.
            fn(d + 3 * size_t(c), size_t(Y) * size_t(width) + size_t(X), X, Y);
        }
    }
}

}  // namespace

// ---- dodge and burn ---------------------------------------------------------------------

std::array<uint8_t, 256> BumpCurve(double b) {
    // Walks 361 points along the diagonal turned by 45 degrees. s runs along it in steps of 0.707,
    // and t, largest at the middle and near 0 at the ends, pushes across it, giving the point (s -
    // t, s + t). With b = 70 the middle point has s = 127.26 and t = 49.49, so x = 77 maps to y =
    // 176; with b = 0 every x from 0 to 254 maps to itself.
    std::array<int, 256> e{};
    std::array<bool, 256> set{};
    for (int i = -180; i <= 180; ++i) {
        const double s = (i + 180) * 0.707;
        const double t = std::cos(i * 1.57 / 180.0) * b * 0.707;
        const int x = Trunc(s - t);
        const int y = Trunc(s + t);
        // Large amplitudes reach past either end: those points are left out.
        if (x < 0 || x > 255) continue;
        // The first point to land on an x wins, which is the one with the smaller i.
        if (!set[size_t(x)]) {
            e[size_t(x)] = std::clamp(y, 0, 255);
            set[size_t(x)] = true;
        }
    }
    // Pinning both ends keeps black and white fixed and gives the gap filling a set neighbour on
    // each side, so its searches always stop.
    e[0] = 0;
    e[255] = 255;
    set[0] = set[255] = true;
    // An entry read before it is filled stands at the straight line between
    // its nearest filled neighbours (only wide gaps need this).
    auto value = [&](int k) {
        if (set[size_t(k)]) return e[size_t(k)];
        int lo = k - 1, hi = k + 1;
        while (!set[size_t(lo)]) --lo;
        while (!set[size_t(hi)]) ++hi;
        return e[size_t(lo)] + (e[size_t(hi)] - e[size_t(lo)]) * (k - lo) / (hi - lo);
    };
    // Gaps are filled in pairs from left to right: an odd entry from its two neighbours, then the
    // next even entry from the entry after it and the odd one just filled.
    for (int j = 1; j <= 253; j += 2) {
        if (!set[size_t(j)]) {
            e[size_t(j)] = (value(j - 1) + value(j + 1)) / 2;
            set[size_t(j)] = true;
        }
        if (!set[size_t(j + 1)]) {
            e[size_t(j + 1)] = (value(j + 2) + e[size_t(j)]) / 2;
            set[size_t(j + 1)] = true;
        }
    }
    std::array<uint8_t, 256> out{};
    for (int k = 0; k < 256; ++k) out[size_t(k)] = uint8_t(std::clamp(e[size_t(k)], 0, 255));
    return out;
}

// Row k grows stronger with k through half = 255 - k / 2, which runs from 255 at k = 0 to 127.5 at
// k = 255.
void BuildDodgeBurnTable(const DodgeBurnSettings& s, DodgeBurnTable& t) {
    for (int k = 0; k < 256; ++k) {
        std::array<uint8_t, 256>& row = t[size_t(k)];
        const double half = 255.0 - 0.5 * k;
        if (s.action == kDodgeHighlight) {
            // Highlight stretches each value by 255 / half and then bends the result with a bump
            // whose amplitude follows how far the stretch moves 192. At k = 255, L(192) = 255 and
            // q = 192 - 447 / 2 = -31, a slight darkening of the midtones; at k = 0, q = 0.
            auto L = [&](int v) { return Limit255(v * 255.0 / half); };
            const int q = std::clamp(192 - (L(192) + 192) / 2, -200, 200);
            const std::array<uint8_t, 256> bump = BumpCurve(q);
            for (int v = 0; v < 256; ++v) row[size_t(v)] = bump[size_t(L(v))];
        } else if (s.action == kDodgeDarken) {
            if (s.darken_range == kRangeMidtones) {
                // Midtone darkening bends the diagonal down, by an amplitude of up to 70 at k =
                // 255.
                row = BumpCurve(-k * 70.0 / 255.0);
            } else {
                // Lows are pushed down from the top: at k = 255, 200 becomes 255 - 110 = 145. Any
                // other range scales values down, so 200 becomes 100.
                for (int v = 0; v < 256; ++v)
                    row[size_t(v)] = uint8_t(s.darken_range == kRangeLows ? 255 - Limit255((255 - v) * 255.0 / half)
                                                                           : Limit255(v * half / 255.0));
            }
        } else {
            if (s.brighten_range == kRangeMidtones) {
                row = BumpCurve(k * 70.0 / 255.0);
            } else if (s.brighten_range == kRangeLows) {
                // Brightening the lows lifts values from the bottom: at k = 255, black becomes 255
                // - 127 = 128.
                for (int v = 0; v < 256; ++v) row[size_t(v)] = uint8_t(255 - Trunc((255 - v) * half / 255.0));
            } else if (s.brighten_curve == kCurveSoft) {
                // The soft curve raises the inverted value to a power c that runs from about 1 at
                // k = 1 to 1 + 99 / 30 = 4.3 at k = 255, where 128 becomes 243.
                const double c = k >= 1 ? 1.0 + (k * 100.0 / 255.0 - 1.0) / 30.0 : 1.0;
                for (int v = 0; v < 256; ++v)
                    row[size_t(v)] = uint8_t(255 - Trunc(255.0 * std::pow((255 - v) / 255.0, c)));
            } else {
                // Every other brighten curve stretches by 255 / half: at k = 255, 100 becomes 200
                // and anything from 128 up becomes 255.
                for (int v = 0; v < 256; ++v) row[size_t(v)] = uint8_t(Limit255(v * 255.0 / half));
            }
        }
    }
    // No strength, no change, whatever rounding the formulas do at k = 0.
    for (int v = 0; v < 256; ++v) t[0][size_t(v)] = uint8_t(v);
}

void CommitDodgeBurn(WorkImage& w, const uint16_t* strength, const DodgeBurnTable& t) {
    const int width = w.width(), height = w.height();
#pragma omp parallel for schedule(static)
    for (int y = 0; y < height; ++y) {
        uint16_t* p = w.Row(y);
        const uint16_t* m = strength + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x, p += 3) {
            // Only the high byte of the weight picks the row, so weights below 256 are skipped.
            const int k = m[x] >> 8;
            if (!k) continue;
            const uint8_t* row = t[size_t(k)].data();
            // The high and the low byte of each sample are each passed through the same row and
            // then put back together.
            for (int c = 0; c < 3; ++c) p[c] = uint16_t(row[p[c] >> 8] << 8 | row[p[c] & 0xFF]);
        }
    }
}

// ---- previews --------------------------------------------------------------------------------

void PreviewDodgeBurn(const WorkImage& w, const uint16_t* strength, const DodgeBurnTable& t, const ViewState& v,
                      DisplayImage& shown) {
    ForEachShown(v, w.width(), w.height(), shown, [&](uint8_t* d, size_t i, int X, int Y) {
        const uint16_t* p = w.Row(Y) + 3 * size_t(X);
        // Only the high byte of each sample is looked up, as the display holds 8 bits; row 0 shows
        // unpainted pixels unchanged.
        const uint8_t* row = t[size_t(strength[i] >> 8)].data();
        d[0] = row[p[0] >> 8];
        d[1] = row[p[1] >> 8];
        d[2] = row[p[2] >> 8];
    });
}

void PreviewClone(const WorkImage& w, const uint16_t* strength, int dx, int dy, const ViewState& v,
                  DisplayImage& shown) {
    const ProductTables& pt = SharedProductTables();
    const int width = w.width(), height = w.height();
    ForEachShown(v, width, height, shown, [&](uint8_t* d, size_t i, int X, int Y) {
        const uint16_t* p = w.Row(Y) + 3 * size_t(X);
        const int t = strength[i] >> 8;
        const int sx = X + dx, sy = Y + dy;
        if (!t || sx < 0 || sy < 0 || sx >= width || sy >= height) {
            d[0] = uint8_t(p[0] >> 8), d[1] = uint8_t(p[1] >> 8), d[2] = uint8_t(p[2] >> 8);
            return;
        }
        const uint16_t* s = w.Row(sy) + 3 * size_t(sx);
        const uint8_t* a = pt.P(t);
        const uint8_t* b = pt.P(255 - t);
        // The two product-table terms are summed and capped at 255.
        for (int c = 0; c < 3; ++c) d[c] = uint8_t(std::min(255, a[s[c] >> 8] + b[p[c] >> 8]));
    });
}

void PreviewUndoBrush(const WorkImage& current, const WorkImage& undo, const uint16_t* strength, const ViewState& v,
                      DisplayImage& shown) {
    const ProductTables& pt = SharedProductTables();
    // Unlike the clone preview, every shown pixel goes through the tables, including those of
    // weight 0.
    ForEachShown(v, current.width(), current.height(), shown, [&](uint8_t* d, size_t i, int X, int Y) {
        const uint16_t* c = current.Row(Y) + 3 * size_t(X);
        const uint16_t* u = undo.Row(Y) + 3 * size_t(X);
        const int m = strength[i] >> 8;
        const uint8_t* a = pt.P(m);
        const uint8_t* b = pt.Q(m);
        for (int k = 0; k < 3; ++k) d[k] = uint8_t(std::min(255, a[u[k] >> 8] + b[c[k] >> 8]));
    });
}

void PreviewPlain(const WorkImage& w, const ViewState& v, DisplayImage& shown) {
    ForEachShown(v, w.width(), w.height(), shown, [&](uint8_t* d, size_t, int X, int Y) {
        const uint16_t* p = w.Row(Y) + 3 * size_t(X);
        d[0] = uint8_t(p[0] >> 8), d[1] = uint8_t(p[1] >> 8), d[2] = uint8_t(p[2] >> 8);
    });
}

// ---- clone ----------------------------------------------------------------------------------------

void ApplyClone(WorkImage& w, const uint16_t* strength, int dx, int dy, std::vector<uint16_t>& scratch) {
    const int width = w.width(), height = w.height();
    const size_t n = size_t(width) * size_t(height);
    // The rows that hold strokes: only they change, and only the rows they
    // read from need a copy (strokes usually cover a small part).
    std::vector<uint8_t> painted;
    // Both buffers are sized before any pixel changes.
    try {
        painted.assign(size_t(height), 0);
        scratch.resize(n);
    } catch (const std::bad_alloc&) {
        throw ErrorTag(Tag::Allocation, "clone scratch");
    }
#pragma omp parallel for schedule(static)
    // Each row writes only its own flag, so the parallel marking needs no lock.
    for (int y = 0; y < height; ++y) {
        const uint16_t* m = strength + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x)
            if (m[x]) {
                painted[size_t(y)] = 1;
                break;
            }
    }
    for (int c = 0; c < 3; ++c) {
        // The channel as it stands, so a changed pixel is never read as a source.
#pragma omp parallel for schedule(static)
        for (int y = 0; y < height; ++y) {
            // Row y is copied only when painted row y - dy reads it; with dy = 10, row 60 is
            // copied for painted row 50. Scratch rows that are not copied keep stale data, which
            // no painted row reads.
            const int ty = y - dy;  // the row that reads this one
            if (ty < 0 || ty >= height || !painted[size_t(ty)]) continue;
            const uint16_t* p = w.Row(y) + c;
            uint16_t* s = scratch.data() + size_t(y) * size_t(width);
            for (int x = 0; x < width; ++x) s[x] = p[3 * size_t(x)];
        }
#pragma omp parallel for schedule(static)
        // All copies of this channel finish before any write, and a write touches only this
        // channel, so every source value is the one from before the apply.
        for (int y = 0; y < height; ++y) {
            const int sy = y + dy;
            if (!painted[size_t(y)] || sy < 0 || sy >= height) continue;
            uint16_t* p = w.Row(y) + c;
            const uint16_t* m = strength + size_t(y) * size_t(width);
            const uint16_t* src = scratch.data() + size_t(sy) * size_t(width);
            for (int x = 0; x < width; ++x) {
                if (!m[x]) continue;
                const int sx = x + dx;
                if (sx < 0 || sx >= width) continue;
                // The full 16-bit weight mixes the current sample toward the source.
                p[3 * size_t(x)] = BlendWeighted(p[3 * size_t(x)], src[sx], m[x]);
            }
        }
    }
}

// ---- undo brush ---------------------------------------------------------------------------------

void ApplyUndoBrush(WorkImage& current, const WorkImage& undo, const uint16_t* strength) {
    // `current` and `undo` must share a size, and the weight plane must have the same layout. Here
    // the full 16-bit weight is used, not its high byte as in the preview, so weights below 256
    // still change the picture.
    const int width = current.width(), height = current.height();
#pragma omp parallel for schedule(static)
    for (int y = 0; y < height; ++y) {
        uint16_t* c = current.Row(y);
        const uint16_t* u = undo.Row(y);
        const uint16_t* m = strength + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            if (!m[x]) continue;
            for (int k = 0; k < 3; ++k) c[3 * x + k] = BlendWeighted(c[3 * x + k], u[3 * x + k], m[x]);
        }
    }
}

}  // namespace pv::masks
