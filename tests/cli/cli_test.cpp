// pictavio-cli as a user runs it: the real binary on real files.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>

#include "adjust/balance_recipes.h"
#include "adjust/basic_ops.h"
#include "cli/cli.h"
#include "fileio/bmp.h"
#include "fileio/jpeg.h"
#include "fileio/open_save.h"
#include "fileio/tiff.h"
#include "filters/dynamic_light.h"
#include "filters/sharpen_blur.h"
#include "geometry/border.h"
#include "geometry/crop.h"
#include <tiffio.h>
#include "support/test_support.h"

namespace pv {
namespace {

using pvtest::TempDir;

struct RunResult {
    int code;
    std::string err;
    std::string out;
};

// With a time limit (seconds), a run that hangs is killed and gives code 124.
RunResult RunCli(const std::string& args, const TempDir& dir, int timeLimit = 0) {
    // The binary is located through the PICTAVIO_BINARY_DIR macro, so the test starts the one the
    // build produced.
    const std::string bin = std::string(PICTAVIO_BINARY_DIR) + "/pictavio-cli";
    // Both streams are redirected to files in the test's temporary directory and read back after
    // the process ends; each run truncates the files of the run before it.
    const std::string err = dir.File("stderr.txt"), out = dir.File("stdout.txt");
    const std::string limit = timeLimit > 0 ? "timeout -s KILL " + std::to_string(timeLimit) + " " : "";
    // args is pasted into the shell command as it is, so callers wrap each path in single quotes
    // themselves; only the binary and the two redirect targets are quoted here. With a limit of 5
    // the command starts with "timeout -s KILL 5 ".
    std::string cmd = limit + "'" + bin + "' " + args + " >'" + out + "' 2>'" + err + "'";
    int status = std::system(cmd.c_str());
    RunResult r;
    // std::system returns a wait status. Only a normal exit yields its code; a run ended by a
    // signal is reported as -1, which matches none of the codes 0 to 3 the tests expect.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Reads a whole file into a string; a file that cannot be opened gives an empty string.
    auto slurp = [](const std::string& p) {
        std::ifstream f(p);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    r.err = slurp(err);
    r.out = slurp(out);
    return r;
}

// Loads a file through the program's own loader. A failure is recorded with EXPECT, not ASSERT, so
// the test goes on and the caller gets whatever img holds after the failed call.
LoadedImage Load(const std::string& path) {
    LoadedImage img;
    FileStatus st = LoadImageFile(path, false, img);
    EXPECT_TRUE(st.ok()) << path << ": " << st.message;
    return img;
}

// Value of sample c of the pixel the user sees at (x, y) from the top left.
uint16_t At(const WorkImage& im, int x, int y, int c) { return im.Row(im.height() - 1 - y)[3 * x + c]; }

// Each test gets a fresh temporary directory holding in.tif, a 37 x 23 test picture. The same
// picture stays in memory as source_ for pixel comparisons.
class CliRun : public ::testing::Test {
protected:
    void SetUp() override {
        source_ = pvtest::MakeTestImage(37, 23, false, 3);
        // ASSERT stops the test here if the input cannot be written, since the tests run the CLI
        // on this file.
        ASSERT_TRUE(WriteTiffFile(dir_.File("in.tif"), source_).ok());
    }
    TempDir dir_;
    WorkImage source_;
};

// --help must print usage on stdout with exit 0, and each malformed command line must exit with 1
// and name its problem on stderr.
TEST_F(CliRun, HelpAndUsageErrors) {
    RunResult r = RunCli("--help", dir_);
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("Usage: pictavio-cli"), std::string::npos);

    // Each case pairs a command line with a fragment that must appear in stderr. Only the fragment
    // is matched, so the wording around it may change.
    struct {
        const char* args;
        const char* says;
    } cases[] = {
        {"", "no input"},
        {"in.tif", "either -o"},
        {"in.tif -o a.gif", "must end in"},
        {"in.tif -j 0 -o a.png", "-j takes"},
        {"a.tif b.tif -o x.tif", "-o takes one input"},
        {"in.tif --quality 11 -o x.jpg", "--quality"},
        {"in.tif --rotate 45 -o x.jpg", "--rotate"},
        {"in.tif --resize 0x10 -o x.jpg", "--resize"},
        {"in.tif --resize 0% -o x.jpg", "--resize"},
        {"in.tif --flip sideways -o x.jpg", "--flip"},
        {"in.tif --frobnicate -o x.jpg", "unknown option"},
        {"in.tif --white-world-adobe-nomidtone -o x.jpg", "unknown option"},
        {"in.tif -o", "needs a value"},
        {"in.tif --crop 10x10 -o x.tif", "--crop"},
        {"in.tif --crop 0x10+0+0 -o x.tif", "--crop"},
        {"in.tif --crop 10x10+-1+0 -o x.tif", "--crop"},
        {"in.tif --border -3 -o x.tif", "--border"},
        {"in.tif --border 3,#ffff -o x.tif", "--border"},
        {"in.tif --border 3,#gg0000 -o x.tif", "--border"},
        {"in.tif --dpi 0 -o x.tif", "--dpi"},
    };
    for (const auto& c : cases) {
        r = RunCli(c.args, dir_);
        EXPECT_EQ(r.code, 1) << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << " -> " << r.err;
    }
}

// One run applies invert, then rotate, then flip. The expected value undoes all three through the
// indices, so a reordered or dropped step changes pixels. Comparing every sample with 65535 minus
// the source also shows the TIFF kept full 16-bit values.
TEST_F(CliRun, OperationsApplyInOrderAndTiffKeepsSixteenBits) {
    const std::string in = dir_.File("in.tif"), out = dir_.File("out.tif");
    RunResult r = RunCli("'" + in + "' --invert --rotate cw --flip horizontal -o '" + out + "'", dir_);
    ASSERT_EQ(r.code, 0) << r.err;
    LoadedImage got = Load(out);
    // A quarter turn swaps the sides: 37 x 23 becomes 23 x 37.
    ASSERT_EQ(got.image16.width(), source_.height());
    ASSERT_EQ(got.image16.height(), source_.width());
    // A source_depth of 16 shows the written TIFF kept 16 bits per sample.
    EXPECT_EQ(got.source_depth, 16);
    // Rotating clockwise then mirroring left-right is a transpose: (x, y) <- (y, x).
    for (int y = 0; y < got.image16.height(); ++y)
        for (int x = 0; x < got.image16.width(); ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(At(got.image16, x, y, c), 65535 - At(source_, y, x, c)) << x << "," << y;
}

// 50% of 40 x 30 gives 20 x 15 with no remainder, so each output pixel covers exactly one 2 x 2
// block of the source.
TEST_F(CliRun, ResizeByWholeFactorIsTheTruncatedBlockMean) {
    const std::string out = dir_.File("half.tif");
    WorkImage src = pvtest::MakeTestImage(40, 30, false, 9);
    ASSERT_TRUE(WriteTiffFile(dir_.File("even.tif"), src).ok());
    RunResult r = RunCli("'" + dir_.File("even.tif") + "' --resize 50% -o '" + out + "'", dir_);
    ASSERT_EQ(r.code, 0) << r.err;
    LoadedImage got = Load(out);
    ASSERT_EQ(got.image16.width(), 20);
    ASSERT_EQ(got.image16.height(), 15);
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 20; ++x)
            for (int c = 0; c < 3; ++c) {
                uint32_t sum = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) sum += At(src, 2 * x + dx, 2 * y + dy, c);
                // The division truncates: samples 10, 11, 12 and 13 sum to 46, and 46 / 4 must
                // give 11.
                ASSERT_EQ(At(got.image16, x, y, c), sum / 4) << x << "," << y << "," << c;
            }
    // An explicit WxH size is taken as given, even though 7 x 9 does not keep the source's 4:3
    // shape.
    r = RunCli("'" + dir_.File("even.tif") + "' --resize 7x9 -o '" + out + "'", dir_);
    ASSERT_EQ(r.code, 0) << r.err;
    got = Load(out);
    EXPECT_EQ(got.image16.width(), 7);
    EXPECT_EQ(got.image16.height(), 9);
}

TEST_F(CliRun, CropAndBorderGiveTheEditorsPixels) {
    const std::string in = dir_.File("in.tif"), out = dir_.File("cb.tif");
    RunResult r = RunCli("'" + in + "' --crop 20x11+4+7 --border 5,#10c0Fe -o '" + out + "'", dir_);
    ASSERT_EQ(r.code, 0) << r.err;
    WorkImage expected;
    // The expected picture comes from the editor's own crop and border functions, so the CLI must
    // reproduce their results byte for byte.
    CropImage(source_, CropRect{4, 7, 20, 11}, expected);
    AddBorderImage(expected, 5, Rgb8{0x10, 0xc0, 0xfe}, expected);
    LoadedImage got = Load(out);
    // The size is 20 + 2 x 5 = 30 wide and 11 + 2 x 5 = 21 high.
    ASSERT_EQ(got.image16.width(), 30);
    ASSERT_EQ(got.image16.height(), 21);
    // Bytes() spans the whole buffer, so every sample must match.
    EXPECT_EQ(std::memcmp(got.image16.Bytes8(), expected.Bytes8(), expected.Bytes()), 0);

    // White by default, as in the editor: 0xFF00 in every sample.
    r = RunCli("'" + in + "' --border 2 -o '" + out + "'", dir_);
    ASSERT_EQ(r.code, 0) << r.err;
    got = Load(out);
    // A border of 2 makes the picture 41 x 27, so (0, 0) is the top-left border pixel and (40, 26)
    // the bottom-right one.
    EXPECT_EQ(At(got.image16, 0, 0, 0), 0xFF00);
    EXPECT_EQ(At(got.image16, 40, 26, 2), 0xFF00);

    // A block that leaves the picture is refused with a clear message and no output.
    const std::string refused = dir_.File("refused.tif");
    // 10 + 30 = 40 columns exceed the picture's 37. A failure on a file gives code 2, unlike the 1
    // returned for bad arguments.
    r = RunCli("'" + in + "' --crop 30x10+10+0 -o '" + refused + "'", dir_);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("leaves the picture of 37 x 23 pixels"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(refused));
}

// --dpi must land in the file's own resolution fields. For JPEG they are read back through the
// loader, and for TIFF directly through libtiff.
TEST_F(CliRun, DpiIsWrittenIntoJpegAndTiff) {
    const std::string in = dir_.File("in.tif");
    // --resize runs in the same command, and the size checks below show it was applied before
    // saving.
    RunResult r = RunCli("'" + in + "' --resize 50% --dpi 240 -o '" + dir_.File("d.jpg") + "'", dir_);
    ASSERT_EQ(r.code, 0) << r.err;
    LoadedImage jpg = Load(dir_.File("d.jpg"));
    EXPECT_EQ(jpg.resolution, 240);
    // 37 x 50 / 100 = 18.5 and 50 / 100 x 23 = 11.5: halves to even.
    EXPECT_EQ(jpg.image16.width(), 18);
    EXPECT_EQ(jpg.image16.height(), 12);

    r = RunCli("'" + in + "' --dpi 300 -o '" + dir_.File("d.tif") + "'", dir_);
    ASSERT_EQ(r.code, 0) << r.err;
    // libtiff hands the resolution tags back as floats. The unit is read with
    // TIFFGetFieldDefaulted, so a file without the tag still yields a value to compare.
    TIFF* tif = TIFFOpen(dir_.File("d.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    float x = 0, y = 0;
    uint16_t unit = 0;
    EXPECT_TRUE(TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x));
    EXPECT_TRUE(TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y));
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    TIFFClose(tif);
    EXPECT_EQ(x, 300.0f);
    EXPECT_EQ(y, 300.0f);
    EXPECT_EQ(unit, RESUNIT_INCH);
}

// Grayscale JPEG output at low quality must keep the channels nearly equal. The BMP output shows
// the 8-bit path, and quality 0 must give a smaller file than quality 10.
TEST_F(CliRun, JpegAndBmpOutputsAndQuality) {
    const std::string in = dir_.File("in.tif");
    RunResult r = RunCli("'" + in + "' --grayscale --quality 10 -o '" + dir_.File("g.jpg") + "'", dir_);
    ASSERT_EQ(r.code, 0) << r.err;
    LoadedImage jpg = Load(dir_.File("g.jpg"));
    // Grayscale JPEG output is still loaded as 8-bit rows of three samples per pixel.
    ASSERT_EQ(jpg.image8.width(), 37);
    // Gray in, gray out: the three channels stay within JPEG rounding of each other.
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) {
            const uint8_t* p = jpg.image8.Row(y) + 3 * x;
            // Only red and blue are compared. The tolerance of 2 leaves room for the JPEG codec's
            // rounding.
            ASSERT_LE(std::abs(p[0] - p[2]), 2);
        }
    r = RunCli("'" + in + "' -o '" + dir_.File("o.bmp") + "'", dir_);
    ASSERT_EQ(r.code, 0) << r.err;
    LoadedImage bmp = Load(dir_.File("o.bmp"));
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(At(bmp.image16, x, y, c), At(source_, x, y, c) & 0xff00);
    const auto low = std::filesystem::file_size(dir_.File("g.jpg"));
    r = RunCli("'" + in + "' --grayscale --quality 0 -o '" + dir_.File("g0.jpg") + "'", dir_);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_LT(std::filesystem::file_size(dir_.File("g0.jpg")), low);
}

// Four inputs are given in out-dir mode, and three of them cannot be loaded. The good TIFF must
// still be converted, each bad input named on stderr, and the overall code set to 2.
TEST_F(CliRun, BadInputsDoNotStopTheOthersAndSetTheExitCode) {
    pvtest::WriteFileBytes(dir_.File("broken.jpg"), {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F'});
    pvtest::WriteFileBytes(dir_.File("empty.bmp"), {});
    const std::string out_dir = dir_.File("out");
    RunResult r = RunCli("'" + dir_.File("broken.jpg") + "' '" + dir_.File("in.tif") + "' '" +
                             dir_.File("missing.tif") + "' '" + dir_.File("empty.bmp") + "' --format bmp --out-dir '" +
                             out_dir + "'",
                         dir_);
    EXPECT_EQ(r.code, 2) << r.err;
    // --format bmp replaces each input's extension, so in.tif becomes in.bmp.
    EXPECT_TRUE(std::filesystem::exists(out_dir + "/in.bmp"));
    EXPECT_FALSE(std::filesystem::exists(out_dir + "/broken.bmp"));
    EXPECT_NE(r.err.find("broken.jpg"), std::string::npos);
    EXPECT_NE(r.err.find("missing.tif"), std::string::npos);
    EXPECT_NE(r.err.find("empty.bmp"), std::string::npos);
}

// A named pipe among the inputs is refused at once with the reason, and the
// inputs after it are still processed (it used to wait for a writer for ever).
TEST_F(CliRun, NamedPipeInputIsRefusedWithoutWaiting) {
    const std::string pipe = dir_.File("pipe.jpg");
    // mkfifo makes a pipe that no process writes to. The 60-second kill limit turns a blocking
    // open into a failed exit code instead of a stuck test run.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string out_dir = dir_.File("out");
    RunResult r = RunCli("'" + pipe + "' '" + dir_.File("in.tif") + "' --out-dir '" + out_dir + "'", dir_, 60);
    EXPECT_EQ(r.code, 2) << r.err;
    // The whole message is matched, including the quoted full path, so its wording is part of what
    // the test holds fixed.
    EXPECT_NE(r.err.find("pipe.jpg: Open File: File does not exist: \"" + pipe +
                         "\" cannot be opened as a picture: it is a named pipe, not a regular file."),
              std::string::npos)
        << r.err;
    // Without --format the output keeps the input's type, so in.tif is written as in.tif.
    EXPECT_TRUE(std::filesystem::exists(out_dir + "/in.tif"));
    EXPECT_FALSE(std::filesystem::exists(out_dir + "/pipe.jpg"));
}

TEST_F(CliRun, UnwritableOutputIsExitCodeThree) {
    // A path that runs through a file cannot be created, not even by root.
    for (const char* name : {"in.tif/x.jpg", "in.tif/x.tif", "in.tif/x.bmp"}) {
        RunResult r = RunCli("'" + dir_.File("in.tif") + "' -o '" + dir_.File(name) + "'", dir_);
        // Code 3 marks an output that cannot be written. It is checked for the JPEG, TIFF and BMP
        // writers, and below for an --out-dir that cannot be created.
        EXPECT_EQ(r.code, 3) << name << ": " << r.err;
    }
    RunResult r = RunCli("'" + dir_.File("in.tif") + "' --out-dir '" + dir_.File("in.tif/sub") + "'", dir_);
    EXPECT_EQ(r.code, 3) << r.err;
}

// A picture with a colour cast: a warm ramp over a hash pattern.
WorkImage CastPicture() {
    // Red is scaled to 70% and green to 85% with truncating conversion, and blue is left as it is.
    // A red sample of 40000 becomes 28000.
    WorkImage img = pvtest::MakeTestImage(61, 43, false, 5);
    for (int y = 0; y < img.height(); ++y) {
        uint16_t* p = img.Row(y);
        for (int x = 0; x < img.width(); ++x, p += 3) {
            p[0] = uint16_t(p[0] * 0.7);
            p[1] = uint16_t(p[1] * 0.85);
        }
    }
    return img;
}

// Compares two images of 16-bit RGB samples, 6 bytes per pixel, row by row. Only width x 6 bytes
// of each row take part, and the sizes must match first.
bool SamePixels(const WorkImage& a, const WorkImage& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.Row(y), b.Row(y), size_t(a.width()) * 6) != 0) return false;
    return true;
}

// Each balance option gives the pixels of the editor's command, in the order given.
TEST_F(CliRun, BalancesGiveTheEditorsPixels) {
    // cast is kept unchanged so each case can also check that its balance altered the picture.
    const WorkImage cast = CastPicture();
    const std::string in = dir_.File("cast.tif");
    ASSERT_TRUE(WriteTiffFile(in, cast).ok());
    // --white-world is listed with kQuickAutoBalance, so both options must give the same pixels.
    const struct {
        const char* option;
        BalanceCommand command;
    } cases[] = {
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
    for (const auto& c : cases) {
        const std::string out = dir_.File("balanced.tif");
        RunResult r = RunCli("'" + in + "' " + c.option + " -o '" + out + "'", dir_);
        ASSERT_EQ(r.code, 0) << c.option << ": " << r.err;
        LoadedImage got = Load(out);
        // The reference is the input reloaded from disk, so it starts from exactly the pixels the
        // CLI read. analysis is the scratch 8-bit image ComputeBalanceChange takes.
        LoadedImage want = Load(in);
        WorkImage8 analysis;
        ApplyBalanceChange(ComputeBalanceChange(c.command, want.image16, analysis), want.image16);
        EXPECT_TRUE(SamePixels(got.image16, want.image16)) << c.option;
        // A balance that left the picture unchanged would pass the first check trivially, so this
        // check requires a change.
        EXPECT_FALSE(SamePixels(got.image16, cast)) << c.option << " changed nothing";
    }
    // Balances measure the picture at their place in the pipeline.
    const std::string out = dir_.File("ordered.tif");
    // The balance comes after invert, so it must measure the inverted picture. The later
    // 180-degree turn is undone by reading want at (w-1-x, h-1-y); for this 61 x 43 picture, (0,
    // 0) is compared with (60, 42).
    RunResult r = RunCli("'" + in + "' --invert --quick-auto-balance --rotate 180 -o '" + out + "'", dir_);
    ASSERT_EQ(r.code, 0) << r.err;
    LoadedImage want = Load(in);
    InvertImage(want.image16);
    WorkImage8 analysis;
    ApplyBalanceChange(ComputeBalanceChange(BalanceCommand::kQuickAutoBalance, want.image16, analysis),
                       want.image16);
    LoadedImage got = Load(out);
    for (int y = 0; y < got.image16.height(); ++y)
        for (int x = 0; x < got.image16.width(); ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(At(got.image16, x, y, c),
                          At(want.image16, want.image16.width() - 1 - x, want.image16.height() - 1 - y, c));
    r = RunCli("--help", dir_);
    // Every balance option must also appear in the help text.
    for (const auto& c : cases) EXPECT_NE(r.out.find(c.option), std::string::npos) << c.option;
}

// The detail and light options give the pixels of the editor's kernels.
TEST_F(CliRun, DetailAndLightOptionsGiveTheEditorsPixels) {
    const WorkImage photo = pvtest::MakeTestImage(120, 90, false, 11);
    const std::string in = dir_.File("photo.tif");
    ASSERT_TRUE(WriteTiffFile(in, photo).ok());
    // Parses a --light argument with the same parser the CLI uses. A parse error fails the test,
    // and the settings are returned as the failed parse left them.
    auto light = [](const char* text) {
        LightSettings s;
        std::string error;
        EXPECT_TRUE(ParseLightSettings(text, s, error)) << error;
        return s;
    };
    // Each case pairs CLI arguments with the editor call they must reproduce. "--blur
    // 3,stronger,soft" maps to {3, true, true}, while "--blur 4" leaves both flags false.
    const struct {
        const char* args;
        std::function<void(WorkImage&)> editor;
    } cases[] = {
        {"--sharpen", [](WorkImage& w) { SharpenImage(w, OneClickSharpenSettings(OneClickSharpen::kSharpen)); }},
        {"--sharpen-more", [](WorkImage& w) { SharpenImage(w, OneClickSharpenSettings(OneClickSharpen::kStronger)); }},
        {"--sharpen-most",
         [](WorkImage& w) { SharpenImage(w, OneClickSharpenSettings(OneClickSharpen::kVeryStrong)); }},
        {"--blur 4", [](WorkImage& w) { BlurImage(w, {4, false, false}); }},
        {"--blur 3,stronger,soft", [](WorkImage& w) { BlurImage(w, {3, true, true}); }},
        {"--noise 40,soft,seed=77",
         [](WorkImage& w) {
             // The seed is fixed at 77 on both sides, so both build the same noise picture and an
             // exact comparison is possible. "soft" sets the third field.
             const NoiseSettings n{40, false, true, 77};
             ApplyNoise(w, MakeNoiseImage(w.width(), w.height(), n), n);
         }},
        {"--light shadows=150,highlights=120,contrast=40,mode=normal",
         [&](WorkImage& w) { RenderLight(w, light("shadows=150,highlights=120,contrast=40,mode=normal")); }},
    };
    for (const auto& c : cases) {
        const std::string out = dir_.File("out.tif");
        RunResult r = RunCli("'" + in + "' " + c.args + " -o '" + out + "'", dir_);
        ASSERT_EQ(r.code, 0) << c.args << ": " << r.err;
        LoadedImage got = Load(out);
        LoadedImage want = Load(in);
        // The editor call runs on the reloaded input, so both sides start from the same 16-bit
        // pixels.
        c.editor(want.image16);
        EXPECT_TRUE(SamePixels(got.image16, want.image16)) << c.args;
        EXPECT_FALSE(SamePixels(got.image16, photo)) << c.args << " changed nothing";
    }
    // A value that does not parse, values out of range and an unknown --light key must each end
    // the run as a usage error with a message.
    for (const char* bad : {"--blur x", "--noise 101", "--light shadows=999", "--light bogus=1"}) {
        RunResult r = RunCli("'" + in + "' " + std::string(bad) + " -o '" + dir_.File("bad.tif") + "'", dir_);
        EXPECT_EQ(r.code, cli::kExitUsage) << bad;
        EXPECT_FALSE(r.err.empty()) << bad;
    }
}

// Covers lossless 16-bit PNG output, EXIF orientation on load, and -j runs with a failing input
// among good ones.
TEST_F(CliRun, NewFormatsOrientationAndParallelJobs) {
    // A 16-bit source written as PNG keeps every sample.
    RunResult r = RunCli("'" + dir_.File("in.tif") + "' -o '" + dir_.File("out.png") + "'", dir_);
    ASSERT_EQ(r.code, 0) << r.err;
    LoadedImage png = Load(dir_.File("out.png"));
    EXPECT_EQ(png.source_depth, 16);
    // The byte counts are checked first, so memcmp cannot read past either buffer.
    ASSERT_EQ(png.image16.Bytes(), source_.Bytes());
    EXPECT_EQ(std::memcmp(png.image16.Bytes8(), source_.Bytes8(), source_.Bytes()), 0);

    // A JPEG whose EXIF says "turn 90 degrees clockwise" comes out upright,
    // or as stored with --no-auto-orient.
    JpegMarker exif{0xE1, {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0,
                           6, 0, 0, 0, 0, 0, 0, 0}};
    // The 37 x 23 source is written as a JPEG with the EXIF marker attached. Auto-orient must turn
    // it to 23 wide, and --no-auto-orient must keep it 37 wide.
    ASSERT_TRUE(WriteJpegFile(dir_.File("phone.jpg"), source_, 9, {exif}, 72).ok());
    r = RunCli("'" + dir_.File("phone.jpg") + "' -o '" + dir_.File("upright.tif") + "'", dir_);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Load(dir_.File("upright.tif")).image16.width(), 23);
    r = RunCli("'" + dir_.File("phone.jpg") + "' --no-auto-orient -o '" + dir_.File("stored.tif") + "'", dir_);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Load(dir_.File("stored.tif")).image16.width(), 37);

    // Several files at once: the same results and the same exit code rules.
    for (const char* name : {"a.tif", "b.tif", "c.tif"}) std::filesystem::copy_file(dir_.File("in.tif"), dir_.File(name));
    pvtest::WriteFileBytes(dir_.File("bad.png"), {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0});
    // With -j 2, bad.png must fail on its own while a, b and c are still written as PNG. The exit
    // code is still 2.
    r = RunCli("-j 2 '" + dir_.File("a.tif") + "' '" + dir_.File("bad.png") + "' '" + dir_.File("b.tif") + "' '" +
                   dir_.File("c.tif") + "' --invert --format png --out-dir '" + dir_.File("par") + "'",
               dir_);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("bad.png"), std::string::npos);
    for (const char* name : {"a.png", "b.png", "c.png"}) {
        LoadedImage out = Load(dir_.File(std::string("par/") + name));
        // One sample per output is enough to see that --invert ran: green at (3, 4) must equal
        // 65535 minus the source's.
        EXPECT_EQ(At(out.image16, 3, 4, 1), 65535 - At(source_, 3, 4, 1)) << name;
    }
}

// ParseArguments takes the arguments without a program name. In --out-dir mode, OutputPathFor
// keeps the base name and lowercases the extension. It turns .tiff into .tif, keeps jpg, bmp and
// png, and maps .nef and .HEIC to .tif.
TEST(CliArguments, OutputNamesInOutDirMode) {
    cli::Options o;
    std::string err;
    ASSERT_TRUE(cli::ParseArguments({"a/photo.JPG", "b/scan.tiff", "c/x.nef", "d/y.bmp", "--out-dir", "o"}, o, err))
        << err;
    EXPECT_EQ(cli::OutputPathFor(o, "a/photo.JPG"), "o/photo.jpg");
    EXPECT_EQ(cli::OutputPathFor(o, "b/scan.tiff"), "o/scan.tif");
    EXPECT_EQ(cli::OutputPathFor(o, "c/x.nef"), "o/x.tif");
    EXPECT_EQ(cli::OutputPathFor(o, "d/y.bmp"), "o/y.bmp");
    // e/z.png was not among the parsed inputs, so the name is derived from the given path alone.
    EXPECT_EQ(cli::OutputPathFor(o, "e/z.png"), "o/z.png");
    EXPECT_EQ(cli::OutputPathFor(o, "e/phone.HEIC"), "o/phone.tif");
    // A set format overrides the per-input choice of extension.
    o.format = "jpg";
    EXPECT_EQ(cli::OutputPathFor(o, "b/scan.tiff"), "o/scan.jpg");
}

}  // namespace
}  // namespace pv
