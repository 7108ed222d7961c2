// Helpers shared by the test programs: scratch folders and synthetic pictures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "document/image.h"

namespace pvtest {

// A fresh folder under the system temp folder, removed when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Where a test writes a picture for people to look at: a folder of the test
// run's own (made on first use, removed when the program ends), or the
// folder PICTAVIO_TEST_SHOTS names, which is kept.
std::string ShotPath(const std::string& name);

// A deterministic 16-bit test picture: smooth gradients plus a hash pattern so
// that every sample differs from its neighbours. Low bytes are 0 when eight_bit.
pv::WorkImage MakeTestImage(int width, int height, bool eight_bit = false, uint32_t seed = 1);
// The same picture in 8 bits (high bytes of MakeTestImage).
pv::WorkImage8 MakeTestImage8(int width, int height, uint32_t seed = 1);

// ICC profiles made by Little CMS: sRGB, and a wider RGB space (the common
// wide-gamut working space's primaries, gamma 2.2).
std::vector<uint8_t> SrgbProfileBytes();
std::vector<uint8_t> WideGamutProfileBytes();

std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace pvtest
