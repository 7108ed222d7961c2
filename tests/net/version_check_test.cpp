// The version check against a real server on 127.0.0.1.
#include <gtest/gtest.h>

#include <thread>

#include "data/store_writer.h"
#include "net/test_server.h"
#include "net/version_check.h"

namespace net = pv::net;
using pvtest::Reply;
using pvtest::TestServer;

namespace {

// An unrelated note entry sits beside the version entry, so the checker must pick the right key.
std::string VersionStore(const std::string& value, const std::string& key = net::kPublishedVersionKey) {
    pv::StoreWriter w;
    w.AddText(key, value);
    w.AddText("VERSIONINFO:NOTE", "published versions");
    const auto bytes = w.Build();
    return std::string(bytes.begin(), bytes.end());
}

// Limits of 300 ms read and 1500 ms total keep each case short.
net::ServiceConfig ConfigFor(const TestServer& server) { return pvtest::LoopbackService(server, 300, 1500); }

}  // namespace

TEST(VersionCheck, OnlyANewerPublishedVersionRaisesTheFlag) {
    struct Case {
        const char* name;
        Reply reply;
        bool flag;
        int published;
    };
    const std::string store121 = VersionStore("121");
    // rc stays 0 in every case; only 121 raises the flag. published is 0 whenever the status,
    // length, store or number is unusable: a 302 with a valid body, a missing Content-Length, a
    // body one byte short, a non-numeric value or a missing key.
    const Case cases[] = {
        {"121", Reply::Ok(store121), true, 121},
        {"120", Reply::Ok(VersionStore("120")), false, 120},
        {"3", Reply::Ok(VersionStore("3")), false, 3},
        {"not a number", Reply::Ok(VersionStore("12a")), false, 0},
        {"entry missing", Reply::Ok(VersionStore("999", "OTHER:KEY")), false, 0},
        {"not a store", Reply::Ok("VERSIONINFO:LATEST=999"), false, 0},
        {"status 302", Reply::Whole("HTTP/1.0 302 Found\r\nContent-Length: " + std::to_string(store121.size()) +
                                    "\r\n\r\n" + store121),
         false, 0},
        {"no Content-Length", Reply::Whole("HTTP/1.0 200 OK\r\n\r\n" + store121), false, 0},
        {"cut short", Reply::Whole("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(store121.size()) +
                                   "\r\n\r\n" + store121.substr(0, store121.size() - 1)),
         false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server(std::vector<Reply>{c.reply});
        const net::VersionCheckResult r = net::CheckForUpdate(ConfigFor(server));
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.new_version, c.flag);
        EXPECT_EQ(r.published, c.published);
        // Each case must send exactly one request, and it must start with the version path.
        ASSERT_EQ(server.Requests().size(), 1u);
        EXPECT_EQ(server.Requests()[0].rfind("GET /versioninfo.pgr HTTP/1.0\r\n", 0), 0u);
    }
}

TEST(VersionCheck, NoServerIsReportedAsNoConnection) {
    net::ServiceConfig c;
    {
        TestServer gone(std::vector<Reply>{});  // a port that was just let go
        c = ConfigFor(gone);
    }
    const net::VersionCheckResult r = net::CheckForUpdate(c);
    // With nothing listening, rc is 1 and no flag is raised.
    EXPECT_EQ(r.rc, 1);
    EXPECT_FALSE(r.new_version);
    c.version_path = "no slash";
    // With a version_path that has no leading slash the result code is also 1.
    EXPECT_EQ(net::CheckForUpdate(c).rc, 1);
}

TEST(VersionCheck, BackgroundCheckReturnsAtOnceAndAnswersLater) {
    // The server holds the request for 600 ms before it answers.
    Reply slow;
    // An empty piece sends nothing; only its 600 ms delay matters before the answer.
    slow.pieces.push_back({"", 600});
    const std::string store = VersionStore("130");
    slow.pieces.push_back({"HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(store.size()) + "\r\n\r\n" + store, 0});
    TestServer server({slow});
    net::ServiceConfig c = ConfigFor(server);
    // The read limit is raised above the 600 ms delay, which the default 300 ms would not outlast.
    c.timeouts.read_ms = 3000;
    c.timeouts.total_ms = 5000;
    std::atomic<int> calls{0};
    net::BackgroundVersionCheck check;
    ASSERT_TRUE(check.Start(c, [&](const net::VersionCheckResult& r) {
        if (r.new_version) calls.fetch_add(1);
    }));
    // Start did not wait for the server.
    EXPECT_FALSE(check.Finished());
    // Polls for up to 5 s (500 steps of 10 ms).
    for (int i = 0; i < 500 && !check.Finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(check.Finished());
    EXPECT_TRUE(check.Result().new_version);
    EXPECT_EQ(check.Result().published, 130);
    for (int i = 0; i < 100 && calls.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The callback runs exactly once, with the new version flagged.
    EXPECT_EQ(calls.load(), 1);
}

TEST(VersionCheck, StoppedBackgroundCheckEndsWithoutAnswering) {
    Reply stall;
    // With no pieces, the server reads the request and then holds the connection silently.
    stall.stall = true;
    TestServer server({stall});
    net::ServiceConfig c = ConfigFor(server);
    // With 20 s limits, only Stop can end the check within the test's waits.
    c.timeouts.read_ms = 20000;
    c.timeouts.total_ms = 20000;
    std::atomic<int> calls{0};
    {
        net::BackgroundVersionCheck check;
        ASSERT_TRUE(check.Start(c, [&](const net::VersionCheckResult&) { calls.fetch_add(1); }));
        // Waits for the connection so that Stop interrupts a request already in progress.
        for (int i = 0; i < 200 && server.Connections() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        check.Stop();
        for (int i = 0; i < 300 && !check.Finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(check.Finished());
        EXPECT_FALSE(check.Result().new_version);
    }
    // Even after the check is destroyed, its callback has never run.
    EXPECT_EQ(calls.load(), 0);
}
