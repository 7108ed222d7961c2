#include "geometry/rotate_flip.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace pv {
namespace {

// Quarter turns move pixels in square tiles so that both the rows read and the
// rows written stay in cache: a tile of 64 x 64 pixels touches 64 segments of
// 384 bytes on each side.
constexpr int kTile = 64;

// Below this many pixels the work runs on one thread: waking the thread team
// costs more than moving the pixels.
constexpr uint64_t kParallelMinPixels = 1 << 16;

bool Parallel(const WorkImage& img) { return img.PixelCount() >= kParallelMinPixels; }

inline void CopyPixel(uint16_t* d, const uint16_t* s) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
}

inline void SwapPixel(uint16_t* a, uint16_t* b) {
    std::swap(a[0], b[0]);
    std::swap(a[1], b[1]);
    std::swap(a[2], b[2]);
}

bool KindValid(RotateFlipKind kind) { return int(kind) >= 0 && int(kind) <= 4; }

// Quarter turn of src (W x H) into dst (H x W). In memory coordinates (rows
// bottom-up) a clockwise turn as seen on screen is
//   dst row m, column c  <-  src row c, column W - 1 - m
// and a counter-clockwise turn is
//   dst row m, column c  <-  src row H - 1 - c, column m.
void RotateQuarter(const WorkImage& src, WorkImage& dst, bool clockwise) {
    const int w = src.width(), h = src.height();
    const uint8_t* src_base = src.Bytes8();
    const size_t src_stride = src.Stride();
    const int row_blocks = (w + kTile - 1) / kTile;  // destination rows = source columns
#pragma omp parallel for schedule(dynamic, 1) if (Parallel(src))
    for (int b = 0; b < row_blocks; ++b) {
        const int m0 = b * kTile, m1 = std::min(w, m0 + kTile);
        // Source bytes of this block in every source row: columns W-1-m
        // (clockwise) or m (counter-clockwise) for m in [m0, m1).
        const size_t strip_begin = size_t(clockwise ? w - m1 : m0) * 6;
        const size_t strip_bytes = size_t(m1 - m0) * 6;
        for (int c0 = 0; c0 < h; c0 += kTile) {
            const int c1 = std::min(h, c0 + kTile);
            // The source rows sit a whole row apart, which the hardware
            // prefetcher does not follow: ask for the next tile's lines while
            // this one is moved.
            for (int c = c1, n1 = std::min(h, c1 + kTile); c < n1; ++c) {
                const uint8_t* line = src_base + size_t(clockwise ? c : h - 1 - c) * src_stride + strip_begin;
                for (size_t o = 0; o < strip_bytes; o += 64) __builtin_prefetch(line + o);
                __builtin_prefetch(line + strip_bytes - 1);
            }
            for (int m = m0; m < m1; ++m) {
                uint16_t* d = dst.Row(m) + size_t(c0) * 3;
                if (clockwise) {
                    const uint8_t* s = src_base + size_t(c0) * src_stride + size_t(w - 1 - m) * 6;
                    for (int c = c0; c < c1; ++c, d += 3, s += src_stride)
                        CopyPixel(d, reinterpret_cast<const uint16_t*>(s));
                } else {
                    const uint8_t* s = src_base + size_t(h - 1 - c0) * src_stride + size_t(m) * 6;
                    for (int c = c0; c < c1; ++c, d += 3, s -= src_stride)
                        CopyPixel(d, reinterpret_cast<const uint16_t*>(s));
                }
            }
        }
    }
}

// d = s with the pixel order reversed (w pixels).
inline void ReverseRowInto(const uint16_t* s, uint16_t* d, int w) {
    const uint16_t* p = s + size_t(w - 1) * 3;
    for (int x = 0; x < w; ++x, d += 3, p -= 3) CopyPixel(d, p);
}

inline void ReverseRowInPlace(uint16_t* row, int w) {
    for (int x = 0, y = w - 1; x < y; ++x, --y) SwapPixel(row + size_t(x) * 3, row + size_t(y) * 3);
}

void TransformInto(const WorkImage& src, RotateFlipKind kind, WorkImage& dst) {
    const int w = src.width(), h = src.height();
    const size_t row_bytes = src.Stride();
    const bool parallel = Parallel(src);
    switch (kind) {
        case RotateFlipKind::kRotate90Clockwise:
            RotateQuarter(src, dst, true);
            break;
        case RotateFlipKind::kRotate90CounterClockwise:
            RotateQuarter(src, dst, false);
            break;
        case RotateFlipKind::kRotate180:
#pragma omp parallel for schedule(static) if (parallel)
            for (int r = 0; r < h; ++r) ReverseRowInto(src.Row(h - 1 - r), dst.Row(r), w);
            break;
        case RotateFlipKind::kFlipVertical:
#pragma omp parallel for schedule(static) if (parallel)
            for (int r = 0; r < h; ++r) std::memcpy(dst.Row(r), src.Row(h - 1 - r), row_bytes);
            break;
        case RotateFlipKind::kFlipHorizontal:
#pragma omp parallel for schedule(static) if (parallel)
            for (int r = 0; r < h; ++r) ReverseRowInto(src.Row(r), dst.Row(r), w);
            break;
    }
}

void TransformInPlace(WorkImage& img, RotateFlipKind kind) {
    const int w = img.width(), h = img.height();
    const int pairs = h / 2;
    const bool parallel = Parallel(img);
    switch (kind) {
        case RotateFlipKind::kRotate180:
            // Pixel x of row r trades places with pixel W-1-x of row H-1-r.
#pragma omp parallel for schedule(static) if (parallel)
            for (int r = 0; r < pairs; ++r) {
                uint16_t* a = img.Row(r);
                uint16_t* b = img.Row(h - 1 - r) + size_t(w - 1) * 3;
                for (int x = 0; x < w; ++x, a += 3, b -= 3) SwapPixel(a, b);
            }
            if (h % 2) ReverseRowInPlace(img.Row(pairs), w);
            break;
        case RotateFlipKind::kFlipVertical: {
            const size_t n = size_t(w) * 3;
#pragma omp parallel for schedule(static) if (parallel)
            for (int r = 0; r < pairs; ++r) std::swap_ranges(img.Row(r), img.Row(r) + n, img.Row(h - 1 - r));
            break;
        }
        case RotateFlipKind::kFlipHorizontal:
#pragma omp parallel for schedule(static) if (parallel)
            for (int r = 0; r < h; ++r) ReverseRowInPlace(img.Row(r), w);
            break;
        default:
            break;
    }
}

void CheckArguments(const WorkImage& src, RotateFlipKind kind) {
    if (!KindValid(kind))
        throw ErrorTag(Tag::Parameter, std::string("RotateFlip: kind ") + std::to_string(int(kind)));
    if (src.empty()) throw ErrorTag(Tag::Parameter, "RotateFlip: empty image");
}

}  // namespace

const char* RotateFlipUndoName(RotateFlipKind kind) {
    switch (kind) {
        case RotateFlipKind::kRotate90Clockwise:
            return kUndoNameRotate90Clockwise;
        case RotateFlipKind::kRotate90CounterClockwise:
            return kUndoNameRotate90CounterClockwise;
        case RotateFlipKind::kRotate180:
            return kUndoNameRotate180;
        case RotateFlipKind::kFlipVertical:
            return kUndoNameFlipVertical;
        case RotateFlipKind::kFlipHorizontal:
            return kUndoNameFlipHorizontal;
    }
    return "";
}

void RotateFlipImage(const WorkImage& src, RotateFlipKind kind, WorkImage& dst, const ErrorTag& alloc_tag) {
    CheckArguments(src, kind);
    if (&src == &dst) throw ErrorTag(Tag::Parameter, "RotateFlip: source is destination");
    const bool swap = RotateFlipSwapsSize(kind);
    const int out_w = swap ? src.height() : src.width();
    const int out_h = swap ? src.width() : src.height();
    if (!dst.empty() && dst.width() == out_w && dst.height() == out_h) {
        TransformInto(src, kind, dst);
        return;
    }
    WorkImage fresh;
    fresh.Allocate(out_w, out_h, alloc_tag);
    TransformInto(src, kind, fresh);
    dst = std::move(fresh);
}

void RotateFlipImageInPlace(WorkImage& img, RotateFlipKind kind, const ErrorTag& alloc_tag) {
    CheckArguments(img, kind);
    if (!RotateFlipSwapsSize(kind)) {
        TransformInPlace(img, kind);
        return;
    }
    WorkImage fresh;
    fresh.Allocate(img.height(), img.width(), alloc_tag);
    TransformInto(img, kind, fresh);
    img = std::move(fresh);
}

bool QuickEditRotate(WorkImage& work, const WorkImage& source, bool right, int* quarter_turns) {
    const RotateFlipKind kind = right ? RotateFlipKind::kRotate90Clockwise : RotateFlipKind::kRotate90CounterClockwise;
    try {
        if (&source == &work) {
            RotateFlipImageInPlace(work, kind);
        } else {
            WorkImage turned;
            RotateFlipImage(source, kind, turned);
            work = std::move(turned);
        }
    } catch (const ErrorTagString& e) {
        if (e.tag() != Tag::Allocation) throw;
        return false;
    }
    if (quarter_turns) *quarter_turns = ((*quarter_turns + (right ? 1 : -1)) % 4 + 4) % 4;
    return true;
}

}  // namespace pv
