// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/live/RangeTestRun.h"

#include <cmath>

#include "platform/Microphone.h"
#include "trainer/listening/SingingEvaluation.h"

// Gathers pitch frames from the microphone until a voice range can be found in them. Captured
// blocks go to live_, and Update moves the tracked frames into frames_, which Finish evaluates as
// a whole. The step is only a marker: frames are stored without it.
RangeTestRun::RangeTestRun(LiveListening::Clock clock) : live_{std::move(clock)} {}

RangeTestRun::~RangeTestRun() {
    if (open_) platform::Microphone().Close();
}

bool RangeTestRun::Start(const std::string& device, std::string& error) {
    frames_.clear();
    step_ = Step::LowNote;
    live_.Restart();
    open_ = platform::Microphone().Open(
        device,
        [this](const float* samples, size_t count, int64_t position) {
            live_.OnCapture(samples, count, position);
        },
        error);
    return open_;
}

void RangeTestRun::NextStep() {
    if (step_ == Step::LowNote) {
        step_ = Step::HighNote;
    } else if (step_ == Step::HighNote) {
        step_ = Step::Glide;
    }
}

std::optional<double> RangeTestRun::Update() {
    std::optional<double> last;
    for (const TimedFrame& t : live_.TakeFrames()) {
        frames_.push_back(t.frame);
        // The newest frame decides: voiced then unvoiced in one batch gives nothing.
        last = t.frame.hz > 0.0f ? std::optional<double>{KeyOfHz(t.frame.hz)}
                                 : std::nullopt;
    }
    return last;
}

VoiceRange RangeTestRun::Finish() {
    if (open_) {
        platform::Microphone().Close();
        open_ = false;
    }
    // Drain must precede Update, or frames of blocks still queued would be missing from the range.
    live_.Drain();
    Update();
    return FindVoiceRange(frames_);
}
