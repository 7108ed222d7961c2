// JPEG reading and writing (libjpeg, interface 62).
//
// Reading decodes straight into the bottom-up WorkImage8 rows (blue, green,
// red; the first decoded row goes to the last memory row), widens the result
// into the WorkImage (x256) and keeps every application (APP0..APP15) and
// comment marker of the file, in file order, with the picture. Grey pictures
// open as colour pictures with three equal channels. CMYK and YCCK files and
// other component counts are refused, as are pictures beyond the editor's size
// limits and files that end before the last row (a truncated download).
//
// Writing narrows the WorkImage to its high bytes, compresses at the library
// quality given by the editor's 0..10 setting (baseline tables), records the
// resolution as the JFIF density and writes back the markers it is given in
// their order, leaving out those that describe the coding itself (the JFIF
// APP0 block the library writes, an Adobe APP14 block), because they would
// contradict the new file. Markers belong to the document they were read
// with; nothing is kept between calls.
//
// A file is written under a temporary name beside the target and renamed over
// it only when every byte is on disk, so a failed save leaves no partial file
// and keeps an existing one. A target that is not a regular file (a device, a
// pipe) is written in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fileio/image_file.h"

namespace pv::inline fileio {

// --- quality ---------------------------------------------------------------

// The editor's quality setting (0..10) and its default.
inline constexpr int kJpegQualitySettingMin = 0;
inline constexpr int kJpegQualitySettingMax = 10;
inline constexpr int kJpegQualitySettingDefault = 9;

// Library quality for a setting: 10 x q + 10 up to 8, then 5 x q + 50
// (0 -> 10, 8 -> 90, 9 -> 95, 10 -> 100). Settings outside 0..10 are clamped.
int JpegQualityFromSetting(int setting);

// --- status codes and texts ------------------------------------------------

// Reader codes.
inline constexpr int kJpegStatusInvalid = 1;      // not a JPEG, corrupt, truncated or unreadable
inline constexpr int kJpegStatusAllocation = 3;   // the picture buffers could not be had
inline constexpr int kJpegStatusColour = 4;       // CMYK, YCCK or another colour model
inline constexpr int kJpegStatusTooLarge = 5;     // beyond the editor's picture size limits

// Writer codes (the save path's failure states).
inline constexpr int kJpegSaveStatusUnknown = 1;     // a write failed (disk full ...); nothing was saved
inline constexpr int kJpegSaveStatusCreate = 2;      // the output file could not be created
inline constexpr int kJpegSaveStatusAllocation = 3;  // working memory could not be had
inline constexpr int kJpegSaveStatusTooLarge = 4;    // a side beyond what JPEG can hold
inline constexpr int kJpegStatusInterrupted = 6;     // the estimate was stopped by its caller

inline constexpr const char* kJpegOpenCaption = "Open Error";
inline constexpr const char* kJpegInvalidText =
    "Sorry, there was an unknown error.  The image could not be loaded, and does not appear to be a valid .JPEG "
    "file";
inline constexpr const char* kJpegAllocationCaption = "Open File";
inline constexpr const char* kJpegAllocationText =
    "There was a memory allocation error when attempting to open this file.  You should close the program and "
    "try again.";
inline constexpr const char* kJpegColourText =
    "Sorry, this .JPEG file stores its colours as CMYK or in another colour model the editor cannot open.  Only "
    "RGB (YCbCr) and grey-scale .JPEG files are supported.";
// "The image is too large to be opened (<w> x <h> pixels)."
std::string JpegTooLargeText(uint64_t width, uint64_t height);

inline constexpr const char* kJpegSaveCaption = "Save File";
inline constexpr const char* kJpegSaveCreateText =
    "The output file could not be created. Make sure you have write permission in this dorectory or file. The "
    "directory might be full.";
inline constexpr const char* kJpegSaveAllocationText =
    "There was a memory allocation error attempting to write the file.  File Save aborted.";
inline constexpr const char* kJpegSaveUnknownText =
    "There was an unknown error when attempting to write the file. The disk may be full.";
inline constexpr const char* kJpegSaveTooLargeText =
    "The image is too large to be saved as a .JPEG file: a JPEG image can be at most 65,500 pixels wide and high.";
inline constexpr const char* kJpegSavedText = "JPEG Image Saved Successfully.";

inline constexpr const char* kJpegLoadingText = "Loading Image. Please Wait.";
inline constexpr const char* kJpegWritingText = "Writing File. Please Wait";
inline constexpr const char* kJpegEstimateText = "File Size on Disk: Calculating";

// Largest side libjpeg writes.
inline constexpr int kJpegMaxSide = 65500;

// --- reading -----------------------------------------------------------------

// Reads a JPEG file into `out` (both buffers, source depth 8, resolution from
// the JFIF density, every APPn and COM marker). Progress: kJpegLoadingText
// with the whole percent of rows decoded. On failure `out` is left empty.
FileStatus ReadJpegFile(const std::string& path, LoadedImage& out, const ProgressFn& progress = {});
// The same for a whole file held in memory.
FileStatus ReadJpegMemory(const uint8_t* data, size_t size, LoadedImage& out, const ProgressFn& progress = {});

// --- writing -----------------------------------------------------------------

// Writes `image` as a JPEG file at the quality of `qualitySetting` (0..10).
// `resolution` is written as the JFIF density in dots per inch (1 or less
// writes the plain 1:1 aspect). On success the status is code 0 with
// kJpegSaveCaption and kJpegSavedText. Progress: kJpegWritingText.
FileStatus WriteJpegFile(const std::string& path, const WorkImage& image, int qualitySetting,
                         const std::vector<JpegMarker>& markers, int resolution, const ProgressFn& progress = {});

// Polled between scan lines; returning true stops the work.
using InterruptFn = std::function<bool()>;

// The same compression into memory: `out` receives the whole file. An
// interruption returns kJpegStatusInterrupted and leaves `out` empty.
FileStatus WriteJpegMemory(const WorkImage& image, int qualitySetting, const std::vector<JpegMarker>& markers,
                           int resolution, std::vector<uint8_t>& out, const ProgressFn& progress = {},
                           const InterruptFn& interrupted = {});

// --- size estimate and preview (the JPEG options window) ---------------------

struct JpegEstimate {
    uint64_t bytes = 0;  // size of the file as it would be saved
    WorkImage8 preview;  // the compressed picture decoded again
};

// Compresses `image` into memory as WriteJpegFile would write it, then decodes
// the result into an 8-bit preview. Progress (kJpegEstimateText) runs 0..50
// while compressing and 50..100 while decoding; `interrupted` is polled
// between scan lines of both and stops the estimate (kJpegStatusInterrupted).
// On any failure `out` is left empty.
FileStatus EstimateJpeg(const WorkImage& image, int qualitySetting, const std::vector<JpegMarker>& markers,
                        int resolution, JpegEstimate& out, const ProgressFn& progress = {},
                        const InterruptFn& interrupted = {});

// --- re-encoding without a whole picture ---------------------------------------

struct JpegTranscodeOptions {
    int qualitySetting = 9;  // 0..10, as WriteJpegFile
    // Runs on each band of 16-bit rows (rows [0, n) of the band) when set:
    // an operation on every pixel by itself, which gives the same result on
    // bands as on the whole picture.
    std::function<void(WorkImage& band, int n)> pointOperation;
    // Leave pictures with an EXIF orientation other than upright to the
    // caller (which turns them upright first).
    bool refuseTurned = false;
};

// Reads the JPEG file at inPath and writes outPath exactly as reading it
// whole (ReadJpegFile with its metadata), applying the point operation and
// saving with WriteJpegFile would, but band by band, decoding on this thread
// and encoding on a second one, without a picture-sized buffer. False, with
// nothing written, whenever that is not possible or anything fails (an
// unreadable or unusual file, markers after the picture data, a write
// failure): the caller then takes the whole-picture path, which reports.
bool TranscodeJpegFile(const std::string& inPath, const std::string& outPath, const JpegTranscodeOptions& options,
                       const ProgressFn& progress = {});

}  // namespace pv::fileio
