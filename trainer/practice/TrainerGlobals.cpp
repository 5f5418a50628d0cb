// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/practice/TrainerGlobals.h"

// Defines both shared objects; the buffer starts zeroed, an empty text.
Score g_validationScore;
std::array<char, TransferTextCapacity> g_transferText{};
