// The recent-file list and its file "init.dat" (beside the settings, in
// ~/.config/pictavio/ unless $XDG_CONFIG_HOME says otherwise).
//
// Up to ten entries, entry 0 the most recent; each a path and the raw flag of
// the file. "init.dat" is exactly 20,520 bytes: ten path buffers of 2,048
// bytes (NUL-terminated text; an unused buffer starts with NUL) followed by
// ten 32-bit little-endian values. A file of any other size is deleted at
// Load and format_changed_notice is set: the editor then shows
// kRecentFormatChangedText (caption kRecentFormatChangedCaption) once.
//
// Add writes the file in full (through a temporary file renamed over it),
// unless writing is switched off (UninstalledMode). Building the Recent Files
// submenu from the entries is the editor's (commands 3601 + position).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace pv::app {

inline constexpr int kRecentFileCount = 10;
inline constexpr size_t kRecentPathBytes = 2048;
inline constexpr size_t kInitDatBytes = kRecentFileCount * (kRecentPathBytes + 4);  // 20,520
inline constexpr int kRecentFileFirstCommand = 3601;
inline constexpr char kInitDatName[] = "init.dat";

inline constexpr char kRecentFormatChangedCaption[] = "Recent File List has changed";
inline constexpr char kRecentFormatChangedText[] =
    "The recent file list format has changed.  The current recent file list was incompatible and has been "
    "deleted.\n\nSorry for the inconvenience.";
inline constexpr char kNoRecentFilesText[] = "There are no Recent Files";

class RecentFiles {
public:
    // The list kept in ConfigDir()/init.dat.
    RecentFiles();
    // The list kept in folder/init.dat.
    explicit RecentFiles(std::string folder);

    // Clears the list and reads "init.dat". A file of the wrong size is
    // deleted and format_changed_notice set. False when there was no file to
    // read (a missing file is not a format change).
    bool Load();
    // Writes "init.dat" in full. False when it could not be written (callers
    // may ignore it) or writing is switched off.
    bool Save();
    // Moves path to the top (removing an earlier entry of the same path,
    // compared exactly), dropping the tenth entry when the list is full, and
    // saves. Paths that do not fit a buffer (2,047 bytes) are not added.
    void Add(const std::string& path, bool raw);

    int size() const;                   // number of non-empty entries
    std::string Path(int i) const;      // "" for an empty or invalid position
    bool Raw(int i) const;
    void Clear();

    // Off in UninstalledMode: neither Load nor Save nor Add touch the disk.
    void SetWriteEnabled(bool on) { write_enabled_ = on; }
    const std::string& FilePath() const { return file_; }

    bool format_changed_notice = false;

private:
    struct Entry {
        std::string path;
        int32_t value = 0;
    };
    std::array<Entry, kRecentFileCount> entries_;
    std::string folder_;
    std::string file_;
    bool write_enabled_ = true;
};

}  // namespace pv::app
