// libFuzzer target: the data store reader over arbitrary bytes held in
// memory. A store must either be refused with one of LoadStore's codes or
// answer every lookup without reading outside the bytes it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/data_store.h"
#include "store_check_word.h"

namespace {

void Exercise(const std::vector<uint8_t>& bytes) {
    const uint8_t* data = bytes.data();
    const size_t size = bytes.size();
    pv::DataStore st = pv::DataStore::OpenStore(bytes.data(), bytes.size());
    const int rc = st.LoadStore();
    if (rc != pv::kStoreOk) {
        if (rc != pv::kStoreCorrupt && rc != pv::kStoreOutOfMemory) abort();
        if (st.GetText("CONTROLTHEMEWINDOW", "UPPERLEFT") || st.FindMember("a")) abort();
        return;
    }
    const pv::StoreHeader& h = st.header();
    if (uint64_t(h.base_offset) + h.data_size != size) abort();

    const std::string tail(reinterpret_cast<const char*>(data) + (size > 16 ? size - 16 : 0),
                           reinterpret_cast<const char*>(data) + size);
    for (const std::string& key : {std::string("CONTROLTHEMEWINDOW:UPPERLEFT"), std::string("TUTORIALS:1:URL"),
                                   std::string("a"), tail}) {
        int guard = 0;
        for (auto v = st.GetText(key); v; v = st.GetNextText(key)) {
            if (++guard > static_cast<int>(h.pair_count)) abort();  // iteration must end
            auto member = st.FindMember(*v);
            if (member) {
                auto got = st.ReadMember(*member);
                if (!got || got->size() != member->size) abort();
            }
        }
    }
    // Arbitrary reads are either refused or exactly as long as asked.
    for (uint32_t pos : {0u, h.data_size / 2, h.data_size, 0xFFFFFFFFu}) {
        for (uint32_t len : {0u, 1u, 4097u, h.data_size, 0xFFFFFFFFu}) {
            auto got = st.ReadMember(pos, len);
            if (got && got->size() != len) abort();
            if (got.has_value() != (uint64_t(pos) + len <= h.data_size)) abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A private copy of exactly `size` bytes, so any over-read hits the
    // sanitizer's redzone.
    std::vector<uint8_t> bytes(data, data + size);
    Exercise(bytes);
    // Again with the check word made right, so the layout checks behind it
    // see the mutated headers and directories too.
    if (FixStoreCheckWord(bytes)) Exercise(bytes);
    return 0;
}
