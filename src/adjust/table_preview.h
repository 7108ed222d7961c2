// Previews of per-channel table adjustments (levels, gray point, automatic
// balances) on the display-sized 8-bit bitmap: one table lookup per byte.
#pragma once

#include <array>
#include <cstdint>

#include "document/image.h"
#include "document/view_state.h"

namespace pv::inline adjust {

using PreviewTables8 = std::array<std::array<uint8_t, 256>, 3>;  // red, green, blue

// Threads a preview uses. A 1600 x 1000 display is about 5 MB of reads and
// writes, a couple of milliseconds for one core; a second thread only adds
// the cost of waking it and of waiting for it on a busy machine
// (BM_TablePreview1600x1000: one thread was four times faster than two on
// our loaded two-core machine), so previews run on the calling thread.
inline constexpr int kPreviewThreads = 1;

// Maps columns x rows blue-green-red pixels of `src` through the tables into
// `dst` (rows of their own strides; padding bytes are left alone). `src` and
// `dst` may be the same buffer. `threads` 0 or less means kPreviewThreads.
void MapThroughTables8(const uint8_t* src, uint64_t src_stride, uint8_t* dst, uint64_t dst_stride, int columns,
                       int rows, const PreviewTables8& tables, int threads = 0);

// The panel's preview: `unadjusted` (a copy of the display made before the
// function started) through the tables into `display`, which takes its
// shape. False, with `display` untouched, when `display` is too small.
bool PreviewThroughTables(const DisplayImage& unadjusted, DisplayImage& display, const PreviewTables8& tables,
                          int threads = 0);

// The same straight from a 16-bit picture through the view's sampling
// tables: the high byte of each sample, then its channel's table. False
// (as RebuildDisplay) when the view does not fit the picture or the display.
bool PreviewWorkThroughTables(const WorkImage& work, const ViewState& view, DisplayImage& display,
                              const PreviewTables8& tables, int threads = 0);

}  // namespace pv::adjust
