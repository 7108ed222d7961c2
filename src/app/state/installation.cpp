/*
 * Installs the program for the current user and removes it again. InstallProgram follows an
 * InstallPlan: it makes the bin folder, copies the running executable with CopyProgramFile, then
 * writes the icon, the menu entry from DesktopEntryText, an optional desktop copy, the marker and,
 * last, a manifest. Each folder and file it makes is recorded in a Written, which becomes the
 * manifest on success or is undone in reverse on any failure. UninstallProgram reads the manifest
 * back through UnescapeLine and deletes only the absolute paths it lists.
 */
#include "app/state/installation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/sys/paths.h"

namespace pv::app {
namespace {

// UninstallProgram refuses a manifest whose first line is not exactly this.
constexpr char kManifestHeader[] = "pictavio-install-manifest 1";
constexpr char kEntryName[] = "pictavio.desktop";
constexpr char kProgramName[] = "pictavio";
constexpr char kIconName[] = "pictavio.svg";

// The program's icon: a photograph's frame with a mountain and a sun.
constexpr char kIconSvg[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">\n"
    "  <rect x=\"4\" y=\"8\" width=\"56\" height=\"48\" rx=\"6\" fill=\"#222634\" stroke=\"#6c8dc4\" "
    "stroke-width=\"3\"/>\n"
    "  <circle cx=\"44\" cy=\"22\" r=\"6\" fill=\"#dcdc80\"/>\n"
    "  <path d=\"M8 50 L24 28 L34 40 L40 33 L56 50 Z\" fill=\"#6c8dc4\"/>\n"
    "</svg>\n";

// Reads errno as it stands at the call, so it must be taken before later calls overwrite it.
std::string Errno() { return std::strerror(errno); }

// One line of the manifest: backslashes and line ends escaped.
std::string EscapeLine(const std::string& s) {
    std::string out;
    // Keeps each path on one manifest line: a line end inside a path is written as backslash and
    // n, and a backslash is doubled.
    for (char c : s) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

// Reverses EscapeLine. A backslash takes the next character, turning n and r into line ends and
// anything else, such as a second backslash, into itself. A lone backslash at the very end is
// kept.
std::string UnescapeLine(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char n = s[++i];
        out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    }
    return out;
}

// A value of the desktop entry format: backslash, line ends and tabs escaped.
std::string DesktopValue(const std::string& s) {
    // Of the spaces, only one in first place becomes \s, because a space right after the = is not
    // read as part of the value.
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    if (!out.empty() && out[0] == ' ') out = "\\s" + out.substr(1);
    return out;
}

bool IsFolder(const std::string& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Uses lstat, unlike IsFolder's stat, so a link whose target is gone still counts as existing.
bool Exists(const std::string& p) {
    struct stat st{};
    return ::lstat(p.c_str(), &st) == 0;
}

// What the installation wrote so far, kept for the manifest and for undoing
// a failed installation.
struct Written {
    std::vector<std::string> folders;  // made by us, outermost first
    // Files written, in order. InstallProgram pushes the program copy here by hand, because
    // CopyProgramFile is not a member.
    std::vector<std::string> files;

    // Makes the folder and its missing parents, remembering the new ones.
    bool MakeFolder(const std::string& path, std::string* error) {
        if (path.empty() || path[0] != '/') {
            *error = "The folder \"" + path + "\" is not an absolute path.";
            return false;
        }
        // Walks the path one slash at a time. For /a/b it checks /a and then the whole path, since
        // find returns npos, substr(0, npos) is all of it, and that also ends the loop. Only the
        // missing folders are made and recorded.
        size_t pos = 0;
        while (pos != std::string::npos) {
            pos = path.find('/', pos + 1);
            const std::string partial = path.substr(0, pos);
            if (partial.empty() || IsFolder(partial)) continue;
            // Folders made before a failure stay in `folders`, so the caller's Undo removes them.
            if (::mkdir(partial.c_str(), 0755) != 0) {
                *error = "The folder \"" + partial + "\" could not be made: " + Errno();
                return false;
            }
            folders.push_back(partial);
        }
        return true;
    }

    // Writes path.new and renames it over path, so an existing file is replaced whole or not at
    // all. fchmod sets the mode exactly, because open's mode is reduced by the umask and applies
    // only to a new file.
    bool WriteFile(const std::string& path, const std::string& text, mode_t mode, std::string* error) {
        const std::string temp = path + ".new";
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
        bool ok = fd >= 0;
        if (ok) {
            ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
            // Each step runs even after an earlier one failed, so the descriptor is closed either
            // way.
            ok = ::fchmod(fd, mode) == 0 && ok;
            ok = ::close(fd) == 0 && ok;
        }
        if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
        // On failure the path is not recorded, so Undo leaves it alone.
        if (!ok) {
            *error = "\"" + path + "\" could not be written: " + Errno();
            ::unlink(temp.c_str());
            return false;
        }
        files.push_back(path);
        return true;
    }

    // Runs the reverse of recording order: files first, then folders innermost first. rmdir keeps
    // any folder that is not empty, and results are ignored.
    void Undo() {
        for (auto it = files.rbegin(); it != files.rend(); ++it) ::unlink(it->c_str());
        for (auto it = folders.rbegin(); it != folders.rend(); ++it) ::rmdir(it->c_str());
        files.clear();
        folders.clear();
    }
};

std::string HomeFolder() { return platform::HomeDir(); }

// The variable counts only when it holds an absolute path. Trailing slashes are dropped but a lone
// / is kept, so /data// gives /data.
std::string XdgBase(const char* var, const char* fallback) {
    const char* v = std::getenv(var);
    std::string base = (v && v[0] == '/') ? std::string(v) : HomeFolder() + "/" + fallback;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base;
}

// The desktop folder: XDG_DESKTOP_DIR of user-dirs.dirs, else ~/Desktop.
std::string DesktopFolder() {
    // A line such as XDG_DESKTOP_DIR="$HOME/Desk" gives <home>/Desk. A value that is still not
    // absolute is passed over, and a missing file reads as no lines.
    std::ifstream in(XdgBase("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DESKTOP_DIR=\"";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) != 0) continue;
        const size_t end = line.find('"', key.size());
        if (end == std::string::npos) continue;
        std::string v = line.substr(key.size(), end - key.size());
        if (v.rfind("$HOME", 0) == 0) v = HomeFolder() + v.substr(5);
        if (!v.empty() && v[0] == '/') return v;
    }
    return HomeFolder() + "/Desktop";
}

}  // namespace

// Built once, on the first call.
const std::vector<std::string>& OpenedMimeTypes() {
    static const std::vector<std::string> types = {
        "image/jpeg",          "image/tiff",           "image/bmp",           "image/x-bmp",
        "image/x-adobe-dng",   "image/x-canon-cr2",    "image/x-canon-cr3",   "image/x-canon-crw",
        "image/x-nikon-nef",   "image/x-nikon-nrw",    "image/x-sony-arw",    "image/x-sony-sr2",
        "image/x-sony-srf",    "image/x-olympus-orf",  "image/x-fuji-raf",    "image/x-pentax-pef",
        "image/x-samsung-srw", "image/x-panasonic-rw2", "image/x-minolta-mrw", "image/x-kodak-dcr",
        "image/x-kodak-kdc",   "image/x-kodak-k25",    "image/x-sigma-x3f",   "image/x-epson-erf",
    };
    return types;
}

std::string DesktopExecArgument(const std::string& path) {
    // Always quoted; inside the quotes ", `, $ and \ take a backslash, and a
    // field code's % is doubled.
    std::string out = "\"";
    // Example: /p/a$b 50% becomes "/p/a\$b 50%%". DesktopEntryText then runs DesktopValue over it,
    // which doubles that backslash again.
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return out + "\"";
}

std::string DesktopEntryText(const std::string& program, const std::string& icon) {
    std::string mime;
    for (const std::string& t : OpenedMimeTypes()) mime += t + ";";
    std::ostringstream s;
    // The program path is quoted first and then escaped as a value, so the quoting's backslashes
    // are written as two.
    s << "[Desktop Entry]\n"
      << "Type=Application\n"
      << "Version=1.4\n"
      << "Name=Pictavio Image Editor\n"
      << "GenericName=Photo Editor\n"
      << "Comment=Edit photographs in 16 bits per channel\n"
      << "Exec=" << DesktopValue(DesktopExecArgument(program) + " %f") << "\n"
      << "Icon=" << DesktopValue(icon) << "\n"
      << "Terminal=false\n"
      << "StartupNotify=true\n"
      << "Categories=Graphics;2DGraphics;RasterGraphics;Photography;\n"
      << "MimeType=" << mime << "\n";
    return s.str();
}

std::string DefaultProgramFolder() { return platform::DataDir() + "/program"; }

// Trailing slashes are dropped, so /opt/ and /opt give the same folder.
std::string ProgramFolderIn(const std::string& base) {
    std::string b = base;
    while (b.size() > 1 && b.back() == '/') b.pop_back();
    return b + "/Pictavio Image Editor";
}

// Without `desktop` the desktop folder stays empty, and InstallProgram then writes no desktop
// entry.
InstallPlan DefaultInstallPlan(const std::string& program_folder, bool desktop) {
    InstallPlan p;
    p.source = platform::ExecutablePath();
    p.program_folder = program_folder;
    p.data_folder = platform::DataDir();
    p.applications_folder = XdgBase("XDG_DATA_HOME", ".local/share") + "/applications";
    if (desktop) p.desktop_folder = DesktopFolder();
    return p;
}

bool CopyProgramFile(const std::string& from, const std::string& to, std::string* error) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *error = "\"" + from + "\" could not be read: " + Errno();
        return false;
    }
    struct stat st{};
    ::fstat(in, &st);
    // The copy keeps the source's permission bits and always gets owner read and write: 0555 gives
    // 0755.
    const mode_t mode = (st.st_mode & 0777) | S_IRUSR | S_IWUSR;
    // Written beside the target and renamed over it: a running copy of the
    // program at the target is not disturbed, and a failed copy leaves
    // nothing half written.
    const std::string temp = to + ".partial";
    // Created 0600 and given the final mode only after all the data is in.
    const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        *error = "\"" + to + "\" could not be written: " + Errno();
        ::close(in);
        return false;
    }
    // Copies in 1 MiB reads. A read or write interrupted by a signal (EINTR) is retried, and a
    // short write goes on from where it stopped. A read of 0 ends the copy with success.
    std::vector<char> buf(1 << 20);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buf.data() + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    if (ok) ok = ::fchmod(out, mode) == 0;
    if (ok) ok = ::fsync(out) == 0;
    // Keeps errno from before the closes; if errno reads 0 at the failure check below, this saved
    // value is used for the message.
    const int saved = errno;
    ok = ::close(out) == 0 && ok;
    ::close(in);
    if (ok) ok = ::rename(temp.c_str(), to.c_str()) == 0;
    // `to` is only ever changed by the successful rename, so a failure leaves it as it was.
    if (!ok) {
        if (!errno) errno = saved;
        *error = "\"" + to + "\" could not be written: " + Errno();
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

InstallResult InstallProgram(const InstallPlan& plan) {
    InstallResult r;
    Written w;
    std::string error;
    // Every failure goes through here: what was written so far is undone and r carries the reason.
    auto fail = [&](const std::string& why) {
        w.Undo();
        r.ok = false;
        r.message = "Pictavio Image Editor could not be installed.\n\n" + why;
        return r;
    };
    for (const std::string* p : {&plan.program_folder, &plan.data_folder, &plan.applications_folder,
                                 &plan.desktop_folder}) {
        // A line end in a folder name could not be written into the menu entry.
        if (p->find_first_of("\n\r") != std::string::npos) return fail("A folder name holds a line break.");
    }
    if (plan.source.empty()) return fail("The program file could not be found.");

    // The manifest is written last so that it can list everything before it.
    const std::string bin = plan.program_folder + "/bin";
    r.program = bin + "/" + kProgramName;
    const std::string icon = plan.program_folder + "/" + kIconName;
    if (!w.MakeFolder(bin, &error)) return fail(error);
    // A file or link already at the target is removed first; a folder there stays and makes the
    // rename fail.
    if (Exists(r.program) && !IsFolder(r.program)) ::unlink(r.program.c_str());
    if (!CopyProgramFile(plan.source, r.program, &error)) return fail(error);
    w.files.push_back(r.program);
    if (!w.WriteFile(icon, kIconSvg, 0644, &error)) return fail(error);

    const std::string entry = DesktopEntryText(r.program, icon);
    if (!w.MakeFolder(plan.applications_folder, &error)) return fail(error);
    if (!w.WriteFile(plan.applications_folder + "/" + kEntryName, entry, 0644, &error)) return fail(error);
    if (!plan.desktop_folder.empty()) {
        // Launchers on the desktop must be executable to be trusted.
        if (!w.MakeFolder(plan.desktop_folder, &error)) return fail(error);
        if (!w.WriteFile(plan.desktop_folder + "/" + kEntryName, entry, 0755, &error)) return fail(error);
    }

    if (!w.MakeFolder(plan.data_folder, &error)) return fail(error);
    if (!w.WriteFile(plan.data_folder + "/installed", "installed\n", 0644, &error)) return fail(error);

    // The manifest holds a D line for each folder in creation order, then an F line for each file
    // in write order. It does not list itself, so UninstallProgram removes it separately.
    std::string manifest = std::string(kManifestHeader) + "\n";
    for (const std::string& f : w.folders) manifest += "D " + EscapeLine(f) + "\n";
    for (const std::string& f : w.files) manifest += "F " + EscapeLine(f) + "\n";
    const std::string manifest_path = plan.data_folder + "/" + kInstallManifestName;
    if (!w.WriteFile(manifest_path, manifest, 0644, &error)) return fail(error);
    r.written = w.files;
    r.ok = true;
    return r;
}

bool UninstallProgram(const std::string& data_folder, std::string* message) {
    const std::string manifest_path = data_folder + "/" + kInstallManifestName;
    std::ifstream in(manifest_path);
    std::string line;
    // A missing manifest, or one with a different first line, means nothing is deleted.
    if (!in || !std::getline(in, line) || line != kManifestHeader) {
        *message = "Pictavio Image Editor is not installed for this user (no installation record in " + data_folder +
                   ").";
        return false;
    }
    std::vector<std::string> files, folders;
    while (std::getline(in, line)) {
        // A line needs a type letter, a space and a path. Lines with letters other than F and D
        // are ignored.
        if (line.size() < 3 || line[1] != ' ') continue;
        const std::string path = UnescapeLine(line.substr(2));
        // Only absolute paths without ".." steps are taken from the record.
        if (path.empty() || path[0] != '/' || path.find("/../") != std::string::npos ||
            (path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0))
            continue;
        if (line[0] == 'F') files.push_back(path);
        else if (line[0] == 'D') folders.push_back(path);
    }
    in.close();
    std::vector<std::string> stayed;
    // A listed file that is already gone is not reported. One that is now a folder, or that unlink
    // refuses, is reported as staying.
    for (const std::string& f : files) {
        struct stat st{};
        if (::lstat(f.c_str(), &st) != 0) continue;  // already gone
        if (S_ISDIR(st.st_mode) || ::unlink(f.c_str()) != 0) stayed.push_back(f);
    }
    ::unlink(manifest_path.c_str());
    ::unlink((data_folder + "/installed").c_str());
    // Folders the installation made, innermost first; one the user has put
    // something into stays.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) ::rmdir(it->c_str());
    ::rmdir(data_folder.c_str());
    // Folders that could not be removed are not reported.
    if (!stayed.empty()) {
        *message = "Pictavio Image Editor was removed, but these files could not be deleted:";
        for (const std::string& f : stayed) *message += "\n" + f;
        return false;
    }
    *message = "Pictavio Image Editor was removed for this user.";
    return true;
}

}  // namespace pv::app
