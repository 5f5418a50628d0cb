// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/BlockingWait.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "platform/Clock.h"
#include "platform/WaveOut.h"

namespace platform {

// Both waits keep the calling thread and lend it to a callback between short pauses. One counts
// its sleep on the platform clock; the other polls a future in real time while a helper thread
// blocks in playback.
void SleepCalling(uint32_t ms, const std::function<void()>& between, uint32_t periodMs) {
    const int32_t start = ClockMs();
    const uint32_t period = std::max<uint32_t>(1, periodMs);
    uint32_t slept = 0;
    // Measured on the clock too, so that time spent in `between` counts towards the wait.
    auto done = [&] {
        return std::max(slept, static_cast<uint32_t>(ClockMs() - start));
    };
    // With ms 40, period 16 and an instant callback, the slices are 16, 16 and 8, and the callback
    // runs twice.
    while (done() < ms) {
        const uint32_t slice = std::min(period, ms - done());
        Sleep(slice);
        slept += slice;
        if (done() >= ms) break;
        if (between) between();
    }
}

void PlaySoundFileSyncCalling(const std::string& path, const std::function<void()>& between,
                              uint32_t periodMs) {
    if (!between) {
        PlaySoundFileSync(path);
        return;
    }
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread player([&] {
        PlaySoundFileSync(path);
        done.set_value();
    });
    const auto period = std::chrono::milliseconds(std::max<uint32_t>(1, periodMs));
    while (finished.wait_for(period) != std::future_status::ready) between();
    // The helper uses path and done by reference, so it must end before they go out of scope.
    player.join();
}

}  // namespace platform
