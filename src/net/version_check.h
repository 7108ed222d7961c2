// The version check: downloads the version file from the service host and
// tells whether a newer version than this one has been published.
//
// The version file is a data store whose text entry kPublishedVersionKey
// holds the published version number as decimal text. Every failure is
// silent: the check then simply finds nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "net/services.h"

namespace pv::net {

// This program's version number, compared with the published one.
inline constexpr int kProgramVersionNumber = 120;
inline constexpr char kPublishedVersionKey[] = "VERSIONINFO:LATEST";
// The version file is tiny; nothing larger is taken.
inline constexpr size_t kMaxVersionFile = 65536;

struct VersionCheckResult {
    int rc = 1;                // 0 the check ran (whatever it found), 1 no connection
    bool new_version = false;  // a published number above kProgramVersionNumber
    int published = 0;         // 0 when none was read
    HttpError error = HttpError::kNone;
};

// The published number of a version file, or none when the bytes are not a
// store or hold no decimal number (1 .. 2^31 - 1) under the key.
std::optional<int> PublishedVersion(std::vector<uint8_t> body);

// Runs the check on the calling thread.
VersionCheckResult CheckForUpdate(const ServiceConfig& config, const std::atomic<bool>* stop = nullptr);

// The check on a thread of its own, so that a slow or dead server never
// holds up the start. The thread is detached: it keeps its own copy of what
// it needs, so this object may go away (or Stop may be called) while it runs.
class BackgroundVersionCheck {
public:
    BackgroundVersionCheck() = default;
    ~BackgroundVersionCheck() { Stop(); }
    BackgroundVersionCheck(const BackgroundVersionCheck&) = delete;
    BackgroundVersionCheck& operator=(const BackgroundVersionCheck&) = delete;

    // Starts the check; `done` (optional) is called on the check's thread
    // when it has an answer (not after Stop). False when a thread could not
    // be started.
    bool Start(const ServiceConfig& config, std::function<void(const VersionCheckResult&)> done = {});
    bool Finished() const;
    // The result once Finished.
    VersionCheckResult Result() const;
    // Asks the running check to end at its next wait; does not wait for it.
    void Stop();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace pv::net
