// TIFF reading and writing (libtiff).
//
// Reading takes 8- and 16-bit unsigned RGB, greyscale and 8-bit palette
// pictures in any compression libtiff decodes, in strips or tiles, with
// contiguous or separate planes; extra samples (alpha) are ignored. Rows land
// bottom-up in blue, green, red order. Everything else is refused with the
// load message (code 1); the reason follows the message after a blank line.
//
// Writing produces one big-endian ("MM") directory of uncompressed, contiguous
// 16-bit RGB with 16 rows per strip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fileio/image_file.h"
#include "platform/sys/progress.h"

namespace pv::inline fileio {

// Fills out.image16 and out.image8, source_depth (8 or 16 from the file's bits
// per sample) and resolution (100). Code 1: the file cannot be opened, is not
// a TIFF picture this program reads, is damaged, or memory is short.
FileStatus ReadTiffFile(const std::string& path, LoadedImage& out, const ProgressFn& progress = {});

// The same reader over a buffer in memory.
FileStatus ReadTiffMemory(const uint8_t* data, size_t size, LoadedImage& out);

// Writes `image` with the given resolution (dots per inch, as a rational; 0 or
// less writes 100). The file is written beside the target and renamed over it,
// so a failed save leaves an existing file untouched and no partial file.
// Code 1: the file cannot be created (or the image is empty); code 2: writing
// failed (disk full, I/O error).
FileStatus WriteTiffFile(const std::string& path, const WorkImage& image, int resolution,
                         const ProgressFn& progress = {});
// The same with what `metadata` carries: the ICC profile, XMP packet and
// IPTC records in the TIFF's own tags, and the EXIF block (as ExifForSave
// leaves it: dimensions of the saved pixels, orientation, no thumbnail) as
// the main directory's text tags and EXIF and GPS directories. The
// orientation tag is metadata.orientation when set (1 once the pixels were
// turned upright), else the EXIF block's.
FileStatus WriteTiffFile(const std::string& path, const WorkImage& image, int resolution,
                         const ImageMetadata& metadata, const ProgressFn& progress = {});
// The same with resolution 100.
FileStatus WriteTiffFile(const std::string& path, const WorkImage& image, const ProgressFn& progress = {});

}  // namespace pv::fileio
