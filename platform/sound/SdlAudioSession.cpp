// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/SdlAudioSession.h"

#include <SDL.h>

#include <mutex>
#include <thread>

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

// SDL counts its subsystems' users without a lock of its own; the sessions are made where
// they are first needed, on whichever thread that is, so their counting is serialized here.
std::mutex& SubsystemMutex() {
    static std::mutex m;
    return m;
}

bool InitAudio(std::string* error) {
    std::lock_guard<std::mutex> lock(SubsystemMutex());
    // Audio brings up SDL's event queue, which would otherwise take over SIGINT
    // and SIGTERM and keep the programs from ending on them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    QuietAlsa();
    const bool ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!ok) *error = SDL_GetError();
    return ok;
}

// The initialisation InitSdlAudioAhead started, until a session takes it over.
struct Ahead {
    std::mutex mutex;
    std::thread worker;
    bool pending = false;  // started, and no session has taken it over yet
    bool ok = false;
    std::string error;
    ~Ahead() {
        if (worker.joinable()) worker.join();
        if (pending && ok) {
            std::lock_guard<std::mutex> lock(SubsystemMutex());
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
    }
};

Ahead& AheadSlot() {
    static Ahead slot;
    return slot;
}

}  // namespace

void InitSdlAudioAhead() {
    Ahead& slot = AheadSlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (slot.worker.joinable() || slot.pending) return;
    slot.pending = true;
    slot.worker = std::thread([&slot] { slot.ok = InitAudio(&slot.error); });
}

SdlAudioSession::SdlAudioSession() {
    Ahead& slot = AheadSlot();
    {
        std::lock_guard<std::mutex> lock(slot.mutex);
        if (slot.worker.joinable()) slot.worker.join();
        if (slot.pending) {
            slot.pending = false;
            ok_ = slot.ok;
            error_ = slot.error;
            if (ok_) return;
        }
    }
    ok_ = InitAudio(&error_);
}

SdlAudioSession::~SdlAudioSession() {
    if (!ok_) return;
    std::lock_guard<std::mutex> lock(SubsystemMutex());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace platform
