// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The trainer's setup from the path it was started with: its name for message
// boxes, and where the prompt sound is looked for (the working directory, then
// beside the program, then the installed data folder).
#include <string>

#include "trainer/app/LirvaneDlg.h"

// argv0: the program path as started. programFolder: the folder of the running executable,
// or empty to take it from argv0. dataFolder: where an installation keeps the prompt sound.
TrainerSetup TrainerSetupFromProgram(const char* argv0, const std::string& programFolder,
                                     const std::string& dataFolder);

// The same, for the running program: its executable's folder and the installed data folder.
TrainerSetup TrainerSetupFromProgram(const char* argv0);
