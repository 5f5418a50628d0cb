// SPDX-License-Identifier: GPL-3.0-or-later
// Names of MIDI keys as musicians write them.
#pragma once

#include <string>

// "C4", "F#3", ...: 60 is C4.
std::string NoteName(int key);
