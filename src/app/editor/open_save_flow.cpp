// Opening, saving and closing the image with their dialogs and messages.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "app/editor/editor.h"
#include "app/panels/mask_window.h"
#include "app/editor/editor_services.h"
#include "app/windows/jpeg_options_window.h"
#include "document/load_picture.h"
#include "fileio/bmp.h"
#include "fileio/jpeg.h"
#include "fileio/open_save.h"
#include "fileio/tiff.h"
#include "platform/qt/platform.h"
#include "platform/sys/error_tag.h"
#include "platform/sys/paths.h"


namespace pv::app {

namespace mb = platform::mb;
namespace answer = platform::answer;

namespace {

std::vector<platform::FileFilter> DialogFilters(const pv::FileFilter* begin, const pv::FileFilter* end) {
    std::vector<platform::FileFilter> out;
    for (const pv::FileFilter* f = begin; f != end; ++f) {
        platform::FileFilter pf;
        pf.label = f->first;
        std::string pattern = f->second;
        size_t start = 0;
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

bool FileExists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// A log-only reader failure ("[kerr_FileSizeZero]File ... (0 bytes long).")
// as a message for the user: the text after the tag.
std::string LogOnlyMessage(const std::string& text) {
    std::string t = text;
    while (!t.empty() && t[0] == '[') {
        const size_t close = t.find(']');
        if (close == std::string::npos) break;
        t = t.substr(close + 1);
    }
    return t;
}

}  // namespace

void Editor::OpenImage(int request) {
    bool raw = false;
    if (request == -3) {
        request = 0;
        raw = true;
    }
    const ui::WindowId main = main_window_.load();
    if (doc_) {
        const int a = ShowMessage(kOpenCloseCurrentText, kOpenCaption, mb::YesNoCancel | mb::IconInformation);
        if (a != answer::Yes && a != answer::No) return;
        if (a == answer::Yes && SaveImage()) return;
        doc_->ShowWindows(false);
    }

    std::string path;
    if (request == -1) {
        path = options_.image_path;
        // A name relative to the folder the program was started in: keep it
        // whole, for the title, the recent files and the save folder.
        std::error_code ec;
        if (!path.empty() && path[0] != '/') {
            const std::filesystem::path abs = std::filesystem::absolute(path, ec);
            if (!ec) path = abs.lexically_normal().string();
        }
    } else if (request >= 1) {
        path = services_->recent.Path(request - 1);
        raw = services_->recent.Raw(request - 1);
    } else {
        platform::FileDialogSpec spec;
        spec.title = kOpenDialogTitle;
        spec.filters = raw ? DialogFilters(std::begin(kRawOpenFilters), std::end(kRawOpenFilters))
                           : DialogFilters(std::begin(kOpenFilters), std::end(kOpenFilters));
        spec.filter_index = 0;
        spec.default_suffix = kDefaultExtension;
        if (doc_) spec.directory = FolderOf(doc_->Path());
        if (!platform::OpenFileDialog(wm_.GetWindowHandle(main), spec, path)) path.clear();
    }
    if (path.empty()) {
        if (doc_) doc_->ShowWindows(true);
        return;
    }
    if (IsRawExtension(path)) raw = true;

    if (doc_) CloseDocument(true);

    FileStatus st = CheckOpenPath(path);
    if (!st.ok()) {
        ShowMessage(st.message, st.caption.empty() ? std::string(kOpenCaption) : st.caption, mb::Ok | mb::IconError);
        DrawStartScreen();
        return;
    }

    LoadedImage loaded;
    Histograms histograms;
    ShowPleaseWait("Loading Image. Please Wait.");
    // Large pictures show the progress box; small ones open before it matters.
    const auto load_start = std::chrono::steady_clock::now();
    st = LoadPicture(path, raw, loaded, histograms, [&](int percent, const std::string& message) {
        if (std::chrono::steady_clock::now() - load_start > std::chrono::milliseconds(300))
            ShowProgress(percent, message);
    });
    HidePleaseWait();
    if (!st.ok()) {
        DrawStartScreen();
        if (st.code == kFileStatusLogOnly) {
            // Logged and shown once, in the error box.
            ReportError(st.message + "<" + LogOnlyMessage(st.message) + ">");
            ShowErrorBox();
        } else {
            ShowMessage(st.message, st.caption.empty() ? std::string(kOpenCaption) : st.caption,
                        mb::Ok | mb::IconError);
        }
        return;
    }

    services_->recent.Add(path, raw);

    auto doc = std::make_unique<EditorDocument>(wm_, options_.temp_folder, services_->settings.undoDepth,
                                                options_.undo_io);
    const bool undo_file = doc->Take(path, std::move(loaded), std::move(histograms), raw);
    mask_window_.reset();
    doc_ = std::move(doc);
    if (!undo_file) ShowMessage(kUndoFileOpenErrorText, kUndoFileOpenErrorCaption, mb::Ok | mb::IconError);
    DrawTopBand();
    doc_->CreateImageWindow(main, Area());
    doc_->SetView(-1, -1, doc_->Zoom(), false);
    doc_->ShowWindows(true);
    RefreshMenus();
}

bool Editor::SaveImage() {
    if (!doc_) return true;
    EditorDocument& d = *doc_;
    d.Store().WaitForUndoThreads();
    CheckBackgroundError();
    const ui::WindowId main = main_window_.load();

    const std::string proposal = EditedName(d.Path());
    const std::string folder = FolderOf(d.Path());
    SaveTarget target;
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
    case ImageFileType::Tiff: st = WriteTiffFile(target.path, work, d.Resolution(), progress); break;
    case ImageFileType::Bmp: st = WriteBmpFile(target.path, work, progress); break;
    default: {
        int quality = s.jpegQuality;
        GreyEveryCommand();  // only the options window answers while it is open
        const int r = RunJpegOptionsWindow(wm_, main, work, d.Markers(), quality,
                                           [&](const WorkImage8* preview) {
                                               // The options window raised the main window over the picture.
                                               if (preview) d.RaiseImageWindow();
                                               d.ShowPreview8(preview);
                                           },
                                           JpegOptionsExtras{PopupFn(), {}, {}});
        d.ShowPreview8(nullptr);
        d.RaiseImageWindow();
        if (r != kJpegOptionsSave) return true;
        s.jpegQuality = quality;
        st = WriteJpegFile(target.path, work, std::clamp(s.jpegQuality, 0, 10), d.Markers(), d.Resolution(),
                           progress);
        break;
    }
    }
    HidePleaseWait();

    if (!st.ok()) {
        std::string text = st.message;
        if (text.empty()) text = kSaveUnknownText;
        ShowMessage(text, kSaveCaption, mb::Ok | mb::IconError);
        return false;
    }
    services_->recent.Add(target.path, false);
    ShowMessage(SaveSuccessText(target.type), kSaveCaption, mb::Ok | mb::IconInformation);
    d.SetPath(target.path);
    DrawTopBand();
    return false;
}

void Editor::CloseDocument(bool keep_start_screen_hidden) {
    if (!doc_) return;
    mask_window_.reset();  // it draws on the document's display
    doc_->Store().RequestStop();
    doc_.reset();  // waits for the undo threads, deletes the files and the image window
    if (!keep_start_screen_hidden) {
        DrawStartScreen();
        RefreshMenus();
    }
}

}  // namespace pv::app
