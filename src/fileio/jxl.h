// JPEG XL reading (libjxl): bare codestreams and the box container.
//
// 8-bit sources open as 8-bit documents; deeper integer and floating-point
// sources are scaled to the full 16-bit range (source_depth 16). Grey pictures
// open as colour. An alpha channel is composited over white with a note;
// animations are refused. The stored pixels come back as stored, with the
// codestream's orientation in LoadedImage::orientation for the caller to
// apply. The colour profile of the decoded pixels (when not sRGB), the EXIF
// and the XMP boxes are kept. The size is checked from the header before any
// picture memory is taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fileio/image_file.h"

namespace pv::inline fileio {

inline constexpr const char* kJxlFormatName = "JPEG XL";

// True when the build has the JPEG XL reader.
bool JxlSupported();

// True when `data` starts with a JPEG XL codestream (FF 0A) or container
// signature box.
bool LooksLikeJxl(const uint8_t* data, size_t size);

FileStatus ReadJxlFile(const std::string& path, LoadedImage& out, const ProgressFn& progress = {});
FileStatus ReadJxlMemory(const uint8_t* data, size_t size, LoadedImage& out, const ProgressFn& progress = {});

}  // namespace pv::fileio
