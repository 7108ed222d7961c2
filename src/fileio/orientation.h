// Turning a picture upright by its EXIF orientation.
#pragma once

#include "fileio/image_file.h"

namespace pv::inline fileio {

// The user's choice for pictures whose EXIF orientation is not 1.
enum class AutoOrient : int { Apply = 0, Ask = 1, Ignore = 2 };

// Turns and mirrors both buffers of `img` as its orientation (1..8) says,
// so that the pixels are as a viewer shows them; then the orientation is 1
// and a save writes the orientation tag as 1 (top-left), so no viewer turns
// the saved pixels again. Nothing happens for orientation 1. Throws
// ErrorTagString when the memory for a quarter turn cannot be had (the
// picture is then unchanged).
void ApplyOrientation(LoadedImage& img);

// "Rotate 90 degrees clockwise" and so on: what ApplyOrientation does for
// the orientation, for the question asked before it.
const char* OrientationDescription(int orientation);

}  // namespace pv::fileio
