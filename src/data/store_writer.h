// Builds data stores in the format DataStore reads (see data_store.h): used
// by the store packer at build time and by tests that need a store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pv::inline data {

class StoreWriter {
public:
    // A member NAME holding `bytes` as they are. A name may not hold a zero
    // byte (std::invalid_argument); FindMember finds the first member added
    // under a name.
    void AddMember(std::string name, std::vector<uint8_t> bytes);
    // A text pair; pairs keep the order they were added in, and several may
    // share a key. Neither text may hold a zero byte (std::invalid_argument).
    void AddText(std::string key, std::string value);

    bool HasMember(const std::string& name) const;
    size_t member_count() const { return members_.size(); }
    size_t text_count() const { return texts_.size(); }

    // The complete store: check word, header, directories, name pool (every
    // entry scrambled by itself as well) and the scrambled member data.
    // Throws std::length_error when the store would not fit in 4 GiB.
    std::vector<uint8_t> Build() const;

private:
    struct Member {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    struct Text {
        std::string key;
        std::string value;
    };
    std::vector<Member> members_;
    std::vector<Text> texts_;
};

}  // namespace pv::data
