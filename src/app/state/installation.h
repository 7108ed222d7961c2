// Installing the program for the user who runs it, without administrator
// rights: a copy of the program in a folder of the user's choice, an entry in
// the applications menu (and, if asked, on the desktop) with its icon and the
// picture types it opens, the installation marker, and a manifest of every
// file and folder written, which `pictavio --uninstall` removes again.
// Also the program copy of the "Make a copy of this program" menu.
#pragma once

#include <string>
#include <vector>

namespace pv::app {

// Where things go. The defaults follow the XDG rules for the user.
struct InstallPlan {
    std::string source;            // the program file to install (the running one)
    std::string program_folder;    // gets bin/pictavio and the icon
    std::string data_folder;       // marker and manifest (the program's data folder)
    std::string applications_folder;  // the menu entry
    std::string desktop_folder;    // empty: no desktop entry
};

struct InstallResult {
    bool ok = false;
    std::string message;        // what failed, for the user
    std::string program;        // the installed program file
    std::vector<std::string> written;  // every file written, in order
};

// The program folder proposed first: <data folder>/program.
std::string DefaultProgramFolder();
// The folder a chosen base folder installs into: <base>/Pictavio Image Editor.
std::string ProgramFolderIn(const std::string& base);
// The plan for this user: the running program, the default folders, and the
// desktop folder when `desktop` is set.
InstallPlan DefaultInstallPlan(const std::string& program_folder, bool desktop);

// Copies, writes the entries, the marker and the manifest. A failure removes
// what was written so far and says why.
InstallResult InstallProgram(const InstallPlan& plan);

// Removes exactly what the manifest in `data_folder` lists (files, then the
// folders the installation made, when empty), the manifest and the marker.
// False with a message when there is no installation or something stayed.
bool UninstallProgram(const std::string& data_folder, std::string* message);

// The manifest's name in the data folder.
inline constexpr char kInstallManifestName[] = "install.manifest";

// The text of the .desktop entry for the installed program and icon. Paths
// are quoted and escaped as the desktop entry format wants them.
std::string DesktopEntryText(const std::string& program, const std::string& icon);
// A path as one quoted argument of an Exec= value (before the value escapes).
std::string DesktopExecArgument(const std::string& path);
// The picture types the program opens, as MIME types.
const std::vector<std::string>& OpenedMimeTypes();

// Copies a program file, keeping its run bits; replaces `to`. False with
// errno's text in `error`.
bool CopyProgramFile(const std::string& from, const std::string& to, std::string* error);

}  // namespace pv::app
