// Helpers shared by the benchmarks.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "document/image.h"
#include "document/view_state.h"

namespace pvbench {

// A cheap, well-mixed hash: noise for the generated pictures.
inline uint32_t Mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// A picture of 16-bit noise, every sample mixed from its place.
inline pv::WorkImage NoisePicture(int w, int h) {
    pv::WorkImage p;
    p.Allocate(w, h);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        uint16_t* row = p.Row(y);
        for (int x = 0; x < 3 * w; ++x) row[x] = uint16_t(Mix(uint32_t(y) * 7919u + uint32_t(x)));
    }
    return p;
}

// Smooth colour gradients with a little noise, so selections have edges.
inline pv::WorkImage GradientPicture(int w, int h) {
    pv::WorkImage p;
    p.Allocate(w, h);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        uint16_t* row = p.Row(y);
        for (int x = 0; x < w; ++x) {
            const uint32_t n = Mix(uint32_t(y) * 7919u + uint32_t(x)) & 0x0FFF;
            row[3 * x + 0] = uint16_t(std::min<uint32_t>(65535, uint32_t(x) * 65535u / uint32_t(w) + n));
            row[3 * x + 1] = uint16_t(std::min<uint32_t>(65535, uint32_t(y) * 65535u / uint32_t(h) + n));
            row[3 * x + 2] = uint16_t(std::min<uint32_t>(65535, uint32_t(x + y) * 65535u / uint32_t(w + h) + n));
        }
    }
    return p;
}

// The view of a w x h picture centred in a view_w x view_h display at
// `zoom` (1/10,000: 10000 is 100 %).
inline pv::ViewState CentredView(int w, int h, int view_w, int view_h, int zoom) {
    pv::ViewState v;
    pv::ViewRequest r;
    r.image_width = w;
    r.image_height = h;
    r.max_display_width = view_w;
    r.max_display_height = view_h;
    r.display_width = view_w;
    r.display_height = view_h;
    r.zoom = zoom;
    r.centre_x = w / 2;
    r.centre_y = h / 2;
    pv::ComputeView(r, v);
    return v;
}

// Three reversing 16-bit look-up tables, one a channel.
inline std::array<std::vector<uint16_t>, 3> ReversingTables() {
    std::array<std::vector<uint16_t>, 3> r;
    for (int c = 0; c < 3; ++c) {
        r[size_t(c)].resize(65536);
        for (int i = 0; i < 65536; ++i) r[size_t(c)][size_t(i)] = uint16_t(65535 - i + c);
    }
    return r;
}

// The plain pass that whole-picture passes are measured against: three
// table look-ups a pixel, rows in parallel.
inline void PlainThreeTablePass(pv::WorkImage& img, const std::array<std::vector<uint16_t>, 3>& t) {
    const uint16_t* t0 = t[0].data();
    const uint16_t* t1 = t[1].data();
    const uint16_t* t2 = t[2].data();
    const int w = img.width(), h = img.height();
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        uint16_t* p = img.Row(y);
        for (int x = 0; x < w; ++x, p += 3) {
            p[0] = t0[p[0]];
            p[1] = t1[p[1]];
            p[2] = t2[p[2]];
        }
    }
}

}  // namespace pvbench
