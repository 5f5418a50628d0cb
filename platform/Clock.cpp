// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {
namespace {

// Time is read through whichever backend is installed, or through this steady clock when there is
// none. The fallback is built on first use, and its readings count from that moment.
class SteadyClock final : public ClockBackend {
public:
    int32_t NowMs() override {
        auto d = std::chrono::steady_clock::now() - start_;
        return static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    }
    int64_t NowUs() override {
        auto d = std::chrono::steady_clock::now() - start_;
        return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    }
    void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

SteadyClock& RealClock() {
    static SteadyClock clock;
    return clock;
}

std::atomic<ClockBackend*> g_clock{nullptr};

}  // namespace

void InstallClock(ClockBackend* backend) { g_clock.store(backend); }

ClockBackend& Clock() {
    // One load serves both the null test and the dereference, so a concurrent InstallClock cannot
    // slip a null in between them.
    ClockBackend* c = g_clock.load();
    return c ? *c : RealClock();
}

}  // namespace platform
