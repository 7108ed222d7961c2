#include "adjust/basic_ops.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace pv::inline adjust {

void InvertImage(WorkImage& image) {
    const int h = image.height();
    const size_t n = size_t(image.width()) * 3;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        uint16_t* p = image.Row(y);
        for (size_t i = 0; i < n; ++i) p[i] = uint16_t(~p[i]);
    }
}

void ConvertToGrayscale(WorkImage& image) {
    const int h = image.height(), w = image.width();
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        uint16_t* p = image.Row(y);
        for (int x = 0; x < w; ++x, p += 3) {
            const uint16_t v = uint16_t((uint32_t(p[0]) + p[1] + p[2]) / 3);
            p[0] = p[1] = p[2] = v;
        }
    }
}

namespace {

// Result of the stretch for every spread d = hi - lo (1..255) and every
// distance k = c - lo (0..d): computed once with the single-precision formula,
// so the per-pixel work is a lookup.
struct StretchTable {
    std::array<std::array<uint8_t, 256>, 256> out{};

    StretchTable() {
        for (int d = 0; d < 256; ++d) {
            for (int k = 0; k < 256; ++k) {
                if (d == 0) {
                    out[size_t(d)][size_t(k)] = uint8_t(k);
                    continue;
                }
                const float s = 255.0f / float(d);
                float v = float(k) * s;
                v = std::min(255.0f, std::max(0.0f, v));
                out[size_t(d)][size_t(k)] = RoundHalfEven(v);
            }
        }
    }

    // Nearest integer, ties to even; independent of the floating-point
    // environment's rounding mode.
    static uint8_t RoundHalfEven(float v) {
        const float f = std::floor(v);
        const float frac = v - f;
        int r = int(f);
        if (frac > 0.5f || (frac == 0.5f && (r & 1))) ++r;
        return uint8_t(std::min(255, r));
    }
};

const StretchTable& Stretch() {
    static const StretchTable table;
    return table;
}

// Smallest and largest of the three high bytes of each pixel of a row.
void PixelMinMax(const uint16_t* row, int w, uint8_t* mn, uint8_t* mx) {
    for (int x = 0; x < w; ++x, row += 3) {
        const uint8_t b = uint8_t(row[0] >> 8), g = uint8_t(row[1] >> 8), r = uint8_t(row[2] >> 8);
        mn[x] = std::min(b, std::min(g, r));
        mx[x] = std::max(b, std::max(g, r));
    }
}

// One output row y: reads backup rows y0..y0+2 and writes image row y.
void NormalizeRow(const WorkImage& backup, WorkImage& image, int y, std::vector<uint8_t>& scratch) {
    const int w = backup.width(), h = backup.height();
    const int y0 = std::min(std::max(y - 1, 0), h - 3);
    scratch.resize(size_t(w) * 4);
    uint8_t* col_min = scratch.data();
    uint8_t* col_max = col_min + w;
    uint8_t* tmp_min = col_max + w;
    uint8_t* tmp_max = tmp_min + w;

    // Column-wise extremes over the three window rows.
    PixelMinMax(backup.Row(y0), w, col_min, col_max);
    for (int k = 1; k < 3; ++k) {
        PixelMinMax(backup.Row(y0 + k), w, tmp_min, tmp_max);
        for (int x = 0; x < w; ++x) {
            col_min[x] = std::min(col_min[x], tmp_min[x]);
            col_max[x] = std::max(col_max[x], tmp_max[x]);
        }
    }

    const StretchTable& table = Stretch();
    const uint16_t* src = backup.Row(y);
    uint16_t* dst = image.Row(y);
    for (int x = 0; x < w; ++x) {
        const int x0 = std::min(std::max(x - 1, 0), w - 3);
        const int lo = std::min(col_min[x0], std::min(col_min[x0 + 1], col_min[x0 + 2]));
        const int hi = std::max(col_max[x0], std::max(col_max[x0 + 1], col_max[x0 + 2]));
        const int i = 3 * x;
        if (hi <= lo) {
            for (int c = 0; c < 3; ++c) dst[i + c] = uint16_t((src[i + c] & 0xFF00) | (dst[i + c] & 0x00FF));
            continue;
        }
        const auto& row = table.out[size_t(hi - lo)];
        for (int c = 0; c < 3; ++c) {
            const int v = src[i + c] >> 8;  // lo <= v <= hi: the pixel is inside its window
            dst[i + c] = uint16_t((row[size_t(v - lo)] << 8) | (dst[i + c] & 0x00FF));
        }
    }
}

}  // namespace

bool LocalNormalization(const WorkImage& backup, WorkImage& image, const RowsDoneFn& rows_done) {
    const int w = image.width(), h = image.height();
    if (backup.width() != w || backup.height() != h || image.empty()) return false;
    if (w < 3 || h < 3) return true;  // nothing to do: left as it is
    (void)Stretch();                  // built before the threads start

    // Bands keep the display refresh coming while the rows inside a band are
    // shared among the threads.
    const int band = rows_done ? 64 : h;
    for (int start = 0; start < h; start += band) {
        const int end = std::min(h, start + band);
#pragma omp parallel
        {
            std::vector<uint8_t> scratch;
#pragma omp for schedule(static)
            for (int y = start; y < end; ++y) NormalizeRow(backup, image, y, scratch);
        }
        if (rows_done) rows_done(end, h);
    }
    return true;
}

}  // namespace pv::adjust
