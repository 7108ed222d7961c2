// libFuzzer target: the camera raw import over arbitrary bytes. A successful
// read must deliver both buffers at the same acceptable size, source depth 16.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fileio/raw.h"
#include "platform/sys/big_buffer.h"

// Picture buffers released by one input are not kept for the next: each
// input is an unrelated picture, and kept regions (up to 1 GiB) would only
// swell the resident memory the memory limit watches.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pv::BigBuffer::SetCacheLimit(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pv::LoadedImage img;
    const pv::FileStatus st = pv::ReadRawMemory(data, size, img);
    if (!st.ok()) {
        if (!img.image16.empty() || !img.image8.empty() || st.message.empty()) std::abort();
        return 0;
    }
    const int w = img.image16.width(), h = img.image16.height();
    if (!pv::ImageSizeAcceptable(w, h) || img.image8.width() != w || img.image8.height() != h) std::abort();
    if (img.source_depth != 16) std::abort();
    return 0;
}
