// Large pixel buffers taken straight from virtual memory (anonymous mappings),
// released as whole regions. Tables and texts use the ordinary heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/sys/error_tag.h"

namespace pv::inline sys {

class BigBuffer {
public:
    BigBuffer() = default;
    ~BigBuffer() { Release(); }
    BigBuffer(const BigBuffer&) = delete;
    BigBuffer& operator=(const BigBuffer&) = delete;
    BigBuffer(BigBuffer&& o) noexcept { Take(o); }
    BigBuffer& operator=(BigBuffer&& o) noexcept {
        if (this != &o) {
            Release();
            Take(o);
        }
        return *this;
    }

    // Region of `bytes`, zero-filled unless `zeroed` is false (for callers
    // that overwrite every byte); false (and an empty buffer) when the system
    // refuses. A request of 0 bytes gives an empty buffer and true.
    bool TryAllocate(uint64_t bytes, bool zeroed = true);
    // The same, throwing ErrorTagString(tag) on failure.
    void Allocate(uint64_t bytes, const ErrorTag& tag = ErrorTag(Tag::Allocation), bool zeroed = true);
    // Gives the region back. Large regions are kept for reuse (see below).
    void Release();
    // Keeps the first `bytes` (at most the current size) and gives the whole
    // pages after them back to the system.
    void Shrink(uint64_t bytes);

    // Released picture-sized regions are kept, up to a bound, and handed to
    // the next request of about the same size: a fresh mapping costs a page
    // fault and a kernel zero-fill per page, which for a 24-megapixel picture
    // is a good part of the time to open it. ReleaseCache() returns them all.
    // SetCacheLimit bounds what is kept (1 GiB unless set; 0 keeps nothing,
    // for programs that open one unrelated picture after another, where kept
    // regions would only add to the resident memory) and gives back at once
    // what is over the new bound.
    static void ReleaseCache();
    static void SetCacheLimit(uint64_t bytes);
    static uint64_t CachedBytes();

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    bool TakeFromCache(size_t want);
    void Take(BigBuffer& o) {
        data_ = std::exchange(o.data_, nullptr);
        size_ = std::exchange(o.size_, 0);
        mapped_ = std::exchange(o.mapped_, nullptr);
        mappedSize_ = std::exchange(o.mappedSize_, 0);
    }

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    void* mapped_ = nullptr;  // the whole mapping (larger than data_ when aligned)
    size_t mappedSize_ = 0;
};

}  // namespace pv::sys
