// The mask menu (5001 - 5009), "Send Mask to Clipboard" and the masked
// apply of every function while a mask window is open.
#include <memory>

#include "app/editor/editor.h"
#include "app/panels/mask_window.h"
#include "masks/mask_state.h"
#include "platform/qt/platform.h"
#include "platform/qt/platform_modal.h"
#include "platform/sys/error_tag.h"
#include "ui/theme.h"

namespace pv::app {

bool Editor::MaskCommand(int command) {
    switch (command) {
    case maskcmd::ColorPicker:
    case maskcmd::LightAndColor: OpenMaskWindow(command); return true;
    case maskcmd::Close: CloseMaskWindow(); return true;
    case maskcmd::Clear:
        if (mask_window_) mask_window_->Clear();
        return true;
    case maskcmd::Invert:
        if (mask_window_) mask_window_->Invert();
        return true;
    case maskcmd::Commit:
        if (mask_window_) mask_window_->Commit();
        return true;
    case maskcmd::SendToClipboard: SendMaskToClipboard(); return true;
    case maskcmd::DrawMask:
    case maskcmd::Advanced:
    case maskcmd::FillBrush: NotAvailable(command); return true;
    default: return false;
    }
}

void Editor::OpenMaskWindow(int command) {
    if (!doc_) return;
    const MaskTool tool = command == maskcmd::LightAndColor ? MaskTool::kLightAndColor : MaskTool::kColorPicker;
    if (mask_window_ && mask_window_->tool() == tool) {
        wm_.BringToFront(mask_window_->window());
        return;
    }
    const std::shared_ptr<const ui::Theme> theme = ui::CurrentTheme();
    if (!theme) throw ErrorTagString("(Fatal)[kerr_PGR]<Data Files are corrupted.>");
    // Only one mask window: switching tools closes the other, the base mask
    // goes with it.
    mask_window_.reset();
    mask_window_ = std::make_unique<MaskWindow>(wm_, *theme, main_window_.load(), *doc_, Area(), tool);
    if (!mask_window_->ok()) mask_window_.reset();
}

void Editor::CloseMaskWindow() { mask_window_.reset(); }

void Editor::UpdateMaskMenus() {
    const bool image = doc_ != nullptr;
    const bool open = image && mask_window_ != nullptr;
    SetItemEnabled(maskcmd::ColorPicker, image);
    SetItemEnabled(maskcmd::LightAndColor, image);
    for (int c : {maskcmd::Close, maskcmd::Clear, maskcmd::Invert, maskcmd::Commit, maskcmd::SendToClipboard})
        SetItemEnabled(c, open);
    // The drawn mask, advanced masking and the fill brush come later.
    for (int c : {maskcmd::DrawMask, maskcmd::Advanced, maskcmd::FillBrush}) SetItemEnabled(c, false);
}

void Editor::SendMaskToClipboard() {
    if (!mask_window_) return;
    const MaskState& m = mask_window_->Mask();
    const std::vector<uint8_t> dib = MaskToDib(m.ImageMask().data(), m.width(), m.height());
    if (dib.empty() || !platform::ClipboardSetDib(dib.data(), dib.size()))
        throw ErrorTagString("[kerr_clipboard]{mask}<The mask could not be placed on the clipboard.>");
}

void Editor::FollowPictureWithMask() {
    if (!mask_window_) return;
    if (!doc_ || mask_window_->Stale()) {
        // A new size (rotation, undo of one): the mask no longer fits.
        mask_window_.reset();
        return;
    }
    mask_window_->RouteEventsTo(main_window_.load());
    // Clicks a panel left on the picture are not selections.
    if (doc_->ImageWindow()) wm_.WasMouseClicked(doc_->ImageWindow());
    mask_window_->Refresh();
}

}  // namespace pv::app
