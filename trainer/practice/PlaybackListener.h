// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the trainer's playback tells a listener (the live pitch view) as it goes: a playing of
// the list begins, runs and stops on the program clock, the reference tone sounds, the list
// ends. And the trainer's blocking waits, during which only the listener may draw.
#include <cstdint>
#include <memory>
#include <string>

#include "trainer/practice/PlayMode.h"

struct Score;

// The text a score was compiled from, and what to call it: the file it was read from or saved
// to, else its first comment line, else its first characters.
struct ScoreSource {
    std::string text;
    std::string title;
};
std::string ScoreTitle(const std::string& text, const std::string& fileName);

struct PlayingStart {
    PlayMode mode = PlayMode::PlayAll;
    const Score* score = nullptr;
    int32_t phraseIndex = 0;  // practice and teaching: the phrase played
    int32_t playing = 0;      // practice: the step (0..23); teaching: 0 or 1; otherwise 0
    int32_t raise = 0;        // practice: semitones the list has been raised
    int32_t transpose = 0;    // semitones every note is moved by for the learner's range
    int32_t referenceKey = 0;       // the reference tone sounded before the list (0: none)
    int32_t referenceClockMs = 0;   // when it was sent
    int32_t referenceLengthMs = 0;  // how long before the list starts
    std::shared_ptr<const ScoreSource> source;  // of `score`
};

class PlaybackListener {
  public:
    virtual ~PlaybackListener() = default;
    // A new playing of the list, from its start; a playing under way is over.
    virtual void OnPlayingBegins(const PlayingStart& start) = 0;
    // Playback runs from clock time `clockMs` on, at list time `listMs` there.
    virtual void OnPlaybackRuns(int32_t clockMs, int32_t listMs) = 0;
    virtual void OnPlaybackStops(int32_t clockMs) = 0;
    // The list has played to its end.
    virtual void OnPlayingEnds(int32_t clockMs) = 0;
    // Whether the trainer should call DrawWhileWaiting during its blocking waits.
    virtual bool DrawsWhileWaiting() = 0;
    // Called on the trainer's thread every few milliseconds of a blocking wait: it may draw,
    // but must not let the window handle input or timers.
    virtual void DrawWhileWaiting() = 0;
};
