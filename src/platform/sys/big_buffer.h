// Large pixel buffers taken straight from virtual memory (anonymous mappings),
// released as whole regions. Tables and texts use the ordinary heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace pv {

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

    // Zero-filled region of `bytes`; false (and an empty buffer) when the
    // system refuses. A request of 0 bytes gives an empty buffer and true.
    bool TryAllocate(uint64_t bytes);
    // The same, throwing ErrorTagString(tag) on failure.
    void Allocate(uint64_t bytes, const char* tag = "[kerr_allocation]");
    void Release();

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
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

}  // namespace pv
