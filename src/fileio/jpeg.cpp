#include "fileio/jpeg.h"

#include "fileio/exif.h"
#include "fileio/replacing_file.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace pv::inline fileio {

namespace {

// A hostile progressive file can ask for thousands of scans over the same
// coefficients; ordinary files have about ten.
constexpr int kMaxScans = 1000;
constexpr size_t kMaxMarkerPayload = 65533;  // 65,535 minus the two length bytes
constexpr size_t kOutputChunk = 16384;
constexpr int kRowsPerRead = 16;
// Every 8 x 8 block costs at least one bit of entropy-coded data (its DC
// difference), so a file holds at least pixels / 512 bytes; half of that is
// asked for. A header claiming more pixels is refused before anything is
// allocated or decoded.
constexpr uint64_t kMinBytesPerPixelShift = 10;

// --- library errors ----------------------------------------------------------
//
// libjpeg reports fatal errors through error_exit, which must not return. We
// jump back to the setjmp of the function that drives the library; those
// functions keep every object with a destructor in their callers, so the jump
// skips nothing that needs cleaning up. jpeg_destroy_* then frees the
// library's memory.

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    bool out_of_memory = false;
    // Once every row is decoded, a missing end marker no longer costs data.
    bool rows_complete = false;
    // Why decoding failed, in the library's words or ours; empty when unknown.
    char reason[JMSG_LENGTH_MAX] = {};
};

void SetReason(ErrorManager& err, const char* text) { std::snprintf(err.reason, sizeof err.reason, "%s", text); }

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (cinfo->err->msg_code == JERR_OUT_OF_MEMORY) err->out_of_memory = true;
    (*cinfo->err->format_message)(cinfo, err->reason);
    std::longjmp(err->jump, 1);
}

void EmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace messages
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    // The library pads a file that ends early, or a scan whose data stops
    // short, with grey; that is a truncated or damaged file, not a picture,
    // unless all rows were already in.
    const int code = cinfo->err->msg_code;
    if ((code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER) && !err->rows_complete) {
        (*cinfo->err->format_message)(cinfo, err->reason);
        std::longjmp(err->jump, 1);
    }
    cinfo->err->num_warnings++;
}

void OutputMessage(j_common_ptr) {}

void InitErrors(ErrorManager& err) {
    jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = EmitMessage;
    err.pub.output_message = OutputMessage;
}

void ScanLimitMonitor(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) {
        cinfo->err->msg_code = JERR_NOT_COMPILED;
        (*cinfo->err->error_exit)(cinfo);
    }
}

// --- reading -------------------------------------------------------------------

struct Decompressor {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    jpeg_progress_mgr monitor;

    Decompressor() {
        // Zeroed so that destroying is safe whatever point creation reached.
        std::memset(&cinfo, 0, sizeof cinfo);
        std::memset(&monitor, 0, sizeof monitor);
        InitErrors(err);
        cinfo.err = &err.pub;
        monitor.progress_monitor = ScanLimitMonitor;
    }
    ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
};

struct Source {
    std::FILE* file = nullptr;
    const uint8_t* data = nullptr;
    size_t size = 0;  // of the data, or of the file when it is a regular file (else 0)
};

enum class Outcome { Ok, Invalid, Colour, TooLarge, Allocation, Interrupted };

// Widens decoded rows into the WorkImage on a second thread while libjpeg,
// which is sequential, decodes the next rows; the caller's band hook runs
// there too. Decoding publishes how many picture rows (top first) are done.
class BandWidener {
public:
    explicit BandWidener(LoadedImage& img) : img_(img) {}
    ~BandWidener() { Finish(); }
    BandWidener(const BandWidener&) = delete;
    BandWidener& operator=(const BandWidener&) = delete;

    // Called by the decoder after the first rows are in; allocates the
    // WorkImage (throws ErrorTagString when refused) and starts the thread.
    void Start() {
        img_.image16.Allocate(img_.image8.width(), img_.image8.height(), ErrorTag(Tag::Allocation), false);
        thread_ = std::thread([this] { Run(); });
    }
    void Publish(int rowsDone) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            published_ = rowsDone;
        }
        wake_.notify_one();
    }
    // Waits for the thread; true when every row was widened.
    bool Finish() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
        return widened_ == img_.image8.height() && img_.image8.height() > 0;
    }
    bool started() const { return thread_.joinable(); }

private:
    static constexpr int kBand = 64;

    void Run() {
        const int h = img_.image8.height(), w = img_.image8.width();
        for (;;) {
            int upto;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return closed_ || published_ - widened_ >= kBand || published_ == h; });
                upto = published_;
                if (upto == widened_ && (closed_ || upto == h)) return;
            }
            // Picture rows [widened_, upto) are memory rows (h - upto, h - widened_].
            const int first = h - upto, last = h - widened_;
            for (int r = first; r < last; ++r) {
                const uint8_t* s = img_.image8.Row(r);
                uint16_t* d = img_.image16.Row(r);
                for (int i = 0; i < 3 * w; ++i) d[i] = uint16_t(s[i] << 8);
            }
            if (img_.onRowsReady) img_.onRowsReady(img_.image8, first, last);
            widened_ = upto;
        }
    }

    LoadedImage& img_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    int published_ = 0;
    int widened_ = 0;  // touched by the thread only until it is joined
    bool closed_ = false;
};

// Faults in a freshly mapped buffer on a second thread, from its end to its
// start (the order in which the decoder fills a bottom-up picture), while
// libjpeg decodes on this one: the kernel's page work then runs beside the
// decode instead of inside it. Contents are never touched; any refusal of
// the system just ends the warming.
class PageWarmer {
public:
    PageWarmer() = default;
    ~PageWarmer() { Stop(); }
    PageWarmer(const PageWarmer&) = delete;
    PageWarmer& operator=(const PageWarmer&) = delete;

    void Start(uint8_t* base, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
        const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
        const uintptr_t lo = (reinterpret_cast<uintptr_t>(base) + page - 1) & ~(page - 1);
        const uintptr_t hi = (reinterpret_cast<uintptr_t>(base) + bytes) & ~(page - 1);
        if (hi <= lo || hi - lo < kChunk) return;
        try {
            thread_ = std::thread([this, lo, hi] {
                for (uintptr_t end = hi; end > lo && !stop_.load(std::memory_order_relaxed);) {
                    const uintptr_t begin = end - std::min<uintptr_t>(kChunk, end - lo);
                    if (::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) != 0) return;
                    end = begin;
                }
            });
        } catch (const std::system_error&) {
        }
#else
        (void)base;
        (void)bytes;
#endif
    }
    void Stop() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
    }

private:
    static constexpr uintptr_t kChunk = uintptr_t(4) << 20;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

struct DecodeRequest {
    bool keep_markers = true;
    const InterruptFn* interrupted = nullptr;
    BandWidener* widener = nullptr;  // also fill the WorkImage, overlapped with decoding
    // Fill only the WorkImage, through a few rows of 8-bit scratch; both
    // owned by the caller (a library error jumps over Decode's own objects).
    bool direct16 = false;
    std::vector<uint8_t>* scratch = nullptr;
    PageWarmer* warmer = nullptr;
};

bool Interrupted(const InterruptFn* fn) { return fn && *fn && (*fn)(); }

int ResolutionFromDensity(const jpeg_decompress_struct& cinfo) {
    if (cinfo.density_unit == 2) return int(std::lround(double(cinfo.X_density) * 2.54));  // dots per cm
    return int(cinfo.X_density);
}

// Drives the decompressor. Objects with destructors live in the caller (see
// ErrorManager); a library error lands at the setjmp below.
Outcome Decode(Decompressor& d, const Source& src, const DecodeRequest& req, LoadedImage& img, Progress& progress,
               uint64_t& width, uint64_t& height) {
    jpeg_decompress_struct& cinfo = d.cinfo;
    if (setjmp(d.err.jump)) return d.err.out_of_memory ? Outcome::Allocation : Outcome::Invalid;

    jpeg_create_decompress(&cinfo);
    cinfo.progress = &d.monitor;
    if (src.file)
        jpeg_stdio_src(&cinfo, src.file);
    else
        jpeg_mem_src(&cinfo, src.data, static_cast<unsigned long>(src.size));
    if (req.keep_markers) {
        jpeg_save_markers(&cinfo, JPEG_COM, 0xFFFF);
        for (int n = 0; n < 16; ++n) jpeg_save_markers(&cinfo, JPEG_APP0 + n, 0xFFFF);
    }

    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        SetReason(d.err, "The file holds no picture.");
        return Outcome::Invalid;
    }
    width = cinfo.image_width;
    height = cinfo.image_height;

    const int comps = cinfo.num_components;
    const J_COLOR_SPACE cs = cinfo.jpeg_color_space;
    const bool supported =
        (comps == 1 && cs == JCS_GRAYSCALE) || (comps == 3 && (cs == JCS_YCbCr || cs == JCS_RGB));
    if (!supported) return Outcome::Colour;
    if (!ImageSizeAcceptable(int64_t(width), int64_t(height))) return Outcome::TooLarge;
    if (src.size != 0 && (width * height) >> kMinBytesPerPixelShift > src.size) {
        SetReason(d.err, "The file is far too small for its picture size (a truncated file).");
        return Outcome::Invalid;
    }

    // Blue, green, red straight from the library, grey expanded to three.
    cinfo.out_color_space = JCS_EXT_BGR;
    cinfo.scale_num = cinfo.scale_denom = 1;
    jpeg_calc_output_dimensions(&cinfo);
    if (cinfo.output_components != 3 || cinfo.output_width != width || cinfo.output_height != height)
        return Outcome::Invalid;

    const int w = int(width), h = int(height);
    // Every row and its padding is written below. Throws ErrorTagString when
    // refused (caught by the caller).
    size_t padding = 0;
    if (req.direct16) {
        img.image16.Allocate(w, h, ErrorTag(Tag::Allocation), false);
        req.warmer->Start(img.image16.Bytes8(), img.image16.Bytes());
        req.scratch->resize(size_t(kRowsPerRead) * size_t(3) * size_t(w));
    } else {
        img.image8.Allocate(w, h, ErrorTag(Tag::Allocation), false);
        padding = img.image8.Stride() - size_t(3) * size_t(w);
    }

    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 3 || cinfo.output_width != width || cinfo.output_height != height)
        return Outcome::Invalid;

    if (req.widener) req.widener->Start();
    JSAMPROW rows[kRowsPerRead];
    while (cinfo.output_scanline < cinfo.output_height) {
        if (Interrupted(req.interrupted)) return Outcome::Interrupted;
        const int y0 = int(cinfo.output_scanline);
        const int n = std::min(kRowsPerRead, h - y0);
        // Picture row y (top first) is memory row h - 1 - y.
        for (int i = 0; i < n; ++i) {
            if (req.direct16) {
                rows[i] = req.scratch->data() + size_t(i) * size_t(3) * size_t(w);
            } else {
                rows[i] = img.image8.Row(h - 1 - (y0 + i));
                std::memset(rows[i] + size_t(3) * size_t(w), 0, padding);
            }
        }
        const JDIMENSION got = jpeg_read_scanlines(&cinfo, rows, JDIMENSION(n));
        if (got == 0) {  // cannot happen with a complete source
            SetReason(d.err, "The picture data ends early.");
            return Outcome::Invalid;
        }
        if (req.direct16) {
            const size_t samples = size_t(3) * size_t(w);
            for (int i = 0; i < int(got); ++i) {
                const uint8_t* s = rows[i];
                uint16_t* dst = img.image16.Row(h - 1 - (y0 + i));
                for (size_t k = 0; k < samples; ++k) dst[k] = uint16_t(s[k] << 8);
                std::memset(dst + samples, 0, img.image16.Stride() - samples * sizeof(uint16_t));
            }
        }
        if (req.widener) req.widener->Publish(y0 + int(got));
        for (int y = y0; y < y0 + int(got); ++y) progress.Update(uint64_t(y), uint64_t(h));
    }
    d.err.rows_complete = true;

    if (req.keep_markers) {
        // Markers may also follow the last scan: read up to the end marker
        // first, because finishing releases the saved markers.
        for (int guard = 0; guard < 1 << 20; ++guard) {
            const int r = jpeg_consume_input(&cinfo);
            if (r == JPEG_REACHED_EOI || r == JPEG_SUSPENDED) break;
        }
        for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
            JpegMarker& out = img.markers.emplace_back();
            out.code = m->marker;
            out.data.assign(m->data, m->data + m->data_length);
        }
    }
    img.resolution = ResolutionFromDensity(cinfo);

    jpeg_finish_decompress(&cinfo);
    return Outcome::Ok;
}

FileStatus ReadStatus(Outcome outcome, uint64_t width, uint64_t height, const char* reason = "") {
    switch (outcome) {
        case Outcome::Ok: return FileStatus::Ok();
        case Outcome::Colour: return FileStatus::Fail(kJpegStatusColour, kJpegOpenCaption, kJpegColourText);
        case Outcome::TooLarge:
            return FileStatus::Fail(kJpegStatusTooLarge, kJpegOpenCaption, JpegTooLargeText(width, height));
        case Outcome::Allocation:
            return FileStatus::Fail(kJpegStatusAllocation, kJpegAllocationCaption, kJpegAllocationText);
        case Outcome::Interrupted: return FileStatus::Fail(kJpegStatusInterrupted, kJpegOpenCaption, "");
        case Outcome::Invalid: break;
    }
    std::string text = kJpegInvalidText;
    if (reason && *reason) text.append("\n\n").append(reason);
    return FileStatus::Fail(kJpegStatusInvalid, kJpegOpenCaption, std::move(text));
}

// Reads into `img`; `wide` also fills the WorkImage.
FileStatus ReadJpeg(const Source& src, const DecodeRequest& req, bool wide, LoadedImage& img,
                    const ProgressFn& progressFn) {
    Progress progress(progressFn, kJpegLoadingText);
    uint64_t width = 0, height = 0;
    Outcome outcome = Outcome::Invalid;
    std::string reason;
    {
        Decompressor d;
        BandWidener widener(img);
        std::vector<uint8_t> scratch;
        PageWarmer warmer;  // stopped and joined below, before a failure empties the picture
        DecodeRequest request = req;
        if (wide && !img.Wants8()) {
            request.direct16 = true;
            request.scratch = &scratch;
            request.warmer = &warmer;
        } else if (wide)
            request.widener = &widener;
        try {
            outcome = Decode(d, src, request, img, progress, width, height);
        } catch (const std::bad_alloc&) {
            outcome = Outcome::Allocation;
        } catch (const ErrorTagString&) {
            outcome = Outcome::Allocation;
        }
        warmer.Stop();
        const bool widened = request.direct16 || widener.Finish();
        if (outcome == Outcome::Ok && wide && !widened) outcome = Outcome::Invalid;
        reason = d.err.reason;
    }
    if (outcome != Outcome::Ok) {
        img.Reset();
        return ReadStatus(outcome, width, height, reason.c_str());
    }
    img.source_depth = 8;
    return FileStatus::Ok();
}

// --- writing -------------------------------------------------------------------

struct Destination {
    jpeg_destination_mgr pub;
    std::FILE* file = nullptr;
    std::vector<uint8_t>* memory = nullptr;
    bool out_of_memory = false;
    std::array<JOCTET, kOutputChunk> buffer;
};

bool FlushDestination(Destination& dest, size_t bytes) {
    if (bytes == 0) return true;
    if (dest.file) return std::fwrite(dest.buffer.data(), 1, bytes, dest.file) == bytes;
    try {
        dest.memory->insert(dest.memory->end(), dest.buffer.begin(), dest.buffer.begin() + ptrdiff_t(bytes));
    } catch (const std::bad_alloc&) {
        dest.out_of_memory = true;
    }
    return !dest.out_of_memory;
}

void InitDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    dest->pub.next_output_byte = dest->buffer.data();
    dest->pub.free_in_buffer = dest->buffer.size();
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    if (!FlushDestination(*dest, dest->buffer.size())) {
        cinfo->err->msg_code = JERR_FILE_WRITE;
        (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
    }
    dest->pub.next_output_byte = dest->buffer.data();
    dest->pub.free_in_buffer = dest->buffer.size();
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    bool ok = FlushDestination(*dest, dest->buffer.size() - dest->pub.free_in_buffer);
    if (ok && dest->file) ok = std::fflush(dest->file) == 0 && !std::ferror(dest->file);
    if (!ok) {
        cinfo->err->msg_code = JERR_FILE_WRITE;
        (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
    }
}

struct Compressor {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    Destination dest;

    Compressor() {
        std::memset(&cinfo, 0, sizeof cinfo);
        InitErrors(err);
        cinfo.err = &err.pub;
        std::memset(&dest.pub, 0, sizeof dest.pub);
        dest.pub.init_destination = InitDestination;
        dest.pub.empty_output_buffer = EmptyOutputBuffer;
        dest.pub.term_destination = TermDestination;
    }
    ~Compressor() { jpeg_destroy_compress(&cinfo); }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
};

// Markers that describe the coding of the file they came from are written by
// the library itself (JFIF) or would contradict the new file (Adobe's colour
// transform flag); the rest travel unchanged.
bool CarriedMarker(const JpegMarker& m) {
    const bool app = m.code >= JPEG_APP0 && m.code <= JPEG_APP0 + 15;
    if (!app && m.code != JPEG_COM) return false;
    if (m.data.size() > kMaxMarkerPayload) return false;
    auto startsWith = [&](const char* tag, size_t n) {
        return m.data.size() >= n && std::memcmp(m.data.data(), tag, n) == 0;
    };
    if (m.code == JPEG_APP0 && startsWith("JFIF\0", 5)) return false;
    if (m.code == JPEG_APP0 + 14 && startsWith("Adobe", 5)) return false;
    return true;
}

struct EncodeRequest {
    int quality = 95;
    int resolution = 1;
    const std::vector<JpegMarker>* markers = nullptr;
    const InterruptFn* interrupted = nullptr;
};

// Sets up the compressor for a w x h picture and writes the header and the
// carried markers. Library errors land at the caller's setjmp.
void StartCompress(Compressor& c, int w, int h, const EncodeRequest& req) {
    jpeg_compress_struct& cinfo = c.cinfo;
    jpeg_create_compress(&cinfo);
    cinfo.dest = &c.dest.pub;
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;  // the sample order of the WorkImage
    jpeg_set_defaults(&cinfo);
    if (req.resolution > 1) {
        cinfo.density_unit = 1;  // dots per inch
        cinfo.X_density = cinfo.Y_density = UINT16(std::min(req.resolution, 65535));
    }
    jpeg_set_quality(&cinfo, req.quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);

    if (req.markers)
        for (const JpegMarker& m : *req.markers)
            if (CarriedMarker(m)) jpeg_write_marker(&cinfo, m.code, m.data.data(), unsigned(m.data.size()));
}

// Drives the compressor; `line` holds one scan line (3 x width bytes).
Outcome Encode(Compressor& c, const WorkImage& image, const EncodeRequest& req, uint8_t* line, Progress& progress) {
    jpeg_compress_struct& cinfo = c.cinfo;
    if (setjmp(c.err.jump)) return (c.err.out_of_memory || c.dest.out_of_memory) ? Outcome::Allocation : Outcome::Invalid;

    const int w = image.width(), h = image.height();
    StartCompress(c, w, h, req);

    JSAMPROW row = line;
    const int samples = 3 * w;
    for (int y = 0; y < h; ++y) {
        if (Interrupted(req.interrupted)) return Outcome::Interrupted;
        // Top of the picture first: the last memory row.
        const uint16_t* s = image.Row(h - 1 - y);
        for (int i = 0; i < samples; ++i) line[i] = uint8_t(s[i] >> 8);
        jpeg_write_scanlines(&cinfo, &row, 1);
        progress.Update(uint64_t(y), uint64_t(h));
    }
    jpeg_finish_compress(&cinfo);
    return Outcome::Ok;
}

FileStatus SaveFailure(int code) {
    switch (code) {
        case kJpegSaveStatusCreate:
            return FileStatus::Fail(kJpegSaveStatusCreate, kJpegSaveCaption, kJpegSaveCreateText);
        case kJpegSaveStatusAllocation:
            return FileStatus::Fail(kJpegSaveStatusAllocation, kJpegSaveCaption, kJpegSaveAllocationText);
        case kJpegSaveStatusTooLarge:
            return FileStatus::Fail(kJpegSaveStatusTooLarge, kJpegSaveCaption, kJpegSaveTooLargeText);
        case kJpegStatusInterrupted: return FileStatus::Fail(kJpegStatusInterrupted, kJpegSaveCaption, "");
        default: return FileStatus::Fail(kJpegSaveStatusUnknown, kJpegSaveCaption, kJpegSaveUnknownText);
    }
}

// Common checks and the scan-line buffer; 0 or a save failure code.
int PrepareEncode(const WorkImage& image, std::vector<uint8_t>& line) {
    if (image.empty() || image.width() <= 0 || image.height() <= 0) return kJpegSaveStatusUnknown;
    if (image.width() > kJpegMaxSide || image.height() > kJpegMaxSide) return kJpegSaveStatusTooLarge;
    try {
        line.resize(size_t(3) * size_t(image.width()));
    } catch (const std::bad_alloc&) {
        return kJpegSaveStatusAllocation;
    }
    return 0;
}

int EncodeToDestination(Compressor& c, const WorkImage& image, const EncodeRequest& req, std::vector<uint8_t>& line,
                        const ProgressFn& progressFn) {
    Progress progress(progressFn, kJpegWritingText);
    switch (Encode(c, image, req, line.data(), progress)) {
        case Outcome::Ok: return 0;
        case Outcome::Allocation: return kJpegSaveStatusAllocation;
        case Outcome::Interrupted: return kJpegStatusInterrupted;
        default: return kJpegSaveStatusUnknown;
    }
}


// Wraps a progress function so that it sees `base + percent / 2`, each value
// once across the wrappers that share `last`.
ProgressFn HalfProgress(const ProgressFn& fn, int base, const std::shared_ptr<int>& last) {
    if (!fn) return {};
    return [fn, base, last](int percent, const std::string&) {
        const int p = base + percent / 2;
        if (p != *last) {
            *last = p;
            fn(p, kJpegEstimateText);
        }
    };
}

}  // namespace

int JpegQualityFromSetting(int setting) {
    const int q = std::clamp(setting, kJpegQualitySettingMin, kJpegQualitySettingMax);
    return q <= 8 ? 10 * q + 10 : 5 * q + 50;
}

std::string JpegTooLargeText(uint64_t width, uint64_t height) {
    std::string text("The image is too large to be opened (");
    text.append(std::to_string(width)).append(" x ").append(std::to_string(height)).append(" pixels).");
    return text;
}

FileStatus ReadJpegFile(const std::string& path, LoadedImage& out, const ProgressFn& progress) {
    out.Reset();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return ReadStatus(Outcome::Invalid, 0, 0, (std::string("It cannot be read: ") + std::strerror(errno) + ".").c_str());
    Source src;
    src.file = file.get();
    struct stat st;
    if (::fstat(::fileno(file.get()), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return ReadStatus(Outcome::Invalid, 0, 0, "It is a folder, not a file.");
        if (S_ISREG(st.st_mode)) src.size = size_t(st.st_size);
    }
    return ReadJpeg(src, DecodeRequest{}, true, out, progress);
}

FileStatus ReadJpegMemory(const uint8_t* data, size_t size, LoadedImage& out, const ProgressFn& progress) {
    out.Reset();
    if (!data || size == 0) return ReadStatus(Outcome::Invalid, 0, 0, "The file is empty.");
    Source src;
    src.data = data;
    src.size = size;
    return ReadJpeg(src, DecodeRequest{}, true, out, progress);
}

FileStatus WriteJpegFile(const std::string& path, const WorkImage& image, int qualitySetting,
                         const std::vector<JpegMarker>& markers, int resolution, const ProgressFn& progress) {
    std::vector<uint8_t> line;
    if (int code = PrepareEncode(image, line)) return SaveFailure(code);

    ReplacingFile out;
    if (!out.Open(path)) {
        FileStatus st = SaveFailure(kJpegSaveStatusCreate);
        st.message += "\n\n" + out.Reason();
        return st;
    }
    std::FILE* f = out.TakeStream();
    if (!f) return SaveFailure(kJpegSaveStatusUnknown);

    int code = 0;
    {
        Compressor c;
        c.dest.file = f;
        EncodeRequest req;
        req.quality = JpegQualityFromSetting(qualitySetting);
        req.resolution = resolution;
        req.markers = &markers;
        code = EncodeToDestination(c, image, req, line, progress);
    }
    const bool closed = std::fclose(f) == 0;
    if (code == 0 && !closed) code = kJpegSaveStatusUnknown;
    if (code == 0 && !out.Commit()) {
        FileStatus st = SaveFailure(kJpegSaveStatusUnknown);
        st.message += "\n\n" + out.Reason();
        return st;
    }
    if (code != 0) {
        out.Abort();
        return SaveFailure(code);
    }
    return FileStatus{0, kJpegSaveCaption, kJpegSavedText};
}

FileStatus WriteJpegMemory(const WorkImage& image, int qualitySetting, const std::vector<JpegMarker>& markers,
                           int resolution, std::vector<uint8_t>& out, const ProgressFn& progress,
                           const InterruptFn& interrupted) {
    out.clear();
    std::vector<uint8_t> line;
    if (int code = PrepareEncode(image, line)) return SaveFailure(code);
    int code = 0;
    {
        Compressor c;
        c.dest.memory = &out;
        EncodeRequest req;
        req.quality = JpegQualityFromSetting(qualitySetting);
        req.resolution = resolution;
        req.markers = &markers;
        req.interrupted = &interrupted;
        code = EncodeToDestination(c, image, req, line, progress);
    }
    if (code != 0) {
        out.clear();
        out.shrink_to_fit();
        return SaveFailure(code);
    }
    return FileStatus::Ok();
}

FileStatus EstimateJpeg(const WorkImage& image, int qualitySetting, const std::vector<JpegMarker>& markers,
                        int resolution, JpegEstimate& out, const ProgressFn& progress,
                        const InterruptFn& interrupted) {
    out = JpegEstimate{};
    auto last = std::make_shared<int>(-1);
    std::vector<uint8_t> file;
    FileStatus st = WriteJpegMemory(image, qualitySetting, markers, resolution, file,
                                    HalfProgress(progress, 0, last), interrupted);
    if (!st.ok()) return st;

    LoadedImage decoded;
    Source src;
    src.data = file.data();
    src.size = file.size();
    DecodeRequest req;
    req.keep_markers = false;
    req.interrupted = &interrupted;
    st = ReadJpeg(src, req, false, decoded, HalfProgress(progress, 50, last));
    if (!st.ok()) return st;
    out.bytes = file.size();
    out.preview = std::move(decoded.image8);
    return FileStatus::Ok();
}

// --- re-encoding band by band ----------------------------------------------------

namespace {

// Decoded rows handed from the decoding thread to the encoding one: a ring of
// bands, each a few scan lines of blue, green, red bytes.
struct BandRing {
    static constexpr int kRows = 32;
    static constexpr int kSlots = 4;

    size_t row_bytes = 0;
    std::vector<uint8_t> rows;  // kSlots x kRows scan lines
    int count[kSlots] = {};     // scan lines in each slot
    std::mutex mutex;
    std::condition_variable changed;
    int filled = 0;    // bands decoded
    int taken = 0;     // bands encoded
    bool decodeEnded = false;
    bool failed = false;

    uint8_t* Slot(int band) { return rows.data() + size_t(band % kSlots) * kRows * row_bytes; }

    // Decoder: waits for a free slot; false when the encoder gave up.
    bool WaitFree(int band) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return failed || band - taken < kSlots; });
        return !failed;
    }
    void Filled(int band, int n) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            count[band % kSlots] = n;
            filled = band + 1;
        }
        changed.notify_all();
    }
    // Encoder: waits for a band; its scan lines, or 0 at the end or on failure.
    int WaitFilled(int band) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return failed || filled > band || decodeEnded; });
        return failed || filled <= band ? 0 : count[band % kSlots];
    }
    void Taken(int band) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            taken = band + 1;
        }
        changed.notify_all();
    }
    void End(bool failure) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            decodeEnded = true;
            failed = failed || failure;
        }
        changed.notify_all();
    }
};

struct TranscodeState {
    const JpegTranscodeOptions* options = nullptr;
    BandRing ring;
    WorkImage band16;  // for the point operation
    std::vector<JpegMarker> markers;
    size_t headerMarkers = 0;
    int resolution = 1;
    int width = 0, height = 0;
};

// Header, markers and the checks of the whole-picture reader; Ok when the
// picture can go through band by band.
Outcome StartTranscodeDecode(Decompressor& d, std::FILE* file, size_t fileSize, TranscodeState& t) {
    jpeg_decompress_struct& cinfo = d.cinfo;
    if (setjmp(d.err.jump)) return Outcome::Invalid;
    jpeg_create_decompress(&cinfo);
    cinfo.progress = &d.monitor;
    jpeg_stdio_src(&cinfo, file);
    jpeg_save_markers(&cinfo, JPEG_COM, 0xFFFF);
    for (int n = 0; n < 16; ++n) jpeg_save_markers(&cinfo, JPEG_APP0 + n, 0xFFFF);
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return Outcome::Invalid;
    const uint64_t width = cinfo.image_width, height = cinfo.image_height;
    const int comps = cinfo.num_components;
    const J_COLOR_SPACE cs = cinfo.jpeg_color_space;
    if (!((comps == 1 && cs == JCS_GRAYSCALE) || (comps == 3 && (cs == JCS_YCbCr || cs == JCS_RGB))))
        return Outcome::Colour;
    if (!ImageSizeAcceptable(int64_t(width), int64_t(height)) || width > uint64_t(kJpegMaxSide) ||
        height > uint64_t(kJpegMaxSide))
        return Outcome::TooLarge;
    if (fileSize != 0 && (width * height) >> kMinBytesPerPixelShift > fileSize) return Outcome::Invalid;
    cinfo.out_color_space = JCS_EXT_BGR;
    cinfo.scale_num = cinfo.scale_denom = 1;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 3 || cinfo.output_width != width || cinfo.output_height != height)
        return Outcome::Invalid;
    t.width = int(width);
    t.height = int(height);
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        JpegMarker& out = t.markers.emplace_back();
        out.code = m->marker;
        out.data.assign(m->data, m->data + m->data_length);
    }
    t.headerMarkers = t.markers.size();
    t.resolution = ResolutionFromDensity(cinfo);
    return Outcome::Ok;
}

// Decodes every band into the ring (the point operation applied), then reads
// to the end marker. Ok with `late` set when markers follow the scan.
Outcome DecodeBands(Decompressor& d, TranscodeState& t, Progress& progress, bool& late) {
    jpeg_decompress_struct& cinfo = d.cinfo;
    if (setjmp(d.err.jump)) return Outcome::Invalid;
    const int h = t.height;
    const size_t samples = size_t(3) * size_t(t.width);
    JSAMPROW rows[BandRing::kRows];
    for (int band = 0; int(cinfo.output_scanline) < h; ++band) {
        if (!t.ring.WaitFree(band)) return Outcome::Invalid;
        uint8_t* slot = t.ring.Slot(band);
        const int y0 = int(cinfo.output_scanline);
        const int n = std::min(BandRing::kRows, h - y0);
        int got = 0;
        while (got < n) {
            for (int i = got; i < n; ++i) rows[i] = slot + size_t(i) * t.ring.row_bytes;
            const JDIMENSION r = jpeg_read_scanlines(&cinfo, rows + got, JDIMENSION(n - got));
            if (r == 0) return Outcome::Invalid;
            got += int(r);
        }
        if (t.options->pointOperation) {
            // The 16-bit samples the whole-picture path would hold, the
            // operation, and back to the bytes its writer would write.
            for (int i = 0; i < n; ++i) {
                const uint8_t* s = slot + size_t(i) * t.ring.row_bytes;
                uint16_t* p = t.band16.Row(i);
                for (size_t k = 0; k < samples; ++k) p[k] = uint16_t(s[k] << 8);
            }
            try {
                t.options->pointOperation(t.band16, n);
            } catch (...) {
                return Outcome::Invalid;
            }
            for (int i = 0; i < n; ++i) {
                uint8_t* s = slot + size_t(i) * t.ring.row_bytes;
                const uint16_t* p = t.band16.Row(i);
                for (size_t k = 0; k < samples; ++k) s[k] = uint8_t(p[k] >> 8);
            }
        }
        t.ring.Filled(band, n);
        progress.Update(uint64_t(y0 + n - 1), uint64_t(h));
    }
    d.err.rows_complete = true;
    for (int guard = 0; guard < 1 << 20; ++guard) {
        const int r = jpeg_consume_input(&cinfo);
        if (r == JPEG_REACHED_EOI || r == JPEG_SUSPENDED) break;
    }
    size_t seen = 0;
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) ++seen;
    late = seen != t.headerMarkers;
    jpeg_finish_decompress(&cinfo);
    return Outcome::Ok;
}

// The encoding thread: the bands in order, as Encode writes the rows.
Outcome EncodeBands(Compressor& c, TranscodeState& t, const EncodeRequest& req) {
    if (setjmp(c.err.jump)) return Outcome::Invalid;
    StartCompress(c, t.width, t.height, req);
    int written = 0;
    for (int band = 0; written < t.height; ++band) {
        const int n = t.ring.WaitFilled(band);
        if (n == 0) return Outcome::Invalid;
        JSAMPROW rows[BandRing::kRows];
        for (int i = 0; i < n; ++i) rows[i] = t.ring.Slot(band) + size_t(i) * t.ring.row_bytes;
        for (int done = 0; done < n;) done += int(jpeg_write_scanlines(&c.cinfo, rows + done, JDIMENSION(n - done)));
        written += n;
        t.ring.Taken(band);
    }
    jpeg_finish_compress(&c.cinfo);
    return Outcome::Ok;
}

}  // namespace

bool TranscodeJpegFile(const std::string& inPath, const std::string& outPath, const JpegTranscodeOptions& options,
                       const ProgressFn& progressFn) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(inPath.c_str(), "rb"), &std::fclose);
    if (!in) return false;
    struct stat st;
    if (::fstat(::fileno(in.get()), &st) != 0 || !S_ISREG(st.st_mode)) return false;

    TranscodeState t;
    t.options = &options;
    Decompressor d;
    if (StartTranscodeDecode(d, in.get(), size_t(st.st_size), t) != Outcome::Ok) return false;
    ImageMetadata metadata;
    MetadataFromMarkers(t.markers, metadata);
    if (options.refuseTurned && ExifOrientation(metadata.exif) >= 2 && ExifOrientation(metadata.exif) <= 8)
        return false;
    const std::vector<JpegMarker> markers = JpegMarkersForSave(t.markers, metadata, t.width, t.height);
    try {
        t.ring.row_bytes = size_t(3) * size_t(t.width);
        t.ring.rows.resize(size_t(BandRing::kSlots) * BandRing::kRows * t.ring.row_bytes);
        if (options.pointOperation) t.band16.Allocate(t.width, BandRing::kRows, ErrorTag(Tag::Allocation), false);
    } catch (...) {
        return false;
    }

    ReplacingFile out;
    if (!out.Open(outPath)) return false;
    std::FILE* f = out.TakeStream();
    if (!f) return false;

    Progress progress(progressFn, kJpegWritingText);
    Compressor c;
    c.dest.file = f;
    EncodeRequest req;
    req.quality = JpegQualityFromSetting(options.qualitySetting);
    req.resolution = t.resolution;
    req.markers = &markers;
    Outcome encoded = Outcome::Invalid, decoded = Outcome::Invalid;
    bool late = false;
    try {
        std::thread encoder([&] {
            encoded = EncodeBands(c, t, req);
            if (encoded != Outcome::Ok) t.ring.End(true);
        });
        decoded = DecodeBands(d, t, progress, late);
        t.ring.End(decoded != Outcome::Ok);
        encoder.join();
    } catch (const std::system_error&) {
        decoded = Outcome::Invalid;
    }
    const bool closed = std::fclose(f) == 0;
    if (decoded != Outcome::Ok || encoded != Outcome::Ok || late || !closed || !out.Commit()) {
        out.Abort();
        return false;
    }
    return true;
}

}  // namespace pv::fileio
