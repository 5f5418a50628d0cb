// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/PcmStream.h"

#include <cstdlib>
#include <cstring>

#include "platform/sound/PulsePcmStream.h"
#include "platform/sound/SdlPcmStream.h"

namespace platform {
namespace {

// SDL would choose the PulseAudio server itself unless told to use another output.
bool PulseMayServe() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    return !driver || !*driver || std::strcmp(driver, "pulseaudio") == 0 ||
           std::strcmp(driver, "pulse") == 0;
}

}  // namespace

std::unique_ptr<PcmStream> OpenPcmStream(const SDL_AudioSpec& format, const char* streamName,
                                         PcmStream::PlayedFn played, void* context,
                                         std::string* error) {
    if (PulseMayServe()) {
        std::string ignored;  // no server: SDL finds whatever else there is
        if (auto stream = PulsePcmStream::Open(format, streamName, played, context, &ignored)) {
            return stream;
        }
    }
    auto stream = std::make_unique<SdlPcmStream>();
    if (!stream->Open(format, streamName, played, context, error)) return nullptr;
    return stream;
}

}  // namespace platform
