// libFuzzer target: the JPEG XL reader over arbitrary bytes (codestreams and containers).
#include <cstddef>
#include <cstdint>

#include "check_loaded.h"
#include "fileio/jxl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pv::LoadedImage img;
    CheckLoaded(pv::ReadJxlMemory(data, size, img), img);
    return 0;
}
