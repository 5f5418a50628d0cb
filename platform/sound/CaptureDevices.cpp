// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/CaptureDevices.h"

#include <SDL.h>

#include "platform/sound/SdlAudioSession.h"

namespace platform {

// Lists capture devices by index while an SDL audio session is held; the list stays empty when
// audio cannot start, and devices without a name are skipped.
std::vector<std::string> CaptureDeviceNames() {
    std::vector<std::string> names;
    const SdlAudioSession session;
    if (!session.Ok()) return names;
    const int count = SDL_GetNumAudioDevices(1);
    for (int i = 0; i < count; ++i) {
        if (const char* name = SDL_GetAudioDeviceName(i, 1)) names.emplace_back(name);
    }
    return names;
}

}  // namespace platform
