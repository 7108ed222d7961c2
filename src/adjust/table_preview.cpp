/*
 * Applies three 256-entry byte tables to 8-bit blue-green-red bitmaps. MapThroughTables8 does the
 * per-pixel lookup. PreviewThroughTables maps an unadjusted copy into the display.
 * PreviewWorkThroughTables first rebuilds the display from the work picture and then maps it in
 * place.
 */
#include "adjust/table_preview.h"

#include <omp.h>

namespace pv::inline adjust {

void MapThroughTables8(const uint8_t* src, uint64_t src_stride, uint8_t* dst, uint64_t dst_stride, int columns,
                       int rows, const PreviewTables8& tables, int threads) {
    if (!src || !dst || columns <= 0 || rows <= 0) return;
    if (threads <= 0) threads = kPreviewThreads;
    const uint8_t* tr = tables[0].data();
    const uint8_t* tg = tables[1].data();
    const uint8_t* tb = tables[2].data();
#pragma omp parallel for schedule(static) num_threads(threads) if (threads > 1)
    for (int r = 0; r < rows; ++r) {
        // Row offsets are computed in 64 bits, so row times stride cannot overflow an int on large
        // bitmaps.
        const uint8_t* s = src + uint64_t(r) * src_stride;
        uint8_t* d = dst + uint64_t(r) * dst_stride;
        for (int c = 0; c < columns; ++c, s += 3, d += 3) {
            // All three bytes are read before any is written, which is what lets src and dst be
            // the same buffer.
            const uint8_t b = s[0], g = s[1], rr = s[2];
            d[0] = tb[b];
            d[1] = tg[g];
            d[2] = tr[rr];
        }
    }
}

bool PreviewThroughTables(const DisplayImage& unadjusted, DisplayImage& display, const PreviewTables8& tables,
                          int threads) {
    const int cols = unadjusted.columns(), rows = unadjusted.rows();
    // The size check comes before SetShape, so a false return leaves display as it was.
    if (!display.Fits(cols, rows)) return false;
    display.SetShape(cols, rows);
    MapThroughTables8(unadjusted.data(), unadjusted.stride(), display.data(), display.stride(), cols, rows, tables,
                      threads);
    return true;
}

bool PreviewWorkThroughTables(const WorkImage& work, const ViewState& view, DisplayImage& display,
                              const PreviewTables8& tables, int threads) {
    if (!RebuildDisplay(work, view, display)) return false;
    MapThroughTables8(display.data(), display.stride(), display.data(), display.stride(), display.columns(),
                      display.rows(), tables, threads);
    return true;
}

}  // namespace pv::adjust
