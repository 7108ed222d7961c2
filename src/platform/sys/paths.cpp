/*
 * Resolves the program's folders from environment variables, falling back on the home folder, and
 * offers helpers to create folders, a private temp folder, exclusive files and the executable's
 * own path. HomeDir is the root that every XDG fallback and PicturesDir build on. PrivateTempDir
 * makes its folder once under a mutex, and RemovePrivateTempDir deletes it and lets the next call
 * make a new one.
 */
#include "platform/sys/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <filesystem>
#include <vector>

namespace pv::platform {

namespace {

const char kAppFolder[] = "pictavio";

std::string EnvAbsolute(const char* name) {
    const char* v = getenv(name);
    // Relative values are invalid under the base-directory rules and ignored.
    if (v && v[0] == '/') return v;
    return {};
}

std::string XdgDir(const char* var, const char* fallback) {
    std::string base = EnvAbsolute(var);
    if (base.empty()) base = HomeDir() + "/" + fallback;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // Example: XDG_CONFIG_HOME="/x/cfg//" is trimmed to "/x/cfg" and gives "/x/cfg/pictavio"; when
    // it is unset the result is "<home>/.config/pictavio". A base of "/" is kept whole and gives
    // "//pictavio".
    return base + "/" + kAppFolder;
}

}  // namespace

std::string HomeDir() {
    std::string home = EnvAbsolute("HOME");
    if (!home.empty()) return home;
    struct passwd pw;
    struct passwd* result = nullptr;
    std::vector<char> buf(16384);
    // The 16384-byte buffer is fixed. When the entry does not fit, getpwuid_r fails and the code
    // falls through to "/tmp".
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return "/tmp";
}

std::string ConfigDir() { return XdgDir("XDG_CONFIG_HOME", ".config"); }
std::string CacheDir() { return XdgDir("XDG_CACHE_HOME", ".cache"); }
std::string DataDir() { return XdgDir("XDG_DATA_HOME", ".local/share"); }

std::string PicturesDir() {
    const std::string home = HomeDir();
    std::string config = EnvAbsolute("XDG_CONFIG_HOME");
    if (config.empty()) config = home + "/.config";
    // Lines like XDG_PICTURES_DIR="$HOME/Pictures" (absolute or under $HOME).
    if (std::FILE* f = std::fopen((config + "/user-dirs.dirs").c_str(), "r")) {
        char line[4096];
        std::string found;
        // Each valid line replaces the earlier find, so the last valid line in the file wins.
        while (std::fgets(line, sizeof line, f)) {
            std::string l(line);
            const std::string key = "XDG_PICTURES_DIR=\"";
            if (l.rfind(key, 0) != 0) continue;
            const size_t end = l.find('"', key.size());
            if (end == std::string::npos) continue;
            std::string v = l.substr(key.size(), end - key.size());
            // Example: "$HOME/Pictures" becomes "<home>/Pictures". A value that is relative after
            // this step, or that holds "..", is ignored.
            if (v.rfind("$HOME", 0) == 0) v = home + v.substr(5);
            if (!v.empty() && v[0] == '/' && v.find("..") == std::string::npos) found = v;
        }
        std::fclose(f);
        if (!found.empty()) return found;
    }
    return home + "/Pictures";
}

// Makes each prefix ending before a "/" and then the whole path. For "/a/b" it makes "/a" and then
// "/a/b". The first search starts at 1, so a leading "/" never gives an empty prefix.
bool EnsureDirectory(const std::string& path, unsigned mode) {
    if (path.empty()) return false;
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) continue;
        // EEXIST is accepted even when the existing entry is not a folder; the stat below catches
        // that for the last component only.
        if (mkdir(partial.c_str(), mode_t(mode)) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string MakePrivateTempDir(const std::string& prefix) {
    std::string base = EnvAbsolute("TMPDIR");
    if (base.empty()) base = "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // A prefix holding "/" is refused, so the folder is always made directly in the temp base.
    if (prefix.find('/') != std::string::npos) return {};
    std::string tmpl = base + "/" + prefix + "XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    // mkdtemp creates the folder with mode 0700.
    if (!mkdtemp(buf.data())) return {};
    return std::string(buf.data());
}

namespace {
std::mutex g_temp_mutex;
std::string g_temp;
bool g_temp_tried = false;
}  // namespace

const std::string& PrivateTempDir() {
    std::lock_guard<std::mutex> lk(g_temp_mutex);
    // The tried flag means a failed attempt is not repeated until RemovePrivateTempDir resets it.
    // The returned reference points at g_temp, which RemovePrivateTempDir clears.
    if (!g_temp_tried) {
        g_temp_tried = true;
        g_temp = MakePrivateTempDir();
    }
    return g_temp;
}

void RemovePrivateTempDir() {
    std::lock_guard<std::mutex> lk(g_temp_mutex);
    if (!g_temp.empty()) {
        std::error_code ec;
        // Removal errors are caught in ec and ignored.
        std::filesystem::remove_all(g_temp, ec);
    }
    g_temp.clear();
    g_temp_tried = false;
}

int CreateFileExclusive(const std::string& path, unsigned mode) {
    if (path.empty()) {
        // An empty path fails with ENOENT, the errno open itself sets for an empty path.
        errno = ENOENT;
        return -1;
    }
    // O_EXCL with O_CREAT also refuses a symbolic link in the final component.
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode_t(mode));
}

std::string ExecutablePath() {
    std::vector<char> buf(4096);
    for (;;) {
        // readlink writes no terminator. A result that fills the buffer may be cut short, so the
        // buffer doubles from 4096 bytes, up to a last try of 2 MiB.
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        if (size_t(n) < buf.size()) return std::string(buf.data(), size_t(n));
        if (buf.size() > (1u << 20)) return {};
        buf.resize(buf.size() * 2);
    }
}

}  // namespace pv::platform
