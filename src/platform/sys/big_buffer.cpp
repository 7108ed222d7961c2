#include "platform/sys/big_buffer.h"

#include <sys/mman.h>

#include "platform/sys/error_tag.h"

namespace pv {

bool BigBuffer::TryAllocate(uint64_t bytes) {
    Release();
    if (bytes == 0) return true;
    if (bytes > uint64_t(SIZE_MAX) / 2) return false;
    void* p = mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
    data_ = static_cast<uint8_t*>(p);
    size_ = size_t(bytes);
    return true;
}

void BigBuffer::Allocate(uint64_t bytes, const char* tag) {
    if (!TryAllocate(bytes)) throw ErrorTagString(tag);
}

void BigBuffer::Release() {
    if (data_) munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace pv
