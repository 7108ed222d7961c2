// Opening, saving and closing the image with their dialogs and messages.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>

#include "app/editor/editor.h"
#include "app/panels/mask_window.h"
#include "app/editor/editor_services.h"
#include "app/windows/jpeg_options_window.h"
#include "document/load_picture.h"
#include "document/recovery.h"
#include "fileio/bmp.h"
#include "fileio/dib.h"
#include "fileio/exif.h"
#include "fileio/jpeg.h"
#include "fileio/open_save.h"
#include "fileio/orientation.h"
#include "fileio/png.h"
#include "fileio/tiff.h"
#include "fileio/webp.h"
#include "platform/qt/platform.h"
#include "platform/sys/error_tag.h"
#include "platform/sys/paths.h"


namespace pv::app {

namespace mb = platform::mb;
namespace answer = platform::answer;

namespace {

// Turns each filter's semicolon-separated pattern list into separate patterns: "*.jpg;*.jpeg"
// gives two, and empty pieces such as the one between ";;" or after a trailing ";" are dropped.
std::vector<platform::FileFilter> DialogFilters(const pv::FileFilter* begin, const pv::FileFilter* end) {
    std::vector<platform::FileFilter> out;
    for (const pv::FileFilter* f = begin; f != end; ++f) {
        platform::FileFilter pf;
        pf.label = f->first;
        std::string pattern = f->second;
        size_t start = 0;
        // Using <= lets the last piece after the final semicolon be read; once start reaches the
        // size, semi equals it, nothing is added and start passes the end, so an empty pattern
        // string adds no pattern.
        while (start <= pattern.size()) {
            size_t semi = pattern.find(';', start);
            if (semi == std::string::npos) semi = pattern.size();
            if (semi > start) pf.patterns.push_back(pattern.substr(start, semi - start));
            start = semi + 1;
        }
        out.push_back(std::move(pf));
    }
    return out;
}

// Only checks that stat succeeds, so a folder of that name also counts as existing.
bool FileExists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// Cuts at the last forward or back slash: "/a/b.jpg" gives "/a", "b.jpg" gives ".", and "/b.jpg"
// gives an empty string, which IsFolder then rejects.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// A log-only reader failure (Tag::FileSizeZero noted "File ... (0 bytes
// long).") as a message for the user: the text after the tag.
std::string LogOnlyMessage(const std::string& text) {
    std::string t = text;
    // Strips every leading bracketed tag: "[X][Y]text" gives "text"; a "[" with no closing "]"
    // stops the stripping and keeps the rest.
    while (!t.empty() && t[0] == '[') {
        const size_t close = t.find(']');
        if (close == std::string::npos) break;
        t = t.substr(close + 1);
    }
    return t;
}

// An empty path is refused before stat, so empty folder names fall through to the next choice in
// OpenDialogFolder.
bool IsFolder(const std::string& path) {
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// The raw list is returned as it stands; the normal list gets an extra first filter made from
// every pattern of the others.
std::vector<platform::FileFilter> Editor::OpenDialogFilters(bool raw) {
    if (raw) return DialogFilters(std::begin(kRawOpenFilters), std::end(kRawOpenFilters));
    std::vector<platform::FileFilter> typed = DialogFilters(std::begin(kOpenFilters), std::end(kOpenFilters));
    // First and chosen at the start: every type the readers take at once.
    platform::FileFilter all;
    all.label = kAllSupportedLabel;
    for (const platform::FileFilter& f : typed) {
        // Skipping the catch-all filter keeps its wildcard out of the combined list; duplicate
        // patterns are added once, in first-seen order.
        if (f.label == "All Files") continue;
        for (const std::string& p : f.patterns)
            if (std::find(all.patterns.begin(), all.patterns.end(), p) == all.patterns.end()) all.patterns.push_back(p);
    }
    typed.insert(typed.begin(), std::move(all));
    return typed;
}

std::string Editor::OpenDialogFolder(const std::string& document_folder) const {
    // The folder last used in this run, else the open picture's, else that of
    // the newest recent file (the last folder of an earlier run).
    if (IsFolder(last_open_folder_)) return last_open_folder_;
    if (IsFolder(document_folder)) return document_folder;
    // Recent entry 0 is used as the newest; its folder is tried only if the list is not empty.
    if (services_->recent.size() > 0) {
        const std::string recent = FolderOf(services_->recent.Path(0));
        if (IsFolder(recent)) return recent;
    }
    // The pictures folder and then the home folder are the last fallbacks, the home folder
    // returned without a check.
    const std::string pictures = platform::PicturesDir();
    if (IsFolder(pictures)) return pictures;
    return platform::HomeDir();
}

// request selects the source: -3 is the dialog with raw filters, -1 the path from the options, -4
// a dropped file, 1 and up a recent entry (1-based), and any other value the normal dialog.
void Editor::OpenImage(int request) {
    bool raw = false;
    if (request == -3) {
        request = 0;
        raw = true;
    }
    const ui::WindowId main = main_window_.load();

    std::string path;
    if (request == -1) {
        path = options_.image_path;
        // A name relative to the folder the program was started in: keep it
        // whole, for the title, the recent files and the save folder.
        std::error_code ec;
        // Only names not starting with '/' are made absolute; if that fails the name is kept as
        // given.
        if (!path.empty() && path[0] != '/') {
            const std::filesystem::path abs = std::filesystem::absolute(path, ec);
            if (!ec) path = abs.lexically_normal().string();
        }
    } else if (request == -4) {
        // Dropped onto a window: opened like a file chosen in the dialog.
        path = TakeDroppedPath();
        if (!path.empty()) last_open_folder_ = FolderOf(path);
    } else if (request >= 1) {
        // Recent files remember whether they were opened raw, so reopening uses the same mode.
        path = services_->recent.Path(request - 1);
        raw = services_->recent.Raw(request - 1);
    } else {
        platform::FileDialogSpec spec;
        spec.title = kOpenDialogTitle;
        spec.filters = OpenDialogFilters(raw);
        spec.filter_index = 0;
        spec.directory = OpenDialogFolder(doc_ ? FolderOf(doc_->Path()) : std::string());
        if (!platform::OpenFileDialog(wm_.GetWindowHandle(main), spec, path)) path.clear();
        // Only paths picked in the dialog or dropped update the remembered folder; command-line
        // and recent paths leave it.
        if (!path.empty()) last_open_folder_ = FolderOf(path);
    }
    if (path.empty()) return;
    // A raw extension forces raw mode even when the file was chosen through the normal filters.
    if (IsRawExtension(path)) raw = true;

    // The new file is read before the open one is closed: a file that does
    // not open leaves the user with the picture they had.
    FileStatus st = CheckOpenPath(path);
    if (!st.ok()) {
        ShowMessage(st.message, st.caption.empty() ? std::string(kOpenCaption) : st.caption, mb::Ok | mb::IconError);
        if (!doc_) DrawStartScreen();
        return;
    }

    LoadedImage loaded;
    Histograms histograms;
    ShowPleaseWait("Loading Image. Please Wait.");
    // Large pictures show the progress box; small ones open before it matters.
    const auto load_start = std::chrono::steady_clock::now();
    // The callback shows progress only after 300 ms from the start, so a load that ends sooner
    // shows only the please-wait box.
    st = LoadPicture(path, raw, loaded, histograms, [&](int percent, const std::string& message) {
        if (std::chrono::steady_clock::now() - load_start > std::chrono::milliseconds(300))
            ShowProgress(percent, message);
    });
    HidePleaseWait();
    if (!st.ok()) {
        if (!doc_) DrawStartScreen();
        // Log-only failures are reported with the full tagged text followed by the tag-stripped
        // text in angle brackets, then shown through the error box instead of a message box.
        if (st.code == kFileStatusLogOnly) {
            // Logged and shown once, in the error box.
            ReportErrorText(st.message + "<" + LogOnlyMessage(st.message) + ">");
            ShowErrorBox();
        } else {
            ShowMessage(st.message, st.caption.empty() ? std::string(kOpenCaption) : st.caption,
                        mb::Ok | mb::IconError);
        }
        return;
    }

    // Reader notes go only to standard error, one line each, prefixed with the path.
    for (const std::string& note : loaded.notes) std::fprintf(stderr, "pictavio: %s: %s\n", path.c_str(), note.c_str());
    // A failed turn leaves the current picture in place; with no picture open the start screen is
    // redrawn.
    if (!OrientLoaded(loaded)) {
        if (!doc_) DrawStartScreen();
        return;
    }

    // Only now may the open picture go (after its changes are saved or
    // discarded, as the user says).
    if (doc_) {
        // If the user cancels, or a chosen save does not leave the picture saved, the loaded file
        // is dropped and the old picture stays.
        if (!ConfirmDiscard(kOpenCloseCurrentText, kOpenCaption)) return;
        CloseDocument(true);
    }

    services_->recent.Add(path, raw);
    ShowNewDocument(path, std::move(loaded), std::move(histograms), raw);
    // A raw picture is linear light: it is developed in Pro Quick Edit's raw
    // mode (its gamma), which a pop-up explains.
    if (raw && doc_) OpenRawDevelopment();
}

void Editor::ShowNewDocument(const std::string& path, LoadedImage loaded, Histograms histograms, bool raw) {
    // The new document is built and filled before doc_ is replaced, so the document being replaced
    // stays in doc_ until the new one is ready.
    auto doc = std::make_unique<EditorDocument>(wm_, options_.temp_folder, services_->settings.undo_depth,
                                                options_.undo_io);
    doc->Store().SetProgress(WaitTextFn());
    // Take's result reports whether the undo file could be set up; the picture opens either way,
    // and the message follows once doc_ is set.
    const bool undo_file = doc->Take(path, std::move(loaded), std::move(histograms), raw);
    WriteRecoveryDocument(options_.temp_folder, path);
    doc->SetColourManaged(services_->settings.colour_managed_display != 0);
    // The mask window is released before doc_ changes, since it belongs to the document being
    // replaced.
    mask_window_.reset();
    doc_ = std::move(doc);
    if (!undo_file) ShowMessage(kUndoFileOpenErrorText, kUndoFileOpenErrorCaption, mb::Ok | mb::IconError);
    DrawTopBand();
    doc_->CreateImageWindow(main_window_.load(), Area());
    AcceptDrops(doc_->ImageWindow());
    doc_->SetView(-1, -1, doc_->Zoom(), false);
    doc_->ShowWindows(true);
    BuildViewTools();
    RefreshMenus();
}

// Returns true when the picture may go: nothing to lose, the user said No, or a save left it
// unmodified.
bool Editor::ConfirmDiscard(const std::string& question, const std::string& caption) {
    if (!doc_ || !doc_->Modified()) return true;
    const int a = ShowMessage(question, caption, mb::YesNoCancel | mb::IconWarning);
    if (a == answer::No) return true;
    // Cancel or any answer other than Yes and No keeps the picture.
    if (a != answer::Yes) return false;
    // A save that was cancelled or failed keeps the picture open.
    if (SaveImage()) return false;
    // SaveImage returns false both after a successful save and after a failed write, so the
    // Modified flag tells them apart.
    return doc_ && !doc_->Modified();
}

namespace {
constexpr const char* kRecoverCaption = "Recover History";
constexpr const char* kPrivateFolderPrefix = "pictavio-";
}  // namespace

// at_start silences the "nothing to recover" message, so the start-up check says nothing when
// there is no history.
bool Editor::RecoverHistory(bool at_start) {
    const std::string own = options_.temp_folder;
    const size_t slash = own.rfind('/');
    // Dead copies are looked for in the parent of this run's temp folder, so a path with no '/'
    // cannot be searched.
    if (own.empty() || slash == std::string::npos) return false;
    const std::vector<std::string> folders = FindDeadCopyFolders(own.substr(0, slash), kPrivateFolderPrefix, own);
    if (folders.empty()) {
        if (!at_start)
            ShowMessage("There is no undo history of an earlier copy of the editor to recover.", kRecoverCaption,
                        mb::Ok | mb::IconInformation);
        return false;
    }
    // Folders are offered in turn: unreadable ones are removed with a warning, No removes one and
    // goes on, Cancel stops and keeps the rest, and Yes recovers that one and ends.
    for (const std::string& folder : folders) {
        RecoveredState state;
        std::string why;
        bool read = false;
        try {
            read = ReadRecoveredState(folder, state, why);
        } catch (const ErrorTagString& e) {
            why = LogOnlyMessage(e.text());
        }
        if (!read) {
            ShowMessage("The undo history of an earlier copy of the editor cannot be recovered.\n\n" + why +
                            "\n\nIts files are removed.",
                        kRecoverCaption, mb::Ok | mb::IconWarning);
            RemoveDeadCopyFolder(folder);
            continue;
        }
        const std::string name = state.document_path.empty() ? std::string("a picture") : "\"" + state.document_path + "\"";
        const int a = ShowMessage("An earlier copy of the editor ended without closing while " + name +
                                      " was open.\n\nIts last state (" + std::to_string(state.image.width()) + " x " +
                                      std::to_string(state.image.height()) +
                                      " pixels) can be recovered as a new, unsaved picture.\n\nDo you wish to "
                                      "recover it?  No removes the history; Cancel keeps it for later.",
                                  kRecoverCaption, mb::YesNoCancel | mb::IconQuestion);
        if (a == answer::Cancel) return false;
        if (a == answer::No) {
            RemoveDeadCopyFolder(folder);
            continue;
        }
        // The open picture is closed only after the user agrees to recovery, under the same
        // save-or-discard question as opening.
        if (doc_) {
            if (!ConfirmDiscard(kOpenCloseCurrentText, kOpenCaption)) return false;
            CloseDocument(true);
        }
        LoadedImage loaded;
        loaded.image16 = std::move(state.image);
        // The recovered state is 16 bits per channel; an 8-bit copy is made from it for display
        // and histograms.
        loaded.image8.Allocate(loaded.image16.width(), loaded.image16.height(), ErrorTag(Tag::Allocation), false);
        Narrow16To8(loaded.image16, loaded.image8);
        loaded.source_depth = 16;
        Histograms histograms;
        ComputeHistograms(loaded.image8, histograms);
        KeepLoadedHistograms(histograms);
        RemoveDeadCopyFolder(folder);
        std::string path = state.document_path;
        // With no recorded path, "Recovered.jpg" in the home folder is used so the save dialog has
        // a name and folder.
        if (path.empty()) path = (std::filesystem::path(platform::HomeDir()) / "Recovered.jpg").string();
        ShowNewDocument(path, std::move(loaded), std::move(histograms), false);
        // Marked unsaved so closing asks before the recovered picture is lost.
        if (doc_) doc_->MarkUnsaved();
        return true;
    }
    return false;
}

bool Editor::OrientLoaded(LoadedImage& loaded) {
    // EXIF orientation 1 is already upright, so nothing is asked or turned.
    if (loaded.orientation == 1) return true;
    // auto_orient 0 turns without asking, 1 asks, and any other value leaves the picture as
    // stored.
    bool turn = services_->settings.auto_orient == 0;
    if (services_->settings.auto_orient == 1) {
        const std::string text = std::string("This picture's EXIF orientation says it is to be ") +
                                 OrientationDescription(loaded.orientation) +
                                 " to be shown upright.\n\nDo you wish to turn it upright?";
        turn = ShowMessage(text, kOpenCaption, mb::YesNo | mb::IconQuestion) == answer::Yes;
    }
    if (!turn) return true;
    // A failed turn is reported and returns false, so callers abandon the load.
    try {
        ApplyOrientation(loaded);
    } catch (const ErrorTagString& e) {
        ReportError(ErrorTag(Tag::None, "ApplyOrientation").Wrapping(e));
        ShowErrorBox();
        return false;
    }
    return true;
}

// Returns true when nothing is written by the user's choice (no picture, dialog or options window
// cancelled, Cancel at the overwrite question) and false after a write, whether or not it
// succeeded.
bool Editor::SaveImage() {
    if (!doc_) return true;
    EditorDocument& d = *doc_;
    // Undo threads are waited for first so the picture does not change while it is written.
    d.Store().WaitForUndoThreads();
    CheckBackgroundError();
    const ui::WindowId main = main_window_.load();

    const std::string proposal = EditedName(d.Path());
    // A pasted picture has no folder of its own.
    const std::string folder =
        d.Path() == kPastedImagePath ? OpenDialogFolder(std::string()) : FolderOf(d.Path());
    SaveTarget target;
    // The loop reopens the dialog when the user answers No to overwriting; Yes writes and Cancel
    // gives up.
    for (;;) {
        platform::FileDialogSpec spec;
        spec.title = kSaveDialogTitle;
        spec.filters = DialogFilters(std::begin(kSaveFilters), std::end(kSaveFilters));
        spec.filter_index = 0;
        spec.directory = folder;
        spec.file_name = proposal;
        spec.default_suffix = kDefaultExtension;
        // The question is asked below, for the name that is actually written.
        spec.confirm_overwrite = false;
        std::string chosen;
        if (!platform::SaveFileDialog(wm_.GetWindowHandle(main), spec, chosen) || chosen.empty()) return true;
        // The dialog's 0-based filter index is passed on 1-based, with 0 when no filter index is
        // reported.
        target = SaveTypeFor(spec.filter_index >= 0 ? spec.filter_index + 1 : 0, chosen);
        if (!FileExists(target.path)) break;
        const int a = ShowMessage(OverwriteQuestion(target.path), kSaveQuestionCaption,
                                  mb::YesNoCancel | mb::IconWarning);
        if (a == answer::Yes) break;
        if (a == answer::No) continue;
        return true;
    }

    FileStatus st;
    auto progress = [this](int percent, const std::string& message) { ShowProgress(percent, message); };
    const WorkImage& work = d.Work();
    EditorSettings& s = services_->settings;
    switch (target.type) {
    case ImageFileType::Tiff: st = WriteTiffFile(target.path, work, d.Resolution(), d.Metadata(), progress); break;
    case ImageFileType::Bmp: st = WriteBmpFile(target.path, work, progress); break;
    case ImageFileType::Png:
        // PNG keeps 16 bits per channel only when the source had more than 8.
        st = WritePngFile(target.path, work, d.SourceDepth() > 8 ? 16 : 8, d.Metadata(), d.Resolution(), progress);
        break;
    case ImageFileType::Webp:
        // WebP uses the JPEG quality setting clamped to 0..10 and does not show the options
        // window.
        st = WriteWebpFile(target.path, work, std::clamp(services_->settings.jpeg_quality, 0, 10), d.Metadata(),
                           progress);
        break;
    default: {
        // The quality is edited in a local copy and stored in the settings only if the user
        // chooses to save.
        int quality = s.jpeg_quality;
        GreyEveryCommand();  // only the options window answers while it is open
        const std::vector<JpegMarker> markers = JpegMarkersForSave(d.Markers(), d.Metadata(), work.width(), work.height());
        const int r = RunJpegOptionsWindow(wm_, main, work, markers, quality,
                                           [&](const WorkImage8* preview) {
                                               // The options window raised the main window over the picture.
                                               if (preview) d.RaiseImageWindow();
                                               d.ShowPreview8(preview);
                                           },
                                           JpegOptionsExtras{PopupFn(), {}, {}});
        // The preview is cleared and the picture window raised whether the user saved or
        // cancelled.
        d.ShowPreview8(nullptr);
        d.RaiseImageWindow();
        if (r != kJpegOptionsSave) return true;
        s.jpeg_quality = quality;
        st = WriteJpegFile(target.path, work, std::clamp(s.jpeg_quality, 0, 10), markers, d.Resolution(), progress);
        break;
    }
    }
    HidePleaseWait();

    // An empty failure message is replaced by a general one so the box is never blank.
    if (!st.ok()) {
        std::string text = st.message;
        if (text.empty()) text = kSaveUnknownText;
        ShowMessage(text, kSaveCaption, mb::Ok | mb::IconError);
        return false;
    }
    // On success the new path becomes the document's path, a recent entry (not raw) and the folder
    // for the next open.
    services_->recent.Add(target.path, false);
    d.MarkSaved();
    last_open_folder_ = FolderOf(target.path);
    ShowMessage(SaveSuccessText(target.type), kSaveCaption, mb::Ok | mb::IconInformation);
    d.SetPath(target.path);
    DrawTopBand();
    return false;
}

// Open and recover pass true because a new picture follows at once and the start screen would only
// flash.
void Editor::CloseDocument(bool keep_start_screen_hidden) {
    if (!doc_) return;
    mask_window_.reset();  // it draws on the document's display
    DropViewTools();
    // The undo store is asked to stop before the reset, which then waits for its threads.
    doc_->Store().RequestStop();
    doc_.reset();  // waits for the undo threads, deletes the files and the image window
    if (!keep_start_screen_hidden) {
        DrawStartScreen();
        RefreshMenus();
    }
}

}  // namespace pv::app
