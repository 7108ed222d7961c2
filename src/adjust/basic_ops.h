// One-shot whole-picture functions without a panel: invert, grey-scale and
// local normalization. The caller starts the operation (backup, undo record)
// and rebuilds the display afterwards.
#pragma once

#include <functional>

#include "document/image.h"

namespace pv::inline adjust {

// Every sample v becomes 65,535 - v.
void InvertImage(WorkImage& image);

// All three samples of each pixel become (blue + green + red) / 3 of the
// 16-bit values (integer division).
void ConvertToGrayscale(WorkImage& image);

// Called from the calling thread after each band of finished rows, in row
// order: rows_done of rows_total are final in the picture.
using RowsDoneFn = std::function<void(int rows_done, int rows_total)>;

// Stretches the contrast of every pixel over its 3 x 3 neighbourhood, read
// from `backup` (a copy of `image` made by the caller). The window is centred
// on the pixel and moved inside at the borders. Over the 27 high bytes of the
// window the smallest value lo and the largest hi are found; when hi > lo each
// high byte c of the pixel becomes (c - lo) x (255 / (hi - lo)) in single
// precision, limited to 0..255 and rounded to the nearest integer (ties to
// even); otherwise it stays. Low bytes keep their values.
//
// Pictures narrower or lower than 3 pixels are left unchanged. Returns false
// and leaves `image` unchanged when `backup` is not of the same size.
// `rows_done` (optional) lets the caller refresh the display while it runs.
bool LocalNormalization(const WorkImage& backup, WorkImage& image, const RowsDoneFn& rows_done = {});

}  // namespace pv::adjust
