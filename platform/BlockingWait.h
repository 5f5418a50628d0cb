// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Blocking waits that let the waiting thread do one small thing every few milliseconds (draw
// one view) while it waits, and nothing else: no event loop runs, so the window handles no
// input and no timer before the wait is over.
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

inline constexpr uint32_t kWaitCallPeriodMs = 16;

// Sleeps `ms` on the platform clock, in slices of at most `periodMs`, calling `between` after
// each slice that does not end the wait. The total sleep is exactly `ms` on the clock.
void SleepCalling(uint32_t ms, const std::function<void()>& between,
                  uint32_t periodMs = kWaitCallPeriodMs);

// Plays a sound file synchronously (PlaySoundFileSync) on a helper thread while this thread
// calls `between` about every `periodMs` of real time; returns when the sound has been played.
void PlaySoundFileSyncCalling(const std::string& path, const std::function<void()>& between,
                              uint32_t periodMs = kWaitCallPeriodMs);

}  // namespace platform
