// Thrown error texts.
//
// Every failure inside the engine and the editor is thrown as an ErrorTagString:
//   "[tag]"   the error class ("[kerr_allocation]", "[kErr_FileRead]" ...)
//   "{detail}" a detail for the log only (a function or field name)
//   "<text>"  the message shown to the user
//   "(Fatal)" / "(SaveOnly)" severity flags
// Catch sites call ReportError(); the main loop turns the log into one message
// with ComposeErrorMessage().
#pragma once

#include <exception>
#include <string>

namespace pv {

class ErrorTagString : public std::exception {
public:
    explicit ErrorTagString(std::string text) : text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }
    const std::string& text() const noexcept { return text_; }

private:
    std::string text_;
};

// Appends a caught error text to the process-wide error log. Shows nothing.
void ReportError(const std::string& text);
inline void ReportError(const ErrorTagString& e) { ReportError(e.text()); }

// The whole log as it stands, and clearing it (after a message was shown).
std::string ErrorLogText();
void ClearErrorLog();

enum class ErrorSeverity { Normal = 0, Fatal = 1, SaveOnly = 2 };

struct ComposedError {
    std::string message;
    ErrorSeverity severity = ErrorSeverity::Normal;
};

// Builds the user message from a log text (the rules of the editor's one error box).
ComposedError ComposeErrorMessage(const std::string& log);
// The same from the process-wide log.
ComposedError ComposeErrorMessage();

}  // namespace pv
