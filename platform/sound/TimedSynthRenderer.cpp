// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/TimedSynthRenderer.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

namespace platform {

void ApplyChannelMessage(fluid_synth_t* s, const ChannelMessage& m) {
    switch (m.kind) {
        case ChannelMessageKind::NoteOn:
            // The soundfont was loaded without the drum kit (SynthLoading): the first
            // drum note selects it, as the program reset at load would have.
            if (m.channel == kDrumChannel && !fluid_synth_get_channel_preset(s, m.channel)) {
                fluid_synth_program_change(s, m.channel, 0);
            }
            fluid_synth_noteon(s, m.channel, m.data1, m.data2);
            break;
        case ChannelMessageKind::NoteOff:
            fluid_synth_noteoff(s, m.channel, m.data1);
            break;
        case ChannelMessageKind::KeyPressure:
            fluid_synth_key_pressure(s, m.channel, m.data1, m.data2);
            break;
        case ChannelMessageKind::Controller:
            fluid_synth_cc(s, m.channel, m.data1, m.data2);
            break;
        case ChannelMessageKind::ProgramChange:
            fluid_synth_program_change(s, m.channel, m.data1);
            break;
        case ChannelMessageKind::ChannelPressure:
            fluid_synth_channel_pressure(s, m.channel, m.data1);
            break;
        case ChannelMessageKind::PitchBend:
            fluid_synth_pitch_bend(s, m.channel, m.data2);
            break;
    }
}

namespace {

constexpr size_t kAtOnceCapacity = 256;

int64_t CeilToBlock(int64_t frame) {
    constexpr int64_t b = TimedSynthRenderer::kBlockFrames;
    return (frame + b - 1) / b * b;
}

int64_t NearestBlock(int64_t frame) {
    constexpr int64_t b = TimedSynthRenderer::kBlockFrames;
    return (frame + b / 2) / b * b;
}

}  // namespace

TimedSynthRenderer::TimedSynthRenderer(fluid_synth_t* synth, int sampleRate, int32_t delayMs,
                                       size_t capacity)
    : synth_{synth},
      delayMs_{delayMs},
      capacity_{std::max<size_t>(1, capacity)},
      timeline_{sampleRate},
      onsets_{std::make_shared<NoteOnsetLog>()},
      sampleRate_{std::max(1, sampleRate)} {
    onsets_->SetSampleRate(sampleRate);
    // Both are filled and emptied while playing; neither may allocate on the audio thread.
    pending_.reserve(capacity_);
    due_.reserve(capacity_);
    atOnce_.reserve(kAtOnceCapacity);
    atOnceDue_.reserve(kAtOnceCapacity);
}

void TimedSynthRenderer::NotePlayedAtOnce(const ChannelMessage& message, int64_t callUs) {
    if (message.kind != ChannelMessageKind::NoteOn) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the log misses a note beyond this many in one period.
    if (atOnce_.size() >= kAtOnceCapacity) return;
    Pending p;
    p.targetUs = callUs;
    p.dueMs = static_cast<int32_t>(callUs / 1000);
    p.message = message;
    atOnce_.push_back(p);
}

TimedSynthRenderer::Queued TimedSynthRenderer::Queue(uint32_t message, int32_t dueMs) {
    std::optional<ChannelMessage> m = DecodeShortMessage(message);
    if (!m) return Queued::Invalid;
    Pending p;
    p.targetUs = (static_cast<int64_t>(dueMs) + delayMs_) * 1000;
    p.dueMs = dueMs;
    p.message = *m;
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_.size() >= capacity_) return Queued::Full;
    // Usually the latest: search from the back, after every message of the same time.
    auto at = pending_.end();
    while (at != pending_.begin() && std::prev(at)->targetUs > p.targetUs) --at;
    pending_.insert(at, p);
    return Queued::Yes;
}

bool TimedSynthRenderer::HasPending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !pending_.empty();
}

int64_t TimedSynthRenderer::FramesRendered() const { return frames_.load(); }

void TimedSynthRenderer::BeginStart(int rushPeriods) {
    const int kind = std::clamp(rushPeriods, 0, kRushKinds - 1);
    start_ = &shapes_[kind];
    // A start of a kind not seen yet goes by the nearest kind seen: closer than nothing.
    guide_ = nullptr;
    for (int d = 0; d < kRushKinds && !guide_; ++d) {
        for (int k : {kind + d, kind - d}) {
            if (k >= 0 && k < kRushKinds && shapes_[k].samples > 0) {
                guide_ = &shapes_[k];
                break;
            }
        }
    }
    startReports_ = 0;
    reportsSinceStart_ = 0;
    restartsAtStart_ = timeline_.Restarts();
}

int64_t TimedSynthRenderer::RequestSpreadUs() const {
    return std::llround((periodsPerRequest_ - 1) * periodUs_ / 2);
}

FrameClock TimedSynthRenderer::Report(int64_t first, int64_t nowUs) {
    // The line runs through the middle of a request's frames, as it would through each of
    // its callbacks: a note is placed half a request later than at the request's first
    // frame, so a message handed over a tick late still finds its place not yet rendered.
    int64_t clockUs = nowUs - RequestSpreadUs();
    if (start_ && startReports_ < kStartReports) {
        startFrames_[startReports_] = first;
        startClocks_[startReports_] = nowUs;
        // Where the requests of a start like this one lay against the line they settled on.
        if (guide_) clockUs -= std::llround(guide_->offsetUs[startReports_]);
        ++startReports_;
    }
    const FrameClock line = timeline_.Observe(first, clockUs);
    if (start_ && ++reportsSinceStart_ == kSettledReports) {
        Learn(line);
        start_ = nullptr;
    }
    return line;
}

void TimedSynthRenderer::Learn(const FrameClock& settled) {
    // A line that started afresh meanwhile (a stall) says nothing about how this start went.
    if (timeline_.Restarts() != restartsAtStart_ || startReports_ < kStartReports) return;
    const double limitUs = 1e6 * kLearnLimitFrames / sampleRate_;
    double offsets[kStartReports];
    for (int i = 0; i < kStartReports; ++i) {
        offsets[i] = static_cast<double>(startClocks_[i] - RequestSpreadUs() -
                                         settled.ClockUsAt(startFrames_[i]));
        if (std::fabs(offsets[i]) > limitUs) return;  // a callback held up: not the server's way
    }
    // The mean of the starts so far, then a moving one: a server's way of starting a stream
    // may change, a single odd start does not carry it away.
    ++start_->samples;
    const double weight = std::max(1.0 / start_->samples, 0.25);
    for (int i = 0; i < kStartReports; ++i) {
        start_->offsetUs[i] += weight * (offsets[i] - start_->offsetUs[i]);
    }
}

void TimedSynthRenderer::RenderFrames(float* out, int from, int to) {
    if (to <= from) return;
    float* at = out + 2 * from;
    fluid_synth_write_float(synth_, to - from, at, 0, 2, at, 1, 2);
}

void TimedSynthRenderer::Render(float* out, int frames, int64_t nowUs) {
    const int64_t first = frames_.load();
    const int64_t end = first + frames;
    // A new stream: rendered in a rush until its buffer is full (see StreamOpened). A paced
    // callback comes at least half a period after the one before; a stream that never
    // paces itself (a file written as fast as it goes) is taken as settled after 100 ms.
    const int64_t periodUs = static_cast<int64_t>(frames) * 1'000'000 / sampleRate_;
    periodUs_ = static_cast<double>(frames) * 1e6 / sampleRate_;
    const FrameClock before = timeline_.Current();
    if (opened_.exchange(false)) {
        settling_ = true;
        settlingFrames_ = 0;
        settlingCallbacks_ = 0;
    } else if (!settling_ && before.Known() && nowUs - before.ClockUsAt(first) > 2 * periodUs) {
        // Two periods late: the stream ran dry and the server waits to be filled again, as
        // for a new stream. The line starts afresh from the next paced callback, so the notes
        // are placed right again from there, not after seconds of refitting.
        settling_ = true;
        settlingFrames_ = 0;
        settlingCallbacks_ = 0;
    } else if (settling_ && (nowUs - lastCallbackUs_ >= periodUs / 2 ||
                             settlingFrames_ >= sampleRate_ / 10)) {
        settling_ = false;
        timeline_.Restart();
        BeginStart(settlingCallbacks_);
    }
    // A callback right after the one before continues the same server request: the server
    // asked for all of its frames at one moment, so the request is one report of the line,
    // at its first frame. Taken one callback at a time, the line of a restarted stream would
    // swing by a period between the two halves of a request until enough had been fitted.
    const bool continues = !settling_ && requestPeriods_ > 0 &&
                           requestPeriods_ < kMaxRequestPeriods &&
                           nowUs - lastCallbackUs_ < periodUs / 4;
    lastCallbackUs_ = nowUs;
    if (settling_) {
        settlingFrames_ += frames;
        ++settlingCallbacks_;
        requestPeriods_ = 0;
        RenderFrames(out, 0, frames);
        frames_.store(end);
        return;
    }
    if (!continues && requestPeriods_ > 0) {
        // The mean of the first ones, then a moving mean.
        requestsSeen_ = std::min(requestsSeen_ + 1, kRequestAveraging);
        periodsPerRequest_ += (requestPeriods_ - periodsPerRequest_) / requestsSeen_;
    }
    requestPeriods_ = continues ? requestPeriods_ + 1 : 1;
    const FrameClock line = continues ? before : Report(first, nowUs);
    if (!continues) onsets_->SetTimeline(line);

    // This period's share: everything whose start falls before the next period's.
    due_.clear();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A message rounded onto the block at `end` starts there whether it is applied
        // now or with the next period; it goes now.
        size_t n = 0;
        while (n < pending_.size() && NearestBlock(line.FrameAt(pending_[n].targetUs)) <= end) ++n;
        due_.assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
        // Notes handed over directly before this period start with it: FluidSynth takes
        // in what it was told when it begins rendering. (One handed over in the moment
        // between here and that beginning is logged a period early.)
        atOnceDue_.swap(atOnce_);
    }
    const int64_t firstBlock = CeilToBlock(first);
    for (const Pending& p : atOnceDue_) {
        NoteOnset onset;
        onset.key = p.message.data1;
        onset.channel = p.message.channel;
        onset.dueMs = p.dueMs;
        onset.targetUs = p.targetUs;
        onset.startFrame = firstBlock;
        onset.startUs = line.ClockUsAt(firstBlock);
        onsets_->Add(onset);
    }
    atOnceDue_.clear();

    int rendered = 0;  // frames of this period written so far
    for (const Pending& p : due_) {
        // The block edge nearest the target, but never one already rendered: late
        // messages start as soon as the synthesizer can start them.
        const int64_t start =
            std::max(NearestBlock(line.FrameAt(p.targetUs)), CeilToBlock(first + rendered));
        const int upTo = static_cast<int>(std::min(start, end) - first);
        RenderFrames(out, rendered, upTo);
        rendered = std::max(rendered, upTo);
        ApplyChannelMessage(synth_, p.message);
        if (p.message.kind == ChannelMessageKind::NoteOn) {
            NoteOnset onset;
            onset.key = p.message.data1;
            onset.channel = p.message.channel;
            onset.dueMs = p.dueMs;
            onset.targetUs = p.targetUs;
            // Applied after the period's last frame: the synthesizer starts it at its next block.
            onset.startFrame = CeilToBlock(std::max(start, first + rendered));
            onset.startUs = line.ClockUsAt(onset.startFrame);
            onsets_->Add(onset);
        }
    }
    RenderFrames(out, rendered, frames);
    frames_.store(end);
}

}  // namespace platform
