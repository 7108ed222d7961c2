/*
 * Loads help documents from a data store and shows a document, the help index or a pop-up in one
 * shared, reused window. LoadHelp turns the fixed name table into slots, reads the picture
 * numbers, the picture reference table and, from an optional theme store, the index entries.
 * ReadDocument expands and parses one slot on demand, and Pictures decodes the BMPs once, lazily.
 * Window work goes through OnUi: CreateOnUi builds the window once, ShowSlotOnUi and ShowIndexOnUi
 * switch it between document and index, FitWindow sizes it, and Redraw or DrawIndex paints it.
 * ShowHelpPopup can wait on `shown_`, which the Close button, the close callback and
 * CloseHelpWindow clear.
 */
#include "app/windows/help_windows.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "data/pair_codec.h"
#include "fileio/bmp.h"
#include "platform/qt/platform.h"
#include "platform/qt/platform_window.h"

namespace pv::app {

namespace {

namespace plat = platform;
using ui::WindowId;

// Slot numbers are positions in this table, because LoadHelp makes one slot per entry in this
// order; names are "group:member".
constexpr const char* kDocumentNames[] = {
    "BigHelp:HelpInfo", "BigHelp:AddBorderTips", "BigHelp:AddBorderInstructions", "BigHelp:AutoBalance",
    "BigHelp:AdvancedMaskingInstructions", "BigHelp:BlurandSharpenInstructions", "BigHelp:BlurandSharpenTips",
    "BigHelp:CloneBrushInstructions", "BigHelp:CloneBrushTips", "BigHelp:ColorChangeInstructions",
    "BigHelp:ColorChangeTips", "BigHelp:ColorCurvesInstructions", "BigHelp:ColorPickerInstructions",
    "BigHelp:ColorPickerTips", "BigHelp:ColorTonerInstructions", "BigHelp:CropInstructions", "BigHelp:CropTips",
    "BigHelp:DodgeandBurnInstructions", "BigHelp:DodgeandBurnTips", "BigHelp:DrawMaskInstructions",
    "BigHelp:DrawMaskTips", "BigHelp:FillBrushInstructions", "BigHelp:FillBrushTips", "BigHelp:LevelsInstructions",
    "BigHelp:LevelsTips", "BigHelp:LightPickerInstructions", "BigHelp:LightPickerTips", "BigHelp:FirstThingstoDo",
    "BigHelp:MaskEditorInstructions", "BigHelp:MaskEditorTips", "BigHelp:PhotographicTintInstructions",
    "BigHelp:PhotographicTintTips", "BigHelp:PrintInstructions", "BigHelp:ProAutoBalanceInstructions",
    "BigHelp:ProAutoBalanceBalanceControls", "BigHelp:ProAutoBalanceRGBInstructions", "BigHelp:ProAutoBalanceTips",
    "BigHelp:ProQuickEditInstructions", "BigHelp:ProQuickEditColorControls", "BigHelp:ProQuickEditOtherControls",
    "BigHelp:ProQuickEditRGBControls", "BigHelp:ProQuickEditSmartLight", "BigHelp:ProQuickEditTips",
    "BigHelp:ProSaturationInstructions", "BigHelp:ProSaturationTips", "BigHelp:QuickEditAutoBalance",
    "BigHelp:QuickEditColorCurves", "BigHelp:QuickEditAutoLevel", "BigHelp:QuickEditInstructions",
    "BigHelp:QuickEditIntro", "BigHelp:QuickEditTips", "BigHelp:QuickEditSatHue", "BigHelp:QuickEditRGBControls",
    "BigHelp:QuickEditRGBControlsEasy", "BigHelp:RemoveColorCastInstructions", "BigHelp:RemoveColorCastSampleImage",
    "BigHelp:RemoveColorCastTips", "BigHelp:RemoveRedEyeTips", "BigHelp:RemoveRedEyeInstructions",
    "BigHelp:ResizeInstructions", "BigHelp:SettingsInstructions", "BigHelp:SettingsTips",
    "BigHelp:SmartContrastInstructions", "BigHelp:SmartContrastTips", "BigHelp:SmartLightInstructions",
    "BigHelp:SmartLightTips", "BigHelp:SnapshotsTips", "BigHelp:TutorialInstructions", "BigHelp:TutorialTips",
    "BigHelp:UndoBrushInstructions", "BigHelp:UndoBrushTips", "BigHelp:UndoHistoryInstructions",
    "BigHelp:SnapshotsInstructions", "BigHelp:UndoHistoryTips", "BigHelp:ResizeTips", "BigHelp:JpegSaveOptions",
    "Popups:PopupAbout", "Popups:PopupApplyMask", "Popups:PopupBeforeSaving", "Popups:PopupFirstClick",
    "Popups:PopupFullscreen", "Popups:PopupInteractiveTipsOff", "Popups:PopupOriginalWindowInactive",
    "Popups:PopupProRawMode", "Popups:PopupReverttoOriginal", "Popups:PopupSaturation",
    "Popups:PopupZoomRestricted", "Popups:PopupImageViewer",
};

constexpr int kSizeButtonWidth = 110;
constexpr int kCloseButtonWidth = 90;
constexpr ui::Color kBarColor = ui::Rgb(16, 22, 52);
constexpr ui::Color kIndexHover = ui::Rgb(52, 72, 140);
constexpr ui::Color kIndexName = ui::Rgb(255, 255, 160);
constexpr ui::Color kErrorColor = ui::Rgb(255, 128, 128);
// Top margin of the index list, also subtracted when a mouse y is mapped to an index line.
constexpr int kIndexTop = 8;
constexpr int kWheelStep = 48;  // pixels a wheel notch scrolls a document

// Indexed by the size setting 0..2, one label per size button.
const char* const kSizeLabels[3] = {"Normal Text", "Larger Text", "Largest Text"};

// Compares byte by byte with tolower on unsigned char, so only single-byte letters fold.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Cuts UTF-8 text to at most max bytes without splitting a character.
std::string Cut(std::string_view text, size_t max) {
    if (text.size() <= max) return std::string(text);
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return std::string(text.substr(0, n));
}

// Missing text gives 0. Reads leading spaces, an optional '-', then digits up to the first
// non-digit, and stops adding digits once past 1,000,000 so the value cannot overflow: "  42px"
// gives 42, "-7" gives -7.
int ToNumber(const std::optional<std::string>& text) {
    if (!text) return 0;
    long long v = 0;
    size_t i = 0;
    while (i < text->size() && (*text)[i] == ' ') ++i;
    bool negative = i < text->size() && (*text)[i] == '-';
    if (negative) ++i;
    for (; i < text->size() && std::isdigit(static_cast<unsigned char>((*text)[i])); ++i) {
        v = v * 10 + ((*text)[i] - '0');
        if (v > 1000000) break;
    }
    return int(negative ? -v : v);
}

// Doubles every '{' in store text before it reaches DrawRichText, whose markup starts with '{':
// "{x}" becomes "{{x}".
std::string EscapeBraces(std::string_view text) {
    std::string out;
    for (char c : text) {
        out.push_back(c);
        if (c == '{') out.push_back('{');
    }
    return out;
}

}  // namespace

// Any mode other than narrow or medium lays out at 850, the wide width.
int HelpLayoutWidth(int mode) {
    switch (mode) {
    case kHelpModeNarrow: return 700;
    case kHelpModeMedium: return 775;
    default: return 850;
    }
}

std::span<const char* const> HelpDocumentNames() { return kDocumentNames; }

// The name is everything before the first comma, with trailing spaces and tabs trimmed and cut to
// kHelpIndexNameMax; the text is everything after it, untrimmed. "Crop Tips , How" gives "Crop
// Tips" and " How". A line without a comma is all name.
HelpIndexEntry SplitHelpIndexEntry(std::string_view line) {
    HelpIndexEntry e;
    const size_t comma = line.find(',');
    std::string_view name = line.substr(0, comma);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    e.name = Cut(name, kHelpIndexNameMax);
    if (comma != std::string_view::npos) e.text = std::string(line.substr(comma + 1));
    return e;
}

HelpSystem::HelpSystem() = default;
HelpSystem::~HelpSystem() {
    // The window's handlers point at this object: take them away with the
    // window, unless the manager has gone already (and the window with it).
    ui::WindowManager* wm = wm_;
    // Acts only while the manager that built the window is still current and the window is alive.
    if (!wm || ui::WindowManager::Current() != wm || !window_ || !wm->IsAlive(window_)) return;
    auto detach = [&] {
        wm->SetMessageHook(doc_window_, {});
        wm->SetScrollFunction(scroll_, {});
        for (WindowId b : size_buttons_) wm->SetButtonFunction(b, {});
        wm->SetButtonFunction(close_button_, {});
        wm->SetCloseCallback(window_, {});
        wm->SetCloseProtect(window_, false);
        wm->DestroyWindowById(window_);
    };
    // Detaching runs on the UI thread when OnUi manages it, and here otherwise.
    if (!OnUi(detach)) detach();
}

bool HelpSystem::LoadHelp(DataStore helpStore, DataStore* themeStore) {
    // Everything is cleared first, so a failed load leaves no store, no slots and loaded_ false.
    loaded_ = false;
    slots_.clear();
    picture_refs_.clear();
    picture_names_.clear();
    pictures_.clear();
    pictures_loaded_ = false;
    index_.clear();
    red_bullet_ = popup_texture_ = help_window_plate_ = 0;
    popup_texture_named_ = false;
    store_.reset();

    // The help store is loaded only if it is not loaded yet.
    if (!helpStore.loaded() && helpStore.LoadStore() != kStoreOk) return false;
    store_.emplace(std::move(helpStore));
    DataStore& store = *store_;

    // Every table name gets a slot even when the store lacks it (present stays false), which keeps
    // slot numbers equal to table positions.
    for (const char* name : kDocumentNames) {
        HelpSlot slot;
        slot.name = name;
        if (auto m = store.FindMember(name)) {
            slot.present = true;
            slot.position = m->position;
            slot.size = m->size;
        }
        slots_.push_back(std::move(slot));
    }

    // A missing entry gives picture number 0 through ToNumber.
    red_bullet_ = ToNumber(store.GetText("MISC:REDBULLET"));
    auto texture = store.GetText("MISC:POPUPTEXTURE");
    popup_texture_ = ToNumber(texture);
    // Pop-ups are tiled with their texture only when the store names one.
    popup_texture_named_ = texture.has_value();
    help_window_plate_ = ToNumber(store.GetText("MISC:HELPWINDOWPLATE"));

    // The picture table: references and members pair up in order.
    std::vector<std::string> refs, members;
    for (auto t = store.GetText("HTMLFILES", "HTMLREFERENCE"); t; t = store.GetNextText("HTMLFILES", "HTMLREFERENCE"))
        refs.push_back(Cut(*t, kHelpPictureRefMax));
    for (auto t = store.GetText("HTMLFILES", "FILENAME"); t; t = store.GetNextText("HTMLFILES", "FILENAME"))
        members.push_back(*t);
    // References and file names pair up by position, and the longer list's extra entries are
    // dropped: 5 references and 4 file names give at most 4 pictures.
    const size_t pictures = std::min(refs.size(), members.size());
    for (size_t i = 0; i < pictures; ++i) {
        if (refs[i].empty()) break;  // the table ends with an empty entry
        picture_refs_.push_back({refs[i], members[i]});
        // These names go to ParseHelp, so a picture's position here is its index in pictures_.
        picture_names_.push_back(refs[i]);
    }

    // The theme store is optional; if it cannot be loaded, the index is empty but LoadHelp still
    // succeeds.
    if (themeStore && (themeStore->loaded() || themeStore->LoadStore() == kStoreOk)) {
        for (auto t = themeStore->GetText("HELPLISTING:ENTRY"); t; t = themeStore->GetNextText("HELPLISTING:ENTRY"))
            index_.push_back(SplitHelpIndexEntry(*t));
    }
    loaded_ = true;
    return true;
}

// Matches the full name or the part after the first colon, ignoring case, and the first slot in
// table order wins. For a name with no colon, find gives npos, npos + 1 is 0, and bare equals
// full.
int HelpSystem::FindSlot(std::string_view name) const {
    for (size_t i = 0; i < slots_.size(); ++i) {
        std::string_view full = slots_[i].name;
        std::string_view bare = full.substr(full.find(':') + 1);
        if (EqualsIgnoringCase(full, name) || EqualsIgnoringCase(bare, name)) return int(i);
    }
    return -1;
}

HelpParseResult HelpSystem::ReadDocument(int slot) {
    HelpParseResult r;
    // An out-of-range or absent slot, or no store, gives a default result.
    if (!store_ || slot < 0 || size_t(slot) >= slots_.size() || !slots_[size_t(slot)].present) return r;
    const HelpSlot& s = slots_[size_t(slot)];
    auto packed = store_->ReadMember(s.position, s.size);
    std::optional<std::vector<uint8_t>> html;
    // Members are stored pair-coded; a failed read or expansion reports kHelpDecompressFailed.
    if (packed) html = ExpandPairCodes(*packed);
    if (!html) {
        r.message = kHelpDecompressFailed;
        return r;
    }
    return ParseHelp(std::string_view(reinterpret_cast<const char*>(html->data()), html->size()), picture_names_);
}

const std::vector<ui::HelpPicture>& HelpSystem::Pictures() {
    // The flag is set before decoding, so failures are not retried until LoadHelp resets it.
    if (pictures_loaded_) return pictures_;
    pictures_loaded_ = true;
    // One entry per reference, so indices line up with picture_names_; a picture that fails stays
    // a default HelpPicture.
    pictures_.assign(picture_refs_.size(), ui::HelpPicture{});
    if (!store_) return pictures_;
    for (size_t i = 0; i < picture_refs_.size(); ++i) {
        auto m = store_->FindMember(picture_refs_[i].member);
        if (!m) continue;
        auto bytes = store_->ReadMember(*m);
        if (!bytes) continue;
        // A member that does not start with "BM" is expanded from pair codes first.
        if (bytes->size() < 2 || (*bytes)[0] != 'B' || (*bytes)[1] != 'M') {
            auto expanded = ExpandPairCodes(*bytes);
            if (!expanded) continue;
            bytes = std::move(expanded);
        }
        LoadedImage image;
        // Decoder exceptions are handled like a failed decode: that picture is skipped.
        try {
            if (!ReadBmpMemory(bytes->data(), bytes->size(), image).ok()) continue;
        } catch (const std::exception&) {
            continue;
        }
        const WorkImage8& im = image.image8;
        ui::HelpPicture& p = pictures_[i];
        p.width = im.width();
        p.height = im.height();
        p.bits.assign(im.Data(), im.Data() + im.Bytes());
    }
    return pictures_;
}

// ---------------------------------------------------------------------------
// Windows

bool HelpSystem::OnUi(const std::function<void()>& fn) { return plat::RunOnUi(fn); }

ui::WindowId HelpSystem::sizeButton(int setting) const {
    // Settings outside 0..2 give 0.
    return setting >= 0 && setting < 3 ? size_buttons_[setting] : 0;
}

WindowId HelpSystem::CreateHelpWindow(ui::WindowManager& wm) {
    // A live window is reused; otherwise it is built on the UI thread.
    if (window_ && wm.IsAlive(window_)) return window_;
    OnUi([&] { CreateOnUi(wm); });
    return window_;
}

void HelpSystem::CreateOnUi(ui::WindowManager& wm) {
    // Checked again because Show*OnUi also call this directly.
    if (window_ && wm.IsAlive(window_)) return;
    const plat::Rect screen = plat::ScreenRect();
    // The window is 80% of the screen height, at least 200; full_height_ is the document area
    // above the button bar (1080 gives 864 before the bar).
    const int height = std::max(200, screen.height * 8 / 10);
    full_height_ = height - kHelpButtonBarHeight;
    view_height_ = full_height_;
    window_width_ = kHelpWindowWidth;
    WindowId w = wm.OpenWindow(1, 50, 50, kHelpWindowWidth, height, kHelpDefaultTitle,
                               "toolwindow hide hidden xhild innersize name=HelpWindow");
    if (!w) return;
    window_ = w;
    wm_ = &wm;
    wm.SetAutoPresent(w, false);
    // With close protection and this callback, closing hides the window instead of destroying it
    // and clears shown_, which ends ShowHelpPopup's wait.
    wm.SetCloseProtect(w, true);
    wm.SetCloseCallback(w, [this, &wm](WindowId id) {
        wm.HideWindowById(id);
        shown_.store(false);
    });
    doc_window_ = wm.OpenWindow(w, 0, 0, kHelpScrollBarX, full_height_, "",
                                "notitle child noborder innersize name=HelpDocument");
    if (doc_window_) {
        wm.SetAutoPresent(doc_window_, false);
        wm.SetMessageHook(doc_window_, [this, &wm](WindowId, const plat::Event& e) { return OnDocumentEvent(wm, e); });
    }
    scroll_ = wm.AddScrollBar(w, kHelpScrollBarX, 0, kHelpScrollBarWidth, full_height_, "vert name=HelpScroll");
    if (scroll_) {
        // These are starting values; FitWindow sets the real range and page.
        wm.SetScrollRange(scroll_, 0, 500);
        wm.SetScrollPage(scroll_, 200);
        wm.SetScrollFunction(scroll_, [this, &wm](WindowId, int position) { OnScrollTo(wm, position); });
    }
    wm.SetFont(w, "Arial,13,normal");
    wm.SetColors(w, ui::Rgb(220, 220, 220), kBarColor);
    const int by = full_height_ + 5;
    for (int i = 0; i < 3; ++i) {
        size_buttons_[i] = wm.AddButton(w, 8 + i * (kSizeButtonWidth + 6), by, kSizeButtonWidth, 24, kSizeLabels[i],
                                        std::string("name=HelpTextSize") + std::to_string(i));
        // Pressing the active size does nothing; another size restarts at the top and lays the
        // document out again.
        wm.SetButtonFunction(size_buttons_[i], [this, &wm, i](WindowId) {
            if (size_ == i) return;
            size_ = i;
            first_line_ = 0;
            Redraw(wm);
        });
    }
    // Hidden at first; only ShowHelpPopup shows it.
    check_box_ = wm.AddButton(w, 8 + 3 * (kSizeButtonWidth + 6) + 10, by + 2, 0, 0, kHelpDontShowAgain,
                              "oldxstyle checkbox hide name=HelpDontShowAgain");
    close_button_ = wm.AddButton(w, kHelpWindowWidth - kCloseButtonWidth - 8, by, kCloseButtonWidth, 24, "Close",
                                 "name=HelpClose");
    // Close only hides the window, so the next request reuses it.
    wm.SetButtonFunction(close_button_, [this, &wm](WindowId) {
        wm.HideWindowById(window_);
        shown_.store(false);
    });
    DrawButtonBar(wm);
}

void HelpSystem::DrawButtonBar(ui::WindowManager& wm) {
    int cw = 0, ch = 0;
    wm.GetClientSize(window_, &cw, &ch);
    const int top = view_height_;
    const std::vector<ui::HelpPicture>& pics = Pictures();
    // The plate is used only when its number is a valid index of a decoded picture.
    const ui::HelpPicture* plate = help_window_plate_ >= 0 && size_t(help_window_plate_) < pics.size() &&
                                           pics[size_t(help_window_plate_)].valid()
                                       ? &pics[size_t(help_window_plate_)]
                                       : nullptr;
    // The scroll bar's column when the bar is hidden.
    const int doc_width = window_width_ - kHelpScrollBarWidth;
    // With no scroll bar, its column is painted in the help background.
    if (scroll_range_ == 0) wm.DrawRectangle(window_, doc_width, 0, cw - doc_width, top, ui::kHelpBackground);
    wm.DrawRectangle(window_, 0, top, cw, std::max(0, ch - top), kBarColor);
    if (plate) {
        // Tiles the plate across the bar from x = 0.
        for (int x = 0; x < cw; x += plate->width)
            wm.DrawPixels(window_, x, top, plate->width, plate->height, plate->bits.data());
    }
    plat::Rect r{};
    if (check_visible_ && wm.GetControlRect(check_box_, &r))
        // A dark box under the check box: its label is drawn in the light
        // text colour of the program's palette.
        wm.DrawRectangle(window_, r.x - 4, r.y - 2, r.width + 10, r.height + 4, ui::Rgb(30, 34, 52),
                         ui::Rgb(110, 116, 140));
    wm.Present(window_);
}

void HelpSystem::PlaceAndShow(ui::WindowManager& wm, int x, int y) {
    int cw = 0, ch = 0;
    wm.GetClientSize(window_, &cw, &ch);
    // A negative coordinate centres that axis: a 1920-wide screen and an 830-wide client give x =
    // 545.
    if (x < 0 || y < 0) {
        const plat::Rect screen = plat::ScreenRect();
        if (x < 0) x = screen.x + std::max(0, (screen.width - cw) / 2);
        if (y < 0) y = screen.y + std::max(0, (screen.height - ch) / 2);
    }
    wm.MoveWindowTo(window_, x, y);
    wm.ShowWindowById(window_);
    wm.BringToFront(window_);
    // ShowHelpPopup's wait loop runs while this stays true.
    shown_.store(true);
}

// Sizes the window for content of that height (pixels, or index lines when
// `lines`): the scroll bar shows when the content is 16 pixels or more
// taller than the window; an excess under 40 makes the window 40 pixels
// shorter; a short document shrinks the window to it.
void HelpSystem::FitWindow(ui::WindowManager& wm, int content_height, bool lines) {
    // With full_height_ 800: content 810 gives view 810 and no range; content 830 gives view 760
    // and range 70; content 1000 gives range 200. In line mode, with lh 24, 33 lines fit, 50
    // entries give range 17, and 10 entries give view clamp(8 + 240 + 8) = 256.
    int view = full_height_;
    int range = 0;
    if (lines) {
        const int lh = std::max(1, IndexLineHeight(wm));
        const int visible = std::max(1, (full_height_ - kIndexTop) / lh);
        range = std::max(0, content_height - visible);
        if (range == 0) view = std::clamp(kIndexTop + content_height * lh + kIndexTop, 40, full_height_);
    } else {
        const int excess = content_height - full_height_;
        if (excess < 0) {
            view = std::max(40, content_height);
        } else if (excess < 16) {
            view = full_height_ + excess;  // shown whole, without a scroll bar
        } else if (excess < 40) {
            view = full_height_ - 40;
            range = excess + 40;
        } else {
            range = excess;
        }
    }
    view_height_ = view;
    scroll_range_ = range;
    const int layout_width = HelpLayoutWidth(mode_);
    // The window narrows by however much the layout width is below 850: 150 pixels for narrow, 75
    // for medium.
    window_width_ = kHelpWindowWidth - (850 - std::min(850, layout_width));
    const int doc_width = window_width_ - kHelpScrollBarWidth;
    wm.ResizeWindowTo(window_, window_width_, view + kHelpButtonBarHeight);
    wm.ResizeWindowTo(doc_window_, doc_width, view);
    wm.MoveControl(scroll_, doc_width, 0, kHelpScrollBarWidth, view);
    wm.SetScrollRange(scroll_, 0, std::max(0, range));
    // A page is one line less than the visible lines in line mode, and the view minus 40 pixels in
    // pixel mode.
    wm.SetScrollPage(scroll_, lines ? std::max(1, view / std::max(1, IndexLineHeight(wm)) - 1) : std::max(1, view - 40));
    // Each fit scrolls to the top; Redraw then sets the clamped first_line_ again.
    wm.SetScrollPosition(scroll_, 0);
    plat::ShowWindow(wm.GetWindowHandle(scroll_), range > 0);
    const int by = view + 5;
    for (int i = 0; i < 3; ++i) wm.MoveControl(size_buttons_[i], 8 + i * (kSizeButtonWidth + 6), by, kSizeButtonWidth, 24);
    plat::Rect r{};
    if (wm.GetControlRect(check_box_, &r))
        wm.MoveControl(check_box_, 8 + 3 * (kSizeButtonWidth + 6) + 10, by + 2, r.width, r.height);
    wm.MoveControl(close_button_, window_width_ - kCloseButtonWidth - 8, by, kCloseButtonWidth, 24);
    DrawButtonBar(wm);
}

void HelpSystem::Redraw(ui::WindowManager& wm) {
    // Without the document child window, nothing is drawn.
    if (!doc_window_) return;
    if (showing_index_) {
        DrawIndex(wm);
        return;
    }
    if (!have_document_) {
        // A parse failure: its message instead of the document.
        FitWindow(wm, 160, false);
        wm.SetAutoPresent(doc_window_, false);
        wm.SetScrolling(doc_window_, false);
        wm.ClearWindow(doc_window_, ui::kHelpBackground);
        wm.SetFont(doc_window_, "Arial,16,bold");
        wm.SetColors(doc_window_, kErrorColor, ui::kNoColor);
        wm.SetBackgroundMode(doc_window_, false);
        // Through the text origin, so that every line of the message is indented.
        wm.SetTextOrigin(doc_window_, 12, 12);
        wm.SetTextCursor(doc_window_, 0, 0);
        wm.DrawRichText(doc_window_, error_text_);
        wm.SetTextOrigin(doc_window_, 0, 0);
        wm.Present(doc_window_);
        return;
    }
    ui::HelpLayoutOptions opt;
    opt.size_setting = size_;
    opt.width = HelpLayoutWidth(mode_);
    opt.pictures = &Pictures();
    opt.bullet_picture = red_bullet_;
    // The texture backdrop is used only for "Popups:" documents, and only when the store named a
    // texture; otherwise -1.
    opt.background_picture = backdrop_popup_ && popup_texture_named_ ? popup_texture_ : -1;
    opt.draw = false;
    // The first pass only measures: the window size depends on the document height, and the second
    // pass draws from first_line_.
    doc_height_ = ui::LayoutHelp(wm, doc_window_, document_, opt, fonts_);
    FitWindow(wm, doc_height_, false);
    // Keeps the scroll position inside the range of the new fit.
    first_line_ = std::clamp(first_line_, 0, scroll_range_);
    wm.SetScrollPosition(scroll_, first_line_);
    opt.draw = true;
    opt.first_line = first_line_;
    ui::LayoutHelp(wm, doc_window_, document_, opt, fonts_);
}

void HelpSystem::OnScrollTo(ui::WindowManager& wm, int position) {
    if (!doc_window_) return;
    if (showing_index_) {
        // In the index, first_line_ counts entries; for documents it is a pixel offset.
        first_line_ = std::clamp(position, 0, scroll_range_);
        DrawIndex(wm);
        return;
    }
    if (!have_document_) return;
    first_line_ = std::clamp(position, 0, scroll_range_);
    // Draws from the new offset without measuring or fitting again.
    ui::HelpLayoutOptions opt;
    opt.size_setting = size_;
    opt.width = HelpLayoutWidth(mode_);
    opt.pictures = &Pictures();
    opt.bullet_picture = red_bullet_;
    opt.background_picture = backdrop_popup_ && popup_texture_named_ ? popup_texture_ : -1;
    opt.first_line = first_line_;
    ui::LayoutHelp(wm, doc_window_, document_, opt, fonts_);
}

void HelpSystem::ShowSlotOnUi(ui::WindowManager& wm, int slot, int mode, int size, int x, int y) {
    CreateOnUi(wm);
    if (!window_) return;
    // An unknown mode falls back to wide, and the size is clamped to 0..2.
    mode_ = mode == kHelpModeNarrow || mode == kHelpModeMedium ? mode : kHelpModeWide;
    size_ = std::clamp(size, 0, 2);
    current_slot_ = slot;
    showing_index_ = false;
    first_line_ = 0;
    hover_ = -1;
    HelpParseResult r = ReadDocument(slot);
    // Each caller has already checked that the slot is in range and present, so this index is
    // valid.
    backdrop_popup_ = slots_[size_t(slot)].name.rfind("Popups:", 0) == 0;
    if (r.ok) {
        document_ = std::move(r.document);
        have_document_ = true;
        error_text_.clear();
        wm.SetWindowTitle(window_, HelpTitle(document_.code));
    } else {
        document_ = HelpDocument{};
        have_document_ = false;
        error_text_ = r.message;
        if (!r.detail.empty()) {
            error_text_.push_back('\n');
            // Only the detail is escaped; the message itself is drawn as rich text.
            error_text_ += EscapeBraces(r.detail);
        }
        wm.SetWindowTitle(window_, kHelpDefaultTitle);
    }
    // Brings back the size buttons hidden by the index; the check box stays hidden unless
    // ShowHelpPopup shows it.
    for (int i = 0; i < 3; ++i) wm.ShowButton(size_buttons_[i]);
    check_visible_ = false;
    wm.HideButton(check_box_);
    Redraw(wm);
    PlaceAndShow(wm, x, y);
}

int HelpSystem::OpenHelpDocument(ui::WindowManager& wm, int slot, int mode, int size, int x, int y) {
    // Returns 0 for an invalid or absent slot, and 1 only when the UI call ran and a window
    // exists.
    if (slot < 0 || size_t(slot) >= slots_.size() || !slots_[size_t(slot)].present) return 0;
    bool ran = OnUi([&] { ShowSlotOnUi(wm, slot, mode, size, x, y); });
    return ran && window_ ? 1 : 0;
}

int HelpSystem::OpenHelpDocument(ui::WindowManager& wm, std::string_view name, int mode, int size, int x, int y) {
    // An unknown name gives slot -1, so the result is 0.
    return OpenHelpDocument(wm, FindSlot(name), mode, size, x, y);
}

// ---------------------------------------------------------------------------
// The index

int HelpSystem::IndexLineHeight(ui::WindowManager& wm) {
    // The height of the 15 font plus 6 pixels of spacing.
    return fonts_.Get(wm, doc_window_, 15, false, false).height + 6;
}

void HelpSystem::DrawIndex(ui::WindowManager& wm) {
    const WindowId d = doc_window_;
    const int lh = IndexLineHeight(wm);
    int cw = 0, ch = 0;
    wm.GetClientSize(d, &cw, &ch);
    wm.SetAutoPresent(d, false);
    wm.SetScrolling(d, false);
    wm.SetBackgroundMode(d, false);
    wm.ClearWindow(d, ui::kHelpBackground);
    wm.SetFont(d, ui::HelpFontCache::FontName(15, false, false));
    int y = kIndexTop;
    // Starts at first_line_ and stops at the last entry or below the client area.
    for (size_t i = size_t(std::max(0, first_line_)); i < index_.size() && y < ch; ++i, y += lh) {
        if (int(i) == hover_) wm.DrawRectangle(d, 0, y, cw, lh, kIndexHover);
        // The entry's own words; the document name (without its group)
        // stands in for an entry that has none.
        std::string shown = index_[i].text;
        if (shown.empty()) {
            const std::string& name = index_[i].name;
            const size_t colon = name.find(':');
            shown = colon == std::string::npos ? name : name.substr(colon + 1);
        }
        wm.SetTextCursor(d, 12, y + 3);
        wm.SetColors(d, kIndexName, ui::kNoColor);
        wm.DrawRichText(d, EscapeBraces(shown));
    }
    wm.Present(d);
}

void HelpSystem::ShowIndexOnUi(ui::WindowManager& wm, int x, int y) {
    CreateOnUi(wm);
    if (!window_) return;
    showing_index_ = true;
    current_slot_ = -1;
    mode_ = kHelpModeWide;
    first_line_ = 0;
    hover_ = -1;
    wm.SetWindowTitle(window_, kHelpIndexTitle);
    for (int i = 0; i < 3; ++i) wm.HideButton(size_buttons_[i]);
    check_visible_ = false;
    wm.HideButton(check_box_);
    // The content height is the number of entries, measured in lines.
    FitWindow(wm, int(index_.size()), true);
    DrawIndex(wm);
    PlaceAndShow(wm, x, y);
}

int HelpSystem::ShowHelpIndex(ui::WindowManager& wm, int x, int y) {
    bool ran = OnUi([&] { ShowIndexOnUi(wm, x, y); });
    return ran && window_ ? 1 : 0;
}

int HelpSystem::OnDocumentEvent(ui::WindowManager& wm, const plat::Event& e) {
    using plat::EventType;
    constexpr int kContinue = 3;
    if (e.type == EventType::MouseWheel && scroll_range_ > 0) {
        // Each 120 wheel units is one notch; smaller amounts scroll nothing. One notch forward
        // moves up 48 pixels, or 3 lines in the index.
        const int notches = e.wheel / 120;
        const int step = showing_index_ ? 3 : kWheelStep;
        const int pos = std::clamp(first_line_ - notches * step, 0, scroll_range_);
        if (pos != first_line_) {
            wm.SetScrollPosition(scroll_, pos);
            OnScrollTo(wm, pos);
        }
        // Every path returns kContinue.
        return kContinue;
    }
    if (!showing_index_) return kContinue;
    const int lh = std::max(1, IndexLineHeight(wm));
    // With first_line_ 5, lh 24 and y 60: 5 + (60 - 8) / 24 = 7. A point above kIndexTop maps to
    // no line.
    const int line = e.y < kIndexTop ? -1 : first_line_ + (e.y - kIndexTop) / lh;
    const int entry = line >= 0 && size_t(line) < index_.size() ? line : -1;
    if (e.type == EventType::MouseMove || e.type == EventType::MouseLeave) {
        const int h = e.type == EventType::MouseLeave ? -1 : entry;
        if (h != hover_) {
            hover_ = h;
            DrawIndex(wm);
        }
    } else if (e.type == EventType::MouseDown && e.button == plat::kButtonLeft && entry >= 0) {
        const int slot = FindSlot(index_[size_t(entry)].name);
        if (slot >= 0 && slots_[size_t(slot)].present) {
            int wx = 0, wy = 0;
            plat::Rect r = plat::GetWindowRect(wm.GetWindowHandle(window_));
            wx = r.x;
            wy = r.y;
            ShowSlotOnUi(wm, slot, kHelpModeWide, size_, wx, wy);
        }
    }
    return kContinue;
}

// ---------------------------------------------------------------------------
// Pop-ups

HelpPopupResult HelpSystem::ShowHelpPopup(ui::WindowManager& wm, const HelpPopupRequest& req) {
    HelpPopupResult res;
    int slot = -1;
    if (!req.help_index) {
        std::string name = req.member;
        // A bare member name gets its group prefix from popups_group.
        if (name.find(':') == std::string::npos) name = (req.popups_group ? "Popups:" : "BigHelp:") + name;
        slot = FindSlot(name);
        // A missing document returns shown false without touching the window.
        if (slot < 0 || !slots_[size_t(slot)].present) return res;
    }
    const bool ran = OnUi([&] {
        if (req.help_index) ShowIndexOnUi(wm, req.x, req.y);
        else ShowSlotOnUi(wm, slot, req.popups_group ? kHelpModeNarrow : kHelpModeWide, req.size_setting, req.x, req.y);
        if (!window_) return;
        // Unchecked on every request, so an earlier choice does not carry over.
        wm.SetChecked(check_box_, false);
        check_visible_ = req.show_check_box;
        if (req.show_check_box) wm.ShowButton(check_box_);
        else wm.HideButton(check_box_);
        DrawButtonBar(wm);
        if (req.topmost) wm.BringToFront(window_);
    });
    if (!ran || !window_) return res;
    res.shown = true;
    // Without waiting, dont_show_again stays false.
    if (!req.wait) return res;
    constexpr int kPollTimer = 7;
    // The timer wakes the loop every 250 ms, so shown_ is checked even when no event arrives.
    wm.StartTimer(window_, kPollTimer, 250);
    while (shown_.load() && wm.IsAlive(window_)) {
        if (!wm.WaitForEvents(window_, "AnyButton,UserEvent,AnyTimer,CloseWindow")) break;
        // Reads and clears the request; the close callback itself hides the window and clears
        // shown_.
        wm.IsCloseRequested(window_);
        // Escape or Enter closes the pop-up, as its Close button does.
        bool close = false;
        // Keys are drained from both the outer window and the document window, because focus may
        // be in either.
        for (ui::WindowId w : {window_, doc_window_})
            for (int k = w ? wm.PollKey(w) : -1; k >= 0; k = wm.PollKey(w))
                if (k == 27 || k == 13) close = true;
        if (close) CloseHelpWindow(wm);
    }
    wm.StopTimer(window_, kPollTimer);
    // Read after the window is hidden, and counted only when the box was offered.
    res.dont_show_again = req.show_check_box && wm.IsChecked(check_box_) != 0;
    return res;
}

void HelpSystem::CloseHelpWindow(ui::WindowManager& wm) {
    if (!window_) return;
    // Hides on the UI thread and clears shown_, which ends any waiting ShowHelpPopup; the window
    // is kept for reuse.
    OnUi([&] {
        wm.HideWindowById(window_);
        shown_.store(false);
    });
}

}  // namespace pv::app
