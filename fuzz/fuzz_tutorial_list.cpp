// libFuzzer target: downloaded tutorial lists. Any bytes must be refused or
// give records whose texts keep their limits and whose picture names are
// plain names; news texts and preview pictures are read without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/data_store.h"
#include "store_check_word.h"
#include "net/tutorials.h"

namespace {

void Exercise(std::vector<uint8_t> bytes) {
    pv::net::TutorialList list;
    const int rc = pv::net::ParseTutorialList(bytes, "/nonexistent-cache", &list);
    if (rc != pv::net::kTutorialsOk) {
        if (rc != pv::net::kTutorialsCorrupt && rc != pv::net::kTutorialsNone) abort();
        if (!list.items.empty()) abort();
        return;
    }
    if (list.items.empty() || list.items.size() > size_t(pv::net::kMaxTutorials) || !list.store) abort();
    pv::net::ServiceConfig config;
    for (pv::net::Tutorial& t : list.items) {
        if (t.list_title.size() > pv::net::kMaxTutorialText || t.title.size() > pv::net::kMaxTutorialText) abort();
        if (!t.graphic_name.empty()) {
            if (t.graphic_name == "." || t.graphic_name == ".." ||
                t.graphic_name.find_first_of("/\\") != std::string::npos)
                abort();
            if (t.picture_path != "/nonexistent-cache/" + t.graphic_name) abort();
        }
        if (auto url = pv::net::TutorialBrowserUrl(t, config)) {
            if (url->rfind("http://", 0) != 0) abort();
            for (unsigned char c : *url)
                if (c <= 0x20) abort();
        }
        if (!t.news_file.empty()) {
            if (auto m = list.store->FindMember(t.news_file)) {
                if (auto b = list.store->ReadMember(*m)) {
                    pv::net::FormatNewsText(std::string_view(reinterpret_cast<const char*>(b->data()), b->size()));
                    pv::net::DecodePreview(*b);
                }
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    Exercise(bytes);
    // Again with the check word made right, so the records behind it are reached.
    if (FixStoreCheckWord(bytes)) Exercise(bytes);
    return 0;
}
