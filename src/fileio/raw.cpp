#include "fileio/raw.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <memory>
#include <new>
#include <utility>

#include "platform/sys/checked_size.h"
#include "platform/sys/error_tag.h"

namespace pv::inline fileio {
namespace {

constexpr const char* kLoadCaption = "Load File";
constexpr const char* kLoadMessage =
    "Sorry, the file cannot be loaded. The file is not a RAW file, is corrupted, or is in a RAW format not "
    "supported by this program.";
constexpr const char* kUnknownMessage = "There was an unknown error.";
constexpr const char* kReadingText = "Reading Raw File. Please Wait...";
constexpr const char* kProcessingText = "Processing Raw File. Please Wait...";
constexpr const char* kTranslatingText = "Translating Raw Image File. Please Wait.";

FileStatus LoadFailure(const std::string& why) {
    std::string message = kLoadMessage;
    if (!why.empty()) message += "\n\n" + why;
    return FileStatus::Fail(1, kLoadCaption, std::move(message));
}

// LibRaw's default callbacks print to stderr; these keep the first complaint.
struct Diagnostics {
    std::string error;
};

void OnMemoryError(void* data, const char*, const char* where) {
    auto* d = static_cast<Diagnostics*>(data);
    if (d->error.empty()) d->error = std::string("Out of memory") + (where ? std::string(" in ") + where : "") + ".";
}

void OnDataError(void* data, const char*, const int offset) {
    auto* d = static_cast<Diagnostics*>(data);
    if (d->error.empty())
        d->error = offset < 0 ? "Unexpected end of file."
                              : "Corrupt data near offset " + std::to_string(offset) + ".";
}

std::string Reason(const char* step, int code, const Diagnostics& diag) {
    std::string why = std::string(step) + ": " + libraw_strerror(code);
    if (!diag.error.empty()) why += " (" + diag.error + ")";
    return why;
}

void SetProcessingOptions(LibRaw& raw) {
    libraw_output_params_t& p = raw.imgdata.params;
    p.bright = 1.0f;          // no brightness scaling
    p.no_auto_bright = 1;     // automatic brightening off
    p.use_auto_wb = 1;        // measure the balance when the camera gives none
    p.use_camera_wb = 1;      // the camera's balance when present
    p.use_camera_matrix = 1;  // the camera's colour matrix
    p.user_black = 0;         // black level forced to 0
    p.highlight = 0;          // clip highlights
    p.output_bps = 16;
    p.user_qual = 3;  // AHD interpolation
}

// Copies LibRaw's processed image (top-down RGB, four shorts per pixel, not yet
// turned upright) into the bottom-up blue-green-red WorkImage, applying the
// orientation the camera recorded exactly as LibRaw's own writers do.
void CopyProcessed(const LibRaw& raw, int outW, int outH, WorkImage& dst, const ProgressFn& progressFn) {
    const libraw_image_sizes_t& S = raw.imgdata.sizes;
    const size_t iw = S.iwidth, ih = S.iheight;
    const int flip = S.flip;
    const bool mono = raw.imgdata.idata.colors == 1;
    const ushort(*img)[4] = raw.imgdata.image;
    Progress progress(progressFn, kTranslatingText);
    // About one band per percent; rows of a band are spread over the threads
    // unless the band is too small to be worth waking them.
    const int band = std::max(1, outH / 100);
    for (int first = 0; first < outH; first += band) {
        const int last = std::min(outH, first + band);
        [[maybe_unused]] const bool wide = int64_t(last - first) * outW >= 16384;
#pragma omp parallel for schedule(static) if (wide)
        for (int row = first; row < last; ++row) {
            uint16_t* d = dst.Row(outH - 1 - row);
            for (int col = 0; col < outW; ++col, d += 3) {
                size_t r = size_t(row), c = size_t(col);
                if (flip & 4) std::swap(r, c);
                if (flip & 2) r = ih - 1 - r;
                if (flip & 1) c = iw - 1 - c;
                const ushort* p = img[r * iw + c];
                d[0] = mono ? p[0] : p[2];
                d[1] = mono ? p[0] : p[1];
                d[2] = p[0];
            }
        }
        progress.Update(uint64_t(last - 1), uint64_t(outH));
    }
}

// Raw data is never packed below a small fraction of a bit per pixel, even by
// lossy DNG; a header promising far more pixels than that is refused before
// LibRaw allocates for it.
constexpr uint64_t kMaxPixelsPerFileByte = 64;

template <class OpenFn>
FileStatus ReadRaw(LoadedImage& out, const ProgressFn& progress, uint64_t fileSize, OpenFn open) {
    out.image16.Release();
    out.image8.Release();
    out.markers.clear();
    FileStatus status;
    try {
        Diagnostics diag;
        auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
        raw->set_memerror_handler(OnMemoryError, &diag);
        raw->set_dataerror_handler(OnDataError, &diag);
        SetProcessingOptions(*raw);

        if (progress) progress(0, kReadingText);
        int rc = open(*raw);
        if (rc != LIBRAW_SUCCESS) return LoadFailure(Reason("Open", rc, diag));
        const libraw_image_sizes_t& S = raw->imgdata.sizes;
        if (!ImageSizeAcceptable(S.raw_width, S.raw_height) || !ImageSizeAcceptable(S.width, S.height))
            return LoadFailure("The raw picture size is not supported.");
        const uint64_t rawPixels = uint64_t(S.raw_width) * S.raw_height;
        if (rawPixels / kMaxPixelsPerFileByte > fileSize)
            return LoadFailure("The file holds far less data than its raw picture size needs.");
        // White balance sampled over the whole frame.
        raw->imgdata.params.greybox[0] = 0;
        raw->imgdata.params.greybox[1] = 0;
        raw->imgdata.params.greybox[2] = unsigned(S.width) - 1;
        raw->imgdata.params.greybox[3] = unsigned(S.height) - 1;

        rc = raw->unpack();
        if (rc != LIBRAW_SUCCESS) return LoadFailure(Reason("Unpack", rc, diag));

        if (progress) progress(0, kProcessingText);
        rc = raw->dcraw_process();
        if (rc != LIBRAW_SUCCESS) return LoadFailure(Reason("Processing", rc, diag));

        if (!raw->imgdata.image || S.iwidth == 0 || S.iheight == 0)
            return LoadFailure("LibRaw produced no picture.");
        const bool turned = (S.flip & 4) != 0;
        const int outW = turned ? S.iheight : S.iwidth;
        const int outH = turned ? S.iwidth : S.iheight;
        if (!ImageSizeAcceptable(outW, outH)) return LoadFailure("The raw picture size is not supported.");

        out.image16.Allocate(outW, outH);
        CopyProcessed(*raw, outW, outH, out.image16, progress);
        raw.reset();  // the processor's buffers go before the 8-bit copy is made
        if (out.Wants8()) Narrow16To8(out.image16, out.image8);
        out.source_depth = 16;
        out.resolution = 100;
        status = FileStatus::Ok();
    } catch (const ErrorTagString&) {
        status = LoadFailure("There is not enough memory for the picture.");
    } catch (const std::bad_alloc&) {
        status = LoadFailure("There is not enough memory for the picture.");
    } catch (...) {
        status = FileStatus::Fail(2, kLoadCaption, kUnknownMessage);
    }
    if (!status.ok()) {
        out.image16.Release();
        out.image8.Release();
    }
    return status;
}

}  // namespace

FileStatus ReadRawFile(const std::string& path, LoadedImage& out, const ProgressFn& progress) {
    std::error_code ec;
    const uint64_t fileSize = std::filesystem::file_size(path, ec);
    return ReadRaw(out, progress, ec ? 0 : fileSize, [&](LibRaw& raw) { return raw.open_file(path.c_str()); });
}

FileStatus ReadRawMemory(const uint8_t* data, size_t size, LoadedImage& out) {
    if (!data || size == 0) {
        out.image16.Release();
        out.image8.Release();
        out.markers.clear();
        return LoadFailure("The file is empty.");
    }
    // LibRaw reads the buffer only; its interface is not const-qualified.
    return ReadRaw(out, {}, uint64_t(size), [&](LibRaw& raw) { return raw.open_buffer(const_cast<uint8_t*>(data), size); });
}

}  // namespace pv::fileio
