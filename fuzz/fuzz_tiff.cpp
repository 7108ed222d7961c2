// libFuzzer target: the TIFF reader over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "check_loaded.h"
#include "fileio/tiff.h"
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
    CheckLoaded(pv::ReadTiffMemory(data, size, img), img);
    return 0;
}
