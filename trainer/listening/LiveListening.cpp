// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/listening/LiveListening.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>

// Moves pitch tracking onto a worker thread and relates its results to the playback clock.
// Captured blocks are queued under the mutex; the worker takes them one by one, runs the input
// stage and tracker with the mutex released, then stores the frames with clock times until they
// are collected. The queue, flags, stage and stream start are shared under that mutex, while the
// tracker belongs to the worker alone. The playback timeline is separate, takes no lock, and maps
// clock times to list times through recorded stretches.
LiveListening::LiveListening(Clock clock) : clock_{std::move(clock)} {
    worker_ = std::thread([this] { Work(); });
}

LiveListening::~LiveListening() {
    {
        std::lock_guard<std::mutex> lock{mutex_};
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void LiveListening::OnCapture(const float* samples, size_t count, int64_t position) {
    // Read before locking, so that waiting for the mutex does not make the block seem to arrive
    // later.
    const double arrival = clock_();
    // The block's last sample is taken as captured on arrival: if it ends one second into the
    // stream and arrives at 5000, position 0 lies at 4000.
    const double start =
        arrival - 1000.0 * static_cast<double>(position + static_cast<int64_t>(count)) /
                      PitchTracker::SampleRate;
    {
        std::lock_guard<std::mutex> lock{mutex_};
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
    // An empty queue is not enough, as the worker may still be tracking the block it took out.
    idle_.wait(lock, [this] { return blocks_.empty() && !busy_; });
}

void LiveListening::Restart() {
    std::lock_guard<std::mutex> lock{mutex_};
    blocks_.clear();
    ready_.clear();
    streamStartMs_.reset();
    // The worker acts on this flag before it takes another block, so blocks queued after a restart
    // meet a fresh tracker.
    restart_ = true;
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

void LiveListening::SetInputStage(InputStage stage) {
    std::lock_guard<std::mutex> lock{mutex_};
    stage_ = std::move(stage);
}

void LiveListening::Work() {
    auto tracker = std::make_unique<PitchTracker>();
    std::vector<PitchFrame> frames;
    std::vector<float> staged;
    std::unique_lock<std::mutex> lock{mutex_};
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !blocks_.empty() || restart_; });
        // Stopping wins over queued blocks, which are discarded untracked.
        if (stopping_) return;
        if (restart_) {
            restart_ = false;
            tracker = std::make_unique<PitchTracker>();
            continue;
        }
        Block block = std::move(blocks_.front());
        blocks_.pop_front();
        busy_ = true;
        // A copy lets the stage be replaced while this block is processed without the lock.
        const InputStage stage = stage_;
        lock.unlock();
        frames.clear();
        if (stage) {
            staged.clear();
            stage(block.samples.data(), block.samples.size(), block.position, staged);
            tracker->Push(staged.data(), staged.size(), frames);
        } else {
            tracker->Push(block.samples.data(), block.samples.size(), frames);
        }
        lock.lock();
        busy_ = false;
        // A restart while this block was tracked drops its frames: they belong to the old stream.
        if (!restart_) {
            // Frames are stamped with the estimate known now; a lower one found later does not
            // move frames already stored.
            for (const PitchFrame& f : frames) {
                ready_.push_back({f, streamStartMs_.value_or(0.0) + f.timeMs});
            }
        }
        if (blocks_.empty()) idle_.notify_all();
    }
}

void PlaybackTimeline::Start(int32_t clockMs, int32_t listMs) {
    // Closing the open stretch first means that only the newest one can lack an end.
    if (!stretches_.empty() && !stretches_.back().clockEnd) stretches_.back().clockEnd = clockMs;
    stretches_.push_back({static_cast<double>(clockMs), static_cast<double>(listMs), std::nullopt});
    // Only the recent past is asked about; a long practice session must not grow this.
    if (stretches_.size() > 64) stretches_.erase(stretches_.begin());
}

void PlaybackTimeline::Stop(int32_t clockMs) {
    if (!stretches_.empty() && !stretches_.back().clockEnd) stretches_.back().clockEnd = clockMs;
}

std::optional<double> PlaybackTimeline::ListTimeFollowing(double clockMs, double graceMs) const {
    if (const std::optional<double> at = ListTimeAt(clockMs)) return at;
    for (auto it = stretches_.rbegin(); it != stretches_.rend(); ++it) {
        // The newest stretch begun by this time decides alone. For one started at clock 1000, list
        // 5000 and stopped at 2000, a grace of 300 maps 2200 to 6200, but 2300 to nothing.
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
        // The end is exclusive, so a moment where one stretch stops and the next starts belongs to
        // the next.
        if (clockMs >= it->clockStart && (!it->clockEnd || clockMs < *it->clockEnd)) {
            return it->listStart + (clockMs - it->clockStart);
        }
    }
    return std::nullopt;
}
