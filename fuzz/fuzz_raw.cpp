// libFuzzer target: the camera raw import over arbitrary bytes. A successful
// read must deliver both buffers at the same acceptable size, source depth 16.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fileio/raw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pv::LoadedImage img;
    const pv::FileStatus st = pv::ReadRawMemory(data, size, img);
    if (!st.ok()) {
        if (!img.image16.empty() || !img.image8.empty() || st.message.empty()) std::abort();
        return 0;
    }
    const int w = img.image16.width(), h = img.image16.height();
    if (!pv::ImageSizeAcceptable(w, h) || img.image8.width() != w || img.image8.height() != h) std::abort();
    if (img.sourceDepth != 16) std::abort();
    return 0;
}
