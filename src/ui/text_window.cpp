// Text windows: the line ring, appending, reading a line, the log, painting
// and the shared paint timer.
#include "ui/text_window.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/sys/paths.h"
#include "ui/window_manager.h"

namespace pv::ui {

namespace {

// Reserved on the right edge of the surface for the scroll bar; the text area shrinks by this much
// while the bar is shown.
constexpr int kBarWidth = 16;       // the vertical scroll bar
constexpr int kMarginX = 2;         // text starts this far from the left edge
// The timer identifier given to StartTimer and checked again in the timer window's event handler,
// so both must agree.
constexpr int kPaintTimerId = 1;
constexpr char kDefaultLogName[] = "pictavio.log";

// UTF-8 continuation bytes have the form 10xxxxxx; the string helpers below use this to avoid
// cutting a character in two.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

void AppendUtf8(std::string& s, uint32_t cp) {
    // Encodes one code point as one to four UTF-8 bytes by range, for example 0x20AC becomes E2 82
    // AC.
    if (cp < 0x80) {
        s += char(cp);
    } else if (cp < 0x800) {
        s += char(0xC0 | (cp >> 6));
        s += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += char(0xE0 | (cp >> 12));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    } else {
        s += char(0xF0 | (cp >> 18));
        s += char(0x80 | ((cp >> 12) & 0x3F));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    }
}

void RemoveLastCharacter(std::string& s) {
    while (!s.empty() && IsContinuation(s.back())) s.pop_back();
    if (!s.empty()) s.pop_back();
}

// Keys of the key queue that are not characters.
bool IsTypedCharacter(int key) {
    // Rejects control codes, DEL, values past the Unicode range and UTF-16 surrogates, which
    // AppendUtf8 would otherwise turn into invalid UTF-8.
    if (key < 32 || key == 127 || key > 0x10FFFF) return false;
    if (key >= 0xD800 && key <= 0xDFFF) return false;
    switch (key) {
    case kKeyUp: case kKeyDown: case kKeyRight: case kKeyLeft: case kKeyPageUp: case kKeyPageDown:
    case kKeyShiftDown: case kKeyShiftUp:
        return false;
    default:
        return true;
    }
}

bool WriteAll(int fd, std::string_view data) {
    // write may store only part of the buffer, so the loop keeps going from where it stopped and
    // retries when a signal interrupts the call; any other error stops it and returns false.
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(size_t(n));
    }
    return true;
}

int ClampLevel(int v, int fallback) {
    // A negative value means "not given" and picks the caller's fallback; larger values are capped
    // at 255, the top of the opacity range used in painting.
    if (v < 0) return fallback;
    return std::min(v, 255);
}

}  // namespace

// ---------------------------------------------------------------------------
// Lines and the ring

int64_t CompiledSize(const RichOp& op) {
    // The number of bytes each operation is charged against a line's kTextLineBytes budget: text
    // costs its UTF-8 length, colour switches 5, bold, italic and pop 2, a font switch 6, and a
    // line break nothing.
    switch (op.kind) {
    case RichOpKind::Text: return int64_t(op.text.size());
    case RichOpKind::LineBreak: return 0;
    case RichOpKind::TextColor:
    case RichOpKind::LineBackground:
    case RichOpKind::BackColor: return 5;
    case RichOpKind::Italic:
    case RichOpKind::Bold:
    case RichOpKind::Pop: return 2;
    case RichOpKind::Font: return 6;
    }
    return 0;
}

bool TextLine::Add(const RichOp& op) {
    // A full line takes nothing more until it is replaced, and line breaks are handled by the
    // ring, not by the line.
    if (full || op.kind == RichOpKind::LineBreak) return false;
    const int64_t size = CompiledSize(op);
    const int64_t room = kTextLineBytes - bytes;
    if (size <= room) {
        if (op.kind == RichOpKind::Text) {
            if (op.text.empty()) return true;
            // Adjacent text runs are merged into one Text operation, so a line never holds two
            // Text operations in a row.
            if (!ops.empty() && ops.back().kind == RichOpKind::Text) ops.back().text += op.text;
            else ops.push_back(op);
        } else {
            ops.push_back(op);
        }
        bytes += size;
        return true;
    }
    // It does not fit. Text keeps what fits, cut before a character that
    // would be split; a switch is dropped whole. Either way the rest of the
    // line's text goes too.
    full = true;
    // Only text is cut; the line is marked full whether or not anything was kept, so later
    // operations on this line are refused.
    if (op.kind == RichOpKind::Text && room > 0) {
        // room is smaller than the text length here, so op.text[n] is in range. Example: room 3,
        // text "ab€c" (61 62 E2 82 AC 63): n starts at 3 on a continuation byte, steps back to 2,
        // and "ab" is kept at 2 bytes.
        size_t n = size_t(room);
        while (n > 0 && IsContinuation(op.text[n])) --n;
        if (n > 0) {
            RichOp cut = op;
            cut.text.resize(n);
            if (!ops.empty() && ops.back().kind == RichOpKind::Text) ops.back().text += cut.text;
            else ops.push_back(std::move(cut));
            bytes += int64_t(n);
        }
    }
    return false;
}

// A capacity below 1 is raised to 1 so the modulo arithmetic on head_ never divides by zero.
TextLineRing::TextLineRing(int capacity) : capacity_(std::max(1, capacity)), lines_(size_t(capacity_)) {}

int TextLineRing::Append(const std::vector<RichOp>& ops, int line_value) {
    int ended = 0;
    for (const RichOp& op : ops) {
        // Everything except a line break goes into the line being built; Add's refusal of
        // operations that do not fit is ignored here.
        if (op.kind != RichOpKind::LineBreak) {
            current_.Add(op);
            continue;
        }
        // A line break stores the current line at head_, overwriting the oldest line once the ring
        // is full; filled_ stops at capacity while total_ keeps counting every ended line.
        lines_[size_t(head_)] = std::move(current_);
        head_ = (head_ + 1) % capacity_;
        filled_ = std::min(filled_ + 1, capacity_);
        ++total_;
        ++ended;
        current_ = TextLine{};
        // Only the line started after a break gets line_value.
        current_.value = line_value;
    }
    return ended;
}

void TextLineRing::Clear() {
    for (TextLine& l : lines_) l = TextLine{};
    head_ = 0;
    filled_ = 0;
    total_ = 0;
    current_ = TextLine{};
}

const TextLine& TextLineRing::Line(int i) const {
    static const TextLine kNone;
    if (i < 0 || i >= filled_) return kNone;
    // Example with capacity 4 after six ended lines: head_ is 2 and filled_ is 4, so the oldest is
    // slot (2 - 4 + 4) % 4 = 2, which holds the third line; Line(0) returns it and Line(3) returns
    // slot 1, the sixth line.
    const int oldest = (head_ - filled_ + capacity_) % capacity_;
    return lines_[size_t((oldest + i) % capacity_)];
}

// ---------------------------------------------------------------------------
// The window

TextWindow::TextWindow(const TextWindowSetup& setup) : setup_(setup), ring_(setup.capacity) {
    // A missing first level means opacity 0 and a missing second level means 255, so painting has
    // well-defined values in 0..255.
    setup_.level = ClampLevel(setup_.level, 0);
    setup_.second = ClampLevel(setup_.second, 255);
    fonts_ = MakeFonts(setup_.font);
}

TextWindow::~TextWindow() { CloseLog(); }

TextWindow::Fonts TextWindow::MakeFonts(FontId font) {
    Fonts f;
    // With font 0 the normal face is created from the description GetFontDesc returns; the other
    // three faces are always new fonts built from that same description.
    platform::FontDesc desc = platform::GetFontDesc(font);
    f.normal = font ? font : platform::CreateFont(desc);
    platform::FontDesc v = desc;
    v.italic = true;
    f.italic = platform::CreateFont(v);
    v = desc;
    // Weight 900 gives the heavy face that Bold selects; italic is cleared first, because the
    // description may already be italic.
    v.weight = 900;
    v.italic = false;
    f.heavy = platform::CreateFont(v);
    v.italic = true;
    f.heavy_italic = platform::CreateFont(v);
    f.line_height = platform::GetTextMetrics(f.normal).height;
    // Falls back to measuring sample text and finally to 16, so line_height is never zero when
    // later used as a divisor.
    if (f.line_height <= 0) f.line_height = platform::MeasureText(f.normal, "gH").height;
    if (f.line_height <= 0) f.line_height = 16;
    return f;
}

void TextWindow::UpdateScrollLocked() {
    const platform::Size size = platform::SurfaceSize(setup_.surface);
    const int filled = ring_.filled();
    scroll_.minimum = 0;
    // Positions run over the ended lines, from 0 to the last one; with no lines the range is 0..0.
    scroll_.maximum = std::max(0, filled - 1);
    scroll_.page = std::max(0, size.height / fonts_.line_height);
    // Every recompute jumps to the newest line; callers that must keep a scrolled-back view save
    // the position before the call and restore it afterwards.
    scroll_.position = scroll_.maximum;
    // Example: 50 lines on a surface 320 pixels high with 16-pixel lines gives a page of 20, a
    // maximum of 49, and a shown bar.
    scroll_.shown = filled > scroll_.page;
}

void TextWindow::AppendText(std::string_view raw, const std::vector<RichOp>& ops, int line_value) {
    {
        std::lock_guard lock(mutex_);
        // The log gets the raw markup text as passed in, before it reaches the window, and takes
        // it even when the ring drops part of a full line.
        if (log_fd_ >= 0) WriteLogLocked(raw);
        // The scroll range changes only when a line actually ended; text added to the current line
        // leaves it alone.
        if (ring_.Append(ops, line_value) > 0) UpdateScrollLocked();
    }
    MarkForRepaint();
}

void TextWindow::Clear() {
    {
        std::lock_guard lock(mutex_);
        ring_.Clear();
        UpdateScrollLocked();
    }
    MarkForRepaint();
}

std::string TextWindow::ReadLine(const std::function<int()>& get_key) {
    {
        std::lock_guard lock(mutex_);
        // A second caller returns an empty string right away and leaves the first reader's input
        // alone.
        if (reading_) return {};  // one reader at a time
        reading_ = true;
        input_.clear();
    }
    MarkForRepaint();
    std::string result;
    for (;;) {
        // Without a key source the key is 0, which ends the read at once as if cancelled.
        const int key = get_key ? get_key() : 0;
        std::lock_guard lock(mutex_);
        if (key == 0 || key == platform::key::Escape) {
            // Cancelled (or the window is gone): the line stays as it was.
            input_.clear();
            reading_ = false;
            break;
        }
        // Accepted input joins the current line as plain text without ending it, so later output
        // continues on that same line.
        if (key == platform::key::Return || key == '\n') {
            result = input_;
            if (!input_.empty()) ring_.Current().Add(RichOp{RichOpKind::Text, input_, 0, -1});
            input_.clear();
            reading_ = false;
            break;
        }
        if (key == platform::key::Back) {
            RemoveLastCharacter(input_);  // never before the start of the input
        } else if (IsTypedCharacter(key)) {
            std::string ch;
            AppendUtf8(ch, uint32_t(key));
            const TextLine& line = ring_.Current();
            // Input is held to what the current line can still take, so adding it on Return cannot
            // overflow the line or mark it full.
            if (!line.full && line.bytes + int64_t(input_.size() + ch.size()) <= kTextLineBytes) input_ += ch;
        }
        // Each key only flags a repaint; the paint timer draws the echoed input later.
        needs_repaint_.store(true);
    }
    MarkForRepaint();
    return result;
}

// ---------------------------------------------------------------------------
// Log

std::string TextWindow::DefaultLogPath() { return platform::CacheDir() + "/" + kDefaultLogName; }

bool TextWindow::OpenLog(const std::string& path, std::string* error) {
    std::string target = path;
    // An empty path means the default log in the cache folder, which is created owner-only first.
    if (target.empty()) {
        if (!platform::EnsureDirectory(platform::CacheDir(), 0700)) {
            if (error) *error = "cannot create the folder " + platform::CacheDir();
            return false;
        }
        target = DefaultLogPath();
    }
    // Each record is appended to the end of the file, an existing symbolic link is not followed,
    // and a new file is readable only by its owner.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error) *error = "cannot open the log " + target + ": " + std::strerror(errno);
        return false;
    }
    // The new file is opened before the old log is closed, so a failed open leaves the current log
    // running; the old log gets its end banner here.
    CloseLog();
    std::lock_guard lock(mutex_);
    log_fd_ = fd;
    log_path_ = target;
    return true;
}

void TextWindow::WriteLogLocked(std::string_view raw) {
    // Each call is one record ending in CR LF, whatever line breaks the text itself contains.
    std::string record(raw);
    record += "\r\n";
    if (!WriteAll(log_fd_, record)) {
        // A log that cannot be written is closed; the text still reaches the window.
        ::close(log_fd_);
        log_fd_ = -1;
    }
}

bool TextWindow::CloseLog() {
    std::lock_guard lock(mutex_);
    // Returns false when no log is open; otherwise it returns true only if both the banner write
    // and the close succeeded, and the descriptor is dropped either way.
    if (log_fd_ < 0) return false;
    const bool ok = WriteAll(log_fd_, kLogEndBanner);
    const bool closed = ::close(log_fd_) == 0;
    log_fd_ = -1;
    return ok && closed;
}

bool TextWindow::IsLogging() {
    std::lock_guard lock(mutex_);
    return log_fd_ >= 0;
}

std::string TextWindow::LogPath() {
    std::lock_guard lock(mutex_);
    return log_path_;
}

// ---------------------------------------------------------------------------
// Fonts, colours, state

void TextWindow::SetFont(FontId font) {
    // The fonts are built before the lock is taken; the window's state is swapped in under the
    // lock.
    Fonts f = MakeFonts(font);
    {
        std::lock_guard lock(mutex_);
        fonts_ = f;
        const int position = scroll_.position;
        // A view that was at the newest line keeps following it; a scrolled-back view keeps its
        // position, cut down to the new maximum.
        const bool at_end = position >= scroll_.maximum;
        UpdateScrollLocked();
        if (!at_end) scroll_.position = std::min(position, scroll_.maximum);
    }
    MarkForRepaint();
}

void TextWindow::SetColors(Color text, Color background) {
    {
        std::lock_guard lock(mutex_);
        // Only values IsColor accepts replace the colours, and each one sets both the active and
        // the inactive variant.
        if (platform::IsColor(text)) setup_.text = setup_.inactive_text = text;
        if (platform::IsColor(background)) setup_.background = setup_.inactive_background = background;
    }
    MarkForRepaint();
}

void TextWindow::SetActive(bool active) {
    {
        std::lock_guard lock(mutex_);
        // An unchanged state returns before the repaint request.
        if (active_ == active) return;
        active_ = active;
    }
    MarkForRepaint();
}

int TextWindow::FilledLines() {
    std::lock_guard lock(mutex_);
    return ring_.filled();
}

int64_t TextWindow::TotalLines() {
    std::lock_guard lock(mutex_);
    return ring_.total_lines();
}

TextLine TextWindow::LineAt(int i) {
    std::lock_guard lock(mutex_);
    return ring_.Line(i);
}

TextLine TextWindow::CurrentLine() {
    std::lock_guard lock(mutex_);
    return ring_.Current();
}

std::string TextWindow::PlainText(const TextLine& line) {
    std::string s;
    for (const RichOp& op : line.ops)
        if (op.kind == RichOpKind::Text) s += op.text;
    return s;
}

int TextWindow::LineHeight() {
    std::lock_guard lock(mutex_);
    return fonts_.line_height;
}

int TextWindow::LinesPerPage() {
    // The surface size is read before the lock is taken, as in the other size queries.
    const platform::Size size = platform::SurfaceSize(setup_.surface);
    std::lock_guard lock(mutex_);
    return std::max(0, size.height / fonts_.line_height);
}

TextScrollState TextWindow::ScrollState() {
    std::lock_guard lock(mutex_);
    return scroll_;
}

void TextWindow::Scroll(platform::ScrollAction action, int value) {
    using platform::ScrollAction;
    {
        std::lock_guard lock(mutex_);
        int pos = scroll_.position;
        // A page of at least one line keeps page scrolling moving on a surface shorter than a
        // line.
        const int page = std::max(1, scroll_.page);
        switch (action) {
        case ScrollAction::LineUp: pos -= 1; break;
        case ScrollAction::LineDown: pos += 1; break;
        case ScrollAction::PageUp: pos -= page; break;
        case ScrollAction::PageDown: pos += page; break;
        case ScrollAction::ThumbPosition:
        case ScrollAction::ThumbTrack: pos = value; break;
        case ScrollAction::Top: pos = scroll_.minimum; break;
        case ScrollAction::Bottom: pos = scroll_.maximum; break;
        case ScrollAction::EndScroll: return;
        }
        // Example: at position 10 with a page of 20, PageUp gives -10, which is clamped to minimum
        // 0.
        scroll_.position = std::clamp(pos, scroll_.minimum, scroll_.maximum);
    }
    MarkForRepaint();
}

bool TextWindow::SizeChanged() {
    const platform::Size size = platform::SurfaceSize(setup_.surface);
    std::lock_guard lock(mutex_);
    // Compared with the size the last Paint recorded, so this stays true until a paint handles the
    // new size.
    return size.width != last_width_ || size.height != last_height_;
}

// ---------------------------------------------------------------------------
// Scroll bar

void TextWindow::AttachScrollBar() {
    // Calling this again after a bar was created does nothing; if the control cannot be created,
    // scroll_bar_ stays empty and later calls try again.
    if (scroll_bar_) return;
    const platform::Size size = platform::SurfaceSize(setup_.surface);
    platform::ControlSpec spec;
    spec.kind = platform::ControlKind::ScrollBar;
    spec.parent = setup_.surface;
    spec.x = std::max(0, size.width - kBarWidth);
    spec.y = 0;
    spec.width = kBarWidth;
    spec.height = std::max(1, size.height);
    spec.vertical = true;
    spec.hidden = true;
    spec.tab_stop = false;
    platform::Handle bar = platform::CreateControl(spec);
    if (!bar) return;
    // weak_from_this requires the window to be owned by a shared_ptr; the weak reference stops the
    // handler from keeping the window alive and makes it do nothing once the window is gone.
    std::weak_ptr<TextWindow> weak = weak_from_this();
    platform::SetEventHandler(bar, [weak](const platform::Event& e) {
        if (e.type == platform::EventType::Notify && e.notify == platform::Notify::Scroll) {
            if (auto self = weak.lock()) self->Scroll(e.action, e.value);
        }
        return false;
    });
    scroll_bar_ = bar;
}

// UI thread only: the control follows the model.
void TextWindow::SyncScrollBar(const TextScrollState& s, int width, int height) {
    if (!scroll_bar_) return;
    // The bar is moved on the first sync and whenever the surface size changes, and it stays glued
    // to the right edge.
    const bool moved = !bar_synced_ || width != last_bar_width_ || height != last_bar_height_;
    if (moved) {
        platform::SetWindowRect(scroll_bar_, {std::max(0, width - kBarWidth), 0, kBarWidth, std::max(1, height)});
        last_bar_width_ = width;
        last_bar_height_ = height;
    }
    // When nothing it shows has changed, the control is left untouched, which avoids platform
    // calls on every paint.
    if (bar_synced_ && !moved && s.shown == bar_shown_.shown && s.maximum == bar_shown_.maximum &&
        s.page == bar_shown_.page && s.position == bar_shown_.position)
        return;
    if (s.shown) {
        platform::SetRange(scroll_bar_, s.minimum, s.maximum);
        platform::SetPageSize(scroll_bar_, std::max(1, s.page));
        platform::SetPosition(scroll_bar_, s.position);
    }
    // Visibility is changed only on the first sync or when it flips.
    if (!bar_synced_ || s.shown != bar_shown_.shown) platform::ShowWindow(scroll_bar_, s.shown);
    bar_shown_ = s;
    bar_synced_ = true;
}

// ---------------------------------------------------------------------------
// Painting

namespace {

struct RowStyle {
    Color text;
    Color background;
    bool see_through;
    int width;  // of the text area
    int line_height;
};

// Draws one line with the rich-text rules: colours, backgrounds, italic and
// heavy from the window's font set (or a named font's own variants), named
// fonts, pops.
int DrawLine(platform::Handle target, const std::vector<RichOp>& ops, int y, const RowStyle& rs,
             const FontTable* fonts, FontId normal, FontId italic, FontId heavy, FontId heavy_italic) {
    // RichStyle handles the style operations; only text and line backgrounds are drawn here. The
    // return value is the x after the last drawn text, where Paint places the input echo.
    RichStyle rich(rs.text, rs.background, normal, fonts, FontFaces{normal, italic, heavy, heavy_italic});
    int x = kMarginX;
    const platform::Rect band{0, y, rs.width, rs.line_height};
    for (const RichOp& op : ops) {
        if (rich.Apply(op)) continue;
        switch (op.kind) {
        case RichOpKind::Text: {
            // Text that would start past the text area is skipped, but the loop still runs so the
            // style operations after it are applied.
            if (x >= rs.width) break;
            platform::TextStyle style;
            style.color = rich.text;
            // In see-through mode text runs have no background, so the composed backdrop stays
            // visible behind them.
            style.background = rs.see_through ? kNoColor : rich.background;
            style.clip = band;
            const int advance = platform::DrawText(target, x, y, op.text, rich.font, style);
            if (advance > 0) x += advance;
            break;
        }
        case RichOpKind::LineBackground:
            if (!rs.see_through) platform::FillRect(target, band, op.color);
            // The line background is filled at once over the full band and also becomes the
            // background for later runs on this line.
            rich.background = op.color;
            break;
        default:
            break;
        }
    }
    return x;
}

}  // namespace

void TextWindow::Paint() {
    const platform::Size size = platform::SurfaceSize(setup_.surface);
    // An empty or zero-sized surface is not painted.
    if (size.width <= 0 || size.height <= 0) return;

    // Take what is shown under the lock, draw without it.
    std::vector<TextLine> rows;
    int first_y = 0;
    int reading_row = -1;
    std::string input;
    TextScrollState scroll;
    Fonts f;
    Color text, background;
    {
        std::lock_guard lock(mutex_);
        // A size change recomputes the scroll range and keeps a scrolled-back position, the same
        // rule SetFont uses.
        if (size.width != last_width_ || size.height != last_height_) {
            last_width_ = size.width;
            last_height_ = size.height;
            const int position = scroll_.position;
            const bool at_end = position >= scroll_.maximum;
            UpdateScrollLocked();
            if (!at_end) scroll_.position = std::min(position, scroll_.maximum);
        }
        f = fonts_;
        scroll = scroll_;
        text = active_ ? setup_.text : setup_.inactive_text;
        background = active_ ? setup_.background : setup_.inactive_background;
        const int lh = f.line_height;
        const int per_page = std::max(0, size.height / lh);
        const int filled = ring_.filled();
        // The current line counts as a row while input is being read or once it holds anything.
        const bool show_current = reading_ || !ring_.Current().empty();
        const int count = filled + (show_current ? 1 : 0);
        // The newest page sits at the bottom (with a partial line above it)
        // unless the scroll bar shows an earlier part from its top.
        bool bottom = count > per_page;
        int first = 0;
        // Example: 10 ended lines plus a current line give 11 rows, and a surface 100 high with
        // 16-pixel lines has a page of 6. With the bar at 2, 2 + 6 < 11, so rows 2..8 are drawn
        // from the top; at the end the bottom branch applies.
        if (scroll_.shown && scroll_.position + per_page < count) {
            bottom = false;
            first = scroll_.position;
        }
        int n;
        if (bottom) {
            // One extra row is taken to fill the partly visible top: with the numbers above, n is
            // min(11, 7) = 7, first is 4, and first_y is 100 - 112 = -12, so the top row shows
            // only its lower part.
            n = std::min(count, per_page + 1);
            first = count - n;
            first_y = size.height - n * lh;
        } else {
            n = std::min(count - first, per_page + 1);
            first_y = 0;
        }
        rows.reserve(size_t(std::max(0, n)));
        for (int i = 0; i < n; ++i) {
            const int index = first + i;
            rows.push_back(index < filled ? ring_.Line(index) : ring_.Current());
            // The row just past the ended lines is the current line; remembering its position lets
            // the input and cursor be drawn on it.
            if (index == filled && reading_) reading_row = i;
        }
        input = input_;
    }
    // The scroll bar control is changed only on the UI thread; paints from other threads leave it
    // as it was.
    if (platform::IsUiThread()) SyncScrollBar(scroll, size.width, size.height);

    // paint_mutex_ guards scratch_ and the backdrop against ReleaseSurfaces, and the optional
    // shared draw lock is held only while drawing, then released before Present.
    std::lock_guard paint(paint_mutex_);
    std::unique_lock<std::mutex> draw;
    if (setup_.draw_lock) draw = std::unique_lock<std::mutex>(*setup_.draw_lock);
    const bool see_through = setup_.transparent;
    platform::Handle target = setup_.surface;
    if (see_through) {
        if (!scratch_) {
            scratch_ = platform::CreateCanvas(size.width, size.height, background);
        } else if (platform::SurfaceSize(scratch_) != size) {
            platform::ResizeCanvas(scratch_, size.width, size.height);
        }
        // If the scratch canvas cannot be created, drawing goes straight to the surface and the
        // compositing steps below are skipped.
        if (scratch_) target = scratch_;
    }
    const platform::Rect all{0, 0, size.width, size.height};
    const int text_width = scroll.shown ? std::max(0, size.width - kBarWidth) : size.width;
    if (see_through && target == scratch_) {
        // The picture behind, with the background colour over it at opacity N.
        if (setup_.backdrop) {
            platform::FillRect(target, all, background);
            platform::Blit(target, 0, 0, size.width, size.height, setup_.backdrop, 0, 0);
            // The backdrop is laid under the background colour blended in at opacity level, so
            // level 0 shows the picture unchanged.
            platform::BlendRect(target, all, background, setup_.level);
        } else {
            platform::FillRect(target, all, background);
        }
    } else {
        platform::FillRect(target, all, background);
    }

    RowStyle rs{text, background, see_through, text_width, f.line_height};
    for (size_t i = 0; i < rows.size(); ++i) {
        const int y = first_y + int(i) * f.line_height;
        const int end_x =
            DrawLine(target, rows[i].ops, y, rs, setup_.fonts, f.normal, f.italic, f.heavy, f.heavy_italic);
        if (int(i) == reading_row) {
            platform::TextStyle style;
            style.color = text;
            style.clip = {0, y, text_width, f.line_height};
            int x = end_x;
            if (!input.empty()) {
                const int advance = platform::DrawText(target, x, y, input, f.normal, style);
                if (advance > 0) x += advance;
            }
            // An underscore after the input marks where the next typed character will go.
            platform::DrawText(target, x, y, "_", f.normal, style);
        }
    }

    if (see_through && target == scratch_) {
        // The picture over the result at opacity 255 - M: M is the opacity
        // of the text layer.
        if (setup_.backdrop && setup_.second < 255)
            platform::AlphaBlit(target, 0, 0, size.width, size.height, setup_.backdrop, 0, 0, 255 - setup_.second);
        platform::Blit(setup_.surface, 0, 0, size.width, size.height, target, 0, 0);
    }
    if (draw.owns_lock()) draw.unlock();
    platform::Present(setup_.surface);
}

void TextWindow::ReleaseSurfaces() {
    // The handles are detached under paint_mutex_ so no paint can use them afterwards, and they
    // are destroyed outside the lock.
    platform::Handle scratch, backdrop;
    {
        std::lock_guard paint(paint_mutex_);
        scratch = scratch_;
        backdrop = setup_.backdrop;
        scratch_ = 0;
        setup_.backdrop = 0;
    }
    // The handles are destroyed only when a UI is reachable; otherwise they are just detached.
    if (platform::IsUiThread() || platform::UiAvailable()) {
        if (scratch) platform::DestroyWindow(scratch);
        if (backdrop) platform::DestroyWindow(backdrop);
    }
}

// ---------------------------------------------------------------------------
// The set and its timer

TextWindowSet::TextWindowSet() = default;

TextWindowSet::~TextWindowSet() {
    const bool ui = platform::IsUiThread() || platform::UiAvailable();
    // The handler is removed before the timer stops, so no tick can call PaintPass on a set that
    // is being destroyed.
    if (timer_window_ && ui) {
        platform::SetEventHandler(timer_window_, {});
        platform::StopTimer(timer_window_, kPaintTimerId);
        platform::DestroyWindow(timer_window_);
    }
    std::map<WindowId, std::shared_ptr<TextWindow>> windows;
    {
        std::lock_guard lock(mutex_);
        // The windows are taken out under the lock, so each one is closed and released without
        // holding it.
        windows.swap(windows_);
    }
    for (auto& [id, tw] : windows) {
        tw->CloseLog();
        tw->ReleaseSurfaces();
    }
}

void TextWindowSet::EnsureTimer() {
    int expected = 0;
    // timer_state_ is 0 with no timer, 1 while one caller creates it and 2 once it runs; the
    // exchange lets only one caller create it.
    if (!timer_state_.compare_exchange_strong(expected, 1)) return;
    platform::WindowSpec spec;
    spec.kind = platform::WindowKind::Popup;
    spec.width = 1;
    spec.height = 1;
    spec.caption = false;
    spec.frame = platform::FrameKind::None;
    spec.system_menu = false;
    spec.minimize_box = spec.maximize_box = false;
    spec.hidden = true;
    spec.take_focus = false;
    platform::Handle h = platform::CreateWindow(spec);
    if (!h) {
        // A failed creation goes back to 0, so the next Add tries again.
        timer_state_.store(0);
        return;
    }
    // The handler captures the set itself; the destructor clears it before destroying the timer
    // window.
    platform::SetEventHandler(h, [this](const platform::Event& e) {
        if (e.type == platform::EventType::Timer && e.command == kPaintTimerId) PaintPass();
        return false;
    });
    platform::StartTimer(h, kPaintTimerId, kTextWindowTimerMs);
    timer_window_ = h;
    timer_state_.store(2);
}

void TextWindowSet::Add(const std::shared_ptr<TextWindow>& tw) {
    {
        std::lock_guard lock(mutex_);
        // A window with an id already present replaces the earlier entry.
        windows_[tw->id()] = tw;
    }
    EnsureTimer();
}

void TextWindowSet::Remove(WindowId id) {
    std::shared_ptr<TextWindow> tw;
    {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(id);
        if (it == windows_.end()) return;
        tw = std::move(it->second);
        windows_.erase(it);
    }
    // The log and surfaces are released outside the lock; the shared_ptr keeps the window alive
    // until this call ends.
    tw->CloseLog();
    tw->ReleaseSurfaces();
}

std::shared_ptr<TextWindow> TextWindowSet::Find(WindowId id) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second;
}

void TextWindowSet::PaintPass() {
    // Painting may process UI events (and with them another timer tick): a
    // pass never starts inside another.
    if (in_pass_.exchange(true)) {
        // Ticks that arrive during a pass are counted and dropped, not queued.
        skipped_.fetch_add(1);
        return;
    }
    // The guard resets in_pass_ on every way out of the function.
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag.store(false); }
    } done{in_pass_};
    // shared_ptr copies keep each window alive while it is painted, even if Remove takes it out of
    // the set meanwhile.
    std::vector<std::shared_ptr<TextWindow>> windows;
    {
        std::lock_guard lock(mutex_);
        windows.reserve(windows_.size());
        for (auto& [id, tw] : windows_) windows.push_back(tw);
    }
    for (auto& tw : windows) {
        // Both checks are done for each window on every pass; a window is painted when a repaint
        // was asked for or its size changed.
        const bool resized = tw->SizeChanged();
        if (tw->TakeRepaint() || resized) tw->Paint();
    }
}

}  // namespace pv::ui
