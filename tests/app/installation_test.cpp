// Per-user installation: what is written, how awkward folder names are
// escaped in the menu entry and the manifest, and that uninstalling removes
// exactly what was installed.
#include "app/state/installation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Lists every file and folder below root, recursively, as full path strings, without root itself.
// Comparing a set taken before with one taken after shows exactly what an install or uninstall
// added or left behind.
std::set<std::string> Tree(const fs::path& root) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) out.insert(e.path().string());
    return out;
}

// Reads a whole file into a string. A file that cannot be opened yields an empty string, so a
// later comparison fails rather than throwing.
std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Splits an Exec= value as a launcher does: value escapes first, then the
// quoting rules of the Exec key.
std::vector<std::string> ExecArguments(const std::string& value) {
    // First pass undoes the value escapes. For example, "My\sApps" becomes "My Apps". Any other
    // escaped character stands for itself, so a doubled backslash becomes one. A lone backslash at
    // the very end is copied as it is.
    std::string v;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char n = value[++i];
            v += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
        } else {
            v += value[i];
        }
    }
    // Second pass splits the unescaped text by the quoting rules of the Exec key.
    std::vector<std::string> args;
    std::string cur;
    // `any` records that a quote opened the current argument, so that an empty quoted pair still
    // yields an argument.
    bool quoted = false, any = false;
    for (size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        // A doubled "%" becomes one "%", both inside and outside quotes. A single "%" followed by
        // a letter stays literal, so the field code comes out as the argument "%f".
        if (c == '%' && i + 1 < v.size() && v[i + 1] == '%') {
            cur += '%';
            ++i;
        } else if (quoted) {
            if (c == '\\' && i + 1 < v.size()) cur += v[++i];
            else if (c == '"') quoted = false;
            else cur += c;
        } else if (c == '"') {
            quoted = any = true;
        } else if (c == ' ') {
            // A run of spaces yields no empty arguments, because `cur` is empty and `any` is false
            // after the first space.
            if (any || !cur.empty()) args.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
        }
    }
    // The last argument has no space after it, so it is pushed here.
    if (any || !cur.empty()) args.push_back(cur);
    return args;
}

// Returns what follows the first line starting with "Exec=", or an empty string if there is none.
// rfind at position 0 is a prefix test.
std::string ExecLine(const std::string& entry) {
    std::istringstream in(entry);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Exec=", 0) == 0) return line.substr(5);
    return {};
}

// Each folder name forces a different escape: a space, double quotes, $, a backtick, "%" and a
// backslash, and a real tab. Parsed back, the Exec value must give exactly the program path and
// "%f".
TEST(Installation, ExecArgumentSurvivesAwkwardFolderNames) {
    for (const std::string folder :
         {"/home/u/.local/share/pictavio/program", "/home/u/My Apps/Pictavio Image Editor",
          "/home/u/\"quoted\" $HOME `x` 100%/a\\b", "/home/u/tab\there"}) {
        const std::string program = folder + "/bin/pictavio";
        const std::vector<std::string> args = ExecArguments(ExecLine(pv::app::DesktopEntryText(program, "/i.svg")));
        // Two arguments exactly; a path split at its space would give three.
        ASSERT_EQ(args.size(), 2u) << folder;
        EXPECT_EQ(args[0], program);
        EXPECT_EQ(args[1], "%f");
    }
}

// Each test gets a fresh temporary home. `source` is a small shell script that installing copies.
class InstallationTest : public ::testing::Test {
protected:
    pvtest::TempDir home;
    // Every folder of the plan lies under the temporary home. The desktop folder stays unset when
    // `desktop` is false, so no desktop copy is asked for. It reads `source`, so it must be called
    // after SetUp.
    pv::app::InstallPlan Plan(const std::string& program_folder, bool desktop) {
        pv::app::InstallPlan p;
        p.source = source;
        p.program_folder = program_folder;
        p.data_folder = home.File(".local/share/pictavio");
        p.applications_folder = home.File(".local/share/applications");
        if (desktop) p.desktop_folder = home.File("Desktop");
        return p;
    }
    void SetUp() override {
        source = home.File("source-program");
        // The script is made 0755 so that the checks on the run bit have a bit to keep.
        std::ofstream(source) << "#!/bin/sh\necho pictavio\n";
        ::chmod(source.c_str(), 0755);
    }
    std::string source;
};

TEST_F(InstallationTest, InstallsWhereChosenAndUninstallRemovesExactlyThat) {
    // The user's own file in a folder the installation also uses stays.
    fs::create_directories(home.File(".local/share/applications"));
    // This file exists before the snapshot, so it is part of `before` and must still be there
    // after uninstalling.
    std::ofstream(home.File(".local/share/applications/other.desktop")) << "[Desktop Entry]\n";
    const std::set<std::string> before = Tree(home.path());

    // A folder name with quotes and $ carries the escaping through a real install.
    const std::string folder = pv::app::ProgramFolderIn(home.File("My \"Apps\" $x"));
    const pv::app::InstallResult r = pv::app::InstallProgram(Plan(folder, true));
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.program, folder + "/bin/pictavio");
    struct stat st{};
    ASSERT_EQ(::stat(r.program.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR) << "the run bit is kept";
    // The installed program is a byte-for-byte copy of the source.
    EXPECT_EQ(Slurp(r.program), Slurp(source));
    const std::string entry = Slurp(home.File(".local/share/applications/pictavio.desktop"));
    // The first Exec argument unescapes back to the exact installed path, quotes and $ included.
    EXPECT_EQ(ExecArguments(ExecLine(entry)).at(0), r.program);
    EXPECT_NE(entry.find("MimeType=image/jpeg;image/tiff;"), std::string::npos);
    EXPECT_EQ(Slurp(home.File("Desktop/pictavio.desktop")), entry);
    EXPECT_TRUE(fs::exists(home.File(".local/share/pictavio/installed")));
    EXPECT_TRUE(fs::exists(folder + "/pictavio.svg"));

    std::string message;
    // Uninstall is given only the data folder, so everything it removes must be found from there.
    // The tree must then equal `before` again: the program folder and data folder go, while the
    // applications folder and other.desktop stay.
    ASSERT_TRUE(pv::app::UninstallProgram(home.File(".local/share/pictavio"), &message)) << message;
    EXPECT_EQ(Tree(home.path()), before);
    // A second uninstall finds nothing to do and says so.
    EXPECT_FALSE(pv::app::UninstallProgram(home.File(".local/share/pictavio"), &message));
    EXPECT_NE(message.find("not installed"), std::string::npos);
}

TEST_F(InstallationTest, FailedInstallLeavesNothingAndUserFilesSurviveUninstall) {
    const std::set<std::string> before = Tree(home.path());
    // The applications folder cannot be made: a file stands in its way.
    pv::app::InstallPlan p = Plan(home.File("prog"), false);
    // `source` is a regular file, so no folder below it can be made.
    p.applications_folder = source + "/applications";
    const pv::app::InstallResult r = pv::app::InstallProgram(p);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("could not be made"), std::string::npos) << r.message;
    // Not even the program folder or data folder may be left behind by the failed attempt.
    EXPECT_EQ(Tree(home.path()), before);

    ASSERT_TRUE(pv::app::InstallProgram(Plan(home.File("prog"), false)).ok);
    // A user file is put in the program folder after installing.
    std::ofstream(home.File("prog/notes.txt")) << "mine";
    std::string message;
    EXPECT_TRUE(pv::app::UninstallProgram(home.File(".local/share/pictavio"), &message)) << message;
    EXPECT_TRUE(fs::exists(home.File("prog/notes.txt")));
    // notes.txt, and so "prog" itself, survive, but the installed bin folder goes.
    EXPECT_FALSE(fs::exists(home.File("prog/bin")));
    EXPECT_FALSE(fs::exists(home.File(".local/share/applications/pictavio.desktop")));
}

TEST_F(InstallationTest, DesktopEntryPassesTheValidator) {
    // `command -v` exits nonzero when the tool is absent; the test is then skipped rather than
    // failed.
    if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "desktop-file-validate is not installed";
    const pv::app::InstallResult r =
        pv::app::InstallProgram(Plan(pv::app::ProgramFolderIn(home.File("Odd \"name\" $HOME 5%")), true));
    ASSERT_TRUE(r.ok) << r.message;
    const std::string entry = home.File(".local/share/applications/pictavio.desktop");
    const std::string out = home.File("validate.txt");
    // Both paths are single-quoted for the shell. The output goes to a file so that warnings can
    // be checked as well as the exit code.
    const int rc = std::system(("desktop-file-validate '" + entry + "' >'" + out + "' 2>&1").c_str());
    EXPECT_EQ(rc, 0) << Slurp(out);
    // An empty report means there were not even warnings.
    EXPECT_EQ(Slurp(out), "");
}

TEST_F(InstallationTest, ProgramCopyKeepsTheRunBitAndReplacesTheTarget) {
    const std::string target = home.File("copy of pictavio");
    // The target already holds other content, so the copy must replace it rather than refuse.
    std::ofstream(target) << "old";
    std::string error;
    ASSERT_TRUE(pv::app::CopyProgramFile(source, target, &error)) << error;
    EXPECT_EQ(Slurp(target), Slurp(source));
    struct stat st{};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The permission bits match the 0755 given to the source in SetUp.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_FALSE(pv::app::CopyProgramFile(home.File("missing"), target, &error));
    // A destination folder that does not exist fails, and the error text is filled in.
    EXPECT_FALSE(pv::app::CopyProgramFile(source, home.File("no/such/folder/x"), &error));
    EXPECT_FALSE(error.empty());
    // After the two failed copies, the target still holds the earlier good copy.
    EXPECT_EQ(Slurp(target), Slurp(source)) << "a failed copy leaves the target alone";
}

}  // namespace
