#include "document/panel_session.h"

#include <algorithm>

namespace pv::inline document {

namespace {

// The first display index whose source (index + origin) reaches `source`,
// when that index shows exactly `source` or the pixel covering it.
bool DisplayIndexOf(const std::vector<int32_t>& index, int count, int origin, int step256, int source, int* out) {
    count = std::min(count, int(index.size()));
    if (count <= 0) return false;
    auto begin = index.begin(), end = index.begin() + count;
    auto it = std::lower_bound(begin, end, source - origin);
    // Zoomed out, a display pixel stands for several picture pixels: the one
    // before the first that lies past `source` covers it.
    if (it == end || *it + origin != source) {
        if (it == begin) return false;
        --it;
        // Past the last display pixel only what that pixel covers counts.
        const int covers = std::max(1, (step256 + 255) / 256);
        if (it + 1 == end && *it + origin + covers <= source) return false;
    }
    *out = int(it - begin);
    return true;
}

}  // namespace

bool DisplayPointOfPicture(const ViewState& view, int column, int row, int* x, int* y) {
    if (column < 0 || row < 0 || column >= view.image_width || row >= view.image_height) return false;
    return DisplayIndexOf(view.column_index, view.display_columns, view.visible_left, view.column_step, column, x) &&
           DisplayIndexOf(view.row_index, view.display_rows, view.visible_top, view.row_step, row, y);
}

}  // namespace pv::document
