// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "trainer/notation/Score.h"
#include "trainer/playback/EventList.h"

namespace {

using Events = std::vector<std::pair<int, int>>;  // (key, time)

// Checks how score text becomes timed events: tempo to whole milliseconds per beat, onsets in
// beats to milliseconds, and voices and phrases merged by time. The table covers single phrases
// through BuildPhraseEvents, the later tests the whole score through BuildPlayAllEvents. For large
// inputs the expected result comes from a reference: PlayAllSequence computes the events in entry
// order and InsertOneByOne sorts them with EventList's own insertion. The reference therefore
// relies on InsertByTime being right.
Events Contents(const EventList& list) {
    Events out;
    for (int i = 0; i < list.count; ++i) out.emplace_back(list.items[i].key, list.items[i].time);
    return out;
}

std::unique_ptr<Score> Compile(const std::string& text) {
    auto score = std::make_unique<Score>();
    CompileScore(static_cast<int>(text.size()), *score, text.c_str());
    return score;
}

TEST(MsPerBeat, TruncatesTheDivision) {
    EXPECT_EQ(MsPerBeat(120), 500);
    EXPECT_EQ(MsPerBeat(100), 600);
    // 60000 / 70 is 857.14, and the fraction is dropped. All onsets of a phrase are multiples of
    // this whole number.
    EXPECT_EQ(MsPerBeat(70), 857);
    EXPECT_EQ(MsPerBeat(1), 60000);
    EXPECT_EQ(MsPerBeat(999), 60);
}

TEST(TruncateToMilliseconds, TruncatesTowardZeroAndSaturates) {
    EXPECT_EQ(TruncateToMilliseconds(2142.9), 2142);
    EXPECT_EQ(TruncateToMilliseconds(-0.5), 0);
    // Converting a double outside the int32 range is undefined in C++, so such values have to be
    // clamped to the limits first.
    EXPECT_EQ(TruncateToMilliseconds(1e12), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(TruncateToMilliseconds(-1e12), std::numeric_limits<int32_t>::min());
}

struct PhraseEventsCase {
    std::string text;
    int phrase;
    Events events;
};

void PrintTo(const PhraseEventsCase& c, std::ostream* os) { *os << c.text << " #" << c.phrase; }

class PhraseEvents : public testing::TestWithParam<PhraseEventsCase> {};

TEST_P(PhraseEvents, EntriesBecomeEventsInMilliseconds) {
    const PhraseEventsCase& c = GetParam();
    const auto score = Compile(c.text);
    EventList list;
    // If the builder appended, this event would show up in the comparison below.
    list.InsertByTime({99, 99});  // the list is rebuilt, not appended to
    BuildPhraseEvents(*score, c.phrase, list);
    EXPECT_EQ(Contents(list), c.events);
}

// In the first row 0.1 is half a beat, so the onsets are 0, 0.5, 1.5 and 2.5 beats; at 500 ms per
// beat that gives 0, 250, 750 and 1250. The last event of each row, key -5000, marks the phrase's
// end.
INSTANTIATE_TEST_SUITE_P(
    Table, PhraseEvents,
    testing::Values(
        PhraseEventsCase{"0.1,1,1,2,1,3", 0, {{60, 0}, {62, 250}, {64, 750}, {-5000, 1250}}},
        // 60000 / 70 = 857 ms per beat, not 857.14: 1.5 beats start at 1285 ms.
        PhraseEventsCase{"s=70,1.1,1,1,2", 0, {{60, 0}, {62, 1285}, {-5000, 2142}}},
        // Voices merge by time; equal times keep the order of the phrase's entries.
        PhraseEventsCase{
            "1,1,1,2,&1,5,1,6", 0, {{60, 0}, {67, 0}, {62, 500}, {69, 500}, {-5000, 1000}}},
        // A leading rest delays the first note; the end entry lies after the last note.
        PhraseEventsCase{"do=F,1,0,0,1,1,2", 0, {{-9995, 0}, {65, 500}, {67, 500}, {-5000, 1000}}},
        PhraseEventsCase{"1,1|s=60,1,3,0.1,4", 1, {{64, 0}, {65, 1000}, {-5000, 1500}}}));

TEST(PlayAllEvents, PhrasesFollowEachOtherWithTheFractionCarried) {
    // The first phrase lasts 2.5 x 857 = 2142.5 ms.
    const auto score = Compile("s=70,1.1,1,1,2|1,3,1,4");
    EventList list;
    BuildPlayAllEvents(*score, list);
    // The second phrase starts at 2142.5 ms. Its events fall at 2142.5, 2999.5 and 3856.5, each
    // truncated when stored.
    EXPECT_EQ(Contents(list),
              (Events{{60, 0}, {62, 1285}, {-5000, 2142}, {64, 2142}, {65, 2999}, {-5000, 3856}}));
}

TEST(PlayAllEvents, EachPhraseUsesItsOwnTempo) {
    const auto score = Compile("s=120,1,1|s=60,1,2|1,3");
    EventList list;
    // The third phrase names no tempo and keeps the 1000 ms beat of the second. Where an end entry
    // and the next phrase's first note share a time, the end entry comes first.
    BuildPlayAllEvents(*score, list);
    EXPECT_EQ(Contents(list),
              (Events{{60, 0}, {-5000, 500}, {62, 500}, {-5000, 1500}, {64, 1500}, {-5000, 2500}}));
}

// Inserting every event by itself, exactly as the list's own insertion does.
Events InsertOneByOne(const std::vector<NoteEvent>& sequence) {
    auto list = std::make_unique<EventList>();
    for (const NoteEvent& e : sequence) list->InsertByTime(e);
    return Contents(*list);
}

std::vector<NoteEvent> PlayAllSequence(const Score& score) {
    std::vector<NoteEvent> sequence;
    double offset = 0.0;
    for (int p = 0; p < score.phraseCount; ++p) {
        const Phrase& phrase = score.phrases[p];
        const int ms = MsPerBeat(phrase.tempo);
        // Runs one past the last note, because keys and onsets hold the end entry at index
        // noteCount.
        for (int i = 0; i <= phrase.noteCount; ++i) {
            // The onset is truncated before the offset is added, and the sum again afterwards.
            // With an offset of 2142.5 and an onset of 1.5 x 857 = 1285.5 this gives 3427;
            // truncating just once would give 3428.
            const double t = std::trunc(phrase.onsets[i] * ms);
            sequence.push_back({phrase.keys[i], static_cast<int32_t>(offset + t)});
        }
        // The offset keeps its fraction, so rounding losses do not add up from phrase to phrase.
        offset += ms * phrase.onsets[phrase.noteCount];
    }
    return sequence;
}

TEST(PlayAllEvents, SameOrderAsInsertingOneByOneForRandomVoices) {
    // The fixed seed makes each run build the same texts, and a failing text is printed in full.
    std::mt19937 random{12345};
    for (int round = 0; round < 20; ++round) {
        std::string text;
        for (int p = 0; p < 4; ++p) {
            // Tempos run from 40 to 199.
            text += "s=" + std::to_string(40 + random() % 160) + ",";
            const int voices = 1 + static_cast<int>(random() % 4);
            for (int v = 0; v < voices; ++v) {
                // Every voice lasts 4 beats: four one-beat groups of varied notes.
                for (int g = 0; g < 4; ++g) {
                    switch (random() % 4) {
                        case 0:
                            text += "1,1,";
                            break;
                        case 1:
                            text += "0.1,2,0.1,3,";
                            break;
                        case 2:
                            text += "0,5,0.3,1,0.3,2,0.3,3,";
                            break;
                        default:
                            text += "0.11,6,0.01,7,";
                            break;
                    }
                }
                // The & separates voices, so none follows the last one.
                if (v + 1 < voices) text += "&";
            }
            text += "|";
        }
        const auto score = Compile(text);
        auto list = std::make_unique<EventList>();
        BuildPlayAllEvents(*score, *list);
        // Voices of equal length often share onsets, so this also compares the order of events
        // with equal times.
        EXPECT_EQ(Contents(*list), InsertOneByOne(PlayAllSequence(*score))) << text;
    }
}

TEST(PlayAllEvents, BeyondTheCapacityKeepsWhatInsertingOneByOneKeeps) {
    // No text within the limits reaches 60000 events; a hand-made phrase does.
    auto score = std::make_unique<Score>();
    Phrase& phrase = score->phrases[0];
    const int firstVoice = 59990;
    // With the end entry there are 60091 entries for 60000 places. The first voice takes 59990 and
    // the second voice's first ten notes take the rest; its other 90 notes and the end entry are
    // dropped. Sorting everything first and then cutting at the capacity would keep a different
    // set.
    const int notes = firstVoice + 100;
    phrase.noteCount = notes;
    phrase.tempo = 120;
    for (int i = 0; i <= notes; ++i) {
        // The second voice starts again at 0: its first ten notes still fit, among the first
        // voice's earliest notes.
        const double onset = i < firstVoice ? i : i - firstVoice;
        phrase.onsets.push_back(onset);
        // The extra entry at index notes carries the end key, as in a compiled phrase.
        phrase.keys.push_back(i < notes ? 60 + i % 12 : PhraseEndKey);
    }
    score->phraseCount = 1;

    auto list = std::make_unique<EventList>();
    BuildPlayAllEvents(*score, *list);
    EXPECT_EQ(list->count, list->capacity);
    EXPECT_EQ(Contents(*list), InsertOneByOne(PlayAllSequence(*score)));
}

}  // namespace
