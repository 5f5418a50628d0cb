// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Installs the real sound backends (the built-in synthesizer as MIDI device 0,
// SDL2 wave output and sound-file playback) for the whole program. Call once at
// start, on the user-interface thread, and uninstall before the program ends.
namespace platform {

void InstallRealSoundBackends();
void UninstallRealSoundBackends();

// How long the built-in synthesizer's output holds a rendered period before it is heard: the
// period the output granted (the default one while no port is open), in milliseconds.
int BuiltinOutputLatencyMs();

}  // namespace platform
