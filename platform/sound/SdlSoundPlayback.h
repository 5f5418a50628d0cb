// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Synchronous sound-file playback over SDL2: a WAV file is played in its own
// format on the default output; a file that cannot be read gives our default cue.
#include <memory>
#include <string>

#include "platform/WaveOut.h"

namespace platform {

class SdlAudioSession;

class SdlSoundPlayback final : public SoundPlaybackService {
  public:
    SdlSoundPlayback();
    ~SdlSoundPlayback() override;

    void PlayFileSync(const std::string& path) override;

    // Why the last call played nothing; empty after a call that played.
    std::string LastError() const { return lastError_; }

  private:
    std::unique_ptr<SdlAudioSession> session_;
    std::string lastError_;
};

}  // namespace platform
