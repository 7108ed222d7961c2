/*
 * Sharpen, blur and noise filters for interleaved three-channel pictures in 16-bit and 8-bit form,
 * plus parsing of their option strings. Sharpen and the 8-bit blur go through PerChannelPlanes:
 * each channel is copied into a packed byte plane, transformed (a box mean and a 65536-entry
 * lookup for sharpen, repeated in-place box passes for blur) and written back. The 16-bit blur
 * instead runs whole-sample box passes that alternate between scratch pictures. Noise is made once
 * per picture size by MakeNoiseImage from a seeded linear congruential generator, then added by
 * ApplyNoise to the picture or by ApplyNoise8 to the preview, both through one NoiseScaleTable row
 * chosen by the level.
 */
#include "filters/sharpen_blur.h"

#include <omp.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "filters/box_blur.h"
#include "platform/sys/big_buffer.h"
#include "platform/sys/error_tag.h"

namespace pv::inline filters {

namespace {

inline int Clamp8(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// A packed 8-bit plane of width x height from the virtual-memory allocator.
struct Plane8 {
    BigBuffer buf;
    // The size is multiplied in 64 bits so a large width x height cannot overflow int; rows are
    // packed width bytes apart, which is the stride every caller here passes.
    Plane8(int w, int h, const ErrorTag& tag) { buf.Allocate(uint64_t(w) * uint64_t(h), tag, false); }
    uint8_t* data() { return buf.data(); }
};

}  // namespace

// ---- sharpen ------------------------------------------------------------------

SharpenSettings OneClickSharpenSettings(OneClickSharpen which) {
    // A value outside the three enumerators falls through to the default-constructed settings
    // below.
    switch (which) {
        case OneClickSharpen::kSharpen: return {1, false};
        case OneClickSharpen::kStronger: return {2, false};
        case OneClickSharpen::kVeryStrong: return {2, true};
    }
    return {};
}

const char* OneClickSharpenName(OneClickSharpen which) {
    switch (which) {
        case OneClickSharpen::kSharpen: return "Sharpen";
        case OneClickSharpen::kStronger: return "Sharpen (Stronger)";
        case OneClickSharpen::kVeryStrong: return "Sharpen (Very Strong)";
    }
    return "Sharpen";
}

// Level 3 gives radius 2 and level 4 radius 3, so levels 2 and 3 share a radius and differ only in
// the branch SharpenValue takes.
int SharpenRadius(int level) { return level <= 2 ? level : level - 1; }

uint8_t SharpenValue(int x, int b, int level, bool powerful) {
    if (level <= 0) return uint8_t(x);
    // Up to level 2 the difference is taken from the midpoint of x and b, halving the boost; above
    // it, from b itself. At level 1 with x = 120 and b = 100: (220) / 2 = 110, d = 10, then d =
    // 130.
    int d = level > 2 ? Clamp8(x - b) : Clamp8(x - (b + x) / 2);
    d = Clamp8(d + x);
    if (!powerful) {
        // In a flat area (x == b) e is 255, so nothing is subtracted and x comes back unchanged;
        // with x = 80 and b = 100 at level 1, d = 80, e = 235 and the result is 80 - 20 = 60.
        const int e = Clamp8(255 - b + x);
        return uint8_t(Clamp8(d - (255 - e)));
    }
    // (b + x) / 4 rounded to nearest: truncating it would take one from every
    // odd value of a flat area.
    const int e = Clamp8((b + x + 2) / 4 + 255 - b);
    // Flat check: x = b = 100 at level 2 gives d = 100 and e = 205, so (200 - 50) * 2 / 3 = 100
    // and uniform areas pass through.
    return uint8_t(Clamp8(((2 * d - (255 - e)) * 2) / 3));
}

void SharpenPlane(const SharpenSettings& s, const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride,
                  int width, int height) {
    if (width <= 0 || height <= 0) return;
    // Level 0 or below copies the rows unchanged, and does nothing when dst is src.
    if (s.level <= 0) {
        if (src != dst)
            for (int y = 0; y < height; ++y) std::memmove(dst + y * dstStride, src + y * srcStride, size_t(width));
        return;
    }
    // The box mean goes to its own plane, so when dst is src each output byte still comes from the
    // original pixel and an unmodified mean.
    Plane8 mean(width, height, ErrorTag(Tag::Allocation, "sBlurTempMemory for Blur/Sharpen"));
    BoxBlur(SharpenRadius(s.level), src, srcStride, mean.data(), size_t(width), width, height);
    // A byte table of the formula over (x, b) keeps the pass to one read per sample.
    std::vector<uint8_t> table(65536);
    for (int x = 0; x < 256; ++x)
        for (int b = 0; b < 256; ++b) table[size_t(x * 256 + b)] = SharpenValue(x, b, s.level, s.powerful);
#pragma omp parallel for schedule(static)
    // Each row reads and writes only its own src, mean and dst rows, so the parallel loop needs no
    // synchronisation.
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = src + size_t(y) * srcStride;
        const uint8_t* m = mean.data() + size_t(y) * size_t(width);
        uint8_t* out = dst + size_t(y) * dstStride;
        for (int x = 0; x < width; ++x) out[x] = table[size_t(in[x]) * 256 + m[x]];
    }
}

namespace {

// Splits the three channels of an interleaved picture into planes, runs `fn`
// on each plane, and writes the planes back through `store`.
template <typename Load, typename Store, typename Fn>
void PerChannelPlanes(int w, int h, Load load, Store store, Fn fn) {
    // Channel 0 is blue, 1 green and 2 red, matching the pictures' blue-green-red byte order.
    static const ErrorTag kTags[3] = {ErrorTag(Tag::Allocation, "sBlueChannelMemory for Blur/Sharpen"),
                                   ErrorTag(Tag::Allocation, "sGreenChannelMemory for Blur/Sharpen"),
                                   ErrorTag(Tag::Allocation, "sRedChannelMemory for Blur/Sharpen")};
    // Only one plane is alive at a time, so the extra memory is a single width x height byte
    // plane. Storing channel c writes other interleaved offsets than loading channel c + 1 reads,
    // so each load still sees unfiltered samples.
    for (int c = 0; c < 3; ++c) {
        Plane8 plane(w, h, kTags[c]);
        uint8_t* p = plane.data();
#pragma omp parallel for schedule(static)
        for (int y = 0; y < h; ++y) load(c, y, p + size_t(y) * size_t(w));
        fn(p);
#pragma omp parallel for schedule(static)
        for (int y = 0; y < h; ++y) store(c, y, p + size_t(y) * size_t(w));
    }
}

}  // namespace

void SharpenImage(WorkImage& image, const SharpenSettings& s) {
    const int w = image.width(), h = image.height();
    // Level 0 or below leaves the picture untouched.
    if (image.empty() || s.level <= 0) return;
    PerChannelPlanes(
        w, h,
        [&](int c, int y, uint8_t* row) {
            const uint16_t* p = image.Row(y) + c;
            // Only the high byte of each 16-bit sample enters the plane; c selects the channel
            // within the triple, and 3 * x steps over pixels.
            for (int x = 0; x < w; ++x) row[x] = uint8_t(p[3 * x] >> 8);
        },
        [&](int c, int y, const uint8_t* row) {
            uint16_t* p = image.Row(y) + c;
            // For example, 0x64A7 with a new high byte of 0x82 becomes 0x82A7.
            for (int x = 0; x < w; ++x) p[3 * x] = uint16_t((row[x] << 8) | (p[3 * x] & 0xFF));
        },
        [&](uint8_t* plane) { SharpenPlane(s, plane, size_t(w), plane, size_t(w), w, h); });
}

void SharpenImage8(const WorkImage8& view, WorkImage8& out, const SharpenSettings& s) {
    const int w = view.width(), h = view.height();
    // out is reallocated only when its size differs, so a preview can reuse the same buffer from
    // one call to the next.
    if (out.width() != w || out.height() != h)
        out.Allocate(w, h, ErrorTag(Tag::Allocation, "m_sDisplayOutputMemory for Blur/Sharpen"));
    // There is no level test here: at level 0 the plane passes through unchanged and out becomes a
    // copy of view.
    if (view.empty()) return;
    PerChannelPlanes(
        w, h,
        [&](int c, int y, uint8_t* row) {
            const uint8_t* p = view.Row(y) + c;
            for (int x = 0; x < w; ++x) row[x] = p[3 * x];
        },
        [&](int c, int y, const uint8_t* row) {
            uint8_t* p = out.Row(y) + c;
            for (int x = 0; x < w; ++x) p[3 * x] = row[x];
        },
        [&](uint8_t* plane) { SharpenPlane(s, plane, size_t(w), plane, size_t(w), w, h); });
}

// ---- blur -----------------------------------------------------------------------

int MaxBlurLevel(int width, int height, bool fine) {
    // A quarter of the shorter side less 2: 1000 x 600 gives (600 - 2) / 4 = 149, and any shorter
    // side under 6 gives 0.
    if (fine) return 50;
    return std::max(0, (std::min(width, height) - 2) / 4);
}

namespace {
// Soft always uses two passes; with soft, stronger only changes the final mix.
int BlurPasses(const BlurSettings& s) { return s.stronger && !s.soft ? 3 : 2; }
}  // namespace

void BlurImage(WorkImage& image, const BlurSettings& s) {
    const int w = image.width(), h = image.height();
    if (image.empty() || s.level <= 0) return;
    const size_t row = 3 * size_t(w);
    // All three channels at once, from one buffer to the other (a blur in
    // place would copy the picture first). The last pass ends in the picture
    // unless "Soft Blur" still needs the picture as it was: then it ends in a
    // buffer and the mix writes the picture.
    const int passes = BlurPasses(s);
    WorkImage a, b;
    a.Allocate(w, h, ErrorTag(Tag::Allocation, "sPageMemory on Blur Apply"), false);
    // b is needed only for a second intermediate: three passes go image -> a -> b -> image and
    // soft goes image -> a -> b, then mixes from b; plain two passes go image -> a -> image.
    if (passes > 2 || s.soft) b.Allocate(w, h, ErrorTag(Tag::Allocation, "sPageMemory on Blur Apply"), false);
    const uint16_t* from = image.Samples();
    for (int pass = 0; pass < passes; ++pass) {
        const bool last = pass + 1 == passes;
        // The target alternates between a and b unless it is the picture, so no pass reads and
        // writes the same buffer.
        uint16_t* to = last && !s.soft ? image.Samples() : (from == a.Samples() ? b.Samples() : a.Samples());
        BoxBlur16Pixels(s.level, from, row, to, row, w, h, 3);
        from = to;
    }
    if (!s.soft) return;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        uint16_t* p = image.Row(y);  // the picture before the blur
        const uint16_t* q = from + size_t(y) * row;
        for (size_t i = 0; i < row; ++i)
            p[i] = s.stronger ? uint16_t((uint32_t(p[i]) + q[i]) / 2) : uint16_t((3u * q[i] + 5u * p[i]) >> 3);
    }
}

void BlurImage8(WorkImage8& image, const BlurSettings& s) {
    const int w = image.width(), h = image.height();
    if (image.empty() || s.level <= 0) return;
    PerChannelPlanes(
        w, h,
        [&](int c, int y, uint8_t* row) {
            const uint8_t* p = image.Row(y) + c;
            for (int x = 0; x < w; ++x) row[x] = p[3 * x];
        },
        [&](int c, int y, const uint8_t* row) {
            uint8_t* p = image.Row(y) + c;
            for (int x = 0; x < w; ++x) {
                // The image still holds the unblurred value of channel c, because only the plane
                // was blurred, so the soft mix can read it here.
                const int before = p[3 * x], blurred = row[x];
                int v = blurred;
                // Before 100 and blurred 200 give (600 + 500) >> 3 = 137, or 150 when stronger.
                if (s.soft) v = s.stronger ? (before + blurred) / 2 : (3 * blurred + 5 * before) >> 3;
                p[3 * x] = uint8_t(v);
            }
        },
        [&](uint8_t* plane) {
            for (int pass = 0; pass < BlurPasses(s); ++pass) BoxBlur(s.level, plane, plane, w, h);
        });
}

// ---- noise ----------------------------------------------------------------------

const std::array<std::array<uint8_t, 256>, 256>& NoiseScaleTable() {
    // The local static is initialised once on first use, even with parallel callers, and is shared
    // after that.
    static const auto table = [] {
        std::array<std::array<uint8_t, 256>, 256> t{};
        for (int k = 0; k < 256; ++k)
            for (int j = 0; j < 256; ++j) t[size_t(k)][size_t(j)] = uint8_t(Clamp8(int(double((j - 128) * k) / 255.0 + 128.0)));
        return t;
    }();
    return table;
}

namespace {

constexpr uint32_t kLcgMul = 214013u, kLcgAdd = 2531011u;

// The generator state after `steps` steps from `state`: the affine map
// s -> a s + c composed with itself by squaring.
uint32_t LcgJump(uint32_t state, uint64_t steps) {
    // (mul, add) is the map accumulated so far, starting as the identity; (m, a) is the
    // single-step map raised to the current power of two.
    uint32_t mul = 1, add = 0, m = kLcgMul, a = kLcgAdd;
    while (steps) {
        if (steps & 1) {
            mul *= m;
            // All these maps are powers of one affine map, so they commute and the order of
            // composition does not matter.
            add = add * m + a;
        }
        // a must change before m is squared, since applying s -> m s + a twice gives m(m s + a) +
        // a, an increment of a(m + 1) with the old m.
        a = a * (m + 1);
        m *= m;
        steps >>= 1;
    }
    return mul * state + add;
}

// Scales the clamped level to 0..255 and forces it odd: level 100 gives 255, level 50 gives 127,
// level 10 gives 25, and level 0 gives 1.
int NoiseSpan(int level) { return ((std::clamp(level, 0, 100) * 255) / 100) | 1; }

// Runs the generator over every byte of `img` (padding included) in memory
// order, each row from its own jump so the rows can run in parallel.
template <typename Fn>
void ForEachNoiseByte(WorkImage8& img, uint32_t seed, Fn fn) {
    const size_t stride = img.Stride();
#pragma omp parallel for schedule(static)
    for (int y = 0; y < img.height(); ++y) {
        // Row y starts at byte y * stride of the serial stream, so the result matches one
        // sequential run whatever the thread count.
        uint32_t state = LcgJump(seed, uint64_t(y) * stride);
        uint8_t* row = img.Row(y);
        for (size_t i = 0; i < stride; ++i) {
            // The state advances before use, so byte i uses the state i + 1 steps after the row's
            // jump point.
            state = state * kLcgMul + kLcgAdd;
            row[i] = fn(state, row[i]);
        }
    }
}

inline int MirrorRepeat(int p, int n) {
    // -1 -> 0, -30 -> 29, n -> n - 1 and n + 29 -> n - 30; the results stay in range only when n
    // is at least 30.
    if (p < 0) return -p - 1;
    if (p >= n) return 2 * n - 1 - p;
    return p;
}

// The soft-noise blur: per byte channel the mean over the 60 x 60 window from
// 30 before to 29 after, mirrored with the edge repeated. Needs 30 pixels on
// each side.
void SoftNoiseBlur(WorkImage8& img) {
    const int w = img.width(), h = img.height();
    constexpr int kBefore = 30, kAfter = 29;
    // Horizontal window sums, three per pixel and packed 3 * w apart; even the full 2D sum, 3600 x
    // 255, fits in 32 bits.
    std::vector<uint32_t> rows(size_t(w) * size_t(h) * 3);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = img.Row(y);
        uint32_t* out = rows.data() + size_t(y) * size_t(w) * 3;
        for (int c = 0; c < 3; ++c) {
            uint32_t acc = 0;
            for (int k = -kBefore; k <= kAfter; ++k) acc += in[3 * MirrorRepeat(k, w) + c];
            for (int x = 0; x < w; ++x) {
                out[3 * x + c] = acc;
                // Sliding right, adding column x + 30 and dropping x - 30 turns window -30..29
                // into -29..30.
                acc += in[3 * MirrorRepeat(x + kAfter + 1, w) + c];
                acc -= in[3 * MirrorRepeat(x - kBefore, w) + c];
            }
        }
    }
    const int n = 3 * w;
#pragma omp parallel for schedule(static)
    // The vertical pass takes blocks of 256 interleaved samples, so each thread keeps a small
    // accumulator array and walks its block down all rows.
    for (int x0 = 0; x0 < n; x0 += 256) {
        const int len = std::min(256, n - x0);
        uint32_t acc[256] = {};
        for (int k = -kBefore; k <= kAfter; ++k) {
            const uint32_t* r = rows.data() + size_t(MirrorRepeat(k, h)) * size_t(n) + size_t(x0);
            for (int i = 0; i < len; ++i) acc[i] += r[i];
        }
        for (int y = 0; y < h; ++y) {
            uint8_t* out = img.Row(y) + x0;
            for (int i = 0; i < len; ++i) out[i] = uint8_t(acc[i] / 3600u);
            const uint32_t* add = rows.data() + size_t(MirrorRepeat(y + kAfter + 1, h)) * size_t(n) + size_t(x0);
            const uint32_t* sub = rows.data() + size_t(MirrorRepeat(y - kBefore, h)) * size_t(n) + size_t(x0);
            // Unsigned wraparound in add - sub cancels out because the window sum itself never
            // goes negative.
            for (int i = 0; i < len; ++i) acc[i] += add[i] - sub[i];
        }
    }
}

}  // namespace

WorkImage8 MakeNoiseImage(int width, int height, const NoiseSettings& s) {
    WorkImage8 img;
    try {
        img.Allocate(width, height, ErrorTag(Tag::Allocation), s.level <= 0);
    } catch (const ErrorTagString&) {
        // An ErrorTagString failure is rethrown as an ErrorTag that names this image.
        throw ErrorTag(Tag::Allocation, "Could not allocate ucpNoiseImage1 in CSharpenBlur");
    }
    if (s.level <= 0) return img;
    const uint32_t span = uint32_t(NoiseSpan(s.level));
    const int half = int(span + 1) / 2;
    // Each byte, padding included, gets state % span - half + 128; at level 100 (span 255, half
    // 128) that is 0..254.
    ForEachNoiseByte(img, s.seed, [&](uint32_t state, uint8_t) { return uint8_t(int(state % span) - half + 128); });
    // The window reaches 30 pixels past each edge: narrower or shorter
    // pictures keep the plain noise.
    if (s.soft && width > 30 && height > 30) {
        SoftNoiseBlur(img);
        // The same seed replays the same stream, so each byte becomes the mean of its plain noise
        // value and its blurred value. The padding, which the blur leaves alone, stays unchanged.
        ForEachNoiseByte(img, s.seed,
                         [&](uint32_t state, uint8_t old) { return uint8_t((int(state % span) + old - half + 128) / 2); });
    }
    return img;
}

void ApplyNoise(WorkImage& image, const WorkImage8& noise, const NoiseSettings& s) {
    const int w = image.width(), h = image.height();
    if (image.empty() || s.level <= 0 || noise.width() != w || noise.height() != h) return;
    // Row k = level x 255 / 100; at level 100 row 255 is used, where noise byte 200 moves a sample
    // by +72.
    const auto& scale = NoiseScaleTable()[size_t(std::clamp(s.level, 0, 100) * 255 / 100)];
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        uint16_t* p = image.Row(y);
        const uint8_t* n = noise.Row(y);
        for (int x = 0; x < w; ++x, p += 3, n += 3) {
            for (int c = 0; c < 3; ++c) {
                // Without color, all three channels take the pixel's first noise byte, so the
                // pixel moves by the same amount in each channel.
                const int move = scale[s.color ? n[c] : n[0]] - 128;
                p[c] = uint16_t((Clamp8((p[c] >> 8) + move) << 8) | (p[c] & 0xFF));
            }
        }
    }
}

void ApplyNoise8(WorkImage8& view, const WorkImage8& noise, const NoiseSettings& s, const std::vector<int>& rowMap,
                 const std::vector<int>& columnMap) {
    const int w = view.width(), h = view.height();
    // The maps must cover every view row and column; shorter maps skip the noise altogether.
    if (view.empty() || s.level <= 0 || noise.empty() || int(rowMap.size()) < h || int(columnMap.size()) < w) return;
    const auto& scale = NoiseScaleTable()[size_t(std::clamp(s.level, 0, 100) * 255 / 100)];
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        uint8_t* p = view.Row(y);
        // Mapped coordinates are clamped into the noise image, so an entry outside it repeats the
        // edge row or column.
        const uint8_t* nrow = noise.Row(std::clamp(rowMap[size_t(y)], 0, noise.height() - 1));
        for (int x = 0; x < w; ++x, p += 3) {
            const uint8_t* n = nrow + 3 * size_t(std::clamp(columnMap[size_t(x)], 0, noise.width() - 1));
            for (int c = 0; c < 3; ++c) p[c] = uint8_t(Clamp8(p[c] + scale[s.color ? n[c] : n[0]] - 128));
        }
    }
}

// ---- options -----------------------------------------------------------------

namespace {

bool ParseInt(const std::string& s, long low, long high, long& out) {
    // Text longer than 11 characters fails before conversion. strtol accepts leading whitespace
    // and a sign, and *end must reach the terminator, so trailing text fails.
    if (s.empty() || s.size() > 11) return false;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (*end != '\0' || v < low || v > high) return false;
    out = v;
    return true;
}

std::vector<std::string> SplitCommas(const std::string& text) {
    std::vector<std::string> parts;
    size_t pos = 0;
    for (;;) {
        const size_t end = text.find(',', pos);
        // There is always at least one part: "" gives {""} and "5," gives {"5", ""}, whose empty
        // part later fails as an unknown option.
        parts.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return parts;
}

}  // namespace

bool ParseBlurSettings(const std::string& text, BlurSettings& s, std::string& error) {
    const auto parts = SplitCommas(text);
    long level = 0;
    if (!ParseInt(parts[0], 0, 1 << 19, level)) {
        error = "--blur takes a level (a whole number from 0), optionally followed by ,stronger and ,soft";
        return false;
    }
    // s.level is written before the options are checked, so after a later failure s already holds
    // the new level. Options only set flags and never clear them, and a repeated option is
    // accepted.
    s.level = int(level);
    for (size_t i = 1; i < parts.size(); ++i) {
        if (parts[i] == "stronger") s.stronger = true;
        else if (parts[i] == "soft") s.soft = true;
        else {
            error = "--blur does not know \"" + parts[i] + "\" (stronger, soft)";
            return false;
        }
    }
    return true;
}

bool ParseNoiseSettings(const std::string& text, NoiseSettings& s, std::string& error) {
    const auto parts = SplitCommas(text);
    long level = 0;
    if (!ParseInt(parts[0], 0, 100, level)) {
        error = "--noise takes a level from 0 to 100, optionally followed by ,color ,soft and ,seed=S";
        return false;
    }
    s.level = int(level);
    for (size_t i = 1; i < parts.size(); ++i) {
        long seed = 0;
        if (parts[i] == "color") s.color = true;
        else if (parts[i] == "soft") s.soft = true;
        else if (parts[i].rfind("seed=", 0) == 0 && ParseInt(parts[i].substr(5), 0, 4294967295L, seed))
            s.seed = uint32_t(seed);
        else {
            error = "--noise does not know \"" + parts[i] + "\" (color, soft, seed=S)";
            return false;
        }
    }
    return true;
}

}  // namespace pv::filters
