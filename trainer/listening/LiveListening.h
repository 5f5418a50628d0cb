// SPDX-License-Identifier: GPL-3.0-or-later
// Pitch tracking of a live input, off the thread that draws: blocks of samples go in from the
// capture thread, a worker of its own tracks them, and the drawing thread takes the frames, each
// with the clock time at which its last sample was captured.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "trainer/listening/PitchTracker.h"

struct TimedFrame {
    PitchFrame frame;  // time on the stream: ms from its first sample
    double clockMs = 0.0;  // the clock reading at which the frame's last sample was captured
};

class LiveListening final {
  public:
    using Clock = std::function<int32_t()>;

    // `clock` reads the millisecond clock that playback runs on.
    explicit LiveListening(Clock clock);
    ~LiveListening();
    LiveListening(const LiveListening&) = delete;
    LiveListening& operator=(const LiveListening&) = delete;

    // Capture thread: one block of mono samples at PitchTracker::SampleRate and the stream
    // position of its first sample. Copies and returns at once.
    void OnCapture(const float* samples, size_t count, int64_t position);

    // Drawing thread: the frames tracked since the last call, in time order.
    std::vector<TimedFrame> TakeFrames();

    // Waits until every block handed in so far has been tracked.
    void Drain();

    // A new stream (another device, or the same one opened again) starts from position 0.
    void Restart();
    // The clock reading placed at the stream's position 0 (nothing before its first block).
    std::optional<double> StreamStartMs();
    // Processor time the tracking thread has used so far, in seconds (for measurements).
    double WorkerCpuSeconds();

    // A stage between the microphone and the tracker, run on the worker thread: it gets each
    // block with its stream position and appends what the tracker should hear instead (a stage
    // that removes the program's own sound from the microphone). It may hold samples back, but
    // the k-th sample it ever appends must stand for stream sample k. Set before blocks arrive,
    // or after Restart; an empty stage passes the microphone through.
    using InputStage =
        std::function<void(const float* samples, size_t count, int64_t position, std::vector<float>& out)>;
    void SetInputStage(InputStage stage);

  private:
    void Work();

    Clock clock_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    struct Block {
        std::vector<float> samples;
        int64_t position = 0;
    };
    std::deque<Block> blocks_;
    InputStage stage_;
    std::vector<TimedFrame> ready_;
    bool busy_ = false;
    bool stopping_ = false;
    bool restart_ = false;
    // The clock reading at stream position 0: blocks arrive after their samples were captured,
    // so the earliest estimate over all blocks is the nearest one.
    std::optional<double> streamStartMs_;
    std::thread worker_;
};

// List time as a function of the clock, from the moments playback started (or went on) and
// stopped: what the live view needs to put a sound captured at some clock time onto the list's
// timeline. Outside a playing stretch there is no list time.
class PlaybackTimeline final {
  public:
    // Playback runs from clock time `clockMs` on, at list time `listMs` there.
    void Start(int32_t clockMs, int32_t listMs);
    void Stop(int32_t clockMs);
    void Clear() { stretches_.clear(); }
    std::optional<double> ListTimeAt(double clockMs) const;
    // The same, and for up to `graceMs` after a stop the list time as if playback had gone on:
    // a voice answers the sound late, so what is sung just after a stop still belongs to it.
    std::optional<double> ListTimeFollowing(double clockMs, double graceMs) const;
    bool Empty() const { return stretches_.empty(); }

  private:
    struct Stretch {
        double clockStart;
        double listStart;
        std::optional<double> clockEnd;
    };
    std::vector<Stretch> stretches_;
};
