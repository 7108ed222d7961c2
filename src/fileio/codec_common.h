// Pieces shared by the PNG, WebP and HEIF readers and writers: the failure
// statuses, whole-file reading with a size cap, rows stored into the
// bottom-up blue-green-red buffers with alpha composited over white, and
// writing a finished file through ReplacingFile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fileio/image_file.h"

namespace pv::inline fileio {

// Reader codes shared by the formats.
inline constexpr int kCodecStatusInvalid = 1;     // not this format, damaged or truncated
inline constexpr int kCodecStatusTooLarge = 5;    // beyond the editor's picture size limits
inline constexpr int kCodecStatusUnsupported = 4;  // a variant of the format the editor does not open
// Writer codes.
inline constexpr int kCodecSaveStatusWrite = 1;   // the file could not be created or written
inline constexpr int kCodecSaveStatusEncode = 2;  // the encoder failed (memory, size)

// "Sorry, the file cannot be loaded. It is not a valid <format> file, is
// damaged, or uses a variant of <format> the editor does not open." followed
// by the reason after a blank line; caption "Open File".
FileStatus CodecLoadFailure(int code, const char* format, const std::string& why);
// The load failure for memory that cannot be had.
FileStatus CodecOutOfMemory(const char* format);
// "The image is too large to be opened (<w> x <h> pixels)."
FileStatus CodecTooLarge(const char* format, uint64_t width, uint64_t height);
// Save failure with caption "Save File": "The <format> file could not be
// written." and the reason after a blank line.
FileStatus CodecSaveFailure(int code, const char* format, const std::string& why);
// The information text of a successful save ("<format> Image Saved Successfully.").
std::string CodecSavedText(const char* format);

// Reads a whole file into `data`. False with `why` set when it cannot be
// opened or read, is not a regular file, or is larger than `max_bytes`.
bool ReadWholeFile(const std::string& path, uint64_t max_bytes, std::vector<uint8_t>& data, std::string& why);

// Writes `size` bytes to `path` through ReplacingFile: an existing file is
// replaced only when every byte is on disk.
FileStatus WriteFileReplacing(const std::string& path, const uint8_t* data, size_t size, const char* format);

// Picture row `y` (0 = top) of an interleaved red-green-blue(-alpha) source
// row stored into memory row height-1-y of the 8- or 16-bit work buffer;
// with alpha the colour is composited over white. `channels` is 3 or 4.
void StoreRgbRow8(const uint8_t* src, int channels, WorkImage8& dst, int y);
void StoreRgbRow16(const uint16_t* src, int channels, WorkImage& dst, int y);
// The same for grey(-alpha) rows (`channels` 1 or 2).
void StoreGreyRow8(const uint8_t* src, int channels, WorkImage8& dst, int y);
void StoreGreyRow16(const uint16_t* src, int channels, WorkImage& dst, int y);

// Empties everything a reader fills (for a failed read).
void ClearLoadedImage(LoadedImage& out);

// The log note for a picture whose alpha channel was composited over white.
std::string AlphaCompositedNote(const char* format);

// Picture row `y` (0 = top) of the work image as red-green-blue samples.
void FetchRgbRow16(const WorkImage& src, int y, uint16_t* rgb);
void FetchRgbRow8(const WorkImage& src, int y, uint8_t* rgb);

}  // namespace pv::fileio
