// Snapshots (8001, 8002), Revert to Original (2005), Copy (4004) and Paste
// (4007) with other programs, and picture files dropped onto the editor.
#include <cstdio>

#include "app/editor/editor.h"
#include "app/editor/editor_services.h"
#include "app/windows/snapshot_window.h"
#include "document/histograms.h"
#include "document/snapshots.h"
#include "fileio/dib.h"
#include "fileio/open_save.h"
#include "platform/qt/platform.h"
#include "platform/sys/error_tag.h"

namespace pv::app {

namespace mb = platform::mb;

void Editor::TakeSnapshot() {
    if (!doc_) return;
    EditorDocument& d = *doc_;
    // The picture must not change while it is written.
    d.Store().WaitForUndoThreads();
    try {
        d.Snapshots().Take(d.Work(), [this](int percent, const std::string& message) { ShowProgress(percent, message); });
    } catch (const SnapshotError& e) {
        HidePleaseWait();
        ReportError(ErrorTag(Tag::Snapshot, e.detail));
        ShowMessage(e.Text(), kSnapshotErrorCaption, mb::Ok | mb::IconError);
        return;
    }
    HidePleaseWait();
}

void Editor::LoadStoredPicture(int slot, bool revert) {
    if (!doc_) return;
    EditorDocument& d = *doc_;
    // The backup of the opened picture is written in the background after
    // opening: it is read only once that write has ended.
    d.Store().WaitForUndoThreads();
    CheckBackgroundError();
    const bool original = slot < 0;
    StoredImageFile file;
    file.Open(original ? d.Store().OriginalBackupPath() : d.Snapshots().ImagePath(slot));
    const bool size_changes = file.Width() != d.Work().width() || file.Height() != d.Work().height();
    const char* wait = original ? "Reading Original File. Please Wait." : "Reading Snapshot File. Please Wait.";
    auto progress = [this, wait](int percent, const std::string&) { ShowProgress(percent, wait); };
    // One recorded step, as every one-shot function: on failure the picture
    // returns to what it was.
    d.BeginOperation(revert ? "Revert to Original" : "Load Snapshot");
    try {
        file.ReadInto(d.Work(), original ? kReadingOriginalText : kReadingSnapshotText, progress);
    } catch (...) {
        HidePleaseWait();
        try {
            d.Store().Cancel();
        } catch (const ErrorTagString& e) {
            ReportError(e);
        }
        if (size_changes) d.RefitView();
        else d.RebuildDisplay();
        throw;
    }
    if (size_changes) {
        d.RefitView();
        DrawTopBand();
    } else {
        d.RebuildDisplay();
    }
    d.Store().Commit();
    UpdateUndoMenus();
    HidePleaseWait();
}

void Editor::LoadSnapshots() {
    if (!doc_) return;
    EditorDocument& d = *doc_;
    d.Store().WaitForUndoThreads();
    SnapshotWindowCallbacks cb;
    bool raised = false;
    cb.showPreview = [&d, &raised](const WorkImage* picture) {
        // The window raised the main window over the picture.
        if (picture && !raised) d.RaiseImageWindow(), raised = true;
        d.ShowPreview16(picture);
    };
    cb.show_popup_help = PopupFn();
    cb.progress = [this](int percent, const std::string&) {
        ShowProgress(percent, "Resizing Snapshot Image.  Please Wait.");
    };
    cb.progressDone = [this] { HidePleaseWait(); };
    const ImageArea area = Area();
    cb.x = area.client_left + 4;
    cb.y = area.client_top + area.top_band + 4;
    GreyEveryCommand();
    // The picture moves right of the window on narrow screens.
    d.ReservePanelColumn(4 + kSnapshotWindowWidth + 8);
    int entry = -1;
    try {
        entry = RunSnapshotWindow(wm_, main_window_.load(), d.Snapshots(), d.OriginalThumbnail(),
                                  d.Store().OriginalBackupPath(), cb);
    } catch (...) {
        HidePleaseWait();
        d.ShowPreview16(nullptr);
        d.ReservePanelColumn(0);
        d.RaiseImageWindow();
        throw;
    }
    HidePleaseWait();
    d.ShowPreview16(nullptr);
    d.ReservePanelColumn(0);
    d.RaiseImageWindow();
    if (entry < 0) return;
    const std::vector<int> slots = d.Snapshots().SlotsOldestFirst();
    if (entry > int(slots.size())) return;
    LoadStoredPicture(entry == 0 ? -1 : slots[size_t(entry - 1)], false);
}

void Editor::CopyToClipboard() {
    if (!doc_) return;
    EditorDocument& d = *doc_;
    d.Store().WaitForUndoThreads();
    // The clipboard's worker encodes its own copy (the picture may change
    // meanwhile) and lets it go once every format is made.
    auto picture = std::make_shared<WorkImage>();
    try {
        picture->Allocate(d.Work().width(), d.Work().height(), ErrorTag(Tag::Allocation), false);
    } catch (const ErrorTagString&) {
        throw ErrorTag(Tag::Allocation, "copy", "Memory is too low.\n\nThe picture could not be copied.");
    }
    CopyWorkImage(d.Work(), *picture);
    // 16 bits per channel in the PNG when the picture has them.
    const int png_depth = d.SourceDepth() > 8 ? 16 : 8;
    if (!platform::ClipboardOfferImage(ClipboardCopyFormats(), [picture, png_depth](const std::string& format) {
            return EncodeClipboardImage(*picture, format, png_depth);
        }))
        throw ErrorTag(Tag::Clipboard, "copy", "The picture could not be placed on the clipboard.");
}

void Editor::PasteFromClipboard() {
    std::string format;
    std::vector<uint8_t> bytes;
    if (!platform::ClipboardGetImageBytes(ClipboardPasteFormats(), format, bytes)) {
        ShowMessage(kDibNoImageText, kDibNoImageCaption, mb::Ok | mb::IconInformation);
        return;
    }
    LoadedImage loaded;
    ShowPleaseWait(kDibReadingText);
    const FileStatus st = DecodeClipboardImage(format, bytes.data(), bytes.size(), loaded,
                                               [this](int percent, const std::string& message) {
                                                   ShowProgress(percent, message);
                                               });
    HidePleaseWait();
    std::vector<uint8_t>().swap(bytes);
    if (!st.ok()) {
        const bool refused = st.code == kDibStatusTooSmall || st.code == kDibStatusBitCount;
        ShowMessage(st.message, st.caption.empty() ? std::string(kDibLoadCaption) : st.caption,
                    mb::Ok | (refused ? mb::IconWarning : mb::IconError));
        if (!doc_) DrawStartScreen();
        return;
    }
    for (const std::string& note : loaded.notes) std::fprintf(stderr, "pictavio: pasted picture: %s\n", note.c_str());
    if (!OrientLoaded(loaded)) {
        if (!doc_) DrawStartScreen();
        return;
    }
    Histograms histograms;
    ComputeLoadedHistograms(loaded.image8, histograms);
    // The picture in hand, the open one may go (its changes saved or
    // discarded as the user says).
    if (doc_) {
        if (!ConfirmDiscard(kOpenCloseCurrentText, kOpenCaption)) return;
        CloseDocument(true);
    }
    // Not a file: not added to the recent files, and unsaved until saved.
    ShowNewDocument(kPastedImagePath, std::move(loaded), std::move(histograms), false);
    if (doc_) doc_->MarkUnsaved();
}

void Editor::AcceptDrops(ui::WindowId window) {
    if (!window) return;
    platform::SetFileDropHandler(wm_.GetWindowHandle(window), [this](const std::vector<std::string>& paths) {
        // Only while the editor waits for a command (not during a panel).
        if (paths.empty() || !idle_.load()) return;
        {
            std::lock_guard lock(drop_mutex_);
            dropped_path_ = paths.front();
        }
        wm_.PostUserEvent(main_window_.load(), cmd::OpenDropped);
    });
}

std::string Editor::TakeDroppedPath() {
    std::lock_guard lock(drop_mutex_);
    std::string path;
    path.swap(dropped_path_);
    return path;
}

}  // namespace pv::app
