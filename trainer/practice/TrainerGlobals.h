// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The trainer's program-wide objects: the score every text is first compiled
// into to see whether it compiles, and the buffer through which an edit text
// is handed to the compiler.
#include <array>

#include "trainer/notation/Score.h"

extern Score g_validationScore;
// Fewer than TransferTextCapacity bytes of text, then a terminating zero.
extern std::array<char, TransferTextCapacity> g_transferText;
