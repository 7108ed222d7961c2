// Whole-file costs on a 24-megapixel picture: opening a JPEG into the
// document's buffers against libjpeg-turbo's bare decode, saving JPEG, and the
// 16-bit TIFF round trip.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "document/histograms.h"
#include "document/image.h"
#include "document/load_picture.h"
#include "fileio/jpeg.h"
#include "fileio/tiff.h"

namespace {

constexpr int kW = 6000, kH = 4000;

pv::WorkImage MakePhotoLike() {
    pv::WorkImage img;
    img.Allocate(kW, kH);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < kH; ++y) {
        uint16_t* row = img.Row(y);
        // Each row seeds its own xorshift state from its index, so rows share no state and the
        // picture comes out the same for any thread count. Using y + 1 avoids a zero seed for row
        // 0, a state that xorshift never leaves.
        uint32_t s = 2654435761u * uint32_t(y + 1);
        for (int x = 0; x < kW; ++x) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            // Smooth shading plus fine grain, as in a photograph.
            row[3 * x + 0] = uint16_t((x * 9 + y * 5 + (s & 0x7ff)) & 0xffff);
            row[3 * x + 1] = uint16_t((x * 7 + y * 11 + ((s >> 11) & 0x7ff)) & 0xffff);
            row[3 * x + 2] = uint16_t((40000 - x * 5 + y * 3 + ((s >> 22) & 0x3ff)) & 0xffff);
        }
    }
    return img;
}

struct Files {
    std::string dir, jpeg, tiff;
    pv::WorkImage image;
    Files() {
        // mkdtemp replaces the XXXXXX in tmpl in place and returns it. Assigning the result to dir
        // copies the name before tmpl goes out of scope.
        char tmpl[] = "/tmp/pictavio-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        jpeg = dir + "/photo.jpg";
        tiff = dir + "/photo.tif";
        image = MakePhotoLike();
        pv::WriteJpegFile(jpeg, image, 9, {}, 96);
        pv::WriteTiffFile(tiff, image);
    }
    // Runs at program exit and removes the directory, together with the out.jpg and out.tif files
    // the save benchmarks leave in it.
    ~Files() { std::filesystem::remove_all(dir); }
};

Files& TheFiles() {
    // The fixture is made on first use, which happens before the timed loop of the first benchmark
    // that asks for it, so writing the files is never timed.
    static Files f;
    return f;
}

// libjpeg-turbo decoding the file to a null sink, as `djpeg` does.
void BM_JpegBareDecode(benchmark::State& state) {
    const std::string& path = TheFiles().jpeg;
    // One reused row buffer: each scanline overwrites the last, so the picture is decoded but not
    // kept.
    std::vector<uint8_t> row(size_t(kW) * 3);
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr jerr;
        // The standard error manager ends the process on a fatal error, so a file that cannot be
        // decoded stops the whole run.
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_decompress(&cinfo);
        jpeg_stdio_src(&cinfo, f);
        jpeg_read_header(&cinfo, TRUE);
        // JCS_EXT_BGR is a libjpeg-turbo output space of three bytes a pixel, which is why a row
        // of kW x 3 bytes is enough.
        cinfo.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW r = row.data();
            jpeg_read_scanlines(&cinfo, &r, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        std::fclose(f);
        benchmark::DoNotOptimize(row.data());
    }
}
BENCHMARK(BM_JpegBareDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening a JPEG into the document: WorkImage, WorkImage8 and Histograms.
void BM_OpenJpegIntoDocument(benchmark::State& state) {
    const std::string& path = TheFiles().jpeg;
    for (auto _ : state) {
        // A fresh LoadedImage and Histograms are made each pass, so their allocation is part of
        // the measured open.
        pv::LoadedImage img;
        auto hist = std::make_unique<pv::Histograms>();
        pv::LoadPicture(path, false, img, *hist);
        benchmark::DoNotOptimize(hist.get());
    }
}
BENCHMARK(BM_OpenJpegIntoDocument)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveJpeg(benchmark::State& state) {
    Files& f = TheFiles();
    const std::string out = f.dir + "/out.jpg";
    // Each pass overwrites out.jpg with the same settings the fixture used for photo.jpg.
    for (auto _ : state) pv::WriteJpegFile(out, f.image, 9, {}, 96);
}
BENCHMARK(BM_SaveJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteTiff16(benchmark::State& state) {
    Files& f = TheFiles();
    const std::string out = f.dir + "/out.tif";
    for (auto _ : state) pv::WriteTiffFile(out, f.image);
}
BENCHMARK(BM_WriteTiff16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadTiff16(benchmark::State& state) {
    const std::string& path = TheFiles().tiff;
    for (auto _ : state) {
        pv::LoadedImage img;
        pv::ReadTiffFile(path, img);
        // Reads back the file the fixture wrote; DoNotOptimize on the 16-bit bytes keeps the read
        // from being discarded.
        benchmark::DoNotOptimize(img.image16.Bytes8());
    }
}
BENCHMARK(BM_ReadTiff16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
