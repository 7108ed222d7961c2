// Where the program's online services live: the service host and port, the
// paths of the version file and the tutorial list, and the web pages the
// Help menu and the start screen open. The editor keeps them with its
// settings; these are the defaults.
#pragma once

#include <string>
#include <string_view>

#include "net/http_client.h"

namespace pv::net {

inline constexpr char kDefaultServiceHost[] = "pictavio.example.org";
inline constexpr int kDefaultServicePort = 80;
inline constexpr char kDefaultVersionPath[] = "/versioninfo.pgr";
inline constexpr char kDefaultTutorialPath[] = "/tutorial.pgr";
inline constexpr char kDefaultUpdatePage[] = "/update.html";
inline constexpr char kDefaultHomePage[] = "/";

struct ServiceConfig {
    std::string host = kDefaultServiceHost;
    int port = kDefaultServicePort;
    std::string version_path = kDefaultVersionPath;
    std::string tutorial_path = kDefaultTutorialPath;
    std::string update_page = kDefaultUpdatePage;
    std::string home_page = kDefaultHomePage;
    HttpTimeouts timeouts;

    // "host[:port]/path" for a path on the service host (what HttpRequest takes).
    std::string ServiceUrl(std::string_view path) const;
    // "http://host[:port]/path" for the browser.
    std::string PageUrl(std::string_view path) const;
    // True when an address fetched from a downloaded list names the service
    // host and port (the only place the program downloads from).
    bool AllowsHost(const Url& url) const;
};

// A path setting is taken when it starts with "/" and holds no blanks or
// control characters; a host setting when ValidHostName takes it.
bool ValidServicePath(std::string_view path);

}  // namespace pv::net
