// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Process-relative millisecond clock and Sleep, behind a replaceable backend so
// that tests can run every timing rule in virtual time.
#include <cstdint>

namespace platform {

class ClockBackend {
public:
    virtual ~ClockBackend() = default;
    // Milliseconds since the process started (steady, wall-clock time).
    virtual int32_t NowMs() = 0;
    // The same clock in microseconds, for placing sound to the sample; a backend
    // without a finer reading gives its milliseconds.
    virtual int64_t NowUs() { return static_cast<int64_t>(NowMs()) * 1000; }
    // Blocks the calling thread for the given time.
    virtual void SleepMs(uint32_t ms) = 0;
};

// Installs a backend for the whole process; nullptr restores the real clock.
// The caller keeps ownership and must uninstall it before destroying it.
void InstallClock(ClockBackend* backend);
ClockBackend& Clock();

inline int32_t ClockMs() { return Clock().NowMs(); }
inline int64_t ClockUs() { return Clock().NowUs(); }
inline void Sleep(uint32_t ms) { Clock().SleepMs(ms); }

}  // namespace platform
