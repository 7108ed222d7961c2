// Printing without windows: the paper a printer reports, the printed size of
// the picture on it and where the picture goes on the page. The print panel
// (app/panels/print_panel.cpp) binds its controls to a PrintLayout; the
// platform's printer (platform/qt/platform_printing.h) draws the picture into
// the rectangle PlaceOnPage computes.
#pragma once

#include <array>
#include <string>

#include "document/image.h"
#include "document/panel_session.h"

namespace pv::inline print {

// The paper of a printer as its settings describe it (portrait sides).
struct PaperReport {
    // A paper code with a standard size: its sides in inches.
    bool standard = false;
    double standard_width_in = 0, standard_height_in = 0;
    // Otherwise the settings' own width and length in tenths of a millimetre.
    int width_tenth_mm = 0, length_tenth_mm = 0;
};

struct PaperInches {
    double width = 8.5;
    double height = 11.0;
};

// The paper's portrait size in inches: the standard size of its code, else
// its tenths of a millimetre / 254; a side below 0.1 inch gives 8.5 x 11.
// Sides are tidied: a width fraction up to 0.01 is dropped, 0.95 or more
// rounds up and 0.495 .. 0.551 becomes .5; a height fraction up to 0.01 is
// dropped and 0.98 or more rounds up.
PaperInches PaperSizeInches(const PaperReport& paper);

// What a printer's device tells about its page in the current orientation,
// in its own dots.
struct PrinterGeometry {
    int dpi_x = 300, dpi_y = 300;
    int physical_width = 0, physical_height = 0;  // the whole sheet
    // The printable area inside it; its origin is (0, 0) of the drawing.
    int printable_left = 0, printable_top = 0;
    int printable_width = 0, printable_height = 0;
};

// A rectangle in printer dots, from the printable area's top-left corner.
struct PrintRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PrintRect&) const = default;
};

enum class PrintUnit : int { kInches = 0, kCentimetres = 1 };

inline constexpr std::array<double, 5> kPrintMargins = {1.0, 0.75, 0.5, 0.25, 0.0};
inline constexpr std::array<const char*, 5> kPrintMarginLabels = {
    "  Margin = 1\"", "  Margin = 3/4\"", "  Margin = 1/2\"", "  Margin = 1/4\"", "  Margin = 0\""};

// The print panel's settings: orientation, placement, margin, printed size
// and unit over the paper of the chosen printer.
class PrintLayout {
public:
    // The picture's pixel size and print resolution (pixels per inch; the
    // printed size starts at that resolution, reduced to fit the page).
    PrintLayout(int image_width, int image_height, double pixels_per_inch);

    int image_width() const { return image_w_; }
    int image_height() const { return image_h_; }

    // The printer's paper (portrait). The printed size is scaled by the
    // change of the page's usable area and fitted when it no longer fits.
    void SetPaper(PaperInches paper);
    PaperInches paper() const { return paper_; }
    // The page's sides in the current orientation.
    double PageWidth() const { return portrait_ ? paper_.width : paper_.height; }
    double PageHeight() const { return portrait_ ? paper_.height : paper_.width; }

    bool portrait() const { return portrait_; }
    void SetPortrait(bool portrait);
    // 0 .. 8, row by row over a 3 x 3 grid (0 top left, 4 centre).
    int placement() const { return placement_; }
    void SetPlacement(int placement);
    // Index into kPrintMargins.
    int margin_index() const { return margin_index_; }
    double margin() const { return kPrintMargins[size_t(margin_index_)]; }
    void SetMarginIndex(int index);
    PrintUnit unit() const { return unit_; }
    void SetUnit(PrintUnit unit) { unit_ = unit; }

    // The printed size in inches.
    double printed_width() const { return width_in_; }
    double printed_height() const { return height_in_; }

    // A width or height typed in the current unit. An empty or unreadable
    // text leaves the size as it was; 0 or less becomes 1 inch; the other
    // side follows the picture's proportions; a size beyond the page less
    // twice the margin is reduced to it.
    void TypeWidth(const std::string& text);
    void TypeHeight(const std::string& text);
    // The largest printed size within the page less twice the margin.
    void FitToPage();
    // Margin 1 inch, inches, portrait, placement 4, the starting size.
    void Reset();

    // The boxes' texts in the current unit: three decimals, trailing zeros
    // removed.
    std::string WidthText() const;
    std::string HeightText() const;
    // "300" pixels per inch (or "118" per centimetre); below 21 pixels per
    // inch with up to three decimals ("12.5").
    std::string ResolutionText() const;
    // The information line under the preview, in the window library's rich
    // text: paper size in the unit and the resolution.
    std::string InformationLine() const;

    // Where the picture goes on a printer's page: the margin less the
    // unprintable border (never below 0) from each side, the placement's
    // share of the space left, the printed size in the printer's dots.
    PrintRect PlaceOnPage(const PrinterGeometry& printer) const;
    // The same on the whole sheet for a preview, in sheet units (inches):
    // left, top, width, height.
    std::array<double, 4> PlaceOnSheet() const;

private:
    void SetWidthInches(double w);
    void SetHeightInches(double h);
    void Limit();  // the size within the page less twice the margin
    bool Fits() const;
    double UsableWidth() const;
    double UsableHeight() const;
    void StartingSize();

    int image_w_, image_h_;
    double ppi_;
    PaperInches paper_;
    bool portrait_ = true;
    int placement_ = 4;
    int margin_index_ = 0;
    PrintUnit unit_ = PrintUnit::kInches;
    double width_in_ = 1, height_in_ = 1;
};

// Three decimals with the trailing zeros (and a trailing ".") removed.
std::string TrimmedDecimals(double v);

// Whether a key is taken by a printed-size box: digits, "." and backspace.
bool PrintSizeAcceptsKey(char key);

// The print panel's session: the layout as its parameters; the picture is
// never changed, so Done records nothing.
class PrintSession final : public PanelSession {
public:
    PrintSession(int image_width, int image_height, double pixels_per_inch)
        : layout_(image_width, image_height, pixels_per_inch) {}
    PrintLayout& layout() { return layout_; }
    void Reset() override { layout_.Reset(); }
    void Preview(const DisplayImage& base, DisplayImage& shown) override;
    PictureChange Done() override { return {}; }

private:
    PrintLayout layout_;
};

// The picture drawn as a page preview: a white sheet of the layout's paper
// in its orientation, fitted into width x height (bottom-up BGR rows padded
// to 4 bytes), with the picture reduced into its place and the margin shown
// as a thin grey line. `picture` is the picture reduced to at most the
// preview's size (8-bit, any size; stretched by nearest pixel).
std::vector<uint8_t> DrawPagePreview(const PrintLayout& layout, const WorkImage8& picture, int width, int height);

}  // namespace pv::print
