// Where the program keeps its files, the private temp folder, exclusive file
// creation and the executable's own path.
#pragma once

#include <string>

namespace pv::platform {

// The program's folders after the XDG base-directory rules: $XDG_CONFIG_HOME,
// $XDG_CACHE_HOME, $XDG_DATA_HOME when set to an absolute path, otherwise
// ~/.config, ~/.cache, ~/.local/share; each followed by "/pictavio". The
// folders are not created here (EnsureDirectory).
std::string HomeDir();
std::string ConfigDir();
std::string CacheDir();
std::string DataDir();

// The user's pictures folder: XDG_PICTURES_DIR of user-dirs.dirs in the
// configuration folder, else ~/Pictures. It may not exist.
std::string PicturesDir();

// Creates the folder and its missing parents (new ones with mode). True when
// it exists as a folder afterwards.
bool EnsureDirectory(const std::string& path, unsigned mode = 0700);

// A new folder only this user can enter (mode 0700), made with mkdtemp under
// $TMPDIR (or /tmp when unset or not absolute): "<tmp>/<prefix>XXXXXX".
// Empty on failure.
std::string MakePrivateTempDir(const std::string& prefix = "pictavio-");
// The process's own private temp folder, made on first use and kept for the
// run; empty when it cannot be made.
const std::string& PrivateTempDir();
// Removes the process's private temp folder with its contents (at exit).
void RemovePrivateTempDir();

// Creates a new file that must not exist yet (O_CREAT | O_EXCL, no symlink
// followed), opened for writing. Returns the descriptor, -1 on failure (errno set).
int CreateFileExclusive(const std::string& path, unsigned mode = 0600);

// Absolute path of the running executable (/proc/self/exe); empty when unknown.
std::string ExecutablePath();

}  // namespace pv::platform
