/*
 * Converts images to and from the packed device-independent bitmap, and picks a reader for
 * whatever picture bytes the clipboard offers. EncodeDib writes a 24-bit DIB from the high bytes
 * of a WorkImage. EncodeClipboardImage either wraps that DIB in a 14-byte bitmap file header or
 * writes a PNG. DecodeDib checks every header field against the buffer, then converts rows in
 * parallel blocks through ForRowBlocks, filling both the 8- and 16-bit buffers of a LoadedImage.
 * DecodeClipboardImage sniffs the bytes and sends bare DIBs, and bitmap files whose pixels
 * directly follow their tables, to DecodeDib; every other format goes to its own reader.
 */
#include "fileio/dib.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "fileio/bmp.h"
#include "fileio/heif.h"
#include "fileio/jxl.h"
#include "fileio/jpeg.h"
#include "fileio/open_save.h"
#include "fileio/png.h"
#include "fileio/tiff.h"
#include "fileio/webp.h"
#include "platform/sys/checked_size.h"
#include "platform/sys/error_tag.h"
#include "platform/sys/progress.h"

namespace pv::inline fileio {

namespace {

// Size of the basic bitmap info header. It is both the smallest header DecodeDib accepts and the
// one EncodeDib writes, so a 14-byte file header in front puts the pixels at offset 54.
constexpr uint64_t kInfoHeaderBytes = 40;

// Little-endian field readers; callers keep p and the following bytes inside the buffer.
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
// Little-endian writers; Put16 keeps only the low 16 bits of v.
void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Failures shown under the load caption: status 2 for any inconsistent or truncated header, and
// status 1 when the image size is refused or allocation throws.
FileStatus Unknown() { return FileStatus::Fail(kDibStatusUnknown, kDibLoadCaption, kDibUnknownText); }
FileStatus AllocationFailed() { return FileStatus::Fail(kDibStatusAllocation, kDibLoadCaption, kDibAllocationText); }

// Rows are converted in blocks of about one percent, so that progress is
// reported at every whole percent while each block runs in parallel.
template <class RowFn>
void ForRowBlocks(int height, const ProgressFn& fn, RowFn rowFn) {
    Progress progress(fn, kDibReadingText);
    // block = max(1, height / 100). Height 250 gives blocks of 2 rows (125 blocks), and any height
    // below 200 gives single rows, so progress still advances row by row.
    const int block = std::max(1, height / 100);
    for (int r0 = 0; r0 < height; r0 += block) {
        const int n = std::min(block, height - r0);
#pragma omp parallel for schedule(static)
        // The rows of one block run concurrently, so rowFn must write only its own row.
        for (int i = 0; i < n; ++i) rowFn(r0 + i);
        // Progress is updated serially after the block finishes, with one call per row, so
        // Progress is never touched by the parallel threads.
        for (int i = 0; i < n; ++i) progress.Update(uint64_t(r0 + i), uint64_t(height));
    }
}

}  // namespace

// Message for status 3, built with the rejected bit count.
std::string DibBitCountText(int bit_count) {
    return "There is no compatible image in the clipboard.\n\nTo paste into Pictavio Image Editor, images must be "
           "8-, 24-, 32- or 48-bit.\nThe image in the clipboard is " +
           std::to_string(bit_count) + " bits.";
}

std::vector<uint8_t> EncodeDib(const WorkImage& image) {
    const int width = image.width(), height = image.height();
    if (image.empty() || width <= 0 || height <= 0) return {};
    // Bytes per stored row, from Stride8; the bytes past 3 * width in each row are the padding.
    const uint64_t stride = Stride8(uint64_t(width));
    const auto pixelBytes = CheckedMul(stride, uint64_t(height));
    // The header stores the image size in 32 bits. An overflowing product, or one above 4 GiB, is
    // therefore reported as an allocation failure rather than written truncated.
    if (!pixelBytes || *pixelBytes > 0xffffffffull) throw ErrorTag(Tag::Allocation);

    std::vector<uint8_t> dib;
    try {
        // resize zero-fills the block, which supplies the zero header fields and row padding that
        // are never written explicitly.
        dib.resize(size_t(kInfoHeaderBytes + *pixelBytes));
    } catch (const std::bad_alloc&) {
        throw ErrorTag(Tag::Allocation);
    }
    uint8_t* h = dib.data();
    Put32(h, uint32_t(kInfoHeaderBytes));
    Put32(h + 4, uint32_t(width));
    // A positive height marks the rows as bottom-up, so image row r becomes file row r, the same
    // mapping DecodeDib uses to read them back.
    Put32(h + 8, uint32_t(height));
    Put16(h + 12, 1);
    Put16(h + 14, 24);
    Put32(h + 20, uint32_t(*pixelBytes));
    // Compression, resolution and palette counts stay 0.

    uint8_t* bits = dib.data() + kInfoHeaderBytes;
#pragma omp parallel for schedule(static)
    for (int r = 0; r < height; ++r) {
        const uint16_t* s = image.Row(r);
        uint8_t* d = bits + size_t(r) * stride;
        const int n = 3 * width;
        // Each 16-bit sample keeps only its high byte, so 0xABCD becomes 0xAB; the 3 * width
        // samples keep their stored order.
        for (int k = 0; k < n; ++k) d[k] = uint8_t(s[k] >> 8);
        // Padding is already zero.
    }
    return dib;
}

FileStatus DecodeDib(const uint8_t* data, size_t size, LoadedImage& out, const ProgressFn& progress) {
    // The 40 basic header bytes must be present before any field is read.
    if (!data || size < kInfoHeaderBytes) return Unknown();
    const uint64_t infoSize = Le32(data);
    // infoSize locates the tables and must lie inside the buffer. Longer headers are accepted, but
    // only fields within the first 40 bytes are read.
    if (infoSize < kInfoHeaderBytes || infoSize > size) return Unknown();
    const int32_t width = int32_t(Le32(data + 4));
    const int32_t storedHeight = int32_t(Le32(data + 8));
    const int bit_count = Le16(data + 14);
    const uint32_t compression = Le32(data + 16);
    const uint32_t clrUsed = Le32(data + 32);

    if (bit_count != 8 && bit_count != 24 && bit_count != 32 && bit_count != 48)
        return FileStatus::Fail(kDibStatusBitCount, kDibPasteCaption, DibBitCountText(bit_count));
    // INT32_MIN cannot be negated in int32_t, so it is refused before the sign is taken.
    if (storedHeight == std::numeric_limits<int32_t>::min()) return Unknown();
    const bool topDown = storedHeight < 0;
    const int32_t height = topDown ? -storedHeight : storedHeight;
    // Because width is signed, this also rejects negative widths.
    if (width < kDibMinSide || height < kDibMinSide)
        return FileStatus::Fail(kDibStatusTooSmall, kDibPasteCaption, kDibTooSmallText);

    BitmapRowFormat format;
    format.bit_count = bit_count;
    uint64_t offset = infoSize;  // where the next table or the pixels start
    constexpr uint32_t kRgb = 0, kBitfields = 3;
    if (compression == kBitfields && bit_count == 32) {
        // The masks follow a 40-byte header; longer headers hold them inside.
        if (infoSize < kInfoHeaderBytes + 12) offset = kInfoHeaderBytes + 12;
        if (offset > size) return Unknown();
        const uint8_t* m = data + kInfoHeaderBytes;
        // The three mask words are passed in reverse storage order (third, second, first). A mask
        // set that SetMasks rejects makes the whole bitmap unknown.
        if (!format.SetMasks(Le32(m + 8), Le32(m + 4), Le32(m))) return Unknown();
    } else if (compression != kRgb) {
        return Unknown();
    }

    // The colour table: the palette of 8-bit data; for deeper data an optional
    // table that only has to be skipped.
    uint64_t entries = clrUsed;
    if (bit_count == 8) {
        // For 8-bit data, clrUsed 0 means a full 256-entry palette, and more than 256 entries
        // cannot be indexed by a byte.
        if (entries == 0) entries = 256;
        if (entries > 256) return Unknown();
    }
    const uint64_t paletteStart = offset;
    offset += 4 * entries;  // clrUsed < 2^32: no overflow in 64 bits
    if (offset > size) return Unknown();
    // Only the entries present are copied. With clrUsed 16, 64 bytes fill the first 16 palette
    // slots, and the rest are not written here.
    if (bit_count == 8) std::memcpy(format.palette.data(), data + paletteStart, size_t(4 * entries));

    // 48-bit rows are taken as 6 * width bytes with no padding (width 11 gives 66); other depths
    // use BitmapRowBytes.
    const uint64_t row_bytes = bit_count == 48 ? 6 * uint64_t(width) : BitmapRowBytes(bit_count, uint64_t(width));
    const auto dataBytes = CheckedMul(row_bytes, uint64_t(height));
    // offset <= size was already checked, so size - offset cannot wrap. All rows must lie in the
    // buffer before any of them is read.
    if (!dataBytes || *dataBytes > size - offset) return Unknown();
    // The size limit is checked only once the data is known to be present, and a refusal is
    // reported as an allocation failure.
    if (!ImageSizeAcceptable(width, height)) return AllocationFailed();
    const uint8_t* bits = data + offset;
    auto srcRow = [&](int memRow) {
        // For top-down data, memory row r reads file row height - 1 - r (with height 20, row 0
        // reads file row 19). Bottom-up data maps directly, so memory always holds the bottom-up
        // order.
        const int fileRow = topDown ? height - 1 - memRow : memRow;
        return bits + size_t(fileRow) * row_bytes;
    };

    LoadedImage img;
    try {
        if (bit_count == 48) {
            img.image16.Allocate(width, height);
            ForRowBlocks(height, progress, [&](int r) {
                std::memcpy(img.image16.Row(r), srcRow(r), size_t(row_bytes));
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
                // The file holds little-endian samples, so big-endian hosts swap each 16-bit
                // sample after the row copy.
                uint16_t* d = img.image16.Row(r);
                for (int k = 0; k < 3 * width; ++k) d[k] = uint16_t((d[k] >> 8) | (d[k] << 8));
#endif
            });
            // The 8-bit buffer is derived from the 16-bit one so that both agree; 8-bit input goes
            // the other way through Widen8To16.
            Narrow16To8(img.image16, img.image8);
            img.source_depth = 16;
        } else {
            img.image8.Allocate(width, height);
            ForRowBlocks(height, progress,
                         [&](int r) { ConvertBitmapRow(format, srcRow(r), img.image8.Row(r), width); });
            Widen8To16(img.image8, img.image16);
            img.source_depth = 8;
        }
    } catch (const ErrorTagString&) {
        // Errors thrown as ErrorTagString become status 1; img is discarded and out is left
        // unchanged.
        return AllocationFailed();
    }
    img.resolution = 100;
    // out is replaced only here, after every step has succeeded.
    out = std::move(img);
    return FileStatus::Ok();
}

std::vector<std::string> ClipboardCopyFormats() { return {kClipboardPng, kClipboardBmp}; }

std::vector<std::string> ClipboardPasteFormats() {
    return {kClipboardPng,  "image/tiff",   kClipboardBmp, "image/x-bmp", "image/x-MS-bmp", "image/x-win-bitmap",
            "image/webp",   "image/heic",   "image/heif",  "image/avif",  "image/jxl",   "image/jpeg",     "image/jpg",
            "image/pjpeg"};
}

std::vector<uint8_t> EncodeClipboardImage(const WorkImage& image, const std::string& format, int png_depth) {
    try {
        if (format == kClipboardPng) {
            std::vector<uint8_t> png;
            // Fast compression: the bytes only travel between programs.
            if (!WritePngMemory(image, png_depth == 16 ? 16 : 8, 1, png)) return {};
            return png;
        }
        if (format == kClipboardBmp) {
            std::vector<uint8_t> dib = EncodeDib(image);
            // EncodeDib returns empty for an empty image, and then no clipboard data is produced.
            if (dib.empty()) return {};
            // A bitmap file: the 14-byte file header before the DIB.
            const uint64_t total = 14 + uint64_t(dib.size());
            // The file-size field of the bitmap file header is 32 bits.
            if (total > 0xffffffffull) return {};
            std::vector<uint8_t> file(static_cast<size_t>(total));
            file[0] = 'B';
            file[1] = 'M';
            // Offset 2 holds the whole file size. Offset 10 holds the pixel offset, 54, since
            // EncodeDib writes no palette or masks. Bytes 6 to 9 stay zero.
            Put32(&file[2], uint32_t(total));
            Put32(&file[10], uint32_t(14 + kInfoHeaderBytes));
            std::memcpy(file.data() + 14, dib.data(), dib.size());
            return file;
        }
    } catch (const ErrorTagString&) {
    } catch (const std::bad_alloc&) {
    }
    // Reached for an unknown format or when encoding threw; in both cases the caller sees only an
    // empty vector.
    return {};
}

FileStatus DecodeClipboardImage(const std::string& format, const uint8_t* data, size_t size, LoadedImage& out,
                                const ProgressFn& progress) {
    // Null or empty input gets the no-image message rather than the header error.
    if (!data || size == 0) return FileStatus::Fail(kDibStatusUnknown, kDibNoImageCaption, kDibNoImageText);
    LoadedImage img;
    FileStatus st;
    switch (SniffImageBytes(data, size)) {
    case ImageFileType::Png: st = ReadPngMemory(data, size, img, progress); break;
    case ImageFileType::Jpeg: st = ReadJpegMemory(data, size, img, progress); break;
    case ImageFileType::Tiff: st = ReadTiffMemory(data, size, img); break;
    case ImageFileType::Webp: st = ReadWebpMemory(data, size, img); break;
    case ImageFileType::Heif: st = ReadHeifMemory(data, size, img, progress); break;
    case ImageFileType::Jxl: st = ReadJxlMemory(data, size, img, progress); break;
    case ImageFileType::Bmp: {
        // A bitmap file: its DIB by the packed-bitmap rules when the rows
        // follow the tables directly (as every program writes them), else
        // the file reader, which honours the file's pixel offset.
        if (size < 14 + kInfoHeaderBytes) return Unknown();
        const uint64_t infoSize = Le32(data + 14);
        const uint64_t offBits = Le32(data + 10);
        const int bit_count = Le16(data + 28);
        const uint32_t compression = Le32(data + 30);
        uint64_t tables = 14 + infoSize;
        if (compression == 3 && infoSize == kInfoHeaderBytes) tables += 12;
        const uint64_t clrUsed = Le32(data + 46);
        // tables is where the rows start when they directly follow. A 24-bit file with a 40-byte
        // header and no palette gives 54, and an 8-bit file with clrUsed 0 gives 54 + 1024 = 1078.
        // Bitfields behind a 40-byte header add 12 for the masks.
        tables += 4 * (bit_count == 8 && clrUsed == 0 ? 256 : clrUsed);
        // DecodeDib fills out, sets the resolution and checks the minimum side itself, so this
        // branch returns directly.
        if (offBits == tables) return DecodeDib(data + 14, size - 14, out, progress);
        st = ReadBmpMemory(data, size, img);
        break;
    }
    default:
        // A bare DIB, as programs of the other desktop put it.
        if (format.find("bmp") != std::string::npos || format.find("bitmap") != std::string::npos ||
            format.find("dib") != std::string::npos)
            return DecodeDib(data, size, out, progress);
        return FileStatus::Fail(kDibStatusUnknown, kDibNoImageCaption, kDibNoImageText);
    }
    if (!st.ok()) return st;
    // Pictures from the other readers are checked against kDibMinSide here, using the 16-bit
    // buffer's size.
    if (img.image16.width() < kDibMinSide || img.image16.height() < kDibMinSide)
        return FileStatus::Fail(kDibStatusTooSmall, kDibPasteCaption, kDibTooSmallText);
    img.resolution = 100;
    // out is replaced only on success.
    out = std::move(img);
    return FileStatus::Ok();
}

}  // namespace pv::fileio
