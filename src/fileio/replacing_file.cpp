#include "fileio/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace pv {

bool ReplacingFile::Open(const std::string& path) {
    Abort();
    target_ = path;
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        target_ = resolved;
        std::free(resolved);
    }
    struct stat st;
    targetExists_ = ::stat(target_.c_str(), &st) == 0;
    special_ = targetExists_ && !S_ISREG(st.st_mode);
    targetMode_ = targetExists_ ? (st.st_mode & 07777) : 0;
    viaTemp_ = false;
    if (!special_) {
        const size_t slash = target_.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
        for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
            writePath_ = folder + "." + name + ".pv" + std::to_string(long(::getpid())) + "-" +
                         std::to_string(attempt) + ".tmp";
            fd_ = ::open(writePath_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        }
        viaTemp_ = fd_ >= 0;
    }
    if (fd_ < 0) {
        // No file could be made beside it (an unwritable folder, say): the
        // target itself, when that can be opened.
        writePath_ = target_;
        fd_ = ::open(writePath_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) return false;
    }
    open_ = true;
    return true;
}

int ReplacingFile::TakeDescriptor() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

std::FILE* ReplacingFile::TakeStream() {
    std::FILE* f = fd_ >= 0 ? ::fdopen(fd_, "wb") : nullptr;
    if (f) fd_ = -1;
    return f;
}

bool ReplacingFile::Commit() {
    if (!open_) return false;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (viaTemp_) {
        if (targetExists_) ::chmod(writePath_.c_str(), targetMode_);
        if (::rename(writePath_.c_str(), target_.c_str()) != 0) {
            const int err = errno;
            Abort();
            errno = err;
            return false;
        }
    }
    open_ = false;
    return true;
}

void ReplacingFile::Abort() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (open_ && !special_) ::unlink(writePath_.c_str());
    open_ = false;
}

}  // namespace pv
