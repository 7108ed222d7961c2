/*
 * Reads and patches EXIF blocks, which are TIFF structures, and gathers or rebuilds the JPEG
 * application markers that carry EXIF, ICC, XMP and IPTC data. The Tiff class wraps a byte vector
 * by reference, detects its byte order from the header and walks directories through ForEachEntry.
 * The read-only functions copy their const input first, because Tiff needs a mutable vector.
 * ExifForSave patches orientation and pixel dimensions in place without changing the block's
 * length, which lets JpegMarkersForSave write the result back over an existing marker.
 * DirectoryCopier re-serialises the EXIF, GPS and interoperability directories into a new buffer
 * of a chosen byte order and file offset for ExifDirectoriesAt.
 */
#include "fileio/exif.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace pv::inline fileio {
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
    // valid_ stays false for anything under 8 bytes or without an II/42 or MM/42 header, and every
    // caller then returns its default result. The 8 bytes guarantee that the first-directory
    // offset at 4 can be read.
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
    // Written as n <= size - at so that at + n cannot overflow: with 100 bytes, Fits(96, 4) holds
    // and Fits(97, 4) does not.
    bool Fits(uint64_t at, uint64_t n) const { return at <= b_.size() && n <= b_.size() - at; }
    // U16 and U32 do no checking of their own; callers read only inside ranges they have already
    // passed to Fits.
    uint16_t U16(uint64_t at) const {
        return little_ ? uint16_t(b_[at] | b_[at + 1] << 8) : uint16_t(b_[at] << 8 | b_[at + 1]);
    }
    uint32_t U32(uint64_t at) const {
        return little_ ? uint32_t(b_[at]) | uint32_t(b_[at + 1]) << 8 | uint32_t(b_[at + 2]) << 16 |
                             uint32_t(b_[at + 3]) << 24
                       : uint32_t(b_[at]) << 24 | uint32_t(b_[at + 1]) << 16 | uint32_t(b_[at + 2]) << 8 |
                             uint32_t(b_[at + 3]);
    }
    // Writes in the block's own byte order, so patched values read back correctly through U16 and
    // U32.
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
        // Offsets below 8 would overlap the header. The count, all 12-byte entries and the 4-byte
        // next pointer must fit. For example, 3 entries at offset 8 need bytes 8 to 49, and the
        // next-pointer field returned is 46.
        if (ifd < 8 || !Fits(ifd, 2)) return 0;
        const uint16_t count = U16(ifd);
        if (!Fits(ifd + 2, uint64_t(count) * 12 + 4)) return 0;
        for (uint16_t i = 0; i < count; ++i) {
            const uint64_t e = ifd + 2 + uint64_t(i) * 12;
            // Each entry holds tag, type and count, then at e + 8 either the value itself (up to 4
            // bytes) or the offset of the value.
            fn(e, U16(e), U16(e + 2), U32(e + 4));
        }
        return ifd + 2 + uint64_t(count) * 12;
    }

    uint64_t FirstIfd() const { return U32(4); }
    bool little() const { return little_; }
    const std::vector<uint8_t>& bytes() const { return b_; }

private:
    // A reference: Put16 and Put32 change the caller's vector, which must outlive the Tiff.
    std::vector<uint8_t>& b_;
    bool little_ = true;
    bool valid_ = false;
};

}  // namespace

int ExifOrientation(const std::vector<uint8_t>& exif) {
    std::vector<uint8_t> copy = exif;
    Tiff t(copy);
    // Orientation 1 is returned when the block is not TIFF, has no orientation entry, or holds a
    // value outside 1 to 8. When there are several entries, the last valid one wins.
    if (!t.valid()) return 1;
    int orientation = 1;
    t.ForEachEntry(t.FirstIfd(), [&](uint64_t e, uint16_t tag, uint16_t type, uint32_t count) {
        if (tag == kTagOrientation && type == kTypeShort && count >= 1) {
            // A SHORT with count 1 sits in the first two bytes of the entry's value field.
            const uint16_t v = t.U16(e + 8);
            if (v >= 1 && v <= 8) orientation = v;
        }
    });
    return orientation;
}

std::vector<uint8_t> ExifForSave(const std::vector<uint8_t>& exif, int orientation, int width, int height) {
    // The result is a copy of the input patched in place and never changes length; a block that is
    // not TIFF is returned as is.
    std::vector<uint8_t> out = exif;
    Tiff t(out);
    if (!t.valid()) return out;
    uint64_t exifIfd = 0;
    const uint64_t next = t.ForEachEntry(t.FirstIfd(), [&](uint64_t e, uint16_t tag, uint16_t type, uint32_t count) {
        // Orientation is rewritten only in an existing entry and only with a value of 1 to 8; no
        // entry is added.
        if (tag == kTagOrientation && type == kTypeShort && count >= 1 && orientation >= 1 && orientation <= 8)
            t.Put16(e + 8, uint16_t(orientation));
        // Type 13 is the TIFF IFD type, accepted alongside LONG for the EXIF directory pointer.
        if (tag == kTagExifIfd && (type == kTypeLong || type == 13) && count == 1) exifIfd = t.U32(e + 8);
    });
    // The thumbnail directory (IFD1) is no longer reachable.
    if (next != 0) t.Put32(next, 0);
    // A pointer back to IFD0 is ignored, so IFD0's own entries are never treated as the EXIF
    // directory.
    if (exifIfd != 0 && exifIfd != t.FirstIfd()) {
        t.ForEachEntry(exifIfd, [&](uint64_t e, uint16_t tag, uint16_t type, uint32_t count) {
            // Only single-valued pixel-dimension entries are touched; other counts, and types
            // other than SHORT and LONG, are left as they are.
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
                    // With count 1 the LONG still fits inside the 4-byte value field, so no data
                    // has to move.
                    t.Put32(e + 8, v);
                }
            }
        });
    }
    return out;
}

bool IsExifMarker(const JpegMarker& marker) {
    // An APP1 marker with the six-byte Exif prefix and at least 8 further bytes, enough for the
    // TIFF header.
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
// A JPEG segment length is 16 bits and counts its own two bytes, which leaves 65535 - 2 payload
// bytes.
constexpr size_t kMaxMarkerPayload = 65533;

bool HasPrefix(const JpegMarker& m, int code, const char* prefix, size_t n) {
    return m.code == code && m.data.size() >= n && std::memcmp(m.data.data(), prefix, n) == 0;
}

}  // namespace

void MetadataFromMarkers(const std::vector<JpegMarker>& markers, ImageMetadata& metadata) {
    std::vector<uint8_t> exif = ExifOfMarkers(markers);
    // Each metadata field is overwritten only when the markers supply it; otherwise the existing
    // value is kept.
    if (!exif.empty()) metadata.exif = std::move(exif);
    // ICC chunks: "ICC_PROFILE\0", sequence number (1..n), count n, data.
    std::vector<const JpegMarker*> chunks(256, nullptr);
    int total = 0;
    bool consistent = true;
    for (const JpegMarker& m : markers) {
        // After the 12-byte prefix, each chunk also needs its sequence and count bytes.
        if (!HasPrefix(m, 0xE2, kIccPrefix, sizeof kIccPrefix) || m.data.size() < sizeof kIccPrefix + 2) continue;
        const int seq = m.data[sizeof kIccPrefix], count = m.data[sizeof kIccPrefix + 1];
        // Any of these makes the whole profile inconsistent: a sequence of 0, a sequence above the
        // count, a count that differs from earlier chunks, or a repeated sequence. Once consistent
        // is false it stays false.
        if (seq < 1 || seq > count || (total != 0 && count != total) || chunks[size_t(seq)]) consistent = false;
        total = count;
        if (consistent) chunks[size_t(seq)] = &m;
    }
    if (total > 0 && consistent) {
        std::vector<uint8_t> icc;
        // Chunks are joined in sequence order, not marker order: markers (2 of 2) then (1 of 2)
        // give chunk 1's data, then chunk 2's. A missing number drops the profile.
        for (int i = 1; i <= total && consistent; ++i) {
            if (!chunks[size_t(i)]) consistent = false;
            else icc.insert(icc.end(), chunks[size_t(i)]->data.begin() + sizeof kIccPrefix + 2, chunks[size_t(i)]->data.end());
        }
        if (consistent) metadata.icc = std::move(icc);
    }
    std::vector<uint8_t> iptc = IptcOfMarkers(markers);
    if (!iptc.empty()) metadata.iptc = std::move(iptc);
    // Only the first XMP marker is taken, with its namespace prefix and NUL removed.
    for (const JpegMarker& m : markers)
        if (HasPrefix(m, 0xE1, kXmpPrefix, sizeof kXmpPrefix)) {
            metadata.xmp.assign(m.data.begin() + sizeof kXmpPrefix, m.data.end());
            break;
        }
}

std::vector<JpegMarker> JpegMarkersForSave(const std::vector<JpegMarker>& markers, const ImageMetadata& metadata,
                                           int width, int height) {
    // Existing markers keep their order. Only the first EXIF marker is edited, and metadata kinds
    // with no marker yet are prepended.
    std::vector<JpegMarker> out = markers;
    bool haveExif = false, haveIcc = false, haveXmp = false, haveIptc = false;
    for (JpegMarker& m : out) {
        if (IsExifMarker(m) && !haveExif) {
            haveExif = true;
            std::vector<uint8_t> block(m.data.begin() + kPrefixBytes, m.data.end());
            block = ExifForSave(block, metadata.orientation, width, height);
            // ExifForSave keeps the block's length, so copying it back over the same bytes fits
            // exactly.
            std::copy(block.begin(), block.end(), m.data.begin() + kPrefixBytes);
        }
        haveIcc = haveIcc || HasPrefix(m, 0xE2, kIccPrefix, sizeof kIccPrefix);
        haveXmp = haveXmp || HasPrefix(m, 0xE1, kXmpPrefix, sizeof kXmpPrefix);
        // 0xED is APP13, and any APP13 marker counts as existing IPTC.
        haveIptc = haveIptc || m.code == 0xED;
    }
    // Markers to prepend, collected in the order EXIF, XMP, IPTC, ICC. A kind is dropped when its
    // payload would not fit in one segment; only ICC is split over several markers.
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
    // The 32 bytes cover the 14-byte Photoshop signature, 12 bytes of resource header and a pad
    // byte.
    if (!haveIptc && !metadata.iptc.empty() && metadata.iptc.size() + 32 <= kMaxMarkerPayload) {
        // A Photoshop block with the one IPTC resource.
        static const char kPhotoshop[] = "Photoshop 3.0";
        JpegMarker m{0xED, std::vector<uint8_t>(kPhotoshop, kPhotoshop + sizeof kPhotoshop)};
        const uint32_t n = uint32_t(metadata.iptc.size());
        // "8BIM", resource id 0x0404, an empty name padded to two bytes, then the data size in
        // big-endian order.
        for (uint8_t b : {uint8_t('8'), uint8_t('B'), uint8_t('I'), uint8_t('M'), uint8_t(4), uint8_t(4), uint8_t(0),
                          uint8_t(0), uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)})
            m.data.push_back(b);
        m.data.insert(m.data.end(), metadata.iptc.begin(), metadata.iptc.end());
        // Resource data is padded to an even length.
        if (n % 2) m.data.push_back(0);
        added.push_back(std::move(m));
    }
    if (!haveIcc && !metadata.icc.empty()) {
        // per = 65533 - 12 - 2 = 65519 bytes of profile per chunk. A 150000-byte profile becomes 3
        // chunks of 65519, 65519 and 18962 bytes.
        const size_t per = kMaxMarkerPayload - sizeof kIccPrefix - 2;
        const size_t count = (metadata.icc.size() + per - 1) / per;
        // More than 255 chunks cannot be numbered in a byte, so such a profile is not written at
        // all.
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

namespace {

constexpr uint16_t kTagGpsIfd = 0x8825;
constexpr uint16_t kTagInteropIfd = 0xA005;

// Bytes of one element of a TIFF field type and the unit its byte order
// works in (a rational is two longs); 0 for a type the copy does not know.
int TypeBytes(uint16_t type) {
    switch (type) {
        // TIFF types: BYTE, ASCII, SBYTE and UNDEFINED take 1 byte; SHORT and SSHORT take 2; LONG,
        // SLONG, FLOAT and IFD take 4; RATIONAL, SRATIONAL and DOUBLE take 8.
        case 1: case 2: case 6: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 9: case 11: case 13: return 4;
        case 5: case 10: case 12: return 8;
        default: return 0;
    }
}
int SwapUnit(uint16_t type) {
    switch (type) {
        // A rational swaps as two 4-byte halves, so types 5 and 10 use unit 4 while DOUBLE swaps
        // all 8 bytes; single-byte types never swap.
        case 3: case 8: return 2;
        case 4: case 5: case 9: case 10: case 11: case 13: return 4;
        case 12: return 8;
        default: return 1;
    }
}

// Appends directories copied from `src` to `out`, whose first byte sits at
// file offset `base`, in the byte order `big`.
class DirectoryCopier {
public:
    // src_ and out_ are held by reference. out_ may already hold bytes, and base_ is the file
    // offset of its first byte.
    DirectoryCopier(Tiff& src, std::vector<uint8_t>& out, bool big, uint64_t base)
        : src_(src), out_(out), big_(big), base_(base) {}

    // The copy's file offset, or 0 when the directory cannot be read.
    uint64_t Copy(uint64_t ifd, int depth) {
        // depth is 1 for the EXIF and GPS directories and 2 for interoperability, so deeper chains
        // are cut off; 0 means nothing was copied.
        if (depth > 2 || ifd < 8 || !src_.Fits(ifd, 2)) return 0;
        struct Entry {
            uint16_t tag, type;
            uint32_t count;
            uint64_t value;  // where the value lies in the source
        };
        std::vector<Entry> entries;
        src_.ForEachEntry(ifd, [&](uint64_t e, uint16_t tag, uint16_t type, uint32_t count) {
            const int unit = TypeBytes(type);
            if (unit == 0) return;
            const uint64_t n = uint64_t(count) * uint64_t(unit);
            // Values of up to 4 bytes lie inline at e + 8, and longer ones at the offset stored
            // there. count * unit is computed in 64 bits, so it cannot overflow.
            const uint64_t at = n <= 4 ? e + 8 : src_.U32(e + 8);
            if (!src_.Fits(at, n)) return;  // a damaged entry is left out
            entries.push_back({tag, type, count, at});
        });
        // A directory with no copyable entries is not written and yields 0.
        if (entries.empty()) return 0;
        Align();
        const uint64_t dir = out_.size();
        // The directory is sized first and zero-filled. This leaves its next-directory pointer at
        // 0 and pads short inline values.
        out_.resize(dir + 2 + entries.size() * 12 + 4, 0);
        Put(dir, 2, entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& en = entries[i];
            const uint64_t e = dir + 2 + i * 12;
            Put(e, 2, en.tag);
            Put(e + 2, 2, en.type);
            Put(e + 4, 4, en.count);
            const uint64_t n = uint64_t(en.count) * uint64_t(TypeBytes(en.type));
            uint64_t at = e + 8;
            // Longer values are appended after the directory at an even position, and the entry
            // gets base_ plus that position.
            if (n > 4) {
                Align();
                at = out_.size();
                out_.resize(at + n, 0);
                Put(e + 8, 4, base_ + at);
            }
            CopyValue(en.value, at, n, SwapUnit(en.type));
        }
        // The interoperability directory the EXIF directory points to.
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].tag == kTagInteropIfd && entries[i].count == 1 && TypeBytes(entries[i].type) == 4) {
                // out_ grows during the recursion, which is why positions are kept as indices. The
                // child's offset, or 0 when it cannot be copied, replaces the pointer bytes
                // CopyValue wrote.
                const uint64_t child = Copy(src_.U32(entries[i].value), depth + 1);
                Put(dir + 2 + i * 12 + 8, 4, child);
            }
        return base_ + dir;
    }

private:
    void Align() {
        // Keeps directories and out-of-line values at even positions in out_; their file offsets
        // are even when base_ is.
        if (out_.size() % 2) out_.push_back(0);
    }
    void Put(uint64_t at, int bytes, uint64_t v) {
        for (int i = 0; i < bytes; ++i)
            out_[at + uint64_t(i)] = uint8_t(big_ ? v >> (8 * (bytes - 1 - i)) : v >> (8 * i));
    }
    void CopyValue(uint64_t from, uint64_t to, uint64_t n, int unit) {
        const std::vector<uint8_t>& b = src_.bytes();
        // Bytes are reversed within each unit only when the source order differs from the target:
        // a SHORT 0x1234 stored as 34 12 little-endian is written as 12 34 when big_ is set.
        const bool swap = unit > 1 && big_ == src_.little();
        for (uint64_t i = 0; i < n; i += uint64_t(unit))
            for (int k = 0; k < unit && i + uint64_t(k) < n; ++k)
                out_[to + i + uint64_t(k)] = b[from + i + uint64_t(swap ? unit - 1 - k : k)];
    }

    Tiff& src_;
    std::vector<uint8_t>& out_;
    bool big_;
    uint64_t base_;
};

}  // namespace

ExifDirectories ExifDirectoriesAt(const std::vector<uint8_t>& exif, bool bigEndian, uint64_t base) {
    ExifDirectories out;
    std::vector<uint8_t> copy = exif;
    Tiff t(copy);
    // The result stays empty when the block is not TIFF.
    if (!t.valid() || !t.Fits(4, 4)) return out;
    uint64_t exifIfd = 0, gpsIfd = 0;
    t.ForEachEntry(t.FirstIfd(), [&](uint64_t e, uint16_t tag, uint16_t type, uint32_t count) {
        // Only single pointers of type LONG or IFD are followed.
        if (count != 1 || (type != kTypeLong && type != 13)) return;
        if (tag == kTagExifIfd) exifIfd = t.U32(e + 8);
        if (tag == kTagGpsIfd) gpsIfd = t.U32(e + 8);
    });
    DirectoryCopier copier(t, out.bytes, bigEndian, base);
    // Pointers back to IFD0, and a GPS pointer equal to the EXIF one, are not copied, so no
    // directory is written twice; absent directories leave their result offsets unset.
    if (exifIfd != 0 && exifIfd != t.FirstIfd()) out.exifIfd = copier.Copy(exifIfd, 1);
    if (gpsIfd != 0 && gpsIfd != t.FirstIfd() && gpsIfd != exifIfd) out.gpsIfd = copier.Copy(gpsIfd, 1);
    return out;
}

std::vector<std::pair<uint16_t, std::string>> ExifMainTextTags(const std::vector<uint8_t>& exif) {
    std::vector<std::pair<uint16_t, std::string>> out;
    std::vector<uint8_t> copy = exif;
    Tiff t(copy);
    if (!t.valid() || !t.Fits(4, 4)) return out;
    t.ForEachEntry(t.FirstIfd(), [&](uint64_t e, uint16_t tag, uint16_t type, uint32_t count) {
        static const uint16_t kText[] = {0x010E, 0x010F, 0x0110, 0x0131, 0x0132, 0x013B, 0x8298};
        if (type != 2 || count == 0 || std::find(std::begin(kText), std::end(kText), tag) == std::end(kText)) return;
        // ASCII values of up to 4 bytes are inline; count is the byte length including the NUL.
        const uint64_t at = count <= 4 ? e + 8 : t.U32(e + 8);
        if (!t.Fits(at, count)) return;
        std::string text(reinterpret_cast<const char*>(copy.data() + at), count);
        // Text stops at the first NUL, and empty results are skipped.
        text = text.substr(0, text.find('\0'));
        if (!text.empty()) out.push_back({tag, text});
    });
    return out;
}

std::vector<uint8_t> IptcOfMarkers(const std::vector<JpegMarker>& markers) {
    static const char kPhotoshop[] = "Photoshop 3.0";  // 14 bytes with its NUL
    for (const JpegMarker& m : markers) {
        if (m.code != 0xED || m.data.size() < sizeof kPhotoshop ||
            std::memcmp(m.data.data(), kPhotoshop, sizeof kPhotoshop) != 0)
            continue;
        // Resources: "8BIM", id (2), Pascal name padded to even, size (4), data padded to even.
        const std::vector<uint8_t>& d = m.data;
        uint64_t at = sizeof kPhotoshop;
        // at + 8 covers the signature, the id and the name-length byte.
        while (at + 8 <= d.size() && std::memcmp(d.data() + at, "8BIM", 4) == 0) {
            const uint16_t id = uint16_t(d[at + 4] << 8 | d[at + 5]);
            uint64_t p = at + 6;
            // A Pascal name is its length byte plus its characters, padded to even: length 0 takes
            // 2 bytes, and length 3 takes 4.
            const uint64_t nameBytes = (uint64_t(d[p]) + 2) & ~uint64_t(1);
            p += nameBytes;
            if (p + 4 > d.size()) break;
            const uint64_t size = uint64_t(d[p]) << 24 | uint64_t(d[p + 1]) << 16 | uint64_t(d[p + 2]) << 8 | d[p + 3];
            p += 4;
            // A damaged resource ends the walk of that marker, but later APP13 markers are still
            // searched.
            if (size > d.size() - p) break;
            // The first non-empty resource 0x0404 is the IPTC data returned.
            if (id == 0x0404 && size > 0) return std::vector<uint8_t>(d.begin() + ptrdiff_t(p), d.begin() + ptrdiff_t(p + size));
            // The next resource starts after the data padded to even, so 5 data bytes advance by
            // 6.
            at = p + ((size + 1) & ~uint64_t(1));
        }
    }
    return {};
}

}  // namespace pv::fileio
