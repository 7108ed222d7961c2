// The display's colour profile.
#pragma once

#include <cstdint>
#include <vector>

namespace pv::platform {

// The display's ICC profile (the X11 root window's _ICC_PROFILE property);
// empty when the display names none (it is then taken as sRGB). Any thread.
std::vector<uint8_t> DisplayColourProfile();

}  // namespace pv::platform
