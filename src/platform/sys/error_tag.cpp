#include "platform/sys/error_tag.h"

#include <mutex>

namespace pv {
namespace {

// The log keeps the most recent text when it grows large; the message is composed
// from what the last failures wrote, so an old flood must not crowd it out.
constexpr size_t kErrorLogLimit = 1 << 20;

std::mutex& LogMutex() {
    static std::mutex m;
    return m;
}
std::string& LogText() {
    static std::string log;
    return log;
}

}  // namespace

void ReportError(const std::string& text) {
    std::lock_guard<std::mutex> lock(LogMutex());
    std::string& log = LogText();
    if (log.size() + text.size() + 1 > kErrorLogLimit) {
        size_t keep = kErrorLogLimit / 2;
        log.erase(0, log.size() > keep ? log.size() - keep : 0);
    }
    log += text;
    log += '\n';
}

std::string ErrorLogText() {
    std::lock_guard<std::mutex> lock(LogMutex());
    return LogText();
}

void ClearErrorLog() {
    std::lock_guard<std::mutex> lock(LogMutex());
    LogText().clear();
}

ComposedError ComposeErrorMessage(const std::string& log) {
    ComposedError out;
    size_t open = log.find('<');
    size_t close = open == std::string::npos ? std::string::npos : log.find('>', open + 1);
    if (open != std::string::npos) {
        out.message = log.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    } else {
        out.message = "There was an unknown error.";
        if (log.find("[kErr_Allocation]") != std::string::npos)
            out.message = "There was not enough memory to complete the last operation";
        if (log.find("[kErr_OpenFile]") != std::string::npos) out.message = "Could not open the File";
        if (log.find("[kErr_FileRead]") != std::string::npos) out.message = "Could not read from the input File";
        if (log.find("[kErr_Printing]") != std::string::npos)
            out.message = "There was an error and the document cannot be printed.";
    }
    if (log.find("(Fatal)") != std::string::npos) {
        out.severity = ErrorSeverity::Fatal;
        out.message +=
            "\n\nUnfortunately, the error was Unrecoverable. The program will now be stopped.\n\nYour image may be "
            "recovered by re-entering the program and selecting\nEdit->Recover History immediately upon program "
            "startup (do not load a file).\n\nSorry for the inconvenience.";
    }
    if (log.find("(SaveOnly)") != std::string::npos) {
        out.severity = ErrorSeverity::SaveOnly;
        out.message +=
            "\n\nUnfortunately, the error was unrecoverable.  You should exit the program and restart it. \n\nYour "
            "image may saved before shutting down.\n\nSorry for the inconvenience.";
    }
    return out;
}

ComposedError ComposeErrorMessage() { return ComposeErrorMessage(ErrorLogText()); }

}  // namespace pv
