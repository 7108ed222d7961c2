// The pixel layouts every reader, writer and function depends on.
//
// WorkImage:  width x height pixels of three uint16 samples in the order
//             blue, green, red; rows packed (6 x width bytes); bottom-up, so
//             memory row 0 is the bottom row of the picture.
// WorkImage8: the same picture with 8-bit samples, rows padded to 4 bytes
//             ((3 x width + 3) & ~3), bottom-up, blue-green-red.
// 8 -> 16 bits is x256 (low byte 0); 16 -> 8 bits is the high byte.
//
// Code indexes these buffers through Row()/Stride() only.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/sys/big_buffer.h"
#include "platform/sys/checked_size.h"
#include "platform/sys/error_tag.h"

namespace pv::inline document {

class WorkImage {
public:
    WorkImage() = default;
    WorkImage(WorkImage&&) noexcept = default;
    WorkImage& operator=(WorkImage&&) noexcept = default;

    // Allocates a zeroed image (`zeroed` false: contents undefined, for
    // callers that write every sample); throws ErrorTagString(tag) when the
    // size is not acceptable or the memory cannot be had.
    void Allocate(int width, int height, const ErrorTag& tag = ErrorTag(Tag::Allocation), bool zeroed = true) {
        if (!ImageSizeAcceptable(width, height)) throw tag;
        buf_.Allocate(Stride16(uint64_t(width)) * uint64_t(height), tag, zeroed);
        width_ = width;
        height_ = height;
    }
    void Release() {
        buf_.Release();
        width_ = height_ = 0;
    }
    // Takes a new size whose rows fit the buffer as it is, keeping its bytes
    // (for kernels that work in place: a quarter turn, a reduction); pages
    // beyond the new size are given back. False, and nothing changed, when
    // the size is not acceptable or would not fit.
    bool Reshape(int width, int height) {
        if (!ImageSizeAcceptable(width, height)) return false;
        const uint64_t bytes = Stride16(uint64_t(width)) * uint64_t(height);
        if (bytes > buf_.size()) return false;
        buf_.Shrink(bytes);
        width_ = width;
        height_ = height;
        return true;
    }

    int width() const { return width_; }
    int height() const { return height_; }
    uint64_t PixelCount() const { return uint64_t(width_) * uint64_t(height_); }
    size_t Stride() const { return size_t(Stride16(uint64_t(width_))); }
    size_t Bytes() const { return Stride() * size_t(height_); }
    bool empty() const { return buf_.empty(); }

    // Memory row r (0 = bottom row of the picture).
    uint16_t* Row(int r) { return reinterpret_cast<uint16_t*>(buf_.data() + size_t(r) * Stride()); }
    const uint16_t* Row(int r) const {
        return reinterpret_cast<const uint16_t*>(buf_.data() + size_t(r) * Stride());
    }
    uint8_t* Bytes8() { return buf_.data(); }
    const uint8_t* Bytes8() const { return buf_.data(); }
    uint16_t* Samples() { return reinterpret_cast<uint16_t*>(buf_.data()); }
    const uint16_t* Samples() const { return reinterpret_cast<const uint16_t*>(buf_.data()); }

private:
    BigBuffer buf_;
    int width_ = 0;
    int height_ = 0;
};

class WorkImage8 {
public:
    WorkImage8() = default;
    WorkImage8(WorkImage8&&) noexcept = default;
    WorkImage8& operator=(WorkImage8&&) noexcept = default;

    // As WorkImage::Allocate; with `zeroed` false the caller writes every
    // row, padding included.
    void Allocate(int width, int height, const ErrorTag& tag = ErrorTag(Tag::Allocation), bool zeroed = true) {
        if (!ImageSizeAcceptable(width, height)) throw tag;
        buf_.Allocate(Stride8(uint64_t(width)) * uint64_t(height), tag, zeroed);
        width_ = width;
        height_ = height;
    }
    void Release() {
        buf_.Release();
        width_ = height_ = 0;
    }
    // As WorkImage::Reshape.
    bool Reshape(int width, int height) {
        if (!ImageSizeAcceptable(width, height)) return false;
        const uint64_t bytes = Stride8(uint64_t(width)) * uint64_t(height);
        if (bytes > buf_.size()) return false;
        buf_.Shrink(bytes);
        width_ = width;
        height_ = height;
        return true;
    }

    int width() const { return width_; }
    int height() const { return height_; }
    uint64_t PixelCount() const { return uint64_t(width_) * uint64_t(height_); }
    size_t Stride() const { return size_t(Stride8(uint64_t(width_))); }
    size_t Bytes() const { return Stride() * size_t(height_); }
    bool empty() const { return buf_.empty(); }

    uint8_t* Row(int r) { return buf_.data() + size_t(r) * Stride(); }
    const uint8_t* Row(int r) const { return buf_.data() + size_t(r) * Stride(); }
    uint8_t* Data() { return buf_.data(); }
    const uint8_t* Data() const { return buf_.data(); }

private:
    BigBuffer buf_;
    int width_ = 0;
    int height_ = 0;
};

// Fills `dst` (allocated to src's size) with src x 256. Parallel over rows.
void Widen8To16(const WorkImage8& src, WorkImage& dst);
// Fills `dst` (allocated to src's size) with the high bytes of src. Parallel over rows.
void Narrow16To8(const WorkImage& src, WorkImage8& dst);
// Exact copy of a WorkImage into another of the same size.
void CopyWorkImage(const WorkImage& src, WorkImage& dst);

}  // namespace pv::document
