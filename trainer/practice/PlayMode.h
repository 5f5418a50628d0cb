// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the trainer does each time its event list has been played, and the step
// tables of the practice and teaching cycles.
#include <array>
#include <cstdint>

enum class PlayMode : int32_t { Practice = 0, Teach = 1, PlayAll = 2, Repeat = 3 };

// A step entry of this value plays the prompt sound instead of a reference tone.
inline constexpr int32_t PromptStep = 10;

// One practice cycle of a phrase: 24 playings at 12 pitch levels. An entry is the number of
// semitones the list is raised by before its reference tone, or PromptStep.
inline constexpr std::array<int32_t, 24> PracticeSteps{
    0, PromptStep, 1, PromptStep, 1, PromptStep, 1, PromptStep, 1, PromptStep, 1, PromptStep,
    1, PromptStep, 1, PromptStep, 1, PromptStep, 1, PromptStep, 1, PromptStep, 1, PromptStep};

// One teaching cycle of a phrase: play it, then the prompt and play it again.
inline constexpr std::array<int32_t, 2> TeachSteps{0, PromptStep};

// The file name of the prompt sound.
inline constexpr const char* PromptSoundFileName = "sungo.wav";
