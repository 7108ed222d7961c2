// The device-independent bitmap the editor exchanges with other programs
// through the clipboard: a 40-byte (or longer) bitmap info header followed by
// the palette or masks and the pixel rows, bottom-up unless the height is
// negative. Only the encoding lives here; moving the block to and from the
// system clipboard is the platform layer's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fileio/image_file.h"

namespace pv::inline fileio {

// FileStatus codes of DecodeDib.
inline constexpr int kDibStatusAllocation = 1;  // the WorkImage could not be had
inline constexpr int kDibStatusUnknown = 2;     // inconsistent header or data missing
inline constexpr int kDibStatusBitCount = 3;    // not 8, 24, 32 or 48 bits (message of the paste command)
inline constexpr int kDibStatusTooSmall = 4;    // width or height below kDibMinSide (message of the paste command)

inline constexpr int kDibMinSide = 10;

// Messages. Codes 1 and 2 use kDibLoadCaption, codes 3 and 4 kDibPasteCaption.
inline constexpr const char* kDibLoadCaption = "Load File";
inline constexpr const char* kDibPasteCaption = "Paste Image from Clipboard";
inline constexpr const char* kDibAllocationText =
    "Sorry, the file cannot be loaded. The file is not a .TIF file, is corrupted, or is in a .TIF format not "
    "supported by this program.";
inline constexpr const char* kDibUnknownText = "There was an unknown error.";
inline constexpr const char* kDibTooSmallText =
    "There is no compatible image in the clipboard.\n\nThe Clipboard Image is too small.";
// Shown (caption kDibNoImageCaption, information icon) when the clipboard holds no bitmap at all.
inline constexpr const char* kDibNoImageCaption = "Paste from Clipboard";
inline constexpr const char* kDibNoImageText = "There is no compatible image in the clipboard.";
inline constexpr const char* kDibReadingText = "Reading Clipboard. Please Wait.";
// The path text of a document opened from the clipboard.
inline constexpr const char* kPastedImagePath = "Image Pasted from Clipboard";
// "There is no compatible image ... The image in the clipboard is <bits> bits."
std::string DibBitCountText(int bit_count);

// The 24-bit bitmap of the high bytes of `image` (header of 40 bytes: 1 plane,
// no compression, image size = padded row x height, resolution and palette
// colours 0), rows bottom-up and padded to 4 bytes. Empty for an empty image;
// throws Tag::Allocation when the block cannot be had.
std::vector<uint8_t> EncodeDib(const WorkImage& image);

// Reads a bitmap of 8 bits with a palette, 24, 32 (the fourth byte ignored, or
// bitfields) or 48 bits (three 16-bit samples, blue first, rows of 6 x width
// bytes) at least kDibMinSide wide and high. Every header field is checked
// against `size` before any pixel is read. On success `out` holds both buffers,
// resolution 100 and source depth 16 for 48-bit data, else 8; on failure `out`
// is left untouched.
FileStatus DecodeDib(const uint8_t* data, size_t size, LoadedImage& out, const ProgressFn& progress = {});

// ---------------------------------------------------------------------------
// The picture on the system clipboard, in the formats other programs take.

inline constexpr const char* kClipboardPng = "image/png";
inline constexpr const char* kClipboardBmp = "image/bmp";

// Formats offered by Copy, in order of preference.
std::vector<std::string> ClipboardCopyFormats();
// Formats looked for by Paste, best first: lossless ones before JPEG.
std::vector<std::string> ClipboardPasteFormats();

// Encodes `image` for one clipboard format: "image/bmp" is a bitmap file of
// the 24-bit DIB (EncodeDib: 8 bits per channel); "image/png" a PNG of
// `png_depth` bits per channel (8, or 16 to keep the low bytes). Empty for an
// unknown format or when memory is short.
std::vector<uint8_t> EncodeClipboardImage(const WorkImage& image, const std::string& format, int png_depth);

// Reads a picture another program put on the clipboard: a bitmap file or a
// bare DIB by the packed-bitmap rules, a PNG, JPEG, TIFF, WebP or HEIF by its
// reader (chosen by content; `format` decides only between a bare DIB and
// nothing). Pictures below kDibMinSide a side are refused as too small. On
// success `out` has resolution 100; the caller names the document
// kPastedImagePath.
FileStatus DecodeClipboardImage(const std::string& format, const uint8_t* data, size_t size, LoadedImage& out,
                                const ProgressFn& progress = {});

}  // namespace pv::fileio
