/*
 * Provides the helpers the tests share: scratch folders made with mkdtemp and removed recursively
 * when the object dies, a folder for pictures saved for inspection, deterministic synthetic
 * pictures built from an integer hash, whole-file byte reads and writes, and ICC profiles
 * serialised through Little CMS. MakeTestImage8 is built from the eight_bit form of MakeTestImage.
 * Both profile builders pass their profile to SaveProfile, which serialises and then closes it, so
 * callers only ever hold bytes.
 */
#include "support/test_support.h"

#include <lcms2.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace pvtest {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pictavio-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, which is why it writes into the string's own
    // buffer; a failure throws instead of leaving path_ empty.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
}

std::string ShotPath(const std::string& name) {
    // The folder is chosen once per process, so later changes to the environment have no effect.
    static const std::string folder = [] {
        // Only an absolute path is honoured; an unset, empty or relative value falls back to a
        // temporary folder.
        if (const char* keep = std::getenv("PICTAVIO_TEST_SHOTS"); keep && keep[0] == '/') {
            std::error_code ec;
            std::filesystem::create_directories(keep, ec);
            return std::string(keep);
        }
        // A function-local static lives until program exit, when its destructor removes the
        // folder.
        static TempDir shots;  // removed at exit
        return shots.path().string();
    }();
    return folder + "/" + name;
}

// Mixes the bits with xor-shifts and multiplications so that neighbouring inputs give unrelated
// outputs.
static uint32_t Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

pv::WorkImage MakeTestImage(int width, int height, bool eight_bit, uint32_t seed) {
    pv::WorkImage img;
    img.Allocate(width, height);
    for (int y = 0; y < height; ++y) {
        uint16_t* row = img.Row(y);
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                // 64-bit products keep large sizes from overflowing; at the last column and row
                // the terms reach 40000 and 20000, so grad is at most 60000.
                uint32_t grad = uint32_t((uint64_t(x + 1) * 40000 / uint64_t(width) + uint64_t(y + 1) * 20000 / uint64_t(height)));
                // Adds up to 0x1fff of hash noise plus 0, 3000 or 6000 per channel, then wraps to
                // 16 bits: 60000 + 8191 + 6000 = 74191 wraps to 8655.
                uint32_t v = (grad + (Hash(seed * 7919u + uint32_t(y) * 131071u + uint32_t(x) * 3u + uint32_t(c)) & 0x1fff) + uint32_t(c) * 3000) & 0xffff;
                // Clearing the low byte means narrowing to 8 bits loses nothing.
                if (eight_bit) v &= 0xff00;
                row[3 * x + c] = uint16_t(v);
            }
        }
    }
    return img;
}

pv::WorkImage8 MakeTestImage8(int width, int height, uint32_t seed) {
    pv::WorkImage img = MakeTestImage(width, height, true, seed);
    pv::WorkImage8 out;
    pv::Narrow16To8(img, out);
    return out;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

namespace {

std::vector<uint8_t> SaveProfile(cmsHPROFILE p) {
    cmsUInt32Number n = 0;
    // The first call, with no buffer, only reports the size needed; the second fills the buffer.
    cmsSaveProfileToMem(p, nullptr, &n);
    std::vector<uint8_t> bytes(n);
    cmsSaveProfileToMem(p, bytes.data(), &n);
    cmsCloseProfile(p);
    return bytes;
}

}  // namespace

std::vector<uint8_t> SrgbProfileBytes() { return SaveProfile(cmsCreate_sRGBProfile()); }

std::vector<uint8_t> WideGamutProfileBytes() {
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    // One curve serves all three channels.
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    return SaveProfile(p);
}

}  // namespace pvtest
