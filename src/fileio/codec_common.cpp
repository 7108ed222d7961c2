/*
 * Builds the shared load and save failure statuses, reads whole files with a size cap, and writes
 * finished files through ReplacingFile. It also moves rows between codec buffers and the work
 * images. Incoming red-green-blue or grey rows, with optional alpha, are stored reversed into
 * blue-green-red and into memory row height-1-y, so picture row 0 ends up at the bottom; alpha is
 * composited over white. The fetch functions undo both the row flip and the channel order for
 * writers.
 */
#include "fileio/codec_common.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fileio/replacing_file.h"

namespace pv::inline fileio {

// why is appended after a blank line only when it is not empty.
FileStatus CodecLoadFailure(int code, const char* format, const std::string& why) {
    std::string message = std::string("Sorry, the file cannot be loaded. It is not a valid ") + format +
                          " file, is damaged, or uses a variant of " + format + " the editor does not open.";
    if (!why.empty()) message += "\n\n" + why;
    return FileStatus::Fail(code, "Open File", std::move(message));
}

FileStatus CodecOutOfMemory(const char* format) {
    // Reported with the invalid-file code, not a separate memory code.
    return CodecLoadFailure(kCodecStatusInvalid, format, "There is not enough memory for the picture.");
}

FileStatus CodecTooLarge(const char* format, uint64_t width, uint64_t height) {
    return CodecLoadFailure(kCodecStatusTooLarge, format,
                            "The image is too large to be opened (" + std::to_string(width) + " x " +
                                std::to_string(height) + " pixels).");
}

FileStatus CodecSaveFailure(int code, const char* format, const std::string& why) {
    std::string message = std::string("The ") + format + " file could not be written.";
    if (!why.empty()) message += "\n\n" + why;
    return FileStatus::Fail(code, "Save File", std::move(message));
}

std::string CodecSavedText(const char* format) { return std::string(format) + " Image Saved Successfully."; }

// data is cleared on entry and again on any failure, so callers see either the whole file or
// nothing.
bool ReadWholeFile(const std::string& path, uint64_t max_bytes, std::vector<uint8_t>& data, std::string& why) {
    data.clear();
    // O_CLOEXEC keeps the descriptor from leaking into child processes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) {
        why = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        why = "It is not a regular file.";
        ok = false;
    } else if (uint64_t(st.st_size) > max_bytes) {
        why = "The file is too large (" + std::to_string(uint64_t(st.st_size)) + " bytes).";
        ok = false;
    }
    if (ok) {
        try {
            // A zero-byte file allocates nothing and skips the read loop, returning true with
            // empty data.
            data.resize(size_t(st.st_size));
        } catch (const std::bad_alloc&) {
            why = "There is not enough memory for the file.";
            ok = false;
        }
    }
    size_t done = 0;
    // read may return fewer bytes than asked, so the loop continues from done. It retries on EINTR
    // and treats end of file before the expected size as a failure.
    while (ok && done < data.size()) {
        const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            why = n < 0 ? std::strerror(errno) : "The file ended early.";
            ok = false;
            break;
        }
        done += size_t(n);
    }
    ::close(fd);
    if (!ok) data.clear();
    return ok;
}

// The descriptor is taken from ReplacingFile and closed here on every path; Abort follows any
// failure so that the target is not replaced.
FileStatus WriteFileReplacing(const std::string& path, const uint8_t* data, size_t size, const char* format) {
    ReplacingFile out;
    if (!out.Open(path)) return CodecSaveFailure(kCodecSaveStatusWrite, format, path + ": " + std::strerror(errno));
    const int fd = out.TakeDescriptor();
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so it is reported as EIO.
            const int err = n < 0 ? errno : EIO;
            ::close(fd);
            out.Abort();
            return CodecSaveFailure(kCodecSaveStatusWrite, format, std::strerror(err));
        }
        done += size_t(n);
    }
    // fsync failing with EINVAL or EROFS means the descriptor cannot be synced, not that data was
    // lost, so those two are accepted.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        const int err = errno;
        ::close(fd);
        out.Abort();
        return CodecSaveFailure(kCodecSaveStatusWrite, format, std::strerror(err));
    }
    if (::close(fd) != 0) {
        const int err = errno;
        out.Abort();
        return CodecSaveFailure(kCodecSaveStatusWrite, format, std::strerror(err));
    }
    if (!out.Commit()) return CodecSaveFailure(kCodecSaveStatusWrite, format, std::strerror(errno));
    return FileStatus::Ok();
}

namespace {

// Composites colour c at alpha a over white with rounding: (c*a + 255*(255-a) + 127) / 255. a =
// 255 gives c, a = 0 gives 255, and c = 0 at a = 128 gives 32512 / 255 = 127.
inline uint8_t Over8(uint32_t c, uint32_t a) { return uint8_t((c * a + 255u * (255u - a) + 127u) / 255u); }
// The same rounding at 16 bits: a = 65535 gives c, a = 0 gives 65535.
inline uint16_t Over16(uint64_t c, uint64_t a) {
    return uint16_t((c * a + 65535u * (65535u - a) + 32767u) / 65535u);
}

}  // namespace

void StoreRgbRow8(const uint8_t* src, int channels, WorkImage8& dst, int y) {
    // Picture row y goes to memory row height-1-y, so y = 0 fills the bottom row. src is
    // red-green-blue and out blue-green-red, hence the reversed indices. The width comes from dst,
    // so src must hold dst.width() pixels.
    uint8_t* out = dst.Row(dst.height() - 1 - y);
    const int w = dst.width();
    if (channels == 4) {
        for (int x = 0; x < w; ++x, src += 4, out += 3) {
            const uint32_t a = src[3];
            out[0] = Over8(src[2], a);
            out[1] = Over8(src[1], a);
            out[2] = Over8(src[0], a);
        }
    } else {
        for (int x = 0; x < w; ++x, src += 3, out += 3) {
            out[0] = src[2];
            out[1] = src[1];
            out[2] = src[0];
        }
    }
}

void StoreRgbRow16(const uint16_t* src, int channels, WorkImage& dst, int y) {
    uint16_t* out = dst.Row(dst.height() - 1 - y);
    const int w = dst.width();
    if (channels == 4) {
        for (int x = 0; x < w; ++x, src += 4, out += 3) {
            const uint64_t a = src[3];
            out[0] = Over16(src[2], a);
            out[1] = Over16(src[1], a);
            out[2] = Over16(src[0], a);
        }
    } else {
        for (int x = 0; x < w; ++x, src += 3, out += 3) {
            out[0] = src[2];
            out[1] = src[1];
            out[2] = src[0];
        }
    }
}

void StoreGreyRow8(const uint8_t* src, int channels, WorkImage8& dst, int y) {
    uint8_t* out = dst.Row(dst.height() - 1 - y);
    const int w = dst.width();
    for (int x = 0; x < w; ++x, src += channels, out += 3) {
        // With two channels the second is alpha and the grey is composited over white; the value
        // is copied into all three channels.
        const uint8_t v = channels == 2 ? Over8(src[0], src[1]) : src[0];
        out[0] = out[1] = out[2] = v;
    }
}

void StoreGreyRow16(const uint16_t* src, int channels, WorkImage& dst, int y) {
    uint16_t* out = dst.Row(dst.height() - 1 - y);
    const int w = dst.width();
    for (int x = 0; x < w; ++x, src += channels, out += 3) {
        const uint16_t v = channels == 2 ? Over16(src[0], src[1]) : src[0];
        out[0] = out[1] = out[2] = v;
    }
}

// Resets orientation to 1 along with releasing both buffers and clearing markers, metadata and
// notes.
void ClearLoadedImage(LoadedImage& out) {
    out.image16.Release();
    out.image8.Release();
    out.markers.clear();
    out.metadata = {};
    out.notes.clear();
    out.orientation = 1;
}

std::string AlphaCompositedNote(const char* format) {
    return std::string("The ") + format +
           " file has an alpha channel; the editor has none, so the picture was composited over white.";
}

// Inverse of StoreRgbRow16 without alpha: reads memory row height-1-y and puts the channels back
// in red, green, blue order.
void FetchRgbRow16(const WorkImage& src, int y, uint16_t* rgb) {
    const uint16_t* in = src.Row(src.height() - 1 - y);
    for (int x = 0; x < src.width(); ++x, in += 3, rgb += 3) {
        rgb[0] = in[2];
        rgb[1] = in[1];
        rgb[2] = in[0];
    }
}

// Keeps the high byte of each 16-bit sample, so 0xABCD becomes 0xAB, with the same row flip and
// channel reversal.
void FetchRgbRow8(const WorkImage& src, int y, uint8_t* rgb) {
    const uint16_t* in = src.Row(src.height() - 1 - y);
    for (int x = 0; x < src.width(); ++x, in += 3, rgb += 3) {
        rgb[0] = uint8_t(in[2] >> 8);
        rgb[1] = uint8_t(in[1] >> 8);
        rgb[2] = uint8_t(in[0] >> 8);
    }
}

}  // namespace pv::fileio
