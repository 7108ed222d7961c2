#include "platform/sys/big_buffer.h"

#include <sys/mman.h>

#include <cstdint>

#include "platform/sys/error_tag.h"

namespace pv {
namespace {

constexpr size_t kHugePage = size_t(2) << 20;

}  // namespace

// Big picture buffers are backed by transparent huge pages where the system
// offers them: touching 144 MB in 4 KiB pages costs tens of thousands of page
// faults (a second or more inside a virtual machine), in 2 MiB pages a few
// dozen. The mapping is aligned to 2 MiB so every whole huge page can be used.
bool BigBuffer::TryAllocate(uint64_t bytes) {
    Release();
    if (bytes == 0) return true;
    if (bytes > uint64_t(SIZE_MAX) / 4) return false;
    const size_t want = size_t(bytes);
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
    if (raw == MAP_FAILED) return false;
    uint8_t* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + kHugePage - 1) & ~(kHugePage - 1));
    madvise(aligned, (want + kHugePage - 1) & ~(kHugePage - 1), MADV_HUGEPAGE);
    data_ = aligned;
    size_ = want;
    mapped_ = raw;
    mappedSize_ = span;
    return true;
}

void BigBuffer::Allocate(uint64_t bytes, const char* tag) {
    if (!TryAllocate(bytes)) throw ErrorTagString(tag);
}

void BigBuffer::Release() {
    if (mapped_) munmap(mapped_, mappedSize_);
    mapped_ = nullptr;
    mappedSize_ = 0;
    data_ = nullptr;
    size_ = 0;
}

}  // namespace pv
