// Thrown errors.
//
// Every failure inside the engine and the editor is thrown as an ErrorTag: a
// typed value naming the error class (Tag), a detail for the log only, the
// message shown to the user and a severity. Its text form, written by
// SerialiseError() and read back by ParseErrorText(), is what the error log
// holds:
//   "(Fatal)" / "(SaveOnly)"  severity flags
//   "[kErr_Name]"             the error class
//   "{detail}"                a detail for the log only (a function or field name)
//   "<text>"                  the message shown to the user
// followed by any log-only note and the text of a wrapped cause. Catch sites
// call ReportError(); the main loop turns the log into one message with
// ComposeErrorMessage().
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pv::inline sys {

// The error classes. A tag decides the message shown when the error carries
// no text of its own (see ComposeErrorMessage).
enum class Tag : uint8_t {
    None = 0,           // no class (a log note)
    Allocation,         // memory or a buffer of an unacceptable size
    OpenFile,           // a file could not be opened or created
    FileRead,           // a read failed or came up short
    FileWrite,          // a write failed
    FileLoad,           // stored data failed its checks while loading
    FileSizeZero,       // an input file holds no data
    BadFile,            // a file is not of the kind it claims
    Printing,           // the print job failed
    Clipboard,          // the clipboard refused the data
    Parameter,          // a caller passed an argument outside its range
    CurvePoints,        // a curve step is full
    SequenceMax,        // the table of adjustment sequences is full
    WriteThreadActive,  // a commit while the undo writer still runs
    Snapshot,           // a snapshot could not be taken
    Fallthrough,        // an unexpected state, or a wrapped failure
    PGR,                // the program's data files are damaged
    Unknown,            // a step failed for no reason it can name
};

enum class ErrorSeverity { Normal = 0, Fatal = 1, SaveOnly = 2 };

class ErrorTag : public std::exception {
public:
    explicit ErrorTag(Tag tag, std::string detail = {}, std::string user_text = {},
                      ErrorSeverity severity = ErrorSeverity::Normal);

    Tag tag() const noexcept { return tag_; }
    const std::string& detail() const noexcept { return detail_; }
    // The message for the user; empty when the error carries none (then the
    // tag's message applies). A wrapping error without its own text gives the
    // text of its cause.
    const std::string& user_text() const noexcept { return user_text_.empty() ? cause_text_ : user_text_; }
    ErrorSeverity severity() const noexcept {
        return int(cause_severity_) > int(severity_) ? cause_severity_ : severity_;
    }
    const std::string& note() const noexcept { return note_; }

    // The same error with a log-only note written after its parts (for
    // example "Could not open input file x.").
    ErrorTag WithNote(std::string note) const;
    // This error as the outcome of `cause`: the cause's text follows this
    // error's parts in the log, so its tag and text still decide the message,
    // and its severity holds when it is graver.
    ErrorTag Wrapping(const ErrorTag& cause) const;

    // The serialised text (SerialiseError).
    const std::string& text() const noexcept { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

    friend bool operator==(const ErrorTag& a, const ErrorTag& b) {
        return a.tag_ == b.tag_ && a.detail_ == b.detail_ && a.user_text_ == b.user_text_ &&
               a.severity_ == b.severity_ && a.note_ == b.note_ && a.cause_ == b.cause_;
    }

private:
    friend std::string SerialiseError(const ErrorTag& e);

    Tag tag_;
    std::string detail_;
    std::string user_text_;
    ErrorSeverity severity_;
    std::string note_;
    std::string cause_;       // serialised text of a wrapped error
    std::string cause_text_;  // its user text
    ErrorSeverity cause_severity_ = ErrorSeverity::Normal;
    std::string text_;
};

// The name catch sites know the thrown error by.
using ErrorTagString = ErrorTag;

// "kErr_Allocation" ... ("" for Tag::None).
const char* TagName(Tag tag);
// The tag a written name stands for. Letter case and underscores do not
// matter ("kerr_allocation", "kErrAllocation" and "kErr_Allocation" are one
// tag); nullopt for a name that is no tag.
std::optional<Tag> TagFromName(std::string_view name);

// The one writer of the text form.
std::string SerialiseError(const ErrorTag& e);

// What a text (one error, or a whole log) says: every tag in order, the first
// detail, the first user text (from the first "<" to the next ">", or to the
// end), the flags, and for a single error its log-only note.
struct ParsedErrorText {
    std::vector<Tag> tags;
    std::string detail;
    std::optional<std::string> user_text;
    bool fatal = false;      // "(Fatal)" appears
    bool save_only = false;  // "(SaveOnly)" appears (it decides over "(Fatal)")
    std::string note;
    ErrorSeverity severity() const {
        return save_only ? ErrorSeverity::SaveOnly : fatal ? ErrorSeverity::Fatal : ErrorSeverity::Normal;
    }
};
// The one reader of the text form.
ParsedErrorText ParseErrorText(std::string_view text);
// A single error read back as a value (its first tag).
ErrorTag ErrorFromText(std::string_view text);

// Appends a caught error to the process-wide error log. Shows nothing.
void ReportError(const ErrorTag& e);
// Appends a text that already is in the serialised form (a reader's status
// message, say).
void ReportErrorText(const std::string& text);

// The whole log as it stands, and clearing it (after a message was shown).
std::string ErrorLogText();
void ClearErrorLog();

struct ComposedError {
    std::string message;
    ErrorSeverity severity = ErrorSeverity::Normal;
};

// The message the error box shows for a tag when no text was given ("" when
// the tag has none and the unknown-error message applies).
const char* TagMessage(Tag tag);

// Builds the user message from a log text (the rules of the editor's one error box).
ComposedError ComposeErrorMessage(const std::string& log);
// The same from the process-wide log.
ComposedError ComposeErrorMessage();

}  // namespace pv::sys
