/*
 * Holds the process-wide error log behind one mutex and the table that gives each Tag its written
 * name and default message. An ErrorTag serialises itself when it is built and again on each
 * WithNote or Wrapping copy, so text() always matches its fields. ParseErrorText reads that form
 * back, from one error or from a whole log, and ComposeErrorMessage uses its result to choose the
 * shown message and severity. ReportError and ReportErrorText append to the log, and ErrorLogText
 * and ClearErrorLog read and reset it under the same lock.
 */
#include "platform/sys/error_tag.h"

#include <cctype>
#include <mutex>

namespace pv::inline sys {
namespace {

// The log keeps the most recent text when it grows large; the message is composed
// from what the last failures wrote, so an old flood must not crowd it out.
constexpr size_t kErrorLogLimit = 1 << 20;

// Function-local statics are built on their first call, so the lock and the log exist whenever any
// function here first touches them.
std::mutex& LogMutex() {
    static std::mutex m;
    return m;
}
std::string& LogText() {
    static std::string log;
    return log;
}

void AppendToLog(const std::string& text) {
    std::lock_guard<std::mutex> lock(LogMutex());
    std::string& log = LogText();
    // Trimming keeps the newest half of the limit. With the 1048576-byte limit, a log of 1000000
    // bytes that gets a 100000-byte text loses its first 475712 bytes, keeps the last 524288, and
    // then gets the new text and a newline.
    if (log.size() + text.size() + 1 > kErrorLogLimit) {
        size_t keep = kErrorLogLimit / 2;
        log.erase(0, log.size() > keep ? log.size() - keep : 0);
    }
    log += text;
    log += '\n';
}

// One table row; RowOf, TagName, TagMessage, TagFromName and ComposeErrorMessage all read kTags.
struct TagRow {
    Tag tag;
    const char* name;     // as written
    const char* message;  // shown when the error carries no text ("" for none)
};

// The rows that carry a message are in the order the error box checks them:
// when a log holds several such tags, the later row wins.
constexpr TagRow kTags[] = {
    {Tag::Allocation, "kErr_Allocation", "There was not enough memory to complete the last operation"},
    {Tag::OpenFile, "kErr_OpenFile", "Could not open the File"},
    {Tag::FileRead, "kErr_FileRead", "Could not read from the input File"},
    {Tag::Printing, "kErr_Printing", "There was an error and the document cannot be printed."},
    {Tag::FileWrite, "kErr_FileWrite", ""},
    {Tag::FileLoad, "kErr_FileLoad", ""},
    {Tag::FileSizeZero, "kErr_FileSizeZero", ""},
    {Tag::BadFile, "kErr_BadFile", ""},
    {Tag::Clipboard, "kErr_Clipboard", ""},
    {Tag::Parameter, "kErr_Parameter", ""},
    {Tag::CurvePoints, "kErr_CurvePoints", ""},
    {Tag::SequenceMax, "kErr_SequenceMax", ""},
    {Tag::WriteThreadActive, "kErr_WriteThreadActive", ""},
    {Tag::Snapshot, "kErr_Snapshot", ""},
    {Tag::Fallthrough, "kErr_Fallthrough", ""},
    {Tag::PGR, "kErr_PGR", ""},
    {Tag::Unknown, "kErr_Unknown", ""},
};

// Linear search. Tag::None has no row, so it gives nullptr here and "" from TagName and
// TagMessage.
const TagRow* RowOf(Tag tag) {
    for (const TagRow& r : kTags)
        if (r.tag == tag) return &r;
    return nullptr;
}

// Lower case without underscores: the form names are compared in.
std::string Folded(std::string_view name) {
    // Example: "kErr_File_Read" folds to "kerrfileread".
    std::string out;
    out.reserve(name.size());
    for (char c : name)
        if (c != '_') out += char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Both flags are written as they stand and found by plain substring search, so the writer and the
// reader agree on them.
constexpr std::string_view kFatalFlag = "(Fatal)";
constexpr std::string_view kSaveOnlyFlag = "(SaveOnly)";

}  // namespace

// text_ is built at once, so what() and text() are valid as soon as the error exists.
ErrorTag::ErrorTag(Tag tag, std::string detail, std::string user_text, ErrorSeverity severity)
    : tag_(tag), detail_(std::move(detail)), user_text_(std::move(user_text)), severity_(severity) {
    text_ = SerialiseError(*this);
}

// The note is written after this error's detail and user text and before any wrapped cause's text.
ErrorTag ErrorTag::WithNote(std::string note) const {
    ErrorTag e = *this;
    e.note_ = std::move(note);
    e.text_ = SerialiseError(e);
    return e;
}

// The cause's whole serialised text is appended after this error's parts, while its user text and
// severity are kept apart for the user_text() and severity() accessors to fall back on.
ErrorTag ErrorTag::Wrapping(const ErrorTag& cause) const {
    ErrorTag e = *this;
    e.cause_ = cause.text();
    e.cause_text_ = cause.user_text();
    e.cause_severity_ = cause.severity();
    e.text_ = SerialiseError(e);
    return e;
}

const char* TagName(Tag tag) {
    const TagRow* r = RowOf(tag);
    return r ? r->name : "";
}

// The older spelling is checked first. Every row's name is folded again on each call, so two
// spellings that differ only in case or underscores give the same tag.
std::optional<Tag> TagFromName(std::string_view name) {
    std::string f = Folded(name);
    if (f == "kerrfileopen") return Tag::OpenFile;  // an older spelling
    for (const TagRow& r : kTags)
        if (f == Folded(r.name)) return r.tag;
    return std::nullopt;
}

const char* TagMessage(Tag tag) {
    const TagRow* r = RowOf(tag);
    return r ? r->message : "";
}

// Parts are written in a fixed order: flags, [name], {detail}, <user text>, note, then the cause's
// text.
std::string SerialiseError(const ErrorTag& e) {
    std::string out;
    // A wrapped cause writes its own flags in its text.
    if (e.severity_ == ErrorSeverity::Fatal) out += kFatalFlag;
    if (e.severity_ == ErrorSeverity::SaveOnly) out += kSaveOnlyFlag;
    // Tag::None writes no brackets, so a note-only error carries no class.
    if (e.tag_ != Tag::None) {
        out += '[';
        out += TagName(e.tag_);
        out += ']';
    }
    if (!e.detail_.empty()) out += "{" + e.detail_ + "}";
    if (!e.user_text_.empty()) out += "<" + e.user_text_ + ">";
    out += e.note_;
    out += e.cause_;
    return out;
}

ParsedErrorText ParseErrorText(std::string_view text) {
    ParsedErrorText p;
    // Both flags are found anywhere in the text, including inside a detail, a user text or a later
    // log entry.
    p.fatal = text.find(kFatalFlag) != std::string_view::npos;
    p.save_only = text.find(kSaveOnlyFlag) != std::string_view::npos;
    // The user text runs from the first "<" to the next ">" wherever it
    // stands (to the end of the text when no ">" follows).
    if (size_t open = text.find('<'); open != std::string_view::npos) {
        size_t close = text.find('>', open + 1);
        // Example: for "[kErr_OpenFile]<Cannot open x>" the "<" is at 15 and the ">" at 29, so 13
        // characters from 16 give "Cannot open x". With no ">" the count is npos and the rest of
        // the text is taken.
        p.user_text = std::string(text.substr(open + 1, close == std::string_view::npos ? close : close - open - 1));
    }
    bool have_detail = false;
    size_t i = 0;
    while (i < text.size()) {
        std::string_view rest = text.substr(i);
        // Flags are stepped over so that their parentheses do not end up in the note.
        if (rest.substr(0, kFatalFlag.size()) == kFatalFlag) {
            i += kFatalFlag.size();
            continue;
        }
        if (rest.substr(0, kSaveOnlyFlag.size()) == kSaveOnlyFlag) {
            i += kSaveOnlyFlag.size();
            continue;
        }
        const char c = text[i];
        const char close_char = c == '[' ? ']' : c == '{' ? '}' : c == '<' ? '>' : '\0';
        if (close_char) {
            size_t close = text.find(close_char, i + 1);
            // An unclosed "<" takes the rest of the text, as the user text above does, while an
            // unclosed "[" or "{" is kept as one note character.
            if (close == std::string_view::npos && c != '<') {
                // An unclosed bracket is plain text.
                p.note += c;
                ++i;
                continue;
            }
            std::string_view inner = text.substr(i + 1, (close == std::string_view::npos ? text.size() : close) - i - 1);
            if (c == '[') {
                // A bracketed name that is no tag is dropped without a trace.
                if (std::optional<Tag> t = TagFromName(inner)) p.tags.push_back(*t);
            } else if (c == '{' && !have_detail) {
                // Only the first detail is kept, and later ones are skipped.
                p.detail = std::string(inner);
                have_detail = true;
            }
            // Each "<...>" is skipped here because the first one was already taken as the user
            // text above.
            i = close == std::string_view::npos ? text.size() : close + 1;
            continue;
        }
        // All text outside the parts goes to the note; for a whole log this joins every entry's
        // note with the newlines between entries.
        p.note += c;
        ++i;
    }
    return p;
}

// Only the first tag is used. A wrapped cause's tags are lost, and the cause is not rebuilt as a
// cause of the result.
ErrorTag ErrorFromText(std::string_view text) {
    const ParsedErrorText p = ParseErrorText(text);
    ErrorTag e(p.tags.empty() ? Tag::None : p.tags.front(), p.detail, p.user_text.value_or(std::string()),
               p.severity());
    return p.note.empty() ? e : e.WithNote(p.note);
}

// Each entry is appended with a trailing newline under the log lock.
void ReportError(const ErrorTag& e) { AppendToLog(e.text()); }
void ReportErrorText(const std::string& text) { AppendToLog(text); }

// Returns a copy taken under the lock, so the caller can read it while others go on appending.
std::string ErrorLogText() {
    std::lock_guard<std::mutex> lock(LogMutex());
    return LogText();
}

void ClearErrorLog() {
    std::lock_guard<std::mutex> lock(LogMutex());
    LogText().clear();
}

ComposedError ComposeErrorMessage(const std::string& log) {
    const ParsedErrorText p = ParseErrorText(log);
    ComposedError out;
    // The first user text anywhere in the log decides over every tag; an empty "<>" still counts
    // and gives an empty message.
    if (p.user_text) {
        out.message = *p.user_text;
    } else {
        out.message = "There was an unknown error.";
        // The latest row of the table among the tags present decides.
        int best = -1;
        for (Tag t : p.tags) {
            for (int r = 0; r < int(std::size(kTags)); ++r)
                if (kTags[r].tag == t && *kTags[r].message && r > best) best = r;
        }
        if (best >= 0) out.message = kTags[best].message;
    }
    if (p.fatal) {
        out.severity = ErrorSeverity::Fatal;
        out.message +=
            "\n\nUnfortunately, the error was Unrecoverable. The program will now be stopped.\n\nYour image may be "
            "recovered by re-entering the program and selecting\nEdit->Recover History immediately upon program "
            "startup (do not load a file).\n\nSorry for the inconvenience.";
    }
    // When both flags appear, both texts are appended and the severity ends as SaveOnly, as in
    // ParsedErrorText::severity().
    if (p.save_only) {
        out.severity = ErrorSeverity::SaveOnly;
        out.message +=
            "\n\nUnfortunately, the error was unrecoverable.  You should exit the program and restart it. \n\nYour "
            "image may saved before shutting down.\n\nSorry for the inconvenience.";
    }
    return out;
}

ComposedError ComposeErrorMessage() { return ComposeErrorMessage(ErrorLogText()); }

}  // namespace pv::sys
