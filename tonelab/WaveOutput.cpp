// SPDX-License-Identifier: GPL-3.0-or-later
#include "tonelab/WaveOutput.h"

#include <limits>

// Turns the callback-driven wave output into one blocking call. PlaySamples opens the device,
// queues a single buffer and sleeps on this event until WaveOutDone signals it, then releases
// everything. The outcome stays in two file-level variables until the next call.
platform::AutoResetEvent* PlayDoneEvent = nullptr;

namespace {

bool g_lastFailed = false;
std::string g_lastError;

void NoteFailure(platform::WaveResult code) {
    g_lastFailed = true;
    g_lastError = platform::WaveOut().ErrorText(code);
}

}  // namespace

void WaveOutDone(platform::WaveOutHandle, uint32_t message, uintptr_t, uintptr_t, uintptr_t) {
    if (message == platform::kWaveNoticeDone) PlayDoneEvent->Set();
}

int PlaySamples(const int16_t* samples, std::size_t count) {
    // Must exist before Open, because the callback uses the pointer without testing it.
    if (!PlayDoneEvent) PlayDoneEvent = new platform::AutoResetEvent;
    g_lastFailed = false;
    g_lastError.clear();

    const platform::WaveFormat format;  // PCM, mono, 44100 Hz, 16-bit
    platform::WaveOutService& out = platform::WaveOut();
    platform::WaveOutHandle device = nullptr;
    platform::WaveResult result = out.Open(&device, format, &WaveOutDone, 0);
    if (result != platform::kWaveOk) {
        NoteFailure(result);
        return 0;
    }

    // The length is in bytes and must fit the header's 32-bit field.
    constexpr std::size_t kMaxSamples = std::numeric_limits<uint32_t>::max() / sizeof(int16_t);
    // The header lives on this stack frame and points at the caller's samples, so the device must
    // be finished with both before the function returns.
    platform::WaveHeader header;
    header.data = reinterpret_cast<const char*>(samples);
    // The cap is 2147483647 samples, or 4294967294 bytes; anything beyond it is not played.
    header.bufferLength =
        static_cast<uint32_t>((count < kMaxSamples ? count : kMaxSamples) * sizeof(int16_t));
    header.flags = 0;

    constexpr uint32_t kHeaderSize = sizeof(platform::WaveHeader);
    result = out.Prepare(device, &header, kHeaderSize);
    if (result == platform::kWaveOk) {
        result = out.Write(device, &header, kHeaderSize);
        // Only a written buffer brings a "done"; never wait for one that cannot come.
        if (result == platform::kWaveOk) PlayDoneEvent->Wait();
        // Also runs after a failed Write, since the header was prepared by then.
        out.Reset(device);
        out.Unprepare(device, &header, kHeaderSize);
    }
    // Holds the result of Prepare or Write; results of the clean-up calls are not looked at.
    if (result != platform::kWaveOk) NoteFailure(result);
    out.Close(device);
    return 0;
}

bool LastPlaybackFailed() { return g_lastFailed; }

std::string LastPlaybackError() { return g_lastError; }
