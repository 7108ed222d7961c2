#include "fileio/exif.h"

#include <algorithm>
#include <cstring>

namespace pv {
namespace {

constexpr uint16_t kTagOrientation = 0x0112;
constexpr uint16_t kTagExifIfd = 0x8769;
constexpr uint16_t kTagPixelXDimension = 0xA002;
constexpr uint16_t kTagPixelYDimension = 0xA003;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
constexpr size_t kPrefixBytes = 6;  // "Exif\0\0"

// Bounds-checked access to a TIFF structure in either byte order.
class Tiff {
public:
    explicit Tiff(std::vector<uint8_t>& b) : b_(b) {
        if (b_.size() < 8) return;
        if (b_[0] == 'I' && b_[1] == 'I' && b_[2] == 42 && b_[3] == 0)
            little_ = true;
        else if (b_[0] == 'M' && b_[1] == 'M' && b_[2] == 0 && b_[3] == 42)
            little_ = false;
        else
            return;
        valid_ = true;
    }
    bool valid() const { return valid_; }
    bool Fits(uint64_t at, uint64_t n) const { return at <= b_.size() && n <= b_.size() - at; }
    uint16_t U16(uint64_t at) const {
        return little_ ? uint16_t(b_[at] | b_[at + 1] << 8) : uint16_t(b_[at] << 8 | b_[at + 1]);
    }
    uint32_t U32(uint64_t at) const {
        return little_ ? uint32_t(b_[at]) | uint32_t(b_[at + 1]) << 8 | uint32_t(b_[at + 2]) << 16 |
                             uint32_t(b_[at + 3]) << 24
                       : uint32_t(b_[at]) << 24 | uint32_t(b_[at + 1]) << 16 | uint32_t(b_[at + 2]) << 8 |
                             uint32_t(b_[at + 3]);
    }
    void Put16(uint64_t at, uint16_t v) {
        b_[at] = uint8_t(little_ ? v : v >> 8);
        b_[at + 1] = uint8_t(little_ ? v >> 8 : v);
    }
    void Put32(uint64_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b_[at + uint64_t(i)] = uint8_t(little_ ? v >> (8 * i) : v >> (24 - 8 * i));
    }

    // Calls fn(entryOffset, tag, type, count) for each entry of the directory
    // at `ifd`; returns the offset of its next-directory field (0 when the
    // directory does not fit).
    template <class Fn>
    uint64_t ForEachEntry(uint64_t ifd, Fn fn) {
        if (ifd < 8 || !Fits(ifd, 2)) return 0;
        const uint16_t count = U16(ifd);
        if (!Fits(ifd + 2, uint64_t(count) * 12 + 4)) return 0;
        for (uint16_t i = 0; i < count; ++i) {
            const uint64_t e = ifd + 2 + uint64_t(i) * 12;
            fn(e, U16(e), U16(e + 2), U32(e + 4));
        }
        return ifd + 2 + uint64_t(count) * 12;
    }

    uint64_t FirstIfd() const { return U32(4); }

private:
    std::vector<uint8_t>& b_;
    bool little_ = true;
    bool valid_ = false;
};

}  // namespace

int ExifOrientation(const std::vector<uint8_t>& exif) {
    std::vector<uint8_t> copy = exif;
    Tiff t(copy);
    if (!t.valid()) return 1;
    int orientation = 1;
    t.ForEachEntry(t.FirstIfd(), [&](uint64_t e, uint16_t tag, uint16_t type, uint32_t count) {
        if (tag == kTagOrientation && type == kTypeShort && count >= 1) {
            const uint16_t v = t.U16(e + 8);
            if (v >= 1 && v <= 8) orientation = v;
        }
    });
    return orientation;
}

std::vector<uint8_t> ExifForSave(const std::vector<uint8_t>& exif, int orientation, int width, int height) {
    std::vector<uint8_t> out = exif;
    Tiff t(out);
    if (!t.valid()) return out;
    uint64_t exifIfd = 0;
    const uint64_t next = t.ForEachEntry(t.FirstIfd(), [&](uint64_t e, uint16_t tag, uint16_t type, uint32_t count) {
        if (tag == kTagOrientation && type == kTypeShort && count >= 1 && orientation >= 1 && orientation <= 8)
            t.Put16(e + 8, uint16_t(orientation));
        if (tag == kTagExifIfd && (type == kTypeLong || type == 13) && count == 1) exifIfd = t.U32(e + 8);
    });
    // The thumbnail directory (IFD1) is no longer reachable.
    if (next != 0) t.Put32(next, 0);
    if (exifIfd != 0 && exifIfd != t.FirstIfd()) {
        t.ForEachEntry(exifIfd, [&](uint64_t e, uint16_t tag, uint16_t type, uint32_t count) {
            if ((tag != kTagPixelXDimension && tag != kTagPixelYDimension) || count != 1) return;
            const uint32_t v = uint32_t(tag == kTagPixelXDimension ? width : height);
            if (type == kTypeLong) {
                t.Put32(e + 8, v);
            } else if (type == kTypeShort) {
                if (v <= 0xFFFF) {
                    t.Put16(e + 8, uint16_t(v));
                } else {
                    // Too wide for the SHORT it was: it becomes a LONG.
                    t.Put16(e + 2, kTypeLong);
                    t.Put32(e + 8, v);
                }
            }
        });
    }
    return out;
}

bool IsExifMarker(const JpegMarker& marker) {
    return marker.code == 0xE1 && marker.data.size() >= kPrefixBytes + 8 &&
           std::memcmp(marker.data.data(), "Exif\0\0", kPrefixBytes) == 0;
}

std::vector<uint8_t> ExifOfMarkers(const std::vector<JpegMarker>& markers) {
    for (const JpegMarker& m : markers)
        if (IsExifMarker(m)) return std::vector<uint8_t>(m.data.begin() + kPrefixBytes, m.data.end());
    return {};
}

namespace {

constexpr char kIccPrefix[] = "ICC_PROFILE";        // 12 bytes with its NUL
constexpr char kXmpPrefix[] = "http://ns.adobe.com/xap/1.0/";  // 29 bytes with its NUL
constexpr size_t kMaxMarkerPayload = 65533;

bool HasPrefix(const JpegMarker& m, int code, const char* prefix, size_t n) {
    return m.code == code && m.data.size() >= n && std::memcmp(m.data.data(), prefix, n) == 0;
}

}  // namespace

void MetadataFromMarkers(const std::vector<JpegMarker>& markers, ImageMetadata& metadata) {
    std::vector<uint8_t> exif = ExifOfMarkers(markers);
    if (!exif.empty()) metadata.exif = std::move(exif);
    // ICC chunks: "ICC_PROFILE\0", sequence number (1..n), count n, data.
    std::vector<const JpegMarker*> chunks(256, nullptr);
    int total = 0;
    bool consistent = true;
    for (const JpegMarker& m : markers) {
        if (!HasPrefix(m, 0xE2, kIccPrefix, sizeof kIccPrefix) || m.data.size() < sizeof kIccPrefix + 2) continue;
        const int seq = m.data[sizeof kIccPrefix], count = m.data[sizeof kIccPrefix + 1];
        if (seq < 1 || seq > count || (total != 0 && count != total) || chunks[size_t(seq)]) consistent = false;
        total = count;
        if (consistent) chunks[size_t(seq)] = &m;
    }
    if (total > 0 && consistent) {
        std::vector<uint8_t> icc;
        for (int i = 1; i <= total && consistent; ++i) {
            if (!chunks[size_t(i)]) consistent = false;
            else icc.insert(icc.end(), chunks[size_t(i)]->data.begin() + sizeof kIccPrefix + 2, chunks[size_t(i)]->data.end());
        }
        if (consistent) metadata.icc = std::move(icc);
    }
    for (const JpegMarker& m : markers)
        if (HasPrefix(m, 0xE1, kXmpPrefix, sizeof kXmpPrefix)) {
            metadata.xmp.assign(m.data.begin() + sizeof kXmpPrefix, m.data.end());
            break;
        }
}

std::vector<JpegMarker> JpegMarkersForSave(const std::vector<JpegMarker>& markers, const ImageMetadata& metadata,
                                           int width, int height) {
    std::vector<JpegMarker> out = markers;
    bool haveExif = false, haveIcc = false, haveXmp = false;
    for (JpegMarker& m : out) {
        if (IsExifMarker(m) && !haveExif) {
            haveExif = true;
            std::vector<uint8_t> block(m.data.begin() + kPrefixBytes, m.data.end());
            block = ExifForSave(block, metadata.orientation, width, height);
            std::copy(block.begin(), block.end(), m.data.begin() + kPrefixBytes);
        }
        haveIcc = haveIcc || HasPrefix(m, 0xE2, kIccPrefix, sizeof kIccPrefix);
        haveXmp = haveXmp || HasPrefix(m, 0xE1, kXmpPrefix, sizeof kXmpPrefix);
    }
    std::vector<JpegMarker> added;
    if (!haveExif && !metadata.exif.empty() && metadata.exif.size() + kPrefixBytes <= kMaxMarkerPayload) {
        JpegMarker m{0xE1, {'E', 'x', 'i', 'f', 0, 0}};
        const std::vector<uint8_t> block = ExifForSave(metadata.exif, metadata.orientation, width, height);
        m.data.insert(m.data.end(), block.begin(), block.end());
        added.push_back(std::move(m));
    }
    if (!haveXmp && !metadata.xmp.empty() && metadata.xmp.size() + sizeof kXmpPrefix <= kMaxMarkerPayload) {
        JpegMarker m{0xE1, std::vector<uint8_t>(kXmpPrefix, kXmpPrefix + sizeof kXmpPrefix)};
        m.data.insert(m.data.end(), metadata.xmp.begin(), metadata.xmp.end());
        added.push_back(std::move(m));
    }
    if (!haveIcc && !metadata.icc.empty()) {
        const size_t per = kMaxMarkerPayload - sizeof kIccPrefix - 2;
        const size_t count = (metadata.icc.size() + per - 1) / per;
        for (size_t i = 0; i < count && count <= 255; ++i) {
            JpegMarker m{0xE2, std::vector<uint8_t>(kIccPrefix, kIccPrefix + sizeof kIccPrefix)};
            m.data.push_back(uint8_t(i + 1));
            m.data.push_back(uint8_t(count));
            const size_t from = i * per, to = std::min(metadata.icc.size(), from + per);
            m.data.insert(m.data.end(), metadata.icc.begin() + ptrdiff_t(from), metadata.icc.begin() + ptrdiff_t(to));
            added.push_back(std::move(m));
        }
    }
    // EXIF first, as readers expect it right after the JFIF block.
    out.insert(out.begin(), added.begin(), added.end());
    return out;
}

}  // namespace pv
