/*
 * Defines two program-wide objects, a score and a zero-filled text buffer.
 */
#include "trainer/app/TrainerGlobals.h"

Score g_validationScore;
std::array<char, TransferTextCapacity> g_transferText{};
