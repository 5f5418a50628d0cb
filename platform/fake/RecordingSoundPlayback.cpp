// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fake/RecordingSoundPlayback.h"

#include "platform/Clock.h"
#include "platform/fake/FakeClock.h"

namespace platform {

// Each playback is noted with its start time under the lock, and the optional fake clock is then
// moved on.
void RecordingSoundPlayback::SetDuration(uint32_t ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    durationMs_ = ms;
}

std::vector<RecordedSound> RecordingSoundPlayback::Played() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return played_;
}

void RecordingSoundPlayback::ClearRecords() {
    std::lock_guard<std::mutex> lock(mutex_);
    played_.clear();
}

void RecordingSoundPlayback::PlayFileSync(const std::string& path) {
    uint32_t duration = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        played_.push_back({ClockMs(), path});
        duration = durationMs_;
    }
    // Advanced after the record is made: with that clock installed and a duration of 250, two
    // sounds played from time 0 are recorded at 0 and 250.
    if (clock_) clock_->Advance(duration);
}

}  // namespace platform
