#include "fileio/replacing_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace pv::inline fileio {

namespace {

std::atomic<bool> g_unnamedAllowed{true};

// A temporary file untouched for this long, whose process is gone, is left
// over from a killed save. The age also spares a file a writer on another
// machine (a shared folder, where process numbers mean nothing here) is still
// filling.
constexpr time_t kStaleSeconds = 60;

constexpr const char* kTempMark = ".pv";
constexpr const char* kTempSuffix = ".tmp";

std::string TempName(const std::string& folder, const std::string& name, int attempt) {
    return folder + "." + name + kTempMark + std::to_string(long(::getpid())) + "-" + std::to_string(attempt) +
           kTempSuffix;
}

// The process number in a name made by TempName, or 0 when it is not one.
pid_t TempOwner(const char* file) {
    const size_t n = std::strlen(file);
    const size_t suffix = std::strlen(kTempSuffix);
    if (n < 1 + 3 + 3 + suffix || file[0] != '.' || std::strcmp(file + n - suffix, kTempSuffix) != 0) return 0;
    const std::string stem(file, n - suffix);
    const size_t mark = stem.rfind(kTempMark);
    if (mark == std::string::npos || mark == 0) return 0;
    const size_t dash = stem.find('-', mark);
    if (dash == std::string::npos || dash == mark + 3 || dash + 1 == stem.size()) return 0;
    long pid = 0;
    for (size_t i = mark + 3; i < dash; ++i) {
        if (stem[i] < '0' || stem[i] > '9' || pid > 100000000) return 0;
        pid = pid * 10 + (stem[i] - '0');
    }
    for (size_t i = dash + 1; i < stem.size(); ++i)
        if (stem[i] < '0' || stem[i] > '9') return 0;
    return pid_t(pid);
}

bool ProcessGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

void ReplacingFile::SetUnnamedAllowed(bool allowed) { g_unnamedAllowed = allowed; }

int ReplacingFile::RemoveStaleTemporaries(const std::string& folder) {
    const std::string dirPath = folder.empty() ? std::string(".") : folder;
    DIR* dir = ::opendir(dirPath.c_str());
    if (!dir) return 0;
    const int dfd = ::dirfd(dir);
    const time_t now = std::time(nullptr);
    int removed = 0;
    while (dirent* e = ::readdir(dir)) {
        const pid_t pid = TempOwner(e->d_name);
        if (pid <= 0 || pid == ::getpid() || !ProcessGone(pid)) continue;
        struct stat st;
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || now - st.st_mtime < kStaleSeconds)
            continue;
        if (::unlinkat(dfd, e->d_name, 0) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

bool ReplacingFile::Fail(const std::string& what, int err) {
    reason_ = what + ": " + std::strerror(err) + ".";
    if (target_exists_ && !special_) reason_ += " The existing file was left as it was.";
    errno = err;
    return false;
}

bool ReplacingFile::Open(const std::string& path) {
    Abort();
    reason_.clear();
    target_ = path;
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        target_ = resolved;
        std::free(resolved);
    }
    struct stat st;
    target_exists_ = ::stat(target_.c_str(), &st) == 0;
    special_ = target_exists_ && !S_ISREG(st.st_mode);
    target_mode_ = target_exists_ ? (st.st_mode & 07777) : 0;
    unnamed_ = false;

    if (special_) {
        // A device or a pipe cannot be replaced by a rename: written in place.
        if (S_ISDIR(st.st_mode)) return Fail("\"" + target_ + "\" is a folder", EISDIR);
        write_path_ = target_;
        fd_ = ::open(write_path_.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
        if (fd_ < 0) return Fail("\"" + target_ + "\" cannot be opened for writing", errno);
        open_ = true;
        return true;
    }

    const size_t slash = target_.rfind('/');
    folder_ = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    const std::string folderShown = folder_.empty() ? std::string(".") : folder_;

    // Left-overs of killed saves go first (a named file lives only between
    // link and rename when unnamed files work, always where they do not).
    RemoveStaleTemporaries(folder_);
    if (g_unnamedAllowed) {
        fd_ = ::open(folderShown.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            keep_fd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
            if (keep_fd_ < 0) {
                const int err = errno;
                ::close(fd_);
                fd_ = -1;
                return Fail("A new file cannot be created in the folder \"" + folderShown + "\"", err);
            }
            unnamed_ = true;
            open_ = true;
            return true;
        }
    }

    // The file system has no unnamed files: a hidden name beside the target.
    int err = 0;
    for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
        write_path_ = TempName(folder_, name, attempt);
        fd_ = ::open(write_path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        err = errno;
        if (fd_ < 0 && err != EEXIST) break;
    }
    // A regular file is never truncated in place: a failure there would lose it.
    if (fd_ < 0) return Fail("A new file cannot be created in the folder \"" + folderShown + "\"", err);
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
    if (special_) {
        open_ = false;
        return true;
    }
    const std::string name = target_.substr(folder_.size());
    if (unnamed_) {
        // The unnamed file gets a hidden name first (a link cannot replace an
        // existing file), which is then renamed over the target.
        if (target_exists_) ::fchmod(keep_fd_, target_mode_);
        const std::string proc = "/proc/self/fd/" + std::to_string(keep_fd_);
        int err = 0;
        bool linked = false;
        for (int attempt = 0; attempt < 16 && !linked; ++attempt) {
            write_path_ = TempName(folder_, name, attempt);
            linked = ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, write_path_.c_str(), AT_SYMLINK_FOLLOW) == 0;
            // Without /proc the descriptor itself (needs the privilege to do so).
            if (!linked && errno == ENOENT)
                linked = ::linkat(keep_fd_, "", AT_FDCWD, write_path_.c_str(), AT_EMPTY_PATH) == 0;
            err = errno;
            if (!linked && err != EEXIST) break;
        }
        ::close(keep_fd_);
        keep_fd_ = -1;
        if (!linked) {
            open_ = false;
            return Fail("The written file cannot be given its name \"" + target_ + "\"", err);
        }
    } else if (target_exists_) {
        ::chmod(write_path_.c_str(), target_mode_);
    }
    if (::rename(write_path_.c_str(), target_.c_str()) != 0) {
        const int err = errno;
        ::unlink(write_path_.c_str());
        open_ = false;
        return Fail("The written file cannot replace \"" + target_ + "\"", err);
    }
    open_ = false;
    return true;
}

void ReplacingFile::Abort() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (keep_fd_ >= 0) {
        ::close(keep_fd_);
        keep_fd_ = -1;
    }
    // An unnamed file vanishes with its last descriptor.
    if (open_ && !special_ && !unnamed_) ::unlink(write_path_.c_str());
    open_ = false;
}

}  // namespace pv::fileio
