// Blur, sharpen and noise: the kernels of the blur and sharpen panel and of
// the one-click sharpens, without any window. Sharpen and noise change the
// high byte of each sample and keep the low byte; blur averages whole 16-bit
// samples.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "document/image.h"

namespace pv::inline filters {

// ---- sharpen ------------------------------------------------------------------

struct SharpenSettings {
    int level = 1;  // 0..20
    bool powerful = false;
    bool operator==(const SharpenSettings&) const = default;
};

// The one-click commands: "Sharpen" (level 1), "Sharpen (Stronger)" (level 2)
// and "Sharpen (Very Strong)" (level 2, powerful).
enum class OneClickSharpen { kSharpen = 1, kStronger = 2, kVeryStrong = 3 };
SharpenSettings OneClickSharpenSettings(OneClickSharpen which);
const char* OneClickSharpenName(OneClickSharpen which);

// The box radius of a sharpen level: L for L <= 2, L - 1 above.
int SharpenRadius(int level);

// One 8-bit value through the sharpen formula, given the pixel x and the box
// mean b around it.
uint8_t SharpenValue(int x, int b, int level, bool powerful);

// Sharpens one 8-bit plane (rows `stride` bytes apart); `dst` may be `src`.
void SharpenPlane(const SharpenSettings& s, const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride,
                  int width, int height);

// The whole picture: each channel's high bytes sharpened, low bytes kept.
void SharpenImage(WorkImage& image, const SharpenSettings& s);

// Sharpens the 8-bit picture `view` (blue-green-red, rows padded to 4 bytes)
// into `out` of the same size: the sharpen preview of the visible area.
void SharpenImage8(const WorkImage8& view, WorkImage8& out, const SharpenSettings& s);

// ---- blur -----------------------------------------------------------------------

struct BlurSettings {
    int level = 0;  // box radius; 0 leaves the picture alone
    bool stronger = false;
    bool soft = false;
    bool operator==(const BlurSettings&) const = default;
};

// The largest blur level of a picture: (min(width, height) - 2) / 4, or 50 with
// fine selection.
int MaxBlurLevel(int width, int height, bool fine);

// Blurs every channel of `image` with whole 16-bit samples: two box passes
// of radius level (three when stronger and not soft), then with soft blur the
// mix with the picture before: (3 blurred + 5 before) >> 3, or (before +
// blurred) / 2 when stronger is also on.
void BlurImage(WorkImage& image, const BlurSettings& s);

// The same on an 8-bit picture (the preview of the visible area).
void BlurImage8(WorkImage8& image, const BlurSettings& s);

// ---- noise ----------------------------------------------------------------------

struct NoiseSettings {
    int level = 0;  // 0..100
    bool color = false;
    bool soft = false;
    uint32_t seed = 0;
    bool operator==(const NoiseSettings&) const = default;
};

// The noise image: three bytes per pixel, rows padded to 4 bytes (the layout
// of a WorkImage8), filled by the generator from the seed; with soft noise
// (level above 0 and the picture more than 30 pixels on each side) blurred
// over a 60 x 60 window and mixed with a second run of the generator.
WorkImage8 MakeNoiseImage(int width, int height, const NoiseSettings& s);

// Applies `noise` (from MakeNoiseImage for the picture's size) to the high
// bytes of `image`: + scale[k][n] - 128, clamped, k = level x 255 / 100.
void ApplyNoise(WorkImage& image, const WorkImage8& noise, const NoiseSettings& s);
// The same on 8-bit samples: the preview, with `noise` sampled like the view
// (noiseRow(y) and noiseColumn(x) give the picture's coordinates).
void ApplyNoise8(WorkImage8& view, const WorkImage8& noise, const NoiseSettings& s, const std::vector<int>& rowMap,
                 const std::vector<int>& columnMap);

// scale[k][j] = trunc((j - 128) / 255 x k + 128).
const std::array<std::array<uint8_t, 256>, 256>& NoiseScaleTable();

// Parses "--blur" and "--noise" values: "N" optionally followed by ",stronger",
// ",soft" (blur) or ",color", ",soft", ",seed=S" (noise).
bool ParseBlurSettings(const std::string& text, BlurSettings& s, std::string& error);
bool ParseNoiseSettings(const std::string& text, NoiseSettings& s, std::string& error);

}  // namespace pv::filters
