// What the image readers fill and what readers and writers report.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "document/image.h"
#include "platform/sys/progress.h"

namespace pv::inline fileio {

// An application or comment marker of a JPEG file (APPn, COM), kept with the
// document that was opened from it so that saving writes it back.
struct JpegMarker {
    int code = 0;               // 0xE0..0xEF or 0xFE
    std::vector<uint8_t> data;  // payload without the length bytes
};

// What a file carried besides the pixels, written back on save by the
// formats that can hold it: the ICC colour profile, the EXIF block as a TIFF
// structure (from its "II*\0" or "MM\0*" header, without the "Exif\0\0"
// prefix) and the XMP packet. Empty when absent.
struct ImageMetadata {
    std::vector<uint8_t> icc;
    std::vector<uint8_t> exif;
    std::vector<uint8_t> xmp;
    // The IPTC-NAA records (as a JPEG's Photoshop block or a TIFF's IPTC tag holds them).
    std::vector<uint8_t> iptc;
    // The EXIF orientation a save writes (1 once the pixels were turned
    // upright); 0 keeps the tag as the file had it.
    int orientation = 0;
};

// A picture as a reader delivers it: both buffers filled (bottom-up BGR),
// the source depth (8 or 16), the resolution in dots per unit and, for JPEG,
// the markers to write back on save.
struct LoadedImage {
    WorkImage image16;
    WorkImage8 image8;
    int source_depth = 8;
    int resolution = 100;
    std::vector<JpegMarker> markers;

    ImageMetadata metadata;
    // How the stored pixels are to be shown (EXIF orientation 1..8; 1 is as
    // stored). ApplyOrientation turns the pixels and sets it back to 1.
    int orientation = 1;

    // Remarks for the log about what the reader changed (an alpha channel
    // composited over white, say).
    std::vector<std::string> notes;

    // Optional, set by the caller before reading: readers that decode the
    // 8-bit picture band by band call it on a helper thread for every finished
    // band (memory rows [first, last), both buffers filled), while decoding
    // goes on, so that work over the opened picture overlaps the decode. Every
    // row is announced exactly once; readers that do not stream never call it.
    std::function<void(const WorkImage8& image8, int first, int last)> onRowsReady;

    // Optional, set by the caller before reading: false when only image16 is
    // wanted (the batch tool never shows the picture). Readers then skip the
    // 8-bit copy where they can (JPEG decodes band by band straight into the
    // 16-bit picture, a 16-bit TIFF is not narrowed) and image8 comes back
    // empty. Ignored while onRowsReady is set.
    bool keep8 = true;

    // Empties the picture, keeping what the caller asked for (onRowsReady, keep8).
    void Reset() {
        auto hook = std::move(onRowsReady);
        const bool keep = keep8;
        *this = LoadedImage{};
        onRowsReady = std::move(hook);
        keep8 = keep;
    }
    bool Wants8() const { return keep8 || onRowsReady; }
};

// Outcome of a reader or writer: code 0 for success, a small positive code for
// a failure, with the caption and message the editor shows in its message box
// (and pictavio-cli prints).
struct FileStatus {
    int code = 0;
    std::string caption;
    std::string message;

    bool ok() const { return code == 0; }
    static FileStatus Ok() { return {}; }
    static FileStatus Fail(int code, std::string caption, std::string message) {
        return {code, std::move(caption), std::move(message)};
    }
};

}  // namespace pv::fileio
