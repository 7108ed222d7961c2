// The pixel work of the retouching brushes: dodge and burn, clone and erase
// and the undo brush. Each brush paints a StrengthMask (masks/brush_engine.h);
// these functions turn the mask into a preview of the visible area and into
// the change of the whole 16-bit picture. Every mix of two 16-bit samples
// goes through BlendWeighted (masks/blend.h), so a weight of 0 leaves a
// sample exactly as it was.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "document/image.h"
#include "document/view_state.h"

namespace pv::inline masks {

// ---- dodge and burn ------------------------------------------------------------

enum DodgeAction : int { kDodgeBrighten = 0, kDodgeDarken = 1, kDodgeHighlight = 3 };
enum DodgeRange : int { kRangeLows = 0, kRangeMidtones = 1, kRangeHighs = 2 };
enum DodgeCurve : int { kCurveHighlight = 0, kCurveNormal = 1, kCurveSoft = 2 };

struct DodgeBurnSettings {
    int action = kDodgeBrighten;
    int brighten_range = kRangeHighs;  // Brighten and Highlight
    int darken_range = kRangeLows;     // Darken
    int brighten_curve = kCurveNormal;
    int darken_curve = kCurveNormal;
    bool operator==(const DodgeBurnSettings&) const = default;
};

// Row k (the high byte of a pixel's weight) maps an 8-bit value to its new
// value; row 0 is the identity.
using DodgeBurnTable = std::array<std::array<uint8_t, 256>, 256>;

// The smooth bulge of the diagonal, strongest in the midtones, of amplitude
// b (positive lifts). Points that fall outside the 256 entries are left
// out, so any amplitude is safe.
std::array<uint8_t, 256> BumpCurve(double b);
void BuildDodgeBurnTable(const DodgeBurnSettings& s, DodgeBurnTable& t);

// Writes the painted curve into the picture: each of the six bytes of a
// pixel with weight high byte k becomes t[k][byte]. Pixels of weight below
// 256 are left alone (row 0 is the identity).
void CommitDodgeBurn(WorkImage& w, const uint16_t* strength, const DodgeBurnTable& t);

// ---- previews of the visible area ------------------------------------------------
// Each fills the display pixels of `shown` that the view shows (its column
// and row tables map display pixels to picture pixels) from the picture `w`
// and the weights.

void PreviewDodgeBurn(const WorkImage& w, const uint16_t* strength, const DodgeBurnTable& t, const ViewState& v,
                      DisplayImage& shown);
// The clone: t = high byte of the weight; t = 0 shows the picture, else
// P[t][source] + P[255 - t][target] with the source at the offset; a
// source outside the picture shows the target.
void PreviewClone(const WorkImage& w, const uint16_t* strength, int dx, int dy, const ViewState& v,
                  DisplayImage& shown);
// The undo brush: P[m][undo] + Q[m][current], m the high byte of the weight.
void PreviewUndoBrush(const WorkImage& current, const WorkImage& undo, const uint16_t* strength, const ViewState& v,
                      DisplayImage& shown);
// A picture shown plainly (its high bytes) through the view.
void PreviewPlain(const WorkImage& w, const ViewState& v, DisplayImage& shown);

// ---- clone -----------------------------------------------------------------------------

// Writes the clone strokes into the picture: each pixel with weight m > 0
// becomes BlendWeighted(current, source, m), the source being the pixel at
// (x + dx, y + dy) as the picture was before this apply (rows in WorkImage
// order). Pixels whose source lies outside the picture stay as they are.
// `scratch` receives one channel at a time (width x height samples);
// failure to allocate it throws Tag::Allocation with nothing changed.
void ApplyClone(WorkImage& w, const uint16_t* strength, int dx, int dy, std::vector<uint16_t>& scratch);

// ---- undo brush ------------------------------------------------------------------------

// Every sample becomes BlendWeighted(current, undo, m): the undo picture
// where the weight is full, the current one where it is 0.
void ApplyUndoBrush(WorkImage& current, const WorkImage& undo, const uint16_t* strength);

}  // namespace pv::masks
