// pack_store: packs the program's data stores at build time.
//
//   pack_store OUTPUT [MANIFEST...]
//       Reads the manifests in order and writes one store to OUTPUT (through a
//       temporary file, so a failed run leaves no half-written store).
//   pack_store --show STORE KEY...
//       Prints each key's text and, when the text names a member that loads,
//       the member's loaded size: a check of a packed store.
//
// Manifest lines ('#' starts a comment line; blank lines are skipped; file
// paths are relative to the manifest's folder):
//   member NAME FILE        member NAME holding FILE's bytes as they are
//   compressed NAME FILE    member NAME holding FILE's bytes pair-substitution packed
//   text KEY VALUE          a text pair; VALUE is the rest of the line after the
//                           blanks that follow KEY; "\n" in it stands for a line feed
// Errors name the manifest and line and end the run with status 1.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/data_store.h"
#include "data/named_data.h"
#include "data/pair_codec.h"
#include "data/store_writer.h"

namespace fs = std::filesystem;

namespace {

struct PackError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::optional<std::vector<uint8_t>> ReadFile(const fs::path& path, std::string& why) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        why = "is a folder";
        return std::nullopt;
    }
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (f.bad()) {
        why = "read error";
        return std::nullopt;
    }
    return bytes;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Splits off the next blank-separated word of `rest`.
std::string NextWord(std::string_view& rest) {
    size_t i = 0;
    while (i < rest.size() && IsBlank(rest[i])) ++i;
    size_t j = i;
    while (j < rest.size() && !IsBlank(rest[j])) ++j;
    std::string word(rest.substr(i, j - i));
    rest.remove_prefix(j);
    return word;
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string Unescape(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += value[i];
        }
    }
    return out;
}

class Packer {
public:
    void ReadManifest(const fs::path& manifest) {
        std::string why;
        const auto bytes = ReadFile(manifest, why);
        if (!bytes) throw PackError(manifest.string() + ": cannot read manifest: " + why);
        const fs::path folder = manifest.parent_path();
        const std::string text(bytes->begin(), bytes->end());
        size_t at = 0;
        for (int line_no = 1; at < text.size() || line_no == 1; ++line_no) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            std::string_view line(text.data() + at, end - at);
            at = end + 1;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            const std::string where = manifest.string() + ":" + std::to_string(line_no) + ": ";
            try {
                Entry(line, folder);
            } catch (const std::exception& e) {
                throw PackError(where + e.what());
            }
            if (end >= text.size()) break;
        }
    }

    std::vector<uint8_t> Build() const { return writer_.Build(); }
    const std::vector<std::pair<std::string, std::vector<uint8_t>>>& packed() const { return packed_; }

private:
    void Entry(std::string_view line, const fs::path& folder) {
        if (line.find('\0') != std::string_view::npos) throw PackError("line holds a zero byte");
        std::string_view rest = line;
        const std::string keyword = NextWord(rest);
        if (keyword.empty() || keyword[0] == '#') return;
        if (keyword == "text") {
            const std::string key = NextWord(rest);
            if (key.empty()) throw PackError("text entry without a key");
            while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
            writer_.AddText(key, Unescape(rest));
            return;
        }
        if (keyword != "member" && keyword != "compressed")
            throw PackError("unknown entry '" + keyword + "' (expected member, compressed or text)");
        const std::string name = NextWord(rest);
        const std::string_view file = TrimBlanks(rest);
        if (name.empty() || file.empty()) throw PackError(keyword + " entry needs a NAME and a FILE");
        if (writer_.HasMember(name)) throw PackError("member '" + name + "' is already in the store");
        const fs::path path = folder / fs::path(std::string(file));
        std::string why;
        auto bytes = ReadFile(path, why);
        if (!bytes) throw PackError("cannot read '" + path.string() + "': " + why);
        if (keyword == "compressed") {
            std::vector<uint8_t> packed = pv::CompressPairCodes(*bytes);
            // A packed member must not look like a plain bitmap to the reader.
            if (packed.size() >= 2 && packed[0] == 'B' && packed[1] == 'M')
                throw PackError("packed form of '" + path.string() + "' starts with \"BM\"");
            std::string error;
            const auto back = pv::ExpandPairCodes(packed, &error);
            if (!back || *back != *bytes) throw PackError("packing '" + path.string() + "' does not round-trip");
            packed_.push_back({name, *bytes});
            bytes = std::move(packed);
        }
        writer_.AddMember(name, std::move(*bytes));
    }

    pv::StoreWriter writer_;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> packed_;  // name, original bytes
};

void WriteAtomically(const fs::path& out, const std::vector<uint8_t>& bytes) {
    std::error_code ec;
    if (out.has_parent_path()) fs::create_directories(out.parent_path(), ec);
    const fs::path tmp = out.string() + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f) throw PackError(tmp.string() + ": cannot create: " + std::strerror(errno));
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        f.close();
        if (!f) {
            fs::remove(tmp, ec);
            throw PackError(tmp.string() + ": write failed");
        }
    }
    fs::rename(tmp, out, ec);
    if (ec) {
        fs::remove(tmp, ec);
        throw PackError(out.string() + ": cannot replace: " + ec.message());
    }
}

int Pack(const fs::path& out, const std::vector<fs::path>& manifests) {
    Packer packer;
    for (const auto& m : manifests) packer.ReadManifest(m);
    const std::vector<uint8_t> store = packer.Build();

    // The store must read back: every packed member expands to its source.
    pv::DataStore check = pv::DataStore::OpenStore(store.data(), store.size());
    if (check.LoadStore() != pv::kStoreOk) throw PackError(out.string() + ": the packed store does not load");
    for (const auto& [name, original] : packer.packed()) {
        const auto member = check.FindMember(name);
        const auto bytes = member ? check.ReadMember(*member) : std::nullopt;
        const auto expanded = bytes ? pv::ExpandPairCodes(*bytes) : std::nullopt;
        if (!expanded || *expanded != original) throw PackError(out.string() + ": member '" + name + "' reads back wrong");
    }
    WriteAtomically(out, store);
    return 0;
}

int Show(const fs::path& path, int argc, char** argv) {
    pv::DataStore st = pv::DataStore::OpenStore(path.string());
    const int rc = st.LoadStore();
    if (rc != pv::kStoreOk) {
        std::cerr << "pack_store: " << path.string() << ": store does not load (code " << rc << ")\n";
        return 1;
    }
    std::cout << "members " << st.header().member_count << ", texts " << st.header().pair_count << "\n";
    int missing = 0;
    for (int i = 0; i < argc; ++i) {
        const auto text = st.GetText(argv[i]);
        if (!text) {
            std::cout << argv[i] << " missing\n";
            ++missing;
            continue;
        }
        std::cout << argv[i] << " = " << *text;
        if (st.FindMember(*text)) {
            const auto data = pv::LoadNamedData(st, argv[i]);
            if (data)
                std::cout << " (" << data->size() << " bytes)";
            else
                std::cout << " (member does not load)";
        }
        std::cout << "\n";
    }
    return missing ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "--show") {
        if (argc < 3) {
            std::cerr << "usage: pack_store --show STORE KEY...\n";
            return 2;
        }
        return Show(argv[2], argc - 3, argv + 3);
    }
    if (argc < 2 || argv[1][0] == '-') {
        std::cerr << "usage: pack_store OUTPUT [MANIFEST...]\n       pack_store --show STORE KEY...\n";
        return 2;
    }
    try {
        std::vector<fs::path> manifests(argv + 2, argv + argc);
        return Pack(argv[1], manifests);
    } catch (const std::exception& e) {
        std::cerr << "pack_store: " << e.what() << "\n";
        return 1;
    }
}
