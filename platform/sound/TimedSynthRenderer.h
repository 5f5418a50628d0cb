// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Renders a FluidSynth synthesizer period by period and starts timed messages at
// their sample position: the program-clock time a message is due, plus one fixed
// delay, is turned into an output frame through the stream's timeline; the period
// is rendered up to that frame, the message applied, then the rest. FluidSynth
// starts what it is told at its next 64-frame block, so a message lands on the
// block boundary nearest its frame. No SDL here: the audio callback (or a test)
// passes in the buffer and the clock reading.
#include <fluidsynth.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/NoteOnsets.h"
#include "platform/sound/ShortMessage.h"

namespace platform {

// Applies a decoded channel message to the synthesizer at once.
void ApplyChannelMessage(fluid_synth_t* synth, const ChannelMessage& message);

class TimedSynthRenderer final {
  public:
    static constexpr int kBlockFrames = 64;  // FluidSynth's block: events start at its edges

    TimedSynthRenderer(fluid_synth_t* synth, int sampleRate, int32_t delayMs,
                       size_t capacity = 4096);

    // Owner thread: the message is to sound at dueMs + the delay. False when it is no
    // valid channel message (nothing queued) or the queue is full (the caller sends it
    // at once instead).
    enum class Queued { Yes, Invalid, Full };
    Queued Queue(uint32_t message, int32_t dueMs);
    bool HasPending() const;
    // Owner thread: a note-on was just handed to the synthesizer directly (at callUs on the
    // program clock). It sounds from the next period rendered, and is logged from there.
    void NotePlayedAtOnce(const ChannelMessage& message, int64_t callUs);

    // A new output stream starts (the first, or one opened again after the idle close). A
    // sound server asks a new stream for several periods at once until its buffer holds its
    // steady latency; sound rendered in that rush would be heard sooner after its callback
    // than later sound. So until the callbacks come paced, the periods are rendered without
    // starting any timed message, and the frame-to-clock line starts afresh from the first
    // paced one: every note keeps the same delay from its due time, the first included.
    // A callback two periods later than the line expects (the stream ran dry) is taken the
    // same way. Callbacks that come right after one another serve one request of the server
    // and are one report of the line, which runs through the middle of the request's frames;
    // a stream started again takes its first requests by how the last start's lay.
    void StreamOpened() { opened_.store(true); }

    // Audio thread: renders `frames` interleaved stereo frames into `out`; nowUs is the
    // program clock (ClockUs) at the callback.
    void Render(float* out, int frames, int64_t nowUs);

    int64_t FramesRendered() const;
    int32_t DelayMs() const { return delayMs_; }
    std::shared_ptr<NoteOnsetLog> Onsets() const { return onsets_; }
    FrameClock Timeline() const { return onsets_->Timeline(); }
    // Audio thread: the line the last Render placed its period by.
    FrameClock PeriodTimeline() const { return timeline_.Current(); }

  private:
    struct Pending {
        int64_t targetUs = 0;
        int32_t dueMs = 0;
        ChannelMessage message;
    };

    void RenderFrames(float* out, int from, int to);
    // The line starts afresh after a rush of `rushPeriods` callbacks.
    void BeginStart(int rushPeriods);
    // One report of the line (a request's first frame and its callback's clock).
    FrameClock Report(int64_t first, int64_t nowUs);
    void Learn(const FrameClock& settled);
    // Half the extra periods of an average request, on the clock.
    int64_t RequestSpreadUs() const;

    fluid_synth_t* synth_;
    int32_t delayMs_;
    size_t capacity_;
    StreamTimeline timeline_;
    std::shared_ptr<NoteOnsetLog> onsets_;
    mutable std::mutex mutex_;     // guards pending_
    std::vector<Pending> pending_;  // by target time; equal times in the order queued
    std::vector<Pending> due_;      // audio thread only: this period's share
    std::vector<Pending> atOnce_;   // note-ons played at once, not logged yet (guarded)
    std::vector<Pending> atOnceDue_;  // audio thread only
    std::atomic<int64_t> frames_{0};
    int sampleRate_;
    std::atomic<bool> opened_{false};
    // Audio thread only: filling a new stream's buffer, and since when.
    bool settling_ = false;
    int64_t settlingFrames_ = 0;
    int64_t lastCallbackUs_ = 0;
    // Audio thread only: the periods of the server request being served (0: none yet).
    int requestPeriods_ = 0;
    // More periods than this in a row without a pause are an unpaced output, not one request.
    static constexpr int kMaxRequestPeriods = 8;
    int settlingCallbacks_ = 0;
    // Audio thread only: the periods a request has, on the average of the last few dozen
    // (kept from one stream to the next), and the length of the last period.
    static constexpr int kRequestAveraging = 32;
    int requestsSeen_ = 0;
    double periodsPerRequest_ = 1;
    double periodUs_ = 0;

    // A server paces a stream by the blocks its sink consumes, so the moments of its requests
    // lie a few milliseconds around the line fitted through many of them, in a pattern that
    // repeats. Its first requests after a start lie the same way each time it starts a
    // stream the same way (the same rush), but one request alone cannot show where the line
    // runs: the first notes of a playing would be that far off the later ones. So each start
    // learns, once its line has settled, where its first requests lay against it, kept by the
    // length of the rush; the next start like it (or, until there is one, the nearest kind
    // learned) takes its first requests by that.
    static constexpr int kStartReports = 16;       // the requests learned (two notes' worth)
    static constexpr int kSettledReports = 128;    // the line counts as settled after these
    static constexpr int kRushKinds = 16;          // rushes of 0 … 15 periods (longer: the last)
    static constexpr int kLearnLimitFrames = 512;  // further off: a held-up callback
    struct StartShape {
        double offsetUs[kStartReports]{};
        int samples = 0;
    };
    StartShape shapes_[kRushKinds];
    StartShape* start_ = nullptr;        // the kind of the start under way; null once learned
    const StartShape* guide_ = nullptr;  // what its first requests are taken by (null: nothing)
    int startReports_ = 0;
    int reportsSinceStart_ = 0;
    int restartsAtStart_ = 0;
    int64_t startFrames_[kStartReports]{};
    int64_t startClocks_[kStartReports]{};
};

}  // namespace platform
