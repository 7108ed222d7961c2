/*
 * Reads JPEG XL pictures, from memory or from a file, into a LoadedImage. ReadJxlFile loads the
 * whole file, capped at 4 GiB, and hands it to ReadJxlMemory. ReadJxlMemory clears the output,
 * runs Decode, turns allocation exceptions into an out-of-memory status and clears the output
 * again on any failure. Decode drives the libjxl event loop: basic info sets the size checks and
 * pixel format, the colour encoding event yields an ICC profile, a callback writes pixel runs
 * bottom-up through a Sink, and a BoxReader collects the first Exif and XMP boxes. After decoding,
 * 8-bit sources are widened into the 16-bit buffer, and deep sources are narrowed into an 8-bit
 * copy when the caller wants one.
 */
#include "fileio/jxl.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "fileio/codec_common.h"
#include "platform/sys/checked_size.h"
#include "platform/sys/error_tag.h"

#ifdef PICTAVIO_HAVE_JXL
#include <jxl/decode.h>
#include <jxl/resizable_parallel_runner.h>
#endif

namespace pv::inline fileio {
namespace {

// Cap passed to ReadWholeFile; a larger file is refused before any decoding starts.
constexpr uint64_t kMaxFileBytes = uint64_t(4) << 30;
constexpr const char* kReadingText = "Loading Image. Please Wait.";

}  // namespace

// Accepts either the bare codestream signature (FF 0A) or the 12-byte container signature box;
// null data, or too few bytes for either form, gives false.
bool LooksLikeJxl(const uint8_t* data, size_t size) {
    static const uint8_t kContainer[12] = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    if (!data) return false;
    if (size >= 2 && data[0] == 0xFF && data[1] == 0x0A) return true;
    return size >= 12 && std::memcmp(data, kContainer, 12) == 0;
}

#ifdef PICTAVIO_HAVE_JXL

namespace {

// Pictures up to this size are decoded whatever the file's size; above it a
// file must hold at least one byte for every kMaxPixelsPerByte pixels, so
// that a header of a few bytes cannot ask for gigabytes.
constexpr uint64_t kJxlFreePixels = uint64_t(16) << 20;
// Example: a 1,000-byte file may describe at most max(16,777,216, 16,384,000) = 16,777,216 pixels,
// while a 10 MB file is limited only by ImageSizeAcceptable.
constexpr uint64_t kMaxPixelsPerByte = 16384;
// Box buffers double from 64 KiB and stop growing past this, so the largest box kept is exactly 64
// MiB.
constexpr size_t kMaxBoxBytes = size_t(64) << 20;

struct DecoderDeleter {
    void operator()(JxlDecoder* d) const { JxlDecoderDestroy(d); }
};
struct RunnerDeleter {
    void operator()(void* r) const { JxlResizableParallelRunnerDestroy(r); }
};

// Shorthand for the invalid-file status with a reason shown to the user.
FileStatus Invalid(const std::string& why) { return CodecLoadFailure(kCodecStatusInvalid, kJxlFormatName, why); }

// Where the decoder's pixels go: 8-bit sources into the 8-bit buffer,
// deeper ones into the 16-bit buffer, both bottom-up blue-green-red, alpha
// composited over white.
struct Sink {
    WorkImage8* image8 = nullptr;
    WorkImage* image16 = nullptr;
    int channels = 3;  // 1 grey, 2 grey + alpha, 3 colour, 4 colour + alpha
    // Needed to flip the decoder's top-down row numbers into the bottom-up buffers.
    int height = 0;
};

// Composites one channel over white with straight (unpremultiplied) alpha and rounds to nearest.
// 8-bit example: c = 0, a = 128 gives (0 + 255 x 127 + 127) / 255 = 127; a = kMax returns c
// unchanged, and a = 0 returns kMax.
template <typename T, uint32_t kMax>
inline T Over(uint32_t c, uint32_t a) {
    return T((uint64_t(c) * a + uint64_t(kMax) * (kMax - a) + kMax / 2) / kMax);
}

// Writes n pixels as blue-green-red triples: grey is copied into all three channels, colour is
// reordered from RGB, and the alpha layouts are composited first. The default branch handles the
// four-channel case.
template <typename T, uint32_t kMax>
void StorePixels(const Sink& s, T* out, const T* in, size_t n) {
    switch (s.channels) {
        case 1:
            for (size_t i = 0; i < n; ++i, out += 3) out[0] = out[1] = out[2] = in[i];
            break;
        case 2:
            for (size_t i = 0; i < n; ++i, out += 3, in += 2) out[0] = out[1] = out[2] = Over<T, kMax>(in[0], in[1]);
            break;
        case 3:
            for (size_t i = 0; i < n; ++i, out += 3, in += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
            break;
        default:
            for (size_t i = 0; i < n; ++i, out += 3, in += 4) {
                out[0] = Over<T, kMax>(in[2], in[3]);
                out[1] = Over<T, kMax>(in[1], in[3]);
                out[2] = Over<T, kMax>(in[0], in[3]);
            }
            break;
    }
}

// Called by the decoder, possibly from several threads at once, each with a
// run of pixels of one row.
void OnPixels(void* opaque, size_t x, size_t y, size_t n, const void* pixels) {
    const Sink& s = *static_cast<const Sink*>(opaque);
    // Decoded row 0 lands on the last memory row. Each call touches only the n pixels starting at
    // column x of that row.
    const int row = s.height - 1 - int(y);
    if (s.image16)
        StorePixels<uint16_t, 65535>(s, s.image16->Row(row) + 3 * x, static_cast<const uint16_t*>(pixels), n);
    else
        StorePixels<uint8_t, 255>(s, s.image8->Row(row) + 3 * x, static_cast<const uint8_t*>(pixels), n);
}

// A metadata box being read: grown while the decoder asks for more room.
struct BoxReader {
    std::vector<uint8_t>* target = nullptr;
    std::vector<uint8_t> data;
    bool too_large = false;

    void Start(JxlDecoder* dec, std::vector<uint8_t>* into) {
        target = into;
        // A fresh 64 KiB buffer for each box, since data is cleared by the previous Finish.
        data.assign(size_t(64) << 10, 0);
        too_large = false;
        JxlDecoderSetBoxBuffer(dec, data.data(), data.size());
    }
    void Grow(JxlDecoder* dec) {
        // The decoder returns how many bytes it left unwritten, so everything before that point is
        // box content to keep.
        const size_t left = JxlDecoderReleaseBoxBuffer(dec);
        const size_t used = data.size() - left;
        if (too_large || data.size() * 2 > kMaxBoxBytes) {
            // Too large to keep: the rest of the box goes through the same
            // room and is dropped.
            too_large = true;
            // Once too_large is set, the whole buffer is handed back from its start and
            // overwritten, so the box drains without growing memory; Finish then discards it.
            JxlDecoderSetBoxBuffer(dec, data.data(), data.size());
            return;
        }
        data.resize(data.size() * 2);
        // Only the part after the bytes already written is offered, so the content stays
        // contiguous.
        JxlDecoderSetBoxBuffer(dec, data.data() + used, data.size() - used);
    }
    void Finish(JxlDecoder* dec) {
        // An empty buffer means no box is in progress, so calling Finish for every event costs
        // nothing.
        if (data.empty()) return;
        const size_t left = JxlDecoderReleaseBoxBuffer(dec);
        data.resize(data.size() - left);
        // Kept only when complete and the target is still empty, so the first box of each kind
        // wins.
        if (!too_large && target && target->empty()) *target = std::move(data);
        target = nullptr;
        data.clear();
    }
};

// The EXIF box starts with a 4-byte offset to the TIFF header.
void TrimExif(std::vector<uint8_t>& exif) {
    // Anything shorter than the offset field, including an empty box, leaves no EXIF at all.
    if (exif.size() < 4) {
        exif.clear();
        return;
    }
    const uint64_t offset = uint64_t(exif[0]) << 24 | uint64_t(exif[1]) << 16 | uint64_t(exif[2]) << 8 | exif[3];
    // The offset must leave at least one byte after it. Example: size 10 with offset 5 keeps the
    // last byte; offset 6 clears the box.
    if (offset >= exif.size() - 4) {
        exif.clear();
        return;
    }
    // Drops the 4-byte field and the offset's padding, leaving the data from the TIFF header on.
    exif.erase(exif.begin(), exif.begin() + 4 + ptrdiff_t(offset));
}

// The profile of the decoded pixels, unless it is plain sRGB (the default
// every reader assumes when a file has none).
void ReadProfile(JxlDecoder* dec, std::vector<uint8_t>& icc) {
    JxlColorEncoding enc;
    if (JxlDecoderGetColorAsEncodedProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &enc) == JXL_DEC_SUCCESS) {
        // Plain sRGB is what every picture without a profile is taken as.
        if (enc.color_space == JXL_COLOR_SPACE_RGB && enc.white_point == JXL_WHITE_POINT_D65 &&
            enc.primaries == JXL_PRIMARIES_SRGB && enc.transfer_function == JXL_TRANSFER_FUNCTION_SRGB)
            return;
    }
    // If the encoded-profile query fails, the ICC form is tried instead. Profiles that are empty
    // or above 64 MiB are skipped, and a failed copy leaves no profile.
    size_t n = 0;
    if (JxlDecoderGetICCProfileSize(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &n) != JXL_DEC_SUCCESS || n == 0 ||
        n > (size_t(64) << 20))
        return;
    icc.resize(n);
    if (JxlDecoderGetColorAsICCProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, icc.data(), n) != JXL_DEC_SUCCESS)
        icc.clear();
}

FileStatus Decode(const uint8_t* data, size_t size, LoadedImage& out, Progress& progress) {
    std::unique_ptr<JxlDecoder, DecoderDeleter> dec(JxlDecoderCreate(nullptr));
    std::unique_ptr<void, RunnerDeleter> runner(JxlResizableParallelRunnerCreate(nullptr));
    if (!dec || !runner) return CodecOutOfMemory(kJxlFormatName);
    // Box events are subscribed so Exif and XMP arrive while the picture decodes.
    if (JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE |
                                                 JXL_DEC_BOX) != JXL_DEC_SUCCESS ||
        JxlDecoderSetParallelRunner(dec.get(), JxlResizableParallelRunner, runner.get()) != JXL_DEC_SUCCESS)
        return Invalid("The decoder cannot be set up.");
    // The stored pixels as stored: the orientation goes with the picture to
    // the caller, which applies it as the user's setting says.
    JxlDecoderSetKeepOrientation(dec.get(), JXL_TRUE);
    // Straight alpha is what Over expects.
    JxlDecoderSetUnpremultiplyAlpha(dec.get(), JXL_TRUE);
    // Compressed metadata boxes then arrive already decompressed, so BoxReader sees plain Exif or
    // XMP bytes.
    JxlDecoderSetDecompressBoxes(dec.get(), JXL_TRUE);
    if (JxlDecoderSetInput(dec.get(), data, size) != JXL_DEC_SUCCESS) return Invalid("The file cannot be read.");
    // The whole file is given at once, so a later request for more input can only mean a truncated
    // file.
    JxlDecoderCloseInput(dec.get());

    JxlBasicInfo info{};
    Sink sink;
    // Placeholder until basic info sets the real channel count and sample type.
    JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    bool haveInfo = false, havePicture = false, deep = false, alpha = false;
    BoxReader box;
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(dec.get());
        if (status == JXL_DEC_ERROR) return Invalid(haveInfo ? "The picture data is damaged." : "The header cannot be read.");
        if (status == JXL_DEC_NEED_MORE_INPUT) return Invalid("The file ended early.");
        if (status == JXL_DEC_SUCCESS) break;
        // A box's bytes are all out once any other event comes.
        if (status != JXL_DEC_BOX_NEED_MORE_OUTPUT) box.Finish(dec.get());
        switch (status) {
            case JXL_DEC_BASIC_INFO: {
                if (JxlDecoderGetBasicInfo(dec.get(), &info) != JXL_DEC_SUCCESS) return Invalid("The header cannot be read.");
                const uint64_t w = info.xsize, h = info.ysize;
                if (!ImageSizeAcceptable(int64_t(w), int64_t(h))) return CodecTooLarge(kJxlFormatName, w, h);
                // Checked in 64 bits: w and h have passed ImageSizeAcceptable, so their product
                // cannot overflow.
                if (w * h > std::max<uint64_t>(kJxlFreePixels, uint64_t(size) * kMaxPixelsPerByte))
                    return Invalid("The file is too small for its picture size (" + std::to_string(w) + " x " +
                                   std::to_string(h) + " pixels).");
                if (info.have_animation)
                    return CodecLoadFailure(kCodecStatusUnsupported, kJxlFormatName,
                                            "Animated JPEG XL files are not supported.");
                haveInfo = true;
                // More than 8 bits, or floating-point samples, decode to 16 bits per channel.
                deep = info.bits_per_sample > 8 || info.exponent_bits_per_sample > 0;
                alpha = info.alpha_bits > 0;
                // Any channel count other than one is treated as colour.
                const int colour = info.num_color_channels == 1 ? 1 : 3;
                sink.channels = colour + (alpha ? 1 : 0);
                sink.height = int(h);
                format = {uint32_t(sink.channels), deep ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
                JxlResizableParallelRunnerSetThreads(runner.get(),
                                                     JxlResizableParallelRunnerSuggestThreads(info.xsize, info.ysize));
                // Orientations outside the EXIF range 1..8 fall back to upright (1).
                out.orientation = int(info.orientation) >= 1 && int(info.orientation) <= 8 ? int(info.orientation) : 1;
                progress.Update(5, 101);
                break;
            }
            case JXL_DEC_COLOR_ENCODING:
                // A grey profile does not describe the colour picture the
                // grey opens as.
                if (info.num_color_channels != 1) ReadProfile(dec.get(), out.metadata.icc);
                break;
            case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
                // The output buffer is accepted only once, and only after the size and format are
                // known.
                if (!haveInfo || havePicture) return Invalid("The file structure cannot be read.");
                const int w = int(info.xsize), h = int(info.ysize);
                if (deep) {
                    out.image16.Allocate(w, h, ErrorTag(Tag::Allocation), false);
                    sink.image16 = &out.image16;
                } else {
                    out.image8.Allocate(w, h, ErrorTag(Tag::Allocation), true);
                    sink.image8 = &out.image8;
                }
                if (JxlDecoderSetImageOutCallback(dec.get(), &format, OnPixels, &sink) != JXL_DEC_SUCCESS)
                    return Invalid("The picture data cannot be decoded.");
                progress.Update(10, 101);
                break;
            }
            case JXL_DEC_FULL_IMAGE:
                havePicture = true;
                progress.Update(80, 101);
                break;
            case JXL_DEC_BOX: {
                JxlBoxType type;
                // JXL_TRUE asks for the inner type of a compressed box, so such boxes match "Exif"
                // and "xml " too.
                if (JxlDecoderGetBoxType(dec.get(), type, JXL_TRUE) != JXL_DEC_SUCCESS) break;
                if (std::memcmp(type, "Exif", 4) == 0 && out.metadata.exif.empty())
                    box.Start(dec.get(), &out.metadata.exif);
                else if (std::memcmp(type, "xml ", 4) == 0 && out.metadata.xmp.empty())
                    box.Start(dec.get(), &out.metadata.xmp);
                break;
            }
            case JXL_DEC_BOX_NEED_MORE_OUTPUT:
                box.Grow(dec.get());
                break;
            default:
                break;
        }
    }
    // Collects a box that was still open when decoding ended.
    box.Finish(dec.get());
    if (!havePicture) return Invalid("The file holds no picture.");
    TrimExif(out.metadata.exif);
    const int w = int(info.xsize), h = int(info.ysize);
    if (deep) {
        // Deep sources get an 8-bit copy only when the caller asks for one; source_depth records
        // 16 either way.
        if (out.Wants8()) {
            out.image8.Allocate(w, h, ErrorTag(Tag::Allocation), false);
            Narrow16To8(out.image16, out.image8);
        }
        out.source_depth = 16;
    } else {
        // 8-bit sources always get the 16-bit working copy, scaled from the decoded bytes.
        out.image16.Allocate(w, h, ErrorTag(Tag::Allocation), false);
        Widen8To16(out.image8, out.image16);
        out.source_depth = 8;
    }
    if (alpha) out.notes.push_back(AlphaCompositedNote(kJxlFormatName));
    // A fixed resolution; nothing is read from the file for it.
    out.resolution = 100;
    progress.Update(100, 101);
    return FileStatus::Ok();
}

}  // namespace

bool JxlSupported() { return true; }

FileStatus ReadJxlMemory(const uint8_t* data, size_t size, LoadedImage& out, const ProgressFn& progressFn) {
    ClearLoadedImage(out);
    // Null or empty input is refused before the decoder is created.
    if (!data || size == 0) return Invalid("The file is empty.");
    Progress progress(progressFn, kReadingText);
    FileStatus st;
    try {
        st = Decode(data, size, out, progress);
    } catch (const ErrorTagString&) {
        st = CodecOutOfMemory(kJxlFormatName);
    } catch (const std::bad_alloc&) {
        st = CodecOutOfMemory(kJxlFormatName);
    }
    if (!st.ok()) ClearLoadedImage(out);
    return st;
}

#else

// Builds without the library still answer LooksLikeJxl, but every read reports the format as
// unsupported.
bool JxlSupported() { return false; }

FileStatus ReadJxlMemory(const uint8_t*, size_t, LoadedImage& out, const ProgressFn&) {
    ClearLoadedImage(out);
    return CodecLoadFailure(kCodecStatusUnsupported, kJxlFormatName, "This build of the editor cannot read JPEG XL files.");
}

#endif

// The read failure's reason from ReadWholeFile is passed on unchanged as an invalid-file status.
FileStatus ReadJxlFile(const std::string& path, LoadedImage& out, const ProgressFn& progress) {
    std::vector<uint8_t> data;
    std::string why;
    if (!ReadWholeFile(path, kMaxFileBytes, data, why)) {
        ClearLoadedImage(out);
        return CodecLoadFailure(kCodecStatusInvalid, kJxlFormatName, why);
    }
    return ReadJxlMemory(data.data(), data.size(), out, progress);
}

}  // namespace pv::fileio
