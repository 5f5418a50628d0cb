// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/WaveBackends.h"

#include <memory>

#include "platform/WaveOut.h"
#include "platform/sound/SdlWaveOut.h"

namespace platform {
namespace {

struct WaveBackends {
    // Its sound session, opened with the first playback, lasts the program's life, so
    // each playback does not bring the sound system up and down again.
    SdlWaveOut wave;
};

std::unique_ptr<WaveBackends>& Backends() {
    static std::unique_ptr<WaveBackends> backends;
    return backends;
}

}  // namespace

void InstallWaveBackends() {
    auto& b = Backends();
    if (b) return;
    b = std::make_unique<WaveBackends>();
    InstallWaveOut(&b->wave);
}

void UninstallWaveBackends() {
    auto& b = Backends();
    if (!b) return;
    InstallWaveOut(nullptr);
    b.reset();
}

}  // namespace platform
