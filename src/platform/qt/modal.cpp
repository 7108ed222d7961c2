// Modal questions (Qt dialogs and scripted answers), clipboard, printers.

#include <QtCore/QBuffer>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtGui/QPageSize>
#include <QtGui/QPainter>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrinter>
#include <QtPrintSupport/QPrinterInfo>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/qt/internal_qt.h"
#include "platform/sys/checked_size.h"

namespace pv::platform {
namespace detail {
namespace {

// Finds the widget that dialogs are parented to. For a window this is its frame's top-level
// widget, otherwise the top-level of the object's widget (a control's holding window). Unknown
// handles and objects without widgets give nullptr, so the dialog opens without a parent.
QWidget* OwnerWidget(Handle owner) {
    auto o = Find(owner);
    if (!o) return nullptr;
    if (o->kind == ObjKind::Window && o->frame) return o->frame->window();
    if (o->widget) return o->widget->window();
    return nullptr;
}

// Builds one Qt name filter of the form "Label (pat pat ...)". Each trimmed pattern is added as
// written, lower-cased and upper-cased, skipping duplicates and empty patterns. For example, label
// "Pictures" with pattern " *.jpg " gives "Pictures (*.jpg *.JPG)", and with no usable patterns
// "Pictures ()".
QString FilterText(const FileFilter& f) {
    // File names here are case-sensitive: "*.JPG" also lists "photo.jpg".
    QStringList pats;
    for (const auto& p : f.patterns) {
        const QString q = QString::fromStdString(p).trimmed();
        if (q.isEmpty()) continue;
        for (const QString& v : {q, q.toLower(), q.toUpper()})
            if (!pats.contains(v)) pats << v;
    }
    return QString::fromStdString(f.label) + " (" + pats.join(' ') + ")";
}

// The picture under the selection, scaled into the preview box; empty for
// anything that is not a picture Qt's readers know.
QPixmap PreviewOf(const QString& file, QSize box) {
    QImageReader reader(file);
    // autoTransform applies the orientation stored in the file, so the preview is turned the way
    // the file asks.
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // Only the header is read for the size; an unreadable file or a zero-sized picture yields a
    // null pixmap, which the caller shows as "No preview".
    if (!full.isValid() || full.isEmpty()) return {};
    // The read is scaled into the box keeping the aspect ratio, so a 4000x3000 picture in the
    // 260x260 label comes back as 260x195.
    reader.setScaledSize(full.scaled(box, Qt::KeepAspectRatio));
    const QImage img = reader.read();
    return img.isNull() ? QPixmap() : QPixmap::fromImage(img);
}

// A preview box at the right of the open dialog.
void AddPreview(QFileDialog& dlg) {
    // The box is added only when the dialog's layout is a QGridLayout; with any other layout the
    // dialog runs without a preview.
    auto* grid = qobject_cast<QGridLayout*>(dlg.layout());
    if (!grid) return;
    auto* box = new QFrame(&dlg);
    box->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto* column = new QVBoxLayout(box);
    auto* picture = new QLabel(box);
    picture->setObjectName("pv_preview");
    picture->setAlignment(Qt::AlignCenter);
    picture->setFixedSize(260, 260);
    auto* caption = new QLabel(box);
    caption->setObjectName("pv_preview_text");
    caption->setAlignment(Qt::AlignCenter);
    caption->setWordWrap(true);
    column->addWidget(picture);
    column->addWidget(caption);
    column->addStretch(1);
    // Placed in a new column after the existing ones and spanning every existing row, so it sits
    // to the right of the whole dialog.
    grid->addWidget(box, 0, grid->columnCount(), grid->rowCount(), 1);
    // Shared by both signal connections below. Anything that is not an existing regular file, such
    // as a folder or an empty selection, clears both labels.
    auto show = [picture, caption](const QString& file) {
        const QFileInfo info(file);
        if (!info.isFile()) {
            picture->clear();
            caption->clear();
            return;
        }
        const QPixmap pm = PreviewOf(file, picture->size());
        if (pm.isNull()) picture->setText("No preview");
        else picture->setPixmap(pm);
        // The caption reports the picture's full size from a fresh reader, not the scaled preview
        // size; files Qt cannot read as pictures get no size line.
        QImageReader reader(file);
        const QSize sz = reader.size();
        QString text = info.fileName();
        if (sz.isValid()) text += QString("\n%1 x %2").arg(sz.width()).arg(sz.height());
        // Sizes round up to whole kilobytes: 1 byte and 1024 bytes both show 1 KB, 1025 bytes
        // shows 2, and an empty file shows 0.
        text += QString("\n%1 KB").arg((info.size() + 1023) / 1024);
        caption->setText(text);
    };
    // picture is the context object, so the connection is dropped when the preview label is
    // destroyed.
    QObject::connect(&dlg, &QFileDialog::currentChanged, picture, show);
    // A name typed or pasted into the name field shows as well.
    if (auto* name = dlg.findChild<QLineEdit*>("fileNameEdit")) {
        // Relative names are resolved against the directory the dialog currently shows; blank text
        // or a name that is not an existing file leaves the preview as it is.
        QFileDialog* d = &dlg;
        QObject::connect(name, &QLineEdit::textChanged, picture, [d, show](const QString& text) {
            const QString t = text.trimmed();
            if (t.isEmpty()) return;
            const QString path = QFileInfo(t).isAbsolute() ? t : d->directory().absoluteFilePath(t);
            if (QFileInfo(path).isFile()) show(path);
        });
    }
}

// Runs the open or save dialog on the UI thread and returns true only when a file was accepted.
// path is written only then, and spec.filter_index is updated to the filter in use; false also
// when RunOnUi cannot run the code.
bool RunFileDialog(Handle owner, FileDialogSpec& spec, std::string& path, bool save) {
    bool ok = false;
    RunOnUi([&] {
        QFileDialog dlg(OwnerWidget(owner), QString::fromStdString(spec.title), QString::fromStdString(spec.directory));
        // Our own dialog, in the program's look, with room for the preview.
        dlg.setOption(QFileDialog::DontUseNativeDialog, true);
        dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // Open mode accepts only existing files; save mode accepts any name.
        dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        // The flag is inverted: confirm_overwrite true means Qt asks before replacing a file.
        dlg.setOption(QFileDialog::DontConfirmOverwrite, !spec.confirm_overwrite);
        QStringList filters;
        for (const auto& f : spec.filters) filters << FilterText(f);
        if (!filters.isEmpty()) {
            dlg.setNameFilters(filters);
            // An out-of-range filter_index is ignored rather than selecting anything.
            if (spec.filter_index >= 0 && spec.filter_index < filters.size()) dlg.selectNameFilter(filters[spec.filter_index]);
        }
        if (!spec.default_suffix.empty()) dlg.setDefaultSuffix(QString::fromStdString(spec.default_suffix));
        if (!spec.file_name.empty()) dlg.selectFile(QString::fromStdString(spec.file_name));
        if (!save) AddPreview(dlg);
        // A useful size: most of the screen, up to a comfortable maximum.
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect avail = screen->availableGeometry();
            // For example, a 1920x1080 available area gives min(1100, 1728) by min(700, 918) =
            // 1100x700, and a 1280x720 area gives 1100x612.
            dlg.resize(std::min(1100, avail.width() * 9 / 10), std::min(700, avail.height() * 85 / 100));
        }
        // Cancelling, or accepting with nothing selected, leaves path, ok and spec untouched.
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
        path = dlg.selectedFiles().first().toStdString();
        // The chosen filter is matched by its text against the list built above; -1 (no match)
        // keeps the caller's index.
        int idx = int(filters.indexOf(dlg.selectedNameFilter()));
        if (idx >= 0) spec.filter_index = idx;
        ok = true;
    });
    return ok;
}

}  // namespace

// Applies settings to p: destination, copies, orientation, colour, paper, margins, then
// resolution. Output goes to a PDF file when to_pdf is set, otherwise to the named printer; with
// an empty name the printer QPrinter already has is kept.
void ToPrinter(QPrinter& p, const PrintSettings& s) {
    if (s.to_pdf) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(QString::fromStdString(s.pdf_path));
    } else if (!s.printer.empty()) {
        p.setPrinterName(QString::fromStdString(s.printer));
    }
    // Copy counts below 1 become 1.
    p.setCopyCount(std::max(s.copies, 1));
    p.setPageOrientation(s.orientation == PaperOrientation::Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    p.setColorMode(s.color ? QPrinter::Color : QPrinter::GrayScale);
    // Paper used when neither paper_code nor the name picks one.
    QPageSize::PageSizeId id = QPageSize::A4;
    const struct {
        const char* name;
        QPageSize::PageSizeId id;
    } sizes[] = {{"A3", QPageSize::A3}, {"A4", QPageSize::A4}, {"A5", QPageSize::A5},
                 {"Letter", QPageSize::Letter}, {"Legal", QPageSize::Legal}, {"Tabloid", QPageSize::Tabloid}};
    // Names must match exactly ("Letter", not "letter"); an unknown name keeps A4.
    for (const auto& e : sizes)
        if (s.paper == e.name) id = e.id;
    // Paper is chosen by priority. First comes a positive paper_code that Qt maps to a standard
    // size. Next, a positive code Qt maps to Custom, together with positive millimetre sizes,
    // gives a custom size. Otherwise the named size is used, so a zero paper_code always falls
    // back to the name.
    if (s.paper_code > 0 && QPageSize::id(s.paper_code) != QPageSize::Custom) {
        p.setPageSize(QPageSize(QPageSize::id(s.paper_code)));
    } else if (s.paper_code > 0 && s.paper_width_mm > 0 && s.paper_height_mm > 0) {
        p.setPageSize(QPageSize(QSizeF(s.paper_width_mm, s.paper_height_mm), QPageSize::Millimeter));
    } else {
        p.setPageSize(QPageSize(id));
    }
    // A PDF file has no unprintable border.
    if (s.to_pdf) p.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    // A non-positive dpi keeps the printer's own resolution.
    if (s.dpi > 0) p.setResolution(s.dpi);
}

// Reads back what the printer or print dialog settled on, as the reverse of ToPrinter. Only
// pdf_path or printer is written, depending on the destination, so the other keeps its old value.
void FromPrinter(QPrinter& p, PrintSettings& s) {
    s.to_pdf = p.outputFormat() == QPrinter::PdfFormat;
    if (s.to_pdf) s.pdf_path = p.outputFileName().toStdString();
    else s.printer = p.printerName().toStdString();
    s.copies = p.copyCount();
    s.orientation = p.pageLayout().orientation() == QPageLayout::Landscape ? PaperOrientation::Landscape
                                                                           : PaperOrientation::Portrait;
    s.color = p.colorMode() == QPrinter::Color;
    s.paper = p.pageLayout().pageSize().name().toStdString();
    s.paper_code = p.pageLayout().pageSize().windowsId();
    // A page size with no positive id is stored as 256, so paper_code stays positive and ToPrinter
    // takes one of its paper_code branches when these settings are applied again.
    if (s.paper_code <= 0) s.paper_code = 256;
    s.dpi = p.resolution();
    // Points to millimetres: 595.28 pt x 25.4 / 72 is about 210 mm, so A4 portrait reads back as
    // about 210 x 297.
    QSizeF mm = p.pageLayout().fullRectPoints().size() * (25.4 / 72.0);
    s.paper_width_mm = mm.width();
    s.paper_height_mm = mm.height();
    // The printable area at the printer's resolution, so the page size in pixels excludes the
    // margins.
    QRect r = p.pageLayout().paintRectPixels(p.resolution());
    s.page_width_px = r.width();
    s.page_height_px = r.height();
}

namespace {

// The Qt implementation behind every public dialog call unless SetModal installs another. Each
// method runs its dialog synchronously on the UI thread through RunOnUi and copies results back
// through captured references.
class QtModal : public Modal {
public:
    // Maps the style bits to an icon, a button set and a default button, then returns the answer
    // code of the button pressed. If RunOnUi cannot run, the result stays Cancel.
    int MessageBox(Handle owner, const std::string& text, const std::string& caption, unsigned style) override {
        int result = answer::Cancel;
        RunOnUi([&] {
            QMessageBox box(OwnerWidget(owner));
            box.setWindowTitle(QString::fromStdString(caption));
            box.setText(QString::fromStdString(text));
            switch (style & mb::kIconMask) {
                case mb::IconError: box.setIcon(QMessageBox::Critical); break;
                case mb::IconQuestion: box.setIcon(QMessageBox::Question); break;
                case mb::IconWarning: box.setIcon(QMessageBox::Warning); break;
                case mb::IconInformation: box.setIcon(QMessageBox::Information); break;
                default: break;
            }
            // Each Qt button paired with the answer code it reports. The order fixes both the
            // default-button index and the fallback used when the box is closed.
            struct B {
                QMessageBox::StandardButton qt;
                int code;
            };
            std::vector<B> buttons;
            switch (style & mb::kButtonsMask) {
                case mb::OkCancel: buttons = {{QMessageBox::Ok, answer::Ok}, {QMessageBox::Cancel, answer::Cancel}}; break;
                case mb::AbortRetryIgnore:
                    buttons = {{QMessageBox::Abort, answer::Abort}, {QMessageBox::Retry, answer::Retry},
                               {QMessageBox::Ignore, answer::Ignore}};
                    break;
                case mb::YesNoCancel:
                    buttons = {{QMessageBox::Yes, answer::Yes}, {QMessageBox::No, answer::No},
                               {QMessageBox::Cancel, answer::Cancel}};
                    break;
                case mb::YesNo: buttons = {{QMessageBox::Yes, answer::Yes}, {QMessageBox::No, answer::No}}; break;
                case mb::RetryCancel: buttons = {{QMessageBox::Retry, answer::Retry}, {QMessageBox::Cancel, answer::Cancel}}; break;
                // Any other button value, plain Ok included, shows a single Ok button.
                default: buttons = {{QMessageBox::Ok, answer::Ok}}; break;
            }
            QMessageBox::StandardButtons all;
            for (auto& b : buttons) all |= b.qt;
            box.setStandardButtons(all);
            // The default index sits in the bits from 8 upward and counts from the first button.
            // In YesNoCancel an index of 1 makes No the default; an index beyond the set is
            // ignored.
            size_t def = (style & mb::kDefaultMask) >> 8;
            if (def < buttons.size()) box.setDefaultButton(buttons[def].qt);
            int r = box.exec();
            result = buttons.back().code;  // closed without a button: the last (Cancel/No/Ok)
            // exec returns the StandardButton value of a standard button, so it is compared
            // directly with each qt value.
            for (auto& b : buttons)
                if (r == b.qt) result = b.code;
        });
        return result;
    }
    bool OpenFile(Handle owner, FileDialogSpec& spec, std::string& path) override {
        return RunFileDialog(owner, spec, path, false);
    }
    bool SaveFile(Handle owner, FileDialogSpec& spec, std::string& path) override {
        return RunFileDialog(owner, spec, path, true);
    }
    // Uses Qt's static folder picker; an empty result counts as a cancel and leaves path
    // untouched.
    bool ChooseFolder(Handle owner, const std::string& title, const std::string& start, std::string& path) override {
        bool ok = false;
        RunOnUi([&] {
            QString d = QFileDialog::getExistingDirectory(OwnerWidget(owner), QString::fromStdString(title),
                                                          QString::fromStdString(start));
            if (!d.isEmpty()) {
                path = d.toStdString();
                ok = true;
            }
        });
        return ok;
    }
    // The dialog starts from settings and writes them back only on acceptance; a cancelled dialog
    // leaves settings as they were.
    bool PrintDialog(Handle owner, PrintSettings& settings) override {
        bool ok = false;
        RunOnUi([&] {
            QPrinter printer(QPrinter::HighResolution);
            ToPrinter(printer, settings);
            QPrintDialog dlg(&printer, OwnerWidget(owner));
            if (dlg.exec() != QDialog::Accepted) return;
            FromPrinter(printer, settings);
            ok = true;
        });
        return ok;
    }
    // Shows the registered menu at screen point (x, y) and returns the command id stored in the
    // chosen action's data. No choice, an action without data, an unknown handle or a menu that is
    // not a QMenu all give 0.
    int PopupMenu(Handle menu, Handle owner, int x, int y) override {
        return OnUi(0, [&] {
            auto m = FindKind(menu, ObjKind::Menu);
            auto* qm = m ? qobject_cast<QMenu*>(m->menu.data()) : nullptr;
            if (!qm) return 0;
            QAction* a = qm->exec(QPoint(x, y));
            return a && a->data().isValid() ? a->data().toInt() : 0;
        });
    }
    // colour changes only when the dialog is accepted with a valid colour.
    bool ChooseColor(Handle owner, const std::string& title, Color& colour) override {
        bool ok = false;
        RunOnUi([&] {
            const QColor start(RedOf(colour), GreenOf(colour), BlueOf(colour));
            QColorDialog dlg(start, OwnerWidget(owner));
            dlg.setWindowTitle(QString::fromStdString(title));
            if (dlg.exec() != QDialog::Accepted) return;
            const QColor c = dlg.selectedColor();
            if (!c.isValid()) return;
            colour = Rgb(c.red(), c.green(), c.blue());
            ok = true;
        });
        return ok;
    }
};

// The instance used whenever g_modal is null.
QtModal g_qt_modal;
// Atomic, so SetModal and CurrentModal may run on different threads. It does not own the object,
// so an installed Modal must stay alive until it is replaced.
std::atomic<Modal*> g_modal{nullptr};

}  // namespace
}  // namespace detail

using namespace detail;

// Each public dialog function below resolves the implementation on every call, so SetModal takes
// effect from the next question asked.
Modal& CurrentModal() {
    Modal* m = g_modal.load();
    return m ? *m : g_qt_modal;
}

// Passing nullptr restores the Qt dialogs.
void SetModal(Modal* modal) { g_modal.store(modal); }

int ShowMessageBox(Handle owner, const std::string& text, const std::string& caption, unsigned style) {
    return CurrentModal().MessageBox(owner, text, caption, style);
}
bool OpenFileDialog(Handle owner, FileDialogSpec& spec, std::string& path) {
    return CurrentModal().OpenFile(owner, spec, path);
}
bool SaveFileDialog(Handle owner, FileDialogSpec& spec, std::string& path) {
    return CurrentModal().SaveFile(owner, spec, path);
}
bool FolderDialog(Handle owner, const std::string& title, const std::string& start, std::string& path) {
    return CurrentModal().ChooseFolder(owner, title, start, path);
}
bool ShowPrintDialog(Handle owner, PrintSettings& settings) { return CurrentModal().PrintDialog(owner, settings); }
bool ChooseColorDialog(Handle owner, const std::string& title, Color& colour) {
    return CurrentModal().ChooseColor(owner, title, colour);
}

// ---------------------------------------------------------------------------
// ScriptedModal

void ScriptedModal::AnswerMessage(int a) {
    // Each Answer call appends to a queue that later questions consume in order.
    std::lock_guard<std::mutex> lk(mutex_);
    answers_.push_back({"message", a, {}, true, {}});
}
void ScriptedModal::AnswerPath(const std::string& path, int filter_index) {
    std::lock_guard<std::mutex> lk(mutex_);
    // An empty path is queued with ok false; ScriptedPath refuses empty paths, so it acts as a
    // cancel.
    answers_.push_back({"path", filter_index, path, !path.empty(), {}});
}
void ScriptedModal::AnswerPrint(bool ok, const PrintSettings& settings) {
    std::lock_guard<std::mutex> lk(mutex_);
    answers_.push_back({"print", 0, {}, ok, settings});
}
void ScriptedModal::AnswerMenu(int command) {
    std::lock_guard<std::mutex> lk(mutex_);
    answers_.push_back({"menu", command, {}, true, {}});
}
void ScriptedModal::AnswerColor(bool ok, Color colour) {
    std::lock_guard<std::mutex> lk(mutex_);
    // The colour travels in value as an int and is turned back into a Color by ChooseColor.
    answers_.push_back({"colour", int(colour), {}, ok, {}});
}
std::vector<ScriptedModal::Question> ScriptedModal::Asked() const {
    std::lock_guard<std::mutex> lk(mutex_);
    // Returned by value under the lock, so the caller gets a snapshot that later questions do not
    // change.
    return asked_;
}
int ScriptedModal::Unanswered() const {
    std::lock_guard<std::mutex> lk(mutex_);
    return unanswered_;
}
size_t ScriptedModal::PendingAnswers() const {
    std::lock_guard<std::mutex> lk(mutex_);
    return answers_.size();
}

// The caller must hold mutex_. Only the front answer is considered, so a queued answer of another
// kind blocks this question and stays queued. Every miss increments unanswered_.
bool ScriptedModal::Take(const char* kind, Answer& out) {
    if (answers_.empty() || answers_.front().kind != kind) {
        ++unanswered_;
        return false;
    }
    out = answers_.front();
    answers_.pop_front();
    return true;
}

// The question is recorded before any answer is taken. With no matching answer, a YesNo box
// answers No, an Ok box answers Ok, and every other button set answers Cancel.
int ScriptedModal::MessageBox(Handle owner, const std::string& text, const std::string& caption, unsigned style) {
    std::lock_guard<std::mutex> lk(mutex_);
    asked_.push_back({"message", owner, caption, text, style, {}});
    Answer a;
    if (Take("message", a)) return a.value;
    unsigned b = style & mb::kButtonsMask;
    if (b == mb::YesNo) return answer::No;
    if (b == mb::Ok) return answer::Ok;
    return answer::Cancel;
}

// Shared by the three path questions: records q, asks take for a path and filter index, and
// succeeds only with a non-empty path. The index is written only when filter is non-null and the
// index is not negative, so AnswerPath with -1 leaves spec.filter_index unchanged.
static bool ScriptedPath(ScriptedModal::Question q, std::vector<ScriptedModal::Question>& asked,
                         const std::function<bool(std::string&, int&)>& take, std::string& path, int* filter) {
    asked.push_back(std::move(q));
    std::string p;
    int idx = -1;
    if (!take(p, idx) || p.empty()) return false;
    path = p;
    if (filter && idx >= 0) *filter = idx;
    return true;
}

bool ScriptedModal::OpenFile(Handle owner, FileDialogSpec& spec, std::string& path) {
    std::lock_guard<std::mutex> lk(mutex_);
    return ScriptedPath({"open", owner, spec.title, spec.directory, 0, spec.filters}, asked_,
                        [&](std::string& p, int& i) {
                            Answer a;
                            if (!Take("path", a)) return false;
                            p = a.path;
                            i = a.value;
                            return true;
                        },
                        path, &spec.filter_index);
}

bool ScriptedModal::SaveFile(Handle owner, FileDialogSpec& spec, std::string& path) {
    std::lock_guard<std::mutex> lk(mutex_);
    // Records spec.file_name where OpenFile records spec.directory; the rest matches OpenFile.
    return ScriptedPath({"save", owner, spec.title, spec.file_name, 0, spec.filters}, asked_,
                        [&](std::string& p, int& i) {
                            Answer a;
                            if (!Take("path", a)) return false;
                            p = a.path;
                            i = a.value;
                            return true;
                        },
                        path, &spec.filter_index);
}

bool ScriptedModal::ChooseFolder(Handle owner, const std::string& title, const std::string& start, std::string& path) {
    std::lock_guard<std::mutex> lk(mutex_);
    // The folder question records no filters and passes no filter slot, so an answer's index is
    // dropped.
    return ScriptedPath({"folder", owner, title, start, 0, {}}, asked_,
                        [&](std::string& p, int& i) {
                            Answer a;
                            if (!Take("path", a)) return false;
                            p = a.path;
                            i = a.value;
                            return true;
                        },
                        path, nullptr);
}

// A missing print answer, or one queued with ok false, returns false. An accepted answer replaces
// settings wholly with the queued settings.
bool ScriptedModal::PrintDialog(Handle owner, PrintSettings& settings) {
    std::lock_guard<std::mutex> lk(mutex_);
    asked_.push_back({"print", owner, {}, settings.printer, 0, {}});
    Answer a;
    if (!Take("print", a) || !a.ok) return false;
    settings = a.print;
    return true;
}

int ScriptedModal::PopupMenu(Handle menu, Handle owner, int x, int y) {
    std::lock_guard<std::mutex> lk(mutex_);
    // Only the owner is recorded, not the menu handle or position; an unmatched menu question
    // returns 0.
    asked_.push_back({"menu", owner, {}, {}, 0, {}});
    Answer a;
    return Take("menu", a) ? a.value : 0;
}

bool ScriptedModal::ChooseColor(Handle owner, const std::string& title, Color& colour) {
    std::lock_guard<std::mutex> lk(mutex_);
    // The colour offered is recorded as "#rrggbb".
    char offered[8];
    // Eight bytes hold the seven characters and the terminator; for example red 255, green 128,
    // blue 0 is recorded as "#ff8000".
    std::snprintf(offered, sizeof offered, "#%02x%02x%02x", RedOf(colour), GreenOf(colour), BlueOf(colour));
    asked_.push_back({"colour", owner, title, offered, 0, {}});
    Answer a;
    if (!Take("colour", a) || !a.ok) return false;
    colour = Color(uint32_t(a.value));
    return true;
}

// ---------------------------------------------------------------------------
// Clipboard

namespace {

// Little-endian readers and writers for DIB headers, giving the same result whatever the host byte
// order.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// A DIB we can turn into an image: 40-byte (or larger) header, no
// compression, bit count 8 (palette), 24 or 32, every size checked.
struct DibInfo {
    int width = 0, height = 0;
    bool top_down = false;
    int bits = 0;
    // Held in 64 bits, wider than the 32-bit header fields they are computed from.
    uint64_t header = 0, palette_entries = 0, stride = 0, pixels_offset = 0;
};

// Validates the DIB in d[0..size) and fills info. It returns true only when the header, palette
// and every pixel row lie within size.
bool ParseDib(const uint8_t* d, size_t size, DibInfo& info) {
    if (!d || size < 40) return false;
    uint32_t hsize = Le32(d);
    if (hsize < 40 || hsize > size) return false;
    int32_t w = int32_t(Le32(d + 4)), h = int32_t(Le32(d + 8));
    uint16_t planes = Le16(d + 12), bits = Le16(d + 14);
    uint32_t compression = Le32(d + 16), used = Le32(d + 32);
    // INT32_MIN is refused because negating it for a top-down height would overflow.
    if (planes != 1 || w <= 0 || h == 0 || h == INT32_MIN) return false;
    if (bits != 8 && bits != 24 && bits != 32) return false;
    // Accepts compression 0 at any allowed bit count, and compression 3 only at 32 bits.
    if (!(compression == 0 || (compression == 3 && bits == 32))) return false;
    info.width = w;
    info.height = h < 0 ? -h : h;
    info.top_down = h < 0;
    if (!ImageSizeAcceptable(info.width, info.height)) return false;
    info.bits = bits;
    info.header = hsize;
    // With compression 3 and a 40-byte header, three 4-byte colour masks follow the header before
    // the pixels.
    uint64_t masks = (compression == 3 && hsize == 40) ? 12 : 0;
    // 8-bit pictures use the header's used-colour count, or 256 when it is 0; more than 256
    // entries are refused.
    info.palette_entries = bits == 8 ? (used == 0 ? 256 : used) : 0;
    if (info.palette_entries > 256) return false;
    // Rows are padded to 4 bytes: width 3 at 24 bits gives ((72 + 31) / 32) * 4 = 12 bytes, and
    // width 5 at 8 bits gives 8.
    info.stride = ((uint64_t(info.width) * bits + 31) / 32) * 4;
    // For example, an 8-bit DIB with a 40-byte header and used 0 has its pixels at 40 + 256 * 4 =
    // 1064.
    info.pixels_offset = hsize + masks + info.palette_entries * 4;
    // An empty result from CheckedAdd fails the parse, as does a pixel area that runs past size.
    auto total = CheckedAdd(info.pixels_offset, info.stride * uint64_t(info.height));
    return total && *total <= size;
}

// Turns a DIB that ParseDib accepts into an RGB32 image; a rejected DIB gives a null image.
QImage DibToImage(const uint8_t* d, size_t size) {
    DibInfo in;
    if (!ParseDib(d, size, in)) return {};
    QImage img(in.width, in.height, QImage::Format_RGB32);
    const uint8_t* pal = d + in.header;
    for (int y = 0; y < in.height; ++y) {
        // Rows are stored bottom-up unless the height was negative, so output row y reads stored
        // row height-1-y.
        int mem = in.top_down ? y : in.height - 1 - y;
        const uint8_t* row = d + in.pixels_offset + uint64_t(mem) * in.stride;
        QRgb* out = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < in.width; ++x) {
            if (in.bits == 8) {
                uint32_t i = row[x];
                // Palette indexes past the entries given fall back to entry 0 instead of reading
                // beyond the palette.
                if (i >= in.palette_entries) i = 0;
                const uint8_t* c = pal + 4 * i;
                out[x] = qRgb(c[2], c[1], c[0]);
            } else {
                // 24- and 32-bit pixels are read as blue, green, red from their first three bytes;
                // the fourth byte of a 32-bit pixel is not read.
                const uint8_t* p = row + x * (in.bits / 8);
                out[x] = qRgb(p[2], p[1], p[0]);
            }
        }
    }
    return img;
}

// Writes an uncompressed, bottom-up 24-bit DIB with a 40-byte header, no palette and a positive
// height.
std::vector<uint8_t> ImageToDib24(const QImage& src) {
    QImage img = src.convertToFormat(QImage::Format_RGB32);
    uint64_t stride = Stride8(uint64_t(img.width()));
    std::vector<uint8_t> dib(40 + stride * uint64_t(img.height()), 0);
    Put32(&dib[0], 40);
    Put32(&dib[4], uint32_t(img.width()));
    Put32(&dib[8], uint32_t(img.height()));
    Put16(&dib[12], 1);
    Put16(&dib[14], 24);
    // The field at offset 20 holds the pixel byte count, stride times height.
    Put32(&dib[20], uint32_t(stride * uint64_t(img.height())));
    Put32(&dib[24], 3780);
    Put32(&dib[28], 3780);
    for (int y = 0; y < img.height(); ++y) {
        // Image row y goes to DIB row height-1-y, matching the positive, bottom-up height written
        // above.
        uint8_t* row = dib.data() + 40 + uint64_t(img.height() - 1 - y) * stride;
        const QRgb* in = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            row[3 * x] = uint8_t(qBlue(in[x]));
            row[3 * x + 1] = uint8_t(qGreen(in[x]));
            row[3 * x + 2] = uint8_t(qRed(in[x]));
        }
    }
    return dib;
}

// Clipboard format that carries a whole bitmap file, file header included.
const char* kBmpMime = "image/bmp";

}  // namespace

// True when the clipboard offers a Qt image or a bitmap file; false when the UI thread cannot be
// reached.
bool ClipboardHasImage() {
    return OnUi(false, [] {
        const QMimeData* m = QGuiApplication::clipboard()->mimeData();
        return m && (m->hasImage() || m->hasFormat(kBmpMime));
    });
}

// Fills dib with the clipboard picture. A bitmap file with a 40-byte info header is preferred;
// otherwise Qt's image is converted.
bool ClipboardGetDib(std::vector<uint8_t>& dib) {
    return OnUi(false, [&] {
        const QMimeData* m = QGuiApplication::clipboard()->mimeData();
        if (!m) return false;
        if (m->hasFormat(kBmpMime)) {
            // A bitmap file: its DIB part unchanged (any bit count, for the reader to judge).
            QByteArray b = m->data(kBmpMime);
            // Needs the 14-byte file header starting with "BM", followed by a 40-byte info header;
            // any other header size falls through to the Qt image path.
            if (b.size() > 14 + 40 && b[0] == 'B' && b[1] == 'M') {
                const auto* p = reinterpret_cast<const uint8_t*>(b.constData());
                if (Le32(p + 14) == 40) {
                    dib.assign(p + 14, p + b.size());
                    return true;
                }
            }
        }
        if (!m->hasImage()) return false;
        QImage img = qvariant_cast<QImage>(m->imageData());
        if (img.isNull()) return false;
        // Any image Qt decodes becomes a 24-bit DIB, so alpha is dropped.
        dib = ImageToDib24(img);
        return true;
    });
}

// The DIB is validated and converted before the UI thread is involved; a DIB that ParseDib rejects
// sets nothing and returns false.
bool ClipboardSetDib(const uint8_t* dib, size_t size) {
    QImage img = DibToImage(dib, size);
    if (img.isNull()) return false;
    return OnUi(false, [&] {
        QClipboard* cb = QGuiApplication::clipboard();
        // The bitmap replaces whatever the clipboard held.
        auto* data = new QMimeData;
        data->setImageData(img);
        QByteArray bmp(14, 0);
        bmp[0] = 'B';
        bmp[1] = 'M';
        DibInfo in;
        // Parsed again only for pixels_offset; DibToImage has already accepted this buffer.
        ParseDib(dib, size, in);
        // The file header gets the total size at offset 2 and the pixel offset at offset 10, both
        // counted from the start of the file. A 3x2 24-bit DIB of 64 bytes gives a total of 78 and
        // an offset of 54.
        uint32_t total = uint32_t(14 + size);
        Put32(reinterpret_cast<uint8_t*>(bmp.data()) + 2, total);
        Put32(reinterpret_cast<uint8_t*>(bmp.data()) + 10, uint32_t(14 + in.pixels_offset));
        bmp.append(reinterpret_cast<const char*>(dib), qsizetype(size));
        data->setData(kBmpMime, bmp);
        // Both forms, the image and the bitmap file, are offered together; the clipboard takes
        // ownership of data.
        cb->setMimeData(data);
        return true;
    });
}

// Returns false only when the UI thread cannot run the call.
bool ClipboardSetText(const std::string& text) {
    return OnUi(false, [&] {
        QGuiApplication::clipboard()->setText(QString::fromStdString(text));
        return true;
    });
}

// Empty both for an empty clipboard and when the UI thread is unavailable.
std::string ClipboardText() {
    std::string s;
    RunOnUi([&] { s = QGuiApplication::clipboard()->text().toStdString(); });
    return s;
}

// ---------------------------------------------------------------------------
// Printers

std::vector<std::string> PrinterNames() {
    // Empty when RunOnUi cannot run.
    std::vector<std::string> names;
    RunOnUi([&] {
        for (const QString& n : QPrinterInfo::availablePrinterNames()) names.push_back(n.toStdString());
    });
    return names;
}

std::string DefaultPrinterName() {
    std::string n;
    RunOnUi([&] { n = QPrinterInfo::defaultPrinterName().toStdString(); });
    return n;
}

// printer and painter are created together in Begin and reset together in End or Abort, so a
// non-null painter means a printer exists. That is what lets DrawText use the printer without
// checking it.
struct Printer::Impl {
    std::unique_ptr<QPrinter> printer;
    std::unique_ptr<QPainter> painter;
    // When set, End reports failure even if the painter ends cleanly.
    bool failed = false;
};

Printer::Printer() : impl_(std::make_unique<Impl>()) {}
// An unfinished job is abandoned on destruction rather than printed.
Printer::~Printer() { Abort(); }

// Starts a job; it is refused while one is open, or for PDF output with no path. On success
// settings is rewritten from the real printer, so callers see the resolution and page size in
// effect.
bool Printer::Begin(PrintSettings& settings, const std::string& document_name) {
    return OnUi(false, [&] {
        if (impl_->painter) return false;
        if (settings.to_pdf && settings.pdf_path.empty()) return false;
        impl_->printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        ToPrinter(*impl_->printer, settings);
        // Not full page, so painter coordinates start at the corner of the printable area.
        impl_->printer->setFullPage(false);
        impl_->printer->setDocName(QString::fromStdString(document_name));
        impl_->painter = std::make_unique<QPainter>();
        // On failure both objects are dropped, leaving the Printer ready for another Begin.
        if (!impl_->painter->begin(impl_->printer.get())) {
            impl_->painter.reset();
            impl_->printer.reset();
            return false;
        }
        FromPrinter(*impl_->printer, settings);
        impl_->failed = false;
        return true;
    });
}

// Works only between Begin and End; otherwise page is left untouched and the result is false.
bool Printer::Page(PrinterPage& page) const {
    return OnUi(false, [&] {
        if (!impl_->printer) return false;
        FillPrinterPage(*impl_->printer, page);
        return true;
    });
}

// The printable area in device pixels; s stays as constructed when no job is open.
Size Printer::PageSize() const {
    Size s;
    RunOnUi([&] {
        if (!impl_->printer) return;
        QRect r = impl_->printer->pageLayout().paintRectPixels(impl_->printer->resolution());
        s = {r.width(), r.height()};
    });
    return s;
}

// Fails without an open job, or when QPrinter cannot start a page.
bool Printer::NewPage() {
    return OnUi(false, [&] { return impl_->printer && impl_->painter && impl_->printer->newPage(); });
}

// Copies a BGR24 picture into an RGB32 image and draws it scaled into dst. The input is checked on
// the calling thread; stride must cover 3 bytes per pixel, and rows are read bottom-up unless
// top_down is set.
bool Printer::DrawBgr24(const Rect& dst, const Bgr24View& pic, bool smooth) {
    if (!pic.bits || pic.width <= 0 || pic.height <= 0 || pic.stride < 3 * pic.width || dst.empty()) return false;
    return OnUi(false, [&] {
        if (!impl_->painter) return false;
        QImage img(pic.width, pic.height, QImage::Format_RGB32);
        for (int y = 0; y < pic.height; ++y) {
            const uint8_t* s = pic.bits + ptrdiff_t(pic.top_down ? y : pic.height - 1 - y) * pic.stride;
            QRgb* d = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < pic.width; ++x, s += 3) d[x] = qRgb(s[2], s[1], s[0]);
        }
        // smooth chooses filtered scaling over nearest-pixel scaling.
        impl_->painter->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        impl_->painter->drawImage(QRect(dst.x, dst.y, dst.width, dst.height), img);
        return true;
    });
}

// (x, y) is the top-left of the text: the baseline is placed one ascent below y, measured with the
// printer's font metrics.
bool Printer::DrawText(int x, int y, const std::string& text, FontId font, Color color) {
    return OnUi(false, [&] {
        if (!impl_->painter) return false;
        QFont f = FontFor(font);
        // Font pixel heights are screen pixels; scale them to the printer.
        if (f.pixelSize() > 0) f.setPixelSize(std::max(1, f.pixelSize() * impl_->printer->resolution() / 96));
        impl_->painter->setFont(f);
        impl_->painter->setPen(ToQColor(color));
        impl_->painter->drawText(QPoint(x, y + QFontMetrics(f, impl_->printer.get()).ascent()),
                                 QString::fromStdString(text));
        return true;
    });
}

// Refused when no job is open or when IsColor rejects c.
bool Printer::FillRect(const Rect& r, Color c) {
    return OnUi(false, [&] {
        if (!impl_->painter || !IsColor(c)) return false;
        impl_->painter->fillRect(QRect(r.x, r.y, r.width, r.height), ToQColor(c));
        return true;
    });
}

// Finishes the job and frees both objects whether or not ending succeeded; returns false when no
// job was open.
bool Printer::End() {
    return OnUi(false, [&] {
        if (!impl_->painter) return false;
        bool ok = impl_->painter->end() && !impl_->failed;
        impl_->painter.reset();
        impl_->printer.reset();
        return ok;
    });
}

// Checks painter before going to the UI thread, so with no open job or a null impl_ nothing is
// queued. It checks again on the UI thread before abandoning the job.
void Printer::Abort() {
    if (!impl_ || !impl_->painter) return;
    RunOnUi([&] {
        if (!impl_->painter) return;
        impl_->printer->abort();
        impl_->painter->end();
        impl_->painter.reset();
        impl_->printer.reset();
    });
}

}  // namespace pv::platform
