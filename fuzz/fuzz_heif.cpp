// libFuzzer target: the HEIF reader over arbitrary bytes (HEIC and AVIF).
#include <cstddef>
#include <cstdint>

#include "check_loaded.h"
#include "fileio/heif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pv::LoadedImage img;
    CheckLoaded(pv::ReadHeifMemory(data, size, img), img);
    return 0;
}
