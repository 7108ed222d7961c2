#include "platform/sys/big_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/sys/error_tag.h"

namespace pv::inline sys {
namespace {

constexpr size_t kHugePage = size_t(2) << 20;
// Regions worth keeping, and how much is kept at most.
constexpr size_t kCacheMinBytes = size_t(16) << 20;
constexpr size_t kCacheDefaultMaxBytes = size_t(1) << 30;
constexpr size_t kCacheMaxRegions = 4;

struct CachedRegion {
    void* mapped;
    size_t mapped_size;
    uint8_t* data;
    size_t capacity;  // usable bytes from data
};

struct RegionCache {
    std::mutex mutex;
    std::vector<CachedRegion> regions;  // oldest first
    size_t bytes = 0;
    size_t max_bytes = kCacheDefaultMaxBytes;

    // Unmaps the oldest regions until `extra` more bytes fit (caller locks).
    void MakeRoom(size_t extra) {
        while (!regions.empty() && (regions.size() >= kCacheMaxRegions || bytes + extra > max_bytes)) {
            munmap(regions.front().mapped, regions.front().mapped_size);
            bytes -= regions.front().mapped_size;
            regions.erase(regions.begin());
        }
    }
};

RegionCache& Cache() {
    static RegionCache* cache = new RegionCache;  // outlives every static buffer
    return *cache;
}

}  // namespace

bool BigBuffer::TakeFromCache(size_t want) {
    if (want < kCacheMinBytes) return false;
    RegionCache& c = Cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    // The smallest region that holds the request without wasting more than a quarter.
    int best = -1;
    for (size_t i = 0; i < c.regions.size(); ++i) {
        const CachedRegion& r = c.regions[i];
        if (r.capacity >= want && r.capacity - want <= want / 4 &&
            (best < 0 || r.capacity < c.regions[size_t(best)].capacity))
            best = int(i);
    }
    if (best < 0) return false;
    const CachedRegion r = c.regions[size_t(best)];
    c.regions.erase(c.regions.begin() + best);
    c.bytes -= r.mapped_size;
    mapped_ = r.mapped;
    mappedSize_ = r.mapped_size;
    data_ = r.data;
    size_ = want;
    return true;
}

// Big picture buffers are backed by transparent huge pages where the system
// offers them (the mapping is aligned to 2 MiB so every whole huge page can be
// used). Touching 144 MB in 4 KiB pages takes some 35,000 page faults, in
// 2 MiB pages about seventy. Measured on cold runs (a pause of seconds before
// each, so the memory the previous run gave back is no longer at hand), a
// 24-megapixel JPEG round trip with 4 KiB pages took about twice the user CPU
// (0.54 s against 0.22 s, medians) and twice the system time (0.35 s against
// 0.16 s); the fault cost is a few tenths of a second per picture-sized
// buffer, not more. The real saving is touching less memory: callers that do
// not need a buffer do not take one (see LoadedImage::keep8), and released
// picture-sized regions are kept for the next request of the same size.
bool BigBuffer::TryAllocate(uint64_t bytes, bool zeroed) {
    Release();
    if (bytes == 0) return true;
    if (bytes > uint64_t(SIZE_MAX) / 4) return false;
    const size_t want = size_t(bytes);
    if (TakeFromCache(want)) {
        if (zeroed) std::memset(data_, 0, want);
        return true;
    }
    if (want < kHugePage) {
        void* p = mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return false;
        data_ = static_cast<uint8_t*>(p);
        size_ = want;
        mapped_ = p;
        mappedSize_ = want;
        return true;
    }
    const size_t span = ((want + kHugePage - 1) & ~(kHugePage - 1)) + kHugePage;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        // The system may refuse because kept regions use the memory.
        ReleaseCache();
        raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) return false;
    }
    uint8_t* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + kHugePage - 1) & ~(kHugePage - 1));
    madvise(aligned, (want + kHugePage - 1) & ~(kHugePage - 1), MADV_HUGEPAGE);
    data_ = aligned;
    size_ = want;
    mapped_ = raw;
    mappedSize_ = span;
    return true;
}

void BigBuffer::Allocate(uint64_t bytes, const ErrorTag& tag, bool zeroed) {
    if (!TryAllocate(bytes, zeroed)) throw tag;
}

void BigBuffer::Release() {
    if (mapped_) {
        bool kept = false;
        if (size_ >= kCacheMinBytes) {
            RegionCache& c = Cache();
            std::lock_guard<std::mutex> lock(c.mutex);
            if (mappedSize_ <= c.max_bytes) {
                c.MakeRoom(mappedSize_);
                const size_t capacity = mappedSize_ - size_t(data_ - static_cast<uint8_t*>(mapped_));
                c.regions.push_back({mapped_, mappedSize_, data_, capacity});
                c.bytes += mappedSize_;
                kept = true;
            }
        }
        if (!kept) munmap(mapped_, mappedSize_);
    }
    mapped_ = nullptr;
    mappedSize_ = 0;
    data_ = nullptr;
    size_ = 0;
}

void BigBuffer::Shrink(uint64_t bytes) {
    if (bytes >= size_) return;
    if (bytes == 0) {
        Release();
        return;
    }
    constexpr uintptr_t kPage = 4096;
    const uintptr_t end = reinterpret_cast<uintptr_t>(mapped_) + mappedSize_;
    const uintptr_t keep = (reinterpret_cast<uintptr_t>(data_) + size_t(bytes) + kPage - 1) & ~(kPage - 1);
    if (keep < end && munmap(reinterpret_cast<void*>(keep), end - keep) == 0)
        mappedSize_ = keep - reinterpret_cast<uintptr_t>(mapped_);
    size_ = size_t(bytes);
}

void BigBuffer::SetCacheLimit(uint64_t bytes) {
    RegionCache& c = Cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.max_bytes = size_t(std::min<uint64_t>(bytes, SIZE_MAX));
    c.MakeRoom(0);
}

void BigBuffer::ReleaseCache() {
    RegionCache& c = Cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    for (const CachedRegion& r : c.regions) munmap(r.mapped, r.mapped_size);
    c.regions.clear();
    c.bytes = 0;
}

uint64_t BigBuffer::CachedBytes() {
    RegionCache& c = Cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.bytes;
}

}  // namespace pv::sys
