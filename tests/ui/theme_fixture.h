// A small synthetic theme for the theme, widget and layout tests: every
// required picture and a few optional ones, with known colours and numbers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/qt/platform_types.h"

namespace pvtest {

using BitmapFn = std::function<pv::platform::Color(int x, int y)>;

// A 24-bit bottom-up BMP file image; pixel (x, y) as seen is fn(x, y).
std::vector<uint8_t> MakeBmp(int width, int height, const BitmapFn& fn);
std::vector<uint8_t> SolidBmp(int width, int height, pv::platform::Color c);

struct ThemeSource {
    std::map<std::string, std::vector<uint8_t>> bitmaps;  // key -> bitmap bytes
    std::vector<std::pair<std::string, std::string>> texts;  // key -> value (numbers, fonts)
    // The store: one member per bitmap key, named after it.
    std::vector<uint8_t> Build() const;
};

// Colours and numbers the synthetic theme uses.
inline constexpr pv::platform::Color kPanelBackground = pv::platform::Rgb(200, 205, 215);
inline constexpr pv::platform::Color kTrackColor = pv::platform::Rgb(40, 60, 90);
inline constexpr pv::platform::Color kHandleColor = pv::platform::Rgb(250, 200, 20);
inline constexpr pv::platform::Color kGroupPlate = pv::platform::Rgb(90, 110, 150);
inline constexpr pv::platform::Color kGroupBand = pv::platform::Rgb(40, 55, 95);
inline constexpr int kGroupTitleHeight = 20;
inline constexpr int kTrackZeroX = 10, kTrackZeroY = 24, kTrackWidth = 200, kTrackPictureWidth = 220,
                     kTrackPictureHeight = 34;
inline constexpr int kHandleWidth = 11, kHandleHeight = 17;
inline constexpr int kCheckSize = 14;
inline constexpr int kPlateHeight = 24;

ThemeSource SyntheticTheme();

}  // namespace pvtest

#include <memory>

#include "ui/theme.h"

namespace pvtest {
// The synthetic theme, loaded.
std::shared_ptr<pv::ui::Theme> LoadSyntheticTheme();
// 0x00RRGGBB (ReadPixels) to the library's colour.
inline pv::platform::Color FromRgb32(uint32_t p) {
    return pv::platform::Rgb(int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255));
}
}  // namespace pvtest
