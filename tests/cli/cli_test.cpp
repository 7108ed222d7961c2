// pictavio-cli as a user runs it: the real binary on real files.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "adjust/balance_recipes.h"
#include "adjust/basic_ops.h"
#include "cli/cli.h"
#include "fileio/bmp.h"
#include "fileio/jpeg.h"
#include "fileio/open_save.h"
#include "fileio/tiff.h"
#include "support/test_support.h"

namespace pv {
namespace {

using pvtest::TempDir;

struct RunResult {
    int code;
    std::string err;
    std::string out;
};

RunResult RunCli(const std::string& args, const TempDir& dir) {
    const std::string bin = std::string(PICTAVIO_BINARY_DIR) + "/pictavio-cli";
    const std::string err = dir.File("stderr.txt"), out = dir.File("stdout.txt");
    std::string cmd = "'" + bin + "' " + args + " >'" + out + "' 2>'" + err + "'";
    int status = std::system(cmd.c_str());
    RunResult r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    auto slurp = [](const std::string& p) {
        std::ifstream f(p);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    r.err = slurp(err);
    r.out = slurp(out);
    return r;
}

LoadedImage Load(const std::string& path) {
    LoadedImage img;
    FileStatus st = LoadImageFile(path, false, img);
    EXPECT_TRUE(st.ok()) << path << ": " << st.message;
    return img;
}

// Value of sample c of the pixel the user sees at (x, y) from the top left.
uint16_t At(const WorkImage& im, int x, int y, int c) { return im.Row(im.height() - 1 - y)[3 * x + c]; }

class CliRun : public ::testing::Test {
protected:
    void SetUp() override {
        source_ = pvtest::MakeTestImage(37, 23, false, 3);
        ASSERT_TRUE(WriteTiffFile(dir_.File("in.tif"), source_).ok());
    }
    TempDir dir_;
    WorkImage source_;
};

TEST_F(CliRun, HelpAndUsageErrors) {
    RunResult r = RunCli("--help", dir_);
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("Usage: pictavio-cli"), std::string::npos);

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
    };
    for (const auto& c : cases) {
        r = RunCli(c.args, dir_);
        EXPECT_EQ(r.code, 1) << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << " -> " << r.err;
    }
}

TEST_F(CliRun, OperationsApplyInOrderAndTiffKeepsSixteenBits) {
    const std::string in = dir_.File("in.tif"), out = dir_.File("out.tif");
    RunResult r = RunCli("'" + in + "' --invert --rotate cw --flip horizontal -o '" + out + "'", dir_);
    ASSERT_EQ(r.code, 0) << r.err;
    LoadedImage got = Load(out);
    ASSERT_EQ(got.image16.width(), source_.height());
    ASSERT_EQ(got.image16.height(), source_.width());
    EXPECT_EQ(got.sourceDepth, 16);
    // Rotating clockwise then mirroring left-right is a transpose: (x, y) <- (y, x).
    for (int y = 0; y < got.image16.height(); ++y)
        for (int x = 0; x < got.image16.width(); ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(At(got.image16, x, y, c), 65535 - At(source_, y, x, c)) << x << "," << y;
}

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
                ASSERT_EQ(At(got.image16, x, y, c), sum / 4) << x << "," << y << "," << c;
            }
    r = RunCli("'" + dir_.File("even.tif") + "' --resize 7x9 -o '" + out + "'", dir_);
    ASSERT_EQ(r.code, 0) << r.err;
    got = Load(out);
    EXPECT_EQ(got.image16.width(), 7);
    EXPECT_EQ(got.image16.height(), 9);
}

TEST_F(CliRun, JpegAndBmpOutputsAndQuality) {
    const std::string in = dir_.File("in.tif");
    RunResult r = RunCli("'" + in + "' --grayscale --quality 10 -o '" + dir_.File("g.jpg") + "'", dir_);
    ASSERT_EQ(r.code, 0) << r.err;
    LoadedImage jpg = Load(dir_.File("g.jpg"));
    ASSERT_EQ(jpg.image8.width(), 37);
    // Gray in, gray out: the three channels stay within JPEG rounding of each other.
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) {
            const uint8_t* p = jpg.image8.Row(y) + 3 * x;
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

TEST_F(CliRun, BadInputsDoNotStopTheOthersAndSetTheExitCode) {
    pvtest::WriteFileBytes(dir_.File("broken.jpg"), {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F'});
    pvtest::WriteFileBytes(dir_.File("empty.bmp"), {});
    const std::string outDir = dir_.File("out");
    RunResult r = RunCli("'" + dir_.File("broken.jpg") + "' '" + dir_.File("in.tif") + "' '" +
                             dir_.File("missing.tif") + "' '" + dir_.File("empty.bmp") + "' --format bmp --out-dir '" +
                             outDir + "'",
                         dir_);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_TRUE(std::filesystem::exists(outDir + "/in.bmp"));
    EXPECT_FALSE(std::filesystem::exists(outDir + "/broken.bmp"));
    EXPECT_NE(r.err.find("broken.jpg"), std::string::npos);
    EXPECT_NE(r.err.find("missing.tif"), std::string::npos);
    EXPECT_NE(r.err.find("empty.bmp"), std::string::npos);
}

TEST_F(CliRun, UnwritableOutputIsExitCodeThree) {
    // A path that runs through a file cannot be created, not even by root.
    for (const char* name : {"in.tif/x.jpg", "in.tif/x.tif", "in.tif/x.bmp"}) {
        RunResult r = RunCli("'" + dir_.File("in.tif") + "' -o '" + dir_.File(name) + "'", dir_);
        EXPECT_EQ(r.code, 3) << name << ": " << r.err;
    }
    RunResult r = RunCli("'" + dir_.File("in.tif") + "' --out-dir '" + dir_.File("in.tif/sub") + "'", dir_);
    EXPECT_EQ(r.code, 3) << r.err;
}

// A picture with a colour cast: a warm ramp over a hash pattern.
WorkImage CastPicture() {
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

bool SamePixels(const WorkImage& a, const WorkImage& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.Row(y), b.Row(y), size_t(a.width()) * 6) != 0) return false;
    return true;
}

// Each balance option gives the pixels of the editor's command, in the order given.
TEST_F(CliRun, BalancesGiveTheEditorsPixels) {
    const WorkImage cast = CastPicture();
    const std::string in = dir_.File("cast.tif");
    ASSERT_TRUE(WriteTiffFile(in, cast).ok());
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
        LoadedImage want = Load(in);
        WorkImage8 analysis;
        ApplyBalanceChange(ComputeBalanceChange(c.command, want.image16, analysis), want.image16);
        EXPECT_TRUE(SamePixels(got.image16, want.image16)) << c.option;
        EXPECT_FALSE(SamePixels(got.image16, cast)) << c.option << " changed nothing";
    }
    // Balances measure the picture at their place in the pipeline.
    const std::string out = dir_.File("ordered.tif");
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
    for (const auto& c : cases) EXPECT_NE(r.out.find(c.option), std::string::npos) << c.option;
}

TEST_F(CliRun, NewFormatsOrientationAndParallelJobs) {
    // A 16-bit source written as PNG keeps every sample.
    RunResult r = RunCli("'" + dir_.File("in.tif") + "' -o '" + dir_.File("out.png") + "'", dir_);
    ASSERT_EQ(r.code, 0) << r.err;
    LoadedImage png = Load(dir_.File("out.png"));
    EXPECT_EQ(png.sourceDepth, 16);
    ASSERT_EQ(png.image16.Bytes(), source_.Bytes());
    EXPECT_EQ(std::memcmp(png.image16.Bytes8(), source_.Bytes8(), source_.Bytes()), 0);

    // A JPEG whose EXIF says "turn 90 degrees clockwise" comes out upright,
    // or as stored with --no-auto-orient.
    JpegMarker exif{0xE1, {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0,
                           6, 0, 0, 0, 0, 0, 0, 0}};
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
    r = RunCli("-j 2 '" + dir_.File("a.tif") + "' '" + dir_.File("bad.png") + "' '" + dir_.File("b.tif") + "' '" +
                   dir_.File("c.tif") + "' --invert --format png --out-dir '" + dir_.File("par") + "'",
               dir_);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("bad.png"), std::string::npos);
    for (const char* name : {"a.png", "b.png", "c.png"}) {
        LoadedImage out = Load(dir_.File(std::string("par/") + name));
        EXPECT_EQ(At(out.image16, 3, 4, 1), 65535 - At(source_, 3, 4, 1)) << name;
    }
}

TEST(CliArguments, OutputNamesInOutDirMode) {
    cli::Options o;
    std::string err;
    ASSERT_TRUE(cli::ParseArguments({"a/photo.JPG", "b/scan.tiff", "c/x.nef", "d/y.bmp", "--out-dir", "o"}, o, err))
        << err;
    EXPECT_EQ(cli::OutputPathFor(o, "a/photo.JPG"), "o/photo.jpg");
    EXPECT_EQ(cli::OutputPathFor(o, "b/scan.tiff"), "o/scan.tif");
    EXPECT_EQ(cli::OutputPathFor(o, "c/x.nef"), "o/x.tif");
    EXPECT_EQ(cli::OutputPathFor(o, "d/y.bmp"), "o/y.bmp");
    EXPECT_EQ(cli::OutputPathFor(o, "e/z.png"), "o/z.png");
    EXPECT_EQ(cli::OutputPathFor(o, "e/phone.HEIC"), "o/phone.tif");
    o.format = "jpg";
    EXPECT_EQ(cli::OutputPathFor(o, "b/scan.tiff"), "o/scan.jpg");
}

}  // namespace
}  // namespace pv
