#include "geometry/rotate_flip.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace pv::inline geometry {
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

// Quarter turn of a block of rows (W x H, rows `src_stride` bytes apart) into
// dst (H x W, rows `dst_stride` bytes apart). In memory coordinates (rows
// bottom-up) a clockwise turn as seen on screen is
//   dst row m, column c  <-  src row c, column W - 1 - m
// and a counter-clockwise turn is
//   dst row m, column c  <-  src row H - 1 - c, column m.
void RotateQuarterRows(const uint8_t* src_base, size_t src_stride, int w, int h, uint8_t* dst_base,
                       size_t dst_stride, bool clockwise) {
    const int row_blocks = (w + kTile - 1) / kTile;  // destination rows = source columns
#pragma omp parallel for schedule(dynamic, 1) if (uint64_t(w) * uint64_t(h) >= kParallelMinPixels)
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
                uint16_t* d = reinterpret_cast<uint16_t*>(dst_base + size_t(m) * dst_stride) + size_t(c0) * 3;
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

void RotateQuarter(const WorkImage& src, WorkImage& dst, bool clockwise) {
    RotateQuarterRows(src.Bytes8(), src.Stride(), src.width(), src.height(), dst.Bytes8(), dst.Stride(), clockwise);
}

// The quarter turn in the picture's own buffer, with a scratch buffer of
// about a fiftieth of the picture instead of a second picture-sized one
// (whose fresh pages the kernel would have to fault in and zero).
//
// The H source rows are cut into k bands of b rows (plus r = H - k b rows
// left over). Each band, turned, is a strip of the result: W rows of b
// pixels, the result's columns [s b, (s + 1) b) with s = band (clockwise) or
// k - 1 - band (counter-clockwise). A band is turned into the scratch buffer
// and copied back over itself, so after the first pass the buffer holds the k
// strips one after another. Segments of b pixels then move to their places
// in the result's rows (segment m of strip s to place m k + s): a fixed
// permutation, followed cycle by cycle. Left-over rows are turned into a
// scratch strip first, and the rows of k b pixels are spread to their full
// width at the end.
struct BandPlan {
    int band_rows;  // b
    int bands;      // k
    int rest;       // r
};

BandPlan PlanBands(int h) {
    const int most = std::min(h, std::max(16, h / 48));
    const int least = std::min(16, most);
    for (int b = most; b >= least; --b)
        if (h % b == 0) return {b, h / b, 0};
    return {most, h / most, h % most};
}

// A permutation of equal segments: pred(q) is the segment whose contents
// belong at q. The cycles are walked once on indices alone and cut into
// pieces that move in parallel: each piece first keeps a copy of its own
// first segment, which the piece before it in the cycle takes as its last
// move. Everything is allocated when the plan is made, so moving cannot fail.
class SegmentPermutation {
public:
    template <typename Pred>
    SegmentPermutation(uint32_t n, size_t bytes, Pred pred) : bytes_(bytes) {
        constexpr uint32_t kPiece = 128;
        std::vector<uint64_t> seen((size_t(n) + 63) / 64, 0);
        auto mark = [&](uint32_t q) { seen[q >> 6] |= uint64_t(1) << (q & 63); };
        auto marked = [&](uint32_t q) { return (seen[q >> 6] >> (q & 63)) & 1; };
        order_.reserve(n);
        for (uint32_t q0 = 0; q0 < n; ++q0) {
            if (marked(q0)) continue;
            mark(q0);
            if (pred(q0) == q0) continue;
            const uint32_t start = uint32_t(order_.size());
            order_.push_back(q0);
            for (uint32_t q = pred(q0); q != q0; q = pred(q)) {
                order_.push_back(q);
                mark(q);
            }
            const uint32_t end = uint32_t(order_.size());
            const uint32_t first_piece = uint32_t(pieces_.size());
            for (uint32_t b = start; b < end; b += kPiece)
                pieces_.push_back({b, std::min(end, b + kPiece), uint32_t(pieces_.size() + 1)});
            pieces_.back().next = first_piece;
        }
        heads_.reset(new uint8_t[std::max<size_t>(1, pieces_.size() * bytes)]);
    }

    void Apply(uint8_t* base, bool parallel) {
        const int count = int(pieces_.size());
        const size_t bytes = bytes_;
#pragma omp parallel if (parallel && count > 1)
        {
#pragma omp for schedule(static)
            for (int i = 0; i < count; ++i)
                std::memcpy(heads_.get() + size_t(i) * bytes, base + size_t(order_[pieces_[size_t(i)].begin]) * bytes,
                            bytes);
#pragma omp for schedule(dynamic, 4)
            for (int i = 0; i < count; ++i) {
                const Piece& p = pieces_[size_t(i)];
                for (uint32_t t = p.begin; t + 1 < p.end; ++t)
                    std::memcpy(base + size_t(order_[t]) * bytes, base + size_t(order_[t + 1]) * bytes, bytes);
                std::memcpy(base + size_t(order_[p.end - 1]) * bytes, heads_.get() + size_t(p.next) * bytes, bytes);
            }
        }
    }

private:
    struct Piece {
        uint32_t begin, end;  // in order_
        uint32_t next;        // the piece whose first segment fills the last place
    };
    size_t bytes_;
    std::vector<uint32_t> order_;  // the segments of each cycle, q, pred(q), ...
    std::vector<Piece> pieces_;
    std::unique_ptr<uint8_t[]> heads_;
};

// False (the picture untouched) when the plan's tables would not fit 32-bit
// indices; the caller then turns into a new buffer.
bool RotateQuarterInPlace(WorkImage& img, bool clockwise, const ErrorTag& alloc_tag) {
    const int w = img.width(), h = img.height();
    const BandPlan plan = PlanBands(h);
    const int b = plan.band_rows, k = plan.bands, r = plan.rest, kb = k * b;
    if (uint64_t(k) * uint64_t(w) >= (uint64_t(1) << 32)) return false;
    const size_t px = 6;
    const size_t src_stride = img.Stride();
    uint8_t* base = img.Bytes8();
    const bool parallel = Parallel(img);
    // Clockwise the left-over rows are the last ones (they become the right
    // end of every result row), counter-clockwise the first ones.
    const size_t main_offset = clockwise ? 0 : size_t(r) * src_stride;
    const size_t rest_offset = clockwise ? size_t(kb) * src_stride : 0;

    // Everything is allocated before the first pixel moves.
    const uint32_t uk = uint32_t(k), uw = uint32_t(w);
    std::unique_ptr<uint8_t[]> band, rest;
    std::optional<SegmentPermutation> permutation;
    try {
        band.reset(new uint8_t[size_t(b) * size_t(w) * px]);
        if (r > 0) rest.reset(new uint8_t[size_t(r) * size_t(w) * px]);
        // Segment q = m k + s of the result comes from strip s, row m, which
        // band s (clockwise) or k - 1 - s holds at segment band w + m.
        permutation.emplace(uk * uw, size_t(b) * px, [uk, uw, clockwise](uint32_t q) {
            const uint32_t m = q / uk, s = q % uk;
            return (clockwise ? s : uk - 1 - s) * uw + m;
        });
    } catch (const std::bad_alloc&) {
        throw alloc_tag;
    }
    if (r > 0) RotateQuarterRows(base + rest_offset, src_stride, w, r, rest.get(), size_t(r) * px, clockwise);
    for (int i = 0; i < k; ++i) {
        uint8_t* rows = base + main_offset + size_t(i) * b * src_stride;
        RotateQuarterRows(rows, src_stride, w, b, band.get(), size_t(b) * px, clockwise);
        std::memcpy(rows, band.get(), size_t(b) * size_t(w) * px);
    }
    band.reset();
    permutation->Apply(base + main_offset, parallel);
    if (r > 0) {
        // Rows of k b pixels to rows of H pixels with the left-over strip at
        // their ends. Clockwise the short rows start at the front and each
        // moves back (last row first); counter-clockwise they start after
        // the left-over rows and each moves forward (first row first).
        const size_t short_bytes = size_t(kb) * px, rest_bytes = size_t(r) * px, full = size_t(h) * px;
        for (int i = 0; i < w; ++i) {
            const int m = clockwise ? w - 1 - i : i;
            uint8_t* to = base + size_t(m) * full;
            std::memmove(to, base + main_offset + size_t(m) * short_bytes, short_bytes);
            std::memcpy(to + short_bytes, rest.get() + size_t(m) * rest_bytes, rest_bytes);
        }
    }
    img.Reshape(h, w);
    return true;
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
    if (RotateQuarterInPlace(img, kind == RotateFlipKind::kRotate90Clockwise, alloc_tag)) return;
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

}  // namespace pv::geometry
