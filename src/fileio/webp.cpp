/*
 * Decodes still WebP files into 8-bit bottom-up BGR pixels plus a widened 16-bit copy, and encodes
 * a work image as a lossy WebP with optional ICC, EXIF and XMP chunks. ReadWebpFile loads the
 * whole file, then ReadWebpMemory clears the output, runs Decode and maps allocation exceptions to
 * an out-of-memory status, clearing the output again on any failure. Decode checks the RIFF size,
 * the features and the picture size before taking pixel memory, then decodes and copies the
 * metadata chunks through the demuxer. WriteWebpFile fetches packed RGB rows, encodes them into a
 * memory writer, and either writes those bytes directly or first rebuilds them through the mux
 * with the metadata chunks.
 */
#include "fileio/webp.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "fileio/codec_common.h"
#include "fileio/exif.h"
#include "platform/sys/checked_size.h"
#include "platform/sys/error_tag.h"

namespace pv::inline fileio {
namespace {

// Larger than any WebP file can be (its RIFF size field is 32 bits).
constexpr uint64_t kMaxFileBytes = uint64_t(1) << 32;
constexpr const char* kReadingText = "Loading Image. Please Wait.";
constexpr const char* kWritingText = "Writing File. Please Wait.";

// Lets unique_ptr delete the demuxer on every return path of Decode.
struct DemuxDeleter {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};

// Asks for the first chunk with this fourcc; when there is none, `out` keeps whatever it held.
void CopyChunk(WebPDemuxer* demux, const char* fourcc, std::vector<uint8_t>& out) {
    WebPChunkIterator it;
    if (WebPDemuxGetChunk(demux, fourcc, 1, &it)) {
        out.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
        WebPDemuxReleaseChunkIterator(&it);
    }
}

// Some writers store the JPEG APP1 form with its "Exif\0\0" prefix.
void StripExifPrefix(std::vector<uint8_t>& exif) {
    // For example, a 12-byte block that starts with the prefix becomes 6 bytes; blocks shorter
    // than 6 bytes are left alone.
    if (exif.size() >= 6 && std::memcmp(exif.data(), "Exif\0\0", 6) == 0) exif.erase(exif.begin(), exif.begin() + 6);
}

FileStatus Decode(const uint8_t* data, size_t size, LoadedImage& out) {
    // A file shorter than its RIFF header says is cut off: refused before
    // the picture memory is taken.
    if (size >= 12) {
        // The little-endian RIFF size counts the bytes after the first 8, so a whole file is riff
        // + 8 bytes: a size field of 1000 needs at least 1008 bytes. The 64-bit sum cannot wrap.
        // Inputs under 12 bytes skip this check and are judged by WebPGetFeatures.
        const uint64_t riff = uint64_t(data[4]) | uint64_t(data[5]) << 8 | uint64_t(data[6]) << 16 | uint64_t(data[7]) << 24;
        if (riff + 8 > size) return CodecLoadFailure(kCodecStatusInvalid, kWebpFormatName, "The file ended early.");
    }
    WebPBitstreamFeatures features;
    const VP8StatusCode vs = WebPGetFeatures(data, size, &features);
    if (vs != VP8_STATUS_OK)
        return CodecLoadFailure(kCodecStatusInvalid, kWebpFormatName,
                                vs == VP8_STATUS_NOT_ENOUGH_DATA ? "The file ended early." : "The header cannot be read.");
    if (features.has_animation)
        return CodecLoadFailure(kCodecStatusUnsupported, kWebpFormatName, "Animated WebP files are not supported.");
    const int w = features.width, h = features.height;
    // Negative sizes are reported as 0 in the message.
    if (!ImageSizeAcceptable(w, h)) return CodecTooLarge(kWebpFormatName, uint64_t(std::max(w, 0)), uint64_t(std::max(h, 0)));

    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return CodecLoadFailure(kCodecStatusInvalid, kWebpFormatName, "");
    // The decoder writes into the buffers set below instead of allocating its own output.
    config.output.is_external_memory = 1;
    std::vector<uint8_t> rgba;
    out.image8.Allocate(w, h, ErrorTag(Tag::Allocation), false);
    // With alpha, the decoder fills a packed RGBA scratch (4w bytes a row), which is converted row
    // by row after decoding. Without alpha, it decodes directly into image8.
    if (features.has_alpha) {
        rgba.resize(size_t(w) * size_t(h) * 4);
        config.output.colorspace = MODE_RGBA;
        config.output.u.RGBA.rgba = rgba.data();
        config.output.u.RGBA.stride = w * 4;
        config.output.u.RGBA.size = rgba.size();
    } else {
        // Straight into the bottom-up blue-green-red rows.
        config.options.flip = 1;
        config.output.colorspace = MODE_BGR;
        config.output.u.RGBA.rgba = out.image8.Data();
        config.output.u.RGBA.stride = int(out.image8.Stride());
        config.output.u.RGBA.size = out.image8.Bytes();
        // The row padding is not written by the decoder.
        for (int y = 0; y < h; ++y) std::memset(out.image8.Row(y) + 3 * size_t(w), 0, out.image8.Stride() - 3 * size_t(w));
    }
    const VP8StatusCode ds = WebPDecode(data, size, &config);
    // Called before the status test so that failed decodes also release the decoder's buffer.
    WebPFreeDecBuffer(&config.output);
    if (ds != VP8_STATUS_OK)
        return CodecLoadFailure(kCodecStatusInvalid, kWebpFormatName,
                                ds == VP8_STATUS_NOT_ENOUGH_DATA ? "The file ended early." : "The picture data is damaged.");
    if (features.has_alpha) {
#pragma omp parallel for schedule(static)
        // Rows are independent, so they are converted in parallel. `y` walks the top-down RGBA
        // rows.
        for (int y = 0; y < h; ++y) StoreRgbRow8(rgba.data() + size_t(y) * size_t(w) * 4, 4, out.image8, y);
        out.notes.push_back(AlphaCompositedNote(kWebpFormatName));
    }
    out.image16.Allocate(w, h, ErrorTag(Tag::Allocation), false);
    Widen8To16(out.image8, out.image16);
    out.source_depth = 8;
    out.resolution = 100;

    // If the demuxer cannot be created, the picture still loads, without metadata.
    WebPData whole{data, size};
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&whole));
    if (demux) {
        CopyChunk(demux.get(), "ICCP", out.metadata.icc);
        CopyChunk(demux.get(), "EXIF", out.metadata.exif);
        CopyChunk(demux.get(), "XMP ", out.metadata.xmp);
        StripExifPrefix(out.metadata.exif);
    }
    return FileStatus::Ok();
}

}  // namespace

bool LooksLikeWebp(const uint8_t* data, size_t size) {
    // Only the two tags are compared; the size field in bytes 4..7 is not checked here.
    return data && size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
}

FileStatus ReadWebpMemory(const uint8_t* data, size_t size, LoadedImage& out) {
    // Cleared first, so a refused input never leaves an earlier picture in `out`.
    ClearLoadedImage(out);
    if (!data || size == 0) return CodecLoadFailure(kCodecStatusInvalid, kWebpFormatName, "The file is empty.");
    FileStatus st;
    try {
        st = Decode(data, size, out);
    } catch (const ErrorTagString&) {
        st = CodecOutOfMemory(kWebpFormatName);
    } catch (const std::bad_alloc&) {
        st = CodecOutOfMemory(kWebpFormatName);
    }
    if (!st.ok()) ClearLoadedImage(out);
    return st;
}

FileStatus ReadWebpFile(const std::string& path, LoadedImage& out, const ProgressFn& progressFn) {
    std::vector<uint8_t> data;
    std::string why;
    if (!ReadWholeFile(path, kMaxFileBytes, data, why)) {
        ClearLoadedImage(out);
        return CodecLoadFailure(kCodecStatusInvalid, kWebpFormatName, why);
    }
    Progress progress(progressFn, kReadingText);
    // Two steps: 0 before decoding and 1 after it.
    progress.Update(0, 2);
    FileStatus st = ReadWebpMemory(data.data(), data.size(), out);
    progress.Update(1, 2);
    return st;
}

// ---------------------------------------------------------------------------

namespace {

struct MuxDeleter {
    void operator()(WebPMux* m) const { WebPMuxDelete(m); }
};

const char* EncodeErrorText(WebPEncodingError e) {
    switch (e) {
        case VP8_ENC_ERROR_OUT_OF_MEMORY:
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
            return "There is not enough memory.";
        case VP8_ENC_ERROR_BAD_DIMENSION:
            return "The picture size cannot be stored in a WebP file.";
        case VP8_ENC_ERROR_FILE_TOO_BIG:
            return "The file would be larger than 4 GB.";
        default:
            return "The encoder failed.";
    }
}

}  // namespace

FileStatus WriteWebpFile(const std::string& path, const WorkImage& image, int qualitySetting,
                         const ImageMetadata& metadata, const ProgressFn& progressFn) {
    if (image.empty()) return CodecSaveFailure(kCodecSaveStatusEncode, kWebpFormatName, "There is no picture to write.");
    const int w = image.width(), h = image.height();
    // Checked before any buffer is taken for the encoder.
    if (w > kWebpMaxSide || h > kWebpMaxSide)
        return CodecSaveFailure(kCodecSaveStatusEncode, kWebpFormatName,
                                "The image is too large to be saved as a WebP file: a WebP image can be at most "
                                "16,383 pixels wide and high.");
    Progress progress(progressFn, kWritingText);
    std::vector<uint8_t> rgb;
    WebPConfig config;
    WebPPicture picture;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture))
        return CodecSaveFailure(kCodecSaveStatusEncode, kWebpFormatName, "The encoder cannot be set up.");
    // The 0..10 setting is clamped and scaled by ten: 7 gives 70, 15 gives 100 and −3 gives 0.
    config.quality = float(std::clamp(qualitySetting, 0, 10) * 10);
    config.method = 4;
    config.thread_level = 1;
    picture.width = w;
    picture.height = h;
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    picture.user_data = &progress;
    // A capture-free lambda converts to the plain function pointer libwebp expects, and
    // `user_data` carries the Progress. Percentages are reported against 101, so 100 stays one
    // short of the total. Returning 1 lets encoding go on.
    picture.progress_hook = [](int percent, const WebPPicture* pic) {
        static_cast<Progress*>(pic->user_data)->Update(uint64_t(std::clamp(percent, 0, 100)), 101);
        return 1;
    };
    std::string failure;
    try {
        rgb.resize(size_t(w) * 3 * size_t(h));
#pragma omp parallel for schedule(static)
        for (int y = 0; y < h; ++y) FetchRgbRow8(image, y, rgb.data() + size_t(y) * 3 * size_t(w));
        if (!WebPPictureImportRGB(&picture, rgb.data(), w * 3))
            failure = "There is not enough memory.";
        // Frees the RGB copy once the picture has imported it, so both are not held during
        // encoding.
        rgb = {};
        if (failure.empty() && !WebPEncode(&config, &picture)) failure = EncodeErrorText(picture.error_code);
    } catch (const std::bad_alloc&) {
        failure = "There is not enough memory.";
    }
    // The picture is freed on every path; the writer's bytes are freed here only on failure and
    // otherwise after writing.
    WebPPictureFree(&picture);
    if (!failure.empty()) {
        WebPMemoryWriterClear(&writer);
        return CodecSaveFailure(kCodecSaveStatusEncode, kWebpFormatName, failure);
    }

    FileStatus st;
    // With no metadata, the encoder's bytes are written as they are.
    if (metadata.icc.empty() && metadata.exif.empty() && metadata.xmp.empty()) {
        st = WriteFileReplacing(path, writer.mem, writer.size, kWebpFormatName);
    } else {
        std::unique_ptr<WebPMux, MuxDeleter> mux(WebPMuxNew());
        WebPData bitstream{writer.mem, writer.size};
        WebPData assembled{nullptr, 0};
        // copy_data 0 makes the mux point into `writer.mem`, which is why the writer is cleared
        // only after assembly and writing.
        bool ok = mux && WebPMuxSetImage(mux.get(), &bitstream, 0) == WEBP_MUX_OK;
        // Once `ok` is false, later chunks are skipped; empty blocks add no chunk.
        auto addChunk = [&](const char* fourcc, const std::vector<uint8_t>& bytes) {
            if (!ok || bytes.empty()) return;
            WebPData chunk{bytes.data(), bytes.size()};
            ok = WebPMuxSetChunk(mux.get(), fourcc, &chunk, 1) == WEBP_MUX_OK;
        };
        addChunk("ICCP", metadata.icc);
        addChunk("EXIF", ExifForSave(metadata.exif, metadata.orientation, w, h));
        addChunk("XMP ", metadata.xmp);
        ok = ok && WebPMuxAssemble(mux.get(), &assembled) == WEBP_MUX_OK;
        st = ok ? WriteFileReplacing(path, assembled.bytes, assembled.size, kWebpFormatName)
                : CodecSaveFailure(kCodecSaveStatusEncode, kWebpFormatName, "The metadata cannot be added.");
        // The assembled buffer is released whether or not it was written.
        WebPDataClear(&assembled);
    }
    WebPMemoryWriterClear(&writer);
    return st;
}

}  // namespace pv::fileio
