/*
 * Converts 8-bit blue-green-red display pixels from one ICC profile to another through Little CMS.
 * Build first resets the transform and leaves it the identity for byte-equal profiles; otherwise
 * it opens both profiles (an empty one as sRGB) and requires RGB. It then tries BuildShaper, which
 * fills shaper_ and out_curve_, unless sampledOnly is set; otherwise it samples a 33 x 33 x 33
 * grid into grid_. ApplyPixels uses the shaper tables if present, else the grid by tetrahedral
 * interpolation, else a plain copy. Apply hands each row to ApplyPixels on OpenMP threads;
 * ApplyPixels only reads the tables, so rows are independent.
 */
#include "document/display_colour.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pv::inline document {
namespace {

struct ProfileCloser {
    void operator()(void* p) const {
        if (p) cmsCloseProfile(p);
    }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;

ProfilePtr OpenProfile(const std::vector<uint8_t>& bytes) {
    // An empty profile means the picture or display names none, so Little CMS's built-in sRGB is
    // used.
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
            // With n = 32: v = 128 gives 4112, so node 16 and fraction 16; v = 255 gives 8192,
            // node 32, which the clamp below turns into node 31 with fraction 256. The upper
            // corner of the cell then stays inside the grid.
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
    // The empty check keeps memcmp away from the data pointers of empty vectors.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// The colorant matrix of a matrix-shaper profile: columns red, green, blue
// in the connection space.
bool Colorants(cmsHPROFILE p, double m[3][3]) {
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    for (int c = 0; c < 3; ++c) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(p, tags[c]));
        if (!xyz) return false;
        m[0][c] = xyz->X;
        m[1][c] = xyz->Y;
        m[2][c] = xyz->Z;
    }
    return true;
}

bool Invert(const double a[3][3], double inv[3][3]) {
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    // Written as a negated comparison so that a NaN determinant is also rejected.
    if (!(std::fabs(det) > 1e-12)) return false;
    inv[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) / det;
    inv[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
    inv[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
    inv[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) / det;
    inv[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
    inv[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
    inv[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) / det;
    inv[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
    inv[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
    return true;
}

}  // namespace

bool DisplayColourTransform::BuildShaper(void* inProfile, void* outProfile) {
    cmsHPROFILE in = inProfile, out = outProfile;
    // The colorant and TRC tags read below exist only in matrix-shaper profiles.
    if (!cmsIsMatrixShaper(in) || !cmsIsMatrixShaper(out)) return false;
    double mIn[3][3], mOut[3][3], mOutInv[3][3];
    if (!Colorants(in, mIn) || !Colorants(out, mOut) || !Invert(mOut, mOutInv)) return false;
    // Picture RGB (linear) to display RGB (linear), rows and columns red,
    // green, blue.
    double m[3][3];
    // m = inverse(display colorants) x picture colorants: picture linear RGB to XYZ, then XYZ to
    // display linear RGB.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = mOutInv[i][0] * mIn[0][j] + mOutInv[i][1] * mIn[1][j] + mOutInv[i][2] * mIn[2][j];
    const cmsTagSignature trcs[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    const cmsToneCurve* inCurve[3];
    // The reversed curves are made here and must be freed below; the input curves are tags owned
    // by their profile and are not freed.
    cmsToneCurve* outInverse[3] = {};
    bool ok = true;
    for (int c = 0; c < 3; ++c) {
        inCurve[c] = static_cast<const cmsToneCurve*>(cmsReadTag(in, trcs[c]));
        const auto* o = static_cast<const cmsToneCurve*>(cmsReadTag(out, trcs[c]));
        outInverse[c] = o ? cmsReverseToneCurve(o) : nullptr;
        ok = ok && inCurve[c] && outInverse[c];
    }
    if (ok) {
        // Input byte position 0, 1, 2 is blue, green, red; so is the output.
        shaper_.assign(size_t(3) * 256 * 4, 0);
        for (int pos = 0; pos < 3; ++pos) {
            const int c = 2 - pos;  // red, green, blue index of this byte
            for (int v = 0; v < 256; ++v) {
                const double lin = cmsEvalToneCurveFloat(inCurve[c], float(v) / 255.0f);
                int32_t* cell = shaper_.data() + (size_t(pos) * 256 + size_t(v)) * 4;
                for (int outPos = 0; outPos < 3; ++outPos)
                    cell[outPos] = int32_t(std::lround(m[2 - outPos][c] * lin * kLinearOne));
            }
        }
        // kLinearOne + 1 entries per channel, so a sum clamped to 0..kLinearOne indexes the curve
        // directly.
        out_curve_.assign(size_t(3) * (kLinearOne + 1), 0);
        for (int outPos = 0; outPos < 3; ++outPos)
            for (int i = 0; i <= kLinearOne; ++i) {
                const float v = cmsEvalToneCurveFloat(outInverse[2 - outPos], float(i) / float(kLinearOne));
                out_curve_[size_t(outPos) * (kLinearOne + 1) + size_t(i)] =
                    uint8_t(std::clamp(std::lround(v * 255.0f), 0L, 255L));
            }
    }
    for (cmsToneCurve* c : outInverse)
        if (c) cmsFreeToneCurve(c);
    // On failure both tables end empty, so Build falls back to the sampled grid and MatrixShaper
    // reports false.
    if (!ok) {
        shaper_.clear();
        out_curve_.clear();
    }
    return ok;
}

void DisplayColourTransform::ApplyShaper(const uint8_t* src, uint8_t* dst, int count) const {
    const int32_t* tb = shaper_.data();
    const int32_t* tg = tb + 256 * 4;
    const int32_t* tr = tg + 256 * 4;
    const uint8_t* ob = out_curve_.data();
    const uint8_t* og = ob + (kLinearOne + 1);
    const uint8_t* orr = og + (kLinearOne + 1);
#if defined(__SSE2__)
    // The three shares add in one register; the clamp to 0..kLinearOne is a
    // compare and mask (no packed 32-bit minimum before SSE4.1).
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi32(kLinearOne);
    for (int i = 0; i < count; ++i, src += 3, dst += 3) {
        __m128i sum = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tb + src[0] * 4)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(tg + src[1] * 4)));
        sum = _mm_add_epi32(sum, _mm_loadu_si128(reinterpret_cast<const __m128i*>(tr + src[2] * 4)));
        // Lanes below zero are masked to zero.
        sum = _mm_andnot_si128(_mm_cmplt_epi32(sum, zero), sum);
        const __m128i over = _mm_cmpgt_epi32(sum, one);
        // Lanes above kLinearOne are replaced by kLinearOne, the other lanes kept.
        sum = _mm_or_si128(_mm_and_si128(over, one), _mm_andnot_si128(over, sum));
        // Lane 0 is the blue sum; each shuffle moves lane 1 (green) or lane 2 (red) into the low
        // lane for extraction.
        dst[0] = ob[_mm_cvtsi128_si32(sum)];
        dst[1] = og[_mm_cvtsi128_si32(_mm_shuffle_epi32(sum, 1))];
        dst[2] = orr[_mm_cvtsi128_si32(_mm_shuffle_epi32(sum, 2))];
    }
#else
    for (int i = 0; i < count; ++i, src += 3, dst += 3) {
        const int32_t* b = tb + src[0] * 4;
        const int32_t* g = tg + src[1] * 4;
        const int32_t* r = tr + src[2] * 4;
        dst[0] = ob[std::clamp(b[0] + g[0] + r[0], 0, kLinearOne)];
        dst[1] = og[std::clamp(b[1] + g[1] + r[1], 0, kLinearOne)];
        dst[2] = orr[std::clamp(b[2] + g[2] + r[2], 0, kLinearOne)];
    }
#endif
}

bool DisplayColourTransform::Build(const std::vector<uint8_t>& imageProfile, const std::vector<uint8_t>& displayProfile,
                                   std::string* why, bool sampledOnly) {
    Reset();
    // Equal bytes, including two empty profiles, need no conversion, and the transform stays the
    // identity.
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
    // When BuildShaper returns false, Build carries on with the sampled grid below.
    if (!sampledOnly && BuildShaper(in.get(), out.get())) return true;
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
    // Red varies slowest and blue fastest, matching the strides sr, sg and sb in ApplyPixels.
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
        // Little CMS writes red, green, blue; the grid stores blue, green, red to match the pixel
        // bytes.
        grid_[i] = fixed(mapped[i + 2]);
        grid_[i + 1] = fixed(mapped[i + 1]);
        grid_[i + 2] = fixed(mapped[i]);
    }
    return true;
}

void DisplayColourTransform::ApplyPixels(const uint8_t* src, uint8_t* dst, int count) const {
    if (!shaper_.empty()) {
        ApplyShaper(src, dst, count);
        return;
    }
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
        // c0 is the lower corner of the cell; with index at most 31, c0 + sr + sg + sb stays
        // inside the grid.
        const int32_t* c0 = lut + ax.index[r] * sr + ax.index[g] * sg + ax.index[b] * sb;
        // The tetrahedron of the cube that holds the point: walk from the
        // origin corner along the axes in the order of the fractions.
        int o1, o2, f1, f2, f3;
        // For fr = 200, fg = 100, fb = 50 the walk is red, then green, then blue: c1 = c0 + sr, c2
        // = c0 + sr + sg, then the opposite corner.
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
            // The weights telescope to c0(256 - f1) + c1(f1 - f2) + c2(f2 - f3) + c3 f3 and sum to
            // 256. With all fractions zero, v = c0 x 256 and the result is c0 / 256 rounded.
            const int64_t v = int64_t(c0[ch]) * 256 + int64_t(c1[ch] - c0[ch]) * f1 + int64_t(c2[ch] - c1[ch]) * f2 +
                              int64_t(c3[ch] - c2[ch]) * f3;
            // v is the value x 65536; round to 8 bits and clip.
            dst[ch] = uint8_t(std::clamp<int64_t>((v + 32768) >> 16, 0, 255));
        }
    }
}

void DisplayColourTransform::Apply(const DisplayImage& src, DisplayImage& dst) const {
    // An in-place call skips SetShape, so the buffer being read is not reshaped.
    if (&src != &dst) dst.SetShape(src.columns(), src.rows());
    const int rows = src.rows(), cols = src.columns();
#pragma omp parallel for schedule(static)
    for (int y = 0; y < rows; ++y) ApplyPixels(src.Row(y), dst.Row(y), cols);
}

void DisplayColourTransform::Apply(DisplayImage& image) const { Apply(image, image); }

}  // namespace pv::document
