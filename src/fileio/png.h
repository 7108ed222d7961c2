// PNG reading and writing (libpng).
//
// Reading takes every PNG colour type at every bit depth: palette and
// low-depth grey are expanded to 8 bits, 16-bit files stay 16-bit in the
// document (source_depth 16), grey opens as three equal channels and an alpha
// channel (or a transparency chunk) is composited over white with a note. The
// ICC profile (iCCP), EXIF (eXIf) and XMP (iTXt "XML:com.adobe.xmp") are kept
// with the picture. Sizes beyond the editor's limits are refused from the
// header, before any picture memory is taken; a file that ends before the
// last row is refused.
//
// Writing produces RGB at 8 or 16 bits per channel, not interlaced, with the
// resolution (pHYs), the ICC profile, EXIF and XMP given. A 16-bit document
// written at 16 bits reads back sample for sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fileio/image_file.h"

namespace pv::inline fileio {

inline constexpr const char* kPngFormatName = "PNG";

// True when `data` starts with the PNG signature.
bool LooksLikePng(const uint8_t* data, size_t size);

FileStatus ReadPngFile(const std::string& path, LoadedImage& out, const ProgressFn& progress = {});
FileStatus ReadPngMemory(const uint8_t* data, size_t size, LoadedImage& out, const ProgressFn& progress = {});

// zlib level used for saving (6, the usual balance of size and speed).
inline constexpr int kPngCompressionLevel = 6;

// Writes `image` at `depth` bits per channel (8 or 16) through ReplacingFile.
// `resolution` (dots per inch, 0 or less for none) goes into pHYs.
FileStatus WritePngFile(const std::string& path, const WorkImage& image, int depth, const ImageMetadata& metadata,
                        int resolution, const ProgressFn& progress = {});

// The same PNG into memory (no metadata, no resolution), at zlib `level`;
// for the clipboard. False when memory is short.
bool WritePngMemory(const WorkImage& image, int depth, int level, std::vector<uint8_t>& out);

}  // namespace pv::fileio
