// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// When each note really started: the output frame at which a port began a note's
// sound, and the mapping of that port's output frames onto the program clock.
// Written by the port's audio thread, read by anyone (a listening view aligns the
// learner's voice with these starts); no Qt, no sound library.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace platform {

// A straight line from an output stream's frames to the program clock (ClockUs):
// frame `frame` is placed at `clockUs`, each further frame `usPerFrame` later.
struct FrameClock {
    int64_t frame = 0;
    int64_t clockUs = 0;
    double usPerFrame = 0;  // 0: nothing known yet

    bool Known() const { return usPerFrame > 0; }
    int64_t ClockUsAt(int64_t f) const;
    // The frame placed nearest to clock time t (Known() only).
    int64_t FrameAt(int64_t t) const;
};

struct NoteOnset {
    uint64_t sequence = 0;   // 1, 2, 3 … in the order the notes started
    int key = 0;             // MIDI key
    int channel = 0;         // 0-based
    int32_t dueMs = 0;       // program clock: when the note was due
    int64_t targetUs = 0;    // program clock: the due time plus the port's fixed delay
    int64_t startFrame = 0;  // the output frame at which its sound starts
    int64_t startUs = 0;     // that frame on the program clock, by the timeline at the time
};

class NoteOnsetLog final {
  public:
    // Keeps the newest `capacity` onsets; older ones are dropped.
    explicit NoteOnsetLog(size_t capacity = 4096);

    void Add(NoteOnset onset);  // numbers it; the caller's sequence is ignored
    void SetTimeline(const FrameClock& timeline);
    void SetSampleRate(int rate);

    // The onsets numbered after `sequence` that are still kept, oldest first.
    std::vector<NoteOnset> Since(uint64_t sequence) const;
    uint64_t LastSequence() const;
    FrameClock Timeline() const;
    int SampleRate() const;

  private:
    mutable std::mutex mutex_;
    std::vector<NoteOnset> ring_;
    size_t capacity_;
    uint64_t last_ = 0;
    FrameClock timeline_;
    int sampleRate_ = 0;
};

// Ties an output stream to the program clock. Each audio callback reports the
// first frame of the period it renders and the clock reading at that moment;
// a least-squares line through the recent reports gives the mapping, so a
// sound card running a little fast or slow against the program clock never
// builds up an offset. A report far off the line (the stream was paused or
// stalled) starts the line afresh.
class StreamTimeline final {
  public:
    static constexpr int kWindow = 256;            // reports fitted (about 3 s of 512-frame periods)
    static constexpr int kMinForSlope = 8;         // fewer: the last known rate, earliest offset
    static constexpr int64_t kRestartUs = 50'000;  // off the line by more: start afresh

    explicit StreamTimeline(int sampleRate);

    // One callback: `frame` is the first frame of the period about to be rendered.
    FrameClock Observe(int64_t frame, int64_t clockUs);
    FrameClock Current() const { return current_; }
    int Restarts() const { return restarts_; }
    // Forgets the reports so far (the next one starts the line afresh); the rate is kept.
    void Restart();

  private:
    FrameClock Fit() const;

    double nominalUsPerFrame_;
    double knownUsPerFrame_;  // the last fitted rate: a restarted stream keeps its pace
    int64_t frames_[kWindow]{};
    int64_t clocks_[kWindow]{};
    int count_ = 0;
    int next_ = 0;
    int restarts_ = 0;
    FrameClock current_;
};

}  // namespace platform
