// Saving so that a failed save leaves the old file as it was: the data goes
// to a new file beside the target, which is renamed over the target only when
// every write succeeded. A target that is not a regular file (a device, a
// pipe) is written in place and never removed; a symbolic link is followed so
// the file it names is replaced, not the link.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace pv {

class ReplacingFile {
public:
    ReplacingFile() = default;
    ~ReplacingFile() { Abort(); }
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates the file to write. False (errno set) when neither a file beside
    // the target nor the target itself can be created.
    bool Open(const std::string& path);
    // The descriptor to write to; the caller owns and closes it.
    int TakeDescriptor();
    // The same as a stdio stream ("wb"); the caller closes it. Null on failure.
    std::FILE* TakeStream();
    // Puts the written file in place (keeping an existing target's mode).
    // False (errno set) when that fails; what was written is then removed.
    bool Commit();
    // Removes what was written (never a special target). Safe to call twice.
    void Abort();

private:
    std::string target_;
    std::string writePath_;
    int fd_ = -1;
    bool open_ = false;
    bool special_ = false;
    bool viaTemp_ = false;
    bool targetExists_ = false;
    mode_t targetMode_ = 0;
};

}  // namespace pv
