/*
 * Turns Qt print-support state into the layer's plain printer structs. DefaultPrintSettings takes
 * the system default printer and its default page size. With no printer it sets PDF output with
 * the page a fresh high-resolution QPrinter starts with. ReadPrinterPage configures a QPrinter
 * from the settings through ToPrinter, and FillPrinterPage converts its page layout into a paper
 * code, portrait sizes and pixel rectangles. Paper codes throughout are QPageSize::windowsId
 * values, with 256 for sizes that have none.
 */
#include <QtCore/QFileInfo>
#include <QtGui/QPageLayout>
#include <QtGui/QPageSize>
#include <QtPrintSupport/QPrinter>
#include <QtPrintSupport/QPrinterInfo>

#include <cmath>

#include "platform/qt/internal_qt.h"
#include "platform/qt/platform_printing.h"

namespace pv::platform {

namespace detail {

void FillPrinterPage(QPrinter& printer, PrinterPage& page) {
    const QPageLayout layout = printer.pageLayout();
    const QPageSize size = layout.pageSize();
    // A size Qt knows no classic code for reports 0 here and is stored as 256.
    page.paper_code = size.windowsId() > 0 ? size.windowsId() : 256;
    // Standard only when the code maps back to the same Qt size, so a size that merely shares a
    // code gets no table inches.
    page.standard = size.id() != QPageSize::Custom && QPageSize::id(page.paper_code) == size.id();
    if (page.standard) {
        const QSizeF in = QPageSize::size(size.id(), QPageSize::Inch);
        page.standard_width_in = in.width();
        page.standard_height_in = in.height();
    } else {
        page.standard_width_in = page.standard_height_in = 0;
    }
    const QSizeF mm = size.size(QPageSize::Millimeter);
    // Rounded to whole tenths: 210 x 297 mm gives 2100 x 2970.
    page.width_tenth_mm = int(std::lround(mm.width() * 10));
    page.length_tenth_mm = int(std::lround(mm.height() * 10));
    page.landscape = layout.orientation() == QPageLayout::Landscape;
    const int dpi = printer.resolution();
    page.dpi_x = printer.logicalDpiX() > 0 ? printer.logicalDpiX() : dpi;
    page.dpi_y = printer.logicalDpiY() > 0 ? printer.logicalDpiY() : dpi;
    // Both rectangles are in dots at the printer resolution; the printable offset is the paint
    // rectangle's corner measured from the full page's corner.
    const QRect full = layout.fullRectPixels(dpi);
    const QRect paint = layout.paintRectPixels(dpi);
    page.physical_width = full.width();
    page.physical_height = full.height();
    page.printable_left = paint.left() - full.left();
    page.printable_top = paint.top() - full.top();
    page.printable_width = paint.width();
    page.printable_height = paint.height();
}

}  // namespace detail

PrintSettings DefaultPrintSettings() {
    PrintSettings s;
    // Stays 0 when the default printer reports no valid page size; the return below then skips the
    // PDF fallback.
    s.paper_code = 0;
    RunOnUi([&] {
        const QPrinterInfo info = QPrinterInfo::defaultPrinter();
        if (!info.isNull()) {
            s.printer = info.printerName().toStdString();
            const QPageSize size = info.defaultPageSize();
            if (size.isValid()) {
                s.paper_code = size.windowsId() > 0 ? size.windowsId() : 256;
                const QSizeF mm = size.size(QPageSize::Millimeter);
                s.paper_width_mm = mm.width();
                s.paper_height_mm = mm.height();
            }
            return;
        }
        // No printer: a PDF file of the paper the locale uses.
        s.to_pdf = true;
        QPrinter pdf(QPrinter::HighResolution);
        pdf.setOutputFormat(QPrinter::PdfFormat);
        const QPageSize size = pdf.pageLayout().pageSize();
        s.paper_code = size.windowsId() > 0 ? size.windowsId() : 256;
        const QSizeF mm = size.size(QPageSize::Millimeter);
        s.paper_width_mm = mm.width();
        s.paper_height_mm = mm.height();
    });
    return s;
}

bool ReadPrinterPage(const PrintSettings& settings, PrinterPage& page) {
    return detail::OnUi(false, [&] {
        QPrinter printer(QPrinter::HighResolution);
        detail::ToPrinter(printer, settings);
        // PDF output needs no installed printer, so only real printers must pass the validity
        // check.
        if (!settings.to_pdf && !printer.isValid()) return false;
        printer.setFullPage(false);
        detail::FillPrinterPage(printer, page);
        // A zero-sized page or printable area counts as failure even though page is already
        // filled.
        return page.physical_width > 0 && page.physical_height > 0 && page.printable_width > 0 &&
               page.printable_height > 0;
    });
}

bool StandardPaperOfCode(int code, double* width_in, double* height_in, std::string* name) {
    // Zero and negative codes are rejected before the lookup; a code Qt does not know maps to
    // Custom and fails too.
    if (code <= 0) return false;
    const QPageSize::PageSizeId id = QPageSize::id(code);
    if (id == QPageSize::Custom) return false;
    const QSizeF in = QPageSize::size(id, QPageSize::Inch);
    if (width_in) *width_in = in.width();
    if (height_in) *height_in = in.height();
    if (name) *name = QPageSize::name(id).toStdString();
    return true;
}

std::string PrintTargetName(const PrintSettings& settings) {
    // An empty printer name means the default printer. For PDF only the file name is shown: a path
    // ending in report.pdf gives "PDF file report.pdf".
    if (!settings.to_pdf) return settings.printer.empty() ? std::string("Default printer") : settings.printer;
    if (settings.pdf_path.empty()) return "PDF file";
    return "PDF file " + QFileInfo(QString::fromStdString(settings.pdf_path)).fileName().toStdString();
}

}  // namespace pv::platform
