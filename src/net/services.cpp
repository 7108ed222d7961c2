/*
 * Builds service addresses from the configured host and port, and checks fetched addresses and
 * path settings against them.
 */
#include "net/services.h"

#include <strings.h>

namespace pv::net {

namespace {

std::string HostPort(const ServiceConfig& c) {
    // Port 80 is left out, giving "host"; any other port is written as "host:port".
    return c.port == 80 ? c.host : c.host + ":" + std::to_string(c.port);
}

}  // namespace

std::string ServiceConfig::ServiceUrl(std::string_view path) const { return HostPort(*this) + std::string(path); }

std::string ServiceConfig::PageUrl(std::string_view path) const {
    return "http://" + HostPort(*this) + std::string(path);
}

bool ServiceConfig::AllowsHost(const Url& url) const {
    // The host name is compared ignoring case, while the port must match exactly.
    return url.port == port && url.host.size() == host.size() && strcasecmp(url.host.c_str(), host.c_str()) == 0;
}

bool ValidServicePath(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.size() > 1024) return false;
    for (unsigned char c : path)
        if (c <= 0x20 || c == 0x7f) return false;
    return true;
}

}  // namespace pv::net
