// Help from the editor: pop-up documents with their once-only gating, the
// Help menu's index and the About document.
#include "app/editor/editor.h"
#include "app/editor/editor_services.h"
#include "app/editor/tool_menu.h"
#include "app/windows/help_windows.h"
#include "app/state/settings.h"
#include "data/data_store.h"
#include "data/embedded_stores.h"
#include "platform/sys/error_tag.h"

namespace pv::app {

void Editor::LoadHelpDocuments(DataStore& theme_store) {
    help_ = std::make_unique<HelpSystem>();
    const std::span<const uint8_t> help = EmbeddedHelpStore();
    // Without the help store the program still works; help stays empty.
    if (!help_->LoadHelp(DataStore::OpenStore(help.data(), help.size()), &theme_store))
        ReportError(ErrorTag(Tag::PGR, "LoadHelp"));
}

void Editor::ShowPopupHelp(int id, int flags) {
    if (!help_ || !help_->loaded()) return;
    EditorSettings& s = services_->settings;
    const bool suppressed = s.load_startup_displays == 0;
    const PopupHelpDecision d = DecidePopupHelp(s, id, flags, suppressed);
    if (!d.show) return;
    HelpPopupRequest r;
    r.member = d.member ? d.member : "";
    r.popups_group = d.layout_width == 700;
    r.show_check_box = d.show_check_box;
    r.topmost = d.topmost;
    r.wait = d.wait;
    r.help_index = d.help_index;
    // While a pop-up waits to be closed, the menus are greyed: a command
    // chosen meanwhile would otherwise run after it closes.
    std::vector<std::pair<int, bool>> enabled;
    const bool tools = tool_menu_ && tool_menu_->shown();
    if (r.wait) {
        for (const auto& [command, item] : items_) enabled.emplace_back(command, item.enabled);
        for (const auto& [command, on] : enabled) SetItemEnabled(command, false);
    }
    const HelpPopupResult result = help_->ShowHelpPopup(wm_, r);
    if (r.wait) {
        for (const auto& [command, on] : enabled) SetItemEnabled(command, on);
        if (tool_menu_) tool_menu_->Show(tools);
    }
    PopupHelpClosed(s, d, result.dont_show_again);
}

PopupHelpFn Editor::PopupFn() {
    return [this](int id, int flags) { ShowPopupHelp(id, flags); };
}

}  // namespace pv::app
