// Modal questions, the clipboard and printers.
//
// Every modal question (message boxes, file and folder dialogs, the printer
// dialog, context menus) goes through one Modal object. The program runs with
// the Qt implementation; tests install a ScriptedModal with prepared answers.
// Modal functions may be called from any thread; the Qt implementation shows
// its dialogs on the UI thread and waits for the answer.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/qt/platform_draw.h"
#include "platform/qt/platform_types.h"

namespace pv::platform {

// Message box style bits and answers, numbered like the classic message box.
namespace mb {
inline constexpr unsigned Ok = 0x0, OkCancel = 0x1, AbortRetryIgnore = 0x2, YesNoCancel = 0x3,
                          YesNo = 0x4, RetryCancel = 0x5;
inline constexpr unsigned IconError = 0x10, IconQuestion = 0x20, IconWarning = 0x30,
                          IconInformation = 0x40;
inline constexpr unsigned DefButton1 = 0x000, DefButton2 = 0x100, DefButton3 = 0x200;
inline constexpr unsigned kButtonsMask = 0xF, kIconMask = 0xF0, kDefaultMask = 0xF00;
}  // namespace mb
namespace answer {
inline constexpr int Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7;
}  // namespace answer

struct FileFilter {
    std::string label;                  // "JPEG Files"
    std::vector<std::string> patterns;  // {"*.jpg", "*.jpeg"}
};

struct FileDialogSpec {
    std::string title;
    std::vector<FileFilter> filters;
    int filter_index = 0;        // in: the filter shown first; out: the filter chosen
    std::string directory;       // initial folder
    std::string file_name;       // initial file name (save dialogs)
    std::string default_suffix;  // "jpg": added to a typed name without suffix
    bool confirm_overwrite = true;  // save dialogs ask before replacing a file
};

enum class PaperOrientation { Portrait, Landscape };

struct PrintSettings {
    std::string printer;          // name; empty = the default printer
    bool to_pdf = false;          // write a PDF file instead of printing
    std::string pdf_path;
    int copies = 1;
    PaperOrientation orientation = PaperOrientation::Portrait;
    bool color = true;
    std::string paper = "A4";     // "A4", "Letter", "Legal", "A3", "A5", ...
    // A classic paper code (1 letter, 9 A4, ...) wins over `paper` when
    // above 0; 256 is the size below, in millimetres (portrait).
    int paper_code = 0;
    int dpi = 300;
    // Filled by the printer dialog and Printer::Begin:
    double paper_width_mm = 0, paper_height_mm = 0;
    int page_width_px = 0, page_height_px = 0;  // printable area at dpi
};

class Modal {
public:
    virtual ~Modal() = default;
    // Returns one of the answer codes (Ok 1, Cancel 2, Yes 6, No 7, ...).
    virtual int MessageBox(Handle owner, const std::string& text, const std::string& caption,
                           unsigned style) = 0;
    // True with the chosen path; spec.filter_index is updated.
    virtual bool OpenFile(Handle owner, FileDialogSpec& spec, std::string& path) = 0;
    virtual bool SaveFile(Handle owner, FileDialogSpec& spec, std::string& path) = 0;
    virtual bool ChooseFolder(Handle owner, const std::string& title, const std::string& start,
                              std::string& path) = 0;
    // True when the user confirmed; settings updated.
    virtual bool PrintDialog(Handle owner, PrintSettings& settings) = 0;
    // Command id chosen from a context menu, 0 when dismissed.
    virtual int PopupMenu(Handle menu, Handle owner, int x, int y) = 0;
    // The colour dialog with `colour` chosen at first (any colour, the custom
    // part open). True with the colour picked; false when cancelled.
    virtual bool ChooseColor(Handle owner, const std::string& title, Color& colour) = 0;
};

// The Modal in use (the Qt dialogs unless replaced).
Modal& CurrentModal();
// Replaces it; nullptr restores the Qt dialogs. The object is not owned.
void SetModal(Modal* modal);

// Shortcuts through CurrentModal().
int ShowMessageBox(Handle owner, const std::string& text, const std::string& caption, unsigned style);
bool OpenFileDialog(Handle owner, FileDialogSpec& spec, std::string& path);
bool SaveFileDialog(Handle owner, FileDialogSpec& spec, std::string& path);
bool FolderDialog(Handle owner, const std::string& title, const std::string& start, std::string& path);
bool ShowPrintDialog(Handle owner, PrintSettings& settings);
bool ChooseColorDialog(Handle owner, const std::string& title, Color& colour);

// Scripted answers for tests. Answers are taken in order; a question whose next
// answer is of another kind, or that finds none, is answered as cancelled
// (message boxes: Cancel, or No when the box has no Cancel) and counted in
// unanswered(). Every question is recorded.
class ScriptedModal : public Modal {
public:
    struct Question {
        std::string kind;     // "message", "open", "save", "folder", "print", "menu", "colour"
        Handle owner = 0;
        std::string caption;  // message caption or dialog title
        std::string text;     // message text; dialogs: the initial folder/name
        unsigned style = 0;   // message box style
        std::vector<FileFilter> filters;
    };

    void AnswerMessage(int answer);
    // The next open/save/folder dialog returns path (empty: cancelled).
    void AnswerPath(const std::string& path, int filter_index = -1);
    void AnswerPrint(bool ok, const PrintSettings& settings = {});
    void AnswerMenu(int command);
    // The next colour dialog returns `colour` (ok) or is cancelled.
    void AnswerColor(bool ok, Color colour = 0);

    std::vector<Question> Asked() const;
    int Unanswered() const;
    size_t PendingAnswers() const;

    int MessageBox(Handle owner, const std::string& text, const std::string& caption, unsigned style) override;
    bool OpenFile(Handle owner, FileDialogSpec& spec, std::string& path) override;
    bool SaveFile(Handle owner, FileDialogSpec& spec, std::string& path) override;
    bool ChooseFolder(Handle owner, const std::string& title, const std::string& start,
                      std::string& path) override;
    bool PrintDialog(Handle owner, PrintSettings& settings) override;
    int PopupMenu(Handle menu, Handle owner, int x, int y) override;
    bool ChooseColor(Handle owner, const std::string& title, Color& colour) override;

private:
    struct Answer {
        std::string kind;  // "message", "path", "print", "menu", "colour"
        int value = 0;
        std::string path;
        bool ok = false;
        PrintSettings print;
    };
    bool Take(const char* kind, Answer& out);
    mutable std::mutex mutex_;
    std::deque<Answer> answers_;
    std::vector<Question> asked_;
    int unanswered_ = 0;
};

// ---------------------------------------------------------------------------
// Clipboard: device-independent bitmaps (a 40-byte bitmap info header, an
// optional palette, then the pixel rows), exchanged with other programs as
// images.

// True when the clipboard holds a picture.
bool ClipboardHasImage();
// The picture as a DIB: the original bytes when another program offered a
// bitmap, else a 24-bit bottom-up DIB made from the image. False when none.
bool ClipboardGetDib(std::vector<uint8_t>& dib);
// Places a DIB (bit counts 24 and 32, and 8 with a palette) on the clipboard,
// replacing what it held. False when the bytes are not a valid DIB.
bool ClipboardSetDib(const uint8_t* dib, size_t size);
bool ClipboardSetText(const std::string& text);
std::string ClipboardText();

// ---------------------------------------------------------------------------
// Printers

std::vector<std::string> PrinterNames();
std::string DefaultPrinterName();

struct PrinterPage;

// One print job. Drawing coordinates are device pixels of the printable area
// at PrintSettings::dpi, (0, 0) its top-left corner.
class Printer {
public:
    Printer();
    ~Printer();
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;

    // Starts the job (opens the PDF file); settings' output fields are filled.
    bool Begin(PrintSettings& settings, const std::string& document_name);
    Size PageSize() const;  // printable area in device pixels
    // The job's page (platform_printing.h), after Begin.
    bool Page(PrinterPage& page) const;
    bool NewPage();
    bool DrawBgr24(const Rect& dst, const Bgr24View& pic, bool smooth = true);
    bool DrawText(int x, int y, const std::string& text, FontId font, Color color);
    bool FillRect(const Rect& r, Color c);
    // Finishes the job (writes the PDF); false when anything failed.
    bool End();
    void Abort();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace pv::platform
