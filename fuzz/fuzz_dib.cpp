// libFuzzer target: the clipboard bitmap decoder over arbitrary bytes. An
// accepted bitmap is encoded again and decoded once more: the second picture
// must equal the high bytes of the first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fileio/dib.h"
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
    const pv::FileStatus st = pv::DecodeDib(data, size, img);
    if (!st.ok()) {
        if (st.message.empty() || !img.image16.empty()) std::abort();
        return 0;
    }
    const int w = img.image16.width(), h = img.image16.height();
    if (w < pv::kDibMinSide || h < pv::kDibMinSide || img.image8.width() != w || img.image8.height() != h) std::abort();

    const std::vector<uint8_t> again = pv::EncodeDib(img.image16);
    pv::LoadedImage back;
    if (!pv::DecodeDib(again.data(), again.size(), back).ok()) std::abort();
    if (back.image16.width() != w || back.image16.height() != h || back.source_depth != 8) std::abort();
    for (int r = 0; r < h; ++r)
        for (int k = 0; k < 3 * w; ++k) {
            if (back.image8.Row(r)[k] != img.image16.Row(r)[k] >> 8) std::abort();
            if (back.image16.Row(r)[k] != (img.image16.Row(r)[k] & 0xff00)) std::abort();
        }
    return 0;
}
