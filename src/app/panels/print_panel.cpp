/*
 * Runs the Print panel: it reads the default printer's page, sets the page layout from it, makes a
 * small thumbnail of the work image, and then hands RunPanel a definition of tables, bindings and
 * hooks. The radio buttons, margin list, size boxes and buttons are all bound to the PrintLayout
 * owned by a PrintSession. The runner moves those values and then calls the refreshed hook, which
 * redraws the page preview and the printer, information and unit lines. Printer Setup replaces the
 * settings only when the new page can be read. Print narrows the full picture to 8 bits and draws
 * it onto one page at the place the layout computes.
 */
#include "app/panels/print_panel.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/panels/panel_runner.h"
#include "geometry/frame_units.h"
#include "geometry/resample.h"
#include "platform/qt/platform.h"
#include "platform/qt/platform_printing.h"
#include "platform/sys/error_tag.h"
#include "print/print_layout.h"

namespace pv::app {

using platform::Rgb;
using ui::LayoutRecord;

namespace {

// The style given to every PanelCheckBox in the table; each of those boxes is bound below as a
// radio button.
constexpr int kRadioStyle = 15;
// The side of the square preview cell and the bound the thumbnail is fitted into; at x 10 the cell
// ends at 310, left of the controls starting at 316.
constexpr int kPreviewSide = 300;
const ui::Color kSectionTitle = Rgb(255, 96, 96);
const ui::Color kSectionPlain = Rgb(230, 236, 248);
const ui::Color kValueBlue = Rgb(150, 190, 255);

std::vector<LayoutRecord> PrintTable() {
    std::vector<LayoutRecord> t = {
        ui::LayoutFramedBox(316, 14, 146, 66, "Orientation ", "ProgramDefaultSmall", kSectionPlain),
        ui::Named(PanelCheckBox(330, 34, kRadioStyle, "Portrait"), "PrintPortrait"),
        ui::Named(PanelCheckBox(330, 56, kRadioStyle, "Landscape"), "PrintLandscape"),
        ui::LayoutFramedBox(316, 86, 146, 150, "Placement ", "ProgramDefaultSmall", kSectionPlain),
    };
    // Nine buttons row by row over the page: 0 top left, 4 centre, 8 bottom right.
    for (int i = 0; i < 9; ++i)
        t.push_back(ui::Named(PanelCheckBox(340 + 42 * (i % 3), 112 + 40 * (i / 3), kRadioStyle, ""),
                              "PrintPlace" + std::to_string(i)));
    // The margin list's entries come from its binding (kPrintMarginLabels), not from this record.
    t.push_back(ui::Named(ui::LayoutDropDown(320, 246, 140, 0, 0), "PrintMargin"));
    // Only labels are laid out here: the runner creates the Width and Height text boxes from their
    // BindText bindings at (80, 380) and (80, 412).
    t.push_back(ui::LayoutFramedBox(8, 356, 304, 98, "Image Size ", "ProgramDefaultSmall", kSectionTitle));
    t.push_back(ui::LayoutText(28, 382, "ProgramDefaultSmall", "Width ", kPanelLabel));
    t.push_back(ui::LayoutText(24, 414, "ProgramDefaultSmall", "Height ", kPanelLabel));
    t.push_back(ui::Named(PanelCheckBox(222, 372, kRadioStyle, "Inches"), "PrintInches"));
    t.push_back(ui::Named(PanelCheckBox(222, 394, kRadioStyle, "Cm"), "PrintCm"));
    t.push_back(ui::Named(ui::LayoutPushButton(196, 418, 110, 0, ui::kButtonApply), "PrintFit"));
    t.push_back(ui::Named(ui::LayoutPushButton(320, 362, 140, 0, ui::kButtonApply), "PrintPrint"));
    t.push_back(ui::Named(ui::LayoutPushButton(320, 396, 140, 0, ui::kButtonApply), "PrintSetup"));
    t.push_back(ui::LayoutEnd());
    return t;
}

// A line of text the panel changes while it is open, over its own background.
void DrawLine(PanelHost& host, ui::WindowId panel, int x, int y, int width, const std::string& text,
              ui::Color colour) {
    // The 18-pixel strip is first cleared to the panel background, so a shorter new text leaves
    // none of the old one. Background mode and scrolling are turned off only for this draw, then
    // restored along with the default font.
    ui::WindowManager& wm = host.wm;
    wm.DrawRectangle(panel, x, y, width, 18, host.theme.panel_frame.background, ui::kNoColor);
    wm.SetFont(panel, "ProgramDefaultSmall");
    wm.SetColors(panel, colour, ui::kNoColor);
    wm.SetBackgroundMode(panel, false);
    wm.SetScrolling(panel, false);
    wm.SetTextCursor(panel, x, y);
    wm.DrawRichText(panel, text);
    wm.SetScrolling(panel, true);
    wm.SetBackgroundMode(panel, true);
    wm.SetFont(panel, "ProgramDefault");
}

// Copies only the paper fields that PaperSizeInches reads.
PaperReport ReportOf(const platform::PrinterPage& page) {
    PaperReport r;
    r.standard = page.standard;
    r.standard_width_in = page.standard_width_in;
    r.standard_height_in = page.standard_height_in;
    r.width_tenth_mm = page.width_tenth_mm;
    r.length_tenth_mm = page.length_tenth_mm;
    return r;
}

// Copies the resolution and printable area into the layout's form; it is used only at print time,
// on the page the printer returns.
PrinterGeometry GeometryOf(const platform::PrinterPage& page) {
    PrinterGeometry g;
    g.dpi_x = page.dpi_x;
    g.dpi_y = page.dpi_y;
    g.physical_width = page.physical_width;
    g.physical_height = page.physical_height;
    g.printable_left = page.printable_left;
    g.printable_top = page.printable_top;
    g.printable_width = page.printable_width;
    g.printable_height = page.printable_height;
    return g;
}

class PrintPanel {
public:
    // layout_ refers into session_, and members are initialised in declaration order, so session_
    // must stay declared before layout_.
    explicit PrintPanel(PanelHost& host)
        : host_(host), session_(host.doc.Work().width(), host.doc.Work().height(), host.doc.Resolution()),
          layout_(session_.layout()) {}

    PanelOutcome Run() {
        // Settings start from the platform defaults on every run. If that page cannot be read, the
        // panel is never shown and an empty outcome is returned.
        settings_ = platform::DefaultPrintSettings();
        if (!ReadPage()) {
            Report("Could not print document");
            return {};
        }
        // The layout takes the orientation and paper before the panel is built, so the first
        // preview already shows them.
        layout_.SetPortrait(settings_.orientation == platform::PaperOrientation::Portrait);
        layout_.SetPaper(PaperSizeInches(ReportOf(page_)));
        MakeThumbnail();

        PanelDefinition d("Print", "PRINT", kPrintInstructionsPopup, kPrintInstructionsPopup);
        d.shape.width = 470;
        d.shape.height = 536;
        d.shape.floating = true;
        d.shape.views = false;
        d.shape.views_y = 462;
        d.shape.options_y = 462;
        d.shape.buttons_y = 496;
        d.tables = {PanelTable(PrintTable())};
        // The getter returns 1 or 0, so the two orientation buttons, bound with values 1 and 0,
        // form one group over the same parameter.
        auto portrait = [this] { return layout_.portrait() ? 1 : 0; };
        auto set_portrait = [this](int p) { layout_.SetPortrait(p != 0); };
        auto placement = [this] { return layout_.placement(); };
        auto set_placement = [this](int p) { layout_.SetPlacement(p); };
        // The unit enum is passed through int, because radio values are ints.
        auto unit = [this] { return int(layout_.unit()); };
        auto set_unit = [this](int u) { layout_.SetUnit(PrintUnit(u)); };
        d.bindings = {
            BindRadio("PrintPortrait", portrait, set_portrait, 1),
            BindRadio("PrintLandscape", portrait, set_portrait, 0),
            BindList(
                "PrintMargin", [this] { return layout_.margin_index(); },
                [this](int i) { layout_.SetMarginIndex(i); },
                std::vector<std::string>(kPrintMarginLabels.begin(), kPrintMarginLabels.end())),
            BindRadio("PrintInches", unit, set_unit, int(PrintUnit::kInches)),
            BindRadio("PrintCm", unit, set_unit, int(PrintUnit::kCentimetres)),
            BindText(
                "PrintWidth", 80, 380, 65, [this] { return layout_.WidthText(); },
                [this](const std::string& t) { layout_.TypeWidth(t); }, [](char c) { return PrintSizeAcceptsKey(c); }),
            BindText(
                "PrintHeight", 80, 412, 65, [this] { return layout_.HeightText(); },
                [this](const std::string& t) { layout_.TypeHeight(t); },
                [](char c) { return PrintSizeAcceptsKey(c); }),
            BindButton("PrintFit", [this] { layout_.FitToPage(); }, "Fit Image to Page"),
            BindButton("PrintPrint", [this] { PrintImage(); }, "Print"),
            BindButton("PrintSetup", [this] { PrinterSetup(); }, "Printer Setup"),
        };
        // Placement buttons 0..8 map one to one onto the layout's placement index, in the row
        // order the table draws them.
        for (int i = 0; i < 9; ++i) d.bindings.push_back(BindRadio("PrintPlace" + std::to_string(i), placement, set_placement, i));

        // The window id is kept for Owner(), which parents the printer and file dialogs; the
        // preview cell is created only once the window exists.
        d.built = [this](PanelRun& run) {
            window_ = run.frame().window();
            preview_ = std::make_unique<PictureCell>(host_.wm, window_, 10, 20, kPreviewSide, kPreviewSide);
        };
        // Runs after every preview refresh, so each control change redraws the page preview and
        // the lines.
        d.refreshed = [this](PanelRun& run) { Redraw(run.frame().window()); };
        // The preview cell is destroyed here, before the runner removes its window.
        d.closing = [this](PanelRun&) { preview_.reset(); };
        return RunPanel(host_, session_, std::move(d));
    }

private:
    // page_ is replaced only when the read succeeds, so a failed read leaves the previous page.
    bool ReadPage() {
        platform::PrinterPage page;
        if (!platform::ReadPrinterPage(settings_, page)) return false;
        page_ = page;
        return true;
    }

    // Made once per run: layout changes reuse this thumbnail, and only the page drawing around it
    // changes.
    void MakeThumbnail() {
        const WorkImage& w = host_.doc.Work();
        const FitSize f = FitPictureInto(w.width(), w.height(), kPreviewSide, kPreviewSide);
        WorkImage small;
        ResampleAreaAverage(w, f.width, f.height, small, false, ErrorTag(Tag::Allocation, "print preview"));
        Narrow16To8(small, thumbnail_);
    }

    void Redraw(ui::WindowId p) {
        // preview_ is null until the built hook has run.
        if (preview_) preview_->SetPicture(DrawPagePreview(layout_, thumbnail_, kPreviewSide, kPreviewSide));
        DrawLine(host_, p, 10, 1, 300, "Printer: " + platform::PrintTargetName(settings_), kPanelLabel);
        DrawLine(host_, p, 10, 330, 452, layout_.InformationLine(), kPanelLabel);
        const std::string unit = layout_.unit() == PrintUnit::kInches ? "inches" : "cm       ";
        DrawLine(host_, p, 150, 382, 60, unit, kValueBlue);
        DrawLine(host_, p, 150, 414, 60, unit, kValueBlue);
        host_.wm.Present(p);
    }

    void Report(const std::string& text) {
        // Nothing is shown when the host has no message function.
        if (host_.message) host_.message(text, "Error", platform::mb::Ok | platform::mb::IconError);
    }

    // Gives 0 until the built hook has set window_.
    platform::Handle Owner() const { return window_ ? host_.wm.GetWindowHandle(window_) : 0; }

    // The system's printer dialog from the current settings; the panel
    // follows the orientation and paper it returns.
    void PrinterSetup() {
        // The dialog opens with the orientation currently chosen in the panel, not the one last
        // read from the printer.
        platform::PrintSettings s = settings_;
        s.orientation = layout_.portrait() ? platform::PaperOrientation::Portrait
                                           : platform::PaperOrientation::Landscape;
        // A cancelled dialog leaves the settings and the layout as they were.
        if (!platform::ShowPrintDialog(Owner(), s)) return;
        // The old settings are kept so they can be restored if the new page cannot be read.
        const platform::PrintSettings old = settings_;
        settings_ = s;
        if (!ReadPage()) {
            settings_ = old;
            Report("Could not print document");
            return;
        }
        layout_.SetPortrait(settings_.orientation == platform::PaperOrientation::Portrait);
        layout_.SetPaper(PaperSizeInches(ReportOf(page_)));
    }

    // The picture at its full size, 8 bits a sample, stretched onto its place
    // on one page.
    void PrintImage() {
        // Printing works on a copy, so settings_ never changes here; a PDF path chosen below is
        // asked for again on the next print.
        platform::PrintSettings s = settings_;
        s.orientation = layout_.portrait() ? platform::PaperOrientation::Portrait
                                           : platform::PaperOrientation::Landscape;
        const std::filesystem::path image_path(host_.doc.Path());
        const std::string name = image_path.filename().string();
        // Printing to PDF with no path asks for a file. It defaults to the image's folder with its
        // stem plus ".pdf", so "photo.tif" becomes "photo.pdf". Cancelling prints nothing.
        if (s.to_pdf && s.pdf_path.empty()) {
            platform::FileDialogSpec spec;
            spec.title = "Print to PDF File";
            spec.filters = {{"PDF Files", {"*.pdf"}}};
            spec.directory = image_path.parent_path().string();
            spec.file_name = image_path.stem().string() + ".pdf";
            spec.default_suffix = "pdf";
            std::string path;
            if (!platform::SaveFileDialog(Owner(), spec, path)) return;
            s.pdf_path = path;
        }
        WorkImage8 picture;
        // Narrowing the full-size picture can fail to allocate; that case is reported and nothing
        // is printed.
        try {
            Narrow16To8(host_.doc.Work(), picture);
        } catch (const ErrorTagString&) {
            Report("Could not allocate Memory");
            return;
        }
        platform::Printer printer;
        // The job takes the image's file name, or a fixed name when the document has no path.
        if (!printer.Begin(s, name.empty() ? std::string("Pictavio Image") : name)) {
            Report("Could not print document");
            return;
        }
        platform::PrinterPage page;
        // Every failure after Begin aborts the job before reporting.
        if (!printer.Page(page)) {
            printer.Abort();
            Report("Could not print document");
            return;
        }
        // Placement uses the page the printer reports for this job, not page_, because the job's
        // settings may differ from those last read.
        const PrintRect r = layout_.PlaceOnPage(GeometryOf(page));
        // The view covers the 8-bit picture with its own row stride.
        const platform::Bgr24View view{picture.Data(), picture.width(), picture.height(), int(picture.Stride()), false};
        if (!printer.DrawBgr24({r.x, r.y, r.width, r.height}, view)) {
            printer.Abort();
            Report("Could not start document");
            return;
        }
        // A failed End is only reported, because the document may still print.
        if (!printer.End())
            Report("Could not close document.  It may print.  If not, please try again.");
    }

    PanelHost& host_;
    // Must stay declared before layout_, which the constructor binds to this session's layout.
    PrintSession session_;
    PrintLayout& layout_;
    platform::PrintSettings settings_;
    platform::PrinterPage page_;
    WorkImage8 thumbnail_;
    ui::WindowId window_ = 0;
    std::unique_ptr<PictureCell> preview_;
};

}  // namespace

// The panel object lives for the whole run, because every binding and hook captures its this
// pointer.
PanelOutcome RunPrintPanel(PanelHost& host) {
    PrintPanel panel(host);
    return panel.Run();
}

}  // namespace pv::app
