/*
 * Runs a scripted HTTP server on a background thread so network clients can be tested against real
 * sockets. A constructor binds a loopback listening socket on a port the system picks, fills the
 * reply list (from that port when RepliesFor is used) and only then starts Serve. Serve takes one
 * connection per reply, in order: it reads and records the request under the mutex, sends the
 * reply's pieces with their delays, may hold the connection open, then closes it. The destructor
 * sets the stop flag before joining, so every wait in Serve checks that flag in short steps.
 */
#include "net/test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace pvtest {

namespace {

constexpr int kAcceptWaitMs = 10000;  // the server ends when no client comes
constexpr int kStallLimitMs = 20000;  // a stalled connection is held at most this long

// Sleeps in 5 ms steps and returns true as soon as stop is set. The last load catches a stop that
// arrives during the final step. With ms of 0 it only reads the flag.
bool Stopped(const std::atomic<bool>& stop, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (stop.load()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return stop.load();
}

}  // namespace

// Content-Length is the body's byte count, so a 17-byte body gets "Content-Length: 17".
Reply Reply::Ok(const std::string& body, const std::string& type) {
    return Whole("HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
                 "\r\n\r\n" + body);
}

TestServer::TestServer(std::vector<Reply> replies) : replies_(std::move(replies)) {
    Listen();
    thread_ = std::thread([this] { Serve(); });
}

// Listen must run first because make needs the chosen port. replies_ is filled before the thread
// starts, so Serve never sees it change.
TestServer::TestServer(const RepliesFor& replies) {
    Listen();
    replies_ = replies.make(port_);
    thread_ = std::thread([this] { Serve(); });
}

void TestServer::Listen() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 makes the system pick a free port, and getsockname below reads it back.
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listen_fd_, 8) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("test server: cannot listen on 127.0.0.1");
    port_ = ntohs(a.sin_port);
}

TestServer::~TestServer() {
    // The flag is set before the join so that the accept, delay and stall loops end within one
    // step. The listener is closed only after the join because Serve still polls it.
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

std::string TestServer::Url(const std::string& path) const { return "127.0.0.1:" + std::to_string(port_) + path; }

std::vector<std::string> TestServer::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void TestServer::Serve() {
    for (const Reply& reply : replies_) {
        pollfd p{listen_fd_, POLLIN, 0};
        int waited = 0;
        while (!stop_.load() && waited < kAcceptWaitMs && ::poll(&p, 1, 20) == 0) waited += 20;
        if (stop_.load() || waited >= kAcceptWaitMs) return;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        connections_.fetch_add(1);
        if (reply.read_request) {
            // The request: up to its blank line, at most 64 KiB, within 5 s.
            std::string request;
            char buf[4096];
            // 250 tries of 20 ms give the 5 s limit. A partial or empty request is still recorded.
            for (int tries = 0; tries < 250 && request.find("\r\n\r\n") == std::string::npos && request.size() < 65536;
                 ++tries) {
                pollfd q{fd, POLLIN, 0};
                if (::poll(&q, 1, 20) <= 0) continue;
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, size_t(n));
            }
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
        }
        for (const Reply::Piece& piece : reply.pieces) {
            // A stop during a delay abandons this piece and all later ones.
            if (piece.delay_ms > 0 && Stopped(stop_, piece.delay_ms)) break;
            size_t sent = 0;
            while (sent < piece.bytes.size()) {
                // MSG_NOSIGNAL keeps a client that has already closed from raising SIGPIPE. A
                // failed send drops the rest of this piece only.
                const ssize_t n = ::send(fd, piece.bytes.data() + sent, piece.bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += size_t(n);
            }
        }
        if (reply.stall) {
            // Hold the connection until the client closes it or time is up.
            for (int held = 0; held < kStallLimitMs && !stop_.load(); held += 20) {
                pollfd q{fd, POLLIN, 0};
                char drain[512];
                // recv returning 0 or less means the client closed or failed, which ends the hold.
                if (::poll(&q, 1, 20) > 0 && ::recv(fd, drain, sizeof drain, 0) <= 0) break;
            }
        }
        ::close(fd);
    }
}

pv::net::ServiceConfig LoopbackService(const TestServer& server, int read_ms, int total_ms) {
    pv::net::ServiceConfig c;
    c.host = "127.0.0.1";
    c.port = server.port();
    // The connect limit is fixed at 1000 ms. Only the read and total limits vary per test.
    c.timeouts.connect_ms = 1000;
    c.timeouts.read_ms = read_ms;
    c.timeouts.total_ms = total_ms;
    return c;
}

}  // namespace pvtest
