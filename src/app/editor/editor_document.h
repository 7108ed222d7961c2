// The open image of the editor: its undo store (which holds the WorkImage and
// its backup), the picture as opened, the image window with its view and
// display bitmap, and the temporary files that go with them.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "adjust/curve_chain.h"
#include "document/display_colour.h"
#include "document/histograms.h"
#include "document/snapshots.h"
#include "document/image.h"
#include "document/undo_store.h"
#include "document/undo_thumbnails.h"
#include "document/view_state.h"
#include "fileio/image_file.h"
#include "ui/window_manager.h"

namespace pv::app {

// Where the image window may go inside the main window.
struct ImageArea {
    int screen_width = 1600;
    int screen_height = 1200;
    int client_left = 0;      // screen x of the main window's client area
    int client_top = 0;       // screen y of the main window's client area
    int usable_height = 1200; // client height of the main window
    int top_band = 30;        // the band that names the open file
    bool side_panel = true;
    // The left column of the main window kept for function panels and the
    // right one for the tool strip: the picture is centred between them.
    static constexpr int kPanelColumn = 269;
    static constexpr int kToolColumn = 64;
    int panel_column = kPanelColumn;  // wider while a wider panel is open
    int strip_height = 44;            // the view tool strip along the bottom (two rows when narrow)

    // The picture's horizontal room in main-window client coordinates.
    int Left() const { return std::max(kPanelColumn, panel_column); }
    int Right() const { return screen_width - (side_panel ? kToolColumn : kToolColumn - 49); }
    int MaxWidth() const { return std::max(1, Right() - Left()); }
    int MaxHeight() const { return std::max(1, usable_height - top_band - 36 - strip_height); }
};

class EditorDocument {
public:
    // `temp_folder`: the process's private folder for the undo file and the
    // backup of the opened image (both deleted with the document).
    EditorDocument(ui::WindowManager& wm, std::string temp_folder, int undo_depth, FileIo io = {});
    ~EditorDocument();
    EditorDocument(const EditorDocument&) = delete;
    EditorDocument& operator=(const EditorDocument&) = delete;

    // Takes a loaded picture and starts its undo history. False when the undo
    // file could not be created (the history then lives in memory only).
    bool Take(const std::string& path, LoadedImage loaded, Histograms histograms, bool raw);

    // Opens the image window at the fitted zoom and shows the picture.
    void CreateImageWindow(ui::WindowId main_window, const ImageArea& area);

    // Rebuilds view, display and window placement. Negative sizes: from the
    // zoom (units of 1/10,000). Serialised by the view lock.
    void SetView(int display_width, int display_height, int zoom, bool fit_to_window);
    // Shows the picture through its colour profile to the display's (on) or
    // as its numbers are (off). Takes effect at the next drawing.
    void SetColourManaged(bool on);
    // Refills the display from the WorkImage and draws it (unless no_draw).
    void RebuildDisplay(bool no_draw = false);
    // Shows an 8-bit picture of the current size (a preview) through the
    // view; null shows the WorkImage again.
    void ShowPreview8(const WorkImage8* preview);
    // Previews on the visible area only. `map` turns the display of the
    // WorkImage as it stands (rebuilt once when the preview starts, or when
    // the view changes) into the shown display; the pixels of the picture
    // are never touched. EndDisplayPreview shows the WorkImage again.
    using DisplayMap = std::function<void(const DisplayImage& base, DisplayImage& shown)>;
    void PreviewDisplay(const DisplayMap& map);
    void EndDisplayPreview();
    // The picture pixel under a point of the image window's client area:
    // column and memory row (rows count from the bottom, as in the
    // WorkImage). False outside the shown picture.
    bool DisplayToPicture(int x, int y, int* column, int* row);
    // The same for any point: a point outside the shown picture gives its
    // nearest pixel, and `inside` says whether it was over the picture.
    // False only when no picture is shown.
    bool DisplayToPictureClamped(int x, int y, int* column, int* row, bool* inside);
    // Shows another 16-bit picture (a stored state) fitted in the image
    // window; null shows the WorkImage again.
    void ShowPreview16(const WorkImage* state);
    // Masks and brushes draw their overlays with it (null removes it).
    void SetDisplayHook(DisplayHook hook, bool exclusive);
    // The picture changed size (rotation, undo of one): new view at the
    // fitted zoom, or at the current zoom with `keep_zoom` (quarter turns).
    void RefitView(bool keep_zoom = false);
    // The quick edit's rotate buttons: a quarter turn right or left of the
    // picture (made from the backup when `from_backup`), no undo step, the
    // view rebuilt at the current zoom. False when memory is short: the
    // picture is unchanged (the caller says so).
    bool TurnQuarter(bool right, bool from_backup);
    int QuarterTurns() const { return quarter_turns_; }
    // An overlay drawn over the display after every rebuild of the WorkImage's
    // display (not over previews); it runs under the view lock, on whichever
    // thread rebuilt. Null removes it.
    using DisplayOverlay = std::function<void(const ViewState& view, DisplayImage& display)>;
    void SetDisplayOverlay(DisplayOverlay overlay);
    // Runs after a panel's preview map (an open mask limits the preview to
    // the selection). Null removes it.
    using PreviewLimit = std::function<void(const ViewState& view, const DisplayImage& base, DisplayImage& shown)>;
    void SetPreviewLimit(PreviewLimit limit);
    // A copy of the current view, taken under the view lock.
    ViewState CurrentView();

    // Starts a recorded change of the picture (waits for the undo threads).
    void BeginOperation(const std::string& name);

    // True when the picture differs from the one last opened or saved (an
    // undo back to that picture makes it false again).
    bool Modified() const { return unsaved_ || store_->CurrentSerial() != saved_serial_; }
    // The picture as it stands was written to a file.
    void MarkSaved() {
        saved_serial_ = store_->CurrentSerial();
        unsaved_ = false;
    }
    // A picture that has no file of its own yet (a recovered history) counts
    // as changed until it is saved.
    void MarkUnsaved() { unsaved_ = true; }

    // Path, size and depth as the image window's title shows them.
    std::string Title() const;
    void SetPath(const std::string& path);
    void ShowWindows(bool show);
    // A panel needs the left `width` pixels of the main window's client area
    // (0 when it closes): when that is more than the panel column the
    // picture's area shrinks and the view is fitted to it again.
    void ReservePanelColumn(int width);

    // Puts the image window back above the main window (a panel raised it).
    void RaiseImageWindow();

    // The document's adjustment chain and the small analysis copy of the
    // picture that automatic functions measure (refreshed by them).
    ChannelCurveChain& Chain() { return *chain_; }
    WorkImage8& Analysis() { return analysis_; }
    UndoStore& Store() { return *store_; }
    // The snapshots of this picture (files in the private temporary folder,
    // deleted with the document) and the thumbnail of the picture as opened.
    SnapshotRing& Snapshots() { return *snapshots_; }
    const WorkImage8& OriginalThumbnail();
    // Thumbnails of the history's states for the history window.
    UndoThumbnails& Thumbnails() { return thumbnails_; }
    WorkImage& Work() { return store_->Work(); }
    const std::string& Path() const { return path_; }
    int SourceDepth() const { return source_depth_; }
    int Resolution() const { return resolution_; }
    // The print resolution (pixels per inch) the next save writes: the JPEG
    // density or the TIFF resolution. Not an undo step.
    void SetResolution(int pixels_per_inch) { resolution_ = pixels_per_inch > 0 ? pixels_per_inch : resolution_; }
    bool Raw() const { return raw_; }
    const std::vector<JpegMarker>& Markers() const { return markers_; }
    const ImageMetadata& Metadata() const { return metadata_; }
    const WorkImage8& Opened8() const { return opened8_; }
    const Histograms& Histo() const { return histograms_; }
    ui::WindowId ImageWindow() const { return image_window_; }
    int Zoom() const { return zoom_; }
    const ViewResult& LastView() const { return last_view_; }
    // The current view's tables (display pixels to picture pixels).
    const ViewState& View() const { return view_; }
    const DisplayImage& Display() const { return display_; }

    // ---- view tools and comparison views (app/editor/view_tools.cpp) ----
    // Zooms keeping the view's centre (ZoomTo) or the picture point under
    // (x, y) of the image window in place (ZoomAt); zoom in 1/10,000 units.
    void ZoomTo(int zoom);
    void ZoomAt(int zoom, int x, int y);
    // Moves the view by a drag of (dx, dy) window pixels, or centres it on a
    // picture pixel (memory rows).
    void PanView(int dx, int dy);
    void CentreView(int x, int y);
    int FittedZoom() const { return std::max(1, int(fitted_zoom_ * 10000.0 + 0.5)); }
    // Runs after every SetView (the strip's read-out, the navigator).
    void SetViewListener(std::function<void(const ViewResult&)> fn) { view_listener_ = std::move(fn); }
    // Raised by every change of zoom or scroll; an open panel reads and
    // clears it and shows its preview again.
    bool TakeViewChanged() { return view_changed_.exchange(false); }
    // The comparison with the picture as opened: side by side (synchronised
    // while the size is the opened one, each picture fitted otherwise), or
    // the opened picture over one half of the image window.
    enum class Compare { None, SideBySide, AboveBelow, SplitColumns, SplitRows };
    void SetComparison(Compare mode);
    Compare Comparison() const { return compare_; }
    bool SplitSwapped() const { return swapped_; }
    void SwapSplitHalves();
    // The picture still has the size it was opened with.
    bool SameSize() const {
        return store_->Work().width() == opened_width_ && store_->Work().height() == opened_height_;
    }
    ui::WindowId OriginalWindow() const { return original_window_; }
    // The image window's outer rectangle on the screen, as last placed.
    void ImageWindowRect(int* x, int* y, int* w, int* h) const;

private:
    void FillOriginalWindow();
    std::function<void(const ViewResult&)> view_listener_;
    std::atomic<bool> view_changed_{false};
    Compare compare_ = Compare::None;
    bool swapped_ = false;
    ui::WindowId original_window_ = 0;
    DisplayImage original_display_;
    int window_x_ = 0, window_y_ = 0, window_w_ = 0, window_h_ = 0;

private:
    void DrawDisplay(const DisplayImage& d);
    void PlaceWindow(int dw, int dh);

    ui::WindowManager& wm_;
    std::unique_ptr<UndoStore> store_;
    std::unique_ptr<SnapshotRing> snapshots_;
    WorkImage8 original_thumb_;
    UndoThumbnails thumbnails_;
    WorkImage8 analysis_;
    std::unique_ptr<ChannelCurveChain> chain_ = std::make_unique<ChannelCurveChain>(&analysis_);
    std::string path_;
    uint32_t saved_serial_ = 0;
    bool unsaved_ = false;
    bool raw_ = false;
    int source_depth_ = 8;
    int resolution_ = 100;
    int quarter_turns_ = 0;
    std::vector<JpegMarker> markers_;
    ImageMetadata metadata_;
    DisplayColourTransform colour_;
    bool colour_managed_ = true;
    DisplayImage colour_display_;  // what is drawn when the transform is not the identity
    WorkImage8 opened8_;
    Histograms histograms_;
    int opened_width_ = 0, opened_height_ = 0;
    double ratio_ = 1.0;

    ui::WindowId main_window_ = 0;
    ui::WindowId image_window_ = 0;
    ImageArea area_;
    int max_width_ = 0, max_height_ = 0;
    double fitted_zoom_ = 1.0;
    int zoom_ = 10000;
    int centre_x_ = 0, centre_y_ = 0;
    ViewState view_;
    ViewResult last_view_;
    DisplayImage display_;
    DisplayImage preview_base_;  // the unadjusted display while a preview runs
    bool preview_base_valid_ = false;
    DisplayRebuilder rebuilder_;
    PreviewLimit preview_limit_;
    // The view lock: SetView may be entered from the window timer as well as
    // the editor thread. A real mutex, held for the whole rebuild.
    std::recursive_mutex view_lock_;
};

}  // namespace pv::app
