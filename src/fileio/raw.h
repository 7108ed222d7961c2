// Camera raw import (LibRaw).
//
// The raw data is demosaiced (AHD), white balanced (the camera's balance when
// the file has one, otherwise measured over the whole frame) and converted with
// the camera's colour matrix, then copied linear (no tone curve) as 16-bit
// blue, green, red rows, bottom-up, turned upright as the camera recorded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fileio/image_file.h"
#include "platform/sys/progress.h"

namespace pv::inline fileio {

// Fills out.image16 and out.image8 (high bytes), source_depth 16, resolution
// 100. Code 1 when LibRaw cannot open, unpack or process the file, or memory
// is short; the reason follows the message after a blank line.
FileStatus ReadRawFile(const std::string& path, LoadedImage& out, const ProgressFn& progress = {});

// The same over a buffer in memory.
FileStatus ReadRawMemory(const uint8_t* data, size_t size, LoadedImage& out);

}  // namespace pv::fileio
