// A mask from the clipboard: the bitmap another program (or "Send Mask to
// Clipboard") placed there, read through the platform layer's clipboard and
// turned into one weight a pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pv::app {

// Fills `mask` (width x height bytes, picture order) from the clipboard's
// bitmap. Returns an empty string on success, else the message for the user
// (no bitmap, an unreadable one, or one of another size); `mask` is then
// left as it was.
std::string MaskFromClipboard(int width, int height, std::vector<uint8_t>& mask);

}  // namespace pv::app
