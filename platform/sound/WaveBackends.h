// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Installs only the real wave output (SDL2, through the sound server when there is one) for
// the whole program: what a program that plays its own samples needs, without the built-in
// synthesizer. Call once at start, on the user-interface thread, and uninstall before the
// program ends.
namespace platform {

void InstallWaveBackends();
void UninstallWaveBackends();

}  // namespace platform
