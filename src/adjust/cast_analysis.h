// The colour-cast analysis behind the quick auto balance: a small thumbnail
// of the picture is measured in several ways, a toner hue that neutralises
// its mean colour is searched for and checked against a measured cast hue,
// and for four hues the toner strength that leaves the mean colour least
// saturated is found. The result is four (hue, strength) pairs for the
// mid-tone toner; analysis hues and strengths lie in -100..100.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "document/image.h"

namespace pv::inline adjust {

// The thumbnail's shorter side, and the bound on its longer one (a 1 x 10000
// picture would otherwise make a 100 x 1,000,000 thumbnail).
inline constexpr int kCastThumbShort = 100;
inline constexpr int kCastThumbLongMax = 1000;

struct CastThumbnail {
    int width = 0, height = 0;
    std::vector<uint8_t> bgr;  // packed, 3 bytes a pixel
};
// Size of the thumbnail of a W x H picture.
void CastThumbnailSize(int W, int H, int* w, int* h);
// Sampled (no averaging) from the high bytes through the 8-bit tables of the
// automatic balance in force (red, green, blue; null: identity).
CastThumbnail MakeCastThumbnail(const WorkImage& work, const std::array<std::array<uint8_t, 256>, 3>* tables);

// ---- helpers (exposed for tests) ----

// A colour's own gray (0..255) from blue, green, red.
double CastOwnGray(double b, double g, double r);
// The single-precision form of the second pass.
float CastOwnGrayFast(float b, float g, float r);
// Conventional HSL hue in 0..1 of 0..255 values.
double HslHue(double r, double g, double b);
// HSV hue in degrees (-1 for black) and saturation of three values.
double HsvHue(double first, double second, double third);
double HsvSaturation(double r, double g, double b);
// The analysis toner: per channel 256 ints (red, green, blue).
std::array<std::array<int, 256>, 3> CastTonerCurves(int hue, int strength);
// H(n) of an analysis hue and the opposite test.
float CastHueFraction(int n);
double HueDistance(double a, double b);
bool OppositePreferred(double target, double g);
// Smooths 201 scores and returns the chosen position as a value -100..100.
int PickSmoothedMinimum(const std::array<int64_t, 201>& scores);

struct CastResult {
    std::array<std::array<int, 2>, 4> pairs{};  // choices 1..4: (hue, strength)
    double x1 = 0, x2 = 0, x3 = 0;
    double cast_hue = 0;
    int sweep = 0;
};
// Throws Tag::Allocation when the thumbnail cannot be had and
// Tag::Unknown for an empty picture.
CastResult RunCastAnalysis(const CastThumbnail& thumb);

// The analysis toner of a pair as 16-bit tables (red, green, blue), points
// i x 256 -> curve[i] x 256 joined by straight lines, clamped; and as 8-bit
// tables.
std::array<std::vector<uint16_t>, 3> CastToner16(int hue, int strength);
std::array<std::array<uint8_t, 256>, 3> CastToner8(int hue, int strength);

// The box's toner for choice k (1..4) from its pair: the mid-tone hue and
// strength, or in Color Curves mode the three mid-tone curve sliders.
void CastPairToToner(int choice, const std::array<int, 2>& pair, int* hue, int* strength);
std::array<int, 3> CastPairToCurves(int choice, const std::array<int, 2>& pair);

}  // namespace pv::adjust
