// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The trainer's setup from the path it was started with: its name for message
// boxes, and where the prompt sound is looked for (the working directory, then
// beside the program, then the data folder relative to the program, then the
// data folder the build was configured for).
#include <string>

#include "trainer/practice/LirvaneDlg.h"

// argv0: the program path as started. programFolder: the folder of the running executable,
// or empty to take it from argv0. dataFromProgram: the installed data folder relative to the
// program's folder. dataFolder: the installed data folder as configured, the last resort.
TrainerSetup TrainerSetupFromProgram(const char* argv0, const std::string& programFolder,
                                     const std::string& dataFromProgram,
                                     const std::string& dataFolder);

// The same, for the running program: its executable's folder and the installed data folder.
TrainerSetup TrainerSetupFromProgram(const char* argv0);

// The prompt sound that would be played: the first of the paths that is a file, made absolute;
// empty when there is none.
std::string FindPromptSound(const TrainerSetup& setup);
