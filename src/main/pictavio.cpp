// pictavio [image]: the editor. pictavio --uninstall: removes the installation.
//
// The program's main thread becomes the UiThread (it owns every window and
// runs the event loop); the Editor runs on the EditorThread and ends the
// loop when the user quits.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/editor/editor.h"
#include "app/state/installation.h"
#include "document/recovery.h"
#include "platform/qt/platform.h"
#include "platform/sys/paths.h"
#include "ui/window_manager.h"

// `pictavio --uninstall`: removes this user's installation (no display needed)
// and the program's own settings and cache folders.
static int Uninstall() {
    std::string message;
    const bool ok = pv::app::UninstallProgram(pv::platform::DataDir(), &message);
    if (ok) {
        std::error_code ec;
        for (const std::string& own : {pv::platform::ConfigDir(), pv::platform::CacheDir()})
            std::filesystem::remove_all(own, ec);
    }
    std::fprintf(ok ? stdout : stderr, "%s\n", message.c_str());
    return ok ? 0 : 1;
}

int main(int argc, char** argv) {
    namespace platform = pv::platform;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--uninstall") == 0) return Uninstall();
    if (!platform::StartUi(argc, argv)) {
        std::fprintf(stderr, "pictavio: no display to show the editor on (DISPLAY is not set)\n");
        return 1;
    }

    pv::app::StartOptions options = pv::app::PrepareStart(argc, argv);
    if (options.quit_at_start) {
        platform::StopUi();
        return 0;
    }
    options.temp_folder = platform::PrivateTempDir();
    if (options.temp_folder.empty()) {
        platform::ShowMessageBox(0,
                                 "Could not create a private folder for the temporary files (the undo history).\n\n"
                                 "Check that the temporary folder ($TMPDIR or /tmp) is writable.",
                                 "Pictavio Image Editor", platform::mb::Ok | platform::mb::IconError);
        platform::StopUi();
        return 1;
    }

    // Marks the folder as this running copy's, so that no other copy takes
    // it for the history of one that died.
    pv::WriteOwnerStamp(options.temp_folder);

    int result = 0;
    {
        pv::ui::LibraryRoot root(0, 0, 1600, 1200, "Main Window");
        pv::ui::WindowManager& wm = root.manager();
        wm.HideWindowById(root.root());
        std::atomic<pv::app::Editor*> running{nullptr};
        // The root window asked to close (the session ends): the loop stops.
        wm.SetCloseCallback(root.root(), [&running](pv::ui::WindowId) {
            if (pv::app::Editor* e = running.load()) e->RequestStop();
        });
        platform::RunWithWorker([&] {
            pv::app::Editor editor(wm, root.root(), options);
            running.store(&editor);
            result = editor.Run();
            running.store(nullptr);
        });
        wm.Shutdown();
    }
    platform::RemovePrivateTempDir();
    platform::StopUi();
    return result;
}
