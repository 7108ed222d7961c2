// The built-in bitmap (.BMP) reader and writer.
//
// Reading accepts uncompressed files of 8 bits with a palette, 16 bits (5-5-5,
// or any channel masks given as bitfields), 24 bits and 32 bits (the fourth
// byte is dropped), stored bottom-up or top-down. Every header field is checked
// against the file before anything is read: the pixel data must start after the
// headers and the palette, and all rows must be present.
// The result is the 8-bit picture in both buffers (WorkImage8 and x256 in the
// WorkImage), source depth 8.
//
// Writing produces a 24-bit bottom-up file with a 54-byte header from the high
// bytes of the WorkImage. The file is first written under a temporary name in
// the same folder and renamed over the target only when every byte is on disk,
// so a failed save never leaves a partial file nor destroys an existing one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fileio/image_file.h"

namespace pv::inline fileio {

// FileStatus codes of the reader.
inline constexpr int kBmpStatusInvalid = 1;      // not a bitmap, inconsistent header or data missing
inline constexpr int kBmpStatusDepth = 2;        // a bit depth other than 8, 16, 24, 32
inline constexpr int kBmpStatusAllocation = 3;   // buffers could not be had (or the picture is too large)
inline constexpr int kBmpStatusCompressed = 4;   // run-length or embedded JPEG/PNG data

// A failure whose message is an error-log text (Tag::OpenFile,
// Tag::FileSizeZero): the editor appends the message to the error log
// (ReportError) and shows no message box; the caption is empty.
inline constexpr int kFileStatusLogOnly = 100;

// FileStatus codes of the writer (the save path's failure states).
inline constexpr int kSaveStatusUnknown = 1;     // a write failed (disk full ...); nothing was saved
inline constexpr int kSaveStatusCreate = 2;      // the output file could not be created
inline constexpr int kSaveStatusAllocation = 3;  // the row buffer could not be had

// Reader messages (caption kBmpOpenCaption).
inline constexpr const char* kBmpOpenCaption = "Open File";
inline constexpr const char* kBmpInvalidText =
    "The Input file does not appear to be a valid .BMP file or is corrupted";
inline constexpr const char* kBmpAllocationText =
    "There was a memory allocation error when attempting to open this file.  You should close the program and "
    "try again.";
inline constexpr const char* kBmpCompressedText =
    "The input .BMP file is compressed. Only uncompressed 8-,16-,24-,and 32-bit .BMP files are supported";
inline constexpr const char* kBmpLoadingText = "Loading Image. Please Wait.";
// "The input .BMP file is a <depth>-bit image. Only ..." for an unsupported depth.
std::string BmpDepthText(int depth);

// Save messages (caption kSaveCaption); a successful WriteBmpFile returns code
// 0 with kSaveCaption and kBmpSavedText for the information box.
inline constexpr const char* kSaveCaption = "Save File";
inline constexpr const char* kSaveCreateText =
    "The output file could not be created. Make sure you have write permission in this dorectory or file. The "
    "directory might be full.";
inline constexpr const char* kSaveAllocationText =
    "There was a memory allocation error attempting to write the file.  File Save aborted.";
inline constexpr const char* kSaveUnknownText =
    "There was an unknown error when attempting to write the file. The disk may be full.";
inline constexpr const char* kBmpSavedText = "Bitmap File Saved Successfully";
inline constexpr const char* kBmpWritingText = "Writing .BMP File. Please Wait...";

FileStatus ReadBmpFile(const std::string& path, LoadedImage& out, const ProgressFn& progress = {});
// The same for a whole file held in memory. An empty block is refused as invalid.
FileStatus ReadBmpMemory(const uint8_t* data, size_t size, LoadedImage& out);
FileStatus WriteBmpFile(const std::string& path, const WorkImage& image, const ProgressFn& progress = {});

// ---------------------------------------------------------------------------
// Uncompressed bitmap rows, shared by the file reader and the clipboard codec.

// How the pixels of one stored row are laid out.
struct BitmapRowFormat {
    int bit_count = 24;  // 8, 16, 24 or 32
    // 16 and 32 bits: channel masks in use. Without them 16 bits is 5-5-5 and
    // 32 bits is blue, green, red, unused.
    bool bitfields = false;
    uint32_t mask[3] = {0, 0, 0};  // blue, green, red
    int shift[3] = {0, 0, 0};      // lowest set bit of each mask
    int bits[3] = {0, 0, 0};       // width of each mask
    // 8 bits: blue, green, red, reserved per entry; entries past the palette
    // the file gives stay black.
    std::array<uint8_t, 1024> palette{};

    // Sets contiguous, non-empty masks that fit the bit count; false otherwise.
    bool SetMasks(uint32_t blue, uint32_t green, uint32_t red);
};

// Bytes of one stored row of `width` pixels (padded to a multiple of 4).
uint64_t BitmapRowBytes(int bit_count, uint64_t width);

// Converts one stored row into `width` blue, green, red byte triples.
void ConvertBitmapRow(const BitmapRowFormat& format, const uint8_t* src, uint8_t* bgr, int width);

}  // namespace pv::fileio
