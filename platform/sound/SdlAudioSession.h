// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeps SDL's audio subsystem initialised while alive (SDL counts the
// initialisations, so sessions nest).
#include <string>

namespace platform {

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
