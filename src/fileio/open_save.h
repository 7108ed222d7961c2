// The headless half of opening and saving: which reader a path goes to, the
// raw extension test, the name proposed in the save dialog and the writer and
// final name chosen from the save dialog's filter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "fileio/image_file.h"

namespace pv::inline fileio {

// Extensions opened by the raw reader whichever way the file is opened.
// The camera types LibRaw reads are all here (CR3, RW2, NRW, SRW, ERF, IIQ
// and RWL as well as the older ones).
inline constexpr const char* kRawExtensionList =
    "*.3FR;*.ARW;*.CRW;*.CR2;*.CR3;*.DCR;*.DIR;*.DNG;*.ERF;*.IIQ;*.K25;*.KDC;*.MEF;*.MOS;*.MRW;*.NEF;*.NRW;*.ORF;"
    "*.PEF;;*.PNX;*.PPM;*.RAW;*.RAF;*.RW2;*.RWL;*.SRF;*.SR2;*.SRW;*.X3F";

// Filters of the dialogs (label, pattern).
using FileFilter = std::pair<const char*, const char*>;
inline constexpr FileFilter kOpenFilters[] = {
    {"Jpeg Files", "*.JPG;*.JPEG"},
    {"Tiff Files", "*.TIF;*.TIFF"},
    {"BMP Files", "*.BMP"},
    {"Raw Files",
     "*.3FR;*.ARW;*.CRW;*.CR2;*.CR3;*.DCR;*.DIR;*.DNG;*.ERF;*.IIQ;*.K25;*.KDC;*.MEF;*.MOS;*.MRW;*.NEF;*.NRW;*.ORF;"
     "*.PEF;;*.PNX;*.PPM;*.RAW;*.RAF;*.RW2;*.RWL;*.SRF;*.SR2;*.SRW;*.TIFF;*.TIF;*.X3F"},
    {"PNG Files", "*.PNG"},
    {"WebP Files", "*.WEBP"},
    {"HEIF Files", "*.HEIC;*.HEIF;*.HIF;*.AVIF"},
    {"JPEG XL Files", "*.JXL"},
    {"All Files", "*.*"},
};
inline constexpr FileFilter kRawOpenFilters[] = {kOpenFilters[3], kOpenFilters[8]};
// The first, default filter of the open dialog: every type the readers take.
inline constexpr const char* kAllSupportedLabel = "All supported images";
// The save filters in dialog order; SaveTypeFor's index counts from 1 in this list.
inline constexpr FileFilter kSaveFilters[] = {
    {"Jpeg Files", "*.JPG;*.JPEG"},
    {"Tiff Files", "*.TIF;*.TIFF;"},
    {"BMP Files", "*.BMP;"},
    {"PNG Files", "*.PNG;"},
    {"WebP Files", "*.WEBP;"},
    {"All Files", "*.*"},
};
inline constexpr const char* kOpenDialogTitle = "Open File -- Pictavio Image Editor";
inline constexpr const char* kSaveDialogTitle = "Save File -- Pictavio Image Editor";
inline constexpr const char* kDefaultExtension = "jpg";

// Open messages (caption kOpenCaption unless noted).
inline constexpr const char* kOpenCaption = "Open File";
inline constexpr const char* kOpenCloseCurrentText =
    "The currently open file will be closed before opening a new file.\n\nDo you wish to save the current file?  "
    "Press Cancel to abort.";
inline constexpr const char* kFileDoesNotExistText = "File does not exist";
inline constexpr const char* kUnsupportedTypeText =
    "File type not supported.\n\nFile must of type .JPG, JPEG, .TIF, .TIFF, BMP, PNG, WebP, HEIC, AVIF or JXL";
inline constexpr const char* kJpegOpenErrorCaption = "Open Error";
inline constexpr const char* kJpegOpenErrorText =
    "Sorry, there was an unknown error.  The image could not be loaded, and does not appear to be a valid .JPEG "
    "file";
inline constexpr int kOpenStatusMissing = 1;      // the file cannot be opened for reading
inline constexpr int kOpenStatusUnsupported = 2;  // no reader for the name
inline constexpr int kOpenStatusEmpty = 3;        // a reader reported success without a picture

// True when the file's extension is one of kRawExtensionList (any case).
// Every entry counts, the last one included; a name without an extension and
// an extension holding list punctuation (";", "*") never match.
bool IsRawExtension(const std::string& path);

enum class ImageFileType { Jpeg, Tiff, Bmp, Png, Webp, Heif, Jxl, Unsupported };

// The reader a path goes to by its last characters, in any case: ".jpg"
// (path of 5 or more characters) or ".jpeg" (more than 5) is JPEG, ".tif" or
// ".tiff" likewise TIFF, ".bmp" the bitmap reader, ".png", ".webp" and
// ".heic", ".heif", ".hif", ".avif" and ".jxl" their readers.
ImageFileType ClassifyImagePath(const std::string& path);

// Checks, without opening it, that `path` names a regular file this process
// may read. kOpenStatusMissing with "File does not exist" when it cannot be
// read; when it exists, the reason follows after a blank line (a folder, a
// named pipe, socket or device, no read permission). Nothing here can block,
// and the file is opened only once, by the reader.
FileStatus CheckReadablePath(const std::string& path);

// The type of a file by its first bytes (PNG, WebP, HEIF/AVIF, JPEG, TIFF,
// BMP); Unsupported when none matches or the file cannot be read.
ImageFileType SniffImageFile(const std::string& path);
ImageFileType SniffImageBytes(const uint8_t* data, size_t size);

// Removes the double quotes a pasted path may carry, then CheckReadablePath.
FileStatus CheckOpenPath(std::string& path);

// Loads `path` with the reader its name (or the raw flag) selects. A PNG,
// WebP or HEIF file goes to its reader by its content whatever its name, and
// a name no reader takes is opened by its content when that is a known type
// (a JPEG saved without an extension, say). On failure
// the status is the reader's own, or kUnsupportedTypeText for a name no reader
// takes; a JPEG file the reader cannot make sense of gives kJpegOpenErrorText
// with caption "Open Error" and the reason after it. A path that names
// something other than a regular file (a named pipe, a device, a folder) is
// refused as CheckReadablePath does, before any reader could block on it.
// `out` is filled only on success.
FileStatus LoadImageFile(const std::string& path, bool raw, LoadedImage& out, const ProgressFn& progress = {});

// The file name (without folder) proposed by the save dialog for the document
// at `path`: its base name (cut before any "_edited", in any case) with
// "_edited", "_edited_2" or the next free "_edited_<n>" and ".jpg", judged from
// the names in the document's folder that begin with the base name. With no
// such name at all (a pasted picture) the proposal is the base name + ".jpg".
std::string EditedName(const std::string& path);

// The writer and the name actually written for the name chosen in the save
// dialog with the filter index it returned (1 Jpeg, 2 Tiff, 3 BMP, 4 PNG,
// 5 WebP, 6 All Files; 0 when none came back). A name typed with an
// extension we write (".jpg", ".jpeg", ".tif", ".tiff", ".bmp", ".png",
// ".webp", any case) is written as typed, whatever the filter. Otherwise the
// filter decides and its extension is put in place of the chosen one (or
// added); All Files, or no index, is JPEG with ".jpg". The overwrite question
// is asked for `path`, the name written.
struct SaveTarget {
    ImageFileType type = ImageFileType::Jpeg;
    std::string path;
};
SaveTarget SaveTypeFor(int filterIndex, const std::string& name);

// The overwrite question for the name that will be written (caption
// kSaveQuestionCaption, Yes/No/Cancel with the warning icon).
inline constexpr const char* kSaveQuestionCaption = "Save File";
std::string OverwriteQuestion(const std::string& path);

// The information text of a successful save of this type.
std::string SaveSuccessText(ImageFileType type);

}  // namespace pv::fileio
