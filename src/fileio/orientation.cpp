/*
 * Turns a loaded picture upright from its EXIF orientation code, and describes each code in words.
 * ApplyOrientation turns the 16-bit buffer, rebuilds the 8-bit one from it, then sets both
 * orientation fields to 1.
 */
#include "fileio/orientation.h"

#include "geometry/rotate_flip.h"

namespace pv::inline fileio {

void ApplyOrientation(LoadedImage& img) {
    using K = RotateFlipKind;
    const int o = img.orientation;
    // An unknown code or an empty picture counts as upright: only img.orientation is reset to 1.
    if (o < 2 || o > 8 || img.image16.empty()) {
        img.orientation = 1;
        return;
    }
    // First step and an optional second one.
    K first = K::kFlipHorizontal;
    bool second = false;
    K then = K::kFlipHorizontal;
    switch (o) {
        case 2: first = K::kFlipHorizontal; break;
        case 3: first = K::kRotate180; break;
        case 4: first = K::kFlipVertical; break;
        // Codes 5 and 7 pair a quarter turn with a mirror; 5 is a clockwise quarter turn, then a
        // left-to-right mirror done in place.
        case 5: first = K::kRotate90Clockwise; second = true; then = K::kFlipHorizontal; break;
        case 6: first = K::kRotate90Clockwise; break;
        case 7: first = K::kRotate90Clockwise; second = true; then = K::kFlipVertical; break;
        case 8: first = K::kRotate90CounterClockwise; break;
    }
    // The turn goes into its own buffer, so image16 is replaced only once the turn has succeeded.
    WorkImage turned;
    RotateFlipImage(img.image16, first, turned, ErrorTag(Tag::Allocation));
    if (second) RotateFlipImageInPlace(turned, then, ErrorTag(Tag::Allocation));
    img.image16 = std::move(turned);
    // The 8-bit copy is rebuilt from the turned pixels, so both buffers share the new width and
    // height.
    if (!img.image8.empty() || img.Wants8()) {
        WorkImage8 narrow;
        narrow.Allocate(img.image16.width(), img.image16.height(), ErrorTag(Tag::Allocation), false);
        Narrow16To8(img.image16, narrow);
        img.image8 = std::move(narrow);
    }
    img.orientation = 1;
    img.metadata.orientation = 1;
}

const char* OrientationDescription(int orientation) {
    switch (orientation) {
        case 2: return "mirrored left to right";
        case 3: return "turned 180 degrees";
        case 4: return "mirrored top to bottom";
        case 5: return "turned 90 degrees clockwise and mirrored left to right";
        case 6: return "turned 90 degrees clockwise";
        case 7: return "turned 90 degrees clockwise and mirrored top to bottom";
        case 8: return "turned 90 degrees counter-clockwise";
        default: return "left as stored";
    }
}

}  // namespace pv::fileio
