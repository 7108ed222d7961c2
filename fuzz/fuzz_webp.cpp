// libFuzzer target: the WebP reader over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "check_loaded.h"
#include "fileio/webp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pv::LoadedImage img;
    CheckLoaded(pv::ReadWebpMemory(data, size, img), img);
    return 0;
}
