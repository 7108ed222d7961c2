// Lays out a compiled help document (data/help_document.h) in a library
// window: one-row tables of fixed-width cells whose text wraps at blanks and
// after "-", with classes for font size, weight, colours and alignment,
// strong and em, lists with bullets, paragraphs, line breaks and inline
// pictures from the help's picture table.
//
// Fonts are registered with the manager on first use as "hArial<size>"
// plus "bold" and/or "italic" (FontSpec "Arial,<size>[,bold][,italic]"); the
// widths of the characters 32..127 and the height of "hg" of each are
// measured once and kept in a HelpFontCache.
//
// LayoutHelp clears the window, draws the rows that are visible from
// `first_line` (pixels scrolled off the top) and presents the window once at
// the end; it turns the window's automatic presentation and text scrolling
// off. With draw = false it only measures. It returns the height of the whole
// document in pixels.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "data/help_document.h"
#include "ui/window_manager.h"

namespace pv::ui {

// A picture of the help's picture table: 24-bit blue-green-red rows,
// bottom-up, padded to 4 bytes (the DisplayImage layout). Empty when its
// member could not be read.
struct HelpPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bits;
    bool valid() const;
};

inline constexpr Color kHelpTextColor = platform::Rgb(192, 192, 192);
inline constexpr Color kHelpBackground = platform::Rgb(24, 34, 77);
// Smallest and largest font size a document may ask for.
inline constexpr int kHelpMinFontSize = 6, kHelpMaxFontSize = 144;

struct HelpFontMetrics {
    std::array<int, 96> widths{};  // characters 32..127
    int height = 0;                // height of "hg"
};

// Metrics of the help fonts by registered name. Thread-safe.
class HelpFontCache {
public:
    // The name of the font of that size and style ("hArial15bold").
    static std::string FontName(int size, bool bold, bool italic);
    // Registers the font with the manager when it is not yet, and measures
    // it on window w the first time it is asked for.
    const HelpFontMetrics& Get(WindowManager& wm, WindowId w, int size, bool bold, bool italic);
    size_t size() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, HelpFontMetrics> fonts_;
};

struct HelpLayoutOptions {
    int first_line = 0;       // pixels scrolled off the top
    int size_setting = 0;     // 0 normal, 1 larger, 2 largest
    int width = 850;         // the row width cells without a width share
    const std::vector<HelpPicture>* pictures = nullptr;
    int bullet_picture = -1;      // picture drawn for list items (a square without it)
    int background_picture = -1;  // tiled behind rows without a background colour
    bool draw = true;
};

// Draws the document into window w; returns the document height in pixels.
int LayoutHelp(WindowManager& wm, WindowId w, const HelpDocument& doc, const HelpLayoutOptions& options,
               HelpFontCache& fonts);

}  // namespace pv::ui
