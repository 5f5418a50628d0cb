#include "platform/sound/SdlAudioSession.h"

#include <SDL.h>

namespace platform {

SdlAudioSession::SdlAudioSession() {
    // Audio brings up SDL's event queue, which would otherwise take over SIGINT
    // and SIGTERM and keep the programs from ending on them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    ok_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!ok_) error_ = SDL_GetError();
}

SdlAudioSession::~SdlAudioSession() {
    if (ok_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace platform
