// HEIF reading (libheif): HEIC (HEVC) and AVIF (AV1) still pictures.
//
// The primary picture is decoded with its rotation and mirroring applied (the
// file's own transformation boxes govern, not an EXIF tag). Sources deeper
// than 8 bits (10 and 12) are scaled to the full 16-bit range and open as
// 16-bit documents (source_depth 16); an alpha plane is composited over white
// with a note. The ICC profile, EXIF and XMP blocks are kept. The size is
// checked from the file's boxes before anything is decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fileio/image_file.h"

namespace pv::inline fileio {

inline constexpr const char* kHeifFormatName = "HEIF";

// True when `data` starts with an ISO box "ftyp" naming a HEIF or AVIF brand.
bool LooksLikeHeif(const uint8_t* data, size_t size);

FileStatus ReadHeifFile(const std::string& path, LoadedImage& out, const ProgressFn& progress = {});
FileStatus ReadHeifMemory(const uint8_t* data, size_t size, LoadedImage& out, const ProgressFn& progress = {});

}  // namespace pv::fileio
