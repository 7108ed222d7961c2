/*
 * Implements a bounded HTTP/1.0 GET. HttpRequest resolves the host, connects a non-blocking
 * socket, sends the text from FormatRequest and feeds each received chunk to a ResponseReader
 * until the peer closes, a limit is hit or the stop flag rises. ResponseReader holds bytes until
 * the blank line, parses the head with ParseResponseHead, checks the status, the length and the
 * body limit, then appends body bytes up to exactly Content-Length. Every wait goes through Wait,
 * which polls in slices of at most kStopPollMs against one overall deadline fixed at the start of
 * Download.
 */
#include "net/http_client.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace pv::net {

namespace {

// ASCII only; every other byte, including those above 0x7f, is returned unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// Strips only spaces and tabs, the optional whitespace around a header value.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool IsTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // strchr also matches the string's terminating zero, so '\0' has to be excluded explicitly.
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

// Decimal digits only, at most 18 of them (so the value fits with room).
std::optional<int64_t> ParseDecimal(std::string_view s) {
    // Eighteen digits stay below 10^18, inside int64_t, so the loop cannot overflow; an empty
    // string, a sign or any other character gives nullopt.
    if (s.empty() || s.size() > 18) return std::nullopt;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// The end of the head: the index of the blank line's first byte and the
// length of the separator, for CR LF CR LF or a bare LF LF.
std::optional<std::pair<size_t, size_t>> FindHeadEnd(std::string_view s, size_t from) {
    // The match is at the line feed ending the last head line, and the length runs through the
    // blank line's line feed: "\n\n" gives 2, "\n\r\n" gives 3. Scanning starts at `from`, so
    // bytes already searched can be skipped.
    for (size_t i = from; i < s.size(); ++i) {
        if (s[i] != '\n') continue;
        if (i + 1 < s.size() && s[i + 1] == '\n') return std::make_pair(i, size_t(2));
        if (i + 2 < s.size() && s[i + 1] == '\r' && s[i + 2] == '\n') return std::make_pair(i, size_t(3));
    }
    return std::nullopt;
}

}  // namespace

const char* HttpErrorName(HttpError e) {
    switch (e) {
    case HttpError::kNone: return "none";
    case HttpError::kBadUrl: return "bad address";
    case HttpError::kResolve: return "name lookup failed";
    case HttpError::kConnect: return "connect failed";
    case HttpError::kSend: return "send failed";
    case HttpError::kTimeout: return "timed out";
    case HttpError::kReceive: return "receive failed";
    case HttpError::kHeaderTooLarge: return "header too large";
    case HttpError::kBadHeader: return "malformed header";
    case HttpError::kStatus: return "status not 200";
    case HttpError::kNoLength: return "no content length";
    case HttpError::kTooLarge: return "body too large";
    case HttpError::kLengthMismatch: return "body length differs from content length";
    case HttpError::kStopped: return "stopped";
    }
    return "unknown";
}

// CLOCK_MONOTONIC, so changes to the wall clock do not move any deadline.
int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// ---------------------------------------------------------------------------
// Head

bool ParseResponseHead(std::string_view head, ResponseHead* out) {
    *out = ResponseHead{};
    // The size limit is enforced here too, so a direct caller gets the same bound as
    // ResponseReader.
    if (head.size() > kMaxHeaderBytes) return false;
    bool first = true;
    bool have_length = false;
    while (!head.empty()) {
        const size_t nl = head.find('\n');
        std::string_view line = head.substr(0, nl);
        // A last line without a line feed is still parsed; head then becomes empty and the loop
        // ends.
        head = nl == std::string_view::npos ? std::string_view() : head.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Any control byte other than tab, including a CR inside a line, or DEL makes the whole
        // head invalid.
        for (char c : line)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) return false;
        if (first) {
            first = false;
            // "HTTP/1.x 200 OK"
            if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." || line[7] < '0' || line[7] > '9' ||
                line[8] != ' ')
                return false;
            const std::string_view code = line.substr(9, 3);
            // The reason phrase is optional, but anything after the code must start with a space,
            // so "HTTP/1.1 2000" is refused.
            if (line.size() > 12 && line[12] != ' ') return false;
            const auto status = ParseDecimal(code);
            // Codes 000 to 099 are refused; three digits keep the upper end at 999.
            if (!status || *status < 100) return false;
            out->status = int(*status);
            continue;
        }
        if (line.empty()) return false;  // the blank line is not part of the head
        if (line.front() == ' ' || line.front() == '\t') return false;  // folded lines are not taken
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return false;
        const std::string_view name = line.substr(0, colon);
        for (char c : name)
            if (!IsTokenChar(c)) return false;
        const std::string_view value = Trim(line.substr(colon + 1));
        if (EqualsIgnoreCase(name, "Content-Length")) {
            const auto n = ParseDecimal(value);
            if (!n) return false;
            // A repeated Content-Length is accepted only with the same value.
            if (have_length && *n != out->content_length) return false;
            out->content_length = *n;
            have_length = true;
        } else if (EqualsIgnoreCase(name, "Content-Type")) {
            out->content_type = std::string(value.substr(0, kMaxContentType));
        } else if (EqualsIgnoreCase(name, "Transfer-Encoding")) {
            // Any coding other than identity marks the head as chunked, and TakeHead refuses that
            // because bodies are read by length only.
            if (!EqualsIgnoreCase(value, "identity")) out->chunked = true;
        }
    }
    // An empty head has no status line and is refused.
    return !first;
}

// Once failed, the reader stays failed: Feed and Finish return kFailed and error() keeps this
// first error.
ResponseReader::State ResponseReader::Fail(HttpError e) {
    state_ = State::kFailed;
    error_ = e;
    return state_;
}

// `end` is the length of the head text and `separator` the bytes from there through the blank
// line; whatever follows is body that has already arrived.
ResponseReader::State ResponseReader::TakeHead(size_t end, size_t separator) {
    head_text_ = pending_.substr(0, end);
    const std::string rest = pending_.substr(end + separator);
    pending_.clear();
    pending_.shrink_to_fit();
    if (!ParseResponseHead(head_text_, &head_)) return Fail(HttpError::kBadHeader);
    if (head_.status != 200) return Fail(HttpError::kStatus);
    if (head_.chunked) return Fail(HttpError::kBadHeader);
    if (head_.content_length < 0) return Fail(HttpError::kNoLength);
    // The announced length is checked against max_body_ before the reserve, so a huge
    // Content-Length never allocates.
    if (uint64_t(head_.content_length) > max_body_) return Fail(HttpError::kTooLarge);
    body_.reserve(size_t(head_.content_length));
    // With a zero length the body is complete at once; any byte left in rest then fails the length
    // check in Feed.
    state_ = head_.content_length == 0 ? State::kDone : State::kBody;
    return Feed({reinterpret_cast<const uint8_t*>(rest.data()), rest.size()});
}

ResponseReader::State ResponseReader::Feed(std::span<const uint8_t> bytes) {
    if (state_ == State::kFailed) return state_;
    if (state_ == State::kHead) {
        const size_t before = pending_.size();
        // Never hold more than the head may take plus its separator.
        const size_t room = kMaxHeaderBytes + 4 - before;
        const size_t take = std::min(room, bytes.size());
        pending_.append(reinterpret_cast<const char*>(bytes.data()), take);
        // The scan restarts three bytes back, so a separator split across calls is still found:
        // with 100 bytes held, it begins at index 97.
        const size_t from = before >= 3 ? before - 3 : 0;
        if (auto end = FindHeadEnd(pending_, from)) {
            // The head's own text ends with the line feed before the blank line.
            const size_t head_end = end->first + 1;
            if (head_end > kMaxHeaderBytes) return Fail(HttpError::kHeaderTooLarge);
            // Bytes of this call beyond what was appended belong to the body.
            const std::span<const uint8_t> later = bytes.subspan(take);
            std::string rest_of_call(reinterpret_cast<const char*>(later.data()), later.size());
            pending_ += rest_of_call;
            // The line feed that closes the last head line is already inside head_end, hence the
            // minus one: the separator is 1 for LF LF and 2 for LF CR LF.
            return TakeHead(head_end, end->second - 1);
        }
        if (pending_.size() > kMaxHeaderBytes + 3) return Fail(HttpError::kHeaderTooLarge);
        return state_;
    }
    if (bytes.empty()) return state_;
    const uint64_t want = uint64_t(head_.content_length);
    // After kDone any further byte is too many, and so is a chunk that would pass Content-Length;
    // such a chunk is never taken in part.
    if (state_ == State::kDone || body_.size() + bytes.size() > want) {
        // More than announced: the length lied. Nothing beyond it is kept.
        return Fail(HttpError::kLengthMismatch);
    }
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    if (body_.size() == want) state_ = State::kDone;
    return state_;
}

ResponseReader::State ResponseReader::Finish() {
    // A peer that closes before sending any byte gives kReceive; a partial head gives kBadHeader.
    if (state_ == State::kHead) return Fail(pending_.empty() ? HttpError::kReceive : HttpError::kBadHeader);
    if (state_ == State::kBody) return Fail(HttpError::kLengthMismatch);
    return state_;
}

// ---------------------------------------------------------------------------
// Addresses

bool ValidHostName(std::string_view host) {
    // At most 253 characters, not starting with '.' or '-' and not ending with '-'. A dotted IPv4
    // address passes as digits and dots; IPv6 literals and underscores do not.
    if (host.empty() || host.size() > 253 || host.front() == '.' || host.front() == '-' || host.back() == '-')
        return false;
    for (char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.';
        if (!ok) return false;
    }
    // Empty labels, as in "a..b", are refused; a trailing '.' is allowed.
    return host.find("..") == std::string_view::npos;
}

std::optional<Url> SplitUrl(std::string_view url, int default_port) {
    if (url.size() > 2047) return std::nullopt;
    if (url.size() >= 7 && EqualsIgnoreCase(url.substr(0, 7), "http://")) url.remove_prefix(7);
    Url u;
    u.port = default_port;
    const size_t slash = url.find('/');
    std::string_view host = url.substr(0, slash);
    if (slash != std::string_view::npos) u.path = std::string(url.substr(slash));
    // The first ':' starts the port, so "host:8080/a.pgr" gives host "host", port 8080 and path
    // "/a.pgr". An empty or non-digit port, or one outside 1..65535, refuses the whole address.
    const size_t colon = host.find(':');
    if (colon != std::string_view::npos) {
        const auto port = ParseDecimal(host.substr(colon + 1));
        if (!port || *port < 1 || *port > 65535) return std::nullopt;
        u.port = int(*port);
        host = host.substr(0, colon);
    }
    // This also refuses a default_port outside 1..65535 when no port was written.
    if (!ValidHostName(host) || u.port < 1 || u.port > 65535) return std::nullopt;
    // The path goes into the request line as it stands: no blanks or controls.
    for (unsigned char c : u.path)
        if (c <= 0x20 || c == 0x7f) return std::nullopt;
    u.host = std::string(host);
    return u;
}

// ---------------------------------------------------------------------------
// Request

bool HttpRequest::SetUrl(std::string_view url, int default_port) {
    auto u = SplitUrl(url, default_port);
    url_set_ = u.has_value();
    // On refusal url_ is emptied, so a later Download fails with kBadUrl instead of using the
    // previous address.
    url_ = u ? *u : Url{};
    return url_set_;
}

std::string HttpRequest::FormatRequest() const {
    std::string q = "GET ";
    q += url_.path;
    q += " HTTP/1.0\r\nConnection: close\r\nUser-Agent: ";
    q += kUserAgent;
    q += "\r\nHost: ";
    q += url_.host;
    // Host carries the port only when it is not 80.
    if (url_.port != 80) {
        q += ':';
        q += std::to_string(url_.port);
    }
    q += "\r\nAccept: */*\r\nAccept-Language: en\r\n\r\n";
    return q;
}

void HttpRequest::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

HttpError HttpRequest::Wait(short events, int wait_ms, int64_t deadline_ms) {
    // The wait ends at whichever comes first: wait_ms from now or the overall deadline.
    const int64_t until = std::min(NowMs() + wait_ms, deadline_ms);
    for (;;) {
        if (stop_ && stop_->load()) return HttpError::kStopped;
        const int64_t left = until - NowMs();
        if (left <= 0) return HttpError::kTimeout;
        pollfd p{fd_, events, 0};
        // Each poll sleeps at most kStopPollMs, so a raised stop flag is seen within that time.
        const int r = ::poll(&p, 1, int(std::min<int64_t>(left, kStopPollMs)));
        if (r > 0) return HttpError::kNone;  // ready, or an error the next call reports
        // EINTR only retries; the time left is recomputed from the clock, so interruptions do not
        // extend the limit.
        if (r < 0 && errno != EINTR) return HttpError::kReceive;
    }
}

HttpError HttpRequest::Connect(int64_t deadline_ms) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    addrinfo* list = nullptr;
    const std::string port = std::to_string(url_.port);
    if (getaddrinfo(url_.host.c_str(), port.c_str(), &hints, &list) != 0 || !list) {
        // AI_ADDRCONFIG refuses loopback names on a machine with no other
        // address; ask again without it.
        hints.ai_flags = AI_NUMERICSERV;
        if (getaddrinfo(url_.host.c_str(), port.c_str(), &hints, &list) != 0 || !list) return HttpError::kResolve;
    }
    HttpError result = HttpError::kConnect;
    // Tries each resolved address in turn; all attempts share the overall deadline.
    for (addrinfo* a = list; a; a = a->ai_next) {
        if (stop_ && stop_->load()) {
            result = HttpError::kStopped;
            break;
        }
        if (NowMs() >= deadline_ms) {
            result = HttpError::kTimeout;
            break;
        }
        // The socket is non-blocking so that Wait can bound connect by connect_ms; close-on-exec
        // keeps it out of child processes.
        fd_ = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd_ < 0) continue;
        int rc = ::connect(fd_, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            const HttpError w = Wait(POLLOUT, timeouts_.connect_ms, deadline_ms);
            if (w == HttpError::kNone) {
                int err = 0;
                socklen_t len = sizeof err;
                // A socket can become writable even when the connection failed; SO_ERROR tells
                // whether it was made.
                rc = (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) ? 0 : -1;
            } else {
                // Any wait result other than kNone or kStopped, a poll error included, is recorded
                // as kTimeout.
                result = w == HttpError::kStopped ? w : HttpError::kTimeout;
                rc = -1;
            }
        }
        if (rc == 0) {
            result = HttpError::kNone;
            break;
        }
        // A failed attempt closes its socket before the next address is tried, so fd_ stays -1
        // unless a connection succeeded.
        Close();
        if (result == HttpError::kStopped) break;
    }
    freeaddrinfo(list);
    return result;
}

HttpError HttpRequest::SendAll(const std::string& text, int64_t deadline_ms) {
    size_t sent = 0;
    while (sent < text.size()) {
        // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE.
        const ssize_t n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const HttpError w = Wait(POLLOUT, timeouts_.read_ms, deadline_ms);
            if (w != HttpError::kNone) return w;
            continue;
        }
        // A send of zero bytes, or any other error, ends with kSend.
        return HttpError::kSend;
    }
    return HttpError::kNone;
}

HttpError HttpRequest::Download() {
    // The results and socket of any earlier download are cleared first, so head() and body() never
    // mix two responses.
    head_ = ResponseHead{};
    body_.clear();
    Close();
    if (!url_set_) return HttpError::kBadUrl;
    const int64_t deadline = NowMs() + timeouts_.total_ms;
    HttpError e = Connect(deadline);
    if (e == HttpError::kNone) e = SendAll(FormatRequest(), deadline);
    if (e != HttpError::kNone) {
        Close();
        return e;
    }
    ResponseReader reader(max_body_);
    std::vector<uint8_t> buf(16384);
    for (;;) {
        e = Wait(POLLIN, timeouts_.read_ms, deadline);
        if (e != HttpError::kNone) {
            // A complete body from a peer that does not close is still whole.
            if (e == HttpError::kTimeout && reader.state() == ResponseReader::State::kDone) e = HttpError::kNone;
            break;
        }
        const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
        if (n < 0) {
            // EAGAIN can follow a poll that reported readiness; the loop simply waits again.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            // A receive error after the full body has arrived, such as a reset, still counts as
            // success.
            e = reader.state() == ResponseReader::State::kDone ? HttpError::kNone : HttpError::kReceive;
            break;
        }
        // recv returning 0 means the peer closed; Finish then decides whether what arrived is
        // complete.
        const auto state = n == 0 ? reader.Finish() : reader.Feed({buf.data(), size_t(n)});
        if (state == ResponseReader::State::kFailed) {
            e = reader.error();
            break;
        }
        if (n == 0) {
            e = HttpError::kNone;
            break;
        }
    }
    Close();
    // The head is copied even on failure, so callers can see the status, or status 0 when no head
    // arrived; the body is moved out only on success.
    head_ = reader.head();
    if (e == HttpError::kNone) body_ = std::move(reader.body());
    return e;
}

}  // namespace pv::net
