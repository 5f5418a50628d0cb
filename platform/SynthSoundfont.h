// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The built-in synthesizer's soundfont: which file it plays, checking a file,
// loading one ahead (a slow step, meant for a worker thread) and making it the
// one in use. The real service is the built-in synthesizer; tests install a fake.
#include <string>

namespace platform {

class SynthSoundfontService {
  public:
    virtual ~SynthSoundfontService() = default;
    // The soundfont used when the user has chosen none; empty when none is installed.
    virtual std::string DefaultSoundfont() = 0;
    // Why this file cannot be played (missing, unreadable, not a soundfont), or "".
    // Cheap: it reads no more than the file's header.
    virtual std::string CheckSoundfont(const std::string& path) = 0;
    // Loads the file into a synthesizer of its own (as device 0 would load it: with
    // dynamic sample loading unless that is off), kept for the next opening of device 0.
    // Safe on any thread; blocks for as long as the load takes. Returns why the file
    // does not load, or "".
    virtual std::string LoadSoundfont(const std::string& path) = 0;
    // The file device 0 plays from its next opening on; empty: the default.
    virtual void UseSoundfont(const std::string& path) = 0;
    // The file device 0 plays (or would play when opened now).
    virtual std::string SoundfontInUse() = 0;
};

// Installs the process-wide service; nullptr restores the default, which has no soundfont.
void InstallSynthSoundfont(SynthSoundfontService* service);
SynthSoundfontService& SynthSoundfont();

}  // namespace platform
