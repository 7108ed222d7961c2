/*
 * Downloads the version file over HTTP, reads the decimal number stored under kPublishedVersionKey
 * and compares it with kProgramVersionNumber, either on the calling thread (CheckForUpdate) or on
 * a detached thread (BackgroundVersionCheck). The background thread and the object share one heap
 * block through a shared_ptr that the thread's lambda also holds, so the block outlives whichever
 * side ends first. That block carries the stop flag, the finished flag and the mutex-guarded
 * result. Start asks any earlier run to stop before it creates a fresh block.
 */
#include "net/version_check.h"

#include <mutex>

#include "data/data_store.h"
#include "platform/sys/thread.h"

namespace pv::net {

std::optional<int> PublishedVersion(std::vector<uint8_t> body) {
    DataStore store = DataStore::OpenStore(std::move(body));
    if (store.LoadStore() != kStoreOk) return std::nullopt;
    const std::optional<std::string> text = store.GetText(kPublishedVersionKey);
    // At most 9 digits keeps v below 10^9, so the loop cannot overflow an int; for example "120"
    // gives ((1*10)+2)*10+0 = 120.
    if (!text || text->empty() || text->size() > 9) return std::nullopt;
    int v = 0;
    for (char c : *text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    // "0", "00" and similar texts end here, so a published number is always at least 1.
    if (v < 1) return std::nullopt;
    return v;
}

VersionCheckResult CheckForUpdate(const ServiceConfig& config, const std::atomic<bool>* stop) {
    VersionCheckResult r;
    HttpRequest request;
    request.SetTimeouts(config.timeouts);
    request.SetMaxBody(kMaxVersionFile);
    request.SetStopFlag(stop);
    if (!ValidServicePath(config.version_path) || !request.SetUrl(config.ServiceUrl(config.version_path), config.port)) {
        r.error = HttpError::kBadUrl;
        return r;
    }
    r.error = request.Download();
    // A connection that could not be made is the one failure the caller hears of.
    if (r.error == HttpError::kBadUrl || r.error == HttpError::kResolve || r.error == HttpError::kConnect) return r;
    // Every outcome past the connection counts as a check that ran, including timeouts and HTTP
    // errors; they leave published at 0 and new_version false.
    r.rc = 0;
    if (r.error != HttpError::kNone) return r;
    if (auto v = PublishedVersion(request.TakeBody())) {
        r.published = *v;
        r.new_version = *v > kProgramVersionNumber;
    }
    return r;
}

struct BackgroundVersionCheck::Shared {
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    mutable std::mutex mutex;
    VersionCheckResult result;
};

bool BackgroundVersionCheck::Start(const ServiceConfig& config, std::function<void(const VersionCheckResult&)> done) {
    Stop();
    // Each run gets its own block, so a stopped earlier thread only ever writes into the block it
    // captured.
    auto shared = std::make_shared<Shared>();
    const bool started = platform::StartDetachedThread(
        [shared, config, done = std::move(done)] {
            const VersionCheckResult r = CheckForUpdate(config, &shared->stop);
            {
                std::lock_guard<std::mutex> lock(shared->mutex);
                shared->result = r;
            }
            shared->finished.store(true);
            // The result is stored and finished is set even after Stop; only the callback is
            // skipped.
            if (done && !shared->stop.load()) done(r);
        },
        256 * 1024);
    if (!started) return false;
    // shared_ changes only once the thread exists, so a failed Start leaves Finished and Result
    // reporting the earlier run.
    shared_ = std::move(shared);
    return true;
}

bool BackgroundVersionCheck::Finished() const { return shared_ && shared_->finished.load(); }

VersionCheckResult BackgroundVersionCheck::Result() const {
    if (!shared_) return {};
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->result;
}

void BackgroundVersionCheck::Stop() {
    // The stop flag reaches the download through CheckForUpdate's request, and Finished can still
    // turn true afterwards.
    if (shared_) shared_->stop.store(true);
}

}  // namespace pv::net
