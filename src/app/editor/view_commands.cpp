// The view tools: zooming and panning the picture, the comparison views with
// the picture as opened, the navigator, the tool strip's handling, the
// full-screen and postcard views, and the mouse wheel and zoom keys.
#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>

#include "app/editor/editor.h"
#include "app/editor/editor_services.h"
#include "app/editor/tool_strip.h"
#include "document/view_tools.h"
#include "geometry/resample.h"
#include "platform/qt/platform.h"
#include "platform/sys/error_tag.h"

namespace pv::app {

using platform::Rgb;

// ---------------------------------------------------------------------------
// The document's side: zoom, pan, comparison

void EditorDocument::ZoomTo(int zoom) {
    std::lock_guard lock(view_lock_);
    if (!image_window_) return;
    const WorkImage& w = store_->Work();
    if (w.empty()) return;
    // About the middle of what is shown (the stored centre may lie beyond an
    // edge the view stopped at).
    centre_x_ = std::clamp((last_view_.visible_left + last_view_.visible_right + 1) / 2, 0, w.width() - 1);
    centre_y_ = std::clamp((last_view_.visible_top + last_view_.visible_bottom + 1) / 2, 0, w.height() - 1);
    // Zoom is in hundredths of a percent (10000 is 100 %), so the upper clamp turns
    // kZoomMaxPercent into those units. A request of 0 or less becomes 1.
    SetView(-1, -1, std::clamp(zoom, 1, kZoomMaxPercent * 100), false);
}

void EditorDocument::ZoomAt(int zoom, int x, int y) {
    std::lock_guard lock(view_lock_);
    if (!image_window_) return;
    const WorkImage& w = store_->Work();
    if (w.empty()) return;
    // The request starts from the last drawn view, including its zoom rather than zoom_.
    // ZoomAboutPoint then works out the centre that goes with the new zoom and the point (x, y).
    ZoomAboutRequest r;
    r.image_width = w.width();
    r.image_height = w.height();
    r.max_display_width = max_width_;
    r.max_display_height = max_height_;
    r.zoom = last_view_.zoom;
    r.new_zoom = std::clamp(zoom, 1, kZoomMaxPercent * 100);
    r.visible_left = last_view_.visible_left;
    r.visible_top = last_view_.visible_top;
    r.display_width = last_view_.display_width;
    r.display_height = last_view_.display_height;
    r.x = x;
    r.y = y;
    const ViewCentre c = ZoomAboutPoint(r);
    centre_x_ = c.x;
    centre_y_ = c.y;
    SetView(-1, -1, r.new_zoom, false);
}

void EditorDocument::PanView(int dx, int dy) {
    std::lock_guard lock(view_lock_);
    // Nothing to do for a zero move. A pan also needs part of the picture to lie outside the view,
    // so a picture that fits entirely is never panned.
    if (!image_window_ || (dx == 0 && dy == 0)) return;
    const WorkImage& w = store_->Work();
    if (w.empty() || !last_view_.image_larger_than_view) return;
    const ViewCentre c = PanBy(last_view_, last_view_.zoom, w.width(), w.height(), dx, dy);
    // When PanBy yields the same centre, for instance because the view already stands at an edge,
    // the view is not rebuilt.
    if (c.x == centre_x_ && c.y == centre_y_) return;
    centre_x_ = c.x;
    centre_y_ = c.y;
    SetView(-1, -1, zoom_, false);
}

void EditorDocument::CentreView(int x, int y) {
    std::lock_guard lock(view_lock_);
    const WorkImage& w = store_->Work();
    if (!image_window_ || w.empty()) return;
    // The requested centre is clamped to a real pixel. For an 800-pixel-wide picture, x ends up in
    // 0..799.
    centre_x_ = std::clamp(x, 0, w.width() - 1);
    centre_y_ = std::clamp(y, 0, w.height() - 1);
    SetView(-1, -1, zoom_, false);
}

// Returns the cached client position and size without taking the view lock. FillOriginalWindow
// updates window_x_ and window_y_ when it moves the image window.
void EditorDocument::ImageWindowRect(int* x, int* y, int* w, int* h) const {
    *x = window_x_;
    *y = window_y_;
    *w = window_w_;
    *h = window_h_;
}

void EditorDocument::SetComparison(Compare mode) {
    std::lock_guard lock(view_lock_);
    if (!image_window_) return;
    const WorkImage& w = store_->Work();
    // A split needs the opened size; after a change of size the picture as
    // opened is shown beside the current one instead.
    if ((mode == Compare::SplitColumns || mode == Compare::SplitRows) && !SameSize()) mode = Compare::SideBySide;
    // Every mode change starts with the split halves unswapped.
    compare_ = mode;
    swapped_ = false;
    // The limits are read again from the area on each call, so halving them for a side-by-side
    // view never compounds over repeated calls.
    max_width_ = area_.MaxWidth();
    max_height_ = area_.MaxHeight();
    // Each comparison change recentres on the middle of the working picture.
    centre_x_ = w.width() / 2;
    centre_y_ = w.height() / 2;
    if (mode == Compare::None) {
        // Leaving comparison hides the second window but keeps it for reuse. The current picture
        // returns to the fitted zoom.
        if (original_window_) wm_.HideWindowById(original_window_);
        zoom_ = FittedZoom();
        SetView(-1, -1, zoom_, false);
        return;
    }
    // Each half gets the area less a 12-pixel gap, divided by two, and never less than 1. For
    // example, 1000 pixels give (1000 - 12) / 2 = 494.
    if (mode == Compare::SideBySide) max_width_ = std::max(1, (max_width_ - 12) / 2);
    if (mode == Compare::AboveBelow) max_height_ = std::max(1, (max_height_ - 12) / 2);
    // The second window is created the first time it is needed and reused afterwards. It starts
    // hidden, and a failure to create it throws.
    if (!original_window_) {
        // Above the image window, owned by the main window like it.
        original_window_ = wm_.OpenWindow(0, 0, 0, 16, 16, "Original Image",
                                          "innersize notitle hidden hide noclose toolwindow rexsizeable");
        if (!original_window_) throw ErrorTag(Tag::Allocation, "Original Image", "Could not open a window.");
        wm_.SetAutoPresent(original_window_, false);
    }
    // The buffer for the opened picture is only ever grown, to at least the capacity of the
    // current display buffer.
    if (original_display_.capacity() < display_.capacity()) original_display_.Allocate(display_.capacity());
    // Split views start at the zoom at open; the side-by-side views fit
    // both pictures, not above 100 %.
    const int zoom = mode == Compare::SplitColumns || mode == Compare::SplitRows
                         ? FittedZoom()
                         : FitZoom(w.width(), w.height(), max_width_, max_height_);
    // The SetView call here redraws the current picture with the new limits. FillOriginalWindow,
    // which SwapSplitHalves also calls, then fills the second window.
    SetView(-1, -1, zoom, false);
}

void EditorDocument::SwapSplitHalves() {
    std::lock_guard lock(view_lock_);
    // Swapping means something only for the two split views; in any other mode the call does
    // nothing.
    if (compare_ != Compare::SplitColumns && compare_ != Compare::SplitRows) return;
    swapped_ = !swapped_;
    FillOriginalWindow();
}

void EditorDocument::FillOriginalWindow() {
    // Takes no lock itself; SwapSplitHalves calls it with the view lock held. It does nothing
    // without the second window, a comparison mode, or the opened 8-bit picture.
    if (!original_window_ || compare_ == Compare::None || opened8_.empty()) return;
    const int dw = last_view_.display_width, dh = last_view_.display_height;
    const int left = area_.client_left + area_.Left();
    const int top = area_.client_top + area_.top_band + 15;
    const platform::Point client = platform::ClientToScreen(wm_.GetWindowHandle(image_window_), {0, 0});
    const bool split = compare_ == Compare::SplitColumns || compare_ == Compare::SplitRows;
    // By default the second window sits exactly over the image window's client area at the full
    // display size, drawing from its own origin.
    int ox = client.x, oy = client.y, ow = dw, oh = dh, draw_x = 0, draw_y = 0;
    bool filled = false;
    if (split) {
        filled = RebuildDisplay8(opened8_, view_, original_display_);
        if (compare_ == Compare::SplitColumns) {
            // For a split by columns of width 101, the unswapped opened half is the left 50
            // pixels. Swapped, it is the right 51 pixels: the window moves 50 pixels right, and
            // the full display is drawn 50 pixels to the left so that its right part shows.
            ow = swapped_ ? dw - dw / 2 : dw / 2;
            if (swapped_) ox += dw / 2, draw_x = -(dw / 2);
        } else {
            oh = swapped_ ? dh - dh / 2 : dh / 2;
            if (swapped_) oy += dh / 2, draw_y = -(dh / 2);
        }
    } else {
        // The current picture in the second half, the opened one in the first.
        const bool side = compare_ == Compare::SideBySide;
        const int half_w = max_width_, half_h = max_height_;
        // With equal sizes, the opened picture goes through the same view as the current one, so
        // the two line up pixel for pixel. Otherwise it is scaled to fit one half on its own.
        if (SameSize()) {
            filled = RebuildDisplay8(opened8_, view_, original_display_);
        } else {
            const int z = FitZoom(opened_width_, opened_height_, half_w, half_h);
            // The width and height come from the zoom in hundredths of a percent. For example,
            // 4000 pixels at 2500 (25 %) give 1000. The product is taken in 64 bits so large
            // pictures cannot overflow.
            ow = std::max(1, int(int64_t(opened_width_) * z / 10000));
            oh = std::max(1, int(int64_t(opened_height_) * z / 10000));
            filled = FillScaled8(opened8_.Data(), opened_width_, opened_height_, opened8_.Stride(), ow, oh,
                                 original_display_);
        }
        // The current picture is centred in the second half, past the 12-pixel gap. Side by side
        // with left 10, half width 494 and display width 400, ix = 10 + 494 + 12 + 47 = 563.
        const int ix = side ? left + half_w + 12 + (half_w - dw) / 2 : left + (half_w - dw) / 2;
        const int iy = side ? top + (half_h - dh) / 2 : top + half_h + 12 + (half_h - dh) / 2;
        wm_.MoveWindowTo(image_window_, ix, iy);
        window_x_ = ix;
        window_y_ = iy;
        // The client origin is read again after the move, so in the side-by-side view the opened
        // picture is centred on the moved image window's vertical position.
        const platform::Point moved = platform::ClientToScreen(wm_.GetWindowHandle(image_window_), {0, 0});
        ox = side ? left + (half_w - ow) / 2 : left + (half_w - ow) / 2;
        oy = side ? moved.y + (dh - oh) / 2 : top + (half_h - oh) / 2;
    }
    // If no pixels could be produced, the second window keeps its previous size, place and
    // contents.
    if (!filled) return;
    wm_.ResizeWindowTo(original_window_, std::max(1, ow), std::max(1, oh));
    wm_.MoveWindowTo(original_window_, ox, oy);
    // Automatic presenting is off for this window, so it is drawn, shown, raised and then
    // presented explicitly.
    wm_.DrawPixels(original_window_, draw_x, draw_y, original_display_.columns(), original_display_.rows(),
                   original_display_.data());
    wm_.ShowWindowById(original_window_);
    wm_.BringToFront(original_window_);
    wm_.Present(original_window_);
}

// ---------------------------------------------------------------------------
// Input from the UI thread: wheel, drag, keys and navigator clicks

namespace {

// value carries the wheel delta, the key code, or for navigator events 0 for a press and 1 for a
// move with the button held.
struct ViewInputEvent {
    enum Kind { Wheel, Drag, Key, NavigatorPoint } kind = Wheel;
    int x = 0, y = 0, value = 0;
    bool control = false;
};

// The margin in pixels around the thumbnail in the navigator window. Drawing uses it, and so does
// the mapping of clicks back to thumbnail coordinates.
constexpr int kNavigatorInset = 15;

}  // namespace

// Filled by hooks on the UI thread, read by the editor thread.
struct ViewInputQueue {
    // Guards events only; the drag fields are touched by the UI thread alone, and the two atomics
    // need no lock.
    std::mutex lock;
    std::deque<ViewInputEvent> events;
    bool dragging = false;   // UI thread only
    // The pointer position at the last drag step, so each queued drag holds only the movement
    // since then.
    int drag_x = 0, drag_y = 0;
    // Written by the editor thread in HandleViewTools and read by the UI thread when a left press
    // arrives.
    std::atomic<bool> drag_allowed{true};  // false while a panel owns the picture's mouse
    // The window that receives a user event after each push; 0 means no wake is posted.
    std::atomic<ui::WindowId> wake{0};

    void Push(ui::WindowManager& wm, const ViewInputEvent& e) {
        {
            std::lock_guard g(lock);
            // Consecutive drags and navigator moves merge into one.
            if (!events.empty() && events.back().kind == e.kind && e.kind == ViewInputEvent::Drag) {
                events.back().x += e.x;
                events.back().y += e.y;
            } else if (!events.empty() && events.back().kind == e.kind && e.kind == ViewInputEvent::NavigatorPoint &&
                       e.value == 1) {
                // A navigator move overwrites the last queued navigator event, so only the newest
                // position waits.
                events.back() = e;
            } else if (events.size() < 256) {
                events.push_back(e);
            }
        }
        // The wake is posted after the lock is released, and it is posted even when the event was
        // dropped.
        if (ui::WindowId w = wake.load()) wm.PostUserEvent(w, ui::kEventUser);
    }
    // The whole queue is swapped out under the lock, so the editor thread handles the events
    // without holding it.
    std::deque<ViewInputEvent> Take() {
        std::lock_guard g(lock);
        std::deque<ViewInputEvent> out;
        out.swap(events);
        return out;
    }
};

// Owned by Editor through views_ and created on first use by Views. Everything except the queue
// and the tips lives on the editor thread.
struct Editor::ViewTools {
    std::unique_ptr<ToolStrip> strip;
    // Every hook holds only a weak reference to this queue, so after ViewTools is deleted the
    // hooks find nothing and do nothing.
    std::shared_ptr<ViewInputQueue> input = std::make_shared<ViewInputQueue>();
    // The undo and redo tips as the history last set them (the tip function
    // runs on the UI thread).
    std::mutex tip_lock;
    // Copies of the history's tips, guarded by tip_lock because UndoTipText may read them from the
    // UI thread.
    std::string undo_tip = kNothingToUndoTip, redo_tip = kNothingToRedoTip;
    // The navigator.
    ui::WindowId navigator = 0;
    NavigatorThumb thumb;
    DisplayImage thumb_pixels;
    // navigator_auto stays true until the user toggles the navigator. navigator_hidden_once makes
    // the help about hiding appear only once.
    bool navigator_shown = false, navigator_auto = true, navigator_hidden_once = false;
    // The view rectangle last drawn, in thumbnail pixels and inclusive. HandleViewTools tests
    // presses against it.
    ThumbRect last_rect;
    bool white_border = false;
    // A frame_w of 0 means no frame has been drawn yet, so the next drawing will not clear the old
    // place.
    int frame_x = 0, frame_y = 0, frame_w = 0, frame_h = 0;  // the frame last drawn on the main window
    bool keys_hooked = false;
};

// Defined here, where ViewTools is complete, so that views_ can be destroyed.
void Editor::ViewToolsDeleter::operator()(ViewTools* v) const { delete v; }

// Null until the view tools have been built.
ToolStrip* Editor::Strip() { return views_ ? views_->strip.get() : nullptr; }

Editor::ViewTools& Editor::Views() {
    // The tools are created on first access. UndoTipText and the navigator functions may therefore
    // create them.
    if (!views_) views_.reset(new ViewTools);
    return *views_;
}

void Editor::BuildViewTools() {
    // Needs a document that has its image window. Calling again places the existing strip and
    // re-hooks the current image window.
    if (!doc_ || !doc_->ImageWindow()) return;
    ViewTools& v = Views();
    const ui::WindowId main = main_window_.load();
    // From now on, every queued input wakes the main window's loop.
    v.input->wake.store(main);
    const ImageArea a = Area();
    const int strip_x = ImageArea::kPanelColumn;
    const int strip_w = std::max(1, a.Right() - strip_x);
    // The strip sits at the bottom of the usable height, clamped to 0. For example, a usable
    // height of 900 and a strip height of 60 give y = 840.
    const int strip_y = std::max(0, a.usable_height - ToolStrip::HeightFor(strip_w));
    if (!v.strip) {
        v.strip = std::make_unique<ToolStrip>(wm_, *theme_);
        v.strip->Build(main, strip_x, strip_y, strip_w, [this](int tip, int code) { return ShowTip(tip, code); });
        // Its clicks and slider moves wake the main loop.
        if (v.strip->window()) wm_.SetEventOwner(main, v.strip->window());
    } else {
        v.strip->Place(strip_x, strip_y, strip_w);
    }
    // A frame_style of 1 selects the white frame; any other value gives the dark frame.
    v.white_border = services_->settings.frame_style == 1;
    v.strip->SetChecks(services_->settings.load_startup_displays != 0, v.white_border);
    v.strip->SetView(ViewButton::Current, false);
    v.strip->Show(true);

    // The zoom keys, typed in the main window or the picture's.
    if (!v.keys_hooked) {
        v.keys_hooked = true;
        std::weak_ptr<ViewInputQueue> q = v.input;
        wm_.SetKeyCallback(main, [this, q](ui::WindowId, int key) {
            if (auto in = q.lock()) in->Push(wm_, {ViewInputEvent::Key, 0, 0, key, false});
        });
    }
    const ui::WindowId image = doc_->ImageWindow();
    {
        std::weak_ptr<ViewInputQueue> q = v.input;
        wm_.SetKeyCallback(image, [this, q](ui::WindowId, int key) {
            if (auto in = q.lock()) in->Push(wm_, {ViewInputEvent::Key, 0, 0, key, false});
        });
        // The wheel zooms about the pointer; a drag with the left button
        // (while no panel uses the mouse) or the middle button pans.
        wm_.SetMessageHook(image, [this, q](ui::WindowId, const platform::Event& e) -> int {
            auto in = q.lock();
            if (!in) return -1;
            using platform::EventType;
            switch (e.type) {
            case EventType::MouseWheel:
                // Wheel events note Control but are handled the same either way. The hook returns
                // 1 for them and -1 for all other events.
                in->Push(wm_, {ViewInputEvent::Wheel, e.x, e.y, e.wheel, (e.modifiers & platform::kModControl) != 0});
                return 1;
            case EventType::MouseDown:
                // The middle button always starts a drag. The left button starts one only while
                // drag_allowed is set, that is, while no panel is open.
                if (e.button == platform::kButtonMiddle ||
                    (e.button == platform::kButtonLeft && in->drag_allowed.load())) {
                    in->dragging = true;
                    in->drag_x = e.x;
                    in->drag_y = e.y;
                }
                return -1;
            case EventType::MouseMove:
                // A move without the left or middle button held ends the drag, even if the release
                // was never seen. Each step queues only the change since the last position.
                if (in->dragging && (e.buttons & (platform::kButtonLeft | platform::kButtonMiddle))) {
                    const int dx = e.x - in->drag_x, dy = e.y - in->drag_y;
                    if (dx || dy) in->Push(wm_, {ViewInputEvent::Drag, dx, dy, 0, false});
                    in->drag_x = e.x;
                    in->drag_y = e.y;
                } else {
                    in->dragging = false;
                }
                return -1;
            case EventType::MouseUp: in->dragging = false; return -1;
            default: return -1;
            }
        });
    }
    // From here on, every view change updates the strip's zoom, the frame and the navigator.
    doc_->SetViewListener([this](const ViewResult& r) { ViewChanged(r); });
    BuildNavigator();
    // Brings the strip, frame and navigator in line with the view that already exists.
    ViewChanged(doc_->LastView());
    UpdateStripUndo();
}

void Editor::DropViewTools() {
    if (!views_) return;
    ViewTools& v = *views_;
    // Only the navigator is destroyed. The strip is hidden and the queue is kept, so
    // BuildViewTools can reuse both.
    if (v.navigator && wm_.IsAlive(v.navigator)) wm_.DestroyWindowById(v.navigator);
    v.navigator = 0;
    v.navigator_shown = false;
    v.navigator_auto = true;
    // Zeroing frame_w stops the next frame drawing from redrawing the band for a frame that is no
    // longer there.
    v.frame_w = 0;
    if (v.strip) v.strip->Show(false);
    // Input queued for the old document is discarded.
    v.input->Take();
}

void Editor::UpdateStripUndo() {
    if (!views_) return;
    ViewTools& v = *views_;
    bool undo = false, redo = false;
    if (doc_) {
        const UndoMenuState& m = doc_->Store().Menus();
        undo = m.undo_enabled;
        redo = m.redo_enabled;
        // The tips are copied under tip_lock because UndoTipText reads them on the UI thread.
        // Without a document both buttons are disabled and the old tips stay.
        std::lock_guard g(v.tip_lock);
        v.undo_tip = m.undo_tip;
        v.redo_tip = m.redo_tip;
    }
    if (v.strip) v.strip->SetUndoRedo(undo, redo);
}

std::string Editor::UndoTipText(bool redo) {
    ViewTools& v = Views();
    std::lock_guard g(v.tip_lock);
    // Returns a copy, so the caller holds no lock after the return.
    return redo ? v.redo_tip : v.undo_tip;
}

void Editor::ViewChanged(const ViewResult& r) {
    if (!views_ || !doc_) return;
    ViewTools& v = *views_;
    if (v.strip) v.strip->SetZoom(r.zoom);
    // The frame follows the image window's new rectangle, and the navigator follows the new
    // visible part.
    DrawImageFrame();
    DrawNavigator(r);
}

// The frame around the picture on the main window: white, or dark with a
// grey edge.
void Editor::DrawImageFrame() {
    if (!views_ || !doc_) return;
    ViewTools& v = *views_;
    const ui::WindowId main = main_window_.load();
    const ImageArea a = Area();
    // The frame is computed from the image window's on-screen rectangle.
    const platform::Rect r = platform::GetWindowRect(wm_.GetWindowHandle(doc_->ImageWindow()));
    // No frame is drawn while the image window has no width.
    if (r.width <= 0) return;
    const int edge = 4;
    // The frame lies 4 pixels outside the image window, in main-window client coordinates. For
    // example, screen x 210 with client_left 10 gives fx = 196.
    const int fx = r.x - a.client_left - edge, fy = r.y - a.client_top - edge;
    const int fw = r.width + 2 * edge, fh = r.height + 2 * edge;
    // The band and the background again where the frame moved.
    if (v.frame_w > 0 && (fx != v.frame_x || fy != v.frame_y || fw != v.frame_w || fh != v.frame_h)) DrawTopBand();
    v.frame_x = fx;
    v.frame_y = fy;
    v.frame_w = fw;
    v.frame_h = fh;
    if (v.white_border) wm_.DrawRectangle(main, v.frame_x, v.frame_y, v.frame_w, v.frame_h, Rgb(255, 255, 255));
    else
        wm_.DrawRectangle(main, v.frame_x, v.frame_y, v.frame_w, v.frame_h, Rgb(12, 13, 18), Rgb(85, 85, 85));
    wm_.Present(main);
}

// ---------------------------------------------------------------------------
// Navigator

void Editor::BuildNavigator() {
    ViewTools& v = Views();
    if (!doc_) return;
    const WorkImage& w = doc_->Work();
    // The thumbnail's size follows the working picture's shape.
    v.thumb = NavigatorThumbSize(w.width(), w.height());
    // The buffer is sized for the full navigator square, and only when the current shape does not
    // fit in it.
    if (!v.thumb_pixels.Fits(v.thumb.width, v.thumb.height)) v.thumb_pixels.AllocateFor(kNavigatorSide, kNavigatorSide);
    // The thumbnail from the picture as it stands (high bytes, nearest pixel).
    v.thumb_pixels.SetShape(v.thumb.width, v.thumb.height);
    for (int r = 0; r < v.thumb.height; ++r) {
        // Nearest-pixel sampling: ScaledSourceIndex maps each thumbnail row and column to a source
        // row and column.
        const uint16_t* src = w.Row(ScaledSourceIndex(r, w.height(), v.thumb.height));
        uint8_t* d = v.thumb_pixels.Row(r);
        for (int c = 0; c < v.thumb.width; ++c) {
            const uint16_t* p = src + 3 * size_t(ScaledSourceIndex(c, w.width(), v.thumb.width));
            // Each 16-bit channel keeps its high byte. For example, 51400 becomes 200.
            d[3 * c] = uint8_t(p[0] >> 8);
            d[3 * c + 1] = uint8_t(p[1] >> 8);
            d[3 * c + 2] = uint8_t(p[2] >> 8);
        }
    }
    // The window's width always leaves room for the full square, so it stays the same for any
    // picture. Its height follows the thumbnail.
    const int width = kNavigatorSide + 2 * kNavigatorInset;
    const int height = v.thumb.height + 2 * kNavigatorInset;
    if (!v.navigator) {
        const ImageArea a = Area();
        // Placed hidden near the right edge of the area, 40 pixels below the top band.
        v.navigator = wm_.OpenWindow(0, a.client_left + a.Right() - width - 8, a.client_top + a.top_band + 40, width,
                                     height, "Image Viewer", "toolwindow hidden hide innersize noclose nosizing");
        // If the window cannot be opened, the navigator stays absent, and DrawNavigator and
        // ShowNavigator do nothing.
        if (!v.navigator) return;
        wm_.SetAutoPresent(v.navigator, false);
        std::weak_ptr<ViewInputQueue> q = v.input;
        // Shown, it may take the keyboard: the zoom keys work there too.
        wm_.SetKeyCallback(v.navigator, [this, q](ui::WindowId, int key) {
            if (auto in = q.lock()) in->Push(wm_, {ViewInputEvent::Key, 0, 0, key, false});
        });
        wm_.SetMessageHook(v.navigator, [this, q](ui::WindowId, const platform::Event& e) -> int {
            auto in = q.lock();
            if (!in) return -1;
            // A left press queues value 0 and a move with the left button held queues value 1.
            // Both are passed on to other handlers.
            if (e.type == platform::EventType::MouseDown && e.button == platform::kButtonLeft)
                in->Push(wm_, {ViewInputEvent::NavigatorPoint, e.x, e.y, 0, false});
            else if (e.type == platform::EventType::MouseMove && (e.buttons & platform::kButtonLeft))
                in->Push(wm_, {ViewInputEvent::NavigatorPoint, e.x, e.y, 1, false});
            return -1;
        });
    } else {
        // An existing navigator window only changes size, to suit the new thumbnail height.
        wm_.ResizeWindowTo(v.navigator, width, height);
    }
}

void Editor::DrawNavigator(const ViewResult& r) {
    ViewTools& v = Views();
    if (!v.navigator || !doc_) return;
    const WorkImage& w = doc_->Work();
    // The thumbnail is rebuilt whenever its size no longer matches the working picture's shape.
    if (NavigatorThumbSize(w.width(), w.height()).height != v.thumb.height ||
        NavigatorThumbSize(w.width(), w.height()).width != v.thumb.width)
        BuildNavigator();
    const ThumbRect rect = NavigatorRect(v.thumb, w.width(), w.height(), r);
    // The thumbnail is centred across the square's width, with its top at the inset.
    // HandleViewTools reverses the same offsets.
    const int x0 = kNavigatorInset + (kNavigatorSide - v.thumb.width) / 2, y0 = kNavigatorInset;
    wm_.ClearWindow(v.navigator, Rgb(57, 57, 57));
    wm_.DrawRectangle(v.navigator, x0 - 1, y0 - 1, v.thumb.width + 1, v.thumb.height + 1, ui::kNoColor,
                      Rgb(32, 32, 32));
    wm_.DrawPixels(v.navigator, x0, y0, v.thumb.width, v.thumb.height, v.thumb_pixels.data());
    wm_.SetPenWidth(v.navigator, 1);
    // The rectangle's right and bottom are inclusive, hence the + 1 on both sizes.
    wm_.DrawRectangle(v.navigator, x0 + rect.left, y0 + rect.top, rect.right - rect.left + 1,
                      rect.bottom - rect.top + 1, ui::kNoColor, Rgb(255, 255, 255));
    wm_.SetWindowTitle(v.navigator, "ImageViewer (" + std::to_string(ZoomPercent(r.zoom)) + "%)");
    wm_.Present(v.navigator);
    v.last_rect = rect;
    // Until the user chooses, the navigator shows itself while part of the
    // picture is out of view at a zoom above the fitted one.
    if (v.navigator_auto) {
        // Only in automatic mode does the navigator show or hide itself. It shows when the
        // rectangle covers part of the thumbnail and the zoom is above the fitted zoom.
        const bool want = NavigatorRectPartial(v.thumb, rect) && r.zoom > doc_->FittedZoom();
        if (want != v.navigator_shown) ShowNavigator(want);
    }
}

void Editor::ShowNavigator(bool show) {
    ViewTools& v = Views();
    // The shown flag is recorded only when the window exists.
    if (!v.navigator) return;
    v.navigator_shown = show;
    if (show) {
        wm_.ShowWindowById(v.navigator);
        wm_.BringToFront(v.navigator);
        wm_.Present(v.navigator);
    } else {
        wm_.HideWindowById(v.navigator);
    }
}

// ---------------------------------------------------------------------------
// Handling: strip, wheel, keys, navigator

void Editor::ZoomStep(bool up, int x, int y, bool about_point) {
    if (!doc_) return;
    // The step is taken from the zoom last drawn, not from the zoom last requested.
    const int next = ZoomStepFrom(doc_->LastView().zoom, up);
    if (about_point) doc_->ZoomAt(next, x, y);
    else doc_->ZoomTo(next);
}

void Editor::UpdateViewButtons() {
    if (!views_ || !views_->strip || !doc_) return;
    using C = EditorDocument::Compare;
    const C c = doc_->Comparison();
    const ViewButton b = c == C::SideBySide     ? ViewButton::SideBySide
                         : c == C::AboveBelow   ? ViewButton::AboveBelow
                         : c == C::SplitColumns ? ViewButton::SplitColumns
                         : c == C::SplitRows    ? ViewButton::SplitRows
                                                : ViewButton::Current;
    // Any mode other than the four comparison modes shows the current-picture button. The second
    // argument is true only for the two split views.
    views_->strip->SetView(b, b == ViewButton::SplitColumns || b == ViewButton::SplitRows);
}

void Editor::ShowComparison(int layout) {
    if (!doc_) return;
    using C = EditorDocument::Compare;
    ShowPleaseWait();
    try {
        // A negative layout picks whichever of the two layouts gives the larger scale. For an area
        // of 1000×800 and a picture of 1000×500: side = min(0.5, 1.6) = 0.5 and above = min(1.0,
        // 0.8) = 0.8, so the pictures go above and below.
        if (layout < 0) {
            // The layout that leaves the pictures larger.
            const WorkImage& w = doc_->Work();
            const ImageArea a = Area();
            const double side = std::min(double(a.MaxWidth()) / 2 / w.width(), double(a.MaxHeight()) / w.height());
            const double above = std::min(double(a.MaxWidth()) / w.width(), double(a.MaxHeight()) / 2 / w.height());
            layout = side >= above ? 0 : 1;
        }
        doc_->SetComparison(layout == 1 ? C::AboveBelow : C::SideBySide);
    } catch (...) {
        // The wait window is hidden on any failure before the exception is passed on.
        HidePleaseWait();
        throw;
    }
    HidePleaseWait();
    UpdateViewButtons();
}

void Editor::ShowSplit(int orientation) {
    if (!doc_) return;
    using C = EditorDocument::Compare;
    // A split needs the opened and current pictures to be the same size. Otherwise the user is
    // told, and the buttons go back to showing the actual mode.
    if (!doc_->SameSize()) {
        ShowMessage("The image has been resized or cropped.\n\nThe original image window cannot be slpit with the "
                    "current image.",
                    "Split Window Information", platform::mb::Ok | platform::mb::IconInformation);
        UpdateViewButtons();
        return;
    }
    doc_->SetComparison(orientation == 1 ? C::SplitRows : C::SplitColumns);
    UpdateViewButtons();
}

void Editor::CloseComparison() {
    if (!doc_) return;
    doc_->SetComparison(EditorDocument::Compare::None);
    UpdateViewButtons();
}

ProgressFn Editor::WaitTextFn() {
    // The history's waiting and reading texts in the wait window; only on
    // this (the editor's) thread, which owns that window.
    return [this, editor = std::this_thread::get_id()](int, const std::string& message) {
        if (std::this_thread::get_id() == editor && !message.empty()) ShowPleaseWait(message);
    };
}

int Editor::HandleViewTools(bool panel_open) {
    if (!doc_ || !views_) return -1;
    ViewTools& v = *views_;
    // Updated on every call, so the UI thread's left-button drags stop as soon as a panel opens.
    v.input->drag_allowed.store(!panel_open);
    // Returns cmd::Undo, cmd::Redo or -1. If both buttons were pressed, redo wins because it is
    // checked last.
    int command = -1;
    if (v.strip) {
        const ToolStrip::Actions a = v.strip->Take();
        if (a.border_changed) {
            v.white_border = a.white_border;
            services_->settings.frame_style = a.white_border ? 1 : 0;
            DrawImageFrame();
        }
        if (a.zoom100) doc_->ZoomTo(10000);
        if (a.fit) {
            // In the side-by-side and above-below views, setting the same mode again refits both
            // pictures. In the other modes the current picture returns to the fitted zoom.
            if (doc_->Comparison() != EditorDocument::Compare::None &&
                doc_->Comparison() != EditorDocument::Compare::SplitColumns &&
                doc_->Comparison() != EditorDocument::Compare::SplitRows)
                doc_->SetComparison(doc_->Comparison());
            else
                doc_->ZoomTo(doc_->FittedZoom());
        }
        if (a.navigator) {
            const bool hiding = v.navigator_shown;
            // A manual toggle ends automatic showing for as long as this ViewTools lasts. The help
            // appears only the first time the navigator is hidden.
            v.navigator_auto = false;
            ShowNavigator(!hiding);
            if (hiding && !v.navigator_hidden_once) {
                v.navigator_hidden_once = true;
                ShowPopupHelp(244, kPopupAutomatic);
            }
        }
        if (a.zoom_in) ZoomStep(true, 0, 0, false);
        if (a.zoom_out) ZoomStep(false, 0, 0, false);
        if (a.undo) command = cmd::Undo;
        if (a.redo) command = cmd::Redo;
        // The swap is offered only when the two pictures are the same size.
        if (a.swap && doc_->SameSize()) doc_->SwapSplitHalves();
        if (a.tips_changed) {
            services_->settings.load_startup_displays = a.tips_on ? 1 : 0;
            if (!a.tips_on) ShowPopupHelp(194, kPopupAutomatic | 64);
        }
        // While a panel is open, layout changes are refused and the buttons go back to the current
        // mode.
        if (!panel_open) {
            switch (a.view) {
            case 0: CloseComparison(); break;
            case 1: ShowComparison(0); break;
            case 2: ShowComparison(1); break;
            case 3: ShowSplit(0); break;
            case 4: ShowSplit(1); break;
            default: break;
            }
        } else if (a.view >= 0) {
            UpdateViewButtons();
        }
        if (a.slider >= 0) doc_->ZoomTo(ZoomOfSliderPosition(a.slider));
    }
    // Queued input is handled in the order it arrived, after the strip's actions.
    for (const ViewInputEvent& e : v.input->Take()) {
        switch (e.kind) {
        case ViewInputEvent::Wheel:
            // The picture window does not scroll: the plain wheel zooms, as
            // Ctrl+wheel does.
            if (e.value != 0) ZoomStep(e.value > 0, e.x, e.y, true);
            break;
        case ViewInputEvent::Drag: doc_->PanView(e.x, e.y); break;
        case ViewInputEvent::Key:
            if (e.value == '+' || e.value == '=') ZoomStep(true, 0, 0, false);
            else if (e.value == '-' || e.value == '_') ZoomStep(false, 0, 0, false);
            else if (e.value == '0') doc_->ZoomTo(doc_->FittedZoom());
            else if (e.value == '1') doc_->ZoomTo(10000);
            else if (e.value == ui::kKeyLeft) doc_->PanView(64, 0);
            else if (e.value == ui::kKeyRight) doc_->PanView(-64, 0);
            else if (e.value == ui::kKeyUp) doc_->PanView(0, 64);
            else if (e.value == ui::kKeyDown) doc_->PanView(0, -64);
            break;
        case ViewInputEvent::NavigatorPoint: {
            const WorkImage& w = doc_->Work();
            // Window coordinates are converted to thumbnail coordinates using the offsets
            // DrawNavigator draws with.
            const int tx = e.x - kNavigatorInset - (kNavigatorSide - v.thumb.width) / 2, ty = e.y - kNavigatorInset;
            // A press inside the rectangle only starts a drag.
            if (e.value == 0 && tx >= v.last_rect.left && tx <= v.last_rect.right && ty >= v.last_rect.top &&
                ty <= v.last_rect.bottom)
                break;
            const ViewResult& r = doc_->LastView();
            ViewCentre c;
            // When NavigatorCentre finds no centre, the view stays as it is.
            if (NavigatorCentre(v.thumb, w.width(), w.height(), tx, ty, r.display_width, r.display_height, r.zoom, &c))
                doc_->CentreView(c.x, c.y);
            break;
        }
        }
    }
    return command;
}

// ---------------------------------------------------------------------------
// Full screen and postcard (6001, 6005, 6004)

void Editor::OpenFullScreenView(FullScreenMode mode) {
    if (!doc_) return;
    const platform::Rect screen = platform::ScreenRect();
    // If the screen rectangle reports no size, the stored screen size is used instead.
    const int S = screen.width > 0 ? screen.width : screen_width_;
    const int T = screen.height > 0 ? screen.height : screen_height_;
    const WorkImage& w = doc_->Work();
    const FullScreenLayout l = ComputeFullScreenLayout(mode, S, T, w.width(), w.height());
    ShowPleaseWait();
    WorkImage8 picture;
    try {
        // At one to one the picture is only narrowed to 8 bits. Otherwise it is first reduced by
        // area averaging to the layout's size.
        if (l.one_to_one) {
            Narrow16To8(w, picture);
        } else {
            WorkImage reduced;
            ResampleAreaAverage(w, l.width, l.height, reduced, true, ErrorTag(Tag::Allocation));
            Narrow16To8(reduced, picture);
        }
    } catch (...) {
        HidePleaseWait();
        throw;
    }
    // The window is opened hidden to cover the whole screen. If it cannot be opened, the wait
    // window is hidden and an allocation error is thrown.
    const ui::WindowId window = wm_.OpenWindow(root_, screen.x, screen.y, S, T, "Full Screen View",
                                               "hidden nocaption popup wnosysmenu noborder initial");
    if (!window) {
        HidePleaseWait();
        throw ErrorTag(Tag::Allocation, "Full Screen View");
    }
    wm_.SetAutoPresent(window, false);
    wm_.MoveWindowTo(window, screen.x, screen.y);
    // Any button pressed in the window ends the view.
    auto pressed = std::make_shared<std::atomic<bool>>(false);
    wm_.SetMessageHook(window, [this, pressed, window](ui::WindowId, const platform::Event& e) -> int {
        if (e.type == platform::EventType::MouseDown) {
            pressed->store(true);
            wm_.PostUserEvent(window, ui::kEventUser);
        }
        return -1;
    });
    wm_.ClearWindow(window, Rgb(0, 0, 0));
    if (mode == FullScreenMode::kPostcardWithBorder)
        wm_.DrawRectangle(window, l.left - l.border, l.top - l.border, l.width + 2 * l.border,
                          l.height + 2 * l.border, Rgb(255, 255, 255));
    // Rows of the 8-bit picture are padded like a display bitmap.
    wm_.DrawPixels(window, l.left, l.top, l.width, l.height, picture.Data());
    HidePleaseWait();
    // A shown navigator is hidden for the duration of the view and shown again afterwards.
    const bool navigator = views_ && views_->navigator_shown;
    if (navigator) ShowNavigator(false);
    GreyEveryCommand();
    wm_.ShowWindowById(window);
    wm_.BringToFront(window);
    wm_.Present(window);
    wm_.SetKeyboardWindow(window);
    ShowPopupHelp(94, kPopupAutomatic | kPopupNoWait | 16 | 64);
    // The result is discarded here, so only clicks made from now on end the view.
    wm_.WasMouseClicked(window);
    // Ends at the first click (or Escape); nothing is recorded.
    for (;;) {
        // The loop also ends if waiting fails, or if the window is asked to close or the editor is
        // told to stop.
        if (!wm_.WaitForEvents(window, "AnyMouse,AnyTimer,CloseWindow,UserEvent")) break;
        if (pressed->load() || wm_.WasMouseClicked(window) || wm_.IsCloseRequested(window) || stop_.load()) break;
        bool escape = false;
        // All pending keys are read each time round, and 27 (Escape) ends the view.
        for (int k; (k = wm_.PollKey(window)) >= 0;)
            if (k == 27) escape = true;
        if (escape) break;
    }
    // The keyboard goes back to the main window before the full-screen window is destroyed. The
    // picture's window is then raised and redrawn.
    wm_.SetKeyboardWindow(main_window_.load());
    wm_.DestroyWindowById(window);
    if (navigator) ShowNavigator(true);
    doc_->RaiseImageWindow();
    doc_->RebuildDisplay();
}

}  // namespace pv::app
