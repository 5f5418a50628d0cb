#include "platform/sound/SdlAudioSession.h"

#include <SDL.h>

namespace platform {

SdlAudioSession::SdlAudioSession() {
    ok_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!ok_) error_ = SDL_GetError();
}

SdlAudioSession::~SdlAudioSession() {
    if (ok_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace platform
