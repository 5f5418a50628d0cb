// SPDX-License-Identifier: GPL-3.0-or-later
// One delay calibration as the learner starts it: the calibration tones go out through the
// program's wave output, the microphone is recorded meanwhile, and the delay found is reported
// in the view's words. Blocks for about five seconds: run it off the drawing thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/MidiOut.h"
#include "platform/WaveOut.h"
#include "trainer/listening/DelayCalibration.h"

struct CalibrationOutcome {
    enum class Status {
        Measured,      // the tones were heard: delayMs is the new delay
        NotHeard,      // recorded, but the tones were not in it
        NoMicrophone,  // no microphone could be opened
        Silent,        // the microphone delivered nothing within the time allowed
        NoOutput,      // the tones could not be played
    };
    Status status = Status::NotHeard;
    CalibrationResult result;   // what the recording showed (when one was made)
    int delayMs = 0;            // the delay to keep: the measured one, else the previous one
    std::string message;        // one line for the view
    std::string headphonesAdvice;  // one line when the speakers reach the microphone, else empty
};

// The line shown when the speakers reach the microphone loudly enough to be heard under the
// voice (also with an external MIDI output, whose sound nothing can take out again).
const std::string& HeadphonesAdviceText();

// Where the tones are played. The delay that matters is the one of the stream the notes
// sound in: the built-in synthesizer's own when it is the output (the tones are mixed into its
// sound, and it says on its own timeline when they started); otherwise the program's wave
// output, on the terms of its first sample taken (or, when it cannot tell, of the moment it
// was handed over).
class CalibrationPlayer final {
  public:
    // `port`: the open MIDI output port, or null.
    explicit CalibrationPlayer(platform::MidiOutHandle port = nullptr) : port_{port} {}
    ~CalibrationPlayer();
    CalibrationPlayer(const CalibrationPlayer&) = delete;
    CalibrationPlayer& operator=(const CalibrationPlayer&) = delete;

    // Starts playing; false with the reason (the user's words) when no output plays them.
    bool Start(const std::vector<float>& samples, std::string& error);
    // ClockUs at which the first sample went out; 0 while unknown.
    int64_t StartedUs();
    bool ThroughPort() const { return throughPort_; }
    void Stop();

  private:
    platform::MidiOutHandle port_;
    bool throughPort_ = false;
    std::vector<int16_t> pcm_;
    platform::WaveOutHandle wave_ = nullptr;
    platform::WaveHeader header_;
};

class DelayCalibrationRun final {
  public:
    // `previousDelayMs` is kept when the tones are not heard.
    explicit DelayCalibrationRun(int previousDelayMs);

    // Capture thread: the microphone's blocks (mono, 44100 Hz) with the position of their first
    // sample, as the microphone service delivers them. Copies and returns at once.
    void OnCapture(const float* samples, size_t count, int64_t position);

    // Plays the tones through the installed wave output and waits for the recording: at most
    // `microphoneWait` for the microphone's first block, and as long again beyond the tones
    // for the rest. Never waits longer than that, whatever the devices do.
    CalibrationOutcome Run(CalibrationPlayer& player,
                           std::chrono::milliseconds microphoneWait = std::chrono::seconds(2));

  private:
    struct Block {
        int64_t position;
        std::vector<float> samples;
    };
    CalibrationOutcome Finish(CalibrationOutcome::Status status, std::string detail = {});
    // Samples from stream position `from` on, `count` of them (silence where none came).
    std::vector<float> Recorded(int64_t from, size_t count);

    int previousDelayMs_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Block> blocks_;
    int64_t recordedEnd_ = 0;                // one past the newest position received
    std::optional<double> streamStartUs_;    // clock at stream position 0 (earliest estimate)
    CalibrationSignal signal_;
    CalibrationResult result_;
};

// Opens the microphone (by name; empty: the default) for the calibration and closes it after;
// `port` is the trainer's open MIDI output port (null: none open).
CalibrationOutcome CalibrateDelay(const std::string& microphone, int previousDelayMs,
                                  platform::MidiOutHandle port = nullptr,
                                  std::chrono::milliseconds microphoneWait = std::chrono::seconds(2));
