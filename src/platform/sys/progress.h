// Progress reporting for long operations. Texts end in "Please Wait." and the
// percentage is whole; Progress only forwards a value when it changes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace pv::inline sys {

using ProgressFn = std::function<void(int percent, const std::string& message)>;

class Progress {
public:
    Progress(ProgressFn fn, std::string message) : fn_(std::move(fn)), message_(std::move(message)) {}
    // done of total units finished; total 0 or 1 counts as complete at once.
    void Update(uint64_t done, uint64_t total) {
        if (!fn_) return;
        int pct = total <= 1 ? 100 : int(done >= total - 1 ? 100 : done * 100 / (total - 1));
        if (pct != last_) {
            last_ = pct;
            fn_(pct, message_);
        }
    }
    explicit operator bool() const { return bool(fn_); }

private:
    ProgressFn fn_;
    std::string message_;
    int last_ = -1;
};

}  // namespace pv::sys
