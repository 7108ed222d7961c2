// The mask menu (5001 - 5009), "Send Mask to Clipboard" and the masked
// apply of every function while a mask window is open.
#include <memory>
#include <optional>

#include "app/editor/editor.h"
#include "app/panels/mask_clipboard.h"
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
    case maskcmd::LightAndColor:
    case maskcmd::DrawMask:
    case maskcmd::Advanced: OpenMaskWindow(command); return true;
    case maskcmd::FillBrush:
        // The fill brush paints the advanced window's selection.
        if (!mask_window_ || mask_window_->tool() != MaskTool::kAdvanced) OpenMaskWindow(maskcmd::Advanced);
        if (mask_window_) mask_window_->OpenBrush(MaskBrushKind::kFill);
        return true;
    case maskcmd::LoadFromClipboard: LoadMaskFromClipboard(); return true;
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
    default: return false;
    }
}

void Editor::OpenMaskWindow(int command) {
    if (!doc_) return;
    const MaskTool tool = command == maskcmd::LightAndColor ? MaskTool::kLightAndColor
                          : command == maskcmd::DrawMask    ? MaskTool::kDrawMask
                          : command == maskcmd::Advanced    ? MaskTool::kAdvanced
                                                            : MaskTool::kColorPicker;
    if (mask_window_ && mask_window_->tool() == tool) {
        wm_.BringToFront(mask_window_->window());
        return;
    }
    if (mask_window_ && mask_window_->BrushOpen()) return;  // the brush editor ends first
    const std::shared_ptr<const ui::Theme> theme = ui::CurrentTheme();
    if (!theme) throw ErrorTag(Tag::PGR, "", "Data Files are corrupted.", ErrorSeverity::Fatal);
    // Only one mask window: switching tools hands the mask in memory (and the
    // selection's parameters) to the next tool's window.
    std::optional<MaskState> carried;
    if (mask_window_ && !mask_window_->Stale()) carried.emplace(mask_window_->Release());
    mask_window_.reset();
    mask_window_ = std::make_unique<MaskWindow>(wm_, *theme, main_window_.load(), *doc_, Area(), tool,
                                                carried ? &*carried : nullptr, PopupFn());
    if (!mask_window_->ok()) {
        mask_window_.reset();
        return;
    }
    // "Draw a Mask or Vignette" starts with the brush.
    if (tool == MaskTool::kDrawMask) mask_window_->OpenBrush(MaskBrushKind::kEditor);
}

void Editor::CloseMaskWindow() { mask_window_.reset(); }

void Editor::UpdateMaskMenus() {
    const bool image = doc_ != nullptr;
    const bool open = image && mask_window_ != nullptr;
    const bool brush = open && mask_window_->BrushOpen();
    for (int c : {maskcmd::ColorPicker, maskcmd::LightAndColor, maskcmd::DrawMask, maskcmd::Advanced,
                  maskcmd::FillBrush})
        SetItemEnabled(c, image && !brush);
    for (int c : {maskcmd::Close, maskcmd::SendToClipboard}) SetItemEnabled(c, open);
    for (int c : {maskcmd::Clear, maskcmd::Invert, maskcmd::Commit, maskcmd::LoadFromClipboard})
        SetItemEnabled(c, open && !brush);
}

void Editor::SendMaskToClipboard() {
    if (!mask_window_) return;
    const MaskState& m = mask_window_->Mask();
    std::vector<uint8_t> dib;
    // While a brush editor is open the mask is read under its lock.
    if (mask_window_->BrushOpen())
        mask_window_->Brush().WithMask([&](const uint8_t* mask) { dib = MaskToDib(mask, m.width(), m.height()); });
    else
        dib = MaskToDib(m.ImageMask().data(), m.width(), m.height());
    if (dib.empty() || !platform::ClipboardSetDib(dib.data(), dib.size()))
        throw ErrorTag(Tag::Clipboard, "mask", "The mask could not be placed on the clipboard.");
}

void Editor::LoadMaskFromClipboard() {
    if (!mask_window_ || !doc_) return;
    std::vector<uint8_t> mask;
    const std::string problem = MaskFromClipboard(doc_->Work().width(), doc_->Work().height(), mask);
    if (!problem.empty()) {
        ShowMessage(problem, "Load Mask from Clipboard", platform::mb::Ok | platform::mb::IconInformation);
        return;
    }
    mask_window_->TakeMask(std::move(mask));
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
