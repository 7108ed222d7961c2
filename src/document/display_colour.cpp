#include "document/display_colour.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace pv {
namespace {

struct ProfileCloser {
    void operator()(void* p) const {
        if (p) cmsCloseProfile(p);
    }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;

ProfilePtr OpenProfile(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return ProfilePtr(cmsCreate_sRGBProfile());
    return ProfilePtr(cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size())));
}

// Grid position of an 8-bit value: node index and the fraction (0..256)
// towards the next node.
struct Axis {
    uint8_t index[256];
    uint16_t frac[256];
    Axis() {
        constexpr int n = DisplayColourTransform::kGrid - 1;
        for (int v = 0; v < 256; ++v) {
            const int scaled = v * n * 256 / 255;  // position x 256
            int i = scaled >> 8;
            int f = scaled & 255;
            if (i >= n) {
                i = n - 1;
                f = 256;
            }
            index[v] = uint8_t(i);
            frac[v] = uint16_t(f);
        }
    }
};
const Axis& TheAxis() {
    static const Axis axis;
    return axis;
}

bool SameBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

}  // namespace

bool DisplayColourTransform::Build(const std::vector<uint8_t>& imageProfile, const std::vector<uint8_t>& displayProfile,
                                   std::string* why) {
    grid_.clear();
    if (SameBytes(imageProfile, displayProfile)) return true;
    ProfilePtr in = OpenProfile(imageProfile), out = OpenProfile(displayProfile);
    if (!in || !out) {
        if (why) *why = !in ? "The picture's colour profile cannot be read." : "The display's colour profile cannot be read.";
        return false;
    }
    if (cmsGetColorSpace(in.get()) != cmsSigRgbData || cmsGetColorSpace(out.get()) != cmsSigRgbData) {
        if (why) *why = "Only RGB colour profiles are used for the display.";
        return false;
    }
    // Floating point, so that colours outside the display's gamut are not
    // clipped at the nodes: clipping is done after the interpolation, which
    // would otherwise smear the kink of the clip across a whole cell.
    cmsHTRANSFORM t = cmsCreateTransform(in.get(), TYPE_RGB_FLT, out.get(), TYPE_RGB_FLT, INTENT_PERCEPTUAL,
                                         cmsFLAGS_NOCACHE);
    if (!t) {
        if (why) *why = "The colour transform cannot be made.";
        return false;
    }
    constexpr int N = kGrid;
    std::vector<float> nodes(size_t(N) * N * N * 3), mapped(nodes.size());
    size_t k = 0;
    for (int r = 0; r < N; ++r)
        for (int g = 0; g < N; ++g)
            for (int b = 0; b < N; ++b) {
                nodes[k++] = float(r) / float(N - 1);
                nodes[k++] = float(g) / float(N - 1);
                nodes[k++] = float(b) / float(N - 1);
            }
    cmsDoTransform(t, nodes.data(), mapped.data(), cmsUInt32Number(N * N * N));
    cmsDeleteTransform(t);
    grid_.resize(mapped.size());
    // Stored blue, green, red as 8-bit values x 256, kept beyond 0..255.
    auto fixed = [](float v) { return int32_t(std::lround(std::clamp(v, -2.0f, 3.0f) * 255.0f * 256.0f)); };
    for (size_t i = 0; i < mapped.size(); i += 3) {
        grid_[i] = fixed(mapped[i + 2]);
        grid_[i + 1] = fixed(mapped[i + 1]);
        grid_[i + 2] = fixed(mapped[i]);
    }
    return true;
}

void DisplayColourTransform::ApplyPixels(const uint8_t* src, uint8_t* dst, int count) const {
    if (grid_.empty()) {
        if (src != dst) std::memmove(dst, src, size_t(count) * 3);
        return;
    }
    const Axis& ax = TheAxis();
    constexpr int N = kGrid;
    constexpr int sr = N * N * 3, sg = N * 3, sb = 3;  // strides of the grid
    const int32_t* lut = grid_.data();
    for (int i = 0; i < count; ++i, src += 3, dst += 3) {
        const int b = src[0], g = src[1], r = src[2];
        const int fr = ax.frac[r], fg = ax.frac[g], fb = ax.frac[b];
        const int32_t* c0 = lut + ax.index[r] * sr + ax.index[g] * sg + ax.index[b] * sb;
        // The tetrahedron of the cube that holds the point: walk from the
        // origin corner along the axes in the order of the fractions.
        int o1, o2, f1, f2, f3;
        if (fr >= fg) {
            if (fg >= fb) { o1 = sr; o2 = sr + sg; f1 = fr; f2 = fg; f3 = fb; }
            else if (fr >= fb) { o1 = sr; o2 = sr + sb; f1 = fr; f2 = fb; f3 = fg; }
            else { o1 = sb; o2 = sr + sb; f1 = fb; f2 = fr; f3 = fg; }
        } else {
            if (fr >= fb) { o1 = sg; o2 = sr + sg; f1 = fg; f2 = fr; f3 = fb; }
            else if (fg >= fb) { o1 = sg; o2 = sg + sb; f1 = fg; f2 = fb; f3 = fr; }
            else { o1 = sb; o2 = sg + sb; f1 = fb; f2 = fg; f3 = fr; }
        }
        const int32_t* c1 = c0 + o1;
        const int32_t* c2 = c0 + o2;
        const int32_t* c3 = c0 + sr + sg + sb;
        for (int ch = 0; ch < 3; ++ch) {
            const int64_t v = int64_t(c0[ch]) * 256 + int64_t(c1[ch] - c0[ch]) * f1 + int64_t(c2[ch] - c1[ch]) * f2 +
                              int64_t(c3[ch] - c2[ch]) * f3;
            // v is the value x 65536; round to 8 bits and clip.
            dst[ch] = uint8_t(std::clamp<int64_t>((v + 32768) >> 16, 0, 255));
        }
    }
}

void DisplayColourTransform::Apply(const DisplayImage& src, DisplayImage& dst) const {
    if (&src != &dst) dst.SetShape(src.columns(), src.rows());
    const int rows = src.rows(), cols = src.columns();
#pragma omp parallel for schedule(static)
    for (int y = 0; y < rows; ++y) ApplyPixels(src.Row(y), dst.Row(y), cols);
}

void DisplayColourTransform::Apply(DisplayImage& image) const { Apply(image, image); }

}  // namespace pv
