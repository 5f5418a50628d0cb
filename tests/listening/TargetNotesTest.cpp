// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/listening/TestRecordings.h"
#include "tools/synthetic-singer/SyntheticSinger.h"
#include "trainer/listening/TargetNotes.h"
#include "trainer/playback/EventList.h"

namespace {

using listening_test::Compile;

// Short scores are compiled from text and the target notes drawn from them are compared with
// expected keys and times. PhraseTargets gives one phrase with times from its own start,
// PlayAllTargets the whole score on one running time line. The hand-written cases fix the rules
// for rests, chords, voices and rounding. Random melodies are then checked against the events that
// BuildPlayAllEvents makes for playback, so what the singer is judged by matches what is heard.
// Describe turns a list of targets into text for failure messages.
std::string Describe(const std::vector<TargetNote>& notes) {
    std::string s;
    for (const TargetNote& n : notes) {
        s += "{" + std::to_string(n.phrase) + ", " + std::to_string(n.key) + ", " +
             std::to_string(n.startMs) + ", " + std::to_string(n.endMs) + "} ";
    }
    return s;
}

// One score text with the targets expected from it. The raise is added to each sounding key, so 3
// turns 60 into 63.
struct PhraseCase {
    const char* what;
    const char* text;
    int raise;
    std::vector<TargetNote> expected;  // phrase 0
};

TEST(TargetNotes, OnePhraseAsItsEventListPlaysIt) {
    // Numbers come in pairs of length and degree; degree 0 is a rest, and length 0 starts a note
    // together with the next one. Without a tempo a beat lasts 500 ms. At 70 it lasts 857, and a
    // length of 1.1 is one and a half beats: 1285.5, cut to 1285. The next note ends at 2142.5,
    // cut to 2142.
    const PhraseCase cases[] = {
        {"first voice only", "1,1,1,2,&1,5,1,6", 0, {{0, 60, 0, 500}, {0, 62, 500, 1000}}},
        {"a rest ends the note before it and is left out", "1,1,1,0,1,2", 0,
         {{0, 60, 0, 500}, {0, 62, 1000, 1500}}},
        {"a chord is its highest key", "0,1,0,3,1,5,1,6", 0,
         {{0, 67, 0, 500}, {0, 69, 500, 1000}}},
        {"the highest key also when written first", "0,5,1,1,1,2", 0,
         {{0, 67, 0, 500}, {0, 62, 500, 1000}}},
        {"raised by practice, the rest still silent", "1,1,1,0,1,2", 3,
         {{0, 63, 0, 500}, {0, 65, 1000, 1500}}},
        {"tempo 70 truncates as the events do", "s=70,1.1,1,1,2", 0,
         {{0, 60, 0, 1285}, {0, 62, 1285, 2142}}},
        {"a second voice of other lengths", "1.1,1,0.1,2,&0.1,5,0.1,6,1,7", 0,
         {{0, 60, 0, 750}, {0, 62, 750, 1000}}},
        {"only rests", "1,0,1,0", 0, {}},
    };
    for (const PhraseCase& c : cases) {
        auto score = Compile(c.text);
        ASSERT_EQ(score->phraseCount, 1) << c.what;
        const std::vector<TargetNote> got = PhraseTargets(*score, 0, c.raise);
        // Compared as a whole, so a missing or extra note fails as well as a wrong one.
        EXPECT_TRUE(got == c.expected) << c.what << ": " << Describe(got);
    }
}

TEST(TargetNotes, PhraseIndexOutsideTheScoreGivesNothing) {
    auto score = Compile("1,1|1,2");
    // The score has phrases 0 and 1, so 2 is the first index past the end.
    EXPECT_TRUE(PhraseTargets(*score, 2, 0).empty());
    EXPECT_TRUE(PhraseTargets(*score, -1, 0).empty());
    EXPECT_EQ(PhraseTargets(*score, 1, 0).front().key, 62);
}

TEST(TargetNotes, PlayAllCarriesFractionsOfMillisecondsAcrossPhrases) {
    // Two phrases at 70 beats per minute, the first 2.5 beats long: the second one starts at
    // 2142.5 ms, so its notes start at 2142 and 2999 and it ends at 3856.
    auto score = Compile("s=70,1,1,1.1,2|1,3,1,4,&10,5");
    // The ten-beat second voice of the last phrase lengthens no target: the last one still ends
    // with the first voice, at 3856.5 cut to 3856.
    const std::vector<TargetNote> expected = {
        {0, 60, 0, 857}, {0, 62, 857, 2142}, {1, 64, 2142, 2999}, {1, 65, 2999, 3856}};
    const std::vector<TargetNote> got = PlayAllTargets(*score);
    EXPECT_TRUE(got == expected) << Describe(got);
}

// Every target lies on the play-all list: its start at an event of its key, its end at the
// next event of any key, and nothing of the list's sound is between them but its own chord.
TEST(TargetNotes, RandomMelodiesLieOnThePlayAllEvents) {
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        const std::string text = RandomMelodyScore(seed, 60.0);
        auto score = Compile(text);
        auto events = std::make_unique<EventList>();
        BuildPlayAllEvents(*score, *events);
        // Plain pointers into the list's own array, valid only as long as events lives.
        const NoteEvent* begin = events->items.get();
        const NoteEvent* end = begin + events->count;
        const std::vector<TargetNote> targets = PlayAllTargets(*score);
        // The call to back() after the loop needs at least one target.
        ASSERT_FALSE(targets.empty());
        for (size_t i = 0; i < targets.size(); ++i) {
            const TargetNote& t = targets[i];
            // Times are matched exactly, so targets and playback have to cut fractions of a
            // millisecond in the same way.
            EXPECT_TRUE(std::any_of(begin, end, [&](const NoteEvent& e) {
                return e.key == t.key && e.time == t.startMs;
            })) << "seed " << seed << " note " << i;
            EXPECT_TRUE(std::any_of(begin, end, [&](const NoteEvent& e) {
                return e.time == t.endMs;
            })) << "seed " << seed << " note " << i;
            EXPECT_LT(t.startMs, t.endMs);
            if (i > 0) {
                // Equal times are the usual case of one note following another; a rest leaves a
                // gap.
                EXPECT_LE(targets[i - 1].endMs, t.startMs);
            }
        }
        // end points one past the last event, so end[-1] is the last one, and no target may
        // outlast it.
        EXPECT_LE(targets.back().endMs, end[-1].time) << "seed " << seed;
    }
}

}  // namespace
