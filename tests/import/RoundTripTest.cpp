// SPDX-License-Identifier: GPL-3.0-or-later
// Random scores exported as the trainer exports them and imported again play the same keys at
// the same times, as near as the notation's 1/64 beat allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/import/ImportTestSupport.h"
#include "trainer/import/SongImport.h"
#include "trainer/midi/MidiFile.h"

using import_test::Compile;
using import_test::Played;

namespace {

// A score as the engine's tests make them: phrases with their own tempo and key, one to three
// voices of equal length built from whole beat groups, chords, rests, triplets and dotted notes.
std::string RandomScore(std::mt19937& random) {
    static const char* const keys[] = {"C", "G", "F", "Bb", "D", "Eb", "A", "E"};
    static const char* const pitches[] = {"1", "2", "3", "4", "5", "6", "7", "15", "45",
                                          "0.5", "0.6", "0.7", "10", "20", "30", "0"};
    auto pitch = [&] { return std::string(pitches[random() % std::size(pitches)]); };
    std::string text;
    const int phrases = 1 + static_cast<int>(random() % 6);
    for (int p = 0; p < phrases; ++p) {
        if (random() % 2) text += std::string("do=") + keys[random() % std::size(keys)] + ",";
        text += "s=" + std::to_string(40 + random() % 161) + ",";
        const int voices = 1 + static_cast<int>(random() % 3);
        const int groups = 1 + static_cast<int>(random() % 4);
        for (int v = 0; v < voices; ++v) {
            if (v > 0) text += "&";
            for (int g = 0; g < groups; ++g) {
                switch (random() % 6) {
                    case 0: text += "1," + pitch() + ","; break;
                    case 1: text += "0.1," + pitch() + ",0.1," + pitch() + ","; break;
                    case 2: text += "0.3," + pitch() + ",0.3," + pitch() + ",0.3," + pitch() + ","; break;
                    case 3: text += "0,3,0,5,1,10,"; break;
                    case 4: text += "0.11," + pitch() + ",0.01," + pitch() + ","; break;
                    default: text += "1,0,"; break;
                }
            }
        }
        text += "|\n";
    }
    return text;
}

constexpr int kToleranceMs = 5;  // half of 1/64 beat at 120 a minute, and whole milliseconds

// The sounding notes in time order, times relative to the first. One key struck twice within
// the tolerance (two voices in unison, a millisecond apart) sounds once.
std::vector<Played> Normalised(std::vector<Played> notes) {
    if (notes.empty()) return notes;
    const int first = notes.front().ms;
    for (Played& n : notes) n.ms -= first;
    std::stable_sort(notes.begin(), notes.end(),
                     [](const Played& a, const Played& b) { return a.ms < b.ms; });
    std::vector<Played> kept;
    for (const Played& n : notes) {
        const bool again = std::any_of(kept.begin(), kept.end(), [&](const Played& k) {
            return k.key == n.key && n.ms - k.ms <= kToleranceMs;
        });
        if (!again) kept.push_back(n);
    }
    return kept;
}

std::string Listing(const std::vector<Played>& notes) {
    std::string s;
    for (const Played& p : notes) s += std::to_string(p.ms) + ":" + std::to_string(p.key) + " ";
    return s;
}

TEST(RoundTrip, RandomScoresComeBackWithTheSameKeysAndOnsets) {
    std::mt19937 random{2028};
    int compared = 0;
    for (int round = 0; round < 300; ++round) {
        const std::string text = RandomScore(random);
        import_test::Compiled original = Compile(text);
        ASSERT_EQ(original.error, "") << text;
        if (original.notes.empty()) continue;
        auto events = std::make_unique<EventList>();
        BuildPlayAllEvents(*original.score, *events);
        const std::vector<uint8_t> midi = BuildMidiFileBytes(*events);

        // Where the file puts each note: the export truncates each gap to whole ticks.
        std::vector<Played> inFile;
        double ticks = 0;
        for (int i = 0; i < events->count; ++i) {
            if (i > 0) ticks += MillisecondsToTicks(events->items[i].time - events->items[i - 1].time);
            if (events->items[i].key > 0 && events->items[i].key <= 127)
                inFile.push_back({static_cast<int>(std::lround(ticks / 1.92)), events->items[i].key});
        }

        const ImportResult imported =
            ImportSongBytes(std::string(midi.begin(), midi.end()), {});
        ASSERT_TRUE(imported.ok) << text << EnglishText(imported.failure);
        import_test::Compiled again = Compile(imported.text);
        ASSERT_EQ(again.error, "") << imported.text;

        // Every note of the file is played, with its key, within the tolerance of its time.
        const std::vector<Played> want = Normalised(inFile);
        std::vector<Played> got = Normalised(again.notes);
        const std::string context = text + "\n" + imported.text + "\nfile:     " +
                                    Listing(want) + "\nimported: " + Listing(got);
        ASSERT_EQ(got.size(), want.size()) << context;
        for (const Played& w : want) {
            auto match = std::find_if(got.begin(), got.end(), [&](const Played& g) {
                return g.key == w.key && std::abs(g.ms - w.ms) <= kToleranceMs;
            });
            ASSERT_NE(match, got.end()) << "missing " << w.ms << ":" << w.key << "\n" << context;
            match->key = -1;  // used
        }
        ++compared;
    }
    EXPECT_GT(compared, 250);
}

}  // namespace
