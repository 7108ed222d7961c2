#include "fileio/open_save.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "fileio/bmp.h"
#include "fileio/codec_common.h"
#include "fileio/exif.h"
#include "fileio/heif.h"
#include "fileio/jxl.h"
#include "fileio/png.h"
#include "fileio/webp.h"
#include "fileio/jpeg.h"
#include "fileio/raw.h"
#include "fileio/tiff.h"
#include "platform/sys/error_tag.h"

namespace pv::inline fileio {

namespace {

std::string Upper(std::string_view s) {
    std::string u(s);
    for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && Upper(s.substr(s.size() - suffix.size())) == Upper(suffix);
}

// The file name part of a path (after the last "/").
std::string_view FileNameOf(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Position of the extension's "." in `path`, or npos when the file name has none.
size_t ExtensionDot(std::string_view path) {
    const size_t nameStart = path.size() - FileNameOf(path).size();
    const size_t dot = path.rfind('.');
    return dot == std::string_view::npos || dot < nameStart ? std::string_view::npos : dot;
}

std::string WithExtension(const std::string& path, const char* ext) {
    const size_t dot = ExtensionDot(path);
    return (dot == std::string::npos ? path : path.substr(0, dot)) + ext;
}

}  // namespace

bool IsRawExtension(const std::string& path) {
    const size_t dot = ExtensionDot(path);
    if (dot == std::string::npos) return false;
    const std::string ext = Upper(std::string_view(path).substr(dot + 1));
    if (ext.empty() || ext.find_first_of(";*") != std::string::npos) return false;
    // Compared entry by entry, so the last entry (with no ";" after it) counts too.
    const std::string wanted = "*." + ext;
    std::string_view list = kRawExtensionList;
    while (!list.empty()) {
        const size_t semi = list.find(';');
        if (list.substr(0, semi) == wanted) return true;
        if (semi == std::string_view::npos) break;
        list.remove_prefix(semi + 1);
    }
    return false;
}

ImageFileType ClassifyImagePath(const std::string& path) {
    const size_t n = path.size();
    if ((n >= 5 && EndsWithNoCase(path, ".jpg")) || (n > 5 && EndsWithNoCase(path, ".jpeg"))) return ImageFileType::Jpeg;
    if ((n >= 5 && EndsWithNoCase(path, ".tif")) || (n > 5 && EndsWithNoCase(path, ".tiff"))) return ImageFileType::Tiff;
    if (EndsWithNoCase(path, ".bmp")) return ImageFileType::Bmp;
    if (EndsWithNoCase(path, ".png")) return ImageFileType::Png;
    if (EndsWithNoCase(path, ".webp")) return ImageFileType::Webp;
    for (const char* ext : {".heic", ".heif", ".hif", ".avif"})
        if (EndsWithNoCase(path, ext)) return ImageFileType::Heif;
    if (EndsWithNoCase(path, ".jxl")) return ImageFileType::Jxl;
    return ImageFileType::Unsupported;
}

ImageFileType SniffImageBytes(const uint8_t* data, size_t size) {
    if (LooksLikePng(data, size)) return ImageFileType::Png;
    if (LooksLikeWebp(data, size)) return ImageFileType::Webp;
    if (LooksLikeHeif(data, size)) return ImageFileType::Heif;
    if (LooksLikeJxl(data, size)) return ImageFileType::Jxl;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return ImageFileType::Jpeg;
    if (size >= 4 && ((data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[3] == 0) ||
                      (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 42)))
        return ImageFileType::Tiff;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return ImageFileType::Bmp;
    return ImageFileType::Unsupported;
}

ImageFileType SniffImageFile(const std::string& path) {
    uint8_t head[64];
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return ImageFileType::Unsupported;
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return SniffImageBytes(head, n);
}

namespace {

// Why an existing path that is not a regular file cannot be opened as a picture.
std::string NotRegularReason(const std::string& path, mode_t mode) {
    const char* what = S_ISDIR(mode)    ? "a folder"
                       : S_ISFIFO(mode) ? "a named pipe"
                       : S_ISSOCK(mode) ? "a socket"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                                        : "not a regular file";
    return "\"" + path + "\" cannot be opened as a picture: it is " + what + ", not a regular file.";
}

FileStatus Unreadable(const std::string& reason) {
    return FileStatus::Fail(kOpenStatusMissing, kOpenCaption, std::string(kFileDoesNotExistText) + "\n\n" + reason);
}

}  // namespace

FileStatus CheckReadablePath(const std::string& path) {
    const FileStatus missing = FileStatus::Fail(kOpenStatusMissing, kOpenCaption, kFileDoesNotExistText);
    if (path.empty()) return missing;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return missing;
        return Unreadable("\"" + path + "\" cannot be read: " + std::strerror(errno) + ".");
    }
    if (!S_ISREG(st.st_mode)) return Unreadable(NotRegularReason(path, st.st_mode));
    if (::access(path.c_str(), R_OK) != 0)
        return Unreadable("\"" + path + "\" exists but cannot be read: " + std::strerror(errno) + ".");
    return FileStatus::Ok();
}

FileStatus CheckOpenPath(std::string& path) {
    path.erase(std::remove(path.begin(), path.end(), '"'), path.end());
    return CheckReadablePath(path);
}

FileStatus LoadImageFile(const std::string& path, bool raw, LoadedImage& out, const ProgressFn& progress) {
    // A pipe or device would make the reader wait for ever (or read the
    // endless); only a missing file is left to the readers' own messages.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return Unreadable(NotRegularReason(path, st.st_mode));

    LoadedImage img;
    img.onRowsReady = out.onRowsReady;
    img.keep8 = out.keep8;
    FileStatus status;
    ImageFileType type = ImageFileType::Unsupported;
    const bool rawFile = raw || IsRawExtension(path);
    if (rawFile) {
        status = ReadRawFile(path, img, progress);
    } else {
        // A ".jpg", ".tif" or ".bmp" name goes to its reader as always, unless
        // the content is one of the newer formats; any other name goes by
        // the content, and by the name only when the content says nothing.
        const ImageFileType sniffed = SniffImageFile(path);
        type = ClassifyImagePath(path);
        const bool classicName =
            type == ImageFileType::Jpeg || type == ImageFileType::Tiff || type == ImageFileType::Bmp;
        const bool newerContent =
            sniffed == ImageFileType::Png || sniffed == ImageFileType::Webp || sniffed == ImageFileType::Heif ||
            sniffed == ImageFileType::Jxl;
        if (newerContent || (!classicName && sniffed != ImageFileType::Unsupported)) type = sniffed;
        switch (type) {
            case ImageFileType::Jpeg:
                status = ReadJpegFile(path, img, progress);
                // The reader's own text is kept (it begins with the general
                // failure text and gives the library's reason after it).
                if (!status.ok() && status.message.empty())
                    status = FileStatus::Fail(status.code, kJpegOpenErrorCaption, kJpegOpenErrorText);
                break;
            case ImageFileType::Tiff:
                status = ReadTiffFile(path, img, progress);
                break;
            case ImageFileType::Bmp:
                status = ReadBmpFile(path, img, progress);
                break;
            case ImageFileType::Png:
                status = ReadPngFile(path, img, progress);
                break;
            case ImageFileType::Webp:
                status = ReadWebpFile(path, img, progress);
                break;
            case ImageFileType::Heif:
                status = ReadHeifFile(path, img, progress);
                break;
            case ImageFileType::Jxl:
                // The reader gives the codestream's orientation.
                status = ReadJxlFile(path, img, progress);
                break;
            case ImageFileType::Unsupported:
                return FileStatus::Fail(kOpenStatusUnsupported, kOpenCaption, kUnsupportedTypeText);
        }
    }
    // The EXIF orientation of the stored pixels (TIFF readers take it from
    // the file's own tag). HEIF pictures come out of the decoder upright, so
    // a tag they carry is written as 1 on save.
    if (status.ok()) {
        if (type == ImageFileType::Jpeg) {
            MetadataFromMarkers(img.markers, img.metadata);
            img.orientation = ExifOrientation(img.metadata.exif);
        }
        else if (type == ImageFileType::Png || type == ImageFileType::Webp)
            img.orientation = ExifOrientation(img.metadata.exif);
        else if (type == ImageFileType::Heif && !img.metadata.exif.empty())
            img.metadata.orientation = 1;
    }
    if (!status.ok()) return status;

    // Every reader delivers both buffers (image16 alone when the caller
    // wants no 8-bit copy); make sure of it before the document relies on it.
    // (Readers that fill a picture of their own and move it out drop the
    // caller's wishes; they are read from the caller's side.)
    img.keep8 = out.keep8;
    const bool want8 = out.Wants8();
    try {
        if (want8 && img.image8.empty() && !img.image16.empty()) Narrow16To8(img.image16, img.image8);
        if (img.image16.empty() && !img.image8.empty()) Widen8To16(img.image8, img.image16);
    } catch (const ErrorTagString& e) {
        return {kFileStatusLogOnly, "", e.text()};
    }
    if (!want8) img.image8.Release();
    if ((want8 && img.image8.empty()) || img.image16.empty())
        return FileStatus::Fail(kOpenStatusEmpty, "Load File", "There was an unknown error.");
    out = std::move(img);
    return FileStatus::Ok();
}

std::string EditedName(const std::string& path) {
    namespace fs = std::filesystem;
    const std::string_view file = FileNameOf(path);
    const std::string folder = path.substr(0, path.size() - file.size());
    const size_t dot = file.rfind('.');
    std::string base(dot == std::string_view::npos ? file : file.substr(0, dot));
    const size_t edited = Upper(base).find("_EDITED");
    if (edited != std::string::npos) base.resize(edited);
    const std::string baseUpper = Upper(base);

    bool anyMatch = false;
    int highest = -1;  // -1: no "_edited" name seen; 0: only the plain one
    std::error_code ec;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string upper = Upper(name);
        if (upper.compare(0, baseUpper.size(), baseUpper) != 0) continue;
        anyMatch = true;
        const size_t ndot = upper.rfind('.');
        const std::string stem = ndot == std::string::npos ? upper : upper.substr(0, ndot);
        bool numbered = false;
        const size_t tag = stem.rfind("_EDITED_");
        if (tag != std::string::npos) {
            const std::string digits = stem.substr(tag + 8);
            // Up to nine digits: a larger number cannot be counted on.
            if (!digits.empty() && digits.size() <= 9 &&
                std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                const int n = std::stoi(digits);
                if (n > 0) {
                    highest = std::max(highest, n);
                    numbered = true;
                }
            }
        }
        if (!numbered && stem.size() >= 7 && stem.compare(stem.size() - 7, 7, "_EDITED") == 0)
            highest = std::max(highest, 0);
    }

    if (!anyMatch) return base + ".jpg";
    if (highest < 0) return base + "_edited.jpg";
    return base + "_edited_" + std::to_string(highest == 0 ? 2 : highest + 1) + ".jpg";
}

SaveTarget SaveTypeFor(int filterIndex, const std::string& name) {
    // A name typed with an extension we write keeps it, whatever filter is
    // selected: the user said what the file is.
    const std::string_view typed = FileNameOf(name);
    if (EndsWithNoCase(typed, ".tif") || EndsWithNoCase(typed, ".tiff")) return {ImageFileType::Tiff, name};
    if (EndsWithNoCase(typed, ".jpg") || EndsWithNoCase(typed, ".jpeg")) return {ImageFileType::Jpeg, name};
    if (EndsWithNoCase(typed, ".bmp")) return {ImageFileType::Bmp, name};
    if (EndsWithNoCase(typed, ".png")) return {ImageFileType::Png, name};
    if (EndsWithNoCase(typed, ".webp")) return {ImageFileType::Webp, name};
    switch (filterIndex) {
        case 1:
        case 6:
            return {ImageFileType::Jpeg, WithExtension(name, ".jpg")};
        case 2:
            return {ImageFileType::Tiff, WithExtension(name, ".tif")};
        case 3:
            return {ImageFileType::Bmp, WithExtension(name, ".bmp")};
        case 4:
            return {ImageFileType::Png, WithExtension(name, ".png")};
        case 5:
            return {ImageFileType::Webp, WithExtension(name, ".webp")};
        default:
            break;
    }
    return {ImageFileType::Jpeg, WithExtension(name, ".jpg")};
}

std::string OverwriteQuestion(const std::string& path) {
    return "The file \"" + path + "\" exists.\n\nDo you wish to overwrite it?";
}

std::string SaveSuccessText(ImageFileType type) {
    switch (type) {
        case ImageFileType::Tiff:
            return "48-Bit TIF File Saved Successfully";
        case ImageFileType::Bmp:
            return kBmpSavedText;
        case ImageFileType::Jpeg:
            return kJpegSavedText;
        case ImageFileType::Png:
            return CodecSavedText(kPngFormatName);
        case ImageFileType::Webp:
            return CodecSavedText(kWebpFormatName);
        case ImageFileType::Heif:
        case ImageFileType::Jxl:
        case ImageFileType::Unsupported:
            break;
    }
    return {};
}

}  // namespace pv::fileio
