// pictavio-cli: the engine without windows, for scripts and servers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "fileio/image_file.h"

namespace pv::cli {

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 1;
inline constexpr int kExitUnreadable = 2;
inline constexpr int kExitUnwritable = 3;

// One step of the pipeline, applied in the order given on the command line.
struct Operation {
    std::string name;                                // as written: "--invert", "--resize 50%"
    std::function<void(LoadedImage&, const ProgressFn&)> apply;  // throws ErrorTagString on failure
    // Each pixel's result depends on that pixel alone (the same on any band of rows).
    bool pointwise = false;
};

struct Options {
    std::vector<std::string> inputs;
    std::string output;      // -o
    std::string out_dir;      // --out-dir
    std::string format;      // --format (with --out-dir): jpg, tif, bmp, png or webp
    int quality = 9;         // --quality 0..10, the editor's setting
    bool quiet = false;
    bool auto_orient = true;  // --no-auto-orient clears it
    int jobs = 1;            // -j N: files processed at once
    bool help = false;
    std::vector<Operation> operations;
};

// Parses argv (without argv[0]). On a usage error returns false and sets `error`.
bool ParseArguments(const std::vector<std::string>& args, Options& options, std::string& error);

// Builds the operation for an option taking `value` (or none); false when the
// option is not an operation, `error` set when it is one but the value is bad.
bool MakeOperation(const std::string& option, const std::string& value, Operation& op, std::string& error,
                   bool& takesValue);

// True when `option` names an operation that needs a value.
bool OperationTakesValue(const std::string& option);

// The output path for `input` in --out-dir mode.
std::string OutputPathFor(const Options& options, const std::string& input);

// Writes `image` to `path`, choosing the writer by the extension.
FileStatus SaveByExtension(const std::string& path, const LoadedImage& image, int quality, const ProgressFn& progress);

std::string HelpText();

int Main(int argc, char** argv);

}  // namespace pv::cli
