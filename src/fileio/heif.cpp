/*
 * Decodes a HEIF or AVIF file held in memory into the 16-bit picture of a LoadedImage, and usually
 * an 8-bit one too, through libheif. ReadHeifFile reads the file and hands it to ReadHeifMemory,
 * which catches allocation failures and clears the result on any error. Decode first checks the
 * box layout against size limits with ReadHeifLayout and CheckHeifLayout, then tightens libheif's
 * image-size limit to the primary picture. It decodes to interleaved RGB or RGBA, converts the
 * rows to the document's depths and then attaches the ICC, EXIF and XMP blocks.
 */
#include "fileio/heif.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "fileio/codec_common.h"
#include "fileio/heif_boxes.h"
#include "platform/sys/checked_size.h"
#include "platform/sys/error_tag.h"

namespace pv::inline fileio {
namespace {

// The read limit ReadHeifFile passes to ReadWholeFile: 4 GiB.
constexpr uint64_t kMaxFileBytes = uint64_t(4) << 30;
constexpr const char* kReadingText = "Loading Image. Please Wait.";
// Pictures up to this size are decoded whatever the file's size; above it a
// file must hold at least one byte for every kMaxPixelsPerByte pixels (a
// flat colour still needs some bytes for every coded block).
constexpr uint64_t kHeifFreePixels = uint64_t(16) << 20;
// With the free allowance of 16,777,216 pixels, an 8000 x 8000 picture (64,000,000 pixels) needs a
// file of at least 3907 bytes, since 3906 bytes allow only 63,995,904.
constexpr uint64_t kMaxPixelsPerByte = 16384;
// Slack above the primary picture's longer side, used for libheif's size limit and for the layout
// check of every item.
constexpr int kTileRoom = 1024;

// unique_ptr deleters for libheif objects, so that every early return from Decode releases what it
// has allocated.
struct ContextDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageDeleter {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsDeleter {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

// call_once makes heif_init run a single time per process, even when files are opened on several
// threads at once.
void InitLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
}

// Uses libheif's own message when it has a non-empty one, otherwise the caller's wording.
FileStatus Failure(const heif_error& e, const char* fallback) {
    return CodecLoadFailure(kCodecStatusInvalid, kHeifFormatName, e.message && *e.message ? e.message : fallback);
}

void ReadMetadata(heif_image_handle* handle, ImageMetadata& meta) {
    // Only an embedded profile of type "prof" or "rICC" is copied as raw bytes; a profile of any
    // other type leaves meta.icc as it was.
    if (heif_image_handle_get_color_profile_type(handle) == heif_color_profile_type_prof ||
        heif_image_handle_get_color_profile_type(handle) == heif_color_profile_type_rICC) {
        const size_t n = heif_image_handle_get_raw_color_profile_size(handle);
        // Profiles of 64 MiB or more are ignored, and a failed copy clears the buffer so that no
        // zero-filled profile is kept.
        if (n > 0 && n < (size_t(64) << 20)) {
            meta.icc.resize(n);
            if (heif_image_handle_get_raw_color_profile(handle, meta.icc.data()).code != heif_error_Ok) meta.icc.clear();
        }
    }
    // A count of zero, a negative count or more than 64 blocks skips all metadata.
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle, nullptr);
    if (count <= 0 || count > 64) return;
    std::vector<heif_item_id> ids(static_cast<size_t>(count));
    const int got = heif_image_handle_get_list_of_metadata_block_IDs(handle, nullptr, ids.data(), count);
    // The loop goes by the count libheif actually returned, which may be lower than the one asked
    // for.
    for (int i = 0; i < got; ++i) {
        const char* type = heif_image_handle_get_metadata_type(handle, ids[size_t(i)]);
        const char* content = heif_image_handle_get_metadata_content_type(handle, ids[size_t(i)]);
        const size_t n = heif_image_handle_get_metadata_size(handle, ids[size_t(i)]);
        if (!type || n == 0 || n > (size_t(64) << 20)) continue;
        std::vector<uint8_t> block(n);
        if (heif_image_handle_get_metadata(handle, ids[size_t(i)], block.data()).code != heif_error_Ok) continue;
        // Only the first usable EXIF block is kept, and a block of 4 bytes or fewer has no room
        // for anything after its offset field.
        if (std::strcmp(type, "Exif") == 0 && meta.exif.empty() && n > 4) {
            // A 4-byte offset from the end of itself to the TIFF header.
            const uint64_t offset = uint64_t(block[0]) << 24 | uint64_t(block[1]) << 16 | uint64_t(block[2]) << 8 | block[3];
            // With offset 6 in a block of 100 bytes, the TIFF header starts at byte 10. An offset
            // of 96 or more would point at or beyond the end, so the block is dropped.
            if (offset < n - 4) meta.exif.assign(block.begin() + 4 + ptrdiff_t(offset), block.end());
        } else if (std::strcmp(type, "mime") == 0 && content && std::strcmp(content, "application/rdf+xml") == 0 &&
                   meta.xmp.empty()) {
            meta.xmp = std::move(block);
        }
    }
}

// The order matters: the box layout is checked before libheif is touched, the handle's size is
// checked before decoding, and the size limit is tightened before heif_decode_image, so a damaged
// size is refused before its memory is allocated.
FileStatus Decode(const uint8_t* data, size_t size, LoadedImage& out, Progress& progress) {
    // Every item's declared size (a grid's tiles included, which the
    // decoder's interface does not show before decoding) is judged before
    // the decoder allocates anything for it.
    {
        // The scope ends the layout's lifetime before the decoder allocates anything.
        HeifLayout layout;
        std::string why;
        if (!ReadHeifLayout(data, size, layout, why)) return CodecLoadFailure(kCodecStatusInvalid, kHeifFormatName, why);
        why = CheckHeifLayout(layout, size, kHeifFreePixels, kMaxPixelsPerByte, kTileRoom);
        if (!why.empty()) return CodecLoadFailure(kCodecStatusInvalid, kHeifFormatName, why);
    }
    InitLibrary();
    std::unique_ptr<heif_context, ContextDeleter> ctx(heif_context_alloc());
    if (!ctx) return CodecLoadFailure(kCodecStatusInvalid, kHeifFormatName, "There is not enough memory.");
    // Before the primary picture's size is known, the limit is kMaxImageSide, capped at 2^30 so
    // that it fits the int the call takes.
    heif_context_set_maximum_image_size_limit(ctx.get(), int(std::min<uint64_t>(kMaxImageSide, 1u << 30)));
    heif_error e = heif_context_read_from_memory_without_copy(ctx.get(), data, size, nullptr);
    if (e.code != heif_error_Ok) return Failure(e, "The file structure cannot be read.");

    heif_image_handle* rawHandle = nullptr;
    e = heif_context_get_primary_image_handle(ctx.get(), &rawHandle);
    std::unique_ptr<heif_image_handle, HandleDeleter> handle(rawHandle);
    if (e.code != heif_error_Ok || !handle) return Failure(e, "The file holds no picture.");

    const int w = heif_image_handle_get_width(handle.get());
    const int h = heif_image_handle_get_height(handle.get());
    if (!ImageSizeAcceptable(w, h)) return CodecTooLarge(kHeifFormatName, uint64_t(std::max(w, 0)), uint64_t(std::max(h, 0)));
    // The decoder fills a whole picture of the declared size before it finds
    // the coded data missing, so a damaged size in a file of a few hundred
    // bytes would cost gigabytes. Even a flat colour needs some data per
    // block: judge the size against the file before decoding.
    if (uint64_t(w) * uint64_t(h) > std::max<uint64_t>(kHeifFreePixels, uint64_t(size) * kMaxPixelsPerByte))
        return CodecLoadFailure(kCodecStatusInvalid, kHeifFormatName,
                                "The file is too small for its picture size (" + std::to_string(w) + " x " +
                                    std::to_string(h) + " pixels).");
    // A grid whose output is far larger than the picture it makes up is
    // damaged: from here on the decoder refuses any side beyond the picture's
    // longer side plus room for a tile or a coded frame's padding.
    heif_context_set_maximum_image_size_limit(ctx.get(), std::max(w, h) + kTileRoom);
    // The deeper of the luma and chroma planes decides between 8-bit and 16-bit output, so a
    // picture with a 10-bit plane of either kind goes the 16-bit way.
    const int bits = std::max(heif_image_handle_get_luma_bits_per_pixel(handle.get()),
                              heif_image_handle_get_chroma_bits_per_pixel(handle.get()));
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const bool deep = bits > 8;
    const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    progress.Update(10, 101);

    std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
    heif_image* rawImage = nullptr;
    e = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, chroma, options.get());
    std::unique_ptr<heif_image, ImageDeleter> image(rawImage);
    if (e.code != heif_error_Ok || !image) return Failure(e, "The picture data cannot be decoded.");
    progress.Update(80, 101);

    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int iw = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int ih = heif_image_get_height(image.get(), heif_channel_interleaved);
    // The row loops below read h rows of w times channels samples, so a decoded plane of any other
    // size, or a missing plane, is refused.
    if (!plane || iw != w || ih != h || stride <= 0)
        return CodecLoadFailure(kCodecStatusInvalid, kHeifFormatName, "The decoded picture has an unexpected layout.");
    const int channels = alpha ? 4 : 3;

    if (deep) {
        // In this branch the source is deeper than 8 bits; the clamp keeps the shift and the
        // divisor in range, so 10 bits gives maxValue 1023.
        const int planeBits = std::clamp(heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved), 9, 16);
        const uint32_t maxValue = (1u << planeBits) - 1;
        out.image16.Allocate(w, h, ErrorTag(Tag::Allocation), false);
        // An exception cannot leave an OpenMP parallel region, so a thread that fails to get its
        // row buffer sets this flag, and the error is thrown again after the region.
        bool failed = false;
#pragma omp parallel
        {
            std::vector<uint16_t> row;
            try {
                row.resize(size_t(w) * size_t(channels));
            } catch (const std::bad_alloc&) {
#pragma omp atomic write
                failed = true;
            }
            if (!row.empty()) {
#pragma omp for schedule(static)
                for (int y = 0; y < h; ++y) {
                    // The LE chroma chosen above gives 16-bit samples, interleaved per pixel, at
                    // the start of each stride-long row.
                    const auto* src = reinterpret_cast<const uint16_t*>(plane + size_t(y) * size_t(stride));
                    for (size_t i = 0; i < row.size(); ++i) {
                        // Samples above the plane's range are cut to its maximum. The rounded
                        // scaling then maps a 10-bit 512 to (512 × 65535 + 511) / 1023 = 32800.
                        const uint32_t v = std::min<uint32_t>(src[i], maxValue);
                        // Full scale stays full scale: 1023 -> 65535.
                        row[i] = uint16_t((v * 65535u + maxValue / 2) / maxValue);
                    }
                    StoreRgbRow16(row.data(), channels, out.image16, y);
                }
            }
        }
        // ReadHeifMemory catches this and reports it as running out of memory.
        if (failed) throw std::bad_alloc();
        // The 8-bit copy of a deep source is made only when the caller asks for one.
        if (out.Wants8()) {
            out.image8.Allocate(w, h, ErrorTag(Tag::Allocation), false);
            Narrow16To8(out.image16, out.image8);
        }
        out.source_depth = 16;
    } else {
        // An 8-bit source always gets both pictures: the rows are stored at 8 bits and then
        // widened to 16.
        out.image8.Allocate(w, h, ErrorTag(Tag::Allocation), true);
#pragma omp parallel for schedule(static)
        for (int y = 0; y < h; ++y) StoreRgbRow8(plane + size_t(y) * size_t(stride), channels, out.image8, y);
        out.image16.Allocate(w, h, ErrorTag(Tag::Allocation), false);
        Widen8To16(out.image8, out.image16);
        out.source_depth = 8;
    }
    if (alpha) out.notes.push_back(AlphaCompositedNote(kHeifFormatName));
    out.resolution = 100;
    // Metadata is read only after a successful decode, so a failed load never carries blocks from
    // the file.
    ReadMetadata(handle.get(), out.metadata);
    progress.Update(100, 101);
    return FileStatus::Ok();
}

// Compares the 4 bytes at `b` with each known brand; the caller must ensure 4 readable bytes.
bool IsHeifBrand(const uint8_t* b) {
    static const char* const kBrands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis",
                                          "mif1", "msf1", "avif", "avis", "mif2"};
    for (const char* brand : kBrands)
        if (std::memcmp(b, brand, 4) == 0) return true;
    return false;
}

}  // namespace

bool LooksLikeHeif(const uint8_t* data, size_t size) {
    // 16 bytes cover the box size, the "ftyp" type, the major brand and the minor version.
    if (!data || size < 16 || std::memcmp(data + 4, "ftyp", 4) != 0) return false;
    const uint64_t boxSize = uint64_t(data[0]) << 24 | uint64_t(data[1]) << 16 | uint64_t(data[2]) << 8 | data[3];
    // The major brand is checked first, then the compatible brands.
    if (IsHeifBrand(data + 8)) return true;
    // The compatible brands after the major brand and its version.
    const uint64_t end = std::min<uint64_t>({boxSize, uint64_t(size), 256});
    // The scan stops at the box's declared end, the data's end or byte 256, whichever comes first.
    // A box size of 24 checks the brands at bytes 16 and 20, and a size below 20 checks none.
    for (uint64_t at = 16; at + 4 <= end; at += 4)
        if (IsHeifBrand(data + at)) return true;
    return false;
}

FileStatus ReadHeifMemory(const uint8_t* data, size_t size, LoadedImage& out, const ProgressFn& progressFn) {
    // Clearing first means that even an early failure leaves no picture from an earlier load in
    // `out`.
    ClearLoadedImage(out);
    if (!data || size == 0) return CodecLoadFailure(kCodecStatusInvalid, kHeifFormatName, "The file is empty.");
    Progress progress(progressFn, kReadingText);
    FileStatus st;
    try {
        st = Decode(data, size, out, progress);
    } catch (const ErrorTagString&) {
        st = CodecOutOfMemory(kHeifFormatName);
    } catch (const std::bad_alloc&) {
        st = CodecOutOfMemory(kHeifFormatName);
    }
    // A failed decode may have filled part of `out`; clearing it means the caller never sees half
    // a picture.
    if (!st.ok()) ClearLoadedImage(out);
    return st;
}

FileStatus ReadHeifFile(const std::string& path, LoadedImage& out, const ProgressFn& progress) {
    std::vector<uint8_t> data;
    std::string why;
    // A file that cannot be read, or that exceeds kMaxFileBytes, fails with ReadWholeFile's reason
    // and an empty `out`.
    if (!ReadWholeFile(path, kMaxFileBytes, data, why)) {
        ClearLoadedImage(out);
        return CodecLoadFailure(kCodecStatusInvalid, kHeifFormatName, why);
    }
    return ReadHeifMemory(data.data(), data.size(), out, progress);
}

}  // namespace pv::fileio
