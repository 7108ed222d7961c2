/*
 * The command-line front end: ParseArguments turns the arguments into Options, and Main checks
 * them, prepares the output folder and hands each input to ProcessOne, on the calling thread or on
 * up to -j threads. Those threads take inputs in turn from a shared atomic counter. ProcessOne
 * first tries TryStreamJpeg, which re-encodes a JPEG band by band when every operation works on
 * single pixels. Otherwise it loads the whole picture, turns it upright, applies the operations in
 * order and writes it with SaveByExtension. Each file reports its own failure through Say, and
 * Main's exit code puts a write failure before a read failure.
 */
#include "cli/cli.h"

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "fileio/bmp.h"
#include "fileio/exif.h"
#include "fileio/jpeg.h"
#include "fileio/open_save.h"
#include "fileio/orientation.h"
#include "fileio/png.h"
#include "fileio/webp.h"
#include "fileio/tiff.h"
#include "platform/sys/error_tag.h"

namespace pv::cli {
namespace {

std::string Lower(std::string s) {
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values,
    // which is undefined.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string ExtensionOf(const std::string& path) {
    // The extension keeps its dot and is lowercased: "shots/IMG.JPG" gives ".jpg", and a name
    // without one gives "".
    return Lower(std::filesystem::path(path).extension().string());
}

bool ParseInt(const std::string& s, long long lo, long long hi, long long& out) {
    // Eighteen characters hold at most 18 digits, below the long long limit, so the digit loop
    // cannot overflow; spaces are refused.
    if (s.empty() || s.size() > 18) return false;
    size_t i = 0;
    bool neg = false;
    if (s[0] == '-' || s[0] == '+') {
        neg = s[0] == '-';
        i = 1;
    }
    // A lone sign is refused.
    if (i >= s.size()) return false;
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (!std::isdigit((unsigned char)s[i])) return false;
        v = v * 10 + (s[i] - '0');
    }
    if (neg) v = -v;
    // The range is checked after the sign is applied, so "-0" is 0 and "+5" is 5.
    if (v < lo || v > hi) return false;
    out = v;
    return true;
}

// A progress bar on stderr when it is a terminal; nothing otherwise.
class TerminalProgress {
public:
    // Enabled only when asked for and when stderr is a terminal, so redirected output gets no
    // control characters.
    explicit TerminalProgress(bool enabled) : enabled_(enabled && isatty(STDERR_FILENO)) {}
    ~TerminalProgress() { Finish(); }
    ProgressFn Fn() {
        // An empty function tells the loaders and operations there is nothing to report to.
        if (!enabled_) return {};
        // The callback captures this, so it must not be called after the bar is destroyed.
        return [this](int pct, const std::string& msg) {
            constexpr int kWidth = 30;
            // Bar fill in 30 columns: 50 % gives 15 '#' taken from the 30-character string by
            // %.*s, then 15 spaces.
            int filled = std::clamp(pct, 0, 100) * kWidth / 100;
            std::fprintf(stderr, "\r[%.*s%*s] %3d%% %s%-8s", filled, "##############################",
                         kWidth - filled, "", pct, prefix_.c_str(), msg.c_str());
            std::fflush(stderr);
            shown_ = true;
        };
    }
    void SetPrefix(std::string p) { prefix_ = std::move(p); }
    void Finish() {
        // Carriage return plus the ANSI erase-to-end-of-line sequence removes the bar, so the next
        // message starts on a clean line.
        if (shown_) std::fputs("\r\033[K", stderr);
        shown_ = false;
    }

private:
    bool enabled_;
    bool shown_ = false;
    std::string prefix_;
};

}  // namespace

// Returned verbatim for -h and --help and printed to stdout.
std::string HelpText() {
    return R"(Usage: pictavio-cli [options] INPUT... (-o OUTPUT | --out-dir DIR)

Opens each INPUT (JPEG, TIFF, BMP, PNG, WebP, HEIC/HEIF/AVIF, JPEG XL or a
camera raw file; PNG, WebP, HEIF and JPEG XL are recognised by their content),
applies the operations in the order given, and saves the result. The output type follows
the output file's extension: .jpg/.jpeg (JPEG), .tif/.tiff (16-bit TIFF), .bmp
(24-bit BMP), .png (PNG, 16 bits per channel for 16-bit sources, else 8),
.webp (lossy WebP at the --quality setting).

Output:
  -o, --output FILE       write the (single) input's result to FILE
  --out-dir DIR           write each result to DIR under the input's base name
  --format jpg|tif|bmp|png|webp
                          output type with --out-dir (default: the input's
                          type, 16-bit TIFF for camera raw, HEIF and JPEG XL
                          inputs)
  --quality N             JPEG and WebP quality setting 0..10 (default 9)

Operations (applied in the order given):
  --invert                invert the image
  --grayscale             convert to grayscale
  --local-normalize       local normalization
  --resize WxH            resize to W x H pixels (area averaging)
  --resize N%             resize to N percent of each side
  --dpi N                 set the resolution to N pixels per inch (written as
                          the JPEG density or the TIFF resolution); with
                          --resize it gives the print size of the new pixels
  --crop WxH+X+Y          keep the W x H block whose top left corner is at
                          column X, row Y (from the top); a block that leaves
                          the picture is refused
  --border N[,#rrggbb]    add a border of N pixels on every side (white unless
                          a colour is given)
  --rotate cw|ccw|180     rotate 90 degrees clockwise, counter-clockwise, or 180
  --flip vertical|horizontal
                          flip top to bottom or left to right
  --sharpen               Sharpen (the one-click command)
  --sharpen-more          Sharpen (Stronger)
  --sharpen-most          Sharpen (Very Strong)
  --blur N[,stronger][,soft]
                          Blur Image at blur level N, as the Blur and Sharpen
                          panel with "Stronger Blur" and "Soft Blur"
  --noise N[,color][,soft][,seed=S]
                          Add Noise at noise level N (0..100) with "Color Noise"
                          and "Soft Noise"; the same seed (default 1) gives the
                          same grain
  --light KEY=VALUE,...   Shadows, highlights and smart contrast, with the
                          panel's sliders: shadows (range 0..255),
                          shadow-strength (0..255, default 55), backlight
                          (-100..100), mode (soft, normal, sharp), highlights
                          (range 0..511), highlight-strength (0..255, default
                          128), soft-light (on, off), contrast (-100..100),
                          strength-reduction or highlight-decrease
                          (-100..100), decrease-color (0..255)

Quick edit (the quick edit box's kernels):
  --saturation N          saturation -100..100 (-100 gray, 0 unchanged)
  --hue N                 rotate hues by N degrees (-180..180), luma kept
  --fill-light N          smart fill light of strength 0..100 (Softer)
  --auto-color            the quick auto balance's automatic colour: the full
                          balance with the mid-tone toner the colour-cast
                          analysis picks

Automatic balances (the editor's one-click commands, measured on the picture
as it is at that point of the pipeline):
  --auto-levels           Auto Levels: black and white point per channel,
                          clipping 0.1 % of the pixels at each end
  --equalize              Histogram Equalization at full strength
  --quick-auto-balance    Quick Auto Balance (clip, gray world, shadow and
                          highlight neutralisation, neutral mid-tone)
  --white-world           Modified White World (the same as --quick-auto-balance)
  --white-world-no-midtone
                          Modified White World (No Midtone Adjust)
  --white-world-adobe     White World Adobe
  --white-world-adobe-no-midtone
                          White World Adobe (No Midtone Adjust); the same
                          balance as --white-world-adobe
  --gray-white            Varn's Gray-White
  --gray-white-no-midtone Varn's Gray-White (No Midtone Adjust)

Input:
  --no-auto-orient        keep the pixels as stored; by default a picture whose
                          EXIF orientation says it is turned or mirrored is
                          turned upright (and saved with orientation top-left)

Other:
  -j, --jobs N            process N files at once, the cores shared among them
                          (default 1: one file at a time with every core)
  -q, --quiet             no progress bar
  -h, --help              show this text

Exit codes: 0 success, 1 usage error, 2 an input could not be read,
3 an output could not be written. Several inputs are processed in turn (or -j
at once); a bad file does not stop the others, and the exit code reports the
first failure kind in the order 3, 2.
)";
}

bool ParseArguments(const std::vector<std::string>& args, Options& o, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Consumes the following argument as this option's value by advancing i, so the loop skips
        // it.
        auto needValue = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = "option " + a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        if (a == "-h" || a == "--help") {
            o.help = true;
        } else if (a == "-q" || a == "--quiet") {
            o.quiet = true;
        } else if (a == "-o" || a == "--output") {
            if (!needValue(o.output)) return false;
        } else if (a == "--out-dir") {
            if (!needValue(o.out_dir)) return false;
        } else if (a == "--format") {
            if (!needValue(o.format)) return false;
            // "jpeg" and "tiff" are stored as "jpg" and "tif", the spellings OutputPathFor uses as
            // file extensions.
            o.format = Lower(o.format);
            if (o.format == "jpeg") o.format = "jpg";
            if (o.format == "tiff") o.format = "tif";
            if (o.format != "jpg" && o.format != "tif" && o.format != "bmp" && o.format != "png" &&
                o.format != "webp") {
                error = "unknown --format '" + o.format + "' (use jpg, tif, bmp, png or webp)";
                return false;
            }
        } else if (a == "--no-auto-orient") {
            o.auto_orient = false;
        } else if (a == "-j" || a == "--jobs") {
            std::string v;
            long long j;
            if (!needValue(v)) return false;
            if (!ParseInt(v, 1, 256, j)) {
                error = "-j takes a whole number from 1 to 256";
                return false;
            }
            o.jobs = int(j);
        } else if (a == "--quality") {
            std::string v;
            long long q;
            if (!needValue(v)) return false;
            if (!ParseInt(v, 0, 10, q)) {
                error = "--quality takes a whole number from 0 to 10";
                return false;
            }
            o.quality = int(q);
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            std::string value;
            // The value is taken before MakeOperation sees the option, so an operation missing its
            // value fails with "needs a value".
            if (OperationTakesValue(a) && !needValue(value)) return false;
            Operation op;
            bool takesValue = false;
            if (!MakeOperation(a, value, op, error, takesValue)) {
                // Keeps MakeOperation's own message when it gave one.
                if (error.empty()) error = "unknown option " + a;
                return false;
            }
            // Operations stay in command-line order, which is the order ProcessOne applies them
            // in.
            o.operations.push_back(std::move(op));
        } else {
            o.inputs.push_back(a);
        }
    }
    // With help asked for, nothing else is checked, so "--help" alone succeeds.
    if (o.help) return true;
    if (o.inputs.empty()) {
        error = "no input file given";
        return false;
    }
    // True both when neither -o nor --out-dir was given and when both were, each of which is
    // refused.
    if (o.output.empty() == o.out_dir.empty()) {
        error = "give either -o OUTPUT or --out-dir DIR";
        return false;
    }
    if (!o.output.empty() && o.inputs.size() > 1) {
        error = "-o takes one input; use --out-dir DIR for several";
        return false;
    }
    if (!o.output.empty()) {
        std::string ext = ExtensionOf(o.output);
        if (ext != ".jpg" && ext != ".jpeg" && ext != ".tif" && ext != ".tiff" && ext != ".bmp" && ext != ".png" &&
            ext != ".webp") {
            error = "the output name must end in .jpg, .jpeg, .tif, .tiff, .bmp, .png or .webp";
            return false;
        }
    }
    return true;
}

// -o is used as given. With --out-dir the name is the input's stem plus the --format extension, or
// one chosen from the input's content (its name when the content is not recognised):
// "raw/IMG_1.NEF" gives "DIR/IMG_1.tif".
std::string OutputPathFor(const Options& o, const std::string& input) {
    if (!o.output.empty()) return o.output;
    std::filesystem::path in(input);
    std::string ext = o.format;
    if (ext.empty()) {
        ImageFileType type = SniffImageFile(input);
        if (type == ImageFileType::Unsupported) type = ClassifyImagePath(input);
        switch (type) {
            case ImageFileType::Jpeg: ext = "jpg"; break;
            case ImageFileType::Bmp: ext = "bmp"; break;
            case ImageFileType::Png: ext = "png"; break;
            case ImageFileType::Webp: ext = "webp"; break;
            default: ext = "tif"; break;  // TIFF, camera raw, HEIF, JPEG XL (no writer)
        }
    }
    return (std::filesystem::path(o.out_dir) / (in.stem().string() + "." + ext)).string();
}

FileStatus SaveByExtension(const std::string& path, const LoadedImage& image, int quality,
                           const ProgressFn& progress) {
    // Every extension not matched below, including .jpg and .jpeg, is written as JPEG.
    std::string ext = ExtensionOf(path);
    const int w = image.image16.width(), h = image.image16.height();
    if (ext == ".tif" || ext == ".tiff")
        return WriteTiffFile(path, image.image16, image.resolution, image.metadata, progress);
    if (ext == ".bmp") return WriteBmpFile(path, image.image16, progress);
    if (ext == ".png")
        return WritePngFile(path, image.image16, image.source_depth > 8 ? 16 : 8, image.metadata, image.resolution,
                            progress);
    if (ext == ".webp") return WriteWebpFile(path, image.image16, quality, image.metadata, progress);
    // The JPEG markers are rebuilt for the current width and height, which the operations may have
    // changed.
    return WriteJpegFile(path, image.image16, quality, JpegMarkersForSave(image.markers, image.metadata, w, h),
                         image.resolution, progress);
}

namespace {

// Removes the caption/message split for a terminal: "caption: message", the
// reason that follows a message after a blank line joined on with ": ".
std::string Describe(const FileStatus& st) {
    std::string m = st.message;
    // Each blank-line break becomes a space after sentence punctuation and ": " otherwise: "Cannot
    // open\n\nFile not found" gives "Cannot open: File not found". The search resumes at the
    // replaced text, which holds no newline.
    for (size_t at = m.find("\n\n"); at != std::string::npos; at = m.find("\n\n", at)) {
        const bool stop = at > 0 && std::string_view(".!?:").find(m[at - 1]) != std::string_view::npos;
        m.replace(at, 2, stop ? " " : ": ");
    }
    for (char& c : m)
        if (c == '\n') c = ' ';
    while (m.find("  ") != std::string::npos) m.erase(m.find("  "), 1);
    return st.caption.empty() ? m : st.caption + ": " + m;
}

}  // namespace

namespace {

std::mutex& OutputLock() {
    // A function-local static is initialised once even when first reached from several threads.
    static std::mutex m;
    return m;
}

// Messages of parallel jobs come out whole, one line at a time.
void Say(const std::string& line) {
    // Holding the lock for the whole line keeps lines from parallel jobs from interleaving.
    std::lock_guard<std::mutex> lock(OutputLock());
    std::cerr << line << "\n";
}

// A JPEG written again as a JPEG with no operation, or only operations on
// each pixel by itself, needs no whole picture: it is decoded and encoded
// band by band on two threads. True when that wrote `out`; false (nothing
// written) when the whole-picture path has to do it.
bool TryStreamJpeg(const Options& o, const std::string& input, const std::string& out, const ProgressFn& progress) {
    // Camera raw files and files whose content is not JPEG always take the whole-picture path.
    if (IsRawExtension(input) || SniffImageFile(input) != ImageFileType::Jpeg) return false;
    // The same reader choice as LoadImageFile: a TIFF or BMP name with JPEG
    // content goes to its own reader, which refuses it.
    const ImageFileType named = ClassifyImagePath(input);
    if (named == ImageFileType::Tiff || named == ImageFileType::Bmp) return false;
    const std::string ext = ExtensionOf(out);
    // Only a JPEG output streams; any other extension SaveByExtension writes as JPEG too, so those
    // match it.
    if (ext == ".tif" || ext == ".tiff" || ext == ".bmp" || ext == ".png" || ext == ".webp") return false;
    std::vector<const Operation*> ops;
    for (const Operation& op : o.operations) {
        // One operation that needs the whole picture sends the file to the whole-picture path.
        if (!op.pointwise) return false;
        ops.push_back(&op);
    }
    // Only a new file or a regular one is written this way; a special target
    // could not take back what a failed attempt wrote.
    std::error_code ec;
    const auto status = std::filesystem::status(out, ec);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return false;
    // Writing onto the input while reading it band by band is avoided; an error in the comparison
    // also declines.
    if (std::filesystem::exists(status) && std::filesystem::equivalent(input, out, ec)) return false;

    JpegTranscodeOptions options;
    options.qualitySetting = o.quality;
    // With auto-orientation asked for, the transcoder is told to refuse a turned picture, since no
    // band step turns it; false from it then leaves the file to the whole-picture path.
    options.refuseTurned = o.auto_orient;
    if (!ops.empty()) {
        // Each band is wrapped in a LoadedImage so the operations' usual apply works on it; the
        // ops pointers stay valid because the vector lives until this function returns.
        options.pointOperation = [&ops](WorkImage& band, int) {
            LoadedImage img;
            img.keep8 = false;
            img.image16 = std::move(band);
            for (const Operation* op : ops) op->apply(img, {});
            band = std::move(img.image16);
        };
    }
    // The bands are small and both cores already busy (one decodes, one
    // encodes): the operations run on the decoding thread alone, without
    // waking a thread team for every band.
    const int threads = omp_get_max_threads();
    // The thread count is restored afterwards, so later files on this thread keep their OpenMP
    // setting.
    omp_set_num_threads(1);
    const bool done = TranscodeJpegFile(input, out, options, progress);
    omp_set_num_threads(threads);
    return done;
}

// Opens, processes and saves one input; kExitOk, kExitUnreadable (it could
// not be read or an operation failed) or kExitUnwritable.
int ProcessOne(const Options& o, const std::string& input, bool showProgress) {
    TerminalProgress bar(showProgress);
    // With several inputs each progress line is prefixed with its file name.
    bar.SetPrefix(o.inputs.size() > 1 ? std::filesystem::path(input).filename().string() + ": " : "");
    // The readable check comes first so that a path that cannot be read is never sniffed or
    // streamed. OutputPathFor is called again at 853 and gives the same name.
    if (CheckReadablePath(input).ok() && TryStreamJpeg(o, input, OutputPathFor(o, input), bar.Fn())) {
        bar.Finish();
        if (!o.quiet && isatty(STDERR_FILENO)) Say(input + " -> " + OutputPathFor(o, input));
        return kExitOk;
    }
    LoadedImage image;
    // Loading, every operation and every writer here use image16.
    image.keep8 = false;  // every operation and writer works on the 16-bit picture
    FileStatus st;
    try {
        // Checked without opening: a pipe given as input would otherwise
        // wait for a writer, and its data would go to the check.
        st = CheckReadablePath(input);
        if (st.ok()) {
            st = LoadImageFile(input, IsRawExtension(input), image, bar.Fn());
            if (st.ok() && o.auto_orient) ApplyOrientation(image);
        }
    } catch (const ErrorTagString& e) {
        // A load that throws is reported as an ordinary open failure with its text.
        st = FileStatus::Fail(1, "Open File", e.text());
    }
    if (!st.ok()) {
        bar.Finish();
        Say("pictavio-cli: " + input + ": " + Describe(st));
        return kExitUnreadable;
    }
    // Load notes are printed only after the bar is cleared, so they do not share its line.
    for (const std::string& note : image.notes) {
        bar.Finish();
        Say("pictavio-cli: " + input + ": " + note);
    }
    // The first failing operation ends this file; the others are not run and nothing is saved.
    for (const Operation& op : o.operations) {
        try {
            op.apply(image, bar.Fn());
        } catch (const ErrorTagString& e) {
            bar.Finish();
            ComposedError msg = ComposeErrorMessage(e.text());
            Say("pictavio-cli: " + input + ": " + op.name + ": " + msg.message);
            return kExitUnreadable;
        }
    }
    const std::string out = OutputPathFor(o, input);
    try {
        st = SaveByExtension(out, image, o.quality, bar.Fn());
    } catch (const ErrorTagString& e) {
        // A writer that throws is reported like a failed save, with the composed message text.
        st = FileStatus::Fail(1, "Save File", ComposeErrorMessage(e.text()).message);
    }
    bar.Finish();
    if (!st.ok()) {
        Say("pictavio-cli: " + out + ": " + Describe(st));
        return kExitUnwritable;
    }
    if (!o.quiet && isatty(STDERR_FILENO)) Say(input + " -> " + out);
    return kExitOk;
}

}  // namespace

int Main(int argc, char** argv) {
    // argv[0], the program name, is left out.
    std::vector<std::string> args(argv + 1, argv + argc);
    Options o;
    std::string error;
    if (!ParseArguments(args, o, error)) {
        std::cerr << "pictavio-cli: " << error << "\nTry 'pictavio-cli --help'.\n";
        return kExitUsage;
    }
    if (o.help) {
        std::cout << HelpText();
        return kExitOk;
    }
    if (!o.out_dir.empty()) {
        std::error_code ec;
        // The creation error is ignored; the is_directory check decides, which also accepts a
        // folder that already existed.
        std::filesystem::create_directories(o.out_dir, ec);
        if (!std::filesystem::is_directory(o.out_dir)) {
            std::cerr << "pictavio-cli: cannot create the output folder " << o.out_dir << "\n";
            return kExitUnwritable;
        }
    }

    // One file at a time with every core on each picture, or -j files at
    // once with the cores shared among them.
    const int jobs = std::max(1, std::min<int>(o.jobs, int(o.inputs.size())));
    const int threadsPerFile = std::max(1, omp_get_max_threads() / jobs);
    std::atomic<size_t> next{0};
    std::atomic<bool> anyUnreadable{false}, anyUnwritable{false};
    auto worker = [&] {
        // With several jobs each worker thread sets its own OpenMP team size; with one, the
        // calling thread keeps every core.
        if (jobs > 1) omp_set_num_threads(threadsPerFile);
        // The post-increment hands out each index once, so every input is processed by exactly one
        // worker.
        for (size_t i = next++; i < o.inputs.size(); i = next++) {
            // The progress bar is shown only for one job at a time, since parallel bars would
            // overwrite each other's line.
            switch (ProcessOne(o, o.inputs[i], jobs == 1 && !o.quiet)) {
                case kExitUnreadable: anyUnreadable = true; break;
                case kExitUnwritable: anyUnwritable = true; break;
                default: break;
            }
        }
    };
    if (jobs == 1) {
        worker();
    } else {
        std::vector<std::thread> pool;
        for (int j = 0; j < jobs; ++j) pool.emplace_back(worker);
        for (std::thread& t : pool) t.join();
    }
    // A write failure outranks a read failure in the exit code.
    if (anyUnwritable) return kExitUnwritable;
    if (anyUnreadable) return kExitUnreadable;
    return kExitOk;
}

}  // namespace pv::cli
