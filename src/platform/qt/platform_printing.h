// Printers as the print panel needs them: the default printer (or a PDF file
// when none is installed), the paper of its settings by classic paper code
// and the page geometry in the printer's dots. Printing itself is the
// Printer job of platform_modal.h; the printer dialog is Modal::PrintDialog.
#pragma once

#include <string>

#include "platform/qt/platform_modal.h"

namespace pv::platform {

// The page of a printer's settings.
struct PrinterPage {
    // The classic paper code (1 letter, 5 legal, 9 A4, ...; 256 a size of
    // the user's) and, for a code with a standard size, its portrait sides
    // in inches (two decimals, as the size tables give them).
    int paper_code = 256;
    bool standard = false;
    double standard_width_in = 0, standard_height_in = 0;
    // The paper's portrait sides in tenths of a millimetre.
    int width_tenth_mm = 0, length_tenth_mm = 0;
    // The device in the settings' orientation.
    bool landscape = false;
    int dpi_x = 0, dpi_y = 0;
    int physical_width = 0, physical_height = 0;
    int printable_left = 0, printable_top = 0, printable_width = 0, printable_height = 0;
};

// The default printer's settings; with no printer installed, settings that
// write a PDF file (to_pdf, no path yet).
PrintSettings DefaultPrintSettings();

// The page the settings give. False when the printer cannot be opened.
bool ReadPrinterPage(const PrintSettings& settings, PrinterPage& page);

// The standard portrait size of a classic paper code in inches, and its
// name ("A4"). False for a code without a standard size (256 among them).
bool StandardPaperOfCode(int code, double* width_in, double* height_in, std::string* name = nullptr);

// What a printer dialog or a PDF file is shown as: the printer's name, or
// "PDF file" (with the file's name when it has one).
std::string PrintTargetName(const PrintSettings& settings);

}  // namespace pv::platform
