/*
 * Reads the clipboard's bitmap through the platform layer, decodes it and checks its size against
 * the picture. It then converts it with MaskFromPicture into a local mask, which replaces the
 * caller's mask only when the conversion succeeds.
 */
#include "app/panels/mask_clipboard.h"

#include "fileio/dib.h"
#include "masks/mask_state.h"
#include "platform/qt/platform_modal.h"

namespace pv::app {

std::string MaskFromClipboard(int width, int height, std::vector<uint8_t>& mask) {
    std::vector<uint8_t> dib;
    if (!platform::ClipboardGetDib(dib) || dib.empty()) return "There is no picture on the clipboard to use as a mask.";
    LoadedImage loaded;
    const FileStatus st = DecodeDib(dib.data(), dib.size(), loaded);
    if (!st.ok()) return "The picture on the clipboard could not be read as a mask.";
    // For example, a 640 x 480 bitmap on an 800 x 600 picture is refused, and the message gives
    // both sizes.
    if (loaded.image16.width() != width || loaded.image16.height() != height)
        return "The mask on the clipboard is " + std::to_string(loaded.image16.width()) + " x " +
               std::to_string(loaded.image16.height()) + " pixels; the picture is " + std::to_string(width) + " x " +
               std::to_string(height) + ".\n\nA mask must have the size of the picture.";
    std::vector<uint8_t> m;
    if (!MaskFromPicture(loaded.image16, m)) return "There is not enough memory for the mask.";
    mask.swap(m);
    return {};
}

}  // namespace pv::app
