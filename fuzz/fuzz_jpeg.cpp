// libFuzzer target: the JPEG reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "fileio/jpeg.h"
#include "platform/sys/big_buffer.h"

// Picture buffers released by one input are not kept for the next: each
// input is an unrelated picture, and kept regions (up to 1 GiB) would only
// swell the resident memory the memory limit watches.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pv::BigBuffer::SetCacheLimit(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pv::LoadedImage image;
    const pv::FileStatus status = pv::ReadJpegMemory(data, size, image);
    if (status.ok()) {
        // A picture that opened is complete and consistent.
        if (image.image8.empty() || image.image16.width() != image.image8.width() ||
            image.image16.height() != image.image8.height())
            __builtin_trap();
    } else if (!image.image8.empty() || !image.markers.empty()) {
        __builtin_trap();
    }
    return 0;
}
