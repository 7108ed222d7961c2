/*
 * Converts undo-history records and stored-state headers to and from fixed little-endian byte
 * layouts, and derives the store's file names and slot sizes. Encoders fill caller-owned header
 * buffers; decoders fill a StoredImageHeader and report whether its sizes make an acceptable
 * picture.
 */
#include "document/history_record.h"

namespace pv::inline document {
namespace {

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}
uint64_t Get64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

}  // namespace

std::string UndoFileName(int attempt) {
    return "tq_undofile_$" + std::to_string(kUndoFileFirstNumber + attempt) + "_temp.eraseme.undo";
}

std::string OriginalBackupFileName() { return std::string(kSnapshotFilePrefix) + ".original"; }

void HistoryRecord::SetName(std::string_view text) {
    // Only when the text is cut does the loop back up over UTF-8 continuation bytes (10xxxxxx), so
    // the kept prefix ends just before the lead byte of the cut character.
    size_t n = text.size() < size_t(kHistoryNameMax) ? text.size() : size_t(kHistoryNameMax);
    // Do not leave half of a multi-byte character at the end.
    if (n < text.size())
        while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
    // Zeroing first keeps the name NUL-terminated, since at most 99 of its 100 bytes are copied.
    std::memset(name, 0, sizeof name);
    std::memcpy(name, text.data(), n);
}

std::optional<uint64_t> SlotSize(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    auto px = CheckedMul(uint64_t(width), uint64_t(height));
    if (!px) return std::nullopt;
    // The 20 extra pixels of 6 bytes each make room for the 120-byte slot header, so a 4 x 3
    // picture needs (12 + 20) x 6 = 192 bytes. Each step is checked, so an overflow gives nothing
    // rather than a wrapped size.
    auto plus = CheckedAdd(*px, 20);
    if (!plus) return std::nullopt;
    auto bytes = CheckedMul(*plus, 6);
    if (!bytes || *bytes > uint64_t(INT64_MAX)) return std::nullopt;
    return bytes;
}

void EncodeSlotHeader(const StoredImageHeader& h, uint8_t out[kSlotHeaderBytes]) {
    // Zeroing gives the name its NUL and sets the padding after it and the word at 116 to 0.
    std::memset(out, 0, kSlotHeaderBytes);
    Put64(out, uint64_t(h.time));
    size_t n = h.name.size() < size_t(kHistoryNameMax) ? h.name.size() : size_t(kHistoryNameMax);
    std::memcpy(out + 8, h.name.data(), n);
    Put32(out + 108, uint32_t(h.width));
    Put32(out + 112, uint32_t(h.height));
}

bool DecodeSlotHeader(const uint8_t in[kSlotHeaderBytes], StoredImageHeader& h) {
    h.time = int64_t(Get64(in));
    const char* name = reinterpret_cast<const char*>(in + 8);
    // The name field is 100 bytes long, and reading stops at its first NUL or at its end.
    h.name.assign(name, strnlen(name, 100));
    h.width = int32_t(Get32(in + 108));
    h.height = int32_t(Get32(in + 112));
    return ImageSizeAcceptable(h.width, h.height);
}

void EncodeImageFileHeader(const StoredImageHeader& h, uint8_t out[kImageFileHeaderBytes]) {
    std::memcpy(out, kImageFileTag, sizeof kImageFileTag);
    Put64(out + 10, uint64_t(h.time));
    Put32(out + 18, uint32_t(h.width));
    Put32(out + 22, uint32_t(h.height));
}

bool DecodeImageFileHeader(const uint8_t in[kImageFileHeaderBytes], StoredImageHeader& h) {
    if (std::memcmp(in, kImageFileTag, sizeof kImageFileTag) != 0) return false;
    h.time = int64_t(Get64(in + 10));
    h.width = int32_t(Get32(in + 18));
    h.height = int32_t(Get32(in + 22));
    h.name.clear();
    return ImageSizeAcceptable(h.width, h.height);
}

}  // namespace pv::document
