// Saving so that a failed or killed save leaves the old file as it was: the
// data goes to a new file in the target's folder, which is put in place of
// the target only when every write succeeded.
//
// The new file is unnamed (O_TMPFILE) where the file system allows it, so a
// writer killed half-way leaves nothing behind; it is given a name only at
// commit. Elsewhere it is a hidden ".<name>.pv<pid>-<n>.tmp" beside the
// target. Every save into a folder first removes such files left there by
// processes of this user that no longer run (and that nothing has touched
// for a minute, so a writer on another machine sharing the folder is spared).
//
// A regular file is never written in place: when its folder refuses a new
// file (no write permission, a read-only mount) the save fails and the old
// file stays as it is. Only a target that cannot be renamed over by nature (a
// device such as /dev/full, a pipe) is written in place; it is never removed.
// A symbolic link is followed so the file it names is replaced, not the link.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace pv::inline fileio {

class ReplacingFile {
public:
    ReplacingFile() = default;
    ~ReplacingFile() { Abort(); }
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates the file to write. False (errno set, Reason() filled) when no
    // new file can be made in the target's folder, or a special target
    // cannot be opened.
    bool Open(const std::string& path);
    // The descriptor to write to; the caller owns and closes it.
    int TakeDescriptor();
    // The same as a stdio stream ("wb"); the caller closes it. Null on failure.
    std::FILE* TakeStream();
    // Puts the written file in place (keeping an existing target's mode).
    // False (errno set, Reason() filled) when that fails; what was written is
    // then removed.
    bool Commit();
    // Removes what was written (never a special target). Safe to call twice.
    void Abort();

    // Why the last Open or Commit failed, in words for the user: what could
    // not be done, where, and the system's reason.
    const std::string& Reason() const { return reason_; }

    // Unnamed files are used where the file system supports them; false makes
    // every save use the named temporary file (the fallback path), true
    // restores the default. Process-wide.
    static void SetUnnamedAllowed(bool allowed);

    // Removes the hidden temporary files of this writer in `folder` (a path
    // ending in "/", or empty for the working folder) whose process no longer
    // runs. Returns how many were removed.
    static int RemoveStaleTemporaries(const std::string& folder);

private:
    bool Fail(const std::string& what, int err);

    std::string target_;
    std::string folder_;
    std::string write_path_;
    std::string reason_;
    int fd_ = -1;       // while the caller has not taken it
    int keep_fd_ = -1;   // an unnamed file's own descriptor, linked at commit
    bool open_ = false;
    bool special_ = false;
    bool unnamed_ = false;
    bool target_exists_ = false;
    mode_t target_mode_ = 0;
};

}  // namespace pv::fileio
