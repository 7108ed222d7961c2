// libFuzzer target: the bitmap file reader over arbitrary bytes. A file that
// is accepted must come back as a consistent picture: both buffers of the same
// size, the WorkImage exactly the 8-bit picture x256.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fileio/bmp.h"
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
    const pv::FileStatus st = pv::ReadBmpMemory(data, size, img);
    if (!st.ok()) {
        if (st.message.empty() || !img.image8.empty() || !img.image16.empty()) std::abort();
        return 0;
    }
    const int w = img.image8.width(), h = img.image8.height();
    if (w <= 0 || h <= 0 || img.image16.width() != w || img.image16.height() != h) std::abort();
    for (int r = 0; r < h; ++r)
        for (int k = 0; k < 3 * w; ++k)
            if (img.image16.Row(r)[k] != uint16_t(img.image8.Row(r)[k] << 8)) std::abort();
    return 0;
}
