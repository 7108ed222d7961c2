// Recovering the work of a copy of the editor that did not exit (a crash, a
// kill, a power cut of the session): its private temporary folder still holds
// the undo file and the backup of the opened image.
//
// Each copy stamps its folder with its process id and start time ("owner"),
// and the undo store keeps a small pointer file ("recovery") naming the slot
// of the current, fully written state. A folder whose owner process is gone
// (or whose id now belongs to a process started at another time) is a dead
// copy's; a folder without a stamp, of another user, or of a running copy is
// never touched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "document/image.h"

namespace pv::inline document {

inline constexpr char kOwnerStampFile[] = "owner";
inline constexpr char kRecoveryPointerFile[] = "recovery";
inline constexpr char kRecoveryDocumentFile[] = "document";

// Writes this process's stamp into its private folder. False on failure.
bool WriteOwnerStamp(const std::string& folder);
// Records the path of the document being edited (for the recovered title).
bool WriteRecoveryDocument(const std::string& folder, const std::string& path);
// Records the current state: its slot offset in the undo file (-1 for the
// backup of the opened image) and its size. Written beside and renamed, so a
// reader sees the old or the new pointer, never half of one.
bool WriteRecoveryPointer(const std::string& folder, int64_t location, int width, int height);

// True when the stamp in `folder` names a process that is still running
// (or cannot be judged: no stamp, unreadable stamp).
bool OwnerAlive(const std::string& folder);

// The folders under `base` (the temporary folder) named `prefix`XXXXXX, owned
// by this user, not symbolic links, other than `own`, whose owner is gone and
// which hold a recovery pointer; newest first.
std::vector<std::string> FindDeadCopyFolders(const std::string& base, const std::string& prefix,
                                             const std::string& own);

struct RecoveredState {
    WorkImage image;
    std::string document_path;  // empty when unknown
};

// Reads the state the pointer names. False with `why` set when the pointer,
// the undo file or the backup file is missing, damaged or of another size.
bool ReadRecoveredState(const std::string& folder, RecoveredState& out, std::string& why);

// Removes a dead copy's folder and everything in it. Refuses (false) a folder
// whose owner is alive.
bool RemoveDeadCopyFolder(const std::string& folder);

}  // namespace pv::document
