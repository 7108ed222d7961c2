/*
 * Reads and writes TIFF pictures through libtiff. A load opens a path or a memory buffer, checks
 * the tags and the strip or tile table against the file size in DescribeFile before any picture
 * memory is taken, then decodes strips or tiles into blue-green-red rows with the file's first
 * line stored as the picture's last row. It fills both depths when wanted and picks up resolution,
 * orientation and ICC, XMP and IPTC data. A save writes an uncompressed big-endian 16-bit RGB file
 * through a FileSink over a ReplacingFile descriptor, appends the EXIF directories after libtiff
 * has closed, and commits only when no step failed. Each call gets its own Diagnostics, whose
 * first libtiff error becomes part of the status message.
 */
#include "fileio/tiff.h"

#include "fileio/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "fileio/exif.h"
#include "platform/sys/checked_size.h"
#include "platform/sys/error_tag.h"

namespace pv::inline fileio {
namespace {

// Captions and fixed texts for the statuses built below; LoadFailure and SaveFailure add the
// specific reason after a blank line.
constexpr const char* kLoadCaption = "Load File";
constexpr const char* kLoadMessage =
    "Sorry, the file cannot be loaded. The file is not a .TIF file, is corrupted, or is in a .TIF format not "
    "supported by this program.";
constexpr const char* kSaveCaption = "Save File";
constexpr const char* kSaveCreateMessage = "Could not allocate memory for TIF File Save.";
constexpr const char* kSaveWriteMessage = "Could not write to TIF File. You may be out of disk space..";
constexpr const char* kUnknownMessage = "There was an unknown error.";
// Texts handed to Progress while a load or save runs.
constexpr const char* kReadingText = "Reading File. Please Wait.";
constexpr const char* kWritingText = "Writing File. Please Wait.";

// Per-sample extra channels beyond this are not a picture we know.
constexpr uint16_t kMaxSamplesPerPixel = 16;
// A single tile larger than this is a hostile header, not a real file.
constexpr uint64_t kMaxTileBytes = uint64_t(64) << 20;
// libtiff's own largest single allocation.
constexpr tmsize_t kMaxLibraryAlloc = tmsize_t(1) << 30;

// Every load failure from here carries code 1 and the load caption; an empty reason leaves the
// fixed message alone.
FileStatus LoadFailure(const std::string& why) {
    std::string message = kLoadMessage;
    if (!why.empty()) message += "\n\n" + why;
    return FileStatus::Fail(1, kLoadCaption, std::move(message));
}

// Code 1 picks the allocation message, 2 the write message, anything else the unknown-error one;
// for example SaveFailure(3, "") is the save caption with only the unknown-error text.
FileStatus SaveFailure(int code, const std::string& why) {
    std::string message = code == 1 ? kSaveCreateMessage : code == 2 ? kSaveWriteMessage : kUnknownMessage;
    if (!why.empty()) message += "\n\n" + why;
    return FileStatus::Fail(code, kSaveCaption, std::move(message));
}

// ---------------------------------------------------------------------------
// libtiff diagnostics: never printed, the first error is kept for the status.

struct Diagnostics {
    // The first error libtiff reported during one open, read or write; empty when it reported
    // none.
    std::string error;
};

// Only the first message is stored and later ones are dropped, so the status names the error that
// came first. Text longer than the 512-byte buffer is cut off by vsnprintf, and a null user
// pointer makes the call a no-op.
int CollectError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* diag = static_cast<Diagnostics*>(user);
    if (diag && diag->error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, ap);
        diag->error = module && *module ? std::string(module) + ": " + text : std::string(text);
    }
    return 1;  // handled: the global handlers stay quiet
}

// Warnings are thrown away, so a file that reads despite them loads without remark.
int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The process-wide handlers print to stderr; a few libtiff paths still use
// them, so they are switched off once for the whole program.
void SilenceGlobalHandlers() {
    // call_once makes the switch-off happen a single time even when loads and saves start on
    // several threads at once.
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

struct OptionsDeleter {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};
using OptionsPtr = std::unique_ptr<TIFFOpenOptions, OptionsDeleter>;

// Every open in this file goes through here, so each gets the silenced global handlers, its own
// error sink and the allocation cap. A failed options allocation becomes std::bad_alloc, which
// ReadWith and WriteTiffFile turn into an out-of-memory status. diag is kept by pointer, so it has
// to outlive the TIFF handle opened with these options.
OptionsPtr MakeOptions(Diagnostics* diag) {
    SilenceGlobalHandlers();
    OptionsPtr opts(TIFFOpenOptionsAlloc());
    if (!opts) throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), CollectError, diag);
    TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), IgnoreWarning, nullptr);
    // libtiff refuses any single allocation above this cap (1 GiB) instead of attempting it.
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), kMaxLibraryAlloc);
    return opts;
}

// TIFFClose runs the client close procedure, so for a save SinkClose is called from here.
struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// ---------------------------------------------------------------------------
// A read-only TIFF stream over memory.

struct MemorySource {
    // The buffer is borrowed: it must stay valid for the whole read, and pos may be moved past
    // size by a seek.
    const uint8_t* data;
    uint64_t size;
    uint64_t pos;
};

// Copies at most what is left after pos and moves pos on; for example size 10, pos 8, n 4 copies 2
// bytes and leaves pos at 10. Any later read returns 0.
tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n) {
    auto* m = static_cast<MemorySource*>(h);
    if (n <= 0 || m->pos >= m->size) return 0;
    const uint64_t take = std::min<uint64_t>(uint64_t(n), m->size - m->pos);
    std::memcpy(buf, m->data + m->pos, size_t(take));
    m->pos += take;
    return tmsize_t(take);
}

// The memory stream is read-only, so every write is refused.
tmsize_t MemWrite(thandle_t, void*, tmsize_t) { return -1; }

// The offset is treated as signed, so a huge unsigned value with SEEK_CUR moves backwards. A sum
// that overflows or lands before the start is refused and pos is left unchanged. A position past
// the end is accepted and only makes later reads return 0.
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<MemorySource*>(h);
    const int64_t delta = int64_t(off);
    int64_t base = 0;
    if (whence == SEEK_CUR)
        base = int64_t(m->pos);
    else if (whence == SEEK_END)
        base = int64_t(m->size);
    else if (whence != SEEK_SET)
        return toff_t(-1);
    int64_t target;
    if (__builtin_add_overflow(base, delta, &target) || target < 0) return toff_t(-1);
    m->pos = uint64_t(target);
    return toff_t(target);
}

int MemClose(thandle_t) { return 0; }
// The size is what the caller passed (0 for a null buffer) and is used by ReadOpened as the file
// size for the data checks.
toff_t MemSize(thandle_t h) { return static_cast<MemorySource*>(h)->size; }

// A nonzero return lets libtiff read straight from the caller's buffer; an empty buffer returns 0
// so nothing is mapped.
int MemMap(thandle_t h, void** base, toff_t* size) {
    auto* m = static_cast<MemorySource*>(h);
    *base = const_cast<uint8_t*>(m->data);  // libtiff only reads a mapping opened for reading
    *size = m->size;
    return m->size > 0;
}

// The buffer belongs to the caller, so unmapping has nothing to release.
void MemUnmap(thandle_t, void*, toff_t) {}

// ---------------------------------------------------------------------------
// A write stream over a file descriptor that remembers every failure,
// including the one close() reports.

struct FileSink {
    // The descriptor taken from ReplacingFile; SinkClose closes it and sets it back to -1.
    int fd = -1;
    // Set by any failed write, seek or close; WriteTiffFile checks it after libtiff is done, so a
    // failure libtiff did not report still fails the save.
    bool failed = false;
    // The errno of the first failure only, used for the message.
    int error = 0;
    // Left open when libtiff closes the file, for the EXIF directories that
    // are added after it.
    bool keepOpen = false;

    // Later failures keep the first errno, so the message names the error that started the
    // trouble.
    void Fail(int e) {
        if (!failed) error = e;
        failed = true;
    }
};

// Reads until n bytes arrive, end of file or an error, retrying on EINTR. A short count is
// returned as is, and read errors are not recorded in the sink.
tmsize_t SinkRead(thandle_t h, void* buf, tmsize_t n) {
    auto* s = static_cast<FileSink*>(h);
    tmsize_t done = 0;
    while (done < n) {
        ssize_t r = ::read(s->fd, static_cast<uint8_t*>(buf) + done, size_t(n - done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += r;
    }
    return done;
}

// Loops over partial writes and retries on EINTR. A write that returns 0 is recorded as ENOSPC
// rather than looping for ever, and any failure gives libtiff -1.
tmsize_t SinkWrite(thandle_t h, void* buf, tmsize_t n) {
    auto* s = static_cast<FileSink*>(h);
    tmsize_t done = 0;
    while (done < n) {
        ssize_t r = ::write(s->fd, static_cast<const uint8_t*>(buf) + done, size_t(n - done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            s->Fail(r < 0 ? errno : ENOSPC);
            return -1;
        }
        done += r;
    }
    return done;
}

// A failed seek is recorded as well as reported to libtiff, so it fails the save even if libtiff
// carries on.
toff_t SinkSeek(thandle_t h, toff_t off, int whence) {
    auto* s = static_cast<FileSink*>(h);
    off_t r = ::lseek(s->fd, off_t(off), whence);
    if (r < 0) {
        s->Fail(errno);
        return toff_t(-1);
    }
    return toff_t(r);
}

// When keepOpen is set the descriptor survives TIFFClose for AppendExifDirectories. Setting fd to
// -1 makes a second call do nothing. A close error goes into the sink rather than to libtiff,
// which always sees 0, and an EINTR from close() is not counted as a failure.
int SinkClose(thandle_t h) {
    auto* s = static_cast<FileSink*>(h);
    if (s->fd >= 0 && !s->keepOpen) {
        if (::close(s->fd) != 0 && errno != EINTR) s->Fail(errno);
        s->fd = -1;
    }
    return 0;
}

// A failed fstat reports size 0 rather than an error.
toff_t SinkSize(thandle_t h) {
    struct stat st;
    if (::fstat(static_cast<FileSink*>(h)->fd, &st) != 0) return 0;
    return toff_t(st.st_size);
}

// Returning 0 means the written file is never mapped; libtiff goes through SinkRead and SinkSeek
// instead.
int SinkMap(thandle_t, void**, toff_t*) { return 0; }
void SinkUnmap(thandle_t, void*, toff_t) {}

// ---------------------------------------------------------------------------
// Reading.

enum class Kind { Rgb, Gray, GrayInverted, Palette };

// Everything the readers need, filled in and checked by DescribeFile before any pixels are read.
struct Layout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bps = 0;
    uint16_t spp = 0;
    bool separate = false;  // PlanarConfiguration 2
    Kind kind = Kind::Rgb;
    int planes = 1;  // planes read with separate planes: 3 for RGB, 1 otherwise
    bool tiled = false;
    uint32_t tile_width = 0;
    uint32_t tile_length = 0;
    uint32_t rows_per_strip = 0;
    bool compressed = false;
    // Stored in blue-green-red order so that a palette pixel is copied straight into the
    // destination row.
    uint8_t palette[256][3] = {};  // blue, green, red
};

// n pixels of contiguous samples (spp per pixel) into a blue-green-red row.
template <class T>
void PutPixels(const Layout& L, size_t step, const T* s, T* d, uint32_t n) {
    // step is the distance between pixels in samples, so extra samples such as alpha are skipped;
    // with 4 samples per pixel, s moves by 4 and only s[0..2] are read. RGB is swapped into
    // blue-green-red, grey is copied into all three channels, and inverted grey is complemented
    // (8-bit 0 becomes 255, 16-bit 0 becomes 65535).
    switch (L.kind) {
        case Kind::Rgb:
            for (uint32_t i = 0; i < n; ++i, s += step, d += 3) {
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
            }
            break;
        case Kind::Gray:
            for (uint32_t i = 0; i < n; ++i, s += step, d += 3) d[0] = d[1] = d[2] = s[0];
            break;
        case Kind::GrayInverted:
            for (uint32_t i = 0; i < n; ++i, s += step, d += 3) d[0] = d[1] = d[2] = T(~s[0]);
            break;
        case Kind::Palette:
            // The palette case is only built for 8-bit samples; DescribeFile refuses palettes with
            // any other depth, so a 16-bit palette picture never gets here.
            if constexpr (sizeof(T) == 1) {
                for (uint32_t i = 0; i < n; ++i, s += step, d += 3) std::memcpy(d, L.palette[s[0]], 3);
            }
            break;
    }
}

// n samples of one plane into their place in a blue-green-red row.
template <class T>
void PutPlane(const Layout& L, int plane, const T* s, T* d, uint32_t n) {
    // For RGB each plane fills one channel: plane 0 (red) goes to offset 2, plane 1 to 1, plane 2
    // (blue) to 0, every third sample.
    if (L.kind == Kind::Rgb) {
        T* c = d + (2 - plane);  // red is the third sample in memory
        for (uint32_t i = 0; i < n; ++i) c[3 * size_t(i)] = s[i];
        return;
    }
    // Separate grey or palette pictures have planes set to 1, so only sample plane 0 arrives here,
    // with one sample per pixel.
    PutPixels(L, 1, s, d, n);  // grey or palette: the first plane is the picture
}

// Picks the 8- or 16-bit destination by the sample type being read.
template <class T>
T* DestRow(LoadedImage& out, uint32_t r) {
    if constexpr (sizeof(T) == 1)
        return out.image8.Row(int(r));
    else
        return out.image16.Row(int(r));
}

// Prefers libtiff's own first error and uses the fixed text only when it reported none.
std::string LibraryReason(const Diagnostics& diag, const char* fallback) {
    return diag.error.empty() ? std::string(fallback) : diag.error;
}

template <class T>
bool ReadStrips(TIFF* tif, const Layout& L, LoadedImage& out, Progress& progress, const Diagnostics& diag,
                std::string& why) {
    // libtiff's scan line must hold at least width times samples (one sample for separate planes);
    // for example 100 pixels of 3 contiguous 16-bit samples need 600 bytes. The buffer is rounded
    // up to whole samples of T.
    const uint64_t lineBytes = TIFFScanlineSize64(tif);
    const uint64_t need = uint64_t(L.width) * (L.separate ? 1 : L.spp) * sizeof(T);
    if (lineBytes == 0 || lineBytes < need) {
        why = "The scan line size does not match the picture.";
        return false;
    }
    std::vector<T> line(size_t((lineBytes + sizeof(T) - 1) / sizeof(T)));
    // With separate RGB planes every line is read three times, once per plane, so progress counts
    // plane times height lines.
    const uint64_t total = uint64_t(L.planes) * L.height;
    for (int p = 0; p < L.planes; ++p) {
        for (uint32_t t = 0; t < L.height; ++t) {
            if (TIFFReadScanline(tif, line.data(), t, uint16_t(L.separate ? p : 0)) < 0) {
                why = LibraryReason(diag, "A scan line cannot be decoded.");
                return false;
            }
            // The file's line t goes to row height-1-t, so the first line read ends up as the last
            // row.
            T* dst = DestRow<T>(out, L.height - 1 - t);
            if (L.separate)
                PutPlane(L, p, line.data(), dst, L.width);
            else
                PutPixels(L, L.spp, line.data(), dst, L.width);
            progress.Update(uint64_t(p) * L.height + t, total);
        }
    }
    return true;
}

template <class T>
bool ReadTiles(TIFF* tif, const Layout& L, LoadedImage& out, Progress& progress, const Diagnostics& diag,
               std::string& why) {
    // The byte checks keep every copy inside the tile buffer: a tile row must hold the needed
    // samples and a whole number of them, and tile_length such rows must fit in one tile.
    const uint64_t tileBytes = TIFFTileSize64(tif);
    const uint64_t row_bytes = TIFFTileRowSize64(tif);
    const uint64_t needRow = uint64_t(L.tile_width) * (L.separate ? 1 : L.spp) * sizeof(T);
    if (tileBytes == 0 || row_bytes < needRow || row_bytes % sizeof(T) != 0 ||
        row_bytes * L.tile_length > tileBytes) {
        why = "The tile size does not match the picture.";
        return false;
    }
    // One element more than the tile in samples, so a tile size that is not a multiple of
    // sizeof(T) still fits.
    std::vector<T> tile(size_t(tileBytes / sizeof(T) + 1));
    const size_t rowStep = size_t(row_bytes / sizeof(T));
    // Number of tile bands down the picture; for example height 1000 and tile_length 256 give 4,
    // the last holding 232 rows.
    const uint64_t bands = (uint64_t(L.height) + L.tile_length - 1) / L.tile_length;
    const uint64_t total = uint64_t(L.planes) * bands;
    uint64_t done = 0;
    for (int p = 0; p < L.planes; ++p) {
        for (uint32_t ty = 0; ty < L.height; ty += L.tile_length) {  // tiles <= 64 MiB: no wrap
            const uint32_t rows = std::min(L.tile_length, L.height - ty);
            for (uint32_t tx = 0; tx < L.width; tx += L.tile_width) {
                if (TIFFReadTile(tif, tile.data(), tx, ty, 0, uint16_t(L.separate ? p : 0)) < 0) {
                    why = LibraryReason(diag, "A tile cannot be decoded.");
                    return false;
                }
                // Edge tiles are clipped to the picture; with width 1000 and tile_width 256 the
                // tile at 768 copies 232 columns.
                const uint32_t cols = std::min(L.tile_width, L.width - tx);
                for (uint32_t r = 0; r < rows; ++r) {
                    const T* src = tile.data() + size_t(r) * rowStep;
                    // The tile's column tx starts 3*tx samples into the destination row, which is
                    // also filled bottom-up.
                    T* dst = DestRow<T>(out, L.height - 1 - (ty + r)) + 3 * size_t(tx);
                    if (L.separate)
                        PutPlane(L, p, src, dst, cols);
                    else
                        PutPixels(L, L.spp, src, dst, cols);
                }
            }
            // Progress moves once per band of tiles across, per plane.
            progress.Update(done++, total);
        }
    }
    return true;
}

// Every strip or tile the reader will decode must lie inside the file, and an
// uncompressed one must hold all its bytes: a header that promises more than
// the file has is refused before any picture memory is taken.
bool CheckDataPresent(TIFF* tif, const Layout& L, uint64_t fileSize, std::string& why) {
    // Only the chunks the readers will decode are checked: one plane unless separate RGB, and for
    // each plane the strips or tiles that cover the picture.
    const uint32_t chunks = L.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    auto check = [&](uint32_t index, uint64_t expected) {
        if (index >= chunks) {
            why = L.tiled ? "The tile table is incomplete." : "The strip table is incomplete.";
            return false;
        }
        const uint64_t offset = TIFFGetStrileOffset(tif, index);
        const uint64_t count = TIFFGetStrileByteCount(tif, index);
        // The size check is written as count > fileSize - offset rather than offset + count >
        // fileSize so that huge values cannot overflow; a chunk with no bytes is also refused.
        if (count == 0 || offset > fileSize || count > fileSize - offset) {
            why = "The file is shorter than its picture data (truncated file).";
            return false;
        }
        // Compressed chunks are only checked to lie in the file, since their decoded size cannot
        // be known from the byte count.
        if (!L.compressed && count < expected) {
            why = "The file holds less picture data than its size requires.";
            return false;
        }
        return true;
    };
    for (int p = 0; p < L.planes; ++p) {
        const uint16_t sample = uint16_t(L.separate ? p : 0);
        if (L.tiled) {
            const uint64_t expected = TIFFTileSize64(tif);
            for (uint64_t ty = 0; ty < L.height; ty += L.tile_length)
                for (uint64_t tx = 0; tx < L.width; tx += L.tile_width)
                    if (!check(TIFFComputeTile(tif, uint32_t(tx), uint32_t(ty), 0, sample), expected)) return false;
        } else {
            // The last strip may be shorter, so the expected size is computed for its own rows;
            // with height 100 and 32 rows per strip the strips start at 0, 32, 64 and 96, and the
            // last needs only 4 rows. The 64-bit row counter cannot wrap when rows_per_strip is
            // very large.
            for (uint64_t row = 0; row < L.height; row += L.rows_per_strip) {
                const uint32_t rows = uint32_t(std::min<uint64_t>(L.rows_per_strip, L.height - row));
                if (!check(TIFFComputeStrip(tif, uint32_t(row), sample), TIFFVStripSize64(tif, rows))) return false;
            }
        }
    }
    return true;
}

// Reads the tags that steer the reading and refuses what this reader cannot
// represent faithfully. Sets the JPEG colour mode for YCbCr JPEG data.
bool DescribeFile(TIFF* tif, uint64_t fileSize, Layout& L, std::string& why) {
    // The size is checked first, so a picture that ImageSizeAcceptable rejects is refused before
    // any other tag is looked at.
    uint32_t width = 0, height = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height)) {
        why = "The picture size is missing.";
        return false;
    }
    if (!ImageSizeAcceptable(width, height)) {
        why = "The picture size " + std::to_string(width) + " x " + std::to_string(height) + " is not supported.";
        return false;
    }
    L.width = width;
    L.height = height;

    // Defaults for tags libtiff may not set; TIFFGetFieldDefaulted fills in the library's defaults
    // where the file has none.
    uint16_t bps = 0, spp = 0, planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT, photometric = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    // Photometric is read without a default so that its absence can be told apart and guessed from
    // the sample count further down.
    const bool hasPhotometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 0;

    // Checked before the bit depth so that a 4-bit palette file gets the palette message rather
    // than the general one.
    if (hasPhotometric && photometric == PHOTOMETRIC_PALETTE && bps != 8) {
        why = "Palette pictures with " + std::to_string(bps) +
              "-bit indices are not supported (8-bit palette pictures are).";
        return false;
    }
    if (sampleFormat == SAMPLEFORMAT_IEEEFP) {
        why = std::to_string(bps) + "-bit floating-point samples are not supported (8- or 16-bit unsigned integers are).";
        return false;
    }
    // Unsigned and the undefined sample format are both read as unsigned integers.
    if (sampleFormat != SAMPLEFORMAT_UINT && sampleFormat != SAMPLEFORMAT_VOID) {
        why = "Signed or complex samples are not supported (8- or 16-bit unsigned integers are).";
        return false;
    }
    if (bps != 8 && bps != 16) {
        why = "Pictures with " + std::to_string(bps) + "-bit samples are not supported (8 or 16 bits are).";
        return false;
    }
    if (spp == 0 || spp > kMaxSamplesPerPixel) {
        why = "Pictures with " + std::to_string(spp) + " samples per pixel are not supported.";
        return false;
    }
    if (planar != PLANARCONFIG_CONTIG && planar != PLANARCONFIG_SEPARATE) {
        why = "Unknown planar configuration.";
        return false;
    }
    // A compression scheme is accepted only when this libtiff build has its codec.
    if (!TIFFIsCODECConfigured(compression)) {
        why = "Compression scheme " + std::to_string(compression) + " is not supported.";
        return false;
    }
    // With no photometric tag, three or more samples are read as RGB and fewer as black-is-zero
    // grey.
    if (!hasPhotometric) photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;

    L.bps = bps;
    L.spp = spp;
    // A single-sample file marked as separate planes is read as contiguous, which is the same
    // thing for one sample.
    L.separate = planar == PLANARCONFIG_SEPARATE && spp > 1;
    L.compressed = compression != COMPRESSION_NONE;
    switch (photometric) {
        case PHOTOMETRIC_RGB:
            L.kind = Kind::Rgb;
            break;
        case PHOTOMETRIC_YCBCR:
            // JPEG data can be converted to RGB by the codec; other YCbCr
            // layouts are subsampled and not read.
            if (compression != COMPRESSION_JPEG || L.separate || bps != 8 ||
                !TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB)) {
                why = "YCbCr colour is supported only in JPEG-compressed files.";
                return false;
            }
            L.kind = Kind::Rgb;
            break;
        case PHOTOMETRIC_MINISBLACK:
            L.kind = Kind::Gray;
            break;
        case PHOTOMETRIC_MINISWHITE:
            L.kind = Kind::GrayInverted;
            break;
        case PHOTOMETRIC_PALETTE: {
            uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
            // The colour map is read as 256 entries per channel, which is its size for the 8-bit
            // indices allowed here.
            if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b) {
                why = "The palette picture has no colour map.";
                return false;
            }
            // Some writers store 8-bit values in the 16-bit colour map.
            bool eightBitMap = true;
            // The map is taken as 8-bit values only if no entry in any channel exceeds 255;
            // otherwise the high byte of each entry is used, so 0xFF00 becomes 0xFF while 200 in
            // an all-small map stays 200.
            for (int i = 0; i < 256; ++i)
                if (r[i] > 255 || g[i] > 255 || b[i] > 255) eightBitMap = false;
            for (int i = 0; i < 256; ++i) {
                L.palette[i][0] = uint8_t(eightBitMap ? b[i] : b[i] >> 8);
                L.palette[i][1] = uint8_t(eightBitMap ? g[i] : g[i] >> 8);
                L.palette[i][2] = uint8_t(eightBitMap ? r[i] : r[i] >> 8);
            }
            L.kind = Kind::Palette;
            break;
        }
        case PHOTOMETRIC_SEPARATED:
            why = "CMYK colour (photometric interpretation 5) is not supported; RGB, grey-scale and 8-bit palette "
                  "pictures are.";
            return false;
        default:
            why = "The colour model (photometric interpretation " + std::to_string(photometric) +
                  ") is not supported; RGB, grey-scale and 8-bit palette pictures are.";
            return false;
    }
    // Applies to YCbCr JPEG data too, since it is read as RGB.
    if (L.kind == Kind::Rgb && spp < 3) {
        why = "RGB pictures need three samples per pixel; this one has " + std::to_string(spp) + ".";
        return false;
    }
    // Only separate RGB needs three passes; separate grey and palette pictures are read from their
    // first plane.
    L.planes = L.separate && L.kind == Kind::Rgb ? 3 : 1;

    L.tiled = TIFFIsTiled(tif) != 0;
    if (L.tiled) {
        if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &L.tile_width) || !TIFFGetField(tif, TIFFTAG_TILELENGTH, &L.tile_length) ||
            L.tile_width == 0 || L.tile_length == 0) {
            why = "The tile size is missing.";
            return false;
        }
        // The tile size is capped here so that ReadTiles' buffer and the loops over tiles stay
        // within the limits they assume.
        const uint64_t tileBytes = TIFFTileSize64(tif);
        if (tileBytes == 0 || tileBytes > kMaxTileBytes) {
            why = "The tile size " + std::to_string(L.tile_width) + " x " + std::to_string(L.tile_length) +
                  " is not supported.";
            return false;
        }
    } else {
        // libtiff supplies a default when the tag is absent; a zero value would make
        // CheckDataPresent loop without moving, so it is refused.
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &L.rows_per_strip);
        if (L.rows_per_strip == 0) {
            why = "The strip size is missing.";
            return false;
        }
    }
    // The chunk table is checked last because it needs the finished layout.
    return CheckDataPresent(tif, L, fileSize, why);
}

template <class T>
bool ReadPixels(TIFF* tif, const Layout& L, LoadedImage& out, Progress& progress, const Diagnostics& diag,
                std::string& why) {
    // The depth the file holds is allocated first and read into.
    if constexpr (sizeof(T) == 1)
        out.image8.Allocate(int(L.width), int(L.height));
    else
        out.image16.Allocate(int(L.width), int(L.height));
    const bool ok = L.tiled ? ReadTiles<T>(tif, L, out, progress, diag, why)
                            : ReadStrips<T>(tif, L, out, progress, diag, why);
    if (!ok) return false;
    // The other depth from the one that was read; parallel over rows.
    if constexpr (sizeof(T) == 1) {
        Widen8To16(out.image8, out.image16);
        if (!out.Wants8()) out.image8.Release();
    } else if (out.Wants8()) {
        Narrow16To8(out.image16, out.image8);
    }
    return true;
}

// Releases both depths and the markers, so a failed load holds no part of a picture.
void ClearLoaded(LoadedImage& out) {
    out.image16.Release();
    out.image8.Release();
    out.markers.clear();
}

// The file's horizontal resolution in pixels per inch (pixels per
// centimetre converted); 100 when it has none, no unit, or a value that is
// not a sane positive number.
int ResolutionOfFile(TIFF* tif) {
    // For example 118.11 pixels per centimetre times 2.54 rounds to 300; a file without a
    // resolution unit gives 100, as does a rounded result outside 1 to 65535.
    float x = 0;
    if (!TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) || !std::isfinite(x) || x <= 0) return 100;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    double ppi = x;
    if (unit == RESUNIT_CENTIMETER) ppi *= 2.54;
    else if (unit != RESUNIT_INCH) return 100;
    const long r = std::lround(ppi);
    return r >= 1 && r <= 65535 ? int(r) : 100;
}

// Reads the first directory of an opened file.
FileStatus ReadOpened(TIFF* tif, LoadedImage& out, const ProgressFn& progressFn, const Diagnostics& diag) {
    // The size comes from the open's own size procedure, so it is the file size for a path and the
    // buffer size for memory.
    const uint64_t fileSize = TIFFGetSizeProc(tif)(TIFFClientdata(tif));
    Layout L;
    std::string why;
    if (!DescribeFile(tif, fileSize, L, why)) return LoadFailure(why);

    Progress progress(progressFn, kReadingText);
    const bool ok = L.bps == 8 ? ReadPixels<uint8_t>(tif, L, out, progress, diag, why)
                               : ReadPixels<uint16_t>(tif, L, out, progress, diag, why);
    if (!ok) return LoadFailure(why);
    // Only 8 and 16 reach this point, since DescribeFile refuses other depths.
    out.source_depth = L.bps == 8 ? 8 : 16;
    out.resolution = ResolutionOfFile(tif);
    uint16_t orientation = ORIENTATION_TOPLEFT;
    // An orientation outside 1 to 8 is ignored, leaving whatever out already held.
    if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation) && orientation >= 1 && orientation <= 8)
        out.orientation = orientation;
    uint32_t count = 0;
    const uint8_t* bytes = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &count, &bytes) && bytes && count > 0)
        out.metadata.icc.assign(bytes, bytes + count);
    count = 0;
    bytes = nullptr;
    if (TIFFGetField(tif, TIFFTAG_XMLPACKET, &count, &bytes) && bytes && count > 0)
        out.metadata.xmp.assign(bytes, bytes + count);
    // IPTC: bytes, or (in older libtiff) longs whose bytes are in the file's order.
    count = 0;
    const void* iptc = nullptr;
    // The IPTC tag is read only when libtiff declares it with 1- or 4-byte units, and only below
    // 16 Mi units.
    const TIFFField* iptcField = TIFFFieldWithTag(tif, TIFFTAG_RICHTIFFIPTC);
    const int iptcUnit = iptcField ? TIFFFieldSetGetSize(iptcField) : 0;
    if ((iptcUnit == 1 || iptcUnit == 4) && TIFFGetField(tif, TIFFTAG_RICHTIFFIPTC, &count, &iptc) && iptc &&
        count > 0 && count < (16u << 20)) {
        if (iptcUnit == 1) {
            const auto* b = static_cast<const uint8_t*>(iptc);
            out.metadata.iptc.assign(b, b + count);
        } else {
            const auto* longs = static_cast<const uint32_t*>(iptc);
            const bool big = TIFFIsBigEndian(tif) != 0;
            // Each long is split back into the file's byte order: a long 0x11223344 gives bytes 11
            // 22 33 44 from a big-endian file and 44 33 22 11 from a little-endian one.
            for (uint32_t i = 0; i < count; ++i)
                for (int k = 0; k < 4; ++k) out.metadata.iptc.push_back(uint8_t(longs[i] >> (big ? 24 - 8 * k : 8 * k)));
        }
    }
    return FileStatus::Ok();
}

template <class OpenFn>
FileStatus ReadWith(LoadedImage& out, const ProgressFn& progress, OpenFn open) {
    // Cleared first, so even an early failure never leaves an earlier picture in out.
    ClearLoaded(out);
    FileStatus status;
    try {
        // diag is declared before tif, so it is destroyed after it and stays valid for any error
        // reported while TIFFClose runs.
        Diagnostics diag;
        TiffPtr tif;
        {
            // The options object lives only as long as the open call.
            OptionsPtr opts = MakeOptions(&diag);
            tif.reset(open(opts.get()));
        }
        // This return skips the final ClearLoaded, which is not needed because nothing has been
        // read into out yet.
        if (!tif) return LoadFailure(LibraryReason(diag, "The file cannot be opened."));
        status = ReadOpened(tif.get(), out, progress, diag);
    } catch (const ErrorTagString&) {
        status = LoadFailure("There is not enough memory for the picture.");
    } catch (const std::bad_alloc&) {
        status = LoadFailure("There is not enough memory for the picture.");
    } catch (...) {
        // Any other exception gives code 2 with the unknown-error text, so it can be told apart
        // from the code-1 load failures.
        status = FileStatus::Fail(2, kLoadCaption, kUnknownMessage);
    }
    // A read that failed after allocating releases its partly filled picture.
    if (!status.ok()) ClearLoaded(out);
    return status;
}

}  // namespace

// The "m" in the mode keeps libtiff from memory-mapping the file, so it is read through ordinary
// reads.
FileStatus ReadTiffFile(const std::string& path, LoadedImage& out, const ProgressFn& progress) {
    return ReadWith(out, progress, [&](TIFFOpenOptions* opts) { return TIFFOpenExt(path.c_str(), "rm", opts); });
}

// A null buffer is read as empty whatever size says. A memory load gets no progress callback.
FileStatus ReadTiffMemory(const uint8_t* data, size_t size, LoadedImage& out) {
    MemorySource source{data, data ? uint64_t(size) : 0, 0};
    return ReadWith(out, {}, [&](TIFFOpenOptions* opts) {
        return TIFFClientOpenExt("memory", "r", &source, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap,
                                 MemUnmap, opts);
    });
}

// ---------------------------------------------------------------------------
// Writing.

namespace {

// The EXIF tags a save carries: the block as ExifForSave leaves it and the
// directories copied from it (placed once the file's size is known).
struct SavedExif {
    // The EXIF block as prepared for the saved picture; empty when the picture has no EXIF.
    std::vector<uint8_t> block;
    bool hasExifIfd = false;
    bool hasGpsIfd = false;
};

// ExifDirectoriesAt is called here only to learn which directories exist; the base offset given is
// not where they end up, since that is known only once the file is written.
SavedExif ExifToSave(const ImageMetadata& metadata, const WorkImage& image) {
    SavedExif out;
    if (metadata.exif.empty()) return out;
    out.block = ExifForSave(metadata.exif, metadata.orientation, image.width(), image.height());
    const ExifDirectories dirs = ExifDirectoriesAt(out.block, true, 8);
    out.hasExifIfd = dirs.exifIfd != 0;
    out.hasGpsIfd = dirs.gpsIfd != 0;
    return out;
}

// Adds the EXIF and GPS directories after the end of the finished
// big-endian file and points the main directory's placeholder tags at them.
bool AppendExifDirectories(int fd, const std::vector<uint8_t>& block, std::string& why) {
    // The directories go after everything libtiff wrote, so the file's current size is their
    // starting point.
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        why = std::strerror(errno);
        return false;
    }
    // Rounded up to an even offset, since TIFF directories start on a word boundary; a 1001-byte
    // file gets base 1002 and one zero pad byte.
    const uint64_t base = (uint64_t(st.st_size) + 1) & ~uint64_t(1);
    const ExifDirectories dirs = ExifDirectoriesAt(block, true, base);
    std::vector<uint8_t> bytes;
    if (base != uint64_t(st.st_size)) bytes.push_back(0);
    bytes.insert(bytes.end(), dirs.bytes.begin(), dirs.bytes.end());
    // Classic TIFF offsets are 32-bit, so every appended byte must end below 4 GiB.
    if (base > 0xFFFFFFFFu - bytes.size()) {
        why = "The file is too large for its EXIF directories.";
        return false;
    }
    // Writes at a fixed offset until every byte is down, retrying on EINTR; a write of 0 bytes is
    // reported as no space left.
    const auto writeAt = [&](const uint8_t* p, size_t n, uint64_t at) {
        while (n > 0) {
            const ssize_t r = ::pwrite(fd, p, n, off_t(at));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                why = std::strerror(r < 0 ? errno : ENOSPC);
                return false;
            }
            p += r;
            n -= size_t(r);
            at += uint64_t(r);
        }
        return true;
    };
    if (!writeAt(bytes.data(), bytes.size(), uint64_t(st.st_size))) return false;
    uint8_t head[8];
    // The header must start with the big-endian byte-order mark, so the first directory's offset
    // in bytes 4 to 7 is read most significant byte first.
    if (::pread(fd, head, 8, 0) != 8 || head[0] != 'M') {
        why = "The TIFF header cannot be read back.";
        return false;
    }
    const uint64_t ifd = uint64_t(head[4]) << 24 | uint64_t(head[5]) << 16 | uint64_t(head[6]) << 8 | head[7];
    uint8_t countBytes[2];
    if (::pread(fd, countBytes, 2, off_t(ifd)) != 2) {
        why = "The TIFF directory cannot be read back.";
        return false;
    }
    // The entry count is a big-endian 16-bit number, and each entry takes 12 bytes.
    const size_t count = size_t(countBytes[0]) << 8 | countBytes[1];
    std::vector<uint8_t> entries(count * 12);
    if (::pread(fd, entries.data(), entries.size(), off_t(ifd + 2)) != ssize_t(entries.size())) {
        why = "The TIFF directory cannot be read back.";
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = entries.data() + i * 12;
        const uint16_t tag = uint16_t(e[0] << 8 | e[1]);
        // Only the EXIF and GPS directory entries are patched; their 4-byte value sits 8 bytes
        // into the entry, so entry 3 is patched at ifd+2+36+8.
        const uint64_t target = tag == TIFFTAG_EXIFIFD ? dirs.exifIfd : tag == TIFFTAG_GPSIFD ? dirs.gpsIfd : 0;
        if (tag != TIFFTAG_EXIFIFD && tag != TIFFTAG_GPSIFD) continue;
        const uint8_t value[4] = {uint8_t(target >> 24), uint8_t(target >> 16), uint8_t(target >> 8), uint8_t(target)};
        if (!writeAt(value, 4, ifd + 2 + i * 12 + 8)) return false;
    }
    return true;
}

FileStatus WriteOpened(TIFF* tif, const WorkImage& image, int resolution, const ImageMetadata& metadata,
                       const SavedExif& exif, const ProgressFn& progressFn, const Diagnostics& diag) {
    // The picture's width and height are written unchanged; a resolution of 0 or less is saved as
    // 100.
    const uint32_t w = uint32_t(image.width()), h = uint32_t(image.height());
    const double res = resolution > 0 ? double(resolution) : 100.0;
    // Top-left once the pixels were turned upright; else what the EXIF says
    // of the stored pixels.
    const int orientation = metadata.orientation >= 1 && metadata.orientation <= 8 ? metadata.orientation
                            : exif.block.empty()                                  ? ORIENTATION_TOPLEFT
                                                                                  : ExifOrientation(exif.block);
    // The file is always 3 samples of 16 bits, uncompressed and contiguous, whatever depth the
    // picture was loaded from.
    bool tagsOk = TIFFSetField(tif, TIFFTAG_XRESOLUTION, res) && TIFFSetField(tif, TIFFTAG_YRESOLUTION, res) &&
                  TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(orientation)) &&
                  TIFFSetField(tif, TIFFTAG_IMAGEDEPTH, uint32_t(0)) &&
                  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3)) &&
                  TIFFSetField(tif, TIFFTAG_FILLORDER, uint16_t(FILLORDER_MSB2LSB)) &&
                  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB)) &&
                  TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_NONE)) &&
                  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(16)) &&
                  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w) && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h) &&
                  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    // Set after the size and sample tags, on which libtiff's default strip size depends.
    tagsOk = tagsOk && TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 16));
    // ICC and XMP are written only when their length fits the 32-bit count the tag takes.
    if (tagsOk && !metadata.icc.empty() && metadata.icc.size() < 0xFFFFFFFFu)
        tagsOk = TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(metadata.icc.size()), metadata.icc.data());
    if (tagsOk && !metadata.xmp.empty() && metadata.xmp.size() < 0xFFFFFFFFu)
        tagsOk = TIFFSetField(tif, TIFFTAG_XMLPACKET, uint32_t(metadata.xmp.size()), metadata.xmp.data());
    const TIFFField* iptcField = TIFFFieldWithTag(tif, TIFFTAG_RICHTIFFIPTC);
    // IPTC is written only below 64 MiB and only when this libtiff knows the tag.
    if (tagsOk && !metadata.iptc.empty() && metadata.iptc.size() < (64u << 20) && iptcField) {
        if (TIFFFieldSetGetSize(iptcField) == 1) {
            tagsOk = TIFFSetField(tif, TIFFTAG_RICHTIFFIPTC, uint32_t(metadata.iptc.size()), metadata.iptc.data());
        } else {
            // Declared as longs (older libtiff): packed so that the
            // big-endian file holds the bytes as they were.
            std::vector<uint32_t> longs((metadata.iptc.size() + 3) / 4, 0);
            // Byte i goes into long i/4 at shift 24-8*(i%4); 5 bytes give 2 longs, the second
            // holding byte 4 in its top byte and zeros below.
            for (size_t i = 0; i < metadata.iptc.size(); ++i)
                longs[i / 4] |= uint32_t(metadata.iptc[i]) << (24 - 8 * (i % 4));
            tagsOk = TIFFSetField(tif, TIFFTAG_RICHTIFFIPTC, uint32_t(longs.size()), longs.data());
        }
    }
    // EXIF: its text tags in the main directory, its directories added at
    // the end of the file (the placeholders are set there).
    for (const auto& [tag, text] : ExifMainTextTags(exif.block))
        if (tagsOk) tagsOk = TIFFSetField(tif, tag, text.c_str());
    // Zero placeholders make libtiff write the two directory entries, which AppendExifDirectories
    // then fills in.
    if (tagsOk && exif.hasExifIfd) tagsOk = TIFFSetField(tif, TIFFTAG_EXIFIFD, uint64_t(0));
    if (tagsOk && exif.hasGpsIfd) tagsOk = TIFFSetField(tif, TIFFTAG_GPSIFD, uint64_t(0));
    // A tag that cannot be set counts as a code-1 failure.
    if (!tagsOk) return SaveFailure(1, LibraryReason(diag, "The TIFF tags cannot be set."));

    // libtiff byte-swaps this line in place for the big-endian file.
    std::vector<uint16_t> line(3 * size_t(w));
    Progress progress(progressFn, kWritingText);
    for (uint32_t i = 0; i < h; ++i) {
        // Rows are written from the last one up, the reverse of what the reader does, so a saved
        // picture loads back the same way up.
        const uint16_t* src = image.Row(int(h - 1 - i));
        uint16_t* dst = line.data();
        // Blue-green-red in memory becomes red-green-blue in the file.
        for (uint32_t x = 0; x < w; ++x, src += 3, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
        if (TIFFWriteScanline(tif, line.data(), i, 0) < 0)
            return SaveFailure(2, LibraryReason(diag, "A scan line cannot be written."));
        progress.Update(i, h);
    }
    // Flushing writes the directory, which AppendExifDirectories reads back later.
    if (!TIFFFlush(tif)) return SaveFailure(2, LibraryReason(diag, "The TIFF directory cannot be written."));
    return FileStatus::Ok();
}

}  // namespace

// Saves without metadata.
FileStatus WriteTiffFile(const std::string& path, const WorkImage& image, int resolution,
                         const ProgressFn& progress) {
    return WriteTiffFile(path, image, resolution, ImageMetadata{}, progress);
}

FileStatus WriteTiffFile(const std::string& path, const WorkImage& image, int resolution,
                         const ImageMetadata& metadata, const ProgressFn& progress) {
    // An empty picture, or one ImageSizeAcceptable refuses, fails before any file is made.
    if (image.empty() || !ImageSizeAcceptable(image.width(), image.height()))
        return SaveFailure(1, "There is no picture to write.");

    // A file that cannot be made is a write failure, whatever the code.
    ReplacingFile out;
    if (!out.Open(path)) return FileStatus::Fail(1, kSaveCaption, std::string(kSaveWriteMessage) + "\n\n" + out.Reason());
    FileSink sink;
    // From here the sink holds the descriptor; SinkClose closes it either during TIFFClose or at
    // the end of this function.
    sink.fd = out.TakeDescriptor();

    FileStatus status;
    try {
        Diagnostics diag;
        TiffPtr tif;
        {
            OptionsPtr opts = MakeOptions(&diag);
            // The path serves only as libtiff's name for the file; every byte goes through the
            // sink.
            tif.reset(TIFFClientOpenExt(path.c_str(), "wb", &sink, SinkRead, SinkWrite, SinkSeek, SinkClose,
                                        SinkSize, SinkMap, SinkUnmap, opts.get()));
        }
        const SavedExif exif = ExifToSave(metadata, image);
        // Set before the handle is closed at tif.reset, so the descriptor survives for the EXIF
        // append when there are directories to add.
        sink.keepOpen = exif.hasExifIfd || exif.hasGpsIfd;
        if (!tif) {
            // When the sink recorded a system error, that error explains the failed open better
            // than libtiff's text.
            status = sink.failed ? SaveFailure(2, std::strerror(sink.error))
                                 : SaveFailure(1, LibraryReason(diag, "The TIFF file cannot be created."));
        } else {
            status = WriteOpened(tif.get(), image, resolution, metadata, exif, progress, diag);
            tif.reset();  // closes the descriptor (unless kept); a close() error lands in sink
            std::string why;
            // The directories are appended only to a file written without any error, and with a
            // descriptor still open.
            if (status.ok() && !sink.failed && sink.keepOpen && !AppendExifDirectories(sink.fd, exif.block, why))
                status = SaveFailure(2, why);
            // Cleared so that the descriptor is closed below.
            sink.keepOpen = false;
        }
    } catch (const std::bad_alloc&) {
        status = SaveFailure(1, "");
    } catch (...) {
        status = SaveFailure(3, "");
    }
    // Cleared again because an exception can skip the line inside the try and leave the descriptor
    // open.
    sink.keepOpen = false;
    SinkClose(&sink);  // no-op when libtiff has closed it
    // The system's reason (no space left, I/O error) says more than libtiff's.
    if ((status.ok() || status.code == 2) && sink.failed) status = SaveFailure(2, std::strerror(sink.error));
    // The file is put in place only after every write, the close and the EXIF append have
    // succeeded.
    if (status.ok() && !out.Commit()) status = SaveFailure(2, out.Reason());
    // A half-written file is not a picture; leave nothing that looks like one.
    if (!status.ok()) out.Abort();
    return status;
}

// Saves with 100 pixels per inch and no metadata.
FileStatus WriteTiffFile(const std::string& path, const WorkImage& image, const ProgressFn& progress) {
    return WriteTiffFile(path, image, 100, progress);
}

}  // namespace pv::fileio
