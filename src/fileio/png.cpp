#include "fileio/png.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "fileio/codec_common.h"
#include "fileio/exif.h"
#include "fileio/replacing_file.h"
#include "platform/sys/big_buffer.h"
#include "platform/sys/checked_size.h"
#include "platform/sys/error_tag.h"

namespace pv::inline fileio {
namespace {

constexpr const char* kReadingText = "Loading Image. Please Wait.";
constexpr const char* kWritingText = "Writing File. Please Wait.";
// No single ancillary chunk of a photograph comes near this.
constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t(64) << 20;
constexpr const char* kXmpKey = "XML:com.adobe.xmp";

// libpng reports errors by longjmp; the message is kept for the status.
struct ErrorSink {
    char message[256] = {};
};

void OnError(png_structp png, png_const_charp msg) {
    auto* sink = static_cast<ErrorSink*>(png_get_error_ptr(png));
    if (sink && !sink->message[0]) std::snprintf(sink->message, sizeof sink->message, "%s", msg ? msg : "");
    png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

// Every allocation libpng makes while reading goes through here. Its own
// buffers are a row (at most 8 bytes a pixel of the widest accepted row), a
// chunk (bounded by kMaxChunkBytes) and the inflate state; anything larger
// comes from a damaged length that slipped past libpng's checks and is
// refused, which libpng reports as an ordinary error or skips the chunk.
constexpr png_alloc_size_t kMaxLibraryAllocation = kMaxChunkBytes + (png_alloc_size_t(16) << 20);

// A read's own bound (see ReadPng): the memory pointer of the read
// structure points at it.
png_voidp LimitedMalloc(png_structp png, png_alloc_size_t bytes) {
    const auto* cap = static_cast<const png_alloc_size_t*>(png_get_mem_ptr(png));
    if (bytes > (cap ? *cap : kMaxLibraryAllocation)) return nullptr;
    return std::malloc(bytes);
}
void LibraryFree(png_structp, png_voidp p) { std::free(p); }

struct MemorySource {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t n) {
    auto* src = static_cast<MemorySource*>(png_get_io_ptr(png));
    if (n > src->size - src->pos) png_error(png, "The file ended early.");
    std::memcpy(out, src->data + src->pos, n);
    src->pos += n;
}

// The header as read, with the transforms set.
struct Header {
    png_uint_32 width = 0, height = 0;
    int bit_depth = 0;     // after the transforms: 8 or 16
    int channels = 0;     // after the transforms: 1..4
    int passes = 1;
    bool alpha = false;
    size_t row_bytes = 0;
    uint64_t stored_bytes = 0;  // the filtered picture data before compression
    bool too_large = false;
};

// Each libpng phase has its own setjmp and only plain locals, so a longjmp
// skips no destructor.
bool ReadHeader(png_structp png, png_infop info, Header& h) {
    if (setjmp(png_jmpbuf(png))) return false;
    // The size is judged below, with a clear message; libpng's own limits
    // are opened to what the format allows.
    png_set_user_limits(png, 0x7FFFFFFFu, 0x7FFFFFFFu);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_set_chunk_cache_max(png, 1000);
    png_read_info(png, info);
    int depth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, info, &h.width, &h.height, &depth, &colourType, &interlace, nullptr, nullptr);
    if (!ImageSizeAcceptable(h.width, h.height)) {
        h.too_large = true;
        return true;
    }
    h.stored_bytes = (uint64_t(png_get_rowbytes(png, info)) + 1) * h.height;
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_swap(png);  // native (little-endian) samples
    h.passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    h.bit_depth = png_get_bit_depth(png, info);
    h.channels = png_get_channels(png, info);
    h.row_bytes = png_get_rowbytes(png, info);
    h.alpha = h.channels == 2 || h.channels == 4;
    return (h.bit_depth == 8 || h.bit_depth == 16) && h.channels >= 1 && h.channels <= 4;
}

void StoreRow(const Header& h, const uint8_t* row, LoadedImage& out, int y) {
    if (h.bit_depth == 16) {
        const auto* r16 = reinterpret_cast<const uint16_t*>(row);
        if (h.channels >= 3)
            StoreRgbRow16(r16, h.channels, out.image16, y);
        else
            StoreGreyRow16(r16, h.channels, out.image16, y);
    } else if (h.channels >= 3) {
        StoreRgbRow8(row, h.channels, out.image8, y);
    } else {
        StoreGreyRow8(row, h.channels, out.image8, y);
    }
}

// Rows of a non-interlaced file, one at a time through `line`.
bool ReadRowsStreaming(png_structp png, const Header& h, uint8_t* line, LoadedImage& out, Progress& progress) {
    if (setjmp(png_jmpbuf(png))) return false;
    for (png_uint_32 y = 0; y < h.height; ++y) {
        png_read_row(png, line, nullptr);
        StoreRow(h, line, out, int(y));
        progress.Update(y, h.height);
    }
    return true;
}

// Rows of an interlaced file: every pass over the whole picture in `whole`.
bool ReadRowsInterlaced(png_structp png, const Header& h, uint8_t* whole, LoadedImage& out, Progress& progress) {
    if (setjmp(png_jmpbuf(png))) return false;
    for (int pass = 0; pass < h.passes; ++pass)
        for (png_uint_32 y = 0; y < h.height; ++y) png_read_row(png, whole + size_t(y) * h.row_bytes, nullptr);
    for (png_uint_32 y = 0; y < h.height; ++y) {
        StoreRow(h, whole + size_t(y) * h.row_bytes, out, int(y));
        progress.Update(y, h.height);
    }
    return true;
}

// Chunks after the picture data (eXIf and text may follow IDAT). A file that
// lost only its end chunk still gave every row, so a failure here is ignored.
void ReadEnd(png_structp png, png_infop end_info) {
    if (setjmp(png_jmpbuf(png))) return;
    png_read_end(png, end_info);
}

void CollectMetadata(png_structp png, png_infop info, ImageMetadata& meta) {
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileLen = 0;
    if (meta.icc.empty() && png_get_iCCP(png, info, &name, &compression, &profile, &profileLen) && profile &&
        profileLen > 0)
        meta.icc.assign(profile, profile + profileLen);
    png_bytep exif = nullptr;
    png_uint_32 exifLen = 0;
    if (meta.exif.empty() && png_get_eXIf_1(png, info, &exifLen, &exif) && exif && exifLen > 0)
        meta.exif.assign(exif, exif + exifLen);
    png_textp text = nullptr;
    int count = 0;
    if (meta.xmp.empty() && png_get_text(png, info, &text, &count) > 0) {
        for (int i = 0; i < count; ++i) {
            if (text[i].key && std::strcmp(text[i].key, kXmpKey) == 0 && text[i].text) {
                const size_t len = text[i].compression >= PNG_ITXT_COMPRESSION_NONE ? text[i].itxt_length
                                                                                     : text[i].text_length;
                meta.xmp.assign(text[i].text, text[i].text + len);
                break;
            }
        }
    }
}

struct ReadState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop end_info = nullptr;
    ~ReadState() { png_destroy_read_struct(&png, info ? &info : nullptr, end_info ? &end_info : nullptr); }
};

// Deflate packs at most 1032 bytes into one; a file smaller than its picture
// data could ever compress to is a bomb or a truncated file, refused before
// the picture memory is taken.
constexpr uint64_t kMaxDeflateRatio = 1100;

template <class SetSource>
FileStatus ReadPng(LoadedImage& out, const ProgressFn& progressFn, uint64_t sourceBytes, SetSource setSource) {
    ErrorSink sink;
    // No buffer libpng takes can outgrow the file by more than deflate's
    // ratio (rows are held to that below, inflated chunks by nature), plus
    // the inflate state: a damaged length in a small file is refused
    // instead of a buffer of many megabytes being taken and cleared.
    png_alloc_size_t cap = sourceBytes >= kMaxLibraryAllocation / kMaxDeflateRatio
                               ? kMaxLibraryAllocation
                               : png_alloc_size_t(sourceBytes * kMaxDeflateRatio + (png_alloc_size_t(1) << 20));
    ReadState s;
    s.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &sink, OnError, OnWarning, &cap, LimitedMalloc,
                                     LibraryFree);
    if (!s.png) return CodecLoadFailure(kCodecStatusInvalid, kPngFormatName, "There is not enough memory.");
    s.info = png_create_info_struct(s.png);
    s.end_info = png_create_info_struct(s.png);
    if (!s.info || !s.end_info) return CodecLoadFailure(kCodecStatusInvalid, kPngFormatName, "There is not enough memory.");
    setSource(s.png);

    auto failure = [&](const char* fallback) {
        return CodecLoadFailure(kCodecStatusInvalid, kPngFormatName, sink.message[0] ? sink.message : fallback);
    };
    Header h;
    if (!ReadHeader(s.png, s.info, h)) return failure("The header cannot be read.");
    if (h.too_large) return CodecTooLarge(kPngFormatName, h.width, h.height);
    if (sourceBytes < h.stored_bytes / kMaxDeflateRatio)
        return CodecLoadFailure(kCodecStatusInvalid, kPngFormatName,
                                "The file is too small for its picture size (" + std::to_string(h.width) + " x " +
                                    std::to_string(h.height) + " pixels).");

    try {
        if (h.bit_depth == 16)
            out.image16.Allocate(int(h.width), int(h.height), ErrorTag(Tag::Allocation), false);
        else
            out.image8.Allocate(int(h.width), int(h.height), ErrorTag(Tag::Allocation), false);
        Progress progress(progressFn, kReadingText);
        if (h.passes > 1) {
            const uint64_t bytes = uint64_t(h.row_bytes) * uint64_t(h.height);  // sizes checked above
            BigBuffer whole;
            whole.Allocate(bytes, ErrorTag(Tag::Allocation), false);
            if (!ReadRowsInterlaced(s.png, h, whole.data(), out, progress)) return failure("The picture data is damaged.");
        } else {
            std::vector<uint8_t> line(h.row_bytes);
            if (!ReadRowsStreaming(s.png, h, line.data(), out, progress)) return failure("The picture data is damaged.");
        }
        if (h.bit_depth == 16) {
            if (out.Wants8()) {
                out.image8.Allocate(int(h.width), int(h.height), ErrorTag(Tag::Allocation), false);
                Narrow16To8(out.image16, out.image8);
            }
        } else {
            out.image16.Allocate(int(h.width), int(h.height), ErrorTag(Tag::Allocation), false);
            Widen8To16(out.image8, out.image16);
        }
    } catch (const ErrorTagString&) {
        return CodecOutOfMemory(kPngFormatName);
    } catch (const std::bad_alloc&) {
        return CodecOutOfMemory(kPngFormatName);
    }
    ReadEnd(s.png, s.end_info);
    CollectMetadata(s.png, s.info, out.metadata);
    CollectMetadata(s.png, s.end_info, out.metadata);
    out.source_depth = h.bit_depth == 16 ? 16 : 8;
    png_uint_32 xRes = 0, yRes = 0;
    int unit = 0;
    out.resolution = 100;
    if (png_get_pHYs(s.png, s.info, &xRes, &yRes, &unit) && unit == PNG_RESOLUTION_METER && xRes > 0)
        out.resolution = int(std::min<uint64_t>(uint64_t(xRes) * 254 / 10000 + (uint64_t(xRes) * 254 % 10000 >= 5000), 100000));
    if (h.alpha) out.notes.push_back(AlphaCompositedNote(kPngFormatName));
    return FileStatus::Ok();
}

template <class SetSource>
FileStatus ReadPngChecked(LoadedImage& out, const ProgressFn& progress, uint64_t sourceBytes, SetSource setSource) {
    ClearLoadedImage(out);
    FileStatus st = ReadPng(out, progress, sourceBytes, setSource);
    if (!st.ok()) ClearLoadedImage(out);
    return st;
}

}  // namespace

bool LooksLikePng(const uint8_t* data, size_t size) {
    return data && size >= 8 && png_sig_cmp(data, 0, 8) == 0;
}

FileStatus ReadPngFile(const std::string& path, LoadedImage& out, const ProgressFn& progress) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return CodecLoadFailure(kCodecStatusInvalid, kPngFormatName, std::strerror(errno));
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, std::fclose);
    struct stat st {};
    const uint64_t bytes = ::fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) ? uint64_t(st.st_size) : UINT64_MAX;
    return ReadPngChecked(out, progress, bytes, [&](png_structp png) { png_init_io(png, f); });
}

FileStatus ReadPngMemory(const uint8_t* data, size_t size, LoadedImage& out, const ProgressFn& progress) {
    MemorySource source{data, data ? size : 0, 0};
    return ReadPngChecked(out, progress, source.size,
                          [&](png_structp png) { png_set_read_fn(png, &source, ReadFromMemory); });
}

// ---------------------------------------------------------------------------
// Writing.

namespace {

struct WriteState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~WriteState() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// A profile libpng would reject (wrong length, not an RGB profile) is left
// out rather than failing the save.
bool UsableRgbProfile(const std::vector<uint8_t>& icc) {
    if (icc.size() < 132) return false;
    const uint32_t declared = uint32_t(icc[0]) << 24 | uint32_t(icc[1]) << 16 | uint32_t(icc[2]) << 8 | icc[3];
    return declared == icc.size() && std::memcmp(icc.data() + 16, "RGB ", 4) == 0;
}

bool WriteHeader(png_structp png, png_infop info, const WorkImage& image, int depth, const ImageMetadata& meta,
                 const std::vector<uint8_t>& exif, int resolution, png_text* xmpText) {
    if (setjmp(png_jmpbuf(png))) return false;
    // A profile libpng finds fault with is a warning, not a failed save.
    png_set_benign_errors(png, 1);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), depth, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, kPngCompressionLevel);
    // The "sub" filter alone: nearly the size of adaptive filtering on
    // photographs at a fraction of its time.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    if (resolution > 0) {
        const png_uint_32 ppm = png_uint_32((uint64_t(resolution) * 10000 + 127) / 254);
        png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
    }
    if (UsableRgbProfile(meta.icc))
        png_set_iCCP(png, info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, meta.icc.data(),
                     png_uint_32(meta.icc.size()));
    if (!exif.empty() && exif.size() < 0xFFFFFFFFu)
        png_set_eXIf_1(png, info, png_uint_32(exif.size()), const_cast<png_bytep>(exif.data()));
    if (xmpText) png_set_text(png, info, xmpText, 1);
    png_write_info(png, info);
    if (depth == 16) png_set_swap(png);
    return true;
}

bool WriteRows(png_structp png, const WorkImage& image, int depth, uint8_t* line, Progress& progress) {
    if (setjmp(png_jmpbuf(png))) return false;
    const int h = image.height();
    for (int y = 0; y < h; ++y) {
        if (depth == 16)
            FetchRgbRow16(image, y, reinterpret_cast<uint16_t*>(line));
        else
            FetchRgbRow8(image, y, line);
        png_write_row(png, line);
        progress.Update(uint64_t(y), uint64_t(h));
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

FileStatus WritePngFile(const std::string& path, const WorkImage& image, int depth, const ImageMetadata& metadata,
                        int resolution, const ProgressFn& progressFn) {
    if (image.empty() || !ImageSizeAcceptable(image.width(), image.height()))
        return CodecSaveFailure(kCodecSaveStatusEncode, kPngFormatName, "There is no picture to write.");
    if (depth != 8) depth = 16;

    ReplacingFile target;
    if (!target.Open(path))
        return CodecSaveFailure(kCodecSaveStatusWrite, kPngFormatName, path + ": " + std::strerror(errno));
    std::FILE* f = target.TakeStream();
    if (!f) return CodecSaveFailure(kCodecSaveStatusWrite, kPngFormatName, std::strerror(errno));

    FileStatus status;
    {
        ErrorSink sink;
        WriteState s;
        std::vector<uint8_t> line;
        std::string xmpBody(metadata.xmp.begin(), metadata.xmp.end());
        const std::vector<uint8_t> exif =
            ExifForSave(metadata.exif, metadata.orientation, image.width(), image.height());
        png_text xmp{};
        xmp.compression = PNG_ITXT_COMPRESSION_NONE;
        xmp.key = const_cast<png_charp>(kXmpKey);
        xmp.text = xmpBody.data();
        xmp.itxt_length = xmpBody.size();
        try {
            line.resize(size_t(image.width()) * 3 * size_t(depth / 8));
            s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, OnError, OnWarning);
            if (s.png) s.info = png_create_info_struct(s.png);
        } catch (const std::bad_alloc&) {
        }
        if (!s.png || !s.info || line.empty()) {
            status = CodecSaveFailure(kCodecSaveStatusEncode, kPngFormatName, "There is not enough memory.");
        } else {
            png_init_io(s.png, f);
            Progress progress(progressFn, kWritingText);
            if (!WriteHeader(s.png, s.info, image, depth, metadata, exif, resolution, xmpBody.empty() ? nullptr : &xmp) ||
                !WriteRows(s.png, image, depth, line.data(), progress))
                status = CodecSaveFailure(kCodecSaveStatusWrite, kPngFormatName, sink.message);
        }
    }
    const bool flushed = std::fflush(f) == 0 && ::fsync(fileno(f)) == 0;
    const int err = errno;
    const bool closed = std::fclose(f) == 0;
    if (status.ok() && (!flushed || !closed))
        status = CodecSaveFailure(kCodecSaveStatusWrite, kPngFormatName, std::strerror(flushed ? errno : err));
    if (status.ok() && !target.Commit())
        status = CodecSaveFailure(kCodecSaveStatusWrite, kPngFormatName, std::strerror(errno));
    if (!status.ok()) target.Abort();
    return status;
}

bool WritePngMemory(const WorkImage& image, int depth, int level, std::vector<uint8_t>& out) {
    out.clear();
    if (image.empty() || !ImageSizeAcceptable(image.width(), image.height())) return false;
    if (depth != 8) depth = 16;
    ErrorSink sink;
    WriteState s;
    std::vector<uint8_t> line;
    try {
        line.resize(size_t(image.width()) * 3 * size_t(depth / 8));
        // Photographs compress to about half: start there.
        out.reserve(size_t(image.Bytes() / (depth == 8 ? 4 : 2)));
        s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, OnError, OnWarning);
        if (s.png) s.info = png_create_info_struct(s.png);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!s.png || !s.info) return false;
    // A failed append (memory) ends the write through libpng's error path.
    png_set_write_fn(
        s.png, &out,
        [](png_structp png, png_bytep data, png_size_t length) {
            auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
            bool grown = true;
            try {
                v->insert(v->end(), data, data + length);
            } catch (const std::bad_alloc&) {
                grown = false;
            }
            if (!grown) png_error(png, "There is not enough memory.");
        },
        [](png_structp) {});
    Progress progress({}, kWritingText);
    const ImageMetadata none;
    if (!WriteHeader(s.png, s.info, image, depth, none, {}, 0, nullptr)) return false;
    png_set_compression_level(s.png, std::clamp(level, 0, 9));
    if (!WriteRows(s.png, image, depth, line.data(), progress)) {
        out.clear();
        return false;
    }
    return true;
}

}  // namespace pv::fileio
