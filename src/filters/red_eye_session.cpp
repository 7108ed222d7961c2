/*
 * Runs the red-eye panel over the working picture. In automatic mode, a mouse release normalises
 * the dragged rectangle and calls Analyse. Analyse runs FindRedEyes with a throttled progress
 * callback and the stop flag, copies the picture into last_ and corrects it in place.
 * ToggleLastCorrection swaps last_ and the picture to undo or redo that correction. Brush mode
 * owns a BrushEngine and the red-free copy from PrepareRedFree, and ApplyBrush saves last_, blends
 * the copy in by the stroke mask and leaves brush mode. Changed and Done compare the picture with
 * `before`.
 */
#include "filters/red_eye_session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "masks/retouch_kernels.h"
#include "platform/sys/error_tag.h"

namespace pv::inline filters {

RedEyeSession::RedEyeSession(WorkImage& work, const WorkImage& before,
                             std::function<void(const std::string&, const std::string&)> message,
                             std::function<void(const std::string&)> status)
    : work_(work), before_(before), message_(std::move(message)), status_(std::move(status)) {}

bool RedEyeSession::Analyse(RedEyeRect sel) {
    // Clears any stop request left over from an earlier analysis.
    stop_.store(false);
    if (status_) status_(kRedEyeAnalyzingText);
    const auto start = std::chrono::steady_clock::now();
    auto last = start;
    RedEyeFinding f;
    try {
        f = FindRedEyes(work_, sel, [&](int done, int total) {
            const auto now = std::chrono::steady_clock::now();
            // The status line is updated at most every 10 seconds. E.g. 3 of 8 regions done
            // reports 37%.
            if (now - last < std::chrono::seconds(10) || !status_ || total <= 0) return;
            last = now;
            status_("Still Analyzing. " + std::to_string(done * 100 / total) +
                    "% Complete. Press {y}CANCEL{/} to abort.");
        }, &stop_);
    } catch (...) {
        // The status line is hidden before the exception is passed on.
        if (status_) status_("");
        throw;
    }
    if (status_) status_("");
    // Kept even when the run was stopped or found nothing.
    last_finding_ = f;
    // A stopped or empty run leaves the picture and the toggle state untouched. Only a drag that
    // finds nothing shows the message.
    if (f.stopped) return false;
    if (f.ShowNothingFound()) {
        if (message_) message_(kNoRedEyeText, kRedEyeCaption);
        return false;
    }
    if (!f.Found()) return false;
    // The picture before this correction is what the undo button brings back.
    if (last_.width() != work_.width() || last_.height() != work_.height())
        last_.Allocate(work_.width(), work_.height(), ErrorTag(Tag::Allocation), false);
    // The copy is taken before CorrectRedEyes, since the toggle swaps it back.
    CopyWorkImage(work_, last_);
    CorrectRedEyes(work_, f);
    can_toggle_ = true;
    undone_ = false;
    return true;
}

void RedEyeSession::ToggleLastCorrection() {
    if (!can_toggle_) return;
    // Swapping exchanges the contents of the picture and the saved copy, so a second call restores
    // them.
    std::swap(work_, last_);
    undone_ = !undone_;
}

void RedEyeSession::StartOver() {
    // The `before` copy is restored only if its size still matches the picture. The toggle is
    // disabled and the saved copy is released either way.
    if (before_.width() == work_.width() && before_.height() == work_.height()) CopyWorkImage(before_, work_);
    can_toggle_ = false;
    undone_ = false;
    last_.Release();
    if (brush_) brush_->ClearStrokes();
}

void RedEyeSession::StartBrush() {
    if (status_) status_(kRedEyePreparingText);
    try {
        // Built from the picture as it stands, corrections included.
        PrepareRedFree(work_, red_free_, full_removal_);
        if (!brush_) {
            brush_ = std::make_unique<BrushEngine>(work_.width(), work_.height());
            // Resets the recorded step so that DrawOverlay sends its view to the new engine.
            view_step_ = -1;
        }
        brush_->SetBrush(brush_size_, 5.0, 50);
    } catch (...) {
        if (status_) status_("");
        throw;
    }
    if (status_) status_("");
}

void RedEyeSession::SetFullRemoval(bool on) {
    if (on == full_removal_) return;
    full_removal_ = on;
    // Rebuilt at once only in brush mode; otherwise StartBrush picks up the new setting.
    if (brush_) PrepareRedFree(work_, red_free_, full_removal_);
}

void RedEyeSession::SetBrushSize(int size) {
    // Negative sizes become 0, and sizes above kMaxBrushSize are capped.
    brush_size_ = std::clamp(size, 0, kMaxBrushSize);
    if (brush_) brush_->SetBrush(brush_size_, 5.0, 50);
}

void RedEyeSession::ApplyBrush() {
    if (!brush_) return;
    // Pending stamps enter the mask first, so the last stroke is applied too.
    brush_->StampPending();
    if (last_.width() != work_.width() || last_.height() != work_.height())
        last_.Allocate(work_.width(), work_.height(), ErrorTag(Tag::Allocation), false);
    CopyWorkImage(work_, last_);
    // ApplyUndoBrush mixes red_free_ into the picture by the strength mask.
    brush_->WithMasks([&](const uint16_t* strength, const uint16_t*) { ApplyUndoBrush(work_, red_free_, strength); });
    can_toggle_ = true;
    undone_ = false;
    // Applying ends brush mode and releases the red-free copy.
    LeaveBrush();
}

void RedEyeSession::LeaveBrush() {
    brush_.reset();
    red_free_.Release();
}

void RedEyeSession::ClearStrokes() {
    if (brush_) brush_->ClearStrokes();
}

void RedEyeSession::ButtonDown(int x, int y) {
    // Stored for the brush outline that DrawOverlay draws.
    cursor_x_.store(x), cursor_y_.store(y);
    if (brush_) brush_->BeginStroke(x, y);
}

void RedEyeSession::ButtonMove(int x, int y, bool held) {
    cursor_x_.store(x), cursor_y_.store(y);
    if (brush_ && held) brush_->MoveStroke(x, y);
}

void RedEyeSession::ButtonUp() {
    if (brush_ && brush_->stroking()) brush_->EndStroke();
}

// A sample comparison with `before`, so an undone correction counts as no change.
bool RedEyeSession::Changed() const { return PicturesDiffer(work_, before_); }

void RedEyeSession::Reset() {
    if (brush_) brush_->ClearStrokes();
    selecting_ = false;
    shown_selection_ = false;
}

void RedEyeSession::Preview(const DisplayImage& base, DisplayImage& shown) {
    // Copies the shared rows and columns, three bytes a pixel.
    const size_t bytes = std::min<size_t>(size_t(base.columns()) * 3, size_t(shown.columns()) * 3);
    for (int r = 0; r < std::min(base.rows(), shown.rows()); ++r) std::memcpy(shown.Row(r), base.Row(r), bytes);
}

void RedEyeSession::DrawOverlay(DisplayImage& shown, const ViewState& view) {
    if (brush_) {
        // The engine's view is updated only when the position, size or step changes.
        if (view.visible_left != view_left_ || view.visible_top != view_top_ || view.display_columns != view_cols_ ||
            view.display_rows != view_rows_ || view.column_step != view_step_) {
            view_left_ = view.visible_left, view_top_ = view.visible_top;
            view_cols_ = view.display_columns, view_rows_ = view.display_rows, view_step_ = view.column_step;
            // zoom is 10000 x 256 / step. E.g. a step of 256 gives 10000 and a step of 512 gives
            // 5000.
            const int zoom = view.column_step > 0 ? int(std::lround(10000.0 * 256.0 / view.column_step)) : 10000;
            brush_->SetView(BrushViewFrom(view, zoom));
        }
        brush_->WithMasks([&](const uint16_t* strength, const uint16_t*) {
            PreviewUndoBrush(work_, red_free_, strength, view, shown);
        });
        // The outline is drawn only once the cursor has been set; it starts at -1.
        if (cursor_x_.load() >= 0) brush_->DrawOutline(shown, cursor_x_.load(), cursor_y_.load());
        return;
    }
    // The picture as it stands (corrections included), then the selection.
    PreviewPlain(work_, view, shown);
    if (!shown_selection_) return;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    const RedEyeRect& s = selection_;
    // Both corners are mapped to display points. If either mapping fails, no rectangle is drawn.
    if (!DisplayPointOfPicture(view, std::min(s.left, s.right), std::min(s.top, s.bottom), &x0, &y0) ||
        !DisplayPointOfPicture(view, std::max(s.left, s.right), std::max(s.top, s.bottom), &x1, &y1))
        return;
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    // Whitens one pixel, ignoring points outside the shown image.
    auto white = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= shown.columns() || y >= shown.rows()) return;
        std::memset(shown.Row(y) + 3 * size_t(x), 255, 3);
    };
    for (int x = x0; x <= x1; ++x) white(x, y0), white(x, y1);
    for (int y = y0; y <= y1; ++y) white(x0, y), white(x1, y);
}

bool RedEyeSession::OnMouse(const PictureMouse& m) {
    // In brush mode, picture mouse events only flush pending stamps.
    if (brush_) {
        brush_->StampPending();
        return true;
    }
    switch (m.kind) {
    case PictureMouseKind::Press:
        selecting_ = true;
        shown_selection_ = true;
        // A press starts a one-pixel selection; a release at the same point analyses it as a
        // click.
        selection_ = {m.column, m.row, m.column, m.row};
        return true;
    case PictureMouseKind::Drag:
        if (!selecting_) return false;
        selection_.right = m.column;
        selection_.bottom = m.row;
        return true;
    case PictureMouseKind::Release: {
        if (!selecting_) return false;
        selecting_ = false;
        selection_.right = m.column;
        selection_.bottom = m.row;
        RedEyeRect r = selection_;
        if (r.left > r.right) std::swap(r.left, r.right);
        if (r.top > r.bottom) std::swap(r.top, r.bottom);
        selection_ = r;
        // The release analyses the normalised rectangle, which also replaces the stored selection.
        Analyse(r);
        return true;
    }
    case PictureMouseKind::Move: return false;
    }
    return false;
}

PictureChange RedEyeSession::Done() {
    if (brush_) ApplyBrush();
    // With no change, the step carries no function.
    if (!Changed()) return {"Remove Red Eye", {}};
    // The corrections are in the picture already.
    return {"Remove Red Eye", [](WorkImage&) {}};
}

}  // namespace pv::filters
