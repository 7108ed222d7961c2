// The editor: start-up, the main window with its menus, the main loop that
// turns events into commands, the one-shot image commands, open and save,
// and the one error box.
//
// One Editor per process, created and run on the EditorThread. Every window
// call goes through the WindowManager (which carries it to the UiThread).
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/editor/editor_document.h"
#include "app/panels/function_panel.h"
#include "app/windows/start_screen.h"
#include "document/view_tools.h"
#include "ui/theme.h"
#include "document/temp_files.h"
#include "platform/qt/platform_modal.h"
#include "ui/window_manager.h"

namespace pv::app {
class HelpSystem;
}  // namespace pv::app
namespace pv::inline data {
class DataStore;
}  // namespace pv::data
namespace pv {
namespace net {
class BackgroundVersionCheck;
}
}

namespace pv::app {

class ToolMenu;
class MaskWindow;
struct QuickEditBox;

// Set on the UiThread before the EditorThread starts.
struct StartOptions {
    std::string command_line;  // upper-cased copy, at most 2047 characters
    std::string image_path;    // opened as soon as the main loop starts (may be empty)
    bool uninstalled_mode = false;
    bool quit_at_start = false;
    bool installing = false;
    std::string temp_folder;   // private (0700) folder for the document's files
    FileIo undo_io;            // the undo store's reads and writes (tests replace them)
    bool first_start_help = true;  // the automatic "First Things to Do" pop-up at start
    bool version_check = true;     // ask about and run the version check (per the settings)
};

// The question asked once before the first version check.
inline constexpr char kUpdateQuestionCaption[] = "Check for Updates";
inline constexpr char kUpdateQuestionText[] =
    "Pictavio would like to check for updates (only on startup).\n\nOnly update information is downloaded, and no "
    "boxes or popups are displayed, only a small notification icon to let you know when there is an available "
    "update.\n\nYou can change this option in the general settings menu.\n\nIs it ok for Pictavio to check the "
    "web once when the program runs?";
inline constexpr char kNewVersionNotice[] = "New Version Available";
inline constexpr char kTutorialQuestionText[] =
    "Pictavio would like to go out to the Internet and download the latest tutorial information from the "
    "Pictavio web site.\n\nIs this ok?";

// The texts of the installation question.
inline constexpr char kInstallPromptCaption[] = "Install Pictavio Image Editor";
inline constexpr char kInstallPromptText[] =
    "Pictavio Image Editor is not installed for this user yet.\n\n"
    "Press Yes to install it, No to run it without installing, or Cancel to quit.";
inline constexpr char kExitUnsavedText[] =
    "The picture has changes that have not been saved.\n\n"
    "Do you wish to save them before closing the program?  Press Cancel to go on editing.";
inline constexpr char kInstallFolderCaption[] = "Select Installation Directory";
inline constexpr char kInstalledText[] =
    "Pictavio Image Editor is installed for you and is in the applications menu.\n\n"
    "To remove it again, run \"pictavio --uninstall\".\n\nThe program: ";

// True when the upper-cased command line holds one of the installer switches
// ("INSTALLER", "INSTALL", "INST", "/INSTALL") anywhere.
bool CommandLineAsksInstall(const std::string& upper_command_line);
// The per-user installation marker (a file in the program's data folder).
std::string InstallMarkerPath();
bool InstallMarkerPresent();
// Builds the start options from the arguments: the command-line copy, the
// image argument and, when the switches or the missing marker call for it,
// the installation question (answered through the modal seam).
StartOptions PrepareStart(int argc, char** argv);

// Command numbers of the menus.
namespace cmd {
inline constexpr int Open = 2001, OpenRaw = 2002, Save = 2003, Exit = 2004, Revert = 2005, Print = 2006,
                     CloseFile = 2007, GeneralSettings = 2202, Transparency = 2203, OrientationSetting = 2204,
                     ColourManagement = 2205, RecoverHistory = 4008, SpawnCopy = 2251,
                     Tutorials = 2261, Help = 2551, About = 2552, WebPage = 2553, Update = 2554,
                     QuickEdit = 3004, Grayscale = 3008, Invert = 3009, Rotate90 = 3101, Rotate270 = 3102,
                     Rotate180 = 3103, FlipVertical = 3104, FlipHorizontal = 3105, Merge50 = 3181,
                     Merge100 = 3182, Recent1 = 3601, Recent10 = 3610, Undo = 4001, Redo = 4002,
                     UndoHistory = 4003, Paste = 4007, LocalNormalization = 7008,
                     RemoveColorCast = 3002, Levels = 3010, AutoLevels = 3502, QuickAutoBalance = 3503,
                     ModifiedWhiteWorld = 7001, GrayWhiteNoMidtone = 7006, HistogramEqualization = 7007,
                     DynamicLight = 3005, SharpenBlur = 3015, SmartContrast = 3030, Sharpen = 3504,
                     SharpenStronger = 3505, SharpenVeryStrong = 3506,
                     Resize = 3013, Crop = 3014, AddBorder = 3016;
}  // namespace cmd
// Snapshots, the clipboard and files dropped onto the editor's windows
// (OpenDropped is no menu item: a drop turns into it).
namespace cmd {
inline constexpr int CopyImage = 4004, TakeSnapshot = 8001, LoadSnapshot = 8002, OpenDropped = 2009;
}  // namespace cmd

class Editor {
public:
    Editor(ui::WindowManager& wm, ui::WindowId root, StartOptions options);
    ~Editor();
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    // Builds the main window and runs the main loop until the user quits (or
    // the window library shuts down). Returns 0 after a normal end, 1 after a
    // fatal error.
    int Run();

    // Raised by the root window's close callback: the loop ends.
    void RequestStop() { stop_.store(true); }

    // --- the services every function uses ------------------------------------
    int ShowMessage(const std::string& text, const std::string& caption, unsigned style);
    void ShowPleaseWait(const std::string& message = {});
    void HidePleaseWait();
    void ShowProgress(int percent, const std::string& message);
    // Tip window of controls: code 10 asks the hover time, 1 shows, 0 hides.
    int ShowTip(int tip, int code);

    // --- state for tests and the tool strip ---------------------------------
    ToolMenu* Tools() { return tool_menu_.get(); }
    ui::WindowId MainWindow() const { return main_window_.load(); }
    ui::WindowId ImageWindow() const;
    EditorDocument* Document() { return doc_.get(); }
    // True while the loop waits for the next event with nothing pending.
    bool Idle() const { return idle_.load(); }
    // Commands carried out so far.
    int CommandsDone() const { return commands_done_.load(); }
    bool Started() const { return started_.load(); }
    bool MenuItemEnabled(int command) const;
    // The version check's answer arrived and said a newer version exists.
    bool NewVersionNoticed() const { return new_version_.load(); }
    std::string MenuItemText(int command) const;

private:
    struct MenuItem {
        ui::WindowId menu = 0;
        std::string text;
        bool implemented = false;
        bool enabled = false;
    };

    void Build();
    void RegisterColoursAndFonts();
    void BuildMenuBar();
    // `keys`: the shortcut keys of the item ("Ctrl+Y;Ctrl+Shift+Z"), which
    // work from every window of the editor while the item is enabled.
    void AddItem(ui::WindowId menu, const std::string& text, int command, bool implemented,
                 const char* keys = nullptr);
    void SetItemEnabled(int command, bool enabled);
    void GreyEveryCommand();
    void ShowStartScreenCommands();
    void EnableImageCommands();
    void UpdateUndoMenus();
    void UpdateRecentMenu();
    void RefreshMenus();
    // The theme and the help, from the embedded stores (`theme_store` is
    // loaded by the first and read again by the second).
    void LoadLook(DataStore& theme_store);
    void LoadHelpDocuments(DataStore& theme_store);
    // Shows a help document as a pop-up (ids, flags and gating as the
    // settings keep them).
    void ShowPopupHelp(int id, int flags);
    PopupHelpFn PopupFn();
    void DrawStartScreen();
    void DrawTopBand();
    // The version check: asked about once, run in the background, its
    // answer collected by the main loop.
    void StartVersionCheck();
    void CollectVersionCheck();
    void DrawNewVersionNotice();  // into the start screen; the caller presents
    void OpenTutorials();
    ImageArea Area() const;

    void MainLoop();
    int NextCommand();
    int PendingCommand();
    void RunCommand(int command);
    void Dispatch(int command);
    void ShowErrorBox();
    void NotAvailable(int command);

    // Open, save, close.
    void OpenImage(int request);
    bool SaveImage();  // true when cancelled
    // Asks (Yes save, No discard, Cancel) when the picture has unsaved
    // changes; true when the picture may go.
    bool ConfirmDiscard(const std::string& question, const std::string& caption);
    // The open dialog's filters (the raw types for Open Raw File) and its
    // first folder: the one last used, else the user's Pictures, else HOME.
    static std::vector<platform::FileFilter> OpenDialogFilters(bool raw);
    std::string OpenDialogFolder(const std::string& document_folder) const;
    void CloseDocument(bool keep_start_screen_hidden);
    bool CloseProgram(bool forced);

    // One-shot functions.
    template <typename Fn>
    void OneShot(const std::string& name, Fn&& fn, bool size_may_change = false, bool keep_zoom = false);
    void Undo(bool redo);
    void MergeLuminance(int percent);
    // Runs a function panel; on Done its change becomes one undo step.
    void RunFunctionPanel(const std::function<PanelOutcome(PanelHost&)>& run);
    // Pro Quick Edit in raw mode, after a raw file opened.
    void OpenRawDevelopment();
    void RunBalance(int command);
    // The quick edit box (3004): runs it, records its Accept, then carries
    // out a command it handed on (a tool-strip click, a mask tool).
    void RunQuickEdit();
    // Records a change of the picture as one undo step; while a mask window
    // is open the change is limited to its mask.
    void ApplyChange(const std::string& step, const std::function<void(WorkImage&)>& change,
                     bool size_changes = false);

    // The retouching brushes (retouch_commands.cpp): Dodge and Burn, Undo
    // Brush, Remove Red Eye and Clone Brush. False for other commands.
    bool RetouchCommand(int command);
    static constexpr int kRetouchCommands[4] = {3006, 3007, 3017, 3018};

    // The mask windows and the mask menu (mask_commands.cpp).
    bool MaskCommand(int command);
    void OpenMaskWindow(int command);
    void CloseMaskWindow();
    void UpdateMaskMenus();
    void SendMaskToClipboard();
    void LoadMaskFromClipboard();
    // After a command: the open mask follows the picture (or closes when
    // the picture changed size).
    void FollowPictureWithMask();
    void ViewUndoHistory();
    void GeneralSettings();
    // "Spawn a copy": the running program copied where the user says.
    void MakeCopy();
    // The EXIF orientation choice (turn upright, ask, open as stored).
    void OrientationSetting();
    // Turns the colour-managed display on or off.
    void ToggleColourManagement();
    std::string ColourManagementMenuText() const;
    // Applies the orientation setting to a picture just read; false when the
    // picture could not be turned (the error has been shown).
    bool OrientLoaded(LoadedImage& loaded);
    // Makes the document of a picture just read and shows it.
    void ShowNewDocument(const std::string& path, LoadedImage loaded, Histograms histograms, bool raw);
    // Edit -> Recover History: offers the last state of each earlier copy
    // that did not exit as a new, unsaved picture; a declined history is
    // removed. At start-up nothing is said when there is none. True when a
    // picture was recovered.
    bool RecoverHistory(bool at_start);
    void CheckBackgroundError();

    // ---- view tools (view_commands.cpp): the tool strip, wheel and keys,
    // the navigator, the comparison, full-screen and postcard views ----
    struct ViewTools;
    struct ViewToolsDeleter {
        void operator()(ViewTools* v) const;
    };
    std::unique_ptr<ViewTools, ViewToolsDeleter> views_;
    ViewTools& Views();
    // After the image window exists: the strip, the hooks and the navigator.
    void BuildViewTools();
    // Before the document goes: the navigator and queued input.
    void DropViewTools();
    // Strip clicks, wheel, drags, zoom keys and navigator clicks; returns a
    // command the strip asks for (Undo, Redo) or -1. While a panel is open
    // the view buttons and dragging are left alone.
    int HandleViewTools(bool panel_open);
    void ViewChanged(const ViewResult& r);
    void UpdateStripUndo();
    std::string UndoTipText(bool redo);
    void ZoomStep(bool up, int x, int y, bool about_point);
    void DrawImageFrame();
    void BuildNavigator();
    void DrawNavigator(const ViewResult& r);
    void ShowNavigator(bool show);
    void ShowComparison(int layout);
    void ShowSplit(int orientation);
    void CloseComparison();
    void UpdateViewButtons();
    void OpenFullScreenView(FullScreenMode mode);
    // The undo store's progress function: its texts in the wait window.
    ProgressFn WaitTextFn();

public:
    // The tool strip (tests and the end-to-end checks); null before a picture.
    class ToolStrip* Strip();

private:
    // Snapshots, Revert, the clipboard and dropped files (snapshot_commands.cpp).
    void TakeSnapshot();
    void LoadSnapshots();
    // Loads the picture as opened (slot -1) or the snapshot of `slot` as a
    // new undo step named "Revert to Original" (revert) or "Load Snapshot".
    void LoadStoredPicture(int slot, bool revert);
    void CopyToClipboard();
    void PasteFromClipboard();
    // The main window and the picture window take dropped files.
    void AcceptDrops(ui::WindowId window);
    std::string TakeDroppedPath();
    std::mutex drop_mutex_;
    std::string dropped_path_;

    ui::WindowManager& wm_;
    ui::WindowId root_;
    StartOptions options_;
    std::atomic<ui::WindowId> main_window_{0};
    ui::WindowId hover_window_ = 0;
    ui::WindowId instruction_window_ = 0;
    ui::WindowId wait_window_ = 0;
    bool wait_is_progress_ = false;
    int screen_width_ = 1600, screen_height_ = 1200;

    ui::WindowId bar_ = 0, file_menu_ = 0, edit_menu_ = 0, image_menu_ = 0, auto_menu_ = 0, view_menu_ = 0,
                 snapshot_menu_ = 0, settings_menu_ = 0, help_menu_ = 0, tutorials_menu_ = 0, copy_menu_ = 0,
                 rotate_menu_ = 0, merge_menu_ = 0, recent_menu_ = 0, balance_menu_ = 0, mask_menu_ = 0;
    std::map<int, MenuItem> items_;

    std::unique_ptr<EditorDocument> doc_;
    // The quick edit box's settings and balance cache, kept between openings;
    // while it runs, tool-strip clicks go to `tool_sink_`.
    std::unique_ptr<QuickEditBox> quick_edit_;
    std::function<void(int)> tool_sink_;
    // The open mask window, if any (it belongs to doc_ and goes before it).
    std::unique_ptr<MaskWindow> mask_window_;
    bool mask_brush_shown_ = false;  // the mask menu's state follows an open brush editor
    struct Services;
    std::unique_ptr<Services> services_;  // settings and recent files

    std::shared_ptr<const ui::Theme> theme_;
    std::unique_ptr<HelpSystem> help_;
    std::unique_ptr<ToolMenu> tool_menu_;
    StartScreen start_screen_;
    int start_screen_top_ = -1;  // top of the start picture as last drawn; -1 without one
    std::unique_ptr<net::BackgroundVersionCheck> version_check_;
    std::atomic<bool> new_version_{false};
    ui::ThemeBitmap wait_picture_, wait_icon_, progress_back_, progress_bar_;

    // "Open a File" on the start screen.
    std::string last_open_folder_;
    int open_hint_x_ = 10, open_hint_y_ = 0, open_hint_w_ = 0, open_hint_h_ = 0;

    std::atomic<bool> stop_{false};
    std::atomic<bool> idle_{false};
    std::atomic<bool> started_{false};
    std::atomic<int> commands_done_{0};
    bool quit_ = false;
    bool fatal_ = false;
    bool timer_started_ = false;
};

}  // namespace pv::app
