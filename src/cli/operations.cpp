// The operations pictavio-cli applies, each the same kernel the editor runs.
#include <cmath>
#include <cstdlib>

#include "adjust/balance_recipes.h"
#include "adjust/basic_ops.h"
#include "adjust/quick_edit_batch.h"
#include "cli/cli.h"
#include "filters/dynamic_light.h"
#include "filters/sharpen_blur.h"
#include "geometry/border.h"
#include "geometry/crop.h"
#include "geometry/resample.h"
#include "geometry/resize_session.h"
#include "geometry/rotate_flip.h"

namespace pv::cli {
namespace {

// Digits only, with no sign or spaces and at most 9 characters, so v stays below 10^9 and cannot
// overflow. Zero is rejected, so callers that allow 0 test for "0" themselves; "00" therefore
// fails. Leading zeros are otherwise accepted, so "007" gives 7.
bool ParsePositive(const std::string& s, long long limit, long long& out) {
    if (s.empty() || s.size() > 9) return false;
    long long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < 1 || v > limit) return false;
    out = v;
    return true;
}

// The one-click balances of the editor's menus, by option.
struct BalanceOption {
    const char* option;
    BalanceCommand command;
};
// MakeOperation's last branch searches this table in order, and the first matching option wins.
constexpr BalanceOption kBalanceOptions[] = {
    {"--auto-levels", BalanceCommand::kAutoLevels},
    {"--equalize", BalanceCommand::kHistogramEqualization},
    {"--quick-auto-balance", BalanceCommand::kQuickAutoBalance},
    {"--white-world", BalanceCommand::kQuickAutoBalance},
    {"--white-world-no-midtone", BalanceCommand::kModifiedWhiteWorldNoMidtone},
    {"--white-world-adobe", BalanceCommand::kWhiteWorldAdobe},
    {"--white-world-adobe-no-midtone", BalanceCommand::kWhiteWorldAdobeNoMidtone},
    {"--gray-white", BalanceCommand::kGrayWhite},
    {"--gray-white-no-midtone", BalanceCommand::kGrayWhiteNoMidtone},
};

// What the editor's command does: measure the picture as it is now (its own
// analysis image), then apply the tables.
void ApplyBalance(LoadedImage& img, BalanceCommand command) {
    // Starts empty; ComputeBalanceChange measures the current image16, so the result depends on
    // every operation run before this one.
    WorkImage8 analysis;
    const BalanceChange change = ComputeBalanceChange(command, img.image16, analysis);
    ApplyBalanceChange(change, img.image16);
}

void ApplyRotateFlip(LoadedImage& img, RotateFlipKind kind) { RotateFlipImageInPlace(img.image16, kind); }

// A positive percent selects the percentage path and w and h are ignored. Otherwise w and h are
// used as given.
void ApplyResize(LoadedImage& img, long long w, long long h, double percent) {
    if (percent > 0) {
        // The editor's arithmetic: width x p / 100 and p / 100 x height,
        // rounded to the nearest with halves to even.
        w = std::max<long long>(1, RoundHalfEven(img.image16.width() * percent / 100.0));
        h = std::max<long long>(1, RoundHalfEven(percent / 100.0 * img.image16.height()));
    }
    // Checked before resampling, so an oversized result throws an Allocation ErrorTag instead of
    // trying the allocation.
    if (!ResampleSizeValid(int(w), int(h)))
        throw ErrorTag(Tag::Allocation, "", std::string("The new size ") + std::to_string(w) + "x" + std::to_string(h) + " is larger than the editor can hold.");
    // A reduction is written over the picture itself; an enlargement takes a
    // new buffer.
    ResampleAreaAverage(img.image16, int(w), int(h), img.image16);
}

// "WxH+X+Y": a block of the picture, its corner counted from the top left.
bool ParseCropRect(const std::string& s, CropRect& r) {
    // The 'x' must come before the first '+', and the second '+' is searched after the first. In
    // "640x480+10+20", x=3, p1=7 and p2=10, giving w 640, h 480, left 10 and top 20.
    const size_t x = s.find_first_of("xX"), p1 = s.find('+'), p2 = s.find('+', p1 == std::string::npos ? 0 : p1 + 1);
    if (x == std::string::npos || p1 == std::string::npos || p2 == std::string::npos || !(x < p1)) return false;
    long long w, h, left = 0, top = 0;
    // Offsets accept exactly "0" or a positive number up to 1<<20. Since '-' is not a digit,
    // negative corners are rejected.
    auto whole = [](const std::string& t, long long& v) {
        if (t == "0") {
            v = 0;
            return true;
        }
        return ParsePositive(t, 1 << 20, v);
    };
    if (!ParsePositive(s.substr(0, x), 1 << 20, w) || !ParsePositive(s.substr(x + 1, p1 - x - 1), 1 << 20, h) ||
        !whole(s.substr(p1 + 1, p2 - p1 - 1), left) || !whole(s.substr(p2 + 1), top))
        return false;
    // CropRect takes left, top, width, height in that order.
    r = CropRect{int(left), int(top), int(w), int(h)};
    return true;
}

// "N" or "N,#rrggbb": the border width in pixels and its colour (white).
bool ParseBorder(const std::string& s, int& thickness, Rgb8& colour) {
    const size_t comma = s.find(',');
    long long n = 0;
    const std::string width = s.substr(0, comma);
    // Zero is accepted here; the operation then adds nothing.
    if (width == "0") n = 0;
    else if (!ParsePositive(width, 1 << 20, n)) return false;
    thickness = int(n);
    colour = Rgb8{};
    if (comma == std::string::npos) return true;
    const std::string c = s.substr(comma + 1);
    // Only '#' followed by six hex digits, in either case, is accepted. For example, "#ff8000"
    // gives 255, 128, 0.
    if (c.size() != 7 || c[0] != '#') return false;
    unsigned v[3];
    for (int i = 0; i < 3; ++i) {
        unsigned x = 0;
        for (int k = 0; k < 2; ++k) {
            const char ch = c[size_t(1 + 2 * i + k)];
            int d;
            if (ch >= '0' && ch <= '9') d = ch - '0';
            else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
            else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
            else return false;
            x = x * 16 + unsigned(d);
        }
        v[i] = x;
    }
    colour = Rgb8{uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2])};
    return true;
}

}  // namespace

// A parser can use this to decide whether the next argument is consumed as this option's value.
bool OperationTakesValue(const std::string& option) {
    return option == "--resize" || option == "--rotate" || option == "--flip" || option == "--blur" ||
           option == "--noise" || option == "--light" || option == "--crop" || option == "--border" ||
           option == "--dpi" || option == "--saturation" || option == "--hue" || option == "--fill-light";
}

bool MakeOperation(const std::string& option, const std::string& value, Operation& op, std::string& error,
                   bool& takesValue) {
    // A false return with `error` left empty means the option is not an operation at all, which
    // tells it apart from a bad value.
    takesValue = OperationTakesValue(option);
    op.name = takesValue ? option + " " + value : option;
    if (option == "--invert") {
        // Only --invert and --grayscale set the pointwise flag here; no other branch touches it.
        op.apply = [](LoadedImage& img, const ProgressFn&) { InvertImage(img.image16); };
        op.pointwise = true;
    } else if (option == "--grayscale") {
        op.apply = [](LoadedImage& img, const ProgressFn&) { ConvertToGrayscale(img.image16); };
        op.pointwise = true;
    } else if (option == "--local-normalize") {
        op.apply = [](LoadedImage& img, const ProgressFn& progress) {
            // LocalNormalization reads from one image and writes into another, so a copy of the
            // current picture serves as its source.
            WorkImage backup;
            CopyWorkImage(img.image16, backup);
            Progress p(progress, "Local Normalization. Please Wait.");
            LocalNormalization(backup, img.image16, [&](int done, int total) { p.Update(uint64_t(done), uint64_t(total)); });
        };
    } else if (option == "--rotate") {
        RotateFlipKind kind;
        // Accepts cw, 90, ccw, -90, 270 and 180. Anything else, including an empty value, is a
        // usage error.
        if (value == "cw" || value == "90") kind = RotateFlipKind::kRotate90Clockwise;
        else if (value == "ccw" || value == "-90" || value == "270") kind = RotateFlipKind::kRotate90CounterClockwise;
        else if (value == "180") kind = RotateFlipKind::kRotate180;
        else {
            error = "--rotate takes cw, ccw or 180";
            return false;
        }
        // The kind is captured by value, so the same parsed step can run on every input file.
        op.apply = [kind](LoadedImage& img, const ProgressFn&) { ApplyRotateFlip(img, kind); };
    } else if (option == "--flip") {
        RotateFlipKind kind;
        if (value == "vertical" || value == "v") kind = RotateFlipKind::kFlipVertical;
        else if (value == "horizontal" || value == "h") kind = RotateFlipKind::kFlipHorizontal;
        else {
            error = "--flip takes vertical or horizontal";
            return false;
        }
        op.apply = [kind](LoadedImage& img, const ProgressFn&) { ApplyRotateFlip(img, kind); };
    } else if (option == "--crop") {
        CropRect r;
        if (!ParseCropRect(value, r)) {
            error = "--crop takes WxH+X+Y (whole numbers; W and H from 1)";
            return false;
        }
        op.apply = [r](LoadedImage& img, const ProgressFn&) { CropImage(img.image16, r, img.image16); };
    } else if (option == "--border") {
        int thickness = 0;
        Rgb8 colour;
        if (!ParseBorder(value, thickness, colour)) {
            error = "--border takes N or N,#rrggbb (N whole pixels from 0)";
            return false;
        }
        op.apply = [thickness, colour](LoadedImage& img, const ProgressFn&) {
            // A zero thickness leaves the image untouched.
            if (thickness > 0) AddBorderImage(img.image16, thickness, colour, img.image16);
        };
    } else if (option == "--dpi") {
        long long dpi = 0;
        if (!ParsePositive(value, 65535, dpi)) {
            error = "--dpi takes a whole number of pixels per inch from 1 to 65535";
            return false;
        }
        // Only the stored resolution changes; no pixel is touched.
        op.apply = [dpi](LoadedImage& img, const ProgressFn&) { img.resolution = int(dpi); };
    } else if (option == "--resize") {
        long long w = 0, h = 0;
        double percent = 0;
        const size_t x = value.find_first_of("xX");
        // A trailing '%' selects a percentage. strtod must consume the whole number, and !(percent
        // > 0) also rejects NaN. For example, "50%" gives 50 and "5x%" fails.
        if (!value.empty() && value.back() == '%') {
            char* end = nullptr;
            std::string num = value.substr(0, value.size() - 1);
            percent = std::strtod(num.c_str(), &end);
            if (num.empty() || *end != '\0' || !(percent > 0) || percent > 10000) {
                error = "--resize N% takes a percentage above 0 and at most 10000";
                return false;
            }
        } else if (x == std::string::npos || !ParsePositive(value.substr(0, x), 1 << 20, w) ||
                   !ParsePositive(value.substr(x + 1), 1 << 20, h)) {
            error = "--resize takes WxH (whole numbers from 1) or N%";
            return false;
        }
        op.apply = [w, h, percent](LoadedImage& img, const ProgressFn&) { ApplyResize(img, w, h, percent); };
    } else if (option == "--sharpen" || option == "--sharpen-more" || option == "--sharpen-most") {
        // Each option maps to one preset strength, so these take no value.
        const OneClickSharpen which = option == "--sharpen"        ? OneClickSharpen::kSharpen
                                      : option == "--sharpen-more" ? OneClickSharpen::kStronger
                                                                   : OneClickSharpen::kVeryStrong;
        op.apply = [which](LoadedImage& img, const ProgressFn&) {
            SharpenImage(img.image16, OneClickSharpenSettings(which));
        };
    } else if (option == "--blur") {
        BlurSettings blur;
        if (!ParseBlurSettings(value, blur, error)) return false;
        op.apply = [blur](LoadedImage& img, const ProgressFn&) { BlurImage(img.image16, blur); };
    } else if (option == "--noise") {
        NoiseSettings noise;
        // Set before parsing, so 1 is the seed the grain uses unless the parsed value replaces it.
        noise.seed = 1;
        if (!ParseNoiseSettings(value, noise, error)) return false;
        op.apply = [noise](LoadedImage& img, const ProgressFn&) {
            // The grain is built at apply time, at the size the image has after any earlier resize
            // or crop.
            const WorkImage8 grain = MakeNoiseImage(img.image16.width(), img.image16.height(), noise);
            ApplyNoise(img.image16, grain, noise);
        };
    } else if (option == "--light") {
        LightSettings light;
        if (!ParseLightSettings(value, light, error)) return false;
        op.apply = [light](LoadedImage& img, const ProgressFn& progress) {
            Progress p(progress, "Rendering 48-bit Result. Please Wait.");
            RenderLight(img.image16, light);
            // Progress is reported only once, after the render finishes.
            p.Update(1, 1);
        };
    } else if (option == "--saturation" || option == "--hue" || option == "--fill-light" ||
               option == "--auto-color") {
        // The quick edit box's kernels.
        QuickEditBatch batch;
        // The parsed batch is copied into the step and run whole on each image.
        if (!ParseQuickEditOption(option, value, batch, error)) return false;
        op.apply = [batch](LoadedImage& img, const ProgressFn&) { RunQuickEditBatch(batch, img.image16); };
    } else {
        // The one-click balances take no value. When the option matches nothing here either, false
        // is returned with no error.
        for (const BalanceOption& b : kBalanceOptions)
            if (option == b.option) {
                const BalanceCommand command = b.command;
                op.apply = [command](LoadedImage& img, const ProgressFn&) { ApplyBalance(img, command); };
                return true;
            }
        return false;
    }
    return true;
}

}  // namespace pv::cli
