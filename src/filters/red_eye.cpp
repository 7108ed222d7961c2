/*
 * Finds red pupils and turns them neutral. FindRedEyes starts from a selection and makes seed
 * pixels: one seed for a click, or, for a drag, pixels that pass the red test, whose block score
 * stands out and whose hue is strongly red. It labels the seeds' 8-connected components and grows
 * each component ring by ring into a region, which it records in the finding's map. CorrectRedEyes
 * copies that map, adds three graded rings with AddRings and hands each marked pixel to
 * CorrectPixel. PrepareRedFree builds the brush's red-free copy the same way from every red or
 * magenta pixel, or greys the whole copy. Pixels are read as the high bytes of 16-bit B, G, R
 * triples.
 */
#include "filters/red_eye.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>

#include "platform/sys/error_tag.h"

namespace pv::inline filters {

namespace {

// The 8-bit channel values of one pixel, as At returns them.
struct Rgb8 {
    int r, g, b;
};

// Sample 0 is blue and sample 2 is red. Keeping only each sample's high byte puts every channel in
// 0 .. 255.
Rgb8 At(const WorkImage& w, int x, int y) {
    const uint16_t* p = w.Row(y) + 3 * size_t(x);
    return {p[2] >> 8, p[1] >> 8, p[0] >> 8};
}

// Returns (max - min) / max in 0 .. 1, and 0 for black instead of dividing by zero. E.g. (200, 50,
// 50) gives 150 / 200 = 0.75.
double HsvSaturation(int r, int g, int b) {
    const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    return mx == 0 ? 0.0 : double(mx - mn) / double(mx);
}

// 285 degrees < hue <= 330 degrees: the magenta of a flash-lit pupil.
bool Magenta(double h) {
    // h is HslHue's 0 .. 1 fraction. E.g. h = 0.85 gives 306 degrees, which passes.
    const double deg = 360.0 * h;
    return deg > 285.0 && deg <= 330.0;
}

// Fills v with n value-initialised (zero) elements and rethrows an allocation failure as `tag`.
template <typename T>
void Allocate(std::vector<T>& v, size_t n, const ErrorTag& tag) {
    try {
        v.assign(n, T{});
    } catch (const std::bad_alloc&) {
        throw tag;
    }
}

// Thrown when one of FindRedEyes's width x height maps cannot be allocated.
const ErrorTag kMapTag(Tag::Allocation, "sRegionMemory", "Could not allocate memory to Invert Image");

// Adds rings 2, 3 and 4 around the pixels at level 1 of `level` (a
// width x height map) inside `box` (grown by 3 and clamped).
RedEyeRect AddRings(std::vector<uint8_t>& level, int width, int height, RedEyeRect box) {
    // The box grows by the rings' full reach so that every new ring pixel falls inside it. The
    // clamp keeps it within the picture.
    box.left = std::max(0, box.left - 3);
    box.top = std::max(0, box.top - 3);
    box.right = std::min(width - 1, box.right + 3);
    box.bottom = std::min(height - 1, box.bottom + 3);
    // Pass p expands only from pixels at levels 1 .. p and gives their unlabelled 8-neighbours
    // level p + 1. A pixel labelled earlier in the same pass has a level above p and is skipped,
    // so each pass adds exactly one ring. E.g. one level-1 pixel gets a 3 x 3 ring of 2s, then 5 x
    // 5 of 3s, then 7 x 7 of 4s.
    for (int pass = 1; pass <= 3; ++pass) {
        for (int y = box.top; y <= box.bottom; ++y)
            for (int x = box.left; x <= box.right; ++x) {
                const uint8_t v = level[size_t(y) * size_t(width) + size_t(x)];
                if (v == 0 || v > pass) continue;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                        uint8_t& n = level[size_t(ny) * size_t(width) + size_t(nx)];
                        if (n == 0) n = uint8_t(pass + 1);
                    }
            }
    }
    // The returned box covers every pixel that can hold a level, and the callers correct exactly
    // this area.
    return box;
}

// One pixel of the correction at level v (1 .. 4). `scale_neutral`: the
// brush's variant, which also pulls the neutral value down for reds.
void CorrectPixel(uint16_t* p, int v, bool scale_neutral) {
    const int r = p[2] >> 8, g = p[1] >> 8, b = p[0] >> 8;
    const double h = HslHue(r, g, b);
    // Reddish means hue below 1/12, or 30 degrees; hues just under 1 do not count. t falls
    // linearly from 1 at hue 0 to about 0 at 1/12, e.g. h = 1/24 gives t of about 0.5.
    const bool reddish = h < 1.0 / 12.0;
    const double t = reddish ? (0.083333 - h) / 0.0833333 : 0.0;
    // m, the neutral target, is (G + B) / 2, so red drops out. With scale_neutral, a reddish
    // pixel's target is also darkened by t.
    int m = (g + b) / 2;
    if (scale_neutral && reddish) m = int(t * m);
    const int in[3] = {b, g, r};
    int out[3];
    for (int c = 0; c < 3; ++c) {
        const int x = in[c];
        int n = x;
        // Level 1 takes m and each higher level keeps more of the original x. E.g. x = 200, m = 60
        // gives 60, 106, 130 and 153 for levels 1 to 4.
        switch (v) {
        case 1: n = m; break;
        case 2: n = (x + 2 * m) / 3; break;
        case 3: n = (x + m) / 2; break;
        default: n = (m + 2 * x) / 3; break;
        }
        // A reddish pixel's result is then mixed with its original value by t, so the nearly
        // orange ones barely change.
        if (reddish) n = int(n * t + x * (1.0 - t));
        out[c] = std::clamp(n, 0, 255);
    }
    // Only level-1 pixels, reddish pixels or hues above 0.75 are written, so other ring pixels
    // keep their colour. Each 8-bit result goes into the high byte with a zero low byte.
    if (v == 1 || h > 0.75 || reddish)
        for (int c = 0; c < 3; ++c) p[c] = uint16_t(out[c] << 8);
}

}  // namespace

bool PassesRedTest(int r, int g, int b) {
    // R > 50 makes the sum positive, so the ratios below never divide by zero.
    if (r <= 50) return false;
    const double s = double(r + g + b);
    return r / s > 0.4 && g / s < 0.31 && b / s < 0.36;
}

double HslHue(int r, int g, int b) {
    const double R = r / 255.0, G = g / 255.0, B = b / 255.0;
    const double mx = std::max({R, G, B}), mn = std::min({R, G, B});
    const double d = mx - mn;
    // Grey, with all channels equal, returns hue 0, the same as pure red.
    if (d <= 0.0) return 0.0;
    double h;
    // The largest channel picks the sector offset 0, 2 or 4. Dividing by 6 maps the result into 0
    // .. 1, and negative red-sector values wrap round. E.g. (255, 0, 128): (0 - 0.502) / 6 + 1
    // gives about 0.916.
    if (mx == R) h = (G - B) / d;
    else if (mx == G) h = 2.0 + (B - R) / d;
    else h = 4.0 + (R - G) / d;
    h /= 6.0;
    if (h < 0.0) h += 1.0;
    if (h >= 1.0) h -= 1.0;
    return h;
}

double HslLightness(int r, int g, int b) {
    // Dividing by 510 takes (max + min) / 2 and scales it by 1 / 255 in one step.
    return (std::max({r, g, b}) + std::min({r, g, b})) / 510.0;
}

bool BlockStandsOut(int centre, int neighbour) {
    // Widened to 64 bits so that neighbour + 1 cannot overflow.
    const int64_t d = int64_t(neighbour) + 1;
    if (d <= 0) return centre > 0;
    // E.g. centre 600 against neighbour 400: 600 / 401 is about 1.50, which is above 1.2, so the
    // block stands out.
    return double(centre) / double(d) > 1.2;
}

RedEyeFinding FindRedEyes(const WorkImage& w, RedEyeRect sel, const std::function<void(int, int)>& progress,
                          const std::atomic<bool>* stop) {
    const int W = w.width(), H = w.height();
    RedEyeFinding f;
    // An empty picture returns the default finding, with no components and an empty map.
    if (W <= 0 || H <= 0) return f;
    // The selection is normalised to left <= right and top <= bottom, then clamped into the
    // picture.
    if (sel.left > sel.right) std::swap(sel.left, sel.right);
    if (sel.top > sel.bottom) std::swap(sel.top, sel.bottom);
    sel.left = std::clamp(sel.left, 0, W - 1);
    sel.right = std::clamp(sel.right, 0, W - 1);
    sel.top = std::clamp(sel.top, 0, H - 1);
    sel.bottom = std::clamp(sel.bottom, 0, H - 1);
    // cand marks the seeds. work holds R - G during detection and ring levels during growth. f.map
    // collects the regions that are kept.
    const size_t n = size_t(W) * size_t(H);
    std::vector<uint8_t> cand, work;
    Allocate(cand, n, kMapTag);
    Allocate(work, n, kMapTag);
    Allocate(f.map, n, kMapTag);
    auto idx = [W](int x, int y) { return size_t(y) * size_t(W) + size_t(x); };

    // A selection under 3 pixels in either direction is a click. Its corner pixel becomes the only
    // seed, and the limit is the whole picture, so growth may reach anywhere.
    f.click = sel.Width() < 3 || sel.Height() < 3;
    if (f.click) {
        f.limit = {0, 0, W - 1, H - 1};
        cand[idx(sel.left, sel.top)] = 255;
    } else {
        // A drag looks 6 pixels beyond the selection but stays 6 pixels from every edge, so the
        // blocks used below stay inside the picture.
        RedEyeRect L{sel.left - 6, sel.top - 6, sel.right + 6, sel.bottom + 6};
        L.left = std::max(L.left, 6);
        L.top = std::max(L.top, 6);
        L.right = std::min(L.right, W - 7);
        L.bottom = std::min(L.bottom, H - 7);
        f.limit = L;
        // A selection pressed against the edges can leave an empty limit, and then no seeds are
        // made.
        if (L.left <= L.right && L.top <= L.bottom) {
            // Luma and chroma over the limit and the blocks around it.
            const int x0 = L.left - 5, x1 = L.right + 5, y0 = L.top - 4, y1 = L.bottom + 4;
            const int pw = x1 - x0 + 1, ph = y1 - y0 + 1;
            std::vector<int> yc;  // Y + 5 (Cr - 127) per pixel
            Allocate(yc, size_t(pw) * size_t(ph), ErrorTag(Tag::Allocation));
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) {
                    const Rgb8 c = At(w, x, y);
                    // Y uses the usual luma weights, and Cr is centred on 127. The score rises
                    // with brightness and strongly with redness, and it can be negative for cyan
                    // or green.
                    const float fy = 0.114f * float(c.b) + 0.299f * float(c.r) + 0.587f * float(c.g);
                    const int Y = int(fy);
                    const int Cr = int((float(c.r) - fy) * 0.713f + 127.0f);
                    yc[size_t(y - y0) * size_t(pw) + size_t(x - x0)] = Y + 5 * (Cr - 127);
                }
            // Sums the nine scores around (cx, cy). Every call below stays inside the patch.
            auto block = [&](int cx, int cy) {
                int s = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        s += yc[size_t(cy + dy - y0) * size_t(pw) + size_t(cx + dx - x0)];
                return s;
            };
            // M is the largest R - G among the candidates and is used to normalise them in the
            // second pass.
            int M = 0;
            for (int y = L.top; y <= L.bottom; ++y)
                for (int x = L.left; x <= L.right; ++x) {
                    const Rgb8 c = At(w, x, y);
                    if (!PassesRedTest(c.r, c.g, c.b)) continue;
                    const int s = block(x, y);
                    // The block must beat at least one of the blocks at offsets (0, -3), (0, +3),
                    // (-2, +1) and (+4, +1).
                    if (!(BlockStandsOut(s, block(x, y - 3)) || BlockStandsOut(s, block(x, y + 3)) ||
                          BlockStandsOut(s, block(x - 2, y + 1)) || BlockStandsOut(s, block(x + 4, y + 1))))
                        continue;
                    const int v = std::max(0, c.r - c.g);
                    // Kept for now as value + 1 so a value of 0 still marks a candidate.
                    cand[idx(x, y)] = uint8_t(v + 1 > 255 ? 255 : v + 1);
                    work[idx(x, y)] = uint8_t(v);  // the exact value (R - G fits a byte)
                    M = std::max(M, v);
                }
            // Second pass: each candidate's R - G is scaled so the strongest is 255. A candidate
            // stays only if the scaled value is above 189 and its hue is within 1/24 of red or
            // above 8/9. E.g. M = 120, v = 95 gives 201, which is kept if the hue fits.
            for (int y = L.top; y <= L.bottom; ++y)
                for (int x = L.left; x <= L.right; ++x) {
                    uint8_t& c = cand[idx(x, y)];
                    if (!c) continue;
                    const int v = work[idx(x, y)];
                    // work is zeroed as the pass goes, so it is ready for the ring levels used in
                    // growth.
                    work[idx(x, y)] = 0;
                    const int scaled = M > 0 ? v * 255 / M : 0;
                    const Rgb8 p = At(w, x, y);
                    const double h = HslHue(p.r, p.g, p.b);
                    c = scaled > 189 && (std::min(h, 1.0 - h) <= 1.0 / 24.0 || h > 8.0 / 9.0) ? 255 : 0;
                }
            // No candidate within four pixels of the picture's border.
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    if (x < 4 || y < 4 || x >= W - 4 || y >= H - 4) cand[idx(x, y)] = 0;
                    else if (x == 4 && W > 8) x = W - 5;
        }
    }

    // Labelling: 8-connected components over the limit, union-find with the
    // smaller root winning, renumbered 1 .. n in order of first appearance.
    const RedEyeRect L = f.limit;
    // Labels cover only the limit, and for a click that is the whole picture.
    const int lw = std::max(0, L.Width()), lh = std::max(0, L.Height());
    std::vector<int32_t> label;
    Allocate(label, size_t(lw) * size_t(lh), ErrorTag(Tag::Allocation));
    // parent[0] stands for the background, so label 0 means no candidate.
    std::vector<int32_t> parent{0};
    auto find = [&](int32_t a) {
        while (parent[size_t(a)] != a) a = parent[size_t(a)] = parent[size_t(parent[size_t(a)])];
        return a;
    };
    auto unite = [&](int32_t a, int32_t b) {
        a = find(a), b = find(b);
        if (a == b) return;
        // The smaller root wins, so each set's root is its earliest-created label.
        if (a < b) parent[size_t(b)] = a;
        else parent[size_t(a)] = b;
    };
    auto lab = [&](int x, int y) -> int32_t& { return label[size_t(y - L.top) * size_t(lw) + size_t(x - L.left)]; };
    for (int y = L.top; y <= L.bottom; ++y)
        for (int x = L.left; x <= L.right; ++x) {
            if (!cand[idx(x, y)]) continue;
            int32_t best = 0;
            // The four neighbours a row-major scan has already visited: left, upper-left, up and
            // upper-right.
            const int nb[4][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
            for (const auto& d : nb) {
                const int nx = x + d[0], ny = y + d[1];
                if (nx < L.left || nx > L.right || ny < L.top) continue;
                const int32_t o = lab(nx, ny);
                if (!o) continue;
                // The first labelled neighbour names the pixel, and any others are merged into it.
                if (!best) best = o;
                else unite(best, o);
            }
            if (!best) {
                try {
                    parent.push_back(int32_t(parent.size()));
                } catch (const std::bad_alloc&) {
                    throw ErrorTag(Tag::Allocation, "label table");
                }
                best = int32_t(parent.size() - 1);
            }
            lab(x, y) = best;
        }
    // Roots are renumbered 1 .. count in order of first appearance, so component numbers have no
    // gaps.
    std::vector<int32_t> renumber(parent.size(), 0);
    int count = 0;
    for (int y = L.top; y <= L.bottom; ++y)
        for (int x = L.left; x <= L.right; ++x) {
            int32_t& l = lab(x, y);
            if (!l) continue;
            const int32_t root = find(l);
            if (!renumber[size_t(root)]) renumber[size_t(root)] = ++count;
            l = renumber[size_t(root)];
        }
    f.components = count;

    // Region growing, one component at a time.
    RedEyeRect found_box{W, H, -1, -1};
    for (int comp = 1; comp <= count; ++comp) {
        // Checked once per component. Regions already kept stay in f.map.
        if (stop && stop->load()) {
            f.stopped = true;
            break;
        }
        if (progress) progress(comp - 1, count);
        // Mean G counts every accepted pixel, while mean R and mean lightness later count strong
        // pixels only, so each has its own count.
        int64_t sum_r = 0, sum_g = 0, n_r = 0, n_g = 0, n_l = 0;
        double sum_l = 0.0;
        RedEyeRect box{W, H, -1, -1};
        bool overlaps = false;
        for (int y = L.top; y <= L.bottom; ++y)
            for (int x = L.left; x <= L.right; ++x) {
                if (lab(x, y) != comp) continue;
                const Rgb8 c = At(w, x, y);
                sum_r += c.r, sum_g += c.g, sum_l += HslLightness(c.r, c.g, c.b);
                ++n_r, ++n_g, ++n_l;
                box.left = std::min(box.left, x), box.right = std::max(box.right, x);
                box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
                // A component that touches an earlier kept region is skipped.
                if (f.map[idx(x, y)]) overlaps = true;
            }
        if (!n_r || overlaps) continue;
        // Seed pixels get level 1 in work.
        for (int y = box.top; y <= box.bottom; ++y)
            for (int x = box.left; x <= box.right; ++x)
                if (lab(x, y) == comp) work[idx(x, y)] = 1;
        int mean_r = int(sum_r / n_r), mean_g = int(sum_g / n_g);
        double mean_l = sum_l / double(n_l);
        bool rejected = false;
        // k is the newest ring level. Each pass expands from pixels at levels 1 .. k and marks new
        // pixels k + 1.
        int k = 1;
        for (;;) {
            // The box is kept one pixel from each edge. A region whose box leaves the limit is
            // rejected.
            box.left = std::max(box.left, 1), box.top = std::max(box.top, 1);
            box.right = std::min(box.right, W - 2), box.bottom = std::min(box.bottom, H - 2);
            if (box.left < L.left || box.top < L.top || box.right > L.right || box.bottom > L.bottom) {
                rejected = true;
                break;
            }
            // scan is a copy, so pixels added outside it in this pass only expand in the next
            // pass.
            const RedEyeRect scan = box;
            int added = 0;
            for (int y = scan.top; y <= scan.bottom; ++y)
                for (int x = scan.left; x <= scan.right; ++x) {
                    const uint8_t v = work[idx(x, y)];
                    // 0 means unreached. Levels above k were added in this pass.
                    if (v < 1 || v > k) continue;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            const int nx = x + dx, ny = y + dy;
                            if ((!dx && !dy) || nx < 0 || ny < 0 || nx >= W || ny >= H) continue;
                            uint8_t& nv = work[idx(nx, ny)];
                            if (nv) continue;
                            const Rgb8 c = At(w, nx, ny);
                            const double h = HslHue(c.r, c.g, c.b);
                            const double l = HslLightness(c.r, c.g, c.b);
                            // Strong means bright red like the seed: R above half the mean,
                            // passing the red test, lightness above 3/4 of the mean and saturation
                            // above 0.45.
                            const bool strong = c.r > mean_r / 2.0 && PassesRedTest(c.r, c.g, c.b) &&
                                                l > 0.75 * mean_l && HsvSaturation(c.r, c.g, c.b) > 0.45;
                            // Accepted if strong with G below twice the mean G, or if magenta with
                            // R of at least 51 and lightness at least the mean.
                            const bool accept = (c.g < 2 * mean_g && strong) || (c.r >= 51 && Magenta(h) && l >= mean_l);
                            if (!accept) continue;
                            nv = uint8_t(k + 1);
                            ++added;
                            box.left = std::min(box.left, nx), box.right = std::max(box.right, nx);
                            box.top = std::min(box.top, ny), box.bottom = std::max(box.bottom, ny);
                            sum_g += c.g, ++n_g;
                            mean_g = int(sum_g / n_g);
                            // Only strong pixels move the R and lightness means, so accepted
                            // magenta pixels leave them unchanged.
                            if (strong) {
                                sum_r += c.r, ++n_r, sum_l += l, ++n_l;
                                mean_r = int(sum_r / n_r);
                                mean_l = sum_l / double(n_l);
                            }
                        }
                }
            // Complete once a ring adds nothing. (Waiting only for the box to
            // stop growing would leave the inside of a ring-shaped seed, the
            // rim of a large pupil, unfilled.)
            if (!added) break;
            // Levels are single bytes. Before k reaches 254, every reached pixel returns to level
            // 1, so the next pass expands from all of them.
            if (++k >= 254) {
                for (int y = box.top; y <= box.bottom; ++y)
                    for (int x = box.left; x <= box.right; ++x)
                        if (work[idx(x, y)]) work[idx(x, y)] = 1;
                k = 1;
            }
        }
        // The one-pixel margin reaches edge pixels that the clamp at the top of the loop can leave
        // outside the box.
        const int x0 = std::max(0, box.left - 1), x1 = std::min(W - 1, box.right + 1);
        const int y0 = std::max(0, box.top - 1), y1 = std::min(H - 1, box.bottom + 1);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                uint8_t& v = work[idx(x, y)];
                if (!v) continue;
                // Kept regions go into f.map. Every reached pixel is reset in work either way,
                // ready for the next component.
                if (!rejected) f.map[idx(x, y)] = 1;
                v = 0;
            }
        if (rejected) {
            ++f.rejected;
        } else {
            ++f.regions;
            found_box.left = std::min(found_box.left, x0), found_box.right = std::max(found_box.right, x1);
            found_box.top = std::min(found_box.top, y0), found_box.bottom = std::max(found_box.bottom, y1);
        }
    }
    // A final call reports completion (count of count), including when the stop flag ended the
    // loop early.
    if (progress) progress(count, count);
    // If nothing is kept, f.box stays the default empty rectangle.
    if (f.regions) f.box = found_box;
    return f;
}

void CorrectRedEyes(WorkImage& w, const RedEyeFinding& f) {
    const int W = w.width(), H = w.height();
    // Needs a kept region and a map of this picture's size; otherwise the picture is left
    // unchanged.
    if (!f.regions || f.map.size() != size_t(W) * size_t(H)) return;
    // Levels are built in a copy, so the finding's map keeps only 0 and 1.
    std::vector<uint8_t> level = f.map;
    const RedEyeRect box = AddRings(level, W, H, f.box);
    for (int y = box.top; y <= box.bottom; ++y)
        for (int x = box.left; x <= box.right; ++x) {
            const uint8_t v = level[size_t(y) * size_t(W) + size_t(x)];
            if (v) CorrectPixel(w.Row(y) + 3 * size_t(x), v, false);
        }
}

void PrepareRedFree(const WorkImage& w, WorkImage& out, bool full_removal) {
    const int W = w.width(), H = w.height();
    try {
        // An allocation failure of the image is rethrown with the fallthrough tag.
        out.Allocate(W, H, ErrorTag(Tag::Fallthrough), false);
    } catch (const ErrorTagString&) {
        throw ErrorTag(Tag::Fallthrough, "red-free copy");
    }
    CopyWorkImage(w, out);
    if (full_removal) {
#pragma omp parallel for schedule(static)
        for (int y = 0; y < H; ++y) {
            uint16_t* p = out.Row(y);
            for (int x = 0; x < W; ++x, p += 3) {
                // Each pixel becomes the grey (B + G) / 2, and red is discarded. E.g. high bytes B
                // 0x30 and G 0x50 give 0x40.
                const uint16_t v = uint16_t((((p[0] >> 8) + (p[1] >> 8)) / 2) << 8);
                p[0] = p[1] = p[2] = v;
            }
        }
        return;
    }
    std::vector<uint8_t> level;
    Allocate(level, size_t(W) * size_t(H), ErrorTag(Tag::Fallthrough));
    RedEyeRect box{W, H, -1, -1};
#pragma omp parallel for schedule(static)
    // Every pixel that passes the red test or has a magenta hue becomes a level-1 seed. Each row
    // writes only its own entries.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const Rgb8 c = At(w, x, y);
            if (PassesRedTest(c.r, c.g, c.b) || Magenta(HslHue(c.r, c.g, c.b))) level[size_t(y) * size_t(W) + size_t(x)] = 1;
        }
    // The seeds' bounding box bounds the ring pass and the correction.
    for (int y = 0; y < H; ++y) {
        const uint8_t* row = level.data() + size_t(y) * size_t(W);
        for (int x = 0; x < W; ++x)
            if (row[x]) {
                box.left = std::min(box.left, x), box.right = std::max(box.right, x);
                box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
            }
    }
    // No seed was found, so the copy stays unchanged.
    if (box.right < 0) return;
    box = AddRings(level, W, H, box);
#pragma omp parallel for schedule(static)
    for (int y = box.top; y <= box.bottom; ++y)
        for (int x = box.left; x <= box.right; ++x) {
            const uint8_t v = level[size_t(y) * size_t(W) + size_t(x)];
            // The neutral-scaling variant of CorrectPixel. Each call changes only its own pixel.
            if (v) CorrectPixel(out.Row(y) + 3 * size_t(x), v, true);
        }
}

bool PicturesDiffer(const WorkImage& a, const WorkImage& b) {
    if (a.width() != b.width() || a.height() != b.height()) return true;
    // Compares whole rows byte for byte, three 16-bit samples per pixel.
    const size_t row = size_t(a.width()) * 3 * sizeof(uint16_t);
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.Row(y), b.Row(y), row) != 0) return true;
    return false;
}

}  // namespace pv::filters
