// Temporary files of the document: exclusive creation and checked 64-bit
// positional I/O. The write and read functions can be replaced (FileIo) so
// that tests can make a disk fill up or a file come back short.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace pv::inline document {

static_assert(sizeof(off_t) == 8, "file offsets must be 64-bit");

// An owned file descriptor, closed when the object dies.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) {
            Reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now; false when close reported an error (a lost write).
    bool Reset();

private:
    int fd_ = -1;
};

// Creates a file that must not exist yet (O_CREAT | O_EXCL, no symlink
// followed), open for reading and writing, mode 0600. Invalid on failure with
// errno set (EEXIST when the name is taken).
UniqueFd CreateExclusiveReadWrite(const std::string& path);
// Opens an existing file for reading. Invalid on failure with errno set.
UniqueFd OpenForReading(const std::string& path);

// The positional read and write calls; empty members use pread and pwrite.
// They may be called from a background thread.
struct FileIo {
    std::function<ssize_t(int fd, const void* data, size_t bytes, off_t offset)> pwrite;
    std::function<ssize_t(int fd, void* data, size_t bytes, off_t offset)> pread;
};

struct IoResult {
    uint64_t done = 0;  // bytes transferred
    int error = 0;      // errno of the failure; 0 when all bytes went through
    bool ok(uint64_t wanted) const { return done == wanted && error == 0; }
};

// Writes all `bytes` at `offset`, retrying partial transfers and EINTR. A call
// that transfers nothing ends it: error is ENOSPC when the system gave no code.
IoResult WriteAt(const FileIo& io, int fd, const void* data, uint64_t bytes, uint64_t offset);
// Reads all `bytes` at `offset`; reaching the end of the file early is a short
// read (done < bytes, error 0 unless the system reported one).
IoResult ReadAt(const FileIo& io, int fd, void* data, uint64_t bytes, uint64_t offset);

// Text of an errno value for messages ("No space left on device").
std::string ErrnoText(int error);

}  // namespace pv::document
