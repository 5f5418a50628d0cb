// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/IdleKeeper.h"

#include <chrono>
#include <utility>

namespace platform {

// Drives the output's hooks from one thread. Start stores them before launching it, Keep sleeps on
// the condition variable and calls suspend or resume, and Wake and Stop raise a flag under the
// mutex and notify.
void IdleKeeper::Start(Hooks hooks) {
    hooks_ = std::move(hooks);
    thread_ = std::thread([this] { Keep(); });
}

void IdleKeeper::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // A second Stop, such as the destructor's, finds nothing to join.
    if (thread_.joinable()) thread_.join();
}

void IdleKeeper::Wake() {
    // joinable comes first: before Start the hooks are empty, and calling one would throw.
    if (!thread_.joinable() || !hooks_.suspended()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wakeRequested_ = true;
    }
    wake_.notify_all();
}

void IdleKeeper::Keep() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (hooks_.suspended()) {
            wake_.wait(lock, [this] { return stop_ || wakeRequested_; });
        } else {
            wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_; });
        }
        if (stop_) return;
        if (hooks_.suspended()) {
            wakeRequested_ = false;
            hooks_.resume();
        } else if (hooks_.idle()) {
            hooks_.suspend();
        }
    }
}

}  // namespace platform
