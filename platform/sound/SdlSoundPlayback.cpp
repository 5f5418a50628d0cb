// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/SdlSoundPlayback.h"

#include <SDL.h>

#include <vector>

#include "platform/Kernel.h"
#include "platform/sound/DefaultCue.h"
#include "platform/sound/SdlAudioSession.h"
#include "platform/sound/PcmStream.h"
#include "platform/sound/SoundIdentity.h"

namespace platform {
namespace {

// Plays one sound per call and blocks the caller until it has finished. PlayFileSync brings up the
// audio session if needed, loads the WAV or falls back to the generated cue, and queues the bytes
// as one buffer on a fresh stream. The stream's completion callback sets the event that the call
// waits on. The session is kept for later calls, while stream, event and sound data last for one
// call.
void SignalPlayed(void* context, const void*) { static_cast<AutoResetEvent*>(context)->Set(); }

// A loaded WAV file, freed with SDL's own function.
struct WavData {
    Uint8* bytes = nullptr;
    Uint32 length = 0;
    SDL_AudioSpec spec{};
    ~WavData() {
        if (bytes) SDL_FreeWAV(bytes);
    }
};

}  // namespace

SdlSoundPlayback::SdlSoundPlayback() = default;

SdlSoundPlayback::~SdlSoundPlayback() = default;

void SdlSoundPlayback::PlayFileSync(const std::string& path) {
    lastError_.clear();
    // SDL's audio comes up at the first sound, not when the playback is made at the start.
    if (!session_ || !session_->Ok()) {
        session_ = std::make_unique<SdlAudioSession>();
        if (!session_->Ok()) {
            lastError_ = session_->Error();
            return;
        }
    }

    WavData wav;
    std::vector<int16_t> cue;
    const Uint8* data = nullptr;
    size_t length = 0;
    SDL_AudioSpec spec{};
    if (SDL_LoadWAV(path.c_str(), &wav.spec, &wav.bytes, &wav.length) != nullptr) {
        spec = wav.spec;
        data = wav.bytes;
        length = wav.length;
    } else {
        cue = MakeDefaultCue();
        spec.freq = kDefaultCueRate;
        spec.format = AUDIO_S16SYS;
        spec.channels = 1;
        data = reinterpret_cast<const Uint8*>(cue.data());
        // Queue takes bytes, not samples: 1000 mono 16-bit samples give a length of 2000.
        length = cue.size() * sizeof(int16_t);
    }
    spec.samples = 512;
    spec.callback = nullptr;
    spec.userdata = nullptr;

    // Declared before the stream, as wav and cue are, so that the stream is destroyed first and
    // its callback can't reach an event that is gone.
    AutoResetEvent played;
    std::unique_ptr<PcmStream> stream =
        OpenPcmStream(spec, PromptStreamName().c_str(), &SignalPlayed, &played, &lastError_);
    if (!stream) return;  // no output: at once
    stream->Queue(data, length, nullptr);
    played.Wait();
}

}  // namespace platform
