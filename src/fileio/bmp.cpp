/*
 * Reads uncompressed bitmaps from a file or a memory block and writes 24-bit bitmaps. Both read
 * entry points wrap their bytes in a ByteSource and pass it to one parser. The parser checks every
 * header field against the source size and builds a BitmapRowFormat from the masks or palette. It
 * then reads the pixel rows in chunks of about 4 MiB, converts each chunk in parallel with
 * ConvertBitmapRow into the 8-bit buffer, and finally widens that buffer to 16 bits. The writer
 * keeps the high byte of each 16-bit sample, pads rows to four bytes and streams chunks through
 * ReplacingFile, committing only after flush and close succeed.
 */
#include "fileio/bmp.h"

#include "fileio/replacing_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <system_error>
#include <vector>

#include "platform/sys/checked_size.h"
#include "platform/sys/error_tag.h"
#include "platform/sys/progress.h"

namespace pv::inline fileio {

namespace {

// Sizes of the file header and the 40-byte info header; the writer emits exactly these and places
// the pixel data right after them.
constexpr uint64_t kFileHeaderBytes = 14;
constexpr uint64_t kInfoHeaderBytes = 40;
constexpr uint64_t kHeaderBytes = kFileHeaderBytes + kInfoHeaderBytes;  // 54
// Rows are read and written in blocks of about this many bytes.
constexpr uint64_t kChunkBytes = uint64_t(4) << 20;

// Little-endian readers: byte 0 is the least significant, so the bytes 0x36 0x00 give 54 whatever
// the host byte order.
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
int32_t LeS32(const uint8_t* p) { return int32_t(Le32(p)); }
// Little-endian writers; only the low 16 or 32 bits of v are stored.
void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Scales a masked channel to 8 bits: wider channels drop their low bits, narrower ones are shifted
// up. A 5-bit field at shift 10 holding 31 gives 31 << 3 = 248; a 10-bit field holding 1023 gives
// 1023 >> 2 = 255.
inline uint8_t MaskChannel(uint32_t v, uint32_t mask, int shift, int bits) {
    uint32_t c = (v & mask) >> shift;
    return bits >= 8 ? uint8_t(c >> (bits - 8)) : uint8_t(c << (8 - bits));
}

// Random access to the bytes of a bitmap file, wherever they are held.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    // Exactly n bytes at offset off; false when they are not all there.
    virtual bool ReadAt(uint64_t off, uint8_t* dst, size_t n) = 0;
};

class MemorySource final : public ByteSource {
public:
    // Keeps only the pointer, so the block must stay alive while the parser runs.
    MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t off, uint8_t* dst, size_t n) override {
        // Testing n against size_ - off only after off <= size_ keeps the bounds check from
        // wrapping for huge n or off.
        if (off > size_ || n > size_ - off) return false;
        // Zero-byte reads skip memcpy, where data_ may be null (ReadBmpMemory passes a null block
        // with size 0).
        if (n) std::memcpy(dst, data_ + off, n);
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

class FileSource final : public ByteSource {
public:
    // Takes ownership of f: the destructor closes it, so every return in ReadBmpFile after
    // construction releases the stream.
    FileSource(std::FILE* f, uint64_t size) : f_(f), size_(size) {}
    ~FileSource() override { std::fclose(f_); }
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t off, uint8_t* dst, size_t n) override {
        if (off > size_ || n > size_ - off) return false;
        // fseek takes a long, so offsets it cannot express are refused rather than truncated.
        if (off > uint64_t(std::numeric_limits<long>::max())) return false;
        if (std::fseek(f_, long(off), SEEK_SET) != 0) return false;
        // A short read, from an I/O error or a file that shrank since its size was measured,
        // counts as missing bytes.
        return std::fread(dst, 1, n, f_) == n;
    }

private:
    std::FILE* f_;
    uint64_t size_;
};

FileStatus Invalid() { return FileStatus::Fail(kBmpStatusInvalid, kBmpOpenCaption, kBmpInvalidText); }
FileStatus AllocationFailed() { return FileStatus::Fail(kBmpStatusAllocation, kBmpOpenCaption, kBmpAllocationText); }

// out is assigned only on success, so any failure leaves the caller's image untouched.
FileStatus ReadBmp(ByteSource& src, LoadedImage& out, const ProgressFn& progressFn) {
    const uint64_t fileSize = src.Size();
    uint8_t h[kHeaderBytes];
    if (fileSize < kHeaderBytes || !src.ReadAt(0, h, sizeof h)) return Invalid();
    // The size field must equal the real size exactly; a truncated file or one with trailing bytes
    // is rejected here.
    if (h[0] != 'B' || h[1] != 'M' || Le32(h + 2) != fileSize) return Invalid();

    // Field offsets follow the 40-byte info header: pixel data offset at 10, header size at 14,
    // width at 18, signed height at 22, bit count at 28, compression at 30, palette entries used
    // at 46.
    const uint64_t offBits = Le32(h + 10);
    const uint64_t infoSize = Le32(h + 14);
    const int32_t width = LeS32(h + 18);
    const int32_t storedHeight = LeS32(h + 22);
    const int bit_count = Le16(h + 28);
    const uint32_t compression = Le32(h + 30);
    const uint32_t clrUsed = Le32(h + 46);

    // The depth is checked before the header size, so an unsupported depth gets its own message.
    if (bit_count != 8 && bit_count != 16 && bit_count != 24 && bit_count != 32)
        return FileStatus::Fail(kBmpStatusDepth, kBmpOpenCaption, BmpDepthText(bit_count));

    // Only the 40-byte info header and its later, longer versions share this layout.
    if (infoSize < kInfoHeaderBytes || infoSize > fileSize - kFileHeaderBytes) return Invalid();

    BitmapRowFormat format;
    format.bit_count = bit_count;
    uint64_t tablesEnd = kFileHeaderBytes + infoSize;  // end of header, masks and palette
    constexpr uint32_t kRgb = 0, kBitfields = 3, kAlphaBitfields = 6;
    // Compression 3 holds three masks and 6 holds four, alpha included. With a 40-byte header the
    // masks extend tablesEnd past it, e.g. 54 + 12 = 66 for compression 3. A header of 52 bytes or
    // more already contains them.
    if (compression == kBitfields || compression == kAlphaBitfields) {
        if (bit_count != 16 && bit_count != 32) return Invalid();
        // The masks follow the 40-byte header; longer headers hold them at the same place.
        if (infoSize < kInfoHeaderBytes + 12) tablesEnd = kHeaderBytes + (compression == kBitfields ? 12 : 16);
        // The masks are stored red, green, blue in file order, hence passed reversed to SetMasks,
        // which takes blue, green, red.
        uint8_t m[12];
        // The masks must end before the pixel data begins.
        if (tablesEnd > offBits || !src.ReadAt(kHeaderBytes, m, sizeof m)) return Invalid();
        if (!format.SetMasks(Le32(m + 8), Le32(m + 4), Le32(m))) return Invalid();
    } else if (compression != kRgb) {
        return FileStatus::Fail(kBmpStatusCompressed, kBmpOpenCaption, kBmpCompressedText);
    }

    // INT32_MIN is refused because negating it overflows; a negative height marks top-down
    // storage.
    if (width <= 0 || storedHeight == 0 || storedHeight == std::numeric_limits<int32_t>::min()) return Invalid();
    const bool topDown = storedHeight < 0;
    const int32_t height = topDown ? -storedHeight : storedHeight;

    if (bit_count == 8) {
        // A count of 0 means a full 256-entry table. Only the given entries are read; the rest
        // stay black, so an index past them maps to black.
        const uint64_t entries = clrUsed == 0 ? 256 : clrUsed;
        if (entries > 256) return Invalid();
        const uint64_t paletteStart = tablesEnd;
        tablesEnd += 4 * entries;
        // Entries are four bytes each and must end before the pixel data; e.g. 16 entries after a
        // 40-byte header end at 54 + 64 = 118.
        if (tablesEnd > offBits || !src.ReadAt(paletteStart, format.palette.data(), size_t(4 * entries)))
            return Invalid();
    }

    // The pixel data: after every table, and entirely inside the file.
    const uint64_t row_bytes = BitmapRowBytes(bit_count, uint64_t(width));
    // An empty product rejects the file, as does pixel data that starts before the tables end or
    // runs past the end of the file.
    const auto dataBytes = CheckedMul(row_bytes, uint64_t(height));
    if (offBits < tablesEnd || offBits > fileSize || !dataBytes || *dataBytes > fileSize - offBits) return Invalid();
    // A picture that ImageSizeAcceptable refuses is reported as an allocation failure, not as an
    // invalid file.
    if (!ImageSizeAcceptable(width, height)) return AllocationFailed();

    LoadedImage img;
    std::vector<uint8_t> chunk;
    // About 4 MiB of rows per chunk, at least one and at most the height; a 24-bit row of 4000
    // pixels (12000 bytes) gives 4194304 / 12000 = 349 rows.
    const uint64_t chunkRows = std::clamp<uint64_t>(kChunkBytes / row_bytes, 1, uint64_t(height));
    // A failure of either buffer, whether ErrorTagString or bad_alloc, is reported as the
    // allocation status.
    try {
        img.image8.Allocate(width, height);
        chunk.resize(size_t(chunkRows * row_bytes));
    } catch (const ErrorTagString&) {
        return AllocationFailed();
    } catch (const std::bad_alloc&) {
        return AllocationFailed();
    }

    Progress progress(progressFn, kBmpLoadingText);
    // Stored rows are adjacent, so each chunk is one contiguous read; the parallel loop only
    // converts rows already in the buffer.
    for (uint64_t r0 = 0; r0 < uint64_t(height); r0 += chunkRows) {
        const int n = int(std::min<uint64_t>(chunkRows, uint64_t(height) - r0));
        if (!src.ReadAt(offBits + r0 * row_bytes, chunk.data(), size_t(uint64_t(n) * row_bytes))) return Invalid();
#pragma omp parallel for schedule(static)
        for (int i = 0; i < n; ++i) {
            const int fileRow = int(r0) + i;
            // Memory rows are bottom-up. A bottom-up file maps row for row, while a top-down file
            // is flipped, so file row 0 of a 100-row top-down image lands in memory row 99.
            const int memRow = topDown ? height - 1 - fileRow : fileRow;
            ConvertBitmapRow(format, chunk.data() + size_t(i) * row_bytes, img.image8.Row(memRow), width);
        }
        // Progress is reported per row, but only after the whole chunk and outside the parallel
        // region.
        for (int i = 0; i < n; ++i) progress.Update(r0 + uint64_t(i), uint64_t(height));
    }

    try {
        // The 16-bit buffer is derived from the finished 8-bit one, so it must come after every
        // row is converted.
        Widen8To16(img.image8, img.image16);
    } catch (const ErrorTagString&) {
        return AllocationFailed();
    }
    img.source_depth = 8;
    img.resolution = 100;
    // out is replaced only here, after every step has succeeded.
    out = std::move(img);
    return FileStatus::Ok();
}

}  // namespace

std::string BmpDepthText(int depth) {
    return "The input .BMP file is a " + std::to_string(depth) +
           "-bit image. Only 8-,16-,24-,and 32-bit .BMP files are supported";
}

// Each mask must be nonzero, fit 16 bits at depth 16, and form one run: after shifting out
// trailing zeros, x & (x + 1) must be 0. For example 0x03E0 has shift 5 and leaves 0x1F, giving 5
// bits, while 0x0500 leaves 5 and is refused. bitfields is set only after all three pass.
bool BitmapRowFormat::SetMasks(uint32_t blue, uint32_t green, uint32_t red) {
    const uint32_t m[3] = {blue, green, red};
    for (int c = 0; c < 3; ++c) {
        if (m[c] == 0) return false;
        if (bit_count == 16 && m[c] > 0xffffu) return false;
        // __builtin_ctz is undefined for 0, which the zero test above excludes.
        const int s = __builtin_ctz(m[c]);
        const uint32_t x = m[c] >> s;
        if ((x & (x + 1)) != 0) return false;  // not one run of set bits
        mask[c] = m[c];
        shift[c] = s;
        bits[c] = __builtin_popcount(m[c]);
    }
    bitfields = true;
    return true;
}

// Rounds the bit length up to whole bytes, then up to a multiple of four: 3 pixels at 24 bits are
// 9 bytes, stored as 12; 5 pixels at 8 bits are 5 bytes, stored as 8.
uint64_t BitmapRowBytes(int bit_count, uint64_t width) {
    return (uint64_t(bit_count) * width / 8 + ((uint64_t(bit_count) * width) % 8 ? 1 : 0) + 3) & ~uint64_t(3);
}

// The output is blue, green, red triples in the file's own byte order, so 24-bit rows copy
// straight through. src must hold the stored row and bgr 3 * width bytes.
void ConvertBitmapRow(const BitmapRowFormat& f, const uint8_t* src, uint8_t* bgr, int width) {
    switch (f.bit_count) {
        case 8:
            for (int x = 0; x < width; ++x) {
                // Each 8-bit index selects a 4-byte entry, and the 1024-byte palette covers all
                // 256 indices.
                const uint8_t* p = &f.palette[size_t(src[x]) * 4];
                bgr[3 * x] = p[0];
                bgr[3 * x + 1] = p[1];
                bgr[3 * x + 2] = p[2];
            }
            break;
        case 16:
            if (!f.bitfields) {
                for (int x = 0; x < width; ++x) {
                    // Without masks, 16 bits is 5-5-5: blue in bits 0-4, green in 5-9, red in
                    // 10-14. Each channel moves to the top of its byte with the low three bits
                    // zero, so 0x7FFF gives 248, 248, 248.
                    const uint32_t v = Le16(src + 2 * x);
                    bgr[3 * x] = uint8_t((v * 8) & 255);
                    bgr[3 * x + 1] = uint8_t((v >> 2) & 248);
                    bgr[3 * x + 2] = uint8_t((v >> 7) & 248);
                }
            } else {
                for (int x = 0; x < width; ++x) {
                    const uint32_t v = Le16(src + 2 * x);
                    for (int c = 0; c < 3; ++c) bgr[3 * x + c] = MaskChannel(v, f.mask[c], f.shift[c], f.bits[c]);
                }
            }
            break;
        case 24:
            std::memcpy(bgr, src, size_t(width) * 3);
            break;
        case 32:
            if (!f.bitfields) {
                for (int x = 0; x < width; ++x) {
                    // The fourth byte of each pixel is skipped.
                    bgr[3 * x] = src[4 * x];
                    bgr[3 * x + 1] = src[4 * x + 1];
                    bgr[3 * x + 2] = src[4 * x + 2];
                }
            } else {
                for (int x = 0; x < width; ++x) {
                    const uint32_t v = Le32(src + 4 * x);
                    for (int c = 0; c < 3; ++c) bgr[3 * x + c] = MaskChannel(v, f.mask[c], f.shift[c], f.bits[c]);
                }
            }
            break;
        default:
            // Any other depth yields a black row without reading src.
            std::memset(bgr, 0, size_t(width) * 3);
            break;
    }
}

// Directories, unopenable paths and files whose size cannot be measured all get the same log-only
// status; the error_code overload keeps is_directory from throwing.
FileStatus ReadBmpFile(const std::string& path, LoadedImage& out, const ProgressFn& progress) {
    const FileStatus cannotOpen{kFileStatusLogOnly, "",
                                ErrorTag(Tag::OpenFile).WithNote("Could not open input file " + path + ".").text()};
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return cannotOpen;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return cannotOpen;
    long end = -1;
    // The size comes from seeking to the end; FileSource seeks before every read, so the position
    // left here does not matter.
    if (std::fseek(f, 0, SEEK_END) == 0) end = std::ftell(f);
    if (end < 0) {
        std::fclose(f);
        return cannotOpen;
    }
    FileSource src(f, uint64_t(end));
    // An empty file gets its own log message; returning here lets src close the stream.
    if (end == 0)
        return {
            kFileStatusLogOnly, "",
            ErrorTag(Tag::FileSizeZero).WithNote("File " + path + "does not contain any data (0 bytes long).").text()};
    return ReadBmp(src, out, progress);
}

FileStatus ReadBmpMemory(const uint8_t* data, size_t size, LoadedImage& out) {
    // A null pointer is treated as an empty block, which the header-size check then rejects as
    // invalid.
    if (!data) size = 0;
    MemorySource src(data, size);
    return ReadBmp(src, out, {});
}

// Writes the image as a 24-bit bottom-up bitmap: memory row 0 becomes the first stored row.
FileStatus WriteBmpFile(const std::string& path, const WorkImage& image, const ProgressFn& progressFn) {
    const FileStatus unknown = FileStatus::Fail(kSaveStatusUnknown, kSaveCaption, kSaveUnknownText);
    const FileStatus cannotCreate = FileStatus::Fail(kSaveStatusCreate, kSaveCaption, kSaveCreateText);
    const int width = image.width(), height = image.height();
    if (image.empty() || width <= 0 || height <= 0) return unknown;

    const uint64_t row_bytes = Stride8(uint64_t(width));
    const auto fileSize = CheckedAdd(row_bytes * uint64_t(height), kHeaderBytes);
    if (!fileSize || *fileSize > 0xffffffffull) return unknown;  // the size field is 32 bits

    // The row buffer first: nothing is created when it cannot be had.
    const uint64_t chunkRows = std::clamp<uint64_t>(kChunkBytes / row_bytes, 1, uint64_t(height));
    std::vector<uint8_t> chunk;
    try {
        chunk.resize(size_t(chunkRows * row_bytes));
    } catch (const std::bad_alloc&) {
        return FileStatus::Fail(kSaveStatusAllocation, kSaveCaption, kSaveAllocationText);
    }

    ReplacingFile out;
    if (!out.Open(path)) {
        FileStatus st = cannotCreate;
        st.message += "\n\n" + out.Reason();
        return st;
    }
    // The stream now belongs to this function; fail closes it and aborts the replacement.
    std::FILE* f = out.TakeStream();
    if (!f) return unknown;
    auto fail = [&]() {
        if (f) std::fclose(f);
        f = nullptr;
        out.Abort();
        return unknown;
    };

    // Zeroed first, so compression (0, uncompressed), image size, resolution and colour counts are
    // all 0; only the fields below are set.
    uint8_t h[kHeaderBytes] = {};
    h[0] = 'B';
    h[1] = 'M';
    Put32(h + 2, uint32_t(*fileSize));
    Put32(h + 10, uint32_t(kHeaderBytes));
    Put32(h + 14, uint32_t(kInfoHeaderBytes));
    Put32(h + 18, uint32_t(width));
    // A positive height marks bottom-up storage.
    Put32(h + 22, uint32_t(height));
    Put16(h + 26, 1);
    Put16(h + 28, 24);
    if (std::fwrite(h, 1, sizeof h, f) != sizeof h) return fail();

    Progress progress(progressFn, kBmpWritingText);
    for (uint64_t r0 = 0; r0 < uint64_t(height); r0 += chunkRows) {
        const int n = int(std::min<uint64_t>(chunkRows, uint64_t(height) - r0));
#pragma omp parallel for schedule(static)
        for (int i = 0; i < n; ++i) {
            const uint16_t* s = image.Row(int(r0) + i);
            uint8_t* d = chunk.data() + size_t(i) * row_bytes;
            const int samples = 3 * width;
            // Each 16-bit sample keeps its high byte, in the buffer's own blue, green, red order;
            // the row padding is then zeroed.
            for (int k = 0; k < samples; ++k) d[k] = uint8_t(s[k] >> 8);
            for (uint64_t k = uint64_t(samples); k < row_bytes; ++k) d[k] = 0;
        }
        const size_t bytes = size_t(uint64_t(n) * row_bytes);
        if (std::fwrite(chunk.data(), 1, bytes, f) != bytes) return fail();
        for (int i = 0; i < n; ++i) progress.Update(r0 + uint64_t(i), uint64_t(height));
    }
    // Flushing and checking the error flag before close catches a failed buffered write. f is
    // cleared after fclose so that fail does not close it twice.
    if (std::fflush(f) != 0 || std::ferror(f)) return fail();
    const int closed = std::fclose(f);
    f = nullptr;
    if (closed != 0) return fail();

    // The replacement is committed only after a successful close; its reason is appended to the
    // message.
    if (!out.Commit()) {
        FileStatus st = unknown;
        st.message += "\n\n" + out.Reason();
        return st;
    }
    return {0, kSaveCaption, kBmpSavedText};
}

}  // namespace pv::fileio
