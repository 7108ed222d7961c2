// Shared by the platform tests: the Qt application runs on the test program's
// main thread (started once for the whole program), and an event recorder.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/qt/platform.h"

namespace pvtest {

namespace plat = pv::platform;

// Records the events a handler receives (thread-safe).
class EventLog {
public:
    plat::EventHandler Handler(bool consume = false) {
        return [this, consume](const plat::Event& e) {
            std::lock_guard<std::mutex> lk(mutex_);
            events_.push_back(e);
            return consume;
        };
    }
    std::vector<plat::Event> Events() const {
        std::lock_guard<std::mutex> lk(mutex_);
        return events_;
    }
    std::vector<plat::Event> OfType(plat::EventType t) const {
        std::vector<plat::Event> out;
        for (const auto& e : Events())
            if (e.type == t) out.push_back(e);
        return out;
    }
    std::vector<plat::Event> Notifications(plat::Handle source) const {
        std::vector<plat::Event> out;
        for (const auto& e : Events())
            if (e.type == plat::EventType::Notify && e.source == source) out.push_back(e);
        return out;
    }
    void Clear() {
        std::lock_guard<std::mutex> lk(mutex_);
        events_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<plat::Event> events_;
};

// Lets queued UI work (posted presents, deferred deletes, timers) run.
inline void Pump(int ms = 0) { plat::ProcessUiEvents(ms); }

// A top-level window with a client area of w x h, shown, background bg.
inline plat::Handle MakeWindow(int w, int h, plat::Color bg = plat::Rgb(0, 0, 96), const std::string& title = "Test") {
    plat::WindowSpec s;
    s.width = w;
    s.height = h;
    s.client_size = true;
    s.title = title;
    s.background = bg;
    return plat::CreateWindow(s);
}

}  // namespace pvtest
