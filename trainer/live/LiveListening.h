// SPDX-License-Identifier: GPL-3.0-or-later
// Pitch tracking of a live input, off the thread that draws: blocks of samples go in from the
// capture thread, a worker of its own tracks them, and the drawing thread takes the frames, each
// with the clock time at which its last sample was captured.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/FarEndTap.h"
#include "trainer/listening/DelayCalibration.h"
#include "trainer/listening/PitchTracker.h"

class RoomEchoCanceller;

// What the speakers are given, for taking it out of the microphone before tracking: the
// built-in synthesizer's rendered periods, and the way they take to the microphone.
struct EchoReference {
    std::shared_ptr<platform::FarEndTap> tap;
    int sampleRate = PitchTracker::SampleRate;  // the output's; another rate than the
                                                // microphone's leaves the signal as it is
    // As the calibration measured it. Its delay runs from the program-clock time a period was
    // rendered to the time the microphone's stream places its sound. None, or one whose bleed
    // is not worth cancelling (headphones), leaves the microphone as it is.
    std::shared_ptr<const EchoRoom> room;
};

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

    // Called on the tracking thread whenever new frames are ready to be taken, so that a view
    // can draw them at once rather than at its next tick; empty: nobody is told. A call under
    // way has ended when this returns.
    void SetFramesReady(std::function<void()> ready);

    // A new stream (another device, or the same one opened again) starts from position 0.
    void Restart();
    // The clock reading placed at the stream's position 0 (nothing before its first block).
    std::optional<double> StreamStartMs();
    // Processor time the tracking thread has used so far, in seconds (for measurements).
    double WorkerCpuSeconds();

    // From the next block on, the reference's sound is cancelled from the microphone (the
    // output is the built-in synthesizer); nullopt: the microphone is tracked as it comes (an
    // external output, or none). Setting the same tap and room again keeps the canceller.
    void SetEchoReference(std::optional<EchoReference> reference);
    // Whether blocks are to be cancelled (a reference at the microphone's rate, with a room
    // worth cancelling).
    bool EchoCancelling();

    // A further stage between the microphone (after the echo reference's sound is taken out)
    // and the tracker, run on the worker thread: it gets each block with its stream position
    // and appends what the tracker should hear instead. It may hold samples back, but the k-th
    // sample it ever appends must stand for stream sample k. Set before blocks arrive, or
    // after Restart; an empty stage passes the samples through.
    using InputStage =
        std::function<void(const float* samples, size_t count, int64_t position, std::vector<float>& out)>;
    void SetInputStage(InputStage stage);

  private:
    void Work();
    // Worker thread: the block with the reference's sound taken out, on the same positions.
    const std::vector<float>& Cancel(const std::vector<float>& block,
                                     const std::optional<EchoReference>& reference,
                                     double streamStartMs);

    Clock clock_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    struct Block {
        std::vector<float> samples;
        int64_t position = 0;
    };
    std::deque<Block> blocks_;
    std::mutex readyMutex_;  // held while framesReady_ is called
    std::function<void()> framesReady_;
    InputStage stage_;
    std::vector<TimedFrame> ready_;
    bool busy_ = false;
    bool stopping_ = false;
    bool restart_ = false;
    // The clock reading at stream position 0: blocks arrive after their samples were captured,
    // so the earliest estimate over all blocks is the nearest one.
    std::optional<double> streamStartMs_;
    std::optional<EchoReference> echo_;  // guarded; the worker takes a copy per block
    // Worker thread only.
    std::unique_ptr<RoomEchoCanceller> canceller_;
    std::shared_ptr<platform::FarEndTap> cancellerTap_;
    std::shared_ptr<const EchoRoom> cancellerRoom_;
    std::optional<int64_t> farOffset_;  // canceller's near position minus output frame
    int64_t nearPosition_ = 0;  // microphone samples taken since the stream started
    int64_t nearBase_ = 0;      // nearPosition_ when the canceller started
    int64_t delivered_ = 0;     // cleaned samples the canceller has handed on
    int64_t heardPosition_ = 0;  // stream position of the next sample handed to the tracker
    platform::FarEndBlock farBlock_;
    std::vector<float> cleaned_;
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
