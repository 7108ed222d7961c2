// Text windows: the scrolling rich-text consoles behind every window opened
// with "textonly".
//
// A text window keeps the compiled rich text drawn on it (DrawRichText) in a
// ring of complete lines plus the line being written; a line break ends the
// current line. Each line holds at most kTextLineBytes bytes counted in the
// compiled form (a character is one byte, a colour switch five, italic, bold
// and pop two, a named font six); what does not fit is dropped up to the next
// line break, and a switch that would not fit whole is dropped whole, never
// cut.
//
// Painting: one 30 ms timer, shared by every text window of a manager,
// paints the windows marked for repaint into their back buffers on the UI
// thread. The newest line sits at the bottom with a partial line above it;
// a vertical scroll bar appears once the lines exceed a page. A see-through
// window ("transparent=N/M") blends its background colour over the picture
// of its parent taken when it was opened at opacity N, draws the text on
// that, and blends the picture over the result at opacity 255 - M.
//
// Logging: with a log open every appended text is written to it uncompiled,
// followed by "\r\n"; closing the log (or the window) ends it with a banner.
//
// Threads: appending, reading a line and painting may happen on any thread.
// The ring, the log and the input line are guarded by one mutex per window
// (appenders wait for it; nothing is dropped); painting is serialised per
// window and never holds that mutex while it draws.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/qt/platform.h"
#include "ui/options.h"
#include "ui/rich_text.h"

namespace pv::ui {

using WindowId = int;

inline constexpr int kTextWindowLines = 500;    // lines a text window keeps
inline constexpr int kTextLineBytes = 1199;     // compiled bytes a line holds
inline constexpr int kTextWindowTimerMs = 30;   // the shared paint timer
inline constexpr char kLogEndBanner[] = "\r\n:: End Pictavio Log ::";

// Bytes an operation takes in the compiled form (0 for a line break, which
// ends a line instead of being stored in it).
int64_t CompiledSize(const RichOp& op);

// One line of compiled text.
struct TextLine {
    std::vector<RichOp> ops;
    int64_t bytes = 0;   // compiled size of ops, at most kTextLineBytes
    int value = 0;       // the line value given when the line was started
    bool full = false;   // something was dropped: the rest up to the next line break goes too
    bool empty() const { return ops.empty(); }
    // Appends op when it fits whole (text is cut at a character boundary);
    // false when anything of it was dropped.
    bool Add(const RichOp& op);
};

// The ring of complete lines and the current line. Not thread-safe.
class TextLineRing {
public:
    explicit TextLineRing(int capacity = kTextWindowLines);
    // Appends compiled text; every line break ends the current line (which
    // joins the ring, pushing out the oldest when full) and starts a new one
    // with line_value. Returns the number of lines ended.
    int Append(const std::vector<RichOp>& ops, int line_value);
    void Clear();

    int capacity() const { return capacity_; }
    // Complete lines kept (at most the capacity).
    int filled() const { return filled_; }
    // Complete line i, 0 the oldest kept .. filled() - 1 the newest.
    const TextLine& Line(int i) const;
    const TextLine& Current() const { return current_; }
    TextLine& Current() { return current_; }
    // Lines ended since the ring was made or cleared (not capped).
    int64_t total_lines() const { return total_; }

private:
    int capacity_;
    std::vector<TextLine> lines_;  // ring storage
    int head_ = 0;                 // slot of the next line to end
    int filled_ = 0;
    int64_t total_ = 0;
    TextLine current_;
};

// What the vertical scroll bar of a text window shows.
struct TextScrollState {
    int minimum = 0;
    int maximum = 0;   // lines - 1 (0 when there are none)
    int page = 0;      // lines per page
    int position = 0;
    bool shown = false;
};

// How a text window is set up (taken from its options, its parent and the
// manager at creation).
struct TextWindowSetup {
    WindowId id = 0;
    platform::Handle surface = 0;       // the window's back buffer
    std::mutex* draw_lock = nullptr;    // the window's drawing lock
    const FontTable* fonts = nullptr;   // the manager's named fonts
    FontId font = 0;                    // the parent's (or default) normal font
    Color text = platform::Rgb(255, 255, 255);
    Color background = platform::Rgb(0, 0, 96);
    Color inactive_text = platform::Rgb(255, 255, 255);
    Color inactive_background = platform::Rgb(0, 0, 96);
    bool transparent = false;
    int level = 0;      // N: opacity of the background over the picture
    int second = 255;   // M: opacity of the text layer
    platform::Handle backdrop = 0;  // the parent's picture behind the window (a canvas), 0 when none
    int capacity = kTextWindowLines;
};

// One text window. It refers to its window's surface and drawing lock, so it
// is used only while the manager that made it lives.
class TextWindow : public std::enable_shared_from_this<TextWindow> {
public:
    explicit TextWindow(const TextWindowSetup& setup);
    ~TextWindow();
    TextWindow(const TextWindow&) = delete;
    TextWindow& operator=(const TextWindow&) = delete;

    WindowId id() const { return setup_.id; }

    // Appends compiled text; raw is the text before compilation, written to
    // the log when one is open. Waits for the window's lock, never drops.
    void AppendText(std::string_view raw, const std::vector<RichOp>& ops, int line_value = 0);
    // Empties the ring and the current line.
    void Clear();

    // Reads a line typed by the user. get_key blocks for the next key (0 when
    // the window is gone). Backspace removes the last typed character,
    // Escape cancels (the result is empty and the line stays as it was),
    // Enter ends the input; the typed text then stays on the current line.
    std::string ReadLine(const std::function<int()>& get_key);

    // Logging. An empty path means the default log in the cache folder
    // (created 0700); the file is created 0600 and appended to. False with
    // *error set when it cannot be opened (logging stays as it was).
    bool OpenLog(const std::string& path, std::string* error = nullptr);
    // Writes the closing banner and closes the log; false when none was open.
    bool CloseLog();
    bool IsLogging();
    std::string LogPath();
    static std::string DefaultLogPath();

    // Fonts and colours.
    void SetFont(FontId font);
    void SetColors(Color text, Color background);
    void SetActive(bool active);

    // Painting: Paint draws now (any thread); the timer pass paints windows
    // marked for repaint.
    void MarkForRepaint() { needs_repaint_.store(true); }
    bool TakeRepaint() { return needs_repaint_.exchange(false); }
    bool SizeChanged();
    void Paint();

    // Scrolling (line and page steps, thumb), limited to 0 .. lines - 1.
    void Scroll(platform::ScrollAction action, int value);
    TextScrollState ScrollState();
    int LineHeight();
    int LinesPerPage();

    // State for callers and tests.
    int FilledLines();
    int64_t TotalLines();
    TextLine LineAt(int i);   // 0 the oldest kept line
    TextLine CurrentLine();
    // The plain characters of a line.
    static std::string PlainText(const TextLine& line);

    // Makes the vertical scroll bar (hidden until the lines exceed a page)
    // inside the window; its events scroll the text.
    void AttachScrollBar();
    platform::Handle scroll_bar() const { return scroll_bar_; }
    // The canvases it owns, destroyed with it.
    void ReleaseSurfaces();

private:
    struct Fonts {
        FontId normal = 0, italic = 0, heavy = 0, heavy_italic = 0;
        int line_height = 16;
    };
    static Fonts MakeFonts(FontId font);
    void UpdateScrollLocked();
    void SyncScrollBar(const TextScrollState& s, int width, int height);
    void WriteLogLocked(std::string_view raw);

    TextWindowSetup setup_;

    std::mutex mutex_;  // ring, input, scroll, colours, fonts, log
    TextLineRing ring_;
    Fonts fonts_;
    bool active_ = true;
    bool reading_ = false;
    std::string input_;
    TextScrollState scroll_;
    int last_width_ = -1, last_height_ = -1;
    int log_fd_ = -1;
    std::string log_path_;

    std::mutex paint_mutex_;   // one painter at a time
    platform::Handle scratch_ = 0;  // see-through windows: the picture being composed
    std::atomic<bool> needs_repaint_{true};
    platform::Handle scroll_bar_ = 0;
    // What the control shows (UI thread only).
    TextScrollState bar_shown_{};
    bool bar_synced_ = false;
    int last_bar_width_ = -1, last_bar_height_ = -1;
};

// Every text window of one manager and their shared paint timer.
class TextWindowSet {
public:
    TextWindowSet();
    ~TextWindowSet();
    TextWindowSet(const TextWindowSet&) = delete;
    TextWindowSet& operator=(const TextWindowSet&) = delete;

    void Add(const std::shared_ptr<TextWindow>& tw);
    // Forgets the window: its log is closed and its canvases released.
    void Remove(WindowId id);
    std::shared_ptr<TextWindow> Find(WindowId id);
    // One pass of the paint timer; a pass never runs inside another.
    void PaintPass();
    // How many passes were skipped because one was running (tests).
    int skipped_passes() const { return skipped_.load(); }

private:
    void EnsureTimer();

    std::mutex mutex_;
    std::map<WindowId, std::shared_ptr<TextWindow>> windows_;
    platform::Handle timer_window_ = 0;
    std::atomic<int> timer_state_{0};  // 0 none, 1 being made, 2 running
    std::atomic<bool> in_pass_{false};
    std::atomic<int> skipped_{0};
};

}  // namespace pv::ui
