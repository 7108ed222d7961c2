// Lossless quarter turns and mirror flips of the 16-bit WorkImage.
//
// Directions are as the user sees the picture. The buffer stores rows
// bottom-up (memory row 0 is the bottom row), which the kernels account for:
// a clockwise turn makes the left column of the picture its top row, whatever
// the memory order. Samples move as whole 16-bit values; nothing is rounded.
#pragma once

#include "document/image.h"

namespace pv::inline geometry {

// The kinds of the rotate/flip command, numbered as the command numbers them.
enum class RotateFlipKind : int {
    kRotate90Clockwise = 0,         // width and height exchanged; the left column becomes the top row
    kRotate90CounterClockwise = 1,  // width and height exchanged; the top row becomes the left column
    kRotate180 = 2,                 // pixel (x, y) moves to (W - 1 - x, H - 1 - y)
    kFlipVertical = 3,              // the top row becomes the bottom row
    kFlipHorizontal = 4,            // the left column becomes the right column
};

// Undo-step names of the kinds.
inline constexpr const char kUndoNameRotate90Clockwise[] = "Rotate 90 degrees clockwise";
inline constexpr const char kUndoNameRotate90CounterClockwise[] = "Rotate 90 degrees counter-clockwise";
inline constexpr const char kUndoNameRotate180[] = "Rotate 180 degrees";
inline constexpr const char kUndoNameFlipVertical[] = "Flip Vertical";
inline constexpr const char kUndoNameFlipHorizontal[] = "Flip Horizontal";

// The undo-step name of a kind ("" for a value outside the five kinds).
const char* RotateFlipUndoName(RotateFlipKind kind);

// True when the kind exchanges width and height.
inline bool RotateFlipSwapsSize(RotateFlipKind kind) {
    return kind == RotateFlipKind::kRotate90Clockwise || kind == RotateFlipKind::kRotate90CounterClockwise;
}

// Writes the turned or mirrored src into dst, which is (re)allocated to the
// resulting size when its size differs. The new buffer replaces dst only on
// success, so a failed allocation (ErrorTagString(alloc_tag)) leaves dst as it
// was. src and dst must be different images; an unknown kind or an empty
// source throws Tag::Parameter.
void RotateFlipImage(const WorkImage& src, RotateFlipKind kind, WorkImage& dst,
                     const ErrorTag& alloc_tag = ErrorTag(Tag::Allocation, "sPageMemory"));

// Turns or mirrors img itself. Flips and the half turn work in place; quarter
// turns build a new buffer of the exchanged size and replace img with it (on
// an allocation failure img is unchanged and ErrorTagString(alloc_tag) is
// thrown).
void RotateFlipImageInPlace(WorkImage& img, RotateFlipKind kind,
                            const ErrorTag& alloc_tag = ErrorTag(Tag::Allocation, "sPageMemory"));

// The quick edit's rotate buttons: a quarter turn of the picture while the
// panel stays open, no undo step of its own. The turn is made from `source`
// (the picture itself, or the backup the panel started from) and replaces
// `work`; `quarter_turns` counts the turns (+1 right, -1 left, kept in
// 0 .. 3). False when the memory could not be had: `work` and the count
// are unchanged and the caller shows kRotateLowMemoryText.
inline constexpr const char kRotateLowMemoryText[] = "There is not enough memory for this operation.  Memory is low.";
inline constexpr const char kRotateLowMemoryCaption[] = "Rotate Image";
bool QuickEditRotate(WorkImage& work, const WorkImage& source, bool right, int* quarter_turns);

}  // namespace pv::geometry
