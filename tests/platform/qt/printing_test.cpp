// Printers: paper codes, the page of a printer's settings, PDF files.

#include "platform/qt/platform_printing.h"

#include "support/test_support.h"
#include "ui_env.h"

namespace plat = pv::platform;
using namespace plat;

// Each classic paper code must map to its size in inches, within 0.006, and to a name that
// contains the expected one.
TEST(Printing, ClassicPaperCodesAreQtPageSizes) {
    struct Case {
        int code;
        double width, height;
        const char* name;
    } cases[] = {
        {1, 8.5, 11, "Letter"}, {5, 8.5, 14, "Legal"}, {3, 11, 17, "Tabloid"}, {9, 8.27, 11.69, "A4"},
        {8, 11.69, 16.54, "A3"}, {11, 5.83, 8.27, "A5"},
    };
    for (const Case& c : cases) {
        double w = 0, h = 0;
        std::string name;
        ASSERT_TRUE(StandardPaperOfCode(c.code, &w, &h, &name)) << c.code;
        EXPECT_NEAR(w, c.width, 0.006) << c.code;
        EXPECT_NEAR(h, c.height, 0.006) << c.code;
        // Only containment is checked, so a longer name such as one with a size suffix still
        // passes.
        EXPECT_NE(name.find(c.name), std::string::npos) << name;
    }
    // Code 256, used for a user size below, and code 0 are both refused. The outputs may be null
    // when the code is refused.
    EXPECT_FALSE(StandardPaperOfCode(256, nullptr, nullptr));
    EXPECT_FALSE(StandardPaperOfCode(0, nullptr, nullptr));
}

TEST(Printing, APdfPageIsTheWholeSheetInEitherOrientation) {
    PrintSettings s;
    s.to_pdf = true;
    s.paper_code = 9;  // A4
    s.dpi = 300;
    PrinterPage page;
    ASSERT_TRUE(ReadPrinterPage(s, page));
    EXPECT_EQ(page.paper_code, 9);
    EXPECT_TRUE(page.standard);
    EXPECT_NEAR(page.standard_width_in, 8.27, 0.006);
    EXPECT_EQ(page.width_tenth_mm, 2100);
    EXPECT_EQ(page.length_tenth_mm, 2970);
    EXPECT_EQ(page.dpi_x, 300);
    // A4 at 300 dpi is 8.27 in * 300 = 2481 pixels wide and 11.69 in * 300 = 3507 pixels long,
    // hence the tolerance of 2.
    EXPECT_NEAR(page.physical_width, 2480, 2);
    EXPECT_NEAR(page.physical_height, 3508, 2);
    // For a PDF the printable area is the whole sheet, with no margins.
    EXPECT_EQ(page.printable_left, 0);
    EXPECT_EQ(page.printable_width, page.physical_width);
    s.orientation = PaperOrientation::Landscape;
    ASSERT_TRUE(ReadPrinterPage(s, page));
    EXPECT_TRUE(page.landscape);
    // Landscape swaps the pixel sides, so the width becomes A4's long side of about 3508.
    EXPECT_NEAR(page.physical_width, 3508, 2);
    // The portrait sides stay the paper's.
    EXPECT_EQ(page.width_tenth_mm, 2100);
    // A size of the user's.
    s.paper_code = 256;
    // With code 256 the millimetre fields give the size: 100 mm is 1000 tenths and 150 mm is 1500.
    s.paper_width_mm = 100;
    s.paper_height_mm = 150;
    s.orientation = PaperOrientation::Portrait;
    ASSERT_TRUE(ReadPrinterPage(s, page));
    EXPECT_FALSE(page.standard);
    EXPECT_EQ(page.width_tenth_mm, 1000);
    EXPECT_EQ(page.length_tenth_mm, 1500);
}

TEST(Printing, AJobTellsItsPageAndTheTargetIsNamed) {
    pvtest::TempDir dir;
    PrintSettings s;
    s.to_pdf = true;
    s.paper_code = 1;
    s.dpi = 150;
    EXPECT_EQ(PrintTargetName(s), "PDF file");
    s.pdf_path = dir.File("page.pdf");
    // Only the file name follows "PDF file", not the temporary directory the path lies in.
    EXPECT_EQ(PrintTargetName(s), "PDF file page.pdf");
    Printer p;
    ASSERT_TRUE(p.Begin(s, "Page"));
    PrinterPage page;
    ASSERT_TRUE(p.Page(page));
    EXPECT_EQ(page.paper_code, 1);
    // Letter is 8.5 in * 150 dpi = 1275 pixels wide, and a PDF job's printable width equals that
    // full width.
    EXPECT_EQ(page.physical_width, 1275);
    EXPECT_EQ(page.printable_width, 1275);
    EXPECT_TRUE(p.End());
    PrintSettings printer;
    printer.printer = "Office";
    EXPECT_EQ(PrintTargetName(printer), "Office");
    // The default settings always name something to print to.
    const PrintSettings d = DefaultPrintSettings();
    // Either a PDF target or a printer name must be set, and the paper code must be a real one.
    EXPECT_TRUE(d.to_pdf || !d.printer.empty());
    EXPECT_GT(d.paper_code, 0);
}
