// A small typed key/value store for the user's settings, kept in one file
// under the configuration folder (~/.config/pictavio/settings unless
// $XDG_CONFIG_HOME says otherwise).
//
// Values are 64-bit integers, texts and byte strings. The file is text:
//
//     pictavio-settings 1
//     i undo_depth 10
//     s version 322e30            (texts and bytes are written as hex)
//     b popup_flags 4141...
//
// Save writes a temporary file beside the target, flushes it to disk and
// renames it over the target, so a crash leaves either the old or the new
// file, never half of one. Load refuses a file that is not exactly in this
// form (a damaged or foreign file): the store is then empty and every reader
// falls back to its defaults.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pv::platform {

class SettingsStore {
public:
    // The store of the given file.
    explicit SettingsStore(std::string path) : path_(std::move(path)) {}
    // ConfigDir() + "/settings".
    static std::string DefaultPath();

    const std::string& path() const { return path_; }

    // Reads the file. False when it is missing, unreadable or damaged; the
    // store is empty then.
    bool Load();
    // Writes every value (creating the folder, mode 0700). False on any
    // failure; the previous file is then untouched.
    bool Save() const;

    // Keys are 1..64 characters of letters, digits, '_', '-' and '.'; setting
    // any other key does nothing and returns false.
    static bool ValidKey(std::string_view key);

    std::optional<int64_t> GetInt(std::string_view key) const;
    std::optional<std::string> GetString(std::string_view key) const;
    std::optional<std::vector<uint8_t>> GetBytes(std::string_view key) const;
    bool SetInt(std::string_view key, int64_t value);
    bool SetString(std::string_view key, std::string_view value);
    bool SetBytes(std::string_view key, const std::vector<uint8_t>& value);
    bool Has(std::string_view key) const { return values_.count(std::string(key)) != 0; }
    void Remove(std::string_view key) { values_.erase(std::string(key)); }
    void Clear() { values_.clear(); }
    size_t size() const { return values_.size(); }

    // The file's text for the current values (what Save writes).
    std::string Serialize() const;
    // Replaces the values with those of a file's text; false (and empty) when
    // the text is damaged.
    bool Parse(std::string_view text);

private:
    enum class Type : char { Int = 'i', String = 's', Bytes = 'b' };
    struct Value {
        Type type = Type::Int;
        int64_t number = 0;
        std::string bytes;  // texts and byte strings
    };
    std::string path_;
    std::map<std::string, Value, std::less<>> values_;
};

// Writes data to path through a temporary file in the same folder, flushed
// and renamed over the target (mode 0600). False on any failure; the
// temporary file is removed then.
bool WriteFileAtomically(const std::string& path, std::string_view data);

}  // namespace pv::platform
