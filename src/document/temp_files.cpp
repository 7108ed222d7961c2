/*
 * Wraps file creation, opening, closing and positional I/O for the document's temporary files.
 * Each call retries on EINTR. Transfers are split into pieces of at most 1 GiB and repeated until
 * complete, and positions are checked to stay within 64-bit offsets. The read and write calls go
 * through FileIo when its members are set, otherwise through pread and pwrite. An IoResult reports
 * the bytes done and the errno of the failure.
 */
#include "document/temp_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace pv::inline document {
namespace {

// One call moves at most this much, well inside what the system takes at once.
constexpr uint64_t kMaxTransfer = uint64_t(1) << 30;

}  // namespace

// fd_ becomes -1 even when close fails, so the descriptor is never closed twice. The return value
// passes close's error on.
bool UniqueFd::Reset() {
    if (fd_ < 0) return true;
    int r = ::close(fd_);
    fd_ = -1;
    return r == 0;
}

UniqueFd CreateExclusiveReadWrite(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    return UniqueFd(fd);
}

UniqueFd OpenForReading(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return UniqueFd(fd);
}

IoResult WriteAt(const FileIo& io, int fd, const void* data, uint64_t bytes, uint64_t offset) {
    IoResult r;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (r.done < bytes) {
        const uint64_t pos = offset + r.done;
        // pos < offset catches offset + done wrapping past 2^64. Positions beyond INT64_MAX cannot
        // be given as an off_t. Both cases end with EFBIG.
        if (pos < offset || pos > uint64_t(INT64_MAX)) {
            r.error = EFBIG;
            return r;
        }
        const uint64_t left = bytes - r.done;
        const size_t n = size_t(left < kMaxTransfer ? left : kMaxTransfer);
        // errno is cleared, so a call that fails without setting it is not blamed on an older
        // error.
        errno = 0;
        ssize_t w = io.pwrite ? io.pwrite(fd, p + r.done, n, off_t(pos)) : ::pwrite(fd, p + r.done, n, off_t(pos));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            // A write of 0 bytes would loop forever; it ends the write, reported as ENOSPC when
            // there is no code.
            r.error = (w < 0 && errno != 0) ? errno : ENOSPC;
            return r;
        }
        r.done += uint64_t(w);
    }
    return r;
}

IoResult ReadAt(const FileIo& io, int fd, void* data, uint64_t bytes, uint64_t offset) {
    IoResult r;
    uint8_t* p = static_cast<uint8_t*>(data);
    while (r.done < bytes) {
        const uint64_t pos = offset + r.done;
        if (pos < offset || pos > uint64_t(INT64_MAX)) {
            r.error = EFBIG;
            return r;
        }
        const uint64_t left = bytes - r.done;
        const size_t n = size_t(left < kMaxTransfer ? left : kMaxTransfer);
        errno = 0;
        ssize_t got = io.pread ? io.pread(fd, p + r.done, n, off_t(pos)) : ::pread(fd, p + r.done, n, off_t(pos));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            r.error = errno != 0 ? errno : EIO;
            return r;
        }
        // A read that returns 0 at end of file leaves a short result with error 0, and the caller
        // sees !ok(bytes).
        if (got == 0) return r;  // end of file
        r.done += uint64_t(got);
    }
    return r;
}

std::string ErrnoText(int error) {
    char buf[256];
    // GNU strerror_r returns the text (maybe not in buf).
    const char* s = strerror_r(error, buf, sizeof buf);
    // A null result falls back to "error N".
    return s ? std::string(s) : std::string("error ") + std::to_string(error);
}

}  // namespace pv::document
