// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fake/FakeWindowHost.h"

#include "platform/Clock.h"

namespace platform {

// Simulates window timers in clock time: SetTimer stores when a timer is first due, NextTick tells
// the test, and TickDelivered moves the due time on.
std::optional<int32_t> FakeWindowHost::NextTick(unsigned id) const {
    auto it = timers_.find(id);
    if (it == timers_.end()) return std::nullopt;
    return it->second.nextTickMs;
}

void FakeWindowHost::TickDelivered(unsigned id) {
    auto it = timers_.find(id);
    // Counts from the due time, not the present clock, so late delivery adds no drift: set at 0
    // with period 50, ticks fall due at 50, 100, 150.
    if (it != timers_.end()) it->second.nextTickMs += static_cast<int32_t>(it->second.periodMs);
}

bool FakeWindowHost::SetTimer(unsigned id, unsigned periodMs) {
    const int32_t now = ClockMs();
    timerCalls_.push_back({now, true, id, periodMs});
    timers_[id] = {periodMs, now + static_cast<int32_t>(periodMs)};
    return true;
}

bool FakeWindowHost::KillTimer(unsigned id) {
    timerCalls_.push_back({ClockMs(), false, id, 0});
    return timers_.erase(id) != 0;
}

void FakeWindowHost::ShowEditText(const std::string& text) {
    editText_ = text;
    ++showCount_;
}

}  // namespace platform
