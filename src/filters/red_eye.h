// Red-eye removal: finding red pupils in a part of the picture, growing
// them into whole regions and turning them neutral with a graded border,
// and the red-free picture that the red-eye brush paints in.
//
// All tests read the high bytes of the 16-bit samples (R, G, B below);
// corrected samples are written back as value x 256. Rows are in
// WorkImage order (row 0 at the bottom).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "document/image.h"

namespace pv::inline filters {

inline constexpr char kNoRedEyeText[] = "No Red Eye was found in the current selecton";
inline constexpr char kRedEyeCaption[] = "Remove Red Eye";

// R > 50, R / S > 0.4, G / S < 0.31 and B / S < 0.36 with S = R + G + B.
bool PassesRedTest(int r, int g, int b);
// HSL hue in 0 .. 1 (0 for red and for grey) and lightness in 0 .. 1.
double HslHue(int r, int g, int b);
double HslLightness(int r, int g, int b);
// Whether the 3 x 3 block score of a pixel stands out against a neighbour
// block's: centre / (neighbour + 1) > 1.2 while the neighbour's score plus
// one is positive; a neighbour at or below zero (dark, or cyan-green)
// loses to any positive centre.
bool BlockStandsOut(int centre, int neighbour);

struct RedEyeRect {
    int left = 0, top = 0, right = -1, bottom = -1;  // inclusive; top < bottom in row order
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
};

struct RedEyeFinding {
    bool click = false;         // the selection was a click (smaller than 3 in a direction)
    int components = 0;         // candidate components found
    int regions = 0;            // regions grown and kept
    int rejected = 0;           // regions that grew out of the limit rectangle
    bool stopped = false;       // the stop flag ended the analysis
    RedEyeRect limit;           // the area the analysis looked at
    std::vector<uint8_t> map;   // width x height: 1 in the red regions found
    // The corrected area (the regions' box with the border rings), or empty.
    RedEyeRect box;
    bool Found() const { return regions > 0; }
    // The message to show, or empty: nothing found in a dragged selection.
    bool ShowNothingFound() const { return !click && !stopped && regions == 0; }
};

// Analyses `selection` (clamped to the picture). `progress` receives the
// regions done and their number; `stop` (may be null) ends the analysis
// early. Throws Tag::Allocation when the maps cannot be had.
RedEyeFinding FindRedEyes(const WorkImage& w, RedEyeRect selection,
                          const std::function<void(int done, int total)>& progress = {},
                          const std::atomic<bool>* stop = nullptr);

// The four-level correction of the regions found: level 1 turns neutral,
// levels 2 to 4 (three rings around it) blend back towards the picture.
void CorrectRedEyes(WorkImage& w, const RedEyeFinding& f);

// The red-free picture of the brush: every red or magenta pixel with its
// border corrected; with `full_removal` every pixel becomes (B + G) / 2.
// `out` is allocated to w's size; throws Tag::Fallthrough when memory
// is short.
void PrepareRedFree(const WorkImage& w, WorkImage& out, bool full_removal);

// True when two pictures of the same size differ in any sample.
bool PicturesDiffer(const WorkImage& a, const WorkImage& b);

}  // namespace pv::filters
