// SPDX-License-Identifier: GPL-3.0-or-later
// One voice range test as the learner sings it: the microphone is tracked while they hold a
// low note, hold a high note and glide from low to high; the range is found from all of it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "trainer/listening/PitchTracker.h"
#include "trainer/listening/VoiceRange.h"
#include "trainer/live/LiveListening.h"

class RangeTestRun final {
  public:
    enum class Step { LowNote, HighNote, Glide };

    explicit RangeTestRun(LiveListening::Clock clock);
    ~RangeTestRun();  // the microphone is closed
    RangeTestRun(const RangeTestRun&) = delete;
    RangeTestRun& operator=(const RangeTestRun&) = delete;

    // Opens the microphone (empty: the system's default) at the first step; false with the
    // reason in the user's words.
    bool Start(const std::string& device, std::string& error);
    Step CurrentStep() const { return step_; }
    // On to the next step (the glide is the last).
    void NextStep();
    // Drawing thread: takes what was tracked since the last call; the pitch heard last, as a
    // fractional MIDI key, or nothing while no voice is heard.
    std::optional<double> Update();
    // Closes the microphone and finds the range in everything sung.
    VoiceRange Finish();
    // Waits until every block captured so far has been tracked (for tests).
    void Drain() { live_.Drain(); }

  private:
    LiveListening live_;
    std::vector<PitchFrame> frames_;
    Step step_ = Step::LowNote;
    bool open_ = false;
};
