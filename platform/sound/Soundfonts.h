// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the built-in synthesizer looks for its General MIDI soundfont, and
// the gain that suits each known one.
#include <string>
#include <vector>

namespace platform {

// Candidate files, best first: FluidR3_GM (the better piano, loaded quickly with
// dynamic sample loading), then TimGM6mb, then the system's default-GM alternative;
// each in the Debian folder and in the folder other distributions use.
std::vector<std::string> DefaultSoundfontCandidates();

// Whether the file starts as a soundfont does (sf2, or sf3 with compressed samples): a RIFF
// chunk whose form type is "sfbk". Only the head is read, without the synthesizer's library:
// loading may still fail on a damaged body.
bool LooksLikeSoundfont(const std::string& path);

// The first candidate that is a readable soundfont; empty if none is.
std::string FindSoundfont(const std::vector<std::string>& candidates);

// Synthesizer gain for a soundfont file (links followed): a chord of four notes
// at velocity 127 peaks near -3 dBFS.
double GainForSoundfont(const std::string& path);

}  // namespace platform
