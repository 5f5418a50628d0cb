// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A virtual millisecond clock for tests: NowMs returns virtual time, SleepMs
// moves it on at once and remembers the sleep, Advance moves it on silently
// (used by the sound fakes to stand for the time a sound takes).
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/Clock.h"

namespace platform {

struct RecordedSleep {
    int32_t atMs = 0;  // virtual time when the sleep began
    uint32_t ms = 0;
};

class FakeClock final : public ClockBackend {
  public:
    explicit FakeClock(int32_t startMs = 0) : now_{startMs} {}

    int32_t NowMs() override;
    void SleepMs(uint32_t ms) override;

    void Advance(uint32_t ms);
    void Set(int32_t nowMs);

    std::vector<RecordedSleep> Sleeps() const;
    void ClearSleeps();

  private:
    mutable std::mutex mutex_;
    int32_t now_;
    std::vector<RecordedSleep> sleeps_;
};

}  // namespace platform
