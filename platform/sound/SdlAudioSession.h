// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeps SDL's audio subsystem initialised while alive (SDL counts the
// initialisations, so sessions nest).
#include <string>

namespace platform {

// Initialises SDL's audio subsystem on a worker thread, so that its cost (the drivers'
// probing, a session bus connection attempt) overlaps the rest of a program's start. The
// first session made afterwards waits for it and takes that initialisation over; any SDL
// call before that session is made is the caller's to avoid. Call it at the very start of main.
void InitSdlAudioAhead();

class SdlAudioSession final {
  public:
    SdlAudioSession();
    ~SdlAudioSession();
    SdlAudioSession(const SdlAudioSession&) = delete;
    SdlAudioSession& operator=(const SdlAudioSession&) = delete;

    bool Ok() const { return ok_; }
    const std::string& Error() const { return error_; }

  private:
    bool ok_ = false;
    std::string error_;
};

}  // namespace platform
