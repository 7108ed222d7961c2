// Drawing kit of the theme generator: the palette, the output collector that
// turns pictures and numbers into manifest entries, and painting helpers
// shared by every part of the theme.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace mt {

// ---- palette -------------------------------------------------------------

namespace pal {
inline const QColor kDesk(24, 25, 29);         // behind windows
inline const QColor kPanel(40, 42, 48);        // panel background
inline const QColor kRail(35, 37, 42);         // side rail background
inline const QColor kPlate(50, 53, 60);        // group plate
inline const QColor kPlateTitle(60, 64, 74);   // group title band
inline const QColor kPlateAlt(50, 53, 60);     // alternative group plate (same plate: sliders share backgrounds)
inline const QColor kPlateAltTitle(52, 60, 74);
inline const QColor kEdgeDark(20, 21, 25);
inline const QColor kEdgeLight(78, 83, 94);
inline const QColor kGroove(27, 29, 34);
inline const QColor kAccent(78, 130, 190);     // steel blue
inline const QColor kAccentHi(112, 164, 224);
inline const QColor kAccentDark(44, 78, 122);
inline const QColor kText(224, 227, 233);
inline const QColor kTextDim(152, 158, 170);
inline const QColor kTextOff(98, 102, 112);
inline const QColor kWaitBack(30, 33, 40);     // wait window and progress box
inline const QColor kHelpPlate(24, 34, 77);  // body colour of the help documents
}  // namespace pal

// ---- output --------------------------------------------------------------

// One picture as the contact sheet shows it.
struct SheetEntry {
    std::string member;
    std::vector<std::string> keys;
    QImage image;
};

// Collects the pictures and texts of one store and writes its manifest.
class Output {
public:
    Output(std::filesystem::path outdir, std::string manifest_name, std::string picture_dir,
           std::string member_prefix);

    // Adds a bitmap key; identical pictures share one member. Returns the member name.
    std::string Picture(const std::string& key, const QImage& image, const std::string& file_hint = {});
    // Adds a member holding a picture without a key of its own.
    std::string Member(const std::string& file_name, const QImage& image);
    void Number(const std::string& key, long value);
    void Text(const std::string& key, const std::string& value);
    void Comment(const std::string& text);
    void Rgb(const std::string& prefix, const std::string& r, const std::string& g, const std::string& b,
             const QColor& c);

    bool HasKey(const std::string& key) const { return keys_.count(key) != 0; }
    const std::vector<SheetEntry>& Sheet() const { return sheet_; }
    // Writes the picture files and the manifest; returns false with a message on failure.
    bool Write(std::string* error) const;

private:
    std::string AddMember(const std::string& file_base, const QImage& image, const std::string& key);

    std::filesystem::path outdir_;
    std::string manifest_name_, picture_dir_, member_prefix_;
    std::vector<std::string> lines_;           // text lines in order
    std::vector<std::string> member_lines_;    // member lines in order
    std::map<std::string, std::vector<uint8_t>> files_;  // file name -> bytes
    std::map<std::string, std::string> by_bytes_;  // file bytes -> member
    std::map<std::string, size_t> sheet_index_;  // member -> sheet entry
    std::map<std::string, int> keys_;
    std::vector<SheetEntry> sheet_;
};

std::vector<uint8_t> EncodeBmp24(const QImage& image);

// ---- painting helpers ----------------------------------------------------

QImage NewImage(int w, int h, const QColor& fill = Qt::transparent);
QImage Crop(const QImage& image, int x, int y, int w, int h);
// Composites a picture that may carry alpha over a solid colour.
QImage Flatten(const QImage& image, const QColor& under);
QColor Mix(const QColor& a, const QColor& b, double t);
QColor Lighter(const QColor& c, int amount);
QFont SansFont(int pixel_size, bool bold = false, bool italic = false);
QFont SerifFont(int pixel_size, bool bold = false, bool italic = false);
void Antialias(QPainter& p);

// A rounded plate with a vertical gradient, a one-pixel border and a light
// line along its inner top edge.
void Plate(QPainter& p, const QRectF& r, double radius, const QColor& top, const QColor& bottom,
           const QColor& border, const QColor& highlight);

// Deterministic pseudo-random numbers for textures.
class Noise {
public:
    explicit Noise(uint32_t seed) : s_(seed ? seed : 1u) {}
    uint32_t Next() {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return s_;
    }
    double Unit() { return (Next() & 0xffffff) / double(0x1000000); }

private:
    uint32_t s_;
};

// ---- icons ---------------------------------------------------------------

// Icons are drawn in a 24 × 24 design grid scaled into the box.
enum class Icon {
    kQuestion, kReset, kPlus, kMinus, kUndock, kClose, kHideBar, kMore, kViewOriginal, kViewCurrent,
    kViewUnchanged, kEyedropper, kBrush, kEraser, kZoomIn, kZoomOut, kFit, kHand,
    kFolder, kRaw, kPaste, kTutorial, kGear, kHelp, kSave, kSliders, kArrowRight, kArrowDown,
    kInfo, kWarning, kCheck, kCross, kStar, kBulb, kSun, kMoon, kContrast, kCrop, kRotateLeft,
    kRotateRight, kMask, kWheel, kHistogram, kSideBySide, kAboveBelow, kSplitColumns, kSplitRows,
    kSingleView
};
void DrawIcon(QPainter& p, Icon icon, const QRectF& box, const QColor& ink, double weight = 1.8);

// The program's emblem: a rounded tile with a landscape and a spark.
void DrawEmblem(QPainter& p, const QRectF& box);

// ---- theme parts ---------------------------------------------------------

void MakeFrames(Output& out);
void MakeButtons(Output& out);
void MakeCheckBoxes(Output& out);
void MakeSliders(Output& out);
void MakePictureButtons(Output& out);
void MakeDecorations(Output& out);
void MakeCombos(Output& out);
void MakeScreens(Output& out);
void MakeStartScreen(Output& out);
void MakeHelpPictures(Output& out);

// Checks that every key the program requires exists; returns the missing ones.
std::vector<std::string> MissingThemeKeys(const Output& theme);
std::vector<std::string> MissingHelpKeys(const Output& help);

bool WriteContactSheets(const std::vector<const Output*>& outputs, const std::string& first_path,
                        std::string* error);

// Slider geometry shared by the tracks, the mask and the contact sheet.
namespace slider {
// The track pictures fit a 234-pixel group with 8 pixels to spare on each
// side, and the tool strip's zoom slider (at 47, beside a check box at 265).
inline constexpr int kWidth = 218;       // track picture width
inline constexpr int kHeight = 30;       // track picture height
inline constexpr int kGroupOffsetX = 8;  // slider window offset for sliders in groups
inline constexpr int kOffsetY = 0;
inline constexpr int kZeroX = 10;        // x of value 0
inline constexpr int kZeroY = 21;        // the handle's centre line
inline constexpr int kTrackWidth = 198;  // pixels from value 0 to the last value
// Track styles 12 and 13 sit on the tool strip at their layout position.
inline constexpr int OffsetX(int style) { return (style == 12 || style == 13) ? 0 : kGroupOffsetX; }
inline constexpr int kHandle = 17;       // handle picture is kHandle × kHandle
inline constexpr int kTargetZone = 20;      // full width of the zone that grabs the handle
}  // namespace slider

}  // namespace mt
