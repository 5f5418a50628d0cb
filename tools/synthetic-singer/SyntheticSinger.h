// SPDX-License-Identifier: GPL-3.0-or-later
// A synthetic singer with known truth, for measuring and testing the listening engine: additive
// harmonics under vowel formants, a scoop into each note, vibrato, jitter and shimmer, breath
// noise, and notes sung off by known amounts, an octave low, or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "trainer/listening/TargetNotes.h"

struct SingerOptions {
    int sampleRate = 44100;
    int channels = 1;
    uint32_t seed = 1;
    double offsetMs = 0.0;         // the voice is this late against the targets
    double timingJitterMs = 0.0;   // and each note starts up to this much earlier or later
    double skipChance = 0.08;      // a note left out
    double octaveLowChance = 0.08; // a note sung an octave low
    double maxDeviationCents = 70.0;
    double vibratoCents = 35.0;    // largest vibrato depth, either way
    bool scoop = true;
    double snrDbLow = 20.0;        // breath noise below the voice, a value drawn per recording
    double snrDbHigh = 35.0;
    // After the last note: stretches of digital silence, breath noise, mains hum and clicks.
    bool quietTail = true;
    // Close vowels (i, y, u) with narrow first formants instead of the open and middle ones.
    bool closeVowels = false;
    // Quiet pitched sound that is not the singer, in dB under the voice's level (0: none): an
    // instrument playing every target note on the targets' time, and a buzz in the rests.
    double accompanimentDb = 0.0;
    double buzzDb = 0.0;
};

// What the singer did with one target note.
struct SungNote {
    bool sung = false;
    double cents = 0.0;  // the median synthesised pitch over the middle 60 % of the sung part,
    int octave = 0;      // against the target key, folded as the engine folds it
    double startMs = 0.0;  // the sung part on the recording's time
    double endMs = 0.0;
};

struct SungRecording {
    int sampleRate = 44100;
    int channels = 1;
    std::vector<float> samples;    // interleaved
    std::vector<float> f0PerMs;    // the synthesised pitch at each millisecond, 0 without voice
    std::vector<SungNote> notes;   // one per target
    std::vector<std::pair<double, double>> quiet;  // stretches without any voice, in ms
    std::vector<std::pair<double, int>> steps;     // sustained-vowel mode: (ms, key) of each step
};

// A random melody in the notation, about `seconds` long: several phrases with key and tempo
// directives, rests, chords and now and then a second voice. Each phrase keeps within 7
// semitones of a centre key drawn from [lowestCentre, highestCentre] (before the key letter).
std::string RandomMelodyScore(uint32_t seed, double seconds, int lowestCentre = 50,
                              int highestCentre = 70);

// The score text of a pitch field for a MIDI key in C ("1" is 60, "1.5" 61, "10" 72, ...).
std::string PitchField(int key);

// The range test as a learner sings it: a low note held for `holdMs`, a high note held as long,
// then a glide from low to high in 120 ms steps (none of them held); the three steps start
// `stepMs` apart, the first at 300 ms.
std::vector<TargetNote> RangeTestNotes(int low, int high, int32_t holdMs, int32_t stepMs);

// A singer who sings every note, in its octave and in tune (its vibrato and voice as usual).
SingerOptions SteadySinger(uint32_t seed);

// Sings the targets (from the recording's time 0 = the targets' time 0).
SungRecording SingTargets(const std::vector<TargetNote>& targets, const SingerOptions& options);

// One sustained vowel that jumps to another key every `stepMs`, and the score (at the tempo
// that makes one beat one step) whose notes are those keys.
SungRecording SingSteps(double seconds, double stepMs, const SingerOptions& options,
                        std::string& scoreText);
