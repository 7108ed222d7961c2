// The help: the named documents of the help store, the picture table their
// "img" tags refer to, the help index, and the help window that shows a
// document or the index.
//
// How the editor uses it (one HelpSystem for the program's life):
//
//     // At start-up, after the theme store is loaded (the index comes from it):
//     HelpSystem help;
//     help.LoadHelp(DataStore::OpenStore(EmbeddedHelpStore().data(), EmbeddedHelpStore().size()),
//                   &themeStore);
//     help.CreateHelpWindow(wm);              // optional: made on first use otherwise
//
//     // Help menu, a panel's "Usage Tips" or instruction button:
//     help.OpenHelpDocument(wm, "BigHelp:CropTips", kHelpModeWide, textSize, -1, -1);
//     // The index (pop-up id 165):
//     help.ShowHelpIndex(wm, -1, -1);
//
//     // ShowPopupHelp, once its gate (DecidePopupHelp) said show:
//     HelpPopupRequest r;
//     r.member = d.member; r.popups_group = d.layout_width == 700;
//     r.show_check_box = d.show_check_box; r.topmost = d.topmost; r.wait = d.wait;
//     // the caller greys its menus while r.wait
//     HelpPopupResult res = help.ShowHelpPopup(wm, r);
//     PopupHelpClosed(settings, d, res.dont_show_again);
//
// All window work is done on the UI thread (the calls hand it over and wait);
// the window's own controls (text size, scroll bar, wheel, index clicks,
// "Close") are served there too, so a document shown without waiting stays
// usable while the editor goes on. Closing the window hides it; it is made
// once and kept.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/data_store.h"
#include "data/help_document.h"
#include "ui/help_layout.h"
#include "ui/window_manager.h"

namespace pv::app {

// Layout modes of OpenHelpDocument.
inline constexpr int kHelpModeWide = 0;    // 850 pixels
inline constexpr int kHelpModeNarrow = 1;  // 700 pixels (the "Popups:" documents)
inline constexpr int kHelpModeMedium = 2;  // 775 pixels
int HelpLayoutWidth(int mode);

// The help window: 885 wide (for the wide mode; narrower modes narrow it by
// as much), 80 % of the screen high, the document in a child window with a
// vertical scroll bar at x 865 and a bar of buttons below.
inline constexpr int kHelpWindowWidth = 885;
inline constexpr int kHelpScrollBarX = 865;
inline constexpr int kHelpScrollBarWidth = 20;
inline constexpr int kHelpButtonBarHeight = 34;
inline constexpr char kHelpIndexTitle[] = "Help Index";
inline constexpr char kHelpDontShowAgain[] = "Don't show this message again";
// Field limits of the index and the picture table; longer texts are cut.
inline constexpr size_t kHelpIndexNameMax = 80;
inline constexpr size_t kHelpPictureRefMax = 150;

// The document names in slot order ("BigHelp:HelpInfo" is slot 0).
std::span<const char* const> HelpDocumentNames();

struct HelpSlot {
    bool present = false;
    std::string name;
    uint32_t position = 0;
    uint32_t size = 0;
};

struct HelpIndexEntry {
    std::string name;  // at most kHelpIndexNameMax bytes, blanks before the comma removed
    std::string text;  // the rest after the first comma
};

struct HelpPictureRef {
    std::string reference;  // the name documents use after src= (at most kHelpPictureRefMax bytes)
    std::string member;     // the member holding the picture
};

// Splits "Name , text" at its first comma; blanks and tabs before the comma
// are removed, the name is cut to kHelpIndexNameMax bytes. A text without a
// comma is all name.
HelpIndexEntry SplitHelpIndexEntry(std::string_view line);

struct HelpPopupRequest {
    std::string member;         // "PopupFirstClick", or a full name "Popups:PopupFirstClick"
    bool popups_group = false;   // the "Popups:" group (laid out narrow)
    bool show_check_box = false;  // offer "Don't show this message again"
    bool topmost = false;
    bool wait = true;           // return only when the window is closed
    bool help_index = false;     // show the index instead of a document
    int size_setting = 0;
    int x = -1, y = -1;         // negative: centred on the screen
};

struct HelpPopupResult {
    bool shown = false;
    bool dont_show_again = false;  // the check box was checked when the window closed
};

class HelpSystem {
public:
    HelpSystem();
    ~HelpSystem();
    HelpSystem(const HelpSystem&) = delete;
    HelpSystem& operator=(const HelpSystem&) = delete;

    // Loads the help store (unless loaded already), binds every document
    // name to its slot, reads MISC:REDBULLET, MISC:POPUPTEXTURE and
    // MISC:HELPWINDOWPLATE (0 when missing), the picture table from the
    // HTMLFILES pairs and the index from the HELPLISTING:ENTRY pairs of the
    // theme store (none without one). False when the help store cannot be
    // loaded: then nothing is bound and help stays empty.
    bool LoadHelp(DataStore helpStore, DataStore* themeStore);
    bool loaded() const { return loaded_; }

    const std::vector<HelpSlot>& documentSlots() const { return slots_; }
    // The slot of a document by its full name ("BigHelp:CropTips") or its
    // name without the group ("CropTips"), ignoring case; -1 when none.
    int FindSlot(std::string_view name) const;
    int redBullet() const { return red_bullet_; }
    int popupTexture() const { return popup_texture_; }
    int helpWindowPlate() const { return help_window_plate_; }
    const std::vector<HelpPictureRef>& pictureTable() const { return picture_refs_; }
    const std::vector<HelpIndexEntry>& index() const { return index_; }

    // Reads, expands and compiles a slot's document. Not ok with
    // kHelpDecompressFailed when its bytes cannot be expanded, or with the
    // parse messages. An absent slot gives not ok with an empty message.
    HelpParseResult ReadDocument(int slot);
    // The pictures of the table, decoded on first use (invalid entries for
    // members that are missing or not bitmaps).
    const std::vector<ui::HelpPicture>& Pictures();

    // ---------------------------------------------------------------- windows
    // Creates the help window (hidden) unless it exists; its WindowId.
    ui::WindowId CreateHelpWindow(ui::WindowManager& wm);
    ui::WindowId window() const { return window_; }
    ui::WindowId documentWindow() const { return doc_window_; }
    ui::WindowId scrollBar() const { return scroll_; }
    ui::WindowId closeButton() const { return close_button_; }
    ui::WindowId checkBox() const { return check_box_; }
    ui::WindowId sizeButton(int setting) const;

    // Shows a slot's document: mode kHelpMode*, size 0..2, position of the
    // window (negative: centred on the screen). 1 when shown; 0 for an
    // absent slot (nothing is shown). A document that fails to parse shows
    // its message in the window (result 1).
    int OpenHelpDocument(ui::WindowManager& wm, int slot, int mode, int size, int x, int y);
    int OpenHelpDocument(ui::WindowManager& wm, std::string_view name, int mode, int size, int x, int y);
    // Shows the index; a click on an entry opens the document of that name.
    int ShowHelpIndex(ui::WindowManager& wm, int x, int y);
    // Shows a pop-up document (or the index) and, with request.wait, waits
    // until the window is closed.
    HelpPopupResult ShowHelpPopup(ui::WindowManager& wm, const HelpPopupRequest& request);
    // Hides the window.
    void CloseHelpWindow(ui::WindowManager& wm);
    bool IsShown() const { return shown_.load(); }

    // What the window shows now (for tests and the editor).
    int currentSlot() const { return current_slot_; }
    bool showingIndex() const { return showing_index_; }
    int documentHeight() const { return doc_height_; }
    int scrollRange() const { return scroll_range_; }
    int first_line() const { return first_line_; }
    // The document area's height: at most maxViewHeight (80 % of the screen
    // less the button bar), less when the document is shorter.
    int viewHeight() const { return view_height_; }
    int maxViewHeight() const { return full_height_; }
    std::string currentError() const { return error_text_; }
    int size_setting() const { return size_; }

private:
    bool OnUi(const std::function<void()>& fn);
    void CreateOnUi(ui::WindowManager& wm);
    void ShowSlotOnUi(ui::WindowManager& wm, int slot, int mode, int size, int x, int y);
    void ShowIndexOnUi(ui::WindowManager& wm, int x, int y);
    void Redraw(ui::WindowManager& wm);
    void DrawIndex(ui::WindowManager& wm);
    void FitWindow(ui::WindowManager& wm, int content_height, bool lines);
    void PlaceAndShow(ui::WindowManager& wm, int x, int y);
    void DrawButtonBar(ui::WindowManager& wm);
    int IndexLineHeight(ui::WindowManager& wm);
    void OnScrollTo(ui::WindowManager& wm, int position);
    int OnDocumentEvent(ui::WindowManager& wm, const platform::Event& e);

    bool loaded_ = false;
    std::optional<DataStore> store_;
    std::vector<HelpSlot> slots_;
    int red_bullet_ = 0, popup_texture_ = 0, help_window_plate_ = 0;
    std::vector<HelpPictureRef> picture_refs_;
    std::vector<std::string> picture_names_;
    std::vector<ui::HelpPicture> pictures_;
    bool pictures_loaded_ = false;
    std::vector<HelpIndexEntry> index_;

    // Window state: touched on the UI thread only.
    ui::WindowId window_ = 0, doc_window_ = 0, scroll_ = 0, close_button_ = 0, check_box_ = 0;
    ui::WindowId size_buttons_[3] = {0, 0, 0};
    int full_height_ = 0;      // the document area's height when nothing shrinks it
    int view_height_ = 0;      // the document area's height now
    int window_width_ = kHelpWindowWidth;
    int mode_ = kHelpModeWide;
    int size_ = 0;
    int current_slot_ = -1;
    bool showing_index_ = false;
    HelpDocument document_;
    bool have_document_ = false;
    std::string error_text_;
    int doc_height_ = 0;
    int scroll_range_ = 0;
    int first_line_ = 0;
    int hover_ = -1;
    bool backdrop_popup_ = false;
    bool check_visible_ = false;
    bool popup_texture_named_ = false;
    ui::WindowManager* wm_ = nullptr;
    std::atomic<bool> shown_{false};
    ui::HelpFontCache fonts_;
};

}  // namespace pv::app
