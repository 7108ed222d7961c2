// libFuzzer target: the PNG reader over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "check_loaded.h"
#include "fileio/png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pv::LoadedImage img;
    CheckLoaded(pv::ReadPngMemory(data, size, img), img);
    return 0;
}
