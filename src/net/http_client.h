// A small HTTP/1.0 client for the program's own service files: one GET per
// connection, the whole response read into memory, the body accepted only
// with status 200 and exactly the announced Content-Length.
//
// Everything it talks to is outside input, and it runs while the user works,
// so every step is bounded: the connection is asked to close after the
// response, connecting, each wait for data and the whole exchange have time
// limits, the header may not exceed kMaxHeaderBytes and the body may not
// exceed the request's body limit. A stop flag ends a download at the next
// wait (at most kStopPollMs later).
//
// No proxies, redirects, chunked bodies or TLS.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pv::net {

inline constexpr size_t kMaxHeaderBytes = 10240;
inline constexpr size_t kMaxContentType = 1024;
inline constexpr size_t kDefaultMaxBody = 307200;
inline constexpr int kStopPollMs = 100;
inline constexpr char kUserAgent[] = "Pictavio-Image-Editor/1.20 (Linux)";

struct HttpTimeouts {
    int connect_ms = 4000;  // name lookup excluded (the system's resolver decides)
    int read_ms = 5000;     // longest silence while waiting for data
    int total_ms = 15000;   // the whole exchange, connect included
};

enum class HttpError {
    kNone = 0,
    kBadUrl,
    kResolve,
    kConnect,
    kSend,
    kTimeout,
    kReceive,
    kHeaderTooLarge,
    kBadHeader,
    kStatus,          // a status other than 200
    kNoLength,        // no Content-Length
    kTooLarge,        // announced or received body beyond the limit
    kLengthMismatch,  // the body ended before, or ran past, the announced length
    kStopped,
};
const char* HttpErrorName(HttpError e);

// The parsed response head.
struct ResponseHead {
    int status = 0;
    int64_t content_length = -1;  // -1 when not announced
    std::string content_type;     // at most kMaxContentType characters
    bool chunked = false;         // a Transfer-Encoding other than identity
};

// Parses a complete response head (status line and header fields, without
// the blank line). Field names are matched ignoring case; a Content-Length
// must be decimal digits only and agree with any repetition of itself.
// False for anything that is not a well-formed HTTP/1.x head.
bool ParseResponseHead(std::string_view head, ResponseHead* out);

// Turns received bytes into a head and a body: Feed as bytes arrive, then
// Finish when the peer closed. Used by HttpRequest and usable on its own.
class ResponseReader {
public:
    explicit ResponseReader(size_t max_body = kDefaultMaxBody) : max_body_(max_body) {}
    enum class State { kHead, kBody, kDone, kFailed };

    // Adds bytes. The state after them: kHead while the head is incomplete,
    // kBody while body bytes are still expected, kDone once the announced
    // length has arrived, kFailed with error() set.
    State Feed(std::span<const uint8_t> bytes);
    // The peer closed the connection: kDone when the body is complete,
    // otherwise kFailed.
    State Finish();
    State state() const { return state_; }
    HttpError error() const { return error_; }
    const ResponseHead& head() const { return head_; }
    const std::string& head_text() const { return head_text_; }
    std::vector<uint8_t>& body() { return body_; }

private:
    State Fail(HttpError e);
    State TakeHead(size_t end, size_t separator);

    size_t max_body_;
    State state_ = State::kHead;
    HttpError error_ = HttpError::kNone;
    std::string pending_;  // head bytes so far
    std::string head_text_;
    ResponseHead head_;
    std::vector<uint8_t> body_;
};

// Host, port and path of an address. The program's own addresses carry no
// scheme ("host/path"); "http://" in front is accepted too. The host is the
// text before the first "/" (with an optional ":port"), the path the rest
// from that "/" on ("/" when there is none). Host names are letters,
// digits, '-' and '.', or a dotted IPv4 address.
struct Url {
    std::string host;
    int port = 80;
    std::string path = "/";
};
std::optional<Url> SplitUrl(std::string_view url, int default_port = 80);
bool ValidHostName(std::string_view host);

class HttpRequest {
public:
    HttpRequest() = default;
    ~HttpRequest() { Close(); }
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    void SetTimeouts(const HttpTimeouts& t) { timeouts_ = t; }
    void SetMaxBody(size_t bytes) { max_body_ = bytes; }
    // Polled while waiting; a raised flag ends the download with kStopped.
    void SetStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }

    // False for an address SplitUrl refuses.
    bool SetUrl(std::string_view url, int default_port = 80);
    const Url& url() const { return url_; }
    // The request text for the current address.
    std::string FormatRequest() const;

    // The whole download: connect, send, receive the head and the body,
    // close. kNone only for status 200 with a complete body.
    HttpError Download();

    // The last response (valid after Download, also for a status error).
    const ResponseHead& head() const { return head_; }
    const std::vector<uint8_t>& body() const { return body_; }
    std::vector<uint8_t> TakeBody() { return std::move(body_); }
    void Close();

private:
    HttpError Connect(int64_t deadline_ms);
    HttpError SendAll(const std::string& text, int64_t deadline_ms);
    // Waits until the socket is ready (POLLIN or POLLOUT) within both the
    // per-wait and the overall limit, watching the stop flag.
    HttpError Wait(short events, int wait_ms, int64_t deadline_ms);

    Url url_;
    bool url_set_ = false;
    HttpTimeouts timeouts_;
    size_t max_body_ = kDefaultMaxBody;
    const std::atomic<bool>* stop_ = nullptr;
    int fd_ = -1;
    ResponseHead head_;
    std::vector<uint8_t> body_;
};

// A monotonic clock in milliseconds.
int64_t NowMs();

}  // namespace pv::net
