/*
 * Builds the hover-tip tables that pair each named control of the mask windows with its help text,
 * in the form SetControlTips takes. The brush editor's table changes the text of its dual-purpose
 * controls by brush kind. The advanced table adds per-row tips whose text depends on the colour
 * model, the slider mode and the component each row shows. Texts shared by several windows are
 * kept once in the anonymous namespace.
 */
#include "app/panels/mask_tips.h"

#include <string>

namespace pv::app {

namespace {

// These texts are shared by the Draw Mask and Advanced tables, which both offer the same
// navigation, show, opaque and feather controls.
const char* const kToPicker = "Go to the Color Picker.  This simple mode allows you to choose by color only.";
const char* const kToLight =
    "Select the Color and Light Masking.  Allows masking of light, color or both simultaneously for more masking "
    "control.";
const char* const kClose = "Close the mask window and return to the Quick Edit Mode.";
const char* const kShowMask = "Show the Selection Mask. Any action in the Quick Edit Box will restore the display.";
const char* const kOpaque = "Show the mask as opaque (the default shows it mixed with the original image).";
const char* const kFeather =
    "Adjust the feather (mask blur). Helpful to remove edges and add soft gradient effects.";
const char* const kSoftFeather = "Soften the mask feather (extra blur).";

}  // namespace

// Each call builds a new table with one entry per Draw Mask control name. Entries that also appear
// in the Advanced table use the shared constants, so a change of wording reaches both windows.
std::vector<ControlTip> DrawMaskTips() {
    return {
        {"DrawMaskHelp", "Show help and instructions for the Draw Mask & Vignetting functions."},
        {"DrawMaskFeather", kFeather},
        {"DrawMaskRange",
         "Set the range of the vignetting gamma. Removes masking from the subject creating more pronounved vignette "
         "effect."},
        {"DrawMaskShow", kShowMask},
        {"DrawMaskOpaque", kOpaque},
        {"DrawMaskSoft", kSoftFeather},
        {"DrawMaskEdit", "Enter the edit mask mode to edit the mask with a brush."},
        {"DrawMaskSave",
         "Save current changes (including feather) to the mask. You can then edit the mask again with these changes "
         "in place."},
        {"DrawMaskInvert", "Invert the entire mask."},
        {"DrawMaskTips", "Show some usage tips on using the Mask Drawing and Vignette functions."},
        {"DrawMaskToPicker", kToPicker},
        {"DrawMaskToLight", kToLight},
        {"DrawMaskToAdvanced",
         "Go to advanced masking.  All controls in the other menus and many more for highly defined masking."},
        {"DrawMaskClose", kClose},
    };
}

// The keys match the names Build gives to the brush editor's twelve controls, so each control gets
// a tip. In fill mode, the MaskBrushInvert and MaskBrushReset entries describe the Fill and Show
// Fill-Mask actions those controls perform there.
std::vector<ControlTip> MaskBrushTips(bool fill) {
    return {
        {"MaskBrushHelp", fill ? "Show general help on the Fill Brush mask editor." : "Show general help on the mask editor."},
        {"MaskBrushSize", "Set the size of the brush applied to the mask."},
        {"MaskBrushHardness", "Adjust the brush edge.  Lower values make the edges softer."},
        {"MaskBrushAdd", "Brush strokes will add to the mask."},
        {"MaskBrushSubtract", "Brush strokes will remove from the mask."},
        {"MaskBrushClear", "Clear the mask.  Press control-z to undo/redo."},
        {"MaskBrushInvert", fill ? "Fill the mask with the entire Fill-Mask. You can then select 'subtract from mask' "
                                   "to undo portions."
                                 : "Invert the entire mask."},
        {"MaskBrushTips",
         fill ? "Show some usage tips on using the Fill Brush Editor" : "Show some usage tips on using the mask editor."},
        {"MaskBrushReset", fill ? "Show the Fill-Brush mask while the button is pressed.  When un-pressed, the display "
                                  "returns to normal."
                                : "Reset to the mask as it was before entering the editor."},
        {"MaskBrushOpaque", "Show mask as opaque black and white.  Default (unchecked) shows in red channel only."},
        {"MaskBrushAccept", "Accept the changes and return to the Mask Draw or Advanced Masking functions."},
        {"MaskBrushCancel", "Cancel mask editing without saving changes."},
    };
}

// row_component gives, for each of the three slider rows, which component that row shows: 0, 1 or
// 2 selects the column in the chosen model's texts.
std::vector<ControlTip> AdvancedMaskTips(bool yuv, bool value_mode, const std::array<int, 3>& row_component) {
    // Indexed as [model][component]. Model 0 is HSL, in the order hue, saturation, luminance;
    // model 1 is YUV, in the order V, U, Y.
    static const char* const kSwitch[2][3] = {
        {"Turn on or off HUE consideration in selection", "Turn on or off Saturation consideration in selection",
         "Turn on or off Luminance consideration in selection"},
        {"Turn on or off V (similar to Tint) consideration in selection",
         "Turn on or off U (similar to Temperature) consideration in selection",
         "Turn on or off Y (luminance) consideration in selection"}};
    static const char* const kValue[2][3] = {
        {"Select the color (HUE) of the mask selection center. Color underneath slider handle is the color selected.",
         "Select the saturation value of the mask selection center.",
         "Select the luminance value of the mask selection center."},
        {"Select the V (i.e. tint) value of the mask selection center.",
         "Select the U (i.e. temperature) value of the mask selection center.",
         "Select the Y (luminance) value of the mask selection center."}};
    static const char* const kRange[2][3] = {
        {"Select the range of the color (HUE) selection.", "Select the range of the saturation selection.",
         "Select the range of the luminance selection."},
        {"Select the range of the V (i.e. tint) selection.", "Select the range of the U (i.e. temperature) selection.",
         "Select the range of the Y (luminance) selection."}};
    // m selects the YUV row of each text array when yuv is set, and the HSL row otherwise.
    const int m = yuv ? 1 : 0;
    std::vector<ControlTip> tips = {
        {"AdvHelp", "Show help and instruction for the Advanced Masking functions."},
        {"AdvRange",
         "When active, the above sliders select the range (or selection width) of the HSL or YUV components, "
         "respectively."},
        {"AdvValue",
         "When active, the above sliders select the value (i.e. center point) of the HSL/YUV components.  Clicking "
         "the image also sets these."},
        {"AdvDisable",
         "Disable auto masking (i.e. selecting any value by HSL or YUV components). Shows only the mask in memory."},
        {"AdvYuv", "Select YUV mode. Clicking on the screen and Selection Control sliders will select and control YUV "
                   "components."},
        {"AdvHsl", "Select HSL mode. Clicking on the screen and Selection Control sliders will select and control HSL "
                   "(Hue, Sat., Light) components."},
        {"AdvAdd", "Mask Selection will add to the existing mask in memory."},
        {"AdvSubtract", "Mask Selection will subtract from the existing mask in memory."},
        {"AdvCommit", "Commit current mask (as it displays when 'show mask' is checked) to memory."},
        {"AdvErase",
         "Erase the mask held in memory.  Does not affect auto-selection, which is not in mask in memory."},
        {"AdvInvert",
         "Invert the mask in memory.  Does not affect auto-selection (use Invert Selection to invert auto-selection)."},
        {"AdvShow", kShowMask},
        {"AdvOpaque", kOpaque},
        {"AdvEdgeMask",
         "When on, all selected values are opaque (same as Edge Slider = 255). When off, values are transparent based "
         "on distance from selection center."},
        {"AdvFeather", kFeather},
        {"AdvEdge",
         "Adjust the edginess of the mask.  0 = no edge (value based on distance from selected point); 255 = full "
         "edge (no transparency)"},
        {"AdvGamma",
         "Adjust mask gamma. 'Gamma Vignettes mode' moves mask away from selected area. 'Gamma form fits' overlaps or "
         "reduces mask."},
        {"AdvVignettes",
         "Set Gamma slider to 'vignette'. When the feather is active, this moves the mask away from the masked areas."},
        {"AdvFormFits",
         "Set Gamma slider to 'Form Fit'. When the feather is active, the mask will shrink or grow around the selected "
         "areas."},
        {"AdvSoft", kSoftFeather},
        {"AdvFillBrush",
         "Open Fill Brush Editor.  Allows you to fill in the auto-selected parts of the mask that you want to keep."},
        {"AdvMaskEditor",
         "Open the Mask Editor. Allows you to edit the mask in memory with a brush.  Commit the current auto-selected "
         "mask to edit it."},
        {"AdvToDraw", "Draw a mask or vignette with a brush."},
        {"AdvToPicker", kToPicker},
        {"AdvToLight", kToLight},
        {"AdvClose", kClose},
        {"AdvMinimize",
         "Auto-Minimize Window when the mouse is over the image. Move mouse over mask window title to restore size."},
    };
    // Appends AdvSwitch1..3 and AdvSlider1..3 after the fixed entries, so each call returns six
    // more tips than the fixed list.
    for (int row = 0; row < 3; ++row) {
        // An out-of-range component falls back to the row's own index. In YUV mode with
        // row_component {2, 0, -1}, row 1 gets the Y texts, row 2 the V texts, and row 3, at -1,
        // falls back to index 2 and also gets the Y texts.
        const int k = row_component[size_t(row)] < 0 || row_component[size_t(row)] > 2 ? row : row_component[size_t(row)];
        tips.push_back({"AdvSwitch" + std::to_string(row + 1), kSwitch[m][k]});
        // The slider tip describes the centre value in value mode and the selection width
        // otherwise, in line with the AdvValue and AdvRange tips.
        tips.push_back({"AdvSlider" + std::to_string(row + 1), value_mode ? kValue[m][k] : kRange[m][k]});
    }
    return tips;
}

}  // namespace pv::app
