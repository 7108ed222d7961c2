// The operations pictavio-cli applies, each the same kernel the editor runs.
#include <cmath>
#include <cstdlib>

#include "adjust/balance_recipes.h"
#include "adjust/basic_ops.h"
#include "cli/cli.h"
#include "filters/dynamic_light.h"
#include "filters/sharpen_blur.h"
#include "geometry/resample.h"
#include "geometry/rotate_flip.h"

namespace pv::cli {
namespace {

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
    WorkImage8 analysis;
    const BalanceChange change = ComputeBalanceChange(command, img.image16, analysis);
    ApplyBalanceChange(change, img.image16);
}

void ApplyRotateFlip(LoadedImage& img, RotateFlipKind kind) { RotateFlipImageInPlace(img.image16, kind); }

void ApplyResize(LoadedImage& img, long long w, long long h, double percent) {
    if (percent > 0) {
        w = std::max<long long>(1, (long long)std::floor(img.image16.width() * percent / 100.0 + 1e-9));
        h = std::max<long long>(1, (long long)std::floor(img.image16.height() * percent / 100.0 + 1e-9));
    }
    if (!ResampleSizeValid(int(w), int(h)))
        throw ErrorTagString("[kerr_allocation]<The new size " + std::to_string(w) + "x" + std::to_string(h) +
                             " is larger than the editor can hold.>");
    WorkImage out;
    ResampleAreaAverage(img.image16, int(w), int(h), out);
    img.image16 = std::move(out);
}

}  // namespace

bool OperationTakesValue(const std::string& option) {
    return option == "--resize" || option == "--rotate" || option == "--flip" || option == "--blur" ||
           option == "--noise" || option == "--light";
}

bool MakeOperation(const std::string& option, const std::string& value, Operation& op, std::string& error,
                   bool& takesValue) {
    takesValue = OperationTakesValue(option);
    op.name = takesValue ? option + " " + value : option;
    if (option == "--invert") {
        op.apply = [](LoadedImage& img, const ProgressFn&) { InvertImage(img.image16); };
    } else if (option == "--grayscale") {
        op.apply = [](LoadedImage& img, const ProgressFn&) { ConvertToGrayscale(img.image16); };
    } else if (option == "--local-normalize") {
        op.apply = [](LoadedImage& img, const ProgressFn& progress) {
            WorkImage backup;
            CopyWorkImage(img.image16, backup);
            Progress p(progress, "Local Normalization. Please Wait.");
            LocalNormalization(backup, img.image16, [&](int done, int total) { p.Update(uint64_t(done), uint64_t(total)); });
        };
    } else if (option == "--rotate") {
        RotateFlipKind kind;
        if (value == "cw" || value == "90") kind = RotateFlipKind::kRotate90Clockwise;
        else if (value == "ccw" || value == "-90" || value == "270") kind = RotateFlipKind::kRotate90CounterClockwise;
        else if (value == "180") kind = RotateFlipKind::kRotate180;
        else {
            error = "--rotate takes cw, ccw or 180";
            return false;
        }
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
    } else if (option == "--resize") {
        long long w = 0, h = 0;
        double percent = 0;
        const size_t x = value.find_first_of("xX");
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
        noise.seed = 1;
        if (!ParseNoiseSettings(value, noise, error)) return false;
        op.apply = [noise](LoadedImage& img, const ProgressFn&) {
            const WorkImage8 grain = MakeNoiseImage(img.image16.width(), img.image16.height(), noise);
            ApplyNoise(img.image16, grain, noise);
        };
    } else if (option == "--light") {
        LightSettings light;
        if (!ParseLightSettings(value, light, error)) return false;
        op.apply = [light](LoadedImage& img, const ProgressFn& progress) {
            Progress p(progress, "Rendering 48-bit Result. Please Wait.");
            RenderLight(img.image16, light);
            p.Update(1, 1);
        };
    } else {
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
