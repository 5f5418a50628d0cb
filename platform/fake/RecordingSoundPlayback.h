// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Synchronous sound-file playback that plays nothing: it records each path with
// the clock time and, with a FakeClock, moves the clock on by a set duration,
// the time the prompt sound would take.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/WaveOut.h"

namespace platform {

class FakeClock;

struct RecordedSound {
    int32_t timeMs = 0;  // clock time when playback began
    std::string path;
};

class RecordingSoundPlayback final : public SoundPlaybackService {
  public:
    explicit RecordingSoundPlayback(FakeClock* clock = nullptr, uint32_t durationMs = 0)
        : clock_{clock}, durationMs_{durationMs} {}

    void SetDuration(uint32_t ms);
    std::vector<RecordedSound> Played() const;
    void ClearRecords();

    void PlayFileSync(const std::string& path) override;

  private:
    mutable std::mutex mutex_;
    FakeClock* clock_;
    uint32_t durationMs_;
    std::vector<RecordedSound> played_;
};

}  // namespace platform
