// The HTTP client against a real server on 127.0.0.1: what it sends, and how
// it takes well-formed, malformed, lying, slow and silent responses.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "net/http_client.h"
#include "net/test_server.h"

namespace net = pv::net;
using net::HttpError;
using pvtest::Reply;
using pvtest::TestServer;

namespace {

// Timeouts kept short so that a failing case ends within a few seconds instead of hanging the
// suite: 2 s to connect, 400 ms of silence while reading, 3 s for the whole download.
net::HttpTimeouts Short() {
    net::HttpTimeouts t;
    t.connect_ms = 2000;
    t.read_ms = 400;
    t.total_ms = 3000;
    return t;
}

// One download's outcome, copied out by value so a case can compare it after the request object is
// gone.
struct Fetched {
    HttpError error;
    int status;
    std::string body;
};

// Always fetches /dir/file.pgr from the given server. Status and body are read back whatever
// Download returned, so a case can check that a failed download leaves the body empty.
Fetched Fetch(TestServer& server, size_t max_body = net::kDefaultMaxBody, net::HttpTimeouts t = Short()) {
    net::HttpRequest r;
    r.SetTimeouts(t);
    r.SetMaxBody(max_body);
    EXPECT_TRUE(r.SetUrl(server.Url("/dir/file.pgr")));
    const HttpError e = r.Download();
    return {e, r.head().status, std::string(r.body().begin(), r.body().end())};
}

// Binding to port 0 (the zeroed sockaddr) makes the system pick an unused loopback port, which
// getsockname reads back. Closing the socket at once leaves that port with nothing listening, so a
// connect to it is expected to be refused.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

}  // namespace

// The reply uses mixed-case header names and a Content-Type padded with spaces; the client must
// match the names regardless of case and trim the value to "text/plain".
TEST(HttpClient, SendsOneClosingRequestAndTakesTheBody) {
    TestServer server({Reply::Whole("HTTP/1.0 200 OK\r\ncOnTeNt-TyPe:  text/plain \r\ncontent-LENGTH: 5\r\n\r\nhello")});
    net::HttpRequest r;
    r.SetTimeouts(Short());
    ASSERT_TRUE(r.SetUrl(server.Url("/dir/file.pgr")));
    ASSERT_EQ(r.Download(), HttpError::kNone);
    EXPECT_EQ(r.head().status, 200);
    EXPECT_EQ(r.head().content_length, 5);
    EXPECT_EQ(r.head().content_type, "text/plain");
    EXPECT_EQ(std::string(r.body().begin(), r.body().end()), "hello");

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& q = requests[0];
    // rfind with position 0 can only match at the start, so this checks that the request begins
    // with exactly this request line.
    EXPECT_EQ(q.rfind("GET /dir/file.pgr HTTP/1.0\r\n", 0), 0u) << q;
    EXPECT_NE(q.find("\r\nConnection: close\r\n"), std::string::npos);
    EXPECT_EQ(q.find("Keep-Alive"), std::string::npos);
    // The Host header carries the port here because the test server is not on port 80; compare the
    // portless Host header checked at the end of AddressesSplitIntoHostPortAndPath.
    EXPECT_NE(q.find("\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"), std::string::npos);
    EXPECT_NE(q.find("User-Agent: Pictavio-Image-Editor/1.20 (Linux)\r\n"), std::string::npos);
    EXPECT_EQ(q.find("Windows"), std::string::npos);
}

// Each case gives the server one scripted reply and states the error, status and body the client
// must report. A status of 0 means the status is not checked.
TEST(HttpClient, ResponsesAreTakenOnlyWhenWholeAndTrue) {
    struct Case {
        const char* name;
        Reply reply;
        HttpError want;
        int status;
        std::string body;
        // Only the two body-limit cases lower this; every other case runs with the library
        // default.
        size_t max_body = net::kDefaultMaxBody;
    };
    // One header line of over 12000 bytes must trip the header size limit before the one-byte body
    // is ever reached.
    const std::string big_head = "HTTP/1.0 200 OK\r\n" + std::string(12000, 'x') + ": y\r\nContent-Length: 1\r\n\r\nz";
    std::vector<Case> cases;
    cases.push_back({"header split across reads, even inside CR LF",
                     Reply{{{"HTTP/1.0 200 OK\r\nContent-Le", 0}, {"ngth: 3\r", 60}, {"\n\r", 60}, {"\nab", 60}, {"c", 60}}},
                     HttpError::kNone, 200, "abc"});
    cases.push_back({"bare line feeds", Reply::Whole("HTTP/1.1 200 OK\nContent-Length: 2\n\nok"), HttpError::kNone, 200,
                     "ok"});
    cases.push_back({"empty body", Reply::Whole("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"), HttpError::kNone, 200,
                     ""});
    // With no Content-Length, a body that simply runs until the server closes is refused rather
    // than taken.
    cases.push_back({"Content-Length missing", Reply::Whole("HTTP/1.0 200 OK\r\n\r\nbody until close"),
                     HttpError::kNoLength, 200, ""});
    cases.push_back({"Content-Length in the body only",
                     Reply::Whole("HTTP/1.0 200 OK\r\nX: 1\r\n\r\nContent-Length: 4\r\n"), HttpError::kNoLength, 200,
                     ""});
    // A close before the announced 10 bytes arrive and surplus bytes after 3 both count as a
    // length mismatch, so the body is only taken when it is exactly as long as announced.
    cases.push_back({"Content-Length larger than the body (early close)",
                     Reply::Whole("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nshort"), HttpError::kLengthMismatch,
                     200, ""});
    cases.push_back({"Content-Length smaller than the body",
                     Reply::Whole("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nlonger than that"),
                     HttpError::kLengthMismatch, 200, ""});
    cases.push_back({"Content-Length not a number",
                     Reply::Whole("HTTP/1.0 200 OK\r\nContent-Length: 3x\r\n\r\nabc"), HttpError::kBadHeader, 200, ""});
    // Conflicting lengths are a header fault, not a mismatch.
    cases.push_back({"two different Content-Lengths",
                     Reply::Whole("HTTP/1.0 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd"),
                     HttpError::kBadHeader, 0, ""});
    // Chunked transfer coding is refused as a bad header.
    cases.push_back({"chunked", Reply::Whole("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"),
                     HttpError::kBadHeader, 200, ""});
    cases.push_back({"status 404", Reply::Whole("HTTP/1.0 404 Not Found\r\nContent-Length: 2\r\n\r\nno"),
                     HttpError::kStatus, 404, ""});
    cases.push_back({"status 302", Reply::Whole("HTTP/1.0 302 Found\r\nLocation: http://x/\r\n\r\n"),
                     HttpError::kStatus, 302, ""});
    cases.push_back({"not HTTP at all", Reply::Whole("SSH-2.0-OpenSSH\r\n\r\n"), HttpError::kBadHeader, 0, ""});
    cases.push_back({"closed before any byte", Reply{}, HttpError::kReceive, 0, ""});
    cases.push_back({"closed inside the header", Reply::Whole("HTTP/1.0 200 OK\r\nContent-Len"), HttpError::kBadHeader,
                     0, ""});
    cases.push_back({"header beyond its limit", Reply::Whole(big_head), HttpError::kHeaderTooLarge, 0, ""});
    // 5000 announced against a limit of 4096 is refused as too large on the announced length
    // alone.
    cases.push_back({"announced body beyond the limit",
                     Reply::Whole("HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'b')),
                     HttpError::kTooLarge, 200, "", 4096});
    // Here the announced 10 is within the limit, so the 5000 bytes that follow are reported as a
    // length mismatch rather than as too large.
    cases.push_back({"body beyond the limit under a small length",
                     Reply::Whole("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n" + std::string(5000, 'b')),
                     HttpError::kLengthMismatch, 200, "", 4096});
    // Every case gets its own server, so its reply is the only one that server gives.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server(std::vector<Reply>{c.reply});
        const Fetched f = Fetch(server, c.max_body);
        EXPECT_EQ(f.error, c.want) << net::HttpErrorName(f.error);
        // Cases that fail before a status line is parsed expect 0 and skip this check.
        if (c.status) {
            EXPECT_EQ(f.status, c.status);
        }
        // Every error case expects an empty body: a rejected response gives no partial data.
        EXPECT_EQ(f.body, c.body);
    }
}

// Each reply keeps the client waiting, either through silence or a slow trickle, and the download
// must end with kTimeout.
TEST(HttpClient, ASilentOrSlowServerIsLeftInBoundedTime) {
    struct Case {
        const char* name;
        Reply reply;
    };
    Reply trickle;
    trickle.pieces.push_back({"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n", 0});
    // Each 100 ms gap is shorter than the 300 ms read limit, so only the 1000 ms total limit can
    // end this download; 60 bytes never reach the announced 100.
    for (int i = 0; i < 60; ++i) trickle.pieces.push_back({"x", 100});  // never silent for long
    Reply no_answer;
    no_answer.stall = true;
    Reply head_then_silence = Reply::Whole("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\npart");
    head_then_silence.stall = true;
    // The server neither reads the request nor answers.
    Reply never_reads;  // does not even read the request
    never_reads.read_request = false;
    never_reads.stall = true;
    const Case cases[] = {{"no answer", no_answer},
                          {"half a body, then silence", head_then_silence},
                          {"request never read", never_reads},
                          {"a byte every 100 ms", trickle}};
    net::HttpTimeouts t;
    t.connect_ms = 1000;
    t.read_ms = 300;
    t.total_ms = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server(std::vector<Reply>{c.reply});
        const int64_t t0 = net::NowMs();
        const Fetched f = Fetch(server, net::kDefaultMaxBody, t);
        // The 2500 ms bound allows 1500 ms of scheduling slack over the 1000 ms total limit.
        const int64_t took = net::NowMs() - t0;
        EXPECT_EQ(f.error, HttpError::kTimeout) << net::HttpErrorName(f.error);
        EXPECT_TRUE(f.body.empty());
        // Bounded by the total limit (plus scheduling slack), never by the server.
        EXPECT_LE(took, 2500);
    }
}

// The read and total limits are 20 s, so only the stop flag, set after 200 ms by the other thread,
// can end the download within the 5 s bound.
TEST(HttpClient, StopFlagEndsAWaitingDownload) {
    Reply stall;
    stall.stall = true;
    TestServer server({stall});
    std::atomic<bool> stop{false};
    net::HttpRequest r;
    net::HttpTimeouts t;
    t.read_ms = 20000;
    t.total_ms = 20000;
    r.SetTimeouts(t);
    r.SetStopFlag(&stop);
    ASSERT_TRUE(r.SetUrl(server.Url("/v")));
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.store(true);
    });
    const int64_t t0 = net::NowMs();
    EXPECT_EQ(r.Download(), HttpError::kStopped);
    EXPECT_LT(net::NowMs() - t0, 5000);
    stopper.join();
}

// A connect to a port with nothing listening gives kConnect. A request whose URL was never set
// gives kBadUrl.
TEST(HttpClient, NothingListeningFailsToConnect) {
    net::HttpRequest r;
    r.SetTimeouts(Short());
    ASSERT_TRUE(r.SetUrl("127.0.0.1:" + std::to_string(FreePort()) + "/versioninfo.pgr"));
    EXPECT_EQ(r.Download(), HttpError::kConnect);
    net::HttpRequest unnamed;
    EXPECT_EQ(unnamed.Download(), HttpError::kBadUrl);
}

// With no scheme the port defaults to 80 and an empty path becomes "/". The host keeps its case,
// and a query string stays part of the path. The cases expect a refusal for port 0 or 65536, an
// empty port, a missing host, spaces, CR LF, user info, https, a leading hyphen and an empty
// label.
TEST(HttpClient, AddressesSplitIntoHostPortAndPath) {
    struct Case {
        const char* url;
        bool ok;
        const char* host = "";
        int port = 0;
        const char* path = "";
    };
    const Case cases[] = {
        {"pictavio.example.org/versioninfo.pgr", true, "pictavio.example.org", 80, "/versioninfo.pgr"},
        {"host.example/folder/file.jpg", true, "host.example", 80, "/folder/file.jpg"},
        {"host.example", true, "host.example", 80, "/"},
        {"http://Host.Example:8080/a?b=c", true, "Host.Example", 8080, "/a?b=c"},
        {"127.0.0.1:1/x", true, "127.0.0.1", 1, "/x"},
        {"host:0/x", false},
        {"host:65536/x", false},
        {"host:/x", false},
        {"/just/a/path", false},
        {"", false},
        {"ho st/x", false},
        {"host/a b", false},
        {"host/a\r\nX-Injected: 1", false},
        {"user@host/x", false},
        {"https://host/x", false},
        {"-host/x", false},
        {"a..b/x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto u = net::SplitUrl(c.url);
        ASSERT_EQ(u.has_value(), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(u->host, c.host);
        EXPECT_EQ(u->port, c.port);
        EXPECT_EQ(u->path, c.path);
    }
    // On the default port the Host header carries no port, and the request ends with the blank
    // line that closes the header.
    net::HttpRequest r;
    ASSERT_TRUE(r.SetUrl("pictavio.example.org/folder/file.pgr"));
    const std::string q = r.FormatRequest();
    EXPECT_EQ(q.rfind("GET /folder/file.pgr HTTP/1.0\r\n", 0), 0u);
    EXPECT_NE(q.find("\r\nHost: pictavio.example.org\r\n"), std::string::npos);
    EXPECT_EQ(q.substr(q.size() - 4), "\r\n\r\n");
}

// Feeding the same response in pieces of 1, 2, 3 or 7 bytes, or all at once, must give the same
// finished state, body and content type, so no parse step may depend on where a read boundary
// falls.
TEST(HttpClient, ReaderGivesTheSameAnswerForAnySplitOfTheBytes) {
    const std::string response = "HTTP/1.0 200 OK\r\nContent-Length: 11\r\nContent-Type: a/b\r\n\r\nhello world";
    for (size_t step : {size_t(1), size_t(2), size_t(3), size_t(7), response.size()}) {
        net::ResponseReader reader;
        for (size_t i = 0; i < response.size(); i += step) {
            const std::string piece = response.substr(i, step);
            reader.Feed({reinterpret_cast<const uint8_t*>(piece.data()), piece.size()});
        }
        ASSERT_EQ(reader.Finish(), net::ResponseReader::State::kDone) << step;
        EXPECT_EQ(std::string(reader.body().begin(), reader.body().end()), "hello world");
        EXPECT_EQ(reader.head().content_type, "a/b");
    }
}
