/*
 * Works out how large a picture prints, where it sits on the page, and the texts the print panel
 * shows. PrintLayout keeps the printed size in inches in the picture's proportions. The paper,
 * orientation, placement and margin setters refit that size when it no longer fits the page less
 * twice the margin, while typed sizes are cut down by Limit. PlaceOnPage turns the layout into
 * printer dots relative to the printable area. PlaceOnSheet gives the same placement in inches,
 * which DrawPagePreview paints into a padded bottom-up BGR buffer.
 */
#include "print/print_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace pv::inline print {

namespace {

constexpr double kCentimetresPerInch = 2.54;
// The smallest side of the usable page: a margin wider than a small paper
// leaves this much rather than a negative size.
constexpr double kMinUsable = 0.1;

// For example, 8.499 becomes 8.5 and 8.96 becomes 9, while 210 mm (8.2677) is left as it is.
double TidyWidth(double w) {
    const double whole = std::floor(w);
    const double f = w - whole;
    if (f <= 0.01) return whole;
    if (f >= 0.95) return whole + 1;
    if (f >= 0.495 && f <= 0.551) return whole + 0.5;
    return w;
}

// Heights only snap to whole inches; a half-inch fraction stays as computed.
double TidyHeight(double h) {
    const double whole = std::floor(h);
    const double f = h - whole;
    if (f <= 0.01) return whole;
    if (f >= 0.98) return whole + 1;
    return h;
}

// A number typed in a size box: digits with at most one ".".
bool ParseTyped(const std::string& text, double* value) {
    if (text.empty()) return false;
    int dots = 0, digits = 0;
    for (char c : text) {
        if (c == '.') {
            // A second dot, as in "1.2.3", rejects the text.
            if (++dots > 1) return false;
        } else if (c >= '0' && c <= '9') {
            ++digits;
        } else {
            return false;
        }
    }
    // "." alone has no digits and is refused; "1." reads as 1.
    if (digits == 0) return false;
    *value = std::strtod(text.c_str(), nullptr);
    // A very long run of digits overflows to infinity and is refused.
    return std::isfinite(*value);
}

}  // namespace

PaperInches PaperSizeInches(const PaperReport& paper) {
    double w = 0, h = 0;
    if (paper.standard) {
        w = paper.standard_width_in;
        h = paper.standard_height_in;
    } else {
        // There are 254 tenths of a millimetre per inch, so a length of 2970 gives 11.69.
        w = paper.width_tenth_mm / 254.0;
        h = paper.length_tenth_mm / 254.0;
    }
    // The negated comparisons also catch NaN and fall back to 8.5 x 11.
    if (!(w >= 0.1) || !(h >= 0.1)) return PaperInches{};
    return PaperInches{TidyWidth(w), TidyHeight(h)};
}

std::string TrimmedDecimals(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    std::string s = buf;
    // For example, 2.5 prints as "2.500" and becomes "2.5", and 3.0 becomes "3". A text with no
    // "." keeps its zeros.
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return s;
}

bool PrintSizeAcceptsKey(char key) { return (key >= '0' && key <= '9') || key == '.' || key == '\b'; }

// The floors keep the divisions by image sides in SetWidthInches and SetHeightInches away from
// zero.
PrintLayout::PrintLayout(int image_width, int image_height, double pixels_per_inch)
    : image_w_(std::max(1, image_width)), image_h_(std::max(1, image_height)),
      ppi_(pixels_per_inch >= 1 ? pixels_per_inch : 1) {
    StartingSize();
}

// For example, 3000 x 2000 pixels at 300 ppi is 10 x 6.67 inches. On portrait 8.5 x 11 paper with
// 1-inch margins the usable area is 6.5 x 9, so FitToPage brings it to 6.5 x 4.333.
void PrintLayout::StartingSize() {
    width_in_ = image_w_ / ppi_;
    height_in_ = image_h_ / ppi_;
    if (!Fits()) FitToPage();
}

double PrintLayout::UsableWidth() const { return std::max(kMinUsable, PageWidth() - 2 * margin()); }
double PrintLayout::UsableHeight() const { return std::max(kMinUsable, PageHeight() - 2 * margin()); }

bool PrintLayout::Fits() const {
    // A thousandth of an inch of slack: sizes come back from three-decimal texts.
    return width_in_ <= UsableWidth() + 1e-9 && height_in_ <= UsableHeight() + 1e-9;
}

void PrintLayout::SetWidthInches(double w) {
    width_in_ = w;
    height_in_ = w * image_h_ / image_w_;
}

void PrintLayout::SetHeightInches(double h) {
    height_in_ = h;
    width_in_ = h * image_w_ / image_h_;
}

void PrintLayout::Limit() {
    // The width is checked first; shrinking it shrinks the height too, so the second test only
    // acts when the height still overflows.
    if (width_in_ > UsableWidth()) SetWidthInches(UsableWidth());
    if (height_in_ > UsableHeight()) SetHeightInches(UsableHeight());
}

void PrintLayout::SetPaper(PaperInches paper) {
    if (!(paper.width >= 0.1) || !(paper.height >= 0.1)) paper = PaperInches{};
    const double old_w = UsableWidth(), old_h = UsableHeight();
    paper_ = paper;
    // The printed size keeps its share of the page.
    const double f = std::min(UsableWidth() / old_w, UsableHeight() / old_h);
    // Only the width is scaled; the height follows from the picture's proportions.
    SetWidthInches(width_in_ * f);
    if (!Fits()) FitToPage();
}

void PrintLayout::SetPortrait(bool portrait) {
    portrait_ = portrait;
    if (!Fits()) FitToPage();
}

void PrintLayout::SetPlacement(int placement) {
    placement_ = std::clamp(placement, 0, 8);
    if (!Fits()) FitToPage();
}

void PrintLayout::SetMarginIndex(int index) {
    margin_index_ = std::clamp(index, 0, int(kPrintMargins.size()) - 1);
    if (!Fits()) FitToPage();
}

void PrintLayout::TypeWidth(const std::string& text) {
    double v = 0;
    if (!ParseTyped(text, &v)) return;
    // Conversion comes before the zero check, so "0" in centimetres also becomes 1 inch; "25.4" in
    // centimetres is 10 inches.
    if (unit_ == PrintUnit::kCentimetres) v /= kCentimetresPerInch;
    if (v <= 0) v = 1;
    SetWidthInches(v);
    Limit();
}

void PrintLayout::TypeHeight(const std::string& text) {
    double v = 0;
    if (!ParseTyped(text, &v)) return;
    if (unit_ == PrintUnit::kCentimetres) v /= kCentimetresPerInch;
    if (v <= 0) v = 1;
    SetHeightInches(v);
    Limit();
}

void PrintLayout::FitToPage() {
    const double uw = UsableWidth(), uh = UsableHeight();
    // The side that meets the page first decides.
    if (double(image_w_) * uh >= double(image_h_) * uw) SetWidthInches(uw);
    else SetHeightInches(uh);
}

// The paper is kept; StartingSize recomputes from pixels and resolution and refits.
void PrintLayout::Reset() {
    margin_index_ = 0;
    unit_ = PrintUnit::kInches;
    portrait_ = true;
    placement_ = 4;
    StartingSize();
}

std::string PrintLayout::WidthText() const {
    return TrimmedDecimals(unit_ == PrintUnit::kCentimetres ? width_in_ * kCentimetresPerInch : width_in_);
}

std::string PrintLayout::HeightText() const {
    return TrimmedDecimals(unit_ == PrintUnit::kCentimetres ? height_in_ * kCentimetresPerInch : height_in_);
}

std::string PrintLayout::ResolutionText() const {
    const double ppi = image_w_ / width_in_;
    const double shown = unit_ == PrintUnit::kCentimetres ? ppi / kCentimetresPerInch : ppi;
    // The threshold tests the per-inch value even in centimetres, so 25 ppi shows "10" (9.84
    // rounded), while 3000 pixels over 6.5 inches shows "462".
    if (ppi > 20) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.0f", shown);
        return buf;
    }
    return TrimmedDecimals(shown);
}

std::string PrintLayout::InformationLine() const {
    const bool cm = unit_ == PrintUnit::kCentimetres;
    const double f = cm ? kCentimetresPerInch : 1.0;
    const std::string u = cm ? "{LightBlue}cm{/}" : "\"";
    char w[64], h[64];
    std::snprintf(w, sizeof w, "%.2f", PageWidth() * f);
    std::snprintf(h, sizeof h, "%.2f", PageHeight() * f);
    return "{LightBlue}Current Paper Size:{/} " + std::string(w) + " " + u + " {LightBlue}x {/}" + h + " " + u +
           "     {LightBlue}Image DPI:{/} " + ResolutionText() + (cm ? " {LightBlue}pixels/cm{/}" : " {LightBlue}pixels/inch{/}");
}

// Margins count from the sheet's edge, but the drawing's origin is the printable corner. At 300
// dpi a 1-inch margin with a 0.25-inch unprintable left border puts the picture 225 dots in.
PrintRect PrintLayout::PlaceOnPage(const PrinterGeometry& p) const {
    const double dx = std::max(1, p.dpi_x), dy = std::max(1, p.dpi_y);
    const double m = margin();
    // The unprintable border on each side, in inches.
    const double un_left = p.printable_left / dx, un_top = p.printable_top / dy;
    // Clamped at 0 when the printable area reaches past the sheet.
    const double un_right = std::max(0, p.physical_width - p.printable_left - p.printable_width) / dx;
    const double un_bottom = std::max(0, p.physical_height - p.printable_top - p.printable_height) / dy;
    const long left = std::lround(std::max(0.0, m - un_left) * dx);
    const long top = std::lround(std::max(0.0, m - un_top) * dy);
    const long right = std::lround(std::max(0.0, m - un_right) * dx);
    const long bottom = std::lround(std::max(0.0, m - un_bottom) * dy);
    PrintRect r;
    r.width = int(std::max(1L, std::lround(width_in_ * dx)));
    r.height = int(std::max(1L, std::lround(height_in_ * dy)));
    // When the picture is wider or taller than the space, free space is negative and the picture
    // stays at the margin offset on that axis.
    const long free_x = long(p.printable_width) - left - right - r.width;
    const long free_y = long(p.printable_height) - top - bottom - r.height;
    // Placement 4 is column 1, row 1 (centred both ways); placement 8 is right and bottom.
    const int column = placement_ % 3, row = placement_ / 3;
    long x = left, y = top;
    if (free_x > 0) x += column == 1 ? free_x / 2 : column == 2 ? free_x : 0;
    if (free_y > 0) y += row == 1 ? free_y / 2 : row == 2 ? free_y : 0;
    r.x = int(x);
    r.y = int(y);
    return r;
}

std::array<double, 4> PrintLayout::PlaceOnSheet() const {
    const double m = margin();
    // This is the whole sheet, so the margin counts from its edge with no unprintable border.
    const double free_x = PageWidth() - 2 * m - width_in_;
    const double free_y = PageHeight() - 2 * m - height_in_;
    const int column = placement_ % 3, row = placement_ / 3;
    double x = m, y = m;
    if (free_x > 0) x += column == 1 ? free_x / 2 : column == 2 ? free_x : 0;
    if (free_y > 0) y += row == 1 ? free_y / 2 : row == 2 ? free_y : 0;
    return {x, y, width_in_, height_in_};
}

void PrintSession::Preview(const DisplayImage& base, DisplayImage& shown) {
    // Copies three bytes per pixel, row by row, so shown needs at least base's rows and columns.
    for (int r = 0; r < base.rows(); ++r) std::memcpy(shown.Row(r), base.Row(r), size_t(base.columns()) * 3);
}

std::vector<uint8_t> DrawPagePreview(const PrintLayout& layout, const WorkImage8& picture, int width, int height) {
    width = std::max(1, width);
    height = std::max(1, height);
    // Rows are padded to a multiple of four bytes: a width of 10 pixels needs 30 bytes and is
    // stored in 32.
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    // Panel grey around the sheet.
    std::vector<uint8_t> bits(stride * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = bits.data() + size_t(y) * stride + size_t(x) * 3;
            p[0] = 0x40, p[1] = 0x38, p[2] = 0x34;
        }
    // y_top counts from the top and is flipped into the bottom-up rows; points outside the buffer
    // are dropped.
    auto put = [&](int x, int y_top, uint8_t b, uint8_t g, uint8_t r) {
        if (x < 0 || y_top < 0 || x >= width || y_top >= height) return;
        uint8_t* p = bits.data() + size_t(height - 1 - y_top) * stride + size_t(x) * 3;
        p[0] = b, p[1] = g, p[2] = r;
    };
    const double pw = layout.PageWidth(), ph = layout.PageHeight();
    // This keeps a 4-pixel border on each side. In a 200 x 200 preview of portrait 8.5 x 11 paper,
    // s = min(192/8.5, 192/11) = 17.45, a sheet of about 148 x 192.
    const double s = std::min((width - 8) / pw, (height - 8) / ph);
    const int sw = std::max(1, int(pw * s)), sh = std::max(1, int(ph * s));
    const int sx = (width - sw) / 2, sy = (height - sh) / 2;
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) put(sx + x, sy + y, 255, 255, 255);
    // The margin.
    const double m = layout.margin();
    if (m > 0) {
        const int ml = sx + int(m * s), mt = sy + int(m * s);
        const int mr = sx + sw - 1 - int(m * s), mb = sy + sh - 1 - int(m * s);
        for (int x = ml; x <= mr; ++x) put(x, mt, 200, 200, 200), put(x, mb, 200, 200, 200);
        for (int y = mt; y <= mb; ++y) put(ml, y, 200, 200, 200), put(mr, y, 200, 200, 200);
    }
    const std::array<double, 4> at = layout.PlaceOnSheet();
    const int ix = sx + int(at[0] * s), iy = sy + int(at[1] * s);
    const int iw = std::max(1, int(at[2] * s)), ih = std::max(1, int(at[3] * s));
    // With no picture, only the sheet and margin are drawn.
    if (picture.empty()) return bits;
    const int pw8 = picture.width(), ph8 = picture.height();
    for (int y = 0; y < ih; ++y) {
        // Picture rows are bottom-up.
        const int src_row = ph8 - 1 - int(int64_t(y) * ph8 / ih);
        const uint8_t* src = picture.Row(std::clamp(src_row, 0, ph8 - 1));
        for (int x = 0; x < iw; ++x) {
            // The nearest source column is taken and capped at the last one.
            const int c = std::min(pw8 - 1, int(int64_t(x) * pw8 / iw));
            put(ix + x, iy + y, src[3 * c], src[3 * c + 1], src[3 * c + 2]);
        }
    }
    return bits;
}

}  // namespace pv::print
