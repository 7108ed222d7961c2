/*
 * Lets a later run recover the last state of a copy whose owner process is gone. While a copy
 * runs, it writes three small files into its folder, each through a renamed ".new" file: an owner
 * stamp (process id and start time), the document path, and a pointer to the last state's location
 * and size. A later copy lists same-prefix folders with dead owners, newest first. It reads the
 * state from the original backup or an undo file slot, and can then delete the folder.
 */
#include "document/recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "document/history_record.h"
#include "document/temp_files.h"

namespace pv::inline document {
namespace {

std::string Join(const std::string& folder, const char* name) { return folder + "/" + name; }

// Field 22 of /proc/<pid>/stat: the start time in clock ticks since boot.
bool ProcessStartTime(long pid, unsigned long long& start) {
    // A missing file leaves the text empty, so no ')' is found and the result is false.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name (field 2) may hold spaces and parentheses: skip to its last ')'.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return false;
    // close + 2 skips the ')' and the space after it, so the stream starts at field 3. The loop
    // then drops fields 3 to 21, and the next read is field 22.
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    for (int i = 3; i < 22; ++i)
        if (!(fields >> f)) return false;
    return bool(fields >> start);
}

bool WriteSmallFile(const std::string& folder, const char* name, const std::string& text) {
    const std::string tmp = Join(folder, name) + ".new";
    ::unlink(tmp.c_str());
    // A stale .new file is removed first because O_EXCL would refuse it. O_EXCL and O_NOFOLLOW
    // keep the open from following a link at that name.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    const bool closed = ::close(fd) == 0;
    // The rename replaces the final name in one step, so a reader never sees a partial file. A
    // short write or a failed close keeps the old file and removes the temporary one.
    if (!ok || !closed || ::rename(tmp.c_str(), Join(folder, name).c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

// Reads at most `max` bytes in one read call, so a longer file is cut. A missing file or a failed
// read gives an empty string.
std::string ReadSmallFile(const std::string& path, size_t max = 64 * 1024) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return {};
    std::string text(max, '\0');
    const ssize_t n = ::read(fd, text.data(), max);
    ::close(fd);
    text.resize(n > 0 ? size_t(n) : 0);
    return text;
}

// A folder of ours: a real folder (not a link), owned by this user.
bool OwnFolder(const std::string& folder) {
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

}  // namespace

bool WriteOwnerStamp(const std::string& folder) {
    unsigned long long start = 0;
    // If /proc cannot be read, the start time stays 0, which OwnerAlive takes as unknown.
    ProcessStartTime(long(::getpid()), start);
    return WriteSmallFile(folder, kOwnerStampFile, std::to_string(long(::getpid())) + " " + std::to_string(start) + "\n");
}

bool WriteRecoveryDocument(const std::string& folder, const std::string& path) {
    return WriteSmallFile(folder, kRecoveryDocumentFile, path);
}

bool WriteRecoveryPointer(const std::string& folder, int64_t location, int width, int height) {
    return WriteSmallFile(folder, kRecoveryPointerFile,
                          "location " + std::to_string(location) + "\nwidth " + std::to_string(width) + "\nheight " +
                              std::to_string(height) + "\n");
}

bool OwnerAlive(const std::string& folder) {
    std::istringstream in(ReadSmallFile(Join(folder, kOwnerStampFile), 256));
    long pid = 0;
    unsigned long long start = 0;
    if (!(in >> pid >> start) || pid <= 0) return true;  // cannot judge: leave it alone
    if (pid == long(::getpid())) return true;
    // Signal 0 only tests the id: ESRCH means there is no such process. Any other failure, such as
    // a process of another user, goes on to the start-time test.
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) return false;
    // The id is taken: by the same process only when it started at the same time.
    unsigned long long now = 0;
    if (!ProcessStartTime(pid, now)) return true;
    // A stamp without a start time trusts the live id. Otherwise a different start time means the
    // id was reused and the owner is gone.
    return start == 0 || now == start;
}

std::vector<std::string> FindDeadCopyFolders(const std::string& base, const std::string& prefix,
                                             const std::string& own) {
    std::vector<std::pair<int64_t, std::string>> found;
    DIR* dir = ::opendir(base.c_str());
    if (!dir) return {};
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        // Only names made of the prefix plus exactly six characters are candidates.
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string folder = base + "/" + name;
        if (folder == own || !OwnFolder(folder)) continue;
        struct stat st {};
        if (::stat(Join(folder, kRecoveryPointerFile).c_str(), &st) != 0) continue;
        if (OwnerAlive(folder)) continue;
        found.emplace_back(int64_t(st.st_mtime), folder);
    }
    ::closedir(dir);
    // Newest pointer first: pointer files modified at times 200 and 100 come out in that order.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> out;
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

bool ReadRecoveredState(const std::string& folder, RecoveredState& out, std::string& why) {
    std::istringstream in(ReadSmallFile(Join(folder, kRecoveryPointerFile), 1024));
    std::string k1, k2, k3;
    int64_t location = 0;
    int width = 0, height = 0;
    if (!(in >> k1 >> location >> k2 >> width >> k3 >> height) || k1 != "location" || k2 != "width" ||
        k3 != "height" || !ImageSizeAcceptable(width, height)) {
        why = "The record of the last state is damaged.";
        return false;
    }
    // The path may come back empty. It is set even when a later step fails, while out.image is
    // replaced only on success.
    out.document_path = ReadSmallFile(Join(folder, kRecoveryDocumentFile), 8192);

    std::string file;
    uint64_t offset = 0;
    if (location == kLocationOriginal) {
        file = Join(folder, OriginalBackupFileName().c_str());
    } else {
        if (location < 0) {
            why = "The record of the last state is damaged.";
            return false;
        }
        // Tries the numbered undo file names in order and takes the first one that is a regular
        // file.
        for (int i = 0; i < kUndoFileNameAttempts && file.empty(); ++i) {
            const std::string candidate = Join(folder, UndoFileName(i).c_str());
            struct stat st {};
            if (::lstat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) file = candidate;
        }
        if (file.empty()) {
            why = "The undo file is missing.";
            return false;
        }
        // The location is the slot's byte offset, and its pixels start 120 bytes after it.
        offset = uint64_t(location);
    }
    UniqueFd fd = OpenForReading(file);
    if (!fd.valid()) {
        why = "The file of the last state cannot be opened: " + ErrnoText(errno);
        return false;
    }
    const FileIo io;
    StoredImageHeader h;
    uint64_t pixelsAt = 0;
    if (location == kLocationOriginal) {
        uint8_t head[kImageFileHeaderBytes];
        if (!ReadAt(io, fd.get(), head, kImageFileHeaderBytes, 0).ok(kImageFileHeaderBytes) ||
            !DecodeImageFileHeader(head, h)) {
            why = "The backup of the opened picture is damaged.";
            return false;
        }
        pixelsAt = kImageFileHeaderBytes;
    } else {
        uint8_t head[kSlotHeaderBytes];
        if (!ReadAt(io, fd.get(), head, kSlotHeaderBytes, offset).ok(kSlotHeaderBytes) || !DecodeSlotHeader(head, h)) {
            why = "The undo file is damaged.";
            return false;
        }
        pixelsAt = offset + kSlotHeaderBytes;
    }
    if (h.width != width || h.height != height) {
        why = "The stored state is not of the recorded size.";
        return false;
    }
    WorkImage img;
    // Allocate throws the tag when memory cannot be had. No zeroing is needed because the read
    // fills every byte.
    img.Allocate(width, height, ErrorTag(Tag::Allocation, "", "Could not allocate Memory"), false);
    if (!ReadAt(io, fd.get(), img.Bytes8(), img.Bytes(), pixelsAt).ok(img.Bytes())) {
        why = "The stored state ends early.";
        return false;
    }
    out.image = std::move(img);
    return true;
}

bool RemoveDeadCopyFolder(const std::string& folder) {
    // Checked again right before deleting, so a folder with a live owner, or one that is no longer
    // this user's real folder, is kept.
    if (!OwnFolder(folder) || OwnerAlive(folder)) return false;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return !ec;
}

}  // namespace pv::document
