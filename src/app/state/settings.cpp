/*
 * Reads and writes EditorSettings through the platform's key-value settings store, and decides
 * when popup help is shown. Loading starts from default EditorSettings and replaces a field only
 * when its stored value is present and valid. Saving loads the store first and overwrites only the
 * keys it knows. A popup id selects a letter of popup_flags (id / 4) and a bit in it (id % 4). The
 * letter holds the saved don't-show-again bits, while popupShown marks popups already shown and is
 * not saved.
 */
#include "app/state/settings.h"

#include "platform/sys/settings_store.h"

namespace pv::app {

namespace {

// Value names in the settings store.
constexpr char kKeyPopupFlags[] = "popup_help_flags";
constexpr char kKeyUndoDepth[] = "undo_depth";
constexpr char kKeyFrameStyle[] = "image_frame_style";
constexpr char kKeyJpegQuality[] = "jpeg_quality";
constexpr char kKeyUpdateCheck[] = "update_check_answer";
constexpr char kKeyUpdateNotice[] = "update_notice";
constexpr char kKeyTransparency[] = "turn_off_transparency";
constexpr char kKeyStartupDisplays[] = "interactive_tips";
constexpr char kKeySidePanel[] = "side_panel";
constexpr char kKeyOptionWord[] = "option_word";
constexpr char kKeyVersion[] = "settings_version";
constexpr char kKeyMarker[] = "marker";
constexpr char kKeyDataLocation[] = "data_location";
constexpr char kKeyTutorialPermission[] = "tutorial_permission";
constexpr char kKeyServiceHost[] = "service_host";
constexpr char kKeyServicePort[] = "service_port";
constexpr char kKeyVersionPath[] = "service_version_file";
constexpr char kKeyTutorialPath[] = "service_tutorial_list";
constexpr char kKeyUpdatePage[] = "web_update_page";
constexpr char kKeyHomePage[] = "web_home_page";
constexpr char kKeyAutoOrient[] = "auto_orient";
constexpr char kKeyColourManaged[] = "colour_managed_display";
constexpr int64_t kMarkerValue = 0x50764564;  // written as is, never checked

// An int value in [lo, hi], or the fallback when missing or out of range.
int IntIn(const platform::SettingsStore& s, const char* key, int lo, int hi, int fallback) {
    // Example: a stored jpeg_quality of 12 with range 0 to 10 gives the fallback 9, not 10.
    auto v = s.GetInt(key);
    if (!v || *v < lo || *v > hi) return fallback;
    return int(*v);
}

// The minimum is formed as -max - 1 because 2147483648 cannot be written as an int literal.
constexpr int kIntMax = 0x7fffffff;
constexpr int kIntMin = -kIntMax - 1;

}  // namespace

bool LoadEditorSettingsFrom(const std::string& path, EditorSettings& settings) {
    // Reset first, so a failed load leaves defaults and each field below keeps its default unless
    // its stored value passes.
    settings = EditorSettings{};
    platform::SettingsStore s(path);
    if (!s.Load()) return false;

    // A flags string of the wrong length is ignored whole. Inside a valid one, a letter outside A
    // to P (masks 0 to 15) becomes A, meaning no bits set.
    if (auto flags = s.GetString(kKeyPopupFlags); flags && flags->size() == size_t(kPopupLetterCount)) {
        settings.popup_flags = *flags;
        for (char& c : settings.popup_flags)
            if (c < 'A' || c > 'P') c = 'A';
    }
    // Any positive depth is read and then capped at kMaxUndoDepth; zero or a negative value gives
    // 10.
    settings.undo_depth = IntIn(s, kKeyUndoDepth, 1, kIntMax, 10);
    if (settings.undo_depth > kMaxUndoDepth) settings.undo_depth = kMaxUndoDepth;
    settings.frame_style = IntIn(s, kKeyFrameStyle, 0, 3, 0);
    settings.jpeg_quality = IntIn(s, kKeyJpegQuality, 0, 10, 9);
    settings.update_check = IntIn(s, kKeyUpdateCheck, 0, 2, kUpdateCheckNotAsked);
    settings.update_notice = IntIn(s, kKeyUpdateNotice, kIntMin, kIntMax, 0);
    settings.turn_off_transparency = IntIn(s, kKeyTransparency, kIntMin, kIntMax, 0);
    settings.load_startup_displays = IntIn(s, kKeyStartupDisplays, kIntMin, kIntMax, 1);
    settings.side_panel = IntIn(s, kKeySidePanel, kIntMin, kIntMax, 1);
    settings.option_word = IntIn(s, kKeyOptionWord, kIntMin, kIntMax, 0);
    settings.auto_orient = IntIn(s, kKeyAutoOrient, 0, 2, 0);
    settings.colour_managed_display = IntIn(s, kKeyColourManaged, 0, 1, 1);
    if (auto v = s.GetString(kKeyVersion)) settings.version = *v;
    // A stored location longer than 500 characters is ignored.
    if (auto v = s.GetString(kKeyDataLocation); v && v->size() <= 500) settings.data_location = *v;
    settings.tutorial_permission = IntIn(s, kKeyTutorialPermission, 0, 1, 0);
    net::ServiceConfig& svc = settings.services;
    // The host and the four paths are taken only when the net validators accept them; otherwise
    // they keep the defaults set above.
    if (auto v = s.GetString(kKeyServiceHost); v && net::ValidHostName(*v)) svc.host = *v;
    svc.port = IntIn(s, kKeyServicePort, 1, 65535, net::kDefaultServicePort);
    for (auto [key, field] : {std::pair{kKeyVersionPath, &svc.version_path}, std::pair{kKeyTutorialPath, &svc.tutorial_path},
                              std::pair{kKeyUpdatePage, &svc.update_page}, std::pair{kKeyHomePage, &svc.home_page}})
        if (auto v = s.GetString(key); v && net::ValidServicePath(*v)) *field = *v;
    return true;
}

bool SaveEditorSettingsTo(const std::string& path, const EditorSettings& settings) {
    platform::SettingsStore s(path);
    // Values this program does not know (written by a later version) stay.
    s.Load();
    // Padded with A or cut to kPopupLetterCount letters, the only length Load accepts.
    std::string flags = settings.popup_flags;
    flags.resize(size_t(kPopupLetterCount), 'A');
    s.SetString(kKeyPopupFlags, flags);
    s.SetInt(kKeyUndoDepth, settings.DepthToStore());
    s.SetInt(kKeyUpdateNotice, settings.update_notice);
    s.SetInt(kKeyUpdateCheck, settings.update_check);
    s.SetInt(kKeyFrameStyle, settings.frame_style);
    s.SetInt(kKeyTransparency, settings.turn_off_transparency);
    s.SetInt(kKeyStartupDisplays, settings.load_startup_displays);
    s.SetInt(kKeySidePanel, settings.side_panel);
    s.SetInt(kKeyJpegQuality, settings.jpeg_quality);
    s.SetInt(kKeyMarker, kMarkerValue);
    s.SetInt(kKeyOptionWord, settings.option_word);
    s.SetInt(kKeyAutoOrient, settings.auto_orient);
    s.SetInt(kKeyColourManaged, settings.colour_managed_display);
    // The version written is always kSettingsVersion, whatever was read in.
    s.SetString(kKeyVersion, kSettingsVersion);
    // An empty location writes nothing, so a value already in the store is kept.
    if (!settings.data_location.empty()) s.SetString(kKeyDataLocation, settings.data_location);
    s.SetInt(kKeyTutorialPermission, settings.tutorial_permission);
    const net::ServiceConfig& svc = settings.services;
    s.SetString(kKeyServiceHost, svc.host);
    s.SetInt(kKeyServicePort, svc.port);
    s.SetString(kKeyVersionPath, svc.version_path);
    s.SetString(kKeyTutorialPath, svc.tutorial_path);
    s.SetString(kKeyUpdatePage, svc.update_page);
    s.SetString(kKeyHomePage, svc.home_page);
    // Saving goes ahead whatever Load returned above.
    return s.Save();
}

bool LoadEditorSettings(EditorSettings& settings) {
    return LoadEditorSettingsFrom(platform::SettingsStore::DefaultPath(), settings);
}

bool SaveEditorSettings(const EditorSettings& settings) {
    return SaveEditorSettingsTo(platform::SettingsStore::DefaultPath(), settings);
}

// ----------------------------------------------------------------------------

void ResetPopupHelp(EditorSettings& settings) {
    // With all letters A and no shown bits, every automatic popup may appear again.
    settings.popup_flags.assign(size_t(kPopupLetterCount), 'A');
    settings.popupShown.fill(0);
}

void DisablePopupHelp(EditorSettings& settings) {
    // P is mask 15, all four bits, so every automatic popup is turned down; popups the user asks
    // for still show.
    settings.popup_flags.assign(size_t(kPopupLetterCount), 'P');
    settings.popupShown.fill(15);
}

PopupDocument PopupDocumentOf(int id) {
    struct Row {
        int id;
        const char* member;
    };
    // Ids in kPopups give popups_group true, which DecidePopupHelp lays out 700 wide; ids in
    // kBigHelp give false, laid out 850 wide. Some documents have two ids, such as 207 and 208. An
    // id in neither table returns {}, and DecidePopupHelp shows nothing when the member is null.
    static constexpr Row kPopups[] = {
        {19, "PopupApplyMask"},       {20, "PopupZoomRestricted"},          {22, "PopupSaturation"},
        {34, "PopupReverttoOriginal"}, {94, "PopupFullscreen"},             {194, "PopupInteractiveTipsOff"},
        {206, "PopupOriginalWindowInactive"}, {207, "PopupAbout"},          {208, "PopupAbout"},
        {209, "PopupProRawMode"},     {216, "PopupFirstClick"},             {244, "PopupImageViewer"},
    };
    static constexpr Row kBigHelp[] = {
        {4, "FirstThingstoDo"}, {7, "QuickEditIntro"}, {150, "ProAutoBalanceInstructions"},
        {152, "ProAutoBalanceTips"}, {153, "QuickEditColorCurves"}, {155, "QuickEditInstructions"},
        {156, "CropInstructions"}, {157, "CropTips"}, {158, "PrintInstructions"},
        {162, "RemoveColorCastInstructions"}, {163, "RemoveColorCastSampleImage"}, {164, "RemoveColorCastTips"},
        {165, "HelpInfo"}, {166, "AddBorderInstructions"}, {167, "AddBorderTips"},
        {168, "CloneBrushInstructions"}, {169, "CloneBrushTips"}, {170, "DodgeandBurnInstructions"},
        {171, "DodgeandBurnTips"}, {172, "SmartLightInstructions"}, {173, "SmartLightTips"},
        {174, "LevelsInstructions"}, {175, "LevelsTips"}, {176, "PhotographicTintInstructions"},
        {177, "PhotographicTintTips"}, {179, "ProQuickEditSmartLight"}, {215, "ProQuickEditSmartLight"},
        {180, "ProQuickEditInstructions"}, {182, "ProQuickEditTips"}, {183, "ResizeInstructions"},
        {184, "ResizeTips"}, {185, "ProSaturationInstructions"}, {187, "ProSaturationTips"},
        {188, "BlurandSharpenInstructions"}, {189, "BlurandSharpenTips"}, {190, "UndoBrushInstructions"},
        {191, "UndoBrushTips"}, {195, "AdvancedMaskingInstructions"}, {196, "ColorPickerInstructions"},
        {197, "ColorPickerTips"}, {198, "DrawMaskInstructions"}, {199, "DrawMaskTips"},
        {200, "FillBrushInstructions"}, {201, "FillBrushTips"}, {202, "LightPickerInstructions"},
        {203, "LightPickerTips"}, {204, "MaskEditorInstructions"}, {205, "MaskEditorTips"},
        {212, "QuickEditAutoBalance"}, {213, "QuickEditAutoLevel"}, {214, "ColorTonerInstructions"},
        {218, "QuickEditRGBControls"}, {220, "QuickEditTips"}, {221, "RemoveRedEyeInstructions"},
        {222, "RemoveRedEyeTips"}, {223, "SettingsInstructions"}, {224, "SettingsTips"},
        {225, "SmartContrastInstructions"}, {226, "SmartContrastTips"}, {227, "TutorialInstructions"},
        {228, "TutorialTips"}, {230, "UndoHistoryInstructions"}, {231, "UndoHistoryTips"},
        {232, "SnapshotsInstructions"}, {233, "SnapshotsTips"}, {235, "QuickEditSatHue"},
        {236, "ProQuickEditRGBControls"}, {237, "ProQuickEditOtherControls"}, {239, "ColorChangeTips"},
        {240, "ColorChangeInstructions"}, {241, "QuickEditRGBControlsEasy"}, {242, "ProQuickEditColorControls"},
        {243, "JpegSaveOptions"}, {246, "ProAutoBalanceBalanceControls"}, {247, "AutoBalance"},
    };
    for (const Row& r : kPopups)
        if (r.id == id) return {r.member, true};
    for (const Row& r : kBigHelp)
        if (r.id == id) return {r.member, false};
    return {};
}

PopupHelpDecision DecidePopupHelp(EditorSettings& settings, int id, int flags, bool startupSuppressed) {
    PopupHelpDecision d;
    // Only an automatic popup can be held back by startup suppression, the saved bits or
    // popupShown. A popup the user asks for passes all three checks.
    const bool automatic = (flags & kPopupAutomatic) && !(flags & kPopupUserRequest);
    if (startupSuppressed && automatic && !(flags & kPopupEvenSuppressed)) return d;
    // These three ids are never shown.
    if (id == 160 || id == 161 || id == 229) return d;
    // Example: id 170 gives letter 42 and bit 1 << 2 = 4.
    if (id < 0 || id / 4 >= kPopupLetterCount) return d;
    const int k = id / 4;
    const int bit = 1 << (id % 4);
    if (settings.popup_flags.size() != size_t(kPopupLetterCount))
        settings.popup_flags.resize(size_t(kPopupLetterCount), 'A');
    const int letter = settings.popup_flags[size_t(k)] - 'A';
    // Example: letter G (mask 6) holds bits 2 and 4, so in letter 42 ids 169 and 170 stay hidden
    // when automatic.
    if (automatic && ((settings.popupShown[size_t(k)] & bit) || (letter >= 0 && (letter & bit)))) return d;
    const PopupDocument doc = PopupDocumentOf(id);
    if (!doc.member) return d;
    // Set for requested popups too, so one the user opened does not then come up automatically
    // while the bit stays.
    settings.popupShown[size_t(k)] = uint8_t(settings.popupShown[size_t(k)] | bit);
    d.show = true;
    d.letter = k;
    d.bit = bit;
    // The check box is offered only for automatic popups, and PopupHelpClosed records it only
    // then.
    d.show_check_box = automatic;
    d.layout_width = doc.popups_group ? 700 : 850;
    d.help_index = id == 165;
    d.topmost = (flags & kPopupTopmost) != 0;
    d.wait = (flags & kPopupNoWait) == 0;
    d.member = doc.member;
    return d;
}

void PopupHelpClosed(EditorSettings& settings, const PopupHelpDecision& decision, bool dontShowAgainChecked) {
    if (!decision.show || !decision.show_check_box || !dontShowAgainChecked) return;
    if (decision.letter < 0 || decision.letter >= kPopupLetterCount) return;
    if (settings.popup_flags.size() != size_t(kPopupLetterCount))
        settings.popup_flags.resize(size_t(kPopupLetterCount), 'A');
    char& c = settings.popup_flags[size_t(decision.letter)];
    int mask = c - 'A';
    mask = mask < 0 ? 0 : (mask & 15);  // only the four low bits gate anything
    // Example: letter C (mask 2) with bit 4 becomes G (mask 6). A letter below A counts as no
    // bits.
    c = char(((mask | decision.bit) & 15) + 'A');
}

}  // namespace pv::app
