/*
 * Keeps the ten-entry recent-file list in memory and in its fixed-size file. Load reads the file
 * into entries_, checks its size and packs the non-empty entries to the front. Add reorders
 * entries_ and calls Save, which rebuilds the whole byte image and hands it to the platform's
 * atomic write.
 */
#include "app/state/recent_files.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/sys/paths.h"
#include "platform/sys/settings_store.h"

namespace pv::app {

RecentFiles::RecentFiles() : RecentFiles(platform::ConfigDir()) {}

RecentFiles::RecentFiles(std::string folder) : folder_(std::move(folder)), file_(folder_ + "/" + kInitDatName) {}

void RecentFiles::Clear() {
    for (Entry& e : entries_) e = Entry{};
}

bool RecentFiles::Load() {
    Clear();
    if (!write_enabled_) return false;
    FILE* f = std::fopen(file_.c_str(), "rb");
    if (!f) return false;
    // One byte more than the format is read, so a longer file also shows up as a size mismatch.
    std::vector<uint8_t> data(kInitDatBytes + 1);
    const size_t got = std::fread(data.data(), 1, data.size(), f);
    const bool error = std::ferror(f) != 0;
    std::fclose(f);
    if (error) return false;
    if (got != kInitDatBytes) {
        ::unlink(file_.c_str());
        format_changed_notice = true;
        return false;
    }
    for (int i = 0; i < kRecentFileCount; ++i) {
        const char* buf = reinterpret_cast<const char*>(data.data() + size_t(i) * kRecentPathBytes);
        // strnlen stops at 2,047, so a buffer with no NUL is cut there instead of running into the
        // next one.
        entries_[size_t(i)].path.assign(buf, strnlen(buf, kRecentPathBytes - 1));
        // Values start at byte 20,480. Entry 3's value is bytes 20,492 to 20,495, lowest byte
        // first.
        const uint8_t* v = data.data() + kRecentFileCount * kRecentPathBytes + size_t(i) * 4;
        entries_[size_t(i)].value = int32_t(uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16 |
                                            uint32_t(v[3]) << 24);
    }
    // Entries follow one another from position 0: close any gaps.
    int next = 0;
    // Example: paths at positions 0, 2 and 5 move, with their values, to 0, 1 and 2.
    for (int i = 0; i < kRecentFileCount; ++i) {
        if (entries_[size_t(i)].path.empty()) continue;
        if (i != next) entries_[size_t(next)] = std::move(entries_[size_t(i)]);
        ++next;
    }
    for (int i = next; i < kRecentFileCount; ++i) entries_[size_t(i)] = Entry{};
    return true;
}

bool RecentFiles::Save() {
    if (!write_enabled_ || folder_.empty()) return false;
    // Starts all zero, so every buffer ends with at least one NUL.
    std::string data(kInitDatBytes, '\0');
    for (int i = 0; i < kRecentFileCount; ++i) {
        const std::string& p = entries_[size_t(i)].path;
        std::memcpy(&data[size_t(i) * kRecentPathBytes], p.data(), std::min(p.size(), kRecentPathBytes - 1));
        const uint32_t v = uint32_t(entries_[size_t(i)].value);
        char* out = &data[kRecentFileCount * kRecentPathBytes + size_t(i) * 4];
        out[0] = char(v & 255);
        out[1] = char((v >> 8) & 255);
        out[2] = char((v >> 16) & 255);
        out[3] = char((v >> 24) & 255);
    }
    if (!platform::EnsureDirectory(folder_, 0700)) return false;
    return platform::WriteFileAtomically(file_, data);
}

void RecentFiles::Add(const std::string& path, bool raw) {
    // A path that does not fit its buffer would come back cut short.
    if (path.empty() || path.size() > kRecentPathBytes - 1 || path.find('\0') != std::string::npos) return;
    // Example: with [A, B, C], adding B first removes it to give [A, C], then shifts the list down
    // and puts B on top: [B, A, C].
    for (int n = 0; n < kRecentFileCount; ++n) {
        if (entries_[size_t(n)].path == path) {
            for (int j = n; j + 1 < kRecentFileCount; ++j) entries_[size_t(j)] = entries_[size_t(j + 1)];
            entries_[kRecentFileCount - 1] = Entry{};
            break;
        }
    }
    for (int j = kRecentFileCount - 1; j > 0; --j) entries_[size_t(j)] = entries_[size_t(j - 1)];
    entries_[0] = Entry{path, raw ? 1 : 0};
    Save();
}

int RecentFiles::size() const {
    int n = 0;
    for (const Entry& e : entries_)
        if (!e.path.empty()) ++n;
    return n;
}

std::string RecentFiles::Path(int i) const {
    if (i < 0 || i >= kRecentFileCount) return {};
    return entries_[size_t(i)].path;
}

bool RecentFiles::Raw(int i) const {
    if (i < 0 || i >= kRecentFileCount) return false;
    return entries_[size_t(i)].value != 0;
}

}  // namespace pv::app
