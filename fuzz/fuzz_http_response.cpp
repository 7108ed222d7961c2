// libFuzzer target: HTTP responses as the client receives them. The reader
// must end in a definite state for any bytes and any split of them, agree
// with itself across splits, never keep more body than announced and never
// hold more head than its limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/http_client.h"

namespace {

using pv::net::ResponseReader;

ResponseReader Run(const uint8_t* data, size_t size, size_t step, size_t max_body) {
    ResponseReader r(max_body);
    for (size_t i = 0; i < size; i += step) {
        const size_t n = std::min(step, size - i);
        if (r.Feed({data + i, n}) == ResponseReader::State::kFailed) break;
    }
    r.Finish();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the body limit and the size of the pieces.
    const size_t max_body = size_t(data[0] & 0x0F) * 64;
    const size_t step = size_t(data[0] >> 4) + 1;
    std::vector<uint8_t> bytes(data + 1, data + size);

    ResponseReader whole = Run(bytes.data(), bytes.size(), bytes.size() ? bytes.size() : 1, max_body);
    ResponseReader pieces = Run(bytes.data(), bytes.size(), step, max_body);
    if (whole.state() != pieces.state() || whole.error() != pieces.error()) abort();
    if (whole.state() != ResponseReader::State::kDone && whole.state() != ResponseReader::State::kFailed) abort();
    if (whole.state() == ResponseReader::State::kDone) {
        if (whole.head().status != 200 || whole.head().content_length < 0) abort();
        if (whole.body().size() != size_t(whole.head().content_length) || whole.body().size() > max_body) abort();
        if (whole.body() != pieces.body()) abort();
    }
    if (whole.head_text().size() > pv::net::kMaxHeaderBytes) abort();
    if (whole.head().content_type.size() > pv::net::kMaxContentType) abort();

    // The same bytes as a head and as an address.
    const std::string text(bytes.begin(), bytes.end());
    pv::net::ResponseHead head;
    pv::net::ParseResponseHead(text, &head);
    if (auto url = pv::net::SplitUrl(text)) {
        if (!pv::net::ValidHostName(url->host) || url->path.empty() || url->path[0] != '/') abort();
        if (url->port < 1 || url->port > 65535) abort();
        for (unsigned char c : url->path)
            if (c <= 0x20) abort();
    }
    return 0;
}
