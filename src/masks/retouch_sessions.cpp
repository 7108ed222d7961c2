/*
 * Implements the three painting brushes on one shared base, which owns a BrushEngine sized to the
 * work image and holds the size, hardness and pressure sliders. The button calls store the cursor
 * in atomics and feed stroke points to the engine. OnMouse stamps queued points and runs a
 * requested stroke undo. DrawOverlay syncs the engine's view, lets the subclass paint its preview,
 * then draws the outline and any marks. Each subclass reads the engine's strength mask: dodge and
 * burn through a table, clone with an offset (applied on its own thread when the source changes),
 * and the undo brush by mixing in an undo image.
 */
#include "masks/retouch_sessions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/sys/error_tag.h"

namespace pv::inline masks {

// ---- the shared brush ---------------------------------------------------------------------

BrushSession::BrushSession(WorkImage& work, BrushDefaults d)
    : work_(work), engine_(std::make_unique<BrushEngine>(work.width(), work.height())), defaults_(d),
      size_(d.size), hardness_(d.hardness), pressure_(d.pressure) {
    // The exponent starts at 5.0 whatever the hardness, which matches ApplyBrushSettings while the
    // slider still sits at its default.
    engine_->SetBrush(size_, 5.0, pressure_);
}

void BrushSession::ApplyBrushSettings() {
    // The exponent follows the slider once it has moved off its opening value.
    const double e = hardness_ == defaults_.hardness ? 5.0 : HardnessExponent(hardness_);
    engine_->SetBrush(size_, e, pressure_);
}

void BrushSession::SetSize(int v) {
    // Out-of-range values are clamped, not rejected, and every setter pushes all three values to
    // the engine again.
    size_ = std::clamp(v, 0, kMaxBrushSize);
    ApplyBrushSettings();
}
void BrushSession::SetHardness(int v) {
    hardness_ = std::clamp(v, 0, 200);
    ApplyBrushSettings();
}
void BrushSession::SetPressure(int v) {
    pressure_ = std::clamp(v, 0, 255);
    ApplyBrushSettings();
}

void BrushSession::ButtonDown(int x, int y) {
    // The cursor lives in atomics because these calls come from the UiThread while DrawOverlay
    // reads it on the EditorThread.
    cursor_x_.store(x);
    cursor_y_.store(y);
    engine_->BeginStroke(x, y);
}

void BrushSession::ButtonMove(int x, int y, bool held) {
    cursor_x_.store(x);
    cursor_y_.store(y);
    // Moves without the button only update the cursor, so the outline follows it.
    if (held) engine_->MoveStroke(x, y);
}

void BrushSession::ButtonUp() {
    // The guard lets a release arrive when no stroke began, for example after the clone's
    // ButtonDown returned early.
    if (engine_->stroking()) engine_->EndStroke();
}

// Swapping the two masks is its own inverse: a second call brings the last stroke back.
void BrushSession::UndoStroke() { engine_->SwapMasks(); }

bool BrushSession::OnMouse(const PictureMouse&) {
    // Points queued by the UiThread go into the mask first, so the swap below includes them.
    engine_->StampPending();
    // exchange clears the flag, so several requests made before one pass give a single swap.
    if (undo_requested_.exchange(false)) UndoStroke();
    return true;
}

void BrushSession::Preview(const DisplayImage& base, DisplayImage& shown) {
    // Three bytes per pixel, and only the overlap is copied: a base of 800 columns into 640 shown
    // columns copies 1920 bytes per row.
    const size_t bytes = std::min<size_t>(size_t(base.columns()) * 3, size_t(shown.columns()) * 3);
    for (int r = 0; r < std::min(base.rows(), shown.rows()); ++r) std::memcpy(shown.Row(r), base.Row(r), bytes);
}

void BrushSession::SyncView(const ViewState& v) {
    // The engine's view is rebuilt only when one of the five values has changed.
    if (v.visible_left == view_left_ && v.visible_top == view_top_ && v.display_columns == view_cols_ &&
        v.display_rows == view_rows_ && v.column_step == view_step_)
        return;
    view_left_ = v.visible_left, view_top_ = v.visible_top;
    view_cols_ = v.display_columns, view_rows_ = v.display_rows, view_step_ = v.column_step;
    // The step is picture pixels per display pixel in 1/256: zoom in 1/10,000.
    view_zoom_ = v.column_step > 0 ? int(std::lround(10000.0 * 256.0 / v.column_step)) : 10000;
    engine_->SetView(BrushViewFrom(v, view_zoom_));
}

void BrushSession::DrawOverlay(DisplayImage& shown, const ViewState& view) {
    SyncView(view);
    PaintPreview(shown, view);
    const int x = cursor_x_.load(), y = cursor_y_.load();
    // The cursor starts at -1, so no outline is drawn until the mouse has reported a position.
    if (outline_shown_ && x >= 0 && y >= 0) engine_->DrawOutline(shown, x, y);
    DrawMarks(shown, view);
}

// ---- dodge and burn ------------------------------------------------------------------------------

DodgeBurnSession::DodgeBurnSession(WorkImage& work, const WorkImage& before)
    : BrushSession(work, BrushDefaults{100, 20, 4}), before_(before) {
    // The table is built from the default settings here, so the preview works before any radio
    // changes.
    BuildDodgeBurnTable(settings_, *table_);
}

int DodgeBurnSession::Range() const {
    // Darken has its own range and curve; every other action reads the brighten pair.
    return settings_.action == kDodgeDarken ? settings_.darken_range : settings_.brighten_range;
}

int DodgeBurnSession::Curve() const {
    return settings_.action == kDodgeDarken ? settings_.darken_curve : settings_.brighten_curve;
}

void DodgeBurnSession::Changed(const DodgeBurnSettings& next) {
    if (next == settings_) return;
    // The curve painted so far is written with the old table first.
    CommitCurve();
    settings_ = next;
    BuildDodgeBurnTable(settings_, *table_);
    SetSubtract(false);
}

void DodgeBurnSession::SetAction(int action) {
    if (action == settings_.action) return;
    DodgeBurnSettings n = settings_;
    n.action = action;
    // Darken resets its range to lows. Highlight uses highs with the highlight curve, and any
    // other action uses highs with the normal curve.
    if (action == kDodgeDarken) {
        n.darken_range = kRangeLows;
    } else if (action == kDodgeHighlight) {
        n.brighten_range = kRangeHighs;
        n.brighten_curve = kCurveHighlight;
    } else {
        n.brighten_range = kRangeHighs;
        n.brighten_curve = kCurveNormal;
    }
    Changed(n);
}

void DodgeBurnSession::SetRange(int range) {
    // Ignored while the radios are hidden (highlight) and for values outside lows..highs.
    if (!RangeEnabled() || range < kRangeLows || range > kRangeHighs) return;
    DodgeBurnSettings n = settings_;
    (settings_.action == kDodgeDarken ? n.darken_range : n.brighten_range) = range;
    Changed(n);
}

void DodgeBurnSession::SetCurve(int curve) {
    if (curve != kCurveNormal && curve != kCurveSoft) return;
    DodgeBurnSettings n = settings_;
    (settings_.action == kDodgeDarken ? n.darken_curve : n.brighten_curve) = curve;
    Changed(n);
}

void DodgeBurnSession::CommitCurve() {
    engine_->StampPending();
    engine_->WithMasksMutable([&](uint16_t* strength, uint16_t* previous) {
        CommitDodgeBurn(work_, strength, *table_);
        const size_t n = size_t(work_.width()) * size_t(work_.height());
        // The previous mask is cleared too, so a later UndoStroke swap cannot bring back strokes
        // whose effect is already in the picture.
        std::fill(strength, strength + n, uint16_t(0));
        std::fill(previous, previous + n, uint16_t(0));
    });
    image_changed_ = true;
}

void DodgeBurnSession::StartOver() {
    // The picture is restored only when a commit has written into it and the sizes still match;
    // otherwise work_ is left as it is.
    if (image_changed_ && before_.width() == work_.width() && before_.height() == work_.height())
        CopyWorkImage(before_, work_);
    engine_->ClearStrokes();
    settings_ = DodgeBurnSettings{};
    // The brush goes back to the defaults with exponent 5.0, as in the constructor.
    size_ = defaults_.size, hardness_ = defaults_.hardness, pressure_ = defaults_.pressure;
    engine_->SetBrush(size_, 5.0, pressure_);
    SetSubtract(false);
    BuildDodgeBurnTable(settings_, *table_);
}

// Only the strokes go; the settings and any committed curve stay.
void DodgeBurnSession::Reset() { engine_->ClearStrokes(); }

PictureChange DodgeBurnSession::Done() {
    // The function captures this, so it may only run while the session is alive. It writes into w
    // and leaves the masks as they are.
    return {"Dodge and Burn", [this](WorkImage& w) {
                engine_->StampPending();
                engine_->WithMasks([&](const uint16_t* strength, const uint16_t*) { CommitDodgeBurn(w, strength, *table_); });
            }};
}

void DodgeBurnSession::PaintPreview(DisplayImage& shown, const ViewState& view) {
    engine_->WithMasks([&](const uint16_t* strength, const uint16_t*) {
        PreviewDodgeBurn(work_, strength, *table_, view, shown);
    });
}

// ---- clone and erase ----------------------------------------------------------------------------

CloneSession::CloneSession(WorkImage& work, const WorkImage& before)
    : BrushSession(work, BrushDefaults{std::max(5, std::max(work.width(), work.height()) / 30), 20, 50}),
      before_(before) {
    // The brush paints nothing until a source and the offset are fixed.
    engine_->SetActive(false);
}

// Joins the apply thread before the members it uses are destroyed.
CloneSession::~CloneSession() { WaitIdle(); }

void CloneSession::WaitIdle() {
    if (apply_thread_.joinable()) apply_thread_.join();
}

void CloneSession::ApplyStrokes(int dx, int dy) {
    engine_->WithMasksMutable([&](uint16_t* strength, uint16_t* previous) {
        // scratch_ is the clone's work buffer; the swap with an empty vector below frees its
        // memory once the strokes are written.
        ApplyClone(work_, strength, dx, dy, scratch_);
        const size_t n = size_t(work_.width()) * size_t(work_.height());
        std::copy(strength, strength + n, previous);
        std::fill(strength, strength + n, uint16_t(0));
    });
    std::vector<uint16_t>().swap(scratch_);
}

void CloneSession::RequestSource() {
    SetSubtract(false);
    // apply_thread_ is reassigned below, and assigning to a joinable std::thread terminates, so
    // any earlier apply is joined first.
    WaitIdle();
    // Points still queued belong to the strokes of the old source.
    engine_->StampPending();
    // The old source is remembered only if an offset was fixed or a source was picked; otherwise
    // -1 tells KeepPreviousSource there was none.
    previous_x_ = have_offset_.load() || source_pending_.load() ? source_x_.load() : -1;
    previous_y_ = source_y_.load();
    previous_dx_ = dx_.load();
    previous_dy_ = dy_.load();
    engine_->SetActive(false);
    engine_->SetSourceOffset(false, 0, 0);
    source_pending_.store(false);
    dx_.store(0);
    dy_.store(0);
    source_x_.store(0);
    source_y_.store(0);
    waiting_.store(true);
    // The old offset is copied for the thread because dx_ and dy_ have just been zeroed.
    const int dx = previous_dx_, dy = previous_dy_;
    // The flag is up before the thread exists, so nothing that waits on it
    // can slip in between.
    busy_.store(true, std::memory_order_release);
    try {
        apply_thread_ = std::thread([this, dx, dy] {
            try {
                ApplyStrokes(dx, dy);
            } catch (const ErrorTagString& e) {
                // Only ErrorTagString is caught here; on that path or on success busy_ drops
                // afterwards.
                ReportError(e);
            }
            busy_.store(false, std::memory_order_release);
        });
    } catch (...) {
        // If the thread cannot be created, busy_ is cleared so painting is not blocked for good,
        // and an allocation error is thrown.
        busy_.store(false, std::memory_order_release);
        throw ErrorTag(Tag::Allocation, "clone apply thread");
    }
}

void CloneSession::PickSource(int column, int row) {
    WaitIdle();
    source_x_.store(column);
    source_y_.store(row);
    waiting_.store(false);
    source_pending_.store(true);
}

bool CloneSession::KeepPreviousSource() {
    WaitIdle();
    waiting_.store(false);
    source_pending_.store(false);
    // With no earlier source the brush becomes active with offset (0, 0) and the call returns
    // false.
    if (previous_x_ < 0) {
        dx_.store(0), dy_.store(0);
        engine_->SetSourceOffset(true, 0, 0);
        engine_->SetActive(true);
        return false;
    }
    source_x_.store(previous_x_), source_y_.store(previous_y_);
    dx_.store(previous_dx_), dy_.store(previous_dy_);
    engine_->SetSourceOffset(true, previous_dx_, previous_dy_);
    engine_->SetActive(true);
    return true;
}

void CloneSession::ButtonDown(int x, int y) {
    // While the old strokes are written nothing new is painted.
    if (busy_.load(std::memory_order_acquire)) return;
    if (source_pending_.load()) {
        int X = 0, Y = 0;
        // The first press after a pick fixes the offset as source minus press. With the source at
        // (500, 300) and a press at picture (520, 340), the offset is (-20, -40). A press outside
        // the picture is ignored and the source stays pending.
        if (!engine_->MapToPicture(x, y, &X, &Y)) return;
        const int dx = source_x_.load() - X, dy = source_y_.load() - Y;
        dx_.store(dx);
        dy_.store(dy);
        engine_->SetSourceOffset(true, dx, dy);
        source_pending_.store(false);
        have_offset_.store(true);
        engine_->SetActive(true);
    }
    BrushSession::ButtonDown(x, y);
}

bool CloneSession::OnMouse(const PictureMouse& m) {
    // While waiting, a press picks the source in picture coordinates and paints nothing.
    if (m.kind == PictureMouseKind::Press && waiting_.load()) {
        PickSource(m.column, m.row);
        return true;
    }
    // False while the apply thread runs, so no points are stamped into masks it is writing.
    if (Busy()) return false;
    return BrushSession::OnMouse(m);
}

void CloneSession::ApplyNow() {
    WaitIdle();
    engine_->StampPending();
    // Runs on the calling thread, after any background apply has finished.
    ApplyStrokes(dx_.load(), dy_.load());
}

void CloneSession::Reload() {
    WaitIdle();
    Reset();
    if (before_.width() == work_.width() && before_.height() == work_.height()) CopyWorkImage(before_, work_);
}

void CloneSession::Reset() {
    WaitIdle();
    engine_->ClearStrokes();
    SetSubtract(false);
}

PictureChange CloneSession::Done() {
    // Waits so the background apply is done before the change is handed out.
    WaitIdle();
    return {"Clone Brush", [this](WorkImage& w) {
                engine_->StampPending();
                engine_->WithMasks([&](const uint16_t* strength, const uint16_t*) {
                    ApplyClone(w, strength, dx_.load(), dy_.load(), scratch_);
                });
                std::vector<uint16_t>().swap(scratch_);
            }};
}

void CloneSession::PaintPreview(DisplayImage& shown, const ViewState& view) {
    // While the old strokes are written the picture shows as it was.
    if (Busy()) return;
    // Busy is already false here, so this only joins a thread that has finished.
    WaitIdle();
    engine_->WithMasks([&](const uint16_t* strength, const uint16_t*) {
        PreviewClone(work_, strength, dx_.load(), dy_.load(), view, shown);
    });
}

namespace {

void XorPixel(DisplayImage& d, int x, int y) {
    if (x < 0 || y < 0 || x >= d.columns() || y >= d.rows()) return;
    uint8_t* p = d.Row(y) + 3 * size_t(x);
    // Inverts and halves each channel: 0 becomes 127, 200 becomes 27 and 255 becomes 0, so the
    // mark stays visible on both dark and light pixels.
    for (int c = 0; c < 3; ++c) p[c] = uint8_t((p[c] ^ 255) >> 1);
}

}  // namespace

void CloneSession::DrawMarks(DisplayImage& shown, const ViewState& view) {
    // No marker while the apply runs, while waiting for a pick, or in subtract mode.
    if (Busy() || waiting_.load() || Subtract()) return;
    int sx = source_x_.load(), sy = source_y_.load();
    // With a pending source the marker sits on the picked point; otherwise it follows the cursor
    // shifted by the offset.
    if (!source_pending_.load()) {
        int X = 0, Y = 0;
        if (CursorX() < 0 || !engine_->MapToPicture(CursorX(), CursorY(), &X, &Y)) return;
        sx = X + dx_.load();
        sy = Y + dy_.load();
    }
    int x = 0, y = 0;
    if (!DisplayPointOfPicture(view, sx, sy, &x, &y)) return;
    // Radius is (size - 1) scaled by the zoom, at least 2. Size 101 at zoom 5000 gives 50.
    const int r = std::max(2, int(int64_t(std::max(1, size_ - 1)) * ViewZoom() / 10000));
    // A circle with a cross through its centre across its square.
    for (int j = -r; j <= r; ++j) {
        // f is half the chord at row j. The four points below trace the circle by symmetry, and
        // the next two draw the cross, with the centre drawn once.
        const int f = int(std::sqrt(double(r * r - j * j)));
        XorPixel(shown, x + f, y + j);
        XorPixel(shown, x - f, y + j);
        XorPixel(shown, x + j, y + f);
        XorPixel(shown, x + j, y - f);
        XorPixel(shown, x + j, y);
        if (j) XorPixel(shown, x, y + j);
    }
}

// ---- undo brush --------------------------------------------------------------------------------

UndoBrushSession::UndoBrushSession(WorkImage& work, WorkImage undo)
    : BrushSession(work, BrushDefaults{100, 20, 20}), undo_(std::move(undo)) {
    // The undo image must match the picture pixel for pixel; otherwise the session refuses to open
    // and shows the size text.
    if (undo_.width() != work.width() || undo_.height() != work.height())
        throw ErrorTag(Tag::Fallthrough, "undo brush size", kUndoBrushSizeText);
}

void UndoBrushSession::SetMergePercent(int t) {
    // The weight is t x 256: 255 gives 65280 and 128 gives 32768. Only the strength mask is
    // overwritten.
    merge_ = std::clamp(t, 0, 255);
    engine_->StampPending();
    const uint16_t w = uint16_t(merge_ * 256);
    engine_->WithMasksMutable([&](uint16_t* strength, uint16_t*) {
        std::fill(strength, strength + size_t(work_.width()) * size_t(work_.height()), w);
    });
}

void UndoBrushSession::FillAll() {
    engine_->StampPending();
    engine_->WithMasksMutable([&](uint16_t* strength, uint16_t* previous) {
        const size_t n = size_t(work_.width()) * size_t(work_.height());
        // The current strokes are kept in the previous mask, so Ctrl+Z swaps them back.
        std::copy(strength, strength + n, previous);
        std::fill(strength, strength + n, uint16_t(65535));
    });
}

// Size is kept; hardness and pressure return to the defaults and the exponent to 5.0.
void UndoBrushSession::Reset() {
    engine_->ClearStrokes();
    merge_ = 0;
    hardness_ = defaults_.hardness;
    pressure_ = defaults_.pressure;
    engine_->SetBrush(size_, 5.0, pressure_);
    SetSubtract(false);
}

PictureChange UndoBrushSession::Done() {
    return {"Undo Brush", [this](WorkImage& w) {
                engine_->StampPending();
                engine_->WithMasks([&](const uint16_t* strength, const uint16_t*) { ApplyUndoBrush(w, undo_, strength); });
            }};
}

void UndoBrushSession::PaintPreview(DisplayImage& shown, const ViewState& view) {
    engine_->WithMasks([&](const uint16_t* strength, const uint16_t*) {
        PreviewUndoBrush(work_, undo_, strength, view, shown);
    });
}

}  // namespace pv::masks
