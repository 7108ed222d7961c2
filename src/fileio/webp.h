// WebP reading and writing (libwebp).
//
// Reading takes still lossy and lossless files; an alpha channel is
// composited over white with a note; animations are refused. The ICC
// profile, EXIF and XMP chunks are kept with the picture. The size is taken
// from the header and checked before any picture memory is taken.
//
// Writing produces a lossy file at the quality of the editor's 0..10 setting
// (x10), with the ICC profile, EXIF and XMP given. WebP pictures are at most
// 16383 pixels on a side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fileio/image_file.h"

namespace pv::inline fileio {

inline constexpr const char* kWebpFormatName = "WebP";
inline constexpr int kWebpMaxSide = 16383;

// True when `data` starts with a RIFF header of type "WEBP".
bool LooksLikeWebp(const uint8_t* data, size_t size);

FileStatus ReadWebpFile(const std::string& path, LoadedImage& out, const ProgressFn& progress = {});
FileStatus ReadWebpMemory(const uint8_t* data, size_t size, LoadedImage& out);

FileStatus WriteWebpFile(const std::string& path, const WorkImage& image, int qualitySetting,
                         const ImageMetadata& metadata, const ProgressFn& progress = {});

}  // namespace pv::fileio
