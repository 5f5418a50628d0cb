// SPDX-License-Identifier: GPL-3.0-or-later
// The listening view's settings, kept between runs with QSettings (organisation and application
// "lirvane": ~/.config/lirvane/lirvane.conf). A missing or damaged file gives the defaults.
#pragma once

#include <optional>
#include <string>

#include "trainer/listening/DelayCalibration.h"

struct ListeningSettings {
    static constexpr int DelayStepMs = 10;
    static constexpr int MaxDelayMs = 1000;
    static constexpr int MaxTimingToleranceMs = 500;

    std::string microphone;  // capture device name; empty: the system's default
    int delayMs = 0;         // voice against sound, a multiple of DelayStepMs
    bool viewShown = false;  // the live view instead of the help labels
    // The last delay calibration heard the speakers loudly in the microphone: the view
    // recommends headphones (also with an external output, whose sound is not taken out).
    bool headphonesAdvised = false;
    // The view's rows named in numbered notation (简谱), else by note names (音名).
    bool numberedNames = true;
    // "节奏宽容度": how far a note's start may lie from its onset and still be judged from
    // there, a multiple of DelayStepMs.
    int timingToleranceMs = 150;
    // The way from the speakers to the microphone as the last calibration that heard its tones
    // measured it (what the echo canceller subtracts); none before one did.
    std::optional<EchoRoom> echoRoom;
};

// `defaultDelayMs` stands where no usable delay was saved (the output's measured latency).
ListeningSettings LoadListeningSettings(int defaultDelayMs);
void SaveListeningSettings(const ListeningSettings& settings);
// One choice at a time, leaving the others as they are (a default never saved stays a default).
void SaveListeningMicrophone(const std::string& device);
void SaveListeningDelay(int ms);
void SaveListeningViewShown(bool shown);
void SaveListeningNumberedNames(bool numbered);
void SaveListeningTimingTolerance(int ms);
// Kept apart from the choices above: only a calibration sets it (none: forgotten).
void SaveListeningEchoRoom(const std::optional<EchoRoom>& room);

// A delay as the view offers it: clamped to 0..MaxDelayMs and rounded to a step.
int RoundDelay(int ms);
// A timing tolerance likewise: clamped to 0..MaxTimingToleranceMs and rounded to a step.
int RoundTimingTolerance(int ms);

// Keeps what a delay calibration found: the delay when it measured one (under the same key as
// the delay set by hand; otherwise the kept delay stays), and whether headphones are advised.
// Returns the settings as kept.
ListeningSettings KeepCalibration(std::optional<int> measuredDelayMs, bool headphonesAdvised,
                                  int defaultDelayMs);
