/*
 * Keeps settings as typed key/value pairs in an ordered map and stores them in a line-based text
 * file: a header line, then one line per key in key order holding a type letter, the key and the
 * value. Integers are written in decimal, and strings and byte blobs in lowercase hex, so any byte
 * survives the line format. Load reads at most about 4 MiB and hands the text to Parse, which
 * rejects the whole file on any bad line and leaves the store empty. Save creates the folder and
 * writes through WriteFileAtomically, whose final rename puts the new file in place in one step.
 */
#include "platform/sys/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <vector>

#include "platform/sys/paths.h"

namespace pv::platform {

namespace {

// The first line must equal this text exactly, or Parse refuses the file.
constexpr std::string_view kHeader = "pictavio-settings 1";
// A settings file is small; anything far larger is not ours.
constexpr size_t kMaxFileBytes = size_t(4) << 20;

const char kHex[] = "0123456789abcdef";

// Two lowercase digits per byte: a byte of 0x41 gives "41".
std::string ToHex(std::string_view data) {
    std::string out;
    out.reserve(data.size() * 2);
    for (unsigned char c : data) {
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    return out;
}

// Both letter cases are read, though ToHex writes only lowercase.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An odd length fails before out is touched. A bad digit fails partway, leaving out with the bytes
// decoded so far.
bool FromHex(std::string_view hex, std::string* out) {
    if (hex.size() % 2) return false;
    out->clear();
    out->reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(char(hi * 16 + lo));
    }
    return true;
}

// Examples: "settings" gives ".", "/settings" gives "/", and "/a/b" gives "/a".
std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Loops over short writes and retries on EINTR. A write of 0 bytes counts as failure, so the loop
// cannot spin forever.
bool WriteAll(int fd, std::string_view data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace

std::string SettingsStore::DefaultPath() { return ConfigDir() + "/settings"; }

// A key is 1 to 64 letters, digits, "_", "-" or ".", so it never holds a space or newline, which
// the line format splits on.
bool SettingsStore::ValidKey(std::string_view key) {
    if (key.empty() || key.size() > 64) return false;
    for (char c : key) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

// A key stored under another type gives nullopt; values are never converted between types.
std::optional<int64_t> SettingsStore::GetInt(std::string_view key) const {
    auto it = values_.find(key);
    if (it == values_.end() || it->second.type != Type::Int) return std::nullopt;
    return it->second.number;
}

std::optional<std::string> SettingsStore::GetString(std::string_view key) const {
    auto it = values_.find(key);
    if (it == values_.end() || it->second.type != Type::String) return std::nullopt;
    return it->second.bytes;
}

std::optional<std::vector<uint8_t>> SettingsStore::GetBytes(std::string_view key) const {
    auto it = values_.find(key);
    if (it == values_.end() || it->second.type != Type::Bytes) return std::nullopt;
    return std::vector<uint8_t>(it->second.bytes.begin(), it->second.bytes.end());
}

// An invalid key leaves the store unchanged. A valid one replaces any earlier value of that key,
// whatever its type.
bool SettingsStore::SetInt(std::string_view key, int64_t value) {
    if (!ValidKey(key)) return false;
    values_[std::string(key)] = Value{Type::Int, value, {}};
    return true;
}

bool SettingsStore::SetString(std::string_view key, std::string_view value) {
    if (!ValidKey(key)) return false;
    values_[std::string(key)] = Value{Type::String, 0, std::string(value)};
    return true;
}

bool SettingsStore::SetBytes(std::string_view key, const std::vector<uint8_t>& value) {
    if (!ValidKey(key)) return false;
    values_[std::string(key)] = Value{Type::Bytes, 0, std::string(value.begin(), value.end())};
    return true;
}

// The map is ordered, so the same settings always give the same text, sorted by key.
std::string SettingsStore::Serialize() const {
    std::string out(kHeader);
    out += '\n';
    for (const auto& [key, v] : values_) {
        out += char(v.type);
        out += ' ';
        out += key;
        out += ' ';
        if (v.type == Type::Int) out += std::to_string(v.number);
        else out += ToHex(v.bytes);
        out += '\n';
    }
    return out;
}

bool SettingsStore::Parse(std::string_view text) {
    // The store is emptied first and filled only from the side map at the end, so a failed parse
    // leaves it empty rather than half filled.
    values_.clear();
    std::map<std::string, Value, std::less<>> parsed;
    size_t pos = 0;
    bool header = false;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // A last line with no newline rejects the whole text.
        if (end == std::string_view::npos) return false;  // every line ends with a newline
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!header) {
            if (line != kHeader) return false;
            header = true;
            continue;
        }
        // "<type> <key> <value>"
        if (line.size() < 5 || line[1] != ' ') return false;
        const char type = line[0];
        size_t sp = line.find(' ', 2);
        if (sp == std::string_view::npos) return false;
        std::string_view key = line.substr(2, sp - 2);
        std::string_view value = line.substr(sp + 1);
        // A key that appears twice rejects the file.
        if (!ValidKey(key) || parsed.count(key)) return false;
        Value v;
        if (type == 'i') {
            v.type = Type::Int;
            // Accepts plain decimal with an optional "-" only; a "+", blanks, trailing text or a
            // value outside int64 all fail.
            auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), v.number);
            if (ec != std::errc() || p != value.data() + value.size() || value.empty()) return false;
        } else if (type == 's' || type == 'b') {
            v.type = type == 's' ? Type::String : Type::Bytes;
            if (!FromHex(value, &v.bytes)) return false;
        } else {
            return false;
        }
        parsed.emplace(std::string(key), std::move(v));
    }
    // An empty text has no header and is refused.
    if (!header) return false;
    values_ = std::move(parsed);
    return true;
}

bool SettingsStore::Load() {
    // Cleared first, so a missing or unreadable file leaves an empty store and false.
    values_.clear();
    FILE* f = std::fopen(path_.c_str(), "rb");
    if (!f) return false;
    std::string text;
    char buf[8192];
    size_t n;
    bool too_big = false;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        text.append(buf, n);
        // Reading stops once the text passes the limit, and such a file fails as a whole instead
        // of being cut short.
        if (text.size() > kMaxFileBytes) {
            too_big = true;
            break;
        }
    }
    const bool error = std::ferror(f) != 0;
    std::fclose(f);
    if (error || too_big) return false;
    return Parse(text);
}

bool SettingsStore::Save() const {
    if (!EnsureDirectory(DirectoryOf(path_), 0700)) return false;
    return WriteFileAtomically(path_, Serialize());
}

bool WriteFileAtomically(const std::string& path, std::string_view data) {
    // The temporary file sits next to the target, so the rename stays within one file system.
    std::string tmpl = path + ".tmpXXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());  // mode 0600, created exclusively
    if (fd < 0) return false;
    // The data is flushed before the rename, so the name never points at a file whose data is not
    // yet on disk.
    bool ok = WriteAll(fd, data) && ::fsync(fd) == 0;
    // A failing close also counts as a failed write.
    if (::close(fd) != 0) ok = false;
    if (ok && std::rename(name.data(), path.c_str()) != 0) ok = false;
    // On any failure the temporary file is removed and the old file at the path is left as it was.
    if (!ok) {
        ::unlink(name.data());
        return false;
    }
    // Make the rename itself durable.
    int dir = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failing directory flush is ignored; once the rename has succeeded the result is true.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace pv::platform
