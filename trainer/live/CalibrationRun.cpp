// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/live/CalibrationRun.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/Clock.h"
#include "platform/Microphone.h"
#include "platform/WaveOut.h"

namespace {

// Measures how long played tones take to come back through the microphone. CalibrateDelay opens
// the microphone, whose callback feeds OnCapture; Run waits for a first block, starts the tones
// through CalibrationPlayer, waits until the recording covers them plus the longest delay, and
// passes that stretch to MeasureDelay. The capture callback and Run share the blocks, the stream's
// estimated start and the recorded end under one mutex. Playback and capture are lined up in
// microseconds of the platform clock. Finish turns each way of ending into a status, a delay and a
// message.
constexpr int kRate = 44100;

std::string Ms(double ms) { return std::to_string(std::lround(ms)); }

}  // namespace

const std::string& HeadphonesAdviceText() {
    static const std::string text =
        "扬声器的声音传进了麦克风，建议戴上耳机。";
    return text;
}

DelayCalibrationRun::DelayCalibrationRun(int previousDelayMs)
    : previousDelayMs_{previousDelayMs}, signal_{MakeCalibrationSignal(kRate)} {}

// `position` is the stream index of the block's first sample. A block of 441 samples at position
// 44100 that arrives at 5,000,000 us ends 1,010,000 us into the stream, which puts the start at
// 3,990,000 us.
void DelayCalibrationRun::OnCapture(const float* samples, size_t count, int64_t position) {
    const double arrivalUs = static_cast<double>(platform::ClockUs());
    // Blocks arrive after their samples were captured: the earliest estimate of the stream's
    // start over all blocks is the nearest one (as live listening places them).
    const double startUs =
        arrivalUs - 1e6 * static_cast<double>(position + static_cast<int64_t>(count)) / kRate;
    {
        std::lock_guard<std::mutex> lock{mutex_};
        if (!streamStartUs_ || startUs < *streamStartUs_) streamStartUs_ = startUs;
        // The block keeps its own copy, since Recorded reads it after this call has returned.
        blocks_.push_back({position, std::vector<float>(samples, samples + count)});
        recordedEnd_ = std::max(recordedEnd_, position + static_cast<int64_t>(count));
    }
    // Notified after the lock is released, so that the woken thread can take the mutex at once.
    arrived_.notify_all();
}

// Copies the stretch out of whichever blocks overlap it; samples that no block covers stay 0,
// including those at a negative `from`. With from = 100 and count = 50, a block at position 120
// fills out[20] onwards. Takes the mutex itself, so the caller must not hold it.
std::vector<float> DelayCalibrationRun::Recorded(int64_t from, size_t count) {
    std::vector<float> out(count, 0.0f);
    std::lock_guard<std::mutex> lock{mutex_};
    const int64_t to = from + static_cast<int64_t>(count);
    for (const Block& b : blocks_) {
        const int64_t end = b.position + static_cast<int64_t>(b.samples.size());
        for (int64_t p = std::max(b.position, from); p < std::min(end, to); ++p) {
            out[static_cast<size_t>(p - from)] = b.samples[static_cast<size_t>(p - b.position)];
        }
    }
    return out;
}

// Must not lock mutex_: Run calls this with the lock still held when no block arrives, and
// std::mutex is not recursive.
CalibrationOutcome DelayCalibrationRun::Finish(CalibrationOutcome::Status status,
                                               std::string detail) {
    using Status = CalibrationOutcome::Status;
    CalibrationOutcome o;
    o.status = status;
    o.result = result_;
    // Stands for every status but Measured, so a run that fails hands back the delay that was in
    // use.
    o.delayMs = previousDelayMs_;
    // Short: the view has one line for it, beside its choosers.
    const std::string kept = "延迟仍为 " + std::to_string(previousDelayMs_) + " 毫秒。";
    switch (status) {
        case Status::Measured:
            o.delayMs = static_cast<int>(std::lround(result_.delayMs));
            o.message = "校准完成：" + Ms(result_.delayMs) + " 毫秒。";
            if (result_.headphonesAdvised) o.headphonesAdvice = HeadphonesAdviceText();
            break;
        case Status::NotHeard:
            o.message = "没有听到校准音（戴着耳机或麦克风静音？），" + kept;
            break;
        case Status::NoMicrophone:
            o.message = "没有找到麦克风：" + detail;
            break;
        case Status::Silent:
            o.message = "麦克风没有送来声音，" + kept;
            break;
        case Status::NoOutput:
            o.message = "校准音放不出来：" + (detail.empty() ? kept : detail + "，" + kept);
            break;
    }
    return o;
}

// Stops before the members go, because an open device may still be reading pcm_ through header_.
CalibrationPlayer::~CalibrationPlayer() { Stop(); }

// Prefers the port's own rendered output, if it has one that accepts the samples, and otherwise
// opens a wave device. Which way was taken is kept in throughPort_ and wave_, and StartedUs and
// Stop follow it.
bool CalibrationPlayer::Start(const std::vector<float>& samples, std::string& error) {
    platform::RenderedOutput* rendered = port_ ? platform::MidiOut().Rendered(port_) : nullptr;
    if (rendered &&
        rendered->PlaySamples(port_, std::make_shared<const std::vector<float>>(samples))) {
        throughPort_ = true;
        return true;
    }
    pcm_.resize(samples.size());
    for (size_t i = 0; i < pcm_.size(); ++i) {
        // Clamped before scaling, so that the result fits 16 bits: 1.0 becomes 32767 and -1.0
        // becomes -32767.
        pcm_[i] = static_cast<int16_t>(std::lrint(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
    }
    platform::WaveOutService& out = platform::WaveOut();
    platform::WaveFormat format;
    format.samplesPerSec = kRate;
    format.avgBytesPerSec = kRate * 2;
    const platform::WaveResult opened = out.Open(&wave_, format, nullptr, 0);
    if (opened != platform::kWaveOk) {
        error = out.ErrorText(opened);
        // Stop and StartedUs take a non-null wave_ to mean an open device.
        wave_ = nullptr;
        return false;
    }
    // The header points into pcm_, which must not be resized until Stop has unprepared the header.
    header_.data = reinterpret_cast<const char*>(pcm_.data());
    header_.bufferLength = static_cast<uint32_t>(pcm_.size() * sizeof(int16_t));
    out.Prepare(wave_, &header_, sizeof header_);
    const platform::WaveResult written = out.Write(wave_, &header_, sizeof header_);
    if (written != platform::kWaveOk) {
        error = out.ErrorText(written);
        Stop();
        return false;
    }
    return true;
}

// 0 means that the start is not known, or not yet; Run keeps asking.
int64_t CalibrationPlayer::StartedUs() {
    if (throughPort_) {
        platform::RenderedOutput* rendered = platform::MidiOut().Rendered(port_);
        return rendered ? rendered->SamplesStartedUs(port_) : 0;
    }
    return wave_ ? platform::WaveOut().StartedUs(wave_, &header_) : 0;
}

// Can be called repeatedly: each branch clears its own mark, so the destructor does nothing after
// Run has already stopped the player.
void CalibrationPlayer::Stop() {
    if (throughPort_) {
        // Whatever is left of the tones is cut off.
        if (platform::RenderedOutput* rendered = platform::MidiOut().Rendered(port_)) {
            rendered->PlaySamples(port_, std::make_shared<const std::vector<float>>());
        }
        throughPort_ = false;
    }
    if (!wave_) return;
    platform::WaveOutService& out = platform::WaveOut();
    // The reset takes the buffer out of playback before its header is unprepared, and the device
    // is closed last.
    out.Reset(wave_);
    out.Unprepare(wave_, &header_, sizeof header_);
    out.Close(wave_);
    wave_ = nullptr;
}

// Blocks the calling thread until there is a result or the deadline passes, so OnCapture has to be
// called from another thread meanwhile.
CalibrationOutcome DelayCalibrationRun::Run(CalibrationPlayer& player,
                                            std::chrono::milliseconds microphoneWait) {
    using Status = CalibrationOutcome::Status;
    {
        // The tones are played only once the microphone is known to be recording.
        std::unique_lock<std::mutex> lock{mutex_};
        // Once a block exists, streamStartUs_ is set as well, which the loop below relies on when
        // it dereferences it.
        if (!arrived_.wait_for(lock, microphoneWait, [this] { return !blocks_.empty(); })) {
            return Finish(Status::Silent);
        }
    }
    // Read before the player starts, to stand in for the start time if the output never reports
    // one.
    const int64_t handedUs = platform::ClockUs();
    std::string error;
    if (!player.Start(signal_.samples, error)) return Finish(Status::NoOutput, error);
    const auto handed = std::chrono::steady_clock::now();

    // Wait until the recording reaches past the last tone by the longest delay looked for.
    const auto wanted = static_cast<int64_t>(signal_.samples.size()) +
                        static_cast<int64_t>(kCalibrationMaxDelayMs * kRate / 1000.0) +
                        signal_.toneLength;
    const auto span = std::chrono::milliseconds(
        static_cast<int64_t>(1000.0 * static_cast<double>(wanted) / kRate));
    // An output that has not said when it started by then never will: it is taken to have
    // started when it was handed the tones.
    const auto unsaid = handed + std::chrono::milliseconds(500);
    const auto deadline = handed + span + microphoneWait;
    int64_t startedUs = 0;
    int64_t first = 0;
    bool complete = false;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        // Asked every time: an output may place the start better as it runs on.
        if (const int64_t said = player.StartedUs(); said != 0) {
            startedUs = said;
        } else if (startedUs == 0 && now >= unsaid) {
            startedUs = handedUs;
        }
        std::unique_lock<std::mutex> lock{mutex_};
        if (startedUs != 0) {
            // A start 250,000 us after the stream's start is sample 11025. Worked out on each
            // turn, because both times may still be corrected.
            first = std::llround((static_cast<double>(startedUs) - *streamStartUs_) * kRate / 1e6);
            // Tested before the deadline, so a recording that is long enough at the last moment
            // still counts as complete.
            if (recordedEnd_ >= first + wanted) {
                complete = true;
                break;
            }
        }
        if (now >= deadline) break;
        // Waiting frees the mutex for OnCapture, and the 20 ms limit keeps the player and the
        // deadline checked even if no more blocks come.
        arrived_.wait_for(lock, std::chrono::milliseconds(20));
    }
    player.Stop();
    if (startedUs == 0) return Finish(Status::NoOutput);

    std::vector<float> captured = Recorded(first, static_cast<size_t>(wanted));
    if (!complete) {
        // The microphone stopped delivering: judge only what came.
        int64_t end = 0;
        {
            std::lock_guard<std::mutex> lock{mutex_};
            end = recordedEnd_;
        }
        // Cuts off the zeros that Recorded filled in past the last sample. With first = 5000 and a
        // recorded end of 45000, 40000 samples are left to judge.
        captured.resize(static_cast<size_t>(std::clamp<int64_t>(end - first, 0, wanted)));
        if (captured.empty()) return Finish(Status::Silent);
    }
    result_ = MeasureDelay(signal_, captured.data(), captured.size());
    // Tones missing from a complete recording were not heard; in a cut-short one the microphone is
    // reported as silent instead.
    if (!result_.heard) return Finish(complete ? Status::NotHeard : Status::Silent);
    return Finish(Status::Measured);
}

CalibrationOutcome CalibrateDelay(const std::string& microphone, int previousDelayMs,
                                  platform::MidiOutHandle port,
                                  std::chrono::milliseconds microphoneWait) {
    DelayCalibrationRun run{previousDelayMs};
    std::string error;
    platform::MicrophoneService& mic = platform::Microphone();
    // The callback holds a reference to `run`, so the microphone has to be closed before `run`
    // goes out of scope.
    if (!mic.Open(
            microphone,
            [&run](const float* s, size_t n, int64_t position) { run.OnCapture(s, n, position); },
            error)) {
        CalibrationOutcome o;
        o.status = CalibrationOutcome::Status::NoMicrophone;
        o.delayMs = previousDelayMs;
        o.message = "没有找到麦克风：" + error;
        return o;
    }
    CalibrationPlayer player{port};
    CalibrationOutcome outcome = run.Run(player, microphoneWait);
    mic.Close();
    return outcome;
}
