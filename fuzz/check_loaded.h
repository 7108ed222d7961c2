// What every reader's fuzz target checks of its result: a failure leaves both
// buffers empty and says why; a success delivers both buffers at the same
// acceptable size, the 8-bit one holding the high bytes of the 16-bit one.
#pragma once

#include <cstdlib>

#include "fileio/image_file.h"

inline void CheckLoaded(const pv::FileStatus& st, const pv::LoadedImage& img) {
    if (!st.ok()) {
        if (!img.image16.empty() || !img.image8.empty() || st.message.empty()) std::abort();
        return;
    }
    const int w = img.image16.width(), h = img.image16.height();
    if (!pv::ImageSizeAcceptable(w, h) || img.image8.width() != w || img.image8.height() != h) std::abort();
    if (img.source_depth != 8 && img.source_depth != 16) std::abort();
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < 3 * w; ++i)
            if (img.image8.Row(y)[i] != uint8_t(img.image16.Row(y)[i] >> 8)) std::abort();
}
