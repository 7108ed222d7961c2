// The menu bar and the three states of its items.
#include <algorithm>

#include "app/editor/editor.h"
#include "app/editor/tool_menu.h"
#include "app/editor/editor_services.h"

namespace pv::app {

// Appends the shortcut after a tab only in the text handed to the window manager, so items_ keeps
// the bare text. The entry is filled only when it has no menu yet. A command added to two menus
// therefore keeps its first menu, text and implemented flag: "&Revert to Original Image" stays
// recorded under the File menu even though the Edit menu adds it again.
void Editor::AddItem(ui::WindowId menu, const std::string& text, int command, bool implemented, const char* keys) {
    wm_.AddMenuItem(menu, keys ? text + "\t" + keys : text, command);
    MenuItem& it = items_[command];
    if (!it.menu) {
        it.menu = menu;
        it.text = text;
        it.implemented = implemented;
    }
}

// Every menu is created before any item because the popups attach submenus by id. The bar gets its
// entries last, once all their items exist.
void Editor::BuildMenuBar() {
    const ui::WindowId main = main_window_.load();
    auto menu = [&] { return wm_.AddMenu(main); };
    bar_ = menu();
    file_menu_ = menu();
    edit_menu_ = menu();
    image_menu_ = menu();
    auto_menu_ = menu();
    view_menu_ = menu();
    snapshot_menu_ = menu();
    settings_menu_ = menu();
    help_menu_ = menu();
    tutorials_menu_ = menu();
    copy_menu_ = menu();
    rotate_menu_ = menu();
    balance_menu_ = menu();
    merge_menu_ = menu();
    recent_menu_ = menu();
    mask_menu_ = menu();

    // File
    AddItem(file_menu_, "&Open File", cmd::Open, true, "Ctrl+O");
    AddItem(file_menu_, "Open &Raw File", cmd::OpenRaw, true);
    // The recent-files popup starts empty here; UpdateRecentMenu fills it near the end of this
    // method.
    wm_.AddMenuItem(file_menu_, "Open Recent &Files", recent_menu_, "popup");
    AddItem(file_menu_, "&Close File", cmd::CloseFile, true, "Ctrl+W");
    AddItem(file_menu_, "&Save File ", cmd::Save, true, "Ctrl+S");
    AddItem(file_menu_, "E&xit", cmd::Exit, true, "Ctrl+Q");
    AddItem(file_menu_, "&Revert to Original Image", cmd::Revert, true);
    AddItem(file_menu_, "&Print", cmd::Print, true, "Ctrl+P");

    // Edit
    AddItem(edit_menu_, "&Undo", cmd::Undo, true, "Ctrl+Z");
    AddItem(edit_menu_, "&Redo", cmd::Redo, true, "Ctrl+Y;Ctrl+Shift+Z");
    wm_.AddMenuSeparator(edit_menu_);
    // Items registered with implemented false are never switched on by EnableImageCommands or
    // ShowStartScreenCommands unless something later sets the flag.
    AddItem(edit_menu_, "&Undo Brush", 3007, false);
    AddItem(edit_menu_, "&View Undo History", cmd::UndoHistory, true);
    wm_.AddMenuSeparator(edit_menu_);
    AddItem(edit_menu_, "&Revert to Original Image", cmd::Revert, true);
    AddItem(edit_menu_, "&Paste From Clipboard", cmd::Paste, true, "Ctrl+V");
    AddItem(edit_menu_, "&Copy to Clipboard", cmd::CopyImage, true, "Ctrl+C");
    AddItem(edit_menu_, "Recover &History", cmd::RecoverHistory, true);
    AddItem(edit_menu_, "Send &Mask to Clipboard", 4006, true);

    // Image
    AddItem(image_menu_, "&Quick Edit Mode", cmd::QuickEdit, true);
    wm_.AddMenuSeparator(image_menu_);
    AddItem(image_menu_, "&Shadows, Highlights, and Smart Contrast)", cmd::DynamicLight, true);
    AddItem(image_menu_, "&Pro Quick Edit Mode", 3019, true);
    AddItem(image_menu_, "&Remove Red Eye", 3017, false);
    AddItem(image_menu_, "Pro (Auto) &Color Balance", 3003, true);
    AddItem(image_menu_, "&Photograph Filter && Tint", 3011, true);
    AddItem(image_menu_, "&Dodge and Burn", 3006, false);
    AddItem(image_menu_, "Remove &Color Cast (Set Gray Balance)", cmd::RemoveColorCast, true);
    AddItem(image_menu_, "Sharpen, &Blur or Soft Blur", cmd::SharpenBlur, true);
    AddItem(image_menu_, "Pro &Saturation (HSL and LAB Modes)", 3012, true);
    AddItem(image_menu_, "&Levels Adjustment", cmd::Levels, true);
    AddItem(image_menu_, "Convert Image to &Grayscale", cmd::Grayscale, true);
    AddItem(image_menu_, "&Invert Image", cmd::Invert, true);
    wm_.AddMenuSeparator(image_menu_);
    AddItem(image_menu_, "&Crop Image", cmd::Crop, true);
    AddItem(rotate_menu_, "&90 Degrees Clockwise", cmd::Rotate90, true);
    AddItem(rotate_menu_, "90 &Degrees Counter-Clockwise", cmd::Rotate270, true);
    AddItem(rotate_menu_, "&180 Degrees", cmd::Rotate180, true);
    AddItem(rotate_menu_, "Flip &Vertical", cmd::FlipVertical, true);
    AddItem(rotate_menu_, "Flip &Horizontal", cmd::FlipHorizontal, true);
    wm_.AddMenuItem(image_menu_, "R&otate", rotate_menu_, "popup");
    AddItem(merge_menu_, "Merge &50 Percent", cmd::Merge50, true);
    AddItem(merge_menu_, "Merge &100 Percent", cmd::Merge100, true);
    wm_.AddMenuItem(image_menu_, "Merge L&uminance from Undo Image", merge_menu_, "popup");
    AddItem(image_menu_, "Re&size Image", cmd::Resize, true);
    AddItem(image_menu_, "&Add Border to Image", cmd::AddBorder, true);
    wm_.AddMenuSeparator(image_menu_);
    AddItem(image_menu_, "&Undo Brush", 3007, false);
    // The loop just after marks every command in kRetouchCommands as implemented, whatever flag
    // AddItem gave it above. For a command not added to any menu, indexing items_ creates a new
    // entry whose menu is zero.
    AddItem(image_menu_, "&Clone Brush", 3018, false);

    // The retouching brushes (retouch_commands.cpp).
    for (int c : kRetouchCommands) items_[c].implemented = true;

    // Auto
    AddItem(auto_menu_, "&Pro (Auto) Color Balance", 3501, true);
    // Items of the Auto menu; the balance popup is attached at its end below.
    AddItem(auto_menu_, "Auto &Levels", cmd::AutoLevels, true);
    AddItem(auto_menu_, "&Quick Auto Balance", cmd::QuickAutoBalance, true);
    AddItem(auto_menu_, "&Sharpen", cmd::Sharpen, true);
    AddItem(auto_menu_, "Sharpen (S&tronger)", cmd::SharpenStronger, true);
    AddItem(auto_menu_, "Sharpen (&Very Strong)", cmd::SharpenVeryStrong, true);
    // The colour-balance menu: reached from the Auto menu.
    AddItem(balance_menu_, "Local Normalization", cmd::LocalNormalization, true);
    AddItem(balance_menu_, "Histogram Equalization", cmd::HistogramEqualization, true);
    AddItem(balance_menu_, "Modified White World", cmd::ModifiedWhiteWorld, true);
    AddItem(balance_menu_, "Modified White World (No Midtone Adjust)", 7002, true);
    AddItem(balance_menu_, "White World Adobe", 7003, true);
    AddItem(balance_menu_, "White World Adobe (No Midtone Adjust)", 7004, true);
    AddItem(balance_menu_, "Varn's Gray-White", 7005, true);
    AddItem(balance_menu_, "Varn's Gray-White (No Midtone Adjust)", 7006, true);
    // The separator and the balance popup go into the Auto menu only after its own items, so they
    // come last in it.
    wm_.AddMenuSeparator(auto_menu_);
    wm_.AddMenuItem(auto_menu_, "Color &Balances", balance_menu_, "popup");

    // View
    AddItem(view_menu_, "View &Before and After Window", 6002, true);
    AddItem(view_menu_, "View &Split Before/After Window", 6003, true);
    wm_.AddMenuSeparator(view_menu_);
    AddItem(view_menu_, "View &Fullscreen", 6001, true);
    AddItem(view_menu_, "View &Postcard", 6004, true);
    AddItem(view_menu_, "View &Postcard (without border)", 6005, true);
    wm_.AddMenuSeparator(view_menu_);
    AddItem(view_menu_, "View/Load &Snapshots", cmd::LoadSnapshot, true);
    AddItem(view_menu_, "&View Undo History", cmd::UndoHistory, true);

    AddItem(snapshot_menu_, "Take Snapshot", cmd::TakeSnapshot, true);
    AddItem(settings_menu_, "General &Settings", cmd::GeneralSettings, true);
    AddItem(settings_menu_, "Picture &Orientation on Open...", cmd::OrientationSetting, true);
    // The text is computed rather than fixed, unlike the other items.
    AddItem(settings_menu_, ColourManagementMenuText(), cmd::ColourManagement, true);
    AddItem(help_menu_, "&Help", cmd::Help, true, "F1");
    AddItem(help_menu_, "&About", cmd::About, true);
    AddItem(help_menu_, "&Goto pictavio.example.org", cmd::WebPage, true);
    AddItem(help_menu_, "Get Latest &Update", cmd::Update, true);
    AddItem(tutorials_menu_, "&Show Tutorials List", cmd::Tutorials, true);
    AddItem(copy_menu_, "&Spawn a copy (to a new drive, USB, etc.)", cmd::SpawnCopy, true);

    // Mask
    AddItem(mask_menu_, "Open &Color Picker", 5001, true);
    AddItem(mask_menu_, "Open &Light and Color Picker", 5002, true);
    // These flags only steer the loops in EnableImageCommands and ShowStartScreenCommands.
    // UpdateMaskMenus runs right after EnableImageCommands and sets each mask command it lists
    // from the document and mask window state alone.
    AddItem(mask_menu_, "Open User &Draw Mask", 5003, false);
    AddItem(mask_menu_, "Open &Advanced Masking Window", 5004, false);
    wm_.AddMenuSeparator(mask_menu_);
    AddItem(mask_menu_, "&Close Mask Window", 5005, true);
    AddItem(mask_menu_, "Clear &Mask", 5006, true);
    AddItem(mask_menu_, "&Invert Mask", 5007, true);
    AddItem(mask_menu_, "&Commit Mask to User Mask", 5008, true);
    AddItem(mask_menu_, "Open &Fill Brush Window", 5009, false);
    AddItem(mask_menu_, "Load Mask from Clip&board", 5010, false);

    // The bar entries are added in this order, each pointing at a submenu that is already filled.
    wm_.AddMenuItem(bar_, "&File", file_menu_, "popup position=0");
    wm_.AddMenuItem(bar_, "&Edit", edit_menu_, "popup position=0");
    wm_.AddMenuItem(bar_, "&Image", image_menu_, "popup position=0");
    wm_.AddMenuItem(bar_, "&Auto", auto_menu_, "popup position=0");
    wm_.AddMenuItem(bar_, "&View", view_menu_, "popup position=0");
    wm_.AddMenuItem(bar_, "&Snapshot", snapshot_menu_, "popup position=0");
    wm_.AddMenuItem(bar_, "Se&ttings", settings_menu_, "popup position=0");
    wm_.AddMenuItem(bar_, "&Help", help_menu_, "popup position=0");
    wm_.AddMenuItem(bar_, "&Tutorials", tutorials_menu_, "popup position=0");
    wm_.AddMenuItem(bar_, "Mas&k", mask_menu_, "popup position=0");
    wm_.AddMenuItem(bar_, "&Make a copy of this program", copy_menu_, "popup position=0");
    // The recent popup is filled before the bar is attached.
    UpdateRecentMenu();
    wm_.AttachMenu(bar_);
    // Every item starts disabled except Help, whatever its implemented flag; a later state change
    // enables the rest.
    GreyEveryCommand();
}

// Commands missing from items_ are ignored, so a recent slot erased by UpdateRecentMenu is
// silently skipped. The flag is stored before the widgets change. Every listed menu is updated
// because items_ remembers only the first menu of a command. recent_menu_ is not in the list, so
// recent items are enabled only by RefreshMenus.
void Editor::SetItemEnabled(int command, bool enabled) {
    auto it = items_.find(command);
    if (it == items_.end()) return;
    it->second.enabled = enabled;
    // The same command may sit in two menus (Revert, Undo Brush, View Undo History).
    for (ui::WindowId m : {file_menu_, edit_menu_, image_menu_, auto_menu_, view_menu_, snapshot_menu_,
                           settings_menu_, help_menu_, tutorials_menu_, copy_menu_, rotate_menu_, merge_menu_,
                           balance_menu_, mask_menu_})
        wm_.EnableMenuItem(m, command, enabled);
}

// Unknown commands read as disabled.
bool Editor::MenuItemEnabled(int command) const {
    auto it = items_.find(command);
    return it != items_.end() && it->second.enabled;
}

// Unknown commands give an empty string. Undo and Redo return the text UpdateUndoMenus last set.
std::string Editor::MenuItemText(int command) const {
    auto it = items_.find(command);
    return it == items_.end() ? std::string() : it->second.text;
}

// Help is the only command left enabled. The tool menu is hidden until RefreshMenus shows it
// again.
void Editor::GreyEveryCommand() {
    for (auto& [command, item] : items_) SetItemEnabled(command, command == cmd::Help);
    // The tool menu belongs to the main window's own mode.
    if (tool_menu_) tool_menu_->Show(false);
}

// A command is on only when it is both implemented and in the start-screen set. The two ranges
// rely on the numeric order of the cmd constants: everything from Help to Update, and every recent
// slot. Recent items change only their flag here, since SetItemEnabled does not reach the recent
// menu.
void Editor::ShowStartScreenCommands() {
    for (auto& [command, item] : items_) {
        const bool on = item.implemented &&
                        (command == cmd::Open || command == cmd::OpenRaw || command == cmd::Exit ||
                         command == cmd::Paste || command == cmd::Tutorials || command == cmd::GeneralSettings ||
                         command == cmd::OrientationSetting || command == cmd::ColourManagement ||
                         command == cmd::RecoverHistory ||
                         (command >= cmd::Help && command <= cmd::Update) ||
                         (command >= cmd::Recent1 && command <= cmd::Recent10) || command == cmd::SpawnCopy);
        SetItemEnabled(command, on);
    }
}

// The loop enables every implemented item first. The two update calls then overwrite Undo, Redo
// and the mask commands with their real state; without them, Undo would be enabled with nothing to
// undo.
void Editor::EnableImageCommands() {
    for (auto& [command, item] : items_)
        SetItemEnabled(command, item.implemented);
    UpdateUndoMenus();
    UpdateMaskMenus();
}

// Without a document both items are disabled and keep their last text.
void Editor::UpdateUndoMenus() {
    if (!doc_) {
        SetItemEnabled(cmd::Undo, false);
        SetItemEnabled(cmd::Redo, false);
        return;
    }
    const UndoMenuState& m = doc_->Store().Menus();
    // A text with no '&' gets one in front so the item keeps an access key: "Undo Crop" becomes
    // "&Undo Crop". A text that already has one is left alone.
    auto with_key = [](std::string t) { return t.find('&') == std::string::npos ? "&" + t : t; };
    wm_.SetMenuItemText(edit_menu_, cmd::Undo, with_key(m.undo_text));
    wm_.SetMenuItemText(edit_menu_, cmd::Redo, with_key(m.redo_text));
    // The shown text is mirrored into items_ so MenuItemText returns what the menu shows. Only the
    // Edit menu's items are relabelled.
    items_[cmd::Undo].text = with_key(m.undo_text);
    items_[cmd::Redo].text = with_key(m.redo_text);
    SetItemEnabled(cmd::Undo, m.undo_enabled);
    SetItemEnabled(cmd::Redo, m.redo_enabled);
    UpdateStripUndo();
}

// The popup is rebuilt from scratch on every call.
void Editor::UpdateRecentMenu() {
    wm_.ClearMenu(recent_menu_);
    const RecentFiles& recent = services_->recent;
    if (recent.size() == 0) {
        // An empty list shows one placeholder under the first recent command.
        AddItem(recent_menu_, kNoRecentFilesText, cmd::Recent1, true);
        // AddItem keeps an entry that already has a menu, so the text and menu are set directly.
        // This replaces the path left over from an earlier, non-empty list.
        items_[cmd::Recent1].text = kNoRecentFilesText;
        items_[cmd::Recent1].menu = recent_menu_;
        return;
    }
    // At most kRecentFileCount paths are shown, each under consecutive commands from Recent1.
    // Their entries are overwritten unconditionally, unlike AddItem.
    for (int i = 0; i < recent.size() && i < kRecentFileCount; ++i) {
        const int command = cmd::Recent1 + i;
        wm_.AddMenuItem(recent_menu_, recent.Path(i), command);
        MenuItem& it = items_[command];
        it.menu = recent_menu_;
        it.text = recent.Path(i);
        it.implemented = true;
    }
    // Slots past the list's length are removed from items_. State changes and text lookups for
    // them then find nothing; for example, three paths erase every slot from the fourth onward.
    for (int i = recent.size(); i < kRecentFileCount; ++i) items_.erase(cmd::Recent1 + i);
}

// The recent menu is rebuilt first so the enable loops below see the current slots.
void Editor::RefreshMenus() {
    UpdateRecentMenu();
    if (doc_) EnableImageCommands();
    else ShowStartScreenCommands();
    // The tool menu shows only with a document open and a nonzero side-panel setting.
    if (tool_menu_) tool_menu_->Show(doc_ != nullptr && services_->settings.side_panel != 0);
    // The recent items are rebuilt enabled; follow the state.
    for (int c = cmd::Recent1; c <= cmd::Recent10; ++c)
        if (items_.count(c)) wm_.EnableMenuItem(recent_menu_, c, true), items_[c].enabled = true;
}

}  // namespace pv::app
