// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fake/FakeClock.h"

namespace platform {

// Keeps virtual time in one mutex-guarded counter, which sleeps and advances add to and Set
// replaces with any value.
int32_t FakeClock::NowMs() {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

void FakeClock::SleepMs(uint32_t ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before time moves, to keep the start: at 100, a sleep of 50 stores {100, 50} and
    // leaves the clock at 150.
    sleeps_.push_back({now_, ms});
    now_ += static_cast<int32_t>(ms);
}

void FakeClock::Advance(uint32_t ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ += static_cast<int32_t>(ms);
}

void FakeClock::Set(int32_t nowMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ = nowMs;
}

std::vector<RecordedSleep> FakeClock::Sleeps() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sleeps_;
}

void FakeClock::ClearSleeps() {
    std::lock_guard<std::mutex> lock(mutex_);
    sleeps_.clear();
}

}  // namespace platform
