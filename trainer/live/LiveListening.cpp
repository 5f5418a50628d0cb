// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/live/LiveListening.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <cmath>

#include "trainer/listening/RoomEchoCanceller.h"

namespace {

// The tests run in this order so that the room is dereferenced only once it is known to be there.
// A reference at another sample rate counts as not cancellable, since nothing here resamples.
bool Cancellable(const std::optional<EchoReference>& reference) {
    return reference && reference->sampleRate == PitchTracker::SampleRate && reference->room &&
           RoomEchoCanceller::Worth(*reference->room);
}

// The output's and the microphone's clocks part slowly (and the estimate of the stream's start
// improves early on): the far end is placed afresh when it has moved by more than this.
constexpr double kFarEndResyncMs = 2.0;
}  // namespace

LiveListening::LiveListening(Clock clock) : clock_{std::move(clock)} {
    worker_ = std::thread([this] { Work(); });
}

// The flag is set under the lock so that the worker cannot miss it between testing its condition
// and going to sleep. Blocks still queued are dropped; one being tracked is finished before the
// join returns.
LiveListening::~LiveListening() {
    {
        std::lock_guard<std::mutex> lock{mutex_};
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void LiveListening::OnCapture(const float* samples, size_t count, int64_t position) {
    const double arrival = clock_();
    // Counts back from the arrival to the stream's first sample: a block ending one second into
    // the stream and arriving at 5020 gives 4020.
    const double start =
        arrival - 1000.0 * static_cast<double>(position + static_cast<int64_t>(count)) /
                      PitchTracker::SampleRate;
    {
        std::lock_guard<std::mutex> lock{mutex_};
        // A block delivered late makes the start look later than it was, so the smallest estimate
        // is kept: after 4020, a block giving 4010 replaces it and one giving 4035 does not.
        if (!streamStartMs_ || start < *streamStartMs_) streamStartMs_ = start;
        blocks_.push_back({std::vector<float>(samples, samples + count), position});
    }
    wake_.notify_one();
}

std::vector<TimedFrame> LiveListening::TakeFrames() {
    std::lock_guard<std::mutex> lock{mutex_};
    std::vector<TimedFrame> out;
    out.swap(ready_);
    return out;
}

void LiveListening::Drain() {
    std::unique_lock<std::mutex> lock{mutex_};
    // The block being tracked has already left the queue, hence the second test. Its frames are in
    // ready_ by the time this returns, though the frames-ready callback may still be to come.
    idle_.wait(lock, [this] { return blocks_.empty() && !busy_; });
}

// The worker holds readyMutex_ while it calls the callback, so once this returns the previous one
// is neither running nor called again. The callback itself must not call this: it would lock the
// same mutex twice.
void LiveListening::SetFramesReady(std::function<void()> ready) {
    std::lock_guard<std::mutex> lock{readyMutex_};
    framesReady_ = std::move(ready);
}

void LiveListening::Restart() {
    std::lock_guard<std::mutex> lock{mutex_};
    blocks_.clear();
    ready_.clear();
    streamStartMs_.reset();
    // The tracker and the canceller are the worker's own, used without the lock, so they are only
    // marked here; the worker replaces them before it takes another block.
    restart_ = true;
}

void LiveListening::SetEchoReference(std::optional<EchoReference> reference) {
    std::lock_guard<std::mutex> lock{mutex_};
    if (reference && !reference->tap) reference.reset();
    echo_ = std::move(reference);
}

bool LiveListening::EchoCancelling() {
    std::lock_guard<std::mutex> lock{mutex_};
    return Cancellable(echo_);
}

// Runs on the worker without mutex_. The result is either `block` itself or cleaned_, which the
// next call overwrites.
const std::vector<float>& LiveListening::Cancel(const std::vector<float>& block,
                                                const std::optional<EchoReference>& reference,
                                                double streamStartMs) {
    if (!Cancellable(reference)) {
        // The periods come all the same: taken, so that the tap never fills up.
        if (reference && reference->tap) {
            while (reference->tap->Read(farBlock_)) {
            }
        }
        if (!canceller_) return block;
        // The samples the canceller still held are given as silence, so that the tracker's
        // times stay the microphone's.
        cleaned_.assign(static_cast<size_t>(nearPosition_ - nearBase_ - delivered_), 0.0f);
        cleaned_.insert(cleaned_.end(), block.begin(), block.end());
        canceller_.reset();
        cancellerTap_.reset();
        cancellerRoom_.reset();
        return cleaned_;
    }
    cleaned_.clear();
    // Tap and room are compared by pointer, so a new room object starts a new canceller even when
    // its values are the same.
    if (!canceller_ || cancellerTap_ != reference->tap || cancellerRoom_ != reference->room) {
        // The old canceller's held samples, as silence (the new one starts afresh).
        if (canceller_) {
            cleaned_.assign(static_cast<size_t>(nearPosition_ - nearBase_ - delivered_), 0.0f);
        }
        canceller_ = std::make_unique<RoomEchoCanceller>(*reference->room);
        cancellerTap_ = reference->tap;
        cancellerRoom_ = reference->room;
        farOffset_.reset();
        // Its microphone positions count from here.
        nearBase_ = nearPosition_;
        delivered_ = 0;
    }
    constexpr double rate = PitchTracker::SampleRate;
    while (cancellerTap_->Read(farBlock_)) {
        // The microphone position (counted from the canceller's first block) at which this
        // period was handed to the output.
        const double position =
            (static_cast<double>(farBlock_.clockUs) / 1000.0 - streamStartMs) * rate / 1000.0 -
            static_cast<double>(nearBase_);
        // The offset turns the tap's frame count into microphone positions. Frame 4410 placed at
        // 10000 gives 5590; if the next period, frame 4851, comes out at 10443, its 5592 is within
        // the tolerance, so 5590 stays and it goes in at 10441, with no gap from jitter.
        const int64_t offset = std::llround(position) - farBlock_.frame;
        if (!farOffset_ || std::llabs(offset - *farOffset_) > kFarEndResyncMs * rate / 1000.0) {
            farOffset_ = offset;
        }
        canceller_->PushFarEnd(farBlock_.frame + *farOffset_, farBlock_.samples.data(),
                               farBlock_.samples.size());
    }
    // Silence already in cleaned_ stands for the old canceller's samples and must not count as
    // delivered by the new one.
    const size_t held = cleaned_.size();
    canceller_->PushNearEnd(block.data(), block.size(), cleaned_);
    delivered_ += static_cast<int64_t>(cleaned_.size() - held);
    return cleaned_;
}

std::optional<double> LiveListening::StreamStartMs() {
    std::lock_guard<std::mutex> lock{mutex_};
    return streamStartMs_;
}

double LiveListening::WorkerCpuSeconds() {
    clockid_t id{};
    timespec ts{};
    if (pthread_getcpuclockid(worker_.native_handle(), &id) != 0 || clock_gettime(id, &ts) != 0) {
        return 0.0;
    }
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The worker copies the stage for each block, so the old one may still be running when this
// returns.
void LiveListening::SetInputStage(InputStage stage) {
    std::lock_guard<std::mutex> lock{mutex_};
    stage_ = std::move(stage);
}

// The lock is held except while a block is tracked and while the callback runs, so capture and
// drawing never wait for the tracking.
void LiveListening::Work() {
    auto tracker = std::make_unique<PitchTracker>();
    std::vector<PitchFrame> frames;
    std::vector<float> staged;
    std::unique_lock<std::mutex> lock{mutex_};
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !blocks_.empty() || restart_; });
        if (stopping_) return;
        if (restart_) {
            restart_ = false;
            tracker = std::make_unique<PitchTracker>();
            canceller_.reset();  // the new stream's positions start again
            nearPosition_ = 0;
            heardPosition_ = 0;
            // Back to the wait, because a restart can wake the worker with no block queued.
            continue;
        }
        Block block = std::move(blocks_.front());
        blocks_.pop_front();
        busy_ = true;
        // Copies for use without the lock; the shared pointers keep the tap and the room alive
        // through this block even if the reference is replaced.
        const std::optional<EchoReference> echo = echo_;
        const double streamStart = streamStartMs_.value_or(0.0);
        const InputStage stage = stage_;
        lock.unlock();
        frames.clear();
        // The canceller hands its output on sample for sample on the input's positions (a few
        // frames behind): the tracker's times stay the microphone's.
        const std::vector<float>& heard = Cancel(block.samples, echo, streamStart);
        // Advanced only after Cancel, which counts on it covering the earlier blocks alone.
        nearPosition_ += static_cast<int64_t>(block.samples.size());
        // An untouched block keeps the device's position; cancelled output continues from where
        // the last samples ended. After 480 samples at 4800, the first cancelled ones start at
        // 5280, however few come out.
        const int64_t heardAt = &heard == &block.samples ? block.position : heardPosition_;
        heardPosition_ = heardAt + static_cast<int64_t>(heard.size());
        if (stage) {
            staged.clear();
            stage(heard.data(), heard.size(), heardAt, staged);
            tracker->Push(staged.data(), staged.size(), frames);
        } else {
            tracker->Push(heard.data(), heard.size(), frames);
        }
        lock.lock();
        busy_ = false;
        // A restart while this block was tracked drops its frames: they belong to the old stream.
        const bool tell = !restart_ && !frames.empty();
        if (!restart_) {
            for (const PitchFrame& f : frames) {
                // Frame times count from the stream's start, so a frame at 250 with a start of
                // 4010 is stamped 4260. The estimate is read afresh, as it may have improved
                // during tracking.
                ready_.push_back({f, streamStartMs_.value_or(0.0) + f.timeMs});
            }
        }
        if (blocks_.empty()) idle_.notify_all();
        if (tell) {
            // Released so that the callback can call TakeFrames, which takes the same lock.
            lock.unlock();
            {
                std::lock_guard<std::mutex> ready{readyMutex_};
                if (framesReady_) framesReady_();
            }
            lock.lock();
        }
    }
}

void PlaybackTimeline::Start(int32_t clockMs, int32_t listMs) {
    // A stretch still open ends where the new one begins, so only the last can be open.
    if (!stretches_.empty() && !stretches_.back().clockEnd) stretches_.back().clockEnd = clockMs;
    stretches_.push_back({static_cast<double>(clockMs), static_cast<double>(listMs), std::nullopt});
    // Only the recent past is asked about; a long practice session must not grow this.
    if (stretches_.size() > 64) stretches_.erase(stretches_.begin());
}

void PlaybackTimeline::Stop(int32_t clockMs) {
    // A second stop leaves the first end in place.
    if (!stretches_.empty() && !stretches_.back().clockEnd) stretches_.back().clockEnd = clockMs;
}

// Lets a stretch run on for graceMs past its end. With clock 1000 at list 500, stopped at 3000 and
// a grace of 400, clock 3200 gives 2700 and 3400 gives nothing. Only the newest stretch begun by
// clockMs is considered.
std::optional<double> PlaybackTimeline::ListTimeFollowing(double clockMs, double graceMs) const {
    if (const std::optional<double> at = ListTimeAt(clockMs)) return at;
    for (auto it = stretches_.rbegin(); it != stretches_.rend(); ++it) {
        if (clockMs < it->clockStart) continue;
        if (it->clockEnd && clockMs < *it->clockEnd + graceMs) {
            return it->listStart + (clockMs - it->clockStart);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<double> PlaybackTimeline::ListTimeAt(double clockMs) const {
    for (auto it = stretches_.rbegin(); it != stretches_.rend(); ++it) {
        // The end is exclusive: a stretch stopped at 3000 no longer covers 3000, and times in a
        // pause have no list time.
        if (clockMs >= it->clockStart && (!it->clockEnd || clockMs < *it->clockEnd)) {
            return it->listStart + (clockMs - it->clockStart);
        }
    }
    return std::nullopt;
}
