/*
 * Holds one opened picture and its image window: the undo store, which owns the working 16-bit
 * image, a snapshot ring in the same temp folder, the 8-bit copy as opened, metadata and
 * histograms. Take fills it and starts the history; CreateImageWindow must come next, sizing the
 * display buffers, opening the window and pointing the rebuilder at it. SetView and RefitView
 * compute the view tables that map display pixels to picture pixels, and rebuilds, previews and
 * DisplayToPicture read those tables. Nested calls such as RebuildDisplay to RefitView to SetView
 * each take view_lock_ again, so one thread must be able to hold it more than once.
 */
#include "app/editor/editor_document.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "geometry/rotate_flip.h"
#include "platform/qt/display_profile.h"
#include "platform/sys/error_tag.h"

namespace pv::app {

EditorDocument::EditorDocument(ui::WindowManager& wm, std::string temp_folder, int undo_depth, FileIo io)
    : wm_(wm) {
    UndoStoreOptions o;
    // A depth of 0 or below becomes 1, so the store always keeps at least one step.
    o.depth = std::max(1, undo_depth);
    o.io = std::move(io);
    // Built before the next line moves `o` and `temp_folder` away, since it reads both.
    snapshots_ = std::make_unique<SnapshotRing>(temp_folder, o.io);
    store_ = std::make_unique<UndoStore>(std::move(temp_folder), std::move(o));
}

const WorkImage8& EditorDocument::OriginalThumbnail() {
    // Made on first request and kept; stays empty when no 8-bit copy was opened.
    if (original_thumb_.empty() && !opened8_.empty()) MakeThumbnail(opened8_, original_thumb_);
    return original_thumb_;
}

EditorDocument::~EditorDocument() {
    // The writer or reader may still be using the buffers: stop and wait for
    // it before anything is released. The store deletes its files.
    store_->RequestStop();
    store_->WaitForUndoThreads();
    // Drops the draw and present callbacks, which capture `this`, so no rebuild can reach the
    // document while it is torn down.
    rebuilder_.SetTarget({});
    view_listener_ = nullptr;
    // Destroyed only while the window manager still has it alive.
    if (original_window_ && wm_.IsAlive(original_window_)) wm_.DestroyWindowById(original_window_);
    snapshots_->RemoveFiles();
    // The image window goes last, after everything that draws into it is stopped.
    if (image_window_) wm_.DestroyWindowById(image_window_);
}

bool EditorDocument::Take(const std::string& path, LoadedImage loaded, Histograms histograms, bool raw) {
    path_ = path;
    raw_ = raw;
    source_depth_ = loaded.source_depth;
    resolution_ = loaded.resolution;
    markers_ = std::move(loaded.markers);
    metadata_ = std::move(loaded.metadata);
    opened8_ = std::move(loaded.image8);
    // Width and height are read here, before StartHistory moves image16 away.
    opened_width_ = loaded.image16.width();
    opened_height_ = loaded.image16.height();
    // For example 4000x3000 gives 1.333; a zero height gives 1.0.
    ratio_ = opened_height_ > 0 ? double(opened_width_) / double(opened_height_) : 1.0;
    histograms_ = std::move(histograms);
    // When the "as loaded" histograms are missing or differently sized, they become a copy of the
    // current ones.
    if (histograms_.channel16_loaded.size() != histograms_.channel16.size())
        histograms_.channel16_loaded = histograms_.channel16;
    const bool undo_file = store_->StartHistory(std::move(loaded.image16));
    // A freshly opened picture counts as unchanged.
    MarkSaved();
    // Passes on StartHistory's answer.
    return undo_file;
}

std::string EditorDocument::Title() const {
    const WorkImage& w = store_->Work();
    // For example "a.tif  (4000x3000, 8/16-bits per-channel)"; the size is the working image's, so
    // it follows crops and resizes.
    return path_ + "  (" + std::to_string(w.width()) + "x" + std::to_string(w.height()) + ", " +
           std::to_string(source_depth_) + "/16-bits per-channel)";
}

void EditorDocument::SetPath(const std::string& path) {
    path_ = path;
    if (image_window_) wm_.SetWindowTitle(image_window_, Title());
}

void EditorDocument::ShowWindows(bool show) {
    if (!image_window_) return;
    if (show) wm_.ShowWindowById(image_window_);
    else wm_.HideWindowById(image_window_);
}

void EditorDocument::RaiseImageWindow() {
    if (!image_window_) return;
    // Mapping the window again puts it on top without taking the keyboard
    // from the main window.
    wm_.HideWindowById(image_window_);
    wm_.ShowWindowById(image_window_);
    wm_.Present(image_window_);
    // The picture as opened stays over its half of a split view.
    if (compare_ != Compare::None && original_window_) FillOriginalWindow();
}

void EditorDocument::CreateImageWindow(ui::WindowId main_window, const ImageArea& area) {
    main_window_ = main_window;
    area_ = area;
    const WorkImage& w = store_->Work();
    const int W = area.screen_width, H = area.screen_height;

    max_width_ = area.MaxWidth();
    max_height_ = area.MaxHeight();
    // The starting zoom fits the picture into the largest image area of this screen.
    const InitialView iv = ComputeInitialView(W, H, w.width(), w.height(), max_width_, max_height_);
    fitted_zoom_ = iv.zoom;

    const uint64_t bytes = DisplayImage::BytesForScreen(W, H);
    // At least 64 bytes, and never less than the screen needs.
    display_.Allocate(std::max<uint64_t>(bytes, 64));
    // Grown to the largest area when the picture, clipped to that area, does not fit the
    // screen-sized buffer.
    if (!display_.Fits(std::min(max_width_, w.width()), std::min(max_height_, w.height())))
        display_.AllocateFor(max_width_, max_height_);
    // Tables sized for the largest display, so later views need no new tables.
    view_.AllocateTables(max_width_, max_height_);

    // A captioned tool window over the main window: its title names the file.
    image_window_ = wm_.OpenWindow(main_window, 0, 0, std::max(1, iv.fitted.width), std::max(1, iv.fitted.height),
                                   Title(), "innersize nocursor recessed toolwindow hide rexsizeable");
    if (!image_window_) throw ErrorTag(Tag::Allocation, "CreateImageWindow", "Could not open the image window.");
    // The close button is routed to the main window's events instead of closing the window.
    wm_.SetCloseProtect(image_window_, true);
    // Its close button reaches the editor's main loop.
    wm_.SetEventOwner(main_window, image_window_);
    // Drawing is shown only on Present, so the rebuilder's callbacks decide when a frame appears.
    wm_.SetAutoPresent(image_window_, false);

    // Three callbacks: draw a filled display, then two that both present the window.
    rebuilder_.SetTarget({[this](const DisplayImage& d) { DrawDisplay(d); },
                          [this] { wm_.Present(image_window_); },
                          [this] { wm_.Present(image_window_); }});

    centre_x_ = w.width() / 2;
    centre_y_ = w.height() / 2;
    // Zoom is kept in ten-thousandths: a fitted 0.25 gives 2500, and never less than 1.
    zoom_ = std::max(1, int(std::lround(fitted_zoom_ * 10000.0)));
}

void EditorDocument::SetColourManaged(bool on) {
    colour_managed_ = on;
    // Cleared first, so a failed build leaves the picture shown without any transform.
    rebuilder_.SetColour(nullptr);
    colour_.Reset();
    if (!on) return;
    std::string why;
    if (!colour_.Build(metadata_.icc, platform::DisplayColourProfile(), &why))
        std::fprintf(stderr, "pictavio: %s: %s The picture is shown without colour management.\n", path_.c_str(),
                     why.c_str());
    // The picture's own rebuilds fill the display through the transform in
    // one pass; other fills (previews) are passed through it when drawn.
    if (!colour_.Identity()) rebuilder_.SetColour(&colour_);
}

void EditorDocument::DrawDisplay(const DisplayImage& d) {
    if (!image_window_) return;
    // A display not yet passed through the transform is converted into a separate buffer, leaving
    // `d` unchanged for later previews.
    if (colour_managed_ && !colour_.Identity() && !d.ColourApplied()) {
        if (!colour_display_.Fits(d.columns(), d.rows())) colour_display_.AllocateFor(d.columns(), d.rows());
        colour_.Apply(d, colour_display_);
        wm_.DrawPixels(image_window_, 0, 0, d.columns(), d.rows(), colour_display_.data());
        return;
    }
    wm_.DrawPixels(image_window_, 0, 0, d.columns(), d.rows(), d.data());
}

void EditorDocument::PlaceWindow(int dw, int dh) {
    // Centred between the panel column and the tool strip, never over either.
    const int x = area_.client_left + area_.Left() + std::max(0, (max_width_ - dw) / 2);
    const int y = area_.client_top + area_.top_band + std::max(0, (max_height_ - dh) / 2) + 15;
    wm_.ResizeWindowTo(image_window_, dw, dh);
    wm_.MoveWindowTo(image_window_, x, y);
    window_x_ = x;
    window_y_ = y;
    window_w_ = dw;
    window_h_ = dh;
}

void EditorDocument::SetView(int display_width, int display_height, int zoom, bool fit_to_window) {
    std::lock_guard lock(view_lock_);
    // Any cached preview base belongs to the old view.
    preview_base_valid_ = false;  // a running preview starts from the new view
    const WorkImage& w = store_->Work();
    if (w.empty() || !image_window_) return;
    ViewRequest req;
    req.display_width = display_width;
    req.display_height = display_height;
    req.zoom = std::max(1, zoom);
    // The centre is kept inside the picture: 5000 on a 4000-wide picture becomes 3999.
    req.centre_x = std::clamp(centre_x_, 0, w.width() - 1);
    req.centre_y = std::clamp(centre_y_, 0, w.height() - 1);
    req.image_width = w.width();
    req.image_height = w.height();
    req.max_display_width = max_width_;
    req.max_display_height = max_height_;
    req.fit_to_window = fit_to_window;
    // Fitting to the window uses its current client size instead of an explicit display size.
    if (fit_to_window) wm_.GetClientSize(image_window_, &req.client_width, &req.client_height);
    req.fitted_zoom = fitted_zoom_;
    // ComputeView keeps an explicit size inside the picture at this zoom and
    // inside the largest area, so no table entry points outside the picture.
    last_view_ = ComputeView(req, view_);
    zoom_ = last_view_.zoom;
    if (!display_.Fits(last_view_.display_width, last_view_.display_height))
        display_.AllocateFor(last_view_.display_width, last_view_.display_height);
    // The window is moved and resized only when the view is not fitted to it.
    if (!fit_to_window) PlaceWindow(last_view_.display_width, last_view_.display_height);
    rebuilder_.ShowNewView(w, view_, display_);
    wm_.Present(image_window_);
    if (compare_ != Compare::None) FillOriginalWindow();
    // Raised for another thread to notice; the listener gets the new view at once.
    view_changed_.store(true);
    if (view_listener_) view_listener_(last_view_);
}

void EditorDocument::RebuildDisplay(bool no_draw) {
    std::lock_guard lock(view_lock_);
    const WorkImage& w = store_->Work();
    if (w.empty() || !image_window_) return;
    // Also hit after ShowPreview16 marked the view stale with a width of -1.
    if (w.width() != view_.image_width || w.height() != view_.image_height) {
        // The picture changed size: the view must be made again.
        RefitView();
        return;
    }
    rebuilder_.Rebuild(w, view_, display_, no_draw);
}

void EditorDocument::ShowPreview8(const WorkImage8* preview) {
    std::lock_guard lock(view_lock_);
    if (!preview) {
        RebuildDisplay();
        return;
    }
    // Nothing is drawn when there is no window or the 8-bit rebuild fails.
    if (!image_window_ || !RebuildDisplay8(*preview, view_, display_)) return;
    DrawDisplay(display_);
    wm_.Present(image_window_);
}

void EditorDocument::PreviewDisplay(const DisplayMap& map) {
    std::lock_guard lock(view_lock_);
    const WorkImage& w = store_->Work();
    if (w.empty() || !image_window_) return;
    if (w.width() != view_.image_width || w.height() != view_.image_height) RefitView();
    // The base is the WorkImage's display at the current view; a view change
    // (zoom, scroll) makes it again.
    if (!preview_base_valid_ || preview_base_.columns() != view_.display_columns ||
        preview_base_.rows() != view_.display_rows) {
        // The base buffer only grows, up to the main display's capacity.
        if (preview_base_.capacity() < display_.capacity()) preview_base_.Allocate(display_.capacity());
        if (!pv::RebuildDisplay(w, view_, preview_base_)) return;
        preview_base_valid_ = true;
    }
    display_.SetShape(preview_base_.columns(), preview_base_.rows());
    // `map` writes the preview from the base into display_; the limit may then restrict it, for
    // example to a mask.
    map(preview_base_, display_);
    if (preview_limit_) preview_limit_(view_, preview_base_, display_);
    DrawDisplay(display_);
    wm_.Present(image_window_);
}

bool EditorDocument::DisplayToPicture(int x, int y, int* column, int* row) {
    std::lock_guard lock(view_lock_);
    if (x < 0 || y < 0 || x >= view_.display_columns || y >= view_.display_rows) return false;
    // Guards against tables shorter than the display.
    if (size_t(x) >= view_.column_index.size()) return false;
    // The display is drawn bottom-up: window row y is display row rows - 1 - y.
    const int display_row = view_.display_rows - 1 - y;
    if (size_t(display_row) >= view_.row_index.size()) return false;
    const int c = view_.visible_left + view_.column_index[size_t(x)];
    const int r = view_.visible_top + view_.row_index[size_t(display_row)];
    // Table entries are relative to the visible corner; results outside the picture are refused.
    if (c < 0 || r < 0 || c >= view_.image_width || r >= view_.image_height) return false;
    *column = c;
    *row = r;
    return true;
}

bool EditorDocument::DisplayToPictureClamped(int x, int y, int* column, int* row, bool* inside) {
    std::lock_guard lock(view_lock_);
    if (view_.display_columns <= 0 || view_.display_rows <= 0) return false;
    // A point at x = -5 is moved to column 0 and reported as not inside.
    const int cx = std::clamp(x, 0, view_.display_columns - 1);
    const int cy = std::clamp(y, 0, view_.display_rows - 1);
    if (!DisplayToPicture(cx, cy, column, row)) return false;
    *inside = cx == x && cy == y;
    return true;
}

void EditorDocument::EndDisplayPreview() {
    std::lock_guard lock(view_lock_);
    // Any later preview builds a fresh base, and the picture itself is redrawn.
    preview_base_valid_ = false;
    RebuildDisplay();
}

void EditorDocument::ShowPreview16(const WorkImage* state) {
    std::lock_guard lock(view_lock_);
    if (!image_window_) return;
    const WorkImage& w = store_->Work();
    // No state means showing the picture again, refitting when an earlier preview of another size
    // replaced the view.
    if (!state || state->empty()) {
        if (w.width() != view_.image_width || w.height() != view_.image_height) RefitView();
        else RebuildDisplay();
        return;
    }
    // Same size: the rebuilder draws it, with the colour transform and hooks.
    if (state->width() == view_.image_width && state->height() == view_.image_height) {
        rebuilder_.Rebuild(*state, view_, display_, false);
        return;
    }
    // Another size: a view of its own, fitted like the picture's.
    const InitialView iv = ComputeInitialView(area_.screen_width, area_.screen_height, state->width(),
                                              state->height(), max_width_, max_height_);
    ViewRequest req;
    req.zoom = std::max(1, int(std::lround(iv.zoom * 10000.0)));
    req.centre_x = state->width() / 2;
    req.centre_y = state->height() / 2;
    req.image_width = state->width();
    req.image_height = state->height();
    req.max_display_width = max_width_;
    req.max_display_height = max_height_;
    ViewState preview_view;
    const ViewResult r = ComputeView(req, preview_view);
    if (!display_.Fits(r.display_width, r.display_height)) display_.AllocateFor(r.display_width, r.display_height);
    PlaceWindow(r.display_width, r.display_height);
    if (pv::RebuildDisplay(*state, preview_view, display_)) DrawDisplay(display_);
    wm_.Present(image_window_);
    // The next rebuild of the picture itself needs its own view again.
    view_.image_width = -1;
}

void EditorDocument::RefitView(bool keep_zoom) {
    std::lock_guard lock(view_lock_);
    const WorkImage& w = store_->Work();
    if (w.empty() || !image_window_) return;
    // In a comparison only the fitted zoom is renewed and SetComparison lays out the windows;
    // SetView is not called here.
    if (compare_ != Compare::None) {
        // The fitted zoom of the whole area, then the comparison again (a
        // split becomes a before-and-after view when the size changed).
        fitted_zoom_ = ComputeInitialView(area_.screen_width, area_.screen_height, w.width(), w.height(),
                                          area_.MaxWidth(), area_.MaxHeight()).zoom;
        SetComparison(compare_);
        wm_.SetWindowTitle(image_window_, Title());
        return;
    }
    const InitialView iv = ComputeInitialView(area_.screen_width, area_.screen_height, w.width(), w.height(),
                                              max_width_, max_height_);
    fitted_zoom_ = iv.zoom;
    // With keep_zoom the current zoom stays; the centre always returns to the middle.
    if (!keep_zoom) zoom_ = std::max(1, int(std::lround(fitted_zoom_ * 10000.0)));
    centre_x_ = w.width() / 2;
    centre_y_ = w.height() / 2;
    // -1 asks for no explicit display size, and the window is placed to match the result.
    SetView(-1, -1, zoom_, false);
    wm_.SetWindowTitle(image_window_, Title());
}

bool EditorDocument::TurnQuarter(bool right, bool from_backup) {
    WorkImage& work = store_->Work();
    // The source is the backup when asked for and present, otherwise the working image itself.
    const WorkImage& source = from_backup && !store_->Backup().empty() ? store_->Backup() : work;
    // On failure the view is left as it was.
    if (!QuickEditRotate(work, source, right, &quarter_turns_)) return false;
    RefitView(true);
    return true;
}

void EditorDocument::ReservePanelColumn(int width) {
    std::lock_guard lock(view_lock_);
    // Negative widths count as 0, and nothing is refitted unless the area's left edge actually
    // moves.
    const int before = area_.Left();
    area_.panel_column = std::max(0, width);
    if (area_.Left() == before) return;
    max_width_ = area_.MaxWidth();
    RefitView();
}

void EditorDocument::SetDisplayHook(DisplayHook hook, bool exclusive) {
    std::lock_guard lock(view_lock_);
    rebuilder_.SetDisplayHook(std::move(hook), exclusive);
}

void EditorDocument::SetDisplayOverlay(DisplayOverlay overlay) {
    std::lock_guard lock(view_lock_);
    if (!overlay) {
        rebuilder_.SetDisplayHook(nullptr, false);
        return;
    }
    // The overlay reads view_ and display_ each time the hook runs, and leaves other hooks
    // running.
    rebuilder_.SetDisplayHook([this, overlay = std::move(overlay)] { overlay(view_, display_); }, false);
}

void EditorDocument::SetPreviewLimit(PreviewLimit limit) {
    std::lock_guard lock(view_lock_);
    preview_limit_ = std::move(limit);
}

ViewState EditorDocument::CurrentView() {
    std::lock_guard lock(view_lock_);
    // Returns a copy taken under the lock, so callers never see a half-changed view.
    return view_;
}

void EditorDocument::BeginOperation(const std::string& name) { store_->BeginOperation(name); }

}  // namespace pv::app
