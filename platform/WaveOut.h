// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Wave output service (16-bit PCM) and synchronous sound-file playback.
#include <cstdint>
#include <string>

namespace platform {

struct WaveOutDevice;
using WaveOutHandle = WaveOutDevice*;

using WaveResult = uint32_t;
inline constexpr WaveResult kWaveOk = 0;
inline constexpr WaveResult kWaveErrNoDevice = 2;  // no sound output could be opened
inline constexpr WaveResult kWaveErrFailed = 1;    // a call on the device failed

inline constexpr uint32_t kWaveNoticeOpen = 0x3BB;
inline constexpr uint32_t kWaveNoticeClose = 0x3BC;
inline constexpr uint32_t kWaveNoticeDone = 0x3BD;

struct WaveFormat {
    uint16_t formatTag = 1;  // PCM
    uint16_t channels = 1;
    uint32_t samplesPerSec = 44100;
    uint32_t avgBytesPerSec = 88200;
    uint16_t blockAlign = 2;
    uint16_t bitsPerSample = 16;
    uint16_t extraSize = 0;
};

struct WaveHeader {
    const char* data = nullptr;
    uint32_t bufferLength = 0;  // bytes
    uint32_t flags = 0;
};

using WaveOutCallback = void (*)(WaveOutHandle device, uint32_t notice, uintptr_t instance,
                                 uintptr_t param1, uintptr_t param2);

class WaveOutService {
public:
    virtual ~WaveOutService() = default;
    // Opens the preferred output device. The callback may run on another thread.
    virtual WaveResult Open(WaveOutHandle* handle, const WaveFormat& format,
                            WaveOutCallback callback, uintptr_t instance) = 0;
    virtual WaveResult Prepare(WaveOutHandle handle, WaveHeader* header, uint32_t size) = 0;
    virtual WaveResult Write(WaveOutHandle handle, WaveHeader* header, uint32_t size) = 0;
    virtual WaveResult Reset(WaveOutHandle handle) = 0;
    virtual WaveResult Unprepare(WaveOutHandle handle, WaveHeader* header, uint32_t size) = 0;
    virtual WaveResult Close(WaveOutHandle handle) = 0;
    // The program-clock time (ClockUs) at which the output took the first sample of a written
    // buffer; 0 while it has not, or when the output cannot tell.
    virtual int64_t StartedUs(WaveOutHandle handle, const WaveHeader* header) {
        (void)handle;
        (void)header;
        return 0;
    }
    // Why the last failing call failed, in the user's words (Chinese), empty if unknown.
    virtual std::string ErrorText(WaveResult code) = 0;
};

void InstallWaveOut(WaveOutService* service);  // nullptr: the default, which has no device
WaveOutService& WaveOut();

// Plays a WAV file and returns when it has been played. A missing or unreadable
// file plays a short default cue instead; with no sound output it returns at once.
class SoundPlaybackService {
public:
    virtual ~SoundPlaybackService() = default;
    virtual void PlayFileSync(const std::string& path) = 0;
};

void InstallSoundPlayback(SoundPlaybackService* service);  // nullptr: the default, silent
SoundPlaybackService& SoundPlayback();
inline void PlaySoundFileSync(const std::string& path) { SoundPlayback().PlayFileSync(path); }

}  // namespace platform
