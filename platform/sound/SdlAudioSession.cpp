// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/SdlAudioSession.h"

#include <SDL.h>

#ifdef KIT_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace platform {
namespace {

#ifdef KIT_HAVE_ALSA
// ALSA prints every failed probe to the terminal (on a machine without a sound
// card, a dozen lines per open); the reason reaches us through SDL_GetError.
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}
#endif

void QuietAlsa() {
#ifdef KIT_HAVE_ALSA
    snd_lib_error_set_handler(&IgnoreAlsaError);
#endif
}

}  // namespace

SdlAudioSession::SdlAudioSession() {
    // Audio brings up SDL's event queue, which would otherwise take over SIGINT
    // and SIGTERM and keep the programs from ending on them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    QuietAlsa();
    ok_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!ok_) error_ = SDL_GetError();
}

SdlAudioSession::~SdlAudioSession() {
    if (ok_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace platform
