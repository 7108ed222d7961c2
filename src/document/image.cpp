/*
 * Converts between the 16-bit and 8-bit working images and copies a 16-bit image. Each function
 * reallocates the destination only when its size differs, then splits the work across threads.
 */
#include "document/image.h"

namespace pv::inline document {

void Widen8To16(const WorkImage8& src, WorkImage& dst) {
    const int w = src.width(), h = src.height();
    // The buffer is left unzeroed because the loop writes all 3 x width samples of every row.
    if (dst.width() != w || dst.height() != h) dst.Allocate(w, h, ErrorTag(Tag::Allocation), false);
#pragma omp parallel for schedule(static)
    for (int r = 0; r < h; ++r) {
        const uint8_t* s = src.Row(r);
        uint16_t* d = dst.Row(r);
        const int n = 3 * w;
        // A sample of 0xAB becomes 0xAB00.
        for (int i = 0; i < n; ++i) d[i] = uint16_t(s[i] << 8);
    }
}

void Narrow16To8(const WorkImage& src, WorkImage8& dst) {
    const int w = src.width(), h = src.height();
    if (dst.width() != w || dst.height() != h) dst.Allocate(w, h);
#pragma omp parallel for schedule(static)
    for (int r = 0; r < h; ++r) {
        const uint16_t* s = src.Row(r);
        uint8_t* d = dst.Row(r);
        const int n = 3 * w;
        // Keeps the high byte, so 0xABCD becomes 0xAB. The row padding past 3 x width bytes is not
        // written.
        for (int i = 0; i < n; ++i) d[i] = uint8_t(s[i] >> 8);
    }
}

void CopyWorkImage(const WorkImage& src, WorkImage& dst) {
    if (dst.width() != src.width() || dst.height() != src.height())
        dst.Allocate(src.width(), src.height(), ErrorTag(Tag::Allocation), false);
    // Allocated unzeroed because the chunks below cover every byte.
    const size_t bytes = src.Bytes();
    const uint8_t* s = src.Bytes8();
    uint8_t* d = dst.Bytes8();
    // Chunked so both cores stream; memcpy per chunk stays cache friendly.
    const size_t chunk = size_t(1) << 22;
    // Rounds up: 10 MiB in 4 MiB chunks gives 3 chunks, and the last one is 2 MiB long.
    const long long n = (long long)((bytes + chunk - 1) / chunk);
#pragma omp parallel for schedule(static)
    for (long long i = 0; i < n; ++i) {
        size_t off = size_t(i) * chunk;
        size_t len = off + chunk > bytes ? bytes - off : chunk;
        std::memcpy(d + off, s + off, len);
    }
}

}  // namespace pv::document
