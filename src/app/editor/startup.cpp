// Start-up before the editor exists: the command-line copy, the image
// argument and the installation question.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "app/editor/editor.h"
#include "app/state/installation.h"
#include "platform/qt/platform.h"
#include "platform/sys/paths.h"

namespace pv::app {
namespace {

std::string Upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool IsInstallSwitch(const std::string& arg) {
    const std::string u = Upper(arg);
    return u == "INSTALLER" || u == "INSTALL" || u == "INST" || u == "/INSTALL" || u == "--INSTALL";
}

// Asks where to install (the proposed folder, another one, or not at all),
// whether a desktop entry is wanted, and installs. True when installed.
bool RunInstallation() {
    namespace mb = platform::mb;
    namespace answer = platform::answer;
    std::string folder = DefaultProgramFolder();
    int a = answer::Cancel;
    for (;;) {
        a = platform::ShowMessageBox(0,
                                     "Pictavio Image Editor will be installed for you in\n\n" + folder +
                                         "\n\nPress Yes to install it there, No to choose another folder, or "
                                         "Cancel to run it without installing.",
                                     kInstallFolderCaption, mb::YesNoCancel | mb::IconQuestion);
        if (a != answer::No) break;
        std::string chosen;
        if (platform::FolderDialog(0, "Select Installation Directory.", platform::HomeDir(), chosen) &&
            !chosen.empty())
            folder = ProgramFolderIn(chosen);
    }
    if (a != answer::Yes) return false;
    const bool desktop =
        platform::ShowMessageBox(0, "Put a shortcut to Pictavio Image Editor on the desktop as well?",
                                 kInstallPromptCaption, mb::YesNo | mb::IconQuestion) == answer::Yes;
    const InstallResult r = InstallProgram(DefaultInstallPlan(folder, desktop));
    if (!r.ok) {
        platform::ShowMessageBox(0, r.message + "\n\nThe program will run without being installed.",
                                 kInstallPromptCaption, mb::Ok | mb::IconError);
        return false;
    }
    platform::ShowMessageBox(0, kInstalledText + r.program, kInstallPromptCaption, mb::Ok | mb::IconInformation);
    return true;
}

}  // namespace

bool CommandLineAsksInstall(const std::string& upper) {
    for (const char* word : {"INSTALLER", "INSTALL", "INST", "/INSTALL"})
        if (upper.find(word) != std::string::npos) return true;
    return false;
}

std::string InstallMarkerPath() {
    const std::string data = platform::DataDir();
    return data.empty() ? std::string() : data + "/installed";
}

bool InstallMarkerPresent() {
    const std::string path = InstallMarkerPath();
    if (path.empty()) return true;  // no folder to look in: counts as present
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

StartOptions PrepareStart(int argc, char** argv) {
    StartOptions o;
    // The copy searched for the installer switches holds the program path and
    // the switches; the image argument is left out, so that a picture in a
    // folder named "Installs" does not bring up the question on every start.
    std::string line;
    bool switch_given = false;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i] ? argv[i] : "";
        if (i > 0 && IsInstallSwitch(arg)) switch_given = true;
        if (i > 0 && !IsInstallSwitch(arg)) {
            if (o.image_path.empty()) o.image_path = arg;
            continue;
        }
        if (!line.empty()) line += ' ';
        line += arg;
    }
    if (line.size() > 2047) line.resize(2047);
    o.command_line = Upper(line);

    // Only a switch given as an argument of its own asks: the program's own
    // path may hold "inst" anywhere (a user named Kristina, a folder "Installs").
    if (switch_given || !InstallMarkerPresent()) {
        const int answer = platform::ShowMessageBox(0, kInstallPromptText, kInstallPromptCaption,
                                                    platform::mb::YesNoCancel | platform::mb::IconInformation);
        if (answer == platform::answer::Yes) {
            o.installing = true;
            o.uninstalled_mode = !RunInstallation();
        } else if (answer == platform::answer::No) {
            o.uninstalled_mode = true;
        } else {
            o.uninstalled_mode = true;
            o.quit_at_start = true;
        }
    }
    return o;
}

}  // namespace pv::app
