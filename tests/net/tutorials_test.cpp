// The tutorial list and its pictures against a real server on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "data/store_writer.h"
#include "fileio/jpeg.h"
#include "net/test_server.h"
#include "net/tutorials.h"
#include "support/test_support.h"

namespace net = pv::net;
namespace fs = std::filesystem;
using pvtest::Reply;
using pvtest::TestServer;

namespace {

std::string Text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// Encodes a generated test image into memory. An encoder failure is a non-fatal test failure, and
// the buffer is returned anyway.
std::vector<uint8_t> SmallJpeg(int w = 40, int h = 30) {
    std::vector<uint8_t> out;
    const pv::WorkImage image = pvtest::MakeTestImage(w, h, true);
    EXPECT_EQ(pv::WriteJpegMemory(image, 8, {}, 72, out).code, 0);
    return out;
}

// Short limits (500 ms read, 2000 ms total) keep the failure cases quick.
net::ServiceConfig ConfigFor(const TestServer& server) { return pvtest::LoopbackService(server, 500, 2000); }

// An empty graphic or name leaves that key out of the store. The default version "7" is what the
// test later finds in a stored picture's last four bytes.
struct Entry {
    std::string graphic, name, version = "7";
};

// Keys are "TUTORIALS:<n>:<FIELD>" with n counted from 1. News, when given, goes only to the first
// tutorial, as a member "news1" that its NEWSFILE entry names.
std::string ListStore(const std::vector<Entry>& entries, const std::string& news = {}) {
    pv::StoreWriter w;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string k = "TUTORIALS:" + std::to_string(i + 1) + ":";
        w.AddText(k + "URL", "pictavio.example.org/tutorials/" + std::to_string(i + 1) + ".html");
        w.AddText(k + "LISTTITLE", "Tutorial " + std::to_string(i + 1));
        w.AddText(k + "LEVEL", "Beginner");
        if (!entries[i].graphic.empty()) w.AddText(k + "GRAPHIC", entries[i].graphic);
        if (!entries[i].name.empty()) w.AddText(k + "GRAPHICNAME", entries[i].name);
        w.AddText(k + "VERSION", entries[i].version);
        if (!news.empty() && i == 0) w.AddText(k + "NEWSFILE", "news1");
    }
    if (!news.empty()) w.AddMember("news1", std::vector<uint8_t>(news.begin(), news.end()));
    return Text(w.Build());
}

// Reads the last four bytes little-endian, so 7,0,0,0 gives 7. The vector must hold at least four
// bytes.
uint32_t LastWord(const std::vector<uint8_t>& b) {
    const size_t n = b.size();
    return uint32_t(b[n - 4]) | uint32_t(b[n - 3]) << 8 | uint32_t(b[n - 2]) << 16 | uint32_t(b[n - 1]) << 24;
}

}  // namespace

TEST(Tutorials, ListAndPicturesAreFetchedCheckedAndKept) {
    pvtest::TempDir dir;
    const std::string cache = dir.File("cache");
    fs::create_directories(cache);
    const std::vector<uint8_t> jpeg = SmallJpeg();
    {
        // d.jpg is in the cache with its version 3 already.
        std::vector<uint8_t> cached = jpeg;
        // Appends version 3 as four little-endian bytes. This matches entry d's version "3", so d
        // counts as already cached.
        for (uint8_t b : {3, 0, 0, 0}) cached.push_back(b);
        pvtest::WriteFileBytes(cache + "/d.jpg", cached);
    }
    // Built from the port because the picture addresses must name this server. Exactly three
    // replies are scripted: the list, then a's picture, then e's content.
    TestServer server(TestServer::RepliesFor{[&](int port) {
        const std::string here = "127.0.0.1:" + std::to_string(port);
        const std::vector<Entry> entries = {
            {here + "/pics/a.jpg", "../../outside/stolen.jpg"},  // folders are cut off
            {here + "/pics/b.jpg", ".."},                        // refused: no download
            {"elsewhere.example/c.jpg", "c.jpg"},                // another host: no download
            {here + "/pics/d.jpg", "d.jpg", "3"},                // cached already
            {here + "/pics/e.jpg", "e.jpg"},                     // not a picture
            {"127.0.0.1:1/f.jpg", "f.jpg"},                      // the service host on another port
        };
        // The order matters. a is fetched before e, so a receives the JPEG and e receives plain
        // text.
        return std::vector<Reply>{Reply::Ok(ListStore(entries, "Line one\r\nand two\r\n\r\nNext\\nline")),
                                  Reply::Ok(Text(jpeg)), Reply::Ok("not a jpeg at all")};
    }});
    const net::ServiceConfig config = ConfigFor(server);

    net::TutorialList list;
    ASSERT_EQ(net::FetchTutorialList(config, cache, &list), net::kTutorialsOk);
    ASSERT_EQ(list.items.size(), 6u);
    EXPECT_EQ(list.items[0].list_title, "Tutorial 1");
    EXPECT_EQ(list.items[0].level, "Beginner");
    // No description key is written, so the default text appears.
    EXPECT_EQ(list.items[0].list_desc, "<No Description Found>");
    // "../../outside/stolen.jpg" is cut to its last component, which lands inside the cache.
    EXPECT_EQ(list.items[0].picture_path, cache + "/stolen.jpg");
    EXPECT_TRUE(list.items[1].picture_path.empty());
    EXPECT_FALSE(list.items[1].needs_download);
    EXPECT_FALSE(list.items[3].needs_download);

    std::vector<int> announced;
    // The expected {1, 5} shows that n is the item's index plus one for each download; calls with
    // n of 0 are skipped.
    ASSERT_EQ(net::FetchPictures(config, list, [&](int n, int count) {
        EXPECT_EQ(count, 6);
        if (n > 0) announced.push_back(n);
    }), 0);
    // Only a and e were asked for: b's name was refused, c and f are elsewhere, d is cached.
    EXPECT_EQ(announced, (std::vector<int>{1, 5}));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // rfind with position 0 returns 0 only when the request starts with that line.
    EXPECT_EQ(requests[0].rfind("GET /tutorial.pgr HTTP/1.0\r\n", 0), 0u);
    EXPECT_EQ(requests[1].rfind("GET /pics/a.jpg HTTP/1.0\r\n", 0), 0u);
    EXPECT_EQ(requests[2].rfind("GET /pics/e.jpg HTTP/1.0\r\n", 0), 0u);

    // The picture file: its bytes, then the version.
    const auto stored = pvtest::ReadFileBytes(cache + "/stolen.jpg");
    // The stored file is the JPEG followed by four version bytes, here the default 7.
    ASSERT_EQ(stored.size(), jpeg.size() + 4);
    EXPECT_EQ(LastWord(stored), 7u);
    EXPECT_FALSE(fs::exists(dir.File("outside")));
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "outside"));
    // Nothing else was written into the cache besides the pictures.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(cache)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // d.jpg was there before, e.jpg is written even though it is not a JPEG, and stolen.jpg is a's
    // renamed file.
    EXPECT_EQ(names, (std::vector<std::string>{"d.jpg", "e.jpg", "stolen.jpg"}));

    EXPECT_TRUE(list.items[0].picture_present);
    EXPECT_EQ(list.items[0].picture.width(), 40);
    EXPECT_EQ(list.items[0].picture.height(), 30);
    EXPECT_TRUE(list.items[3].picture_present);
    EXPECT_FALSE(list.items[4].picture_present);  // downloaded, but not a JPEG
    EXPECT_FALSE(list.items[2].picture_present);
    // A single CRLF becomes a space, a blank line stays as a paragraph break and a literal
    // backslash-n becomes a newline.
    EXPECT_EQ(list.items[0].news, "Line one and two\n\nNext\nline");

    // A second visit finds the picture in the cache.
    net::TutorialList second;
    // Parsing alone, with no network, finds stolen.jpg carrying version 7, which matches the
    // entry's default version.
    const std::string again = ListStore({{"127.0.0.1:" + std::to_string(server.port()) + "/pics/a.jpg", "stolen.jpg"}});
    ASSERT_EQ(net::ParseTutorialList(std::vector<uint8_t>(again.begin(), again.end()), cache, &second),
              net::kTutorialsOk);
    EXPECT_FALSE(second.items[0].needs_download);
}

TEST(Tutorials, ListFailuresGiveTheirNumbers) {
    pvtest::TempDir dir;
    struct Case {
        const char* name;
        Reply reply;
        int want;
    };
    pv::StoreWriter no_tutorials;
    // Only tutorial 2 exists, so the parser finds no first tutorial.
    no_tutorials.AddText("TUTORIALS:2:URL", "x/y");
    const std::string good = ListStore({{"", ""}});
    // Each case gets its own one-reply server. "cut short" promises 9999 bytes but sends fewer,
    // and "closed at once" reads the request and closes without sending anything.
    const Case cases[] = {
        {"not found", Reply::Whole("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n"), net::kTutorialsNotFound},
        {"cut short", Reply::Whole("HTTP/1.0 200 OK\r\nContent-Length: 9999\r\n\r\n" + good),
         net::kTutorialsReceiveError},
        {"not a store", Reply::Ok("TUTORIALS:1:URL=x"), net::kTutorialsCorrupt},
        {"a damaged store", Reply::Ok(good.substr(0, good.size() / 2) + std::string(good.size() - good.size() / 2, 'z')),
         net::kTutorialsCorrupt},
        {"no first tutorial", Reply::Ok(Text(no_tutorials.Build())), net::kTutorialsNone},
        {"closed at once", Reply{}, net::kTutorialsNoConnection},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server(std::vector<Reply>{c.reply});
        net::TutorialList list;
        EXPECT_EQ(net::FetchTutorialList(ConfigFor(server), dir.path().string(), &list), c.want);
        EXPECT_TRUE(list.items.empty());
        EXPECT_NE(std::string(net::TutorialListErrorText(c.want)), "");
    }
    net::ServiceConfig nowhere;
    {
        // Once this server is destroyed its port is released, so the later fetch reaches nothing.
        TestServer gone(std::vector<Reply>{});
        nowhere = ConfigFor(gone);
    }
    net::TutorialList list;
    EXPECT_EQ(net::FetchTutorialList(nowhere, dir.path().string(), &list), net::kTutorialsNoConnection);
}

TEST(Tutorials, PictureNamesAreKeptToPlainNames) {
    struct Case {
        const char* in;
        const char* out;  // null: refused
    };
    // The last component after "/" or "\" is kept. Names that end in a separator, are dot names or
    // empty, start with "-" or hold a newline are refused.
    const Case cases[] = {
        {"1.ttf", "1.ttf"},          {"pic.jpg", "pic.jpg"},       {"../../etc/passwd", "passwd"},
        {"/etc/cron.d/x", "x"},      {"..\\..\\win.ini", "win.ini"}, {"a/b/", nullptr},
        {"..", nullptr},             {".", nullptr},               {"", nullptr},
        {"x/..", nullptr},           {"-rf", nullptr},             {"a\nb", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const auto got = net::SafePictureName(c.in);
        ASSERT_EQ(got.has_value(), c.out != nullptr);
        if (c.out) {
            EXPECT_EQ(*got, c.out);
        }
    }
    // A name of 101 characters is refused.
    EXPECT_FALSE(net::SafePictureName(std::string(101, 'a')));
}

TEST(Tutorials, BrowserAddressesArePlainWebAddresses) {
    net::ServiceConfig config;
    net::Tutorial t;
    t.url = "pictavio.example.org/tutorials/levels.html";
    EXPECT_EQ(net::TutorialBrowserUrl(t, config), "http://pictavio.example.org/tutorials/levels.html");
    t.url = "http://host.example/a?b=1";
    EXPECT_EQ(net::TutorialBrowserUrl(t, config), "http://host.example/a?b=1");
    t.url = "";
    EXPECT_EQ(net::TutorialBrowserUrl(t, config), "http://pictavio.example.org/");
    // Refused: spaces, newlines, other schemes, a leading dash and a user@ part.
    for (const char* bad : {"host/a b", "host/\n--x", "javascript:alert(1)", "-x/y", "file:///etc/passwd",
                            "user@host/x"}) {
        t.url = bad;
        EXPECT_FALSE(net::TutorialBrowserUrl(t, config)) << bad;
    }
}

TEST(Tutorials, PreviewsAreDecodedOnlyWhenSmallAndWhole) {
    const std::vector<uint8_t> jpeg = SmallJpeg(64, 48);
    EXPECT_EQ(net::DecodePreview(jpeg).width(), 64);
    // The same picture claiming to be 60000 x 60000: refused before decoding.
    std::vector<uint8_t> huge = jpeg;
    // Looks for the JPEG baseline frame marker 0xFF 0xC0, starting after the two start bytes.
    // Offsets 5 to 8 from the marker hold the height and width; the bound keeps those writes
    // inside the buffer.
    for (size_t i = 2; i + 9 < huge.size(); ++i) {
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = 0xEA, huge[i + 6] = 0x60, huge[i + 7] = 0xEA, huge[i + 8] = 0x60;
            break;
        }
    }
    EXPECT_TRUE(net::DecodePreview(huge).empty());
    // Truncated data, empty input and a lone start marker all yield an empty image.
    EXPECT_TRUE(net::DecodePreview(std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 2))).empty());
    EXPECT_TRUE(net::DecodePreview({}).empty());
    EXPECT_TRUE(net::DecodePreview({0xFF, 0xD8, 0xFF}).empty());
}
