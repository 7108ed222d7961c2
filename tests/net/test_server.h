// A small HTTP server for the client tests: listens on 127.0.0.1 at a port
// the system picks, answers each connection with the next scripted reply
// and records the requests it read. It serves at most the scripted number of
// connections, waits at most a few seconds for each, and stops when the
// object dies.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/services.h"

namespace pvtest {

// One reply: pieces sent in order, each after its delay; then the server
// either closes the connection or keeps it open without sending (stall)
// until the client gives up or the server stops.
struct Reply {
    struct Piece {
        std::string bytes;
        int delay_ms = 0;
    };
    std::vector<Piece> pieces;
    bool stall = false;      // keep the connection open after the pieces
    bool read_request = true;

    static Reply Whole(std::string bytes) { return Reply{{{std::move(bytes), 0}}}; }
    // "HTTP/1.0 200 OK" with a correct Content-Length.
    static Reply Ok(const std::string& body, const std::string& type = "application/octet-stream");
};

class TestServer {
public:
    explicit TestServer(std::vector<Reply> replies);
    // Replies that depend on the port (addresses of this server inside them).
    struct RepliesFor {
        std::function<std::vector<Reply>(int port)> make;
    };
    explicit TestServer(const RepliesFor& replies);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int port() const { return port_; }
    // "127.0.0.1:<port>" + path.
    std::string Url(const std::string& path) const;
    std::vector<std::string> Requests() const;
    int Connections() const { return connections_.load(); }

private:
    void Listen();
    void Serve();

    int listen_fd_ = -1;
    int port_ = 0;
    std::vector<Reply> replies_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// The service settings that point at the server, with short time limits.
pv::net::ServiceConfig LoopbackService(const TestServer& server, int read_ms = 400, int total_ms = 2000);

}  // namespace pvtest
