// SPDX-License-Identifier: GPL-3.0-or-later
// Standard MIDI Files into score text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/import/ImportTestSupport.h"
#include "trainer/import/SongImport.h"

using import_test::Compile;
using import_test::MidiBuilder;
using import_test::Played;

namespace {

ImportResult Import(const std::string& bytes, ImportOptions options = {}) {
    ImportResult r = ImportSongBytes(bytes, options);
    if (r.ok) {
        EXPECT_EQ(Compile(r.text).error, "") << r.text;
    }
    return r;
}

TEST(MidiImport, FormatZeroWithTempoKeyChordsAndRests) {
    MidiBuilder m(0, 480);
    m.Track()
        .Meta(0, 0x03, "Little song")
        .Tempo(0, 600000)                      // 100 a minute
        .Meta(0, 0x59, std::string{"\xFF\x00", 2})  // F major
        .Note(0, 480, 65)
        .Note(480, 480, 60)
        .Note(480, 480, 64)
        .Note(480, 480, 69)  // a chord on beat 2
        .Note(960, 240, 67)  // an eighth, then a rest of an eighth (absorbed) ...
        .Note(1440, 480, 65)  // ... then one beat of rest
        .Note(2880, 480, 72)
        ;
    const ImportResult r = Import(m.Bytes());
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.text.starts_with("/* Little song */\ndo=F,s=100,")) << r.text;
    import_test::Compiled c = Compile(r.text);
    EXPECT_EQ(c.notes, (std::vector<Played>{{0, 65}, {600, 60}, {600, 64}, {600, 69},
                                            {1200, 67}, {1800, 65}, {3600, 72}}));
    // In F: the chord C E A is sol and si below and mi; the eighth's gap of half a beat is a
    // rest, and the two beats of rest after F end the phrase.
    EXPECT_NE(r.text.find("1,1,0,0.5,0,0.7,1,3,0.1,2,0.1,0,1,1,10,0,|\n1,5,"), std::string::npos) << r.text;
    EXPECT_EQ(c.score->phraseCount, 2);
}

TEST(MidiImport, FormatOneTracksAreParts_DrumsAreNeverChosen) {
    MidiBuilder m(1, 96);
    m.Track().Meta(0, 0x03, "Song title").Tempo(0, 500000).Tempo(96 * 8, 1000000);
    m.Track().Meta(0, 0x03, "Drums").Note(0, 10, 36, 9).Note(96, 10, 38, 9);
    m.Track().Meta(0, 0x03, "Bass line").Note(0, 96 * 4, 40, 1);
    m.Track().Meta(0, 0x03, "Strings");
    for (int i = 0; i < 12; ++i) m.Note(96 * i, 96, 72 + i, 2);
    const std::string bytes = m.Bytes();
    const SongReadResult read = ReadSong(bytes);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(DescribeParts(read.song),
              (std::vector<std::string>{"1\tDrums\tvoices 1\tdrums", "2\tBass line\tvoices 1",
                                        "3\tStrings\tvoices 1"}));
    // "Bass" names a sung part.
    const ImportResult bass = Import(bytes);
    ASSERT_TRUE(bass.ok);
    EXPECT_EQ(bass.partTaken, "Bass line");
    EXPECT_TRUE(bass.text.starts_with("/* Song title */\n")) << bass.text;
    const ImportResult strings = Import(bytes, {.part = "3", .voice = {}, .phraseBars = 4});
    ASSERT_TRUE(strings.ok);
    import_test::Compiled c = Compile(strings.text);
    ASSERT_EQ(c.notes.size(), 12u);
    EXPECT_EQ(c.notes[7].ms, 3500);
    EXPECT_EQ(c.notes[8].ms, 4000);   // the tempo halves at beat 8 ...
    EXPECT_EQ(c.notes[9].ms, 5000);   // ... and a new phrase starts with it
    EXPECT_EQ(c.score->phrases[c.score->phraseCount - 1].tempo, 60);
}

TEST(MidiImport, LyricsChooseThePartAndGoIntoComments) {
    MidiBuilder m(1, 480);
    m.Track().Note(0, 480, 48).Note(480, 480, 50);
    m.Track()
        .Meta(0, 0x03, "Track two")
        .Meta(0, 0x05, "Hap-")
        .Meta(480, 0x05, "py")
        .Note(0, 480, 67)
        .Note(480, 480, 69)
        ;
    const ImportResult r = Import(m.Bytes());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.partTaken, "Track two");
    EXPECT_NE(r.text.find("/* Happy */"), std::string::npos) << r.text;
}

TEST(MidiImport, NotesWithoutNoteOffLastUntilTheNextOnset) {
    MidiBuilder m(0, 960);
    m.Track().On(0, 60).On(960, 62).Event(2880, {0x90, 1, 0});
    const ImportResult r = Import(m.Bytes());
    ASSERT_TRUE(r.ok);
    EXPECT_NE(r.text.find("1,1,10,2,"), std::string::npos) << r.text;
}

TEST(MidiImport, BadFilesSayWhatIsWrong) {
    MidiBuilder drums(0, 480);
    drums.Track().Note(0, 100, 36, 9).Note(480, 100, 38, 9);
    MidiBuilder good(0, 480);
    good.Track().Note(0, 480, 60).Note(480, 480, 62);
    const std::string whole = good.Bytes();
    // Files that the MIDI library would read past their end or stop the program on.
    std::string noEnd = whole;
    noEnd.resize(noEnd.size() - 4);  // the track's end-of-track event cut off, lengths mended
    noEnd[21] = static_cast<char>(noEnd[21] - 4);
    MidiBuilder escaped(0, 480);
    escaped.Track().Note(0, 480, 60).Event(10, {0xF7, 0x01, 0x42});
    MidiBuilder empty(1, 480);
    empty.Track().Tempo(0, 500000);
    struct Case {
        std::string bytes;
        ImportProblemKind kind;
    } cases[] = {
        {drums.Bytes(), ImportProblemKind::OnlyDrums},
        {whole.substr(0, whole.size() - 9), ImportProblemKind::MidiDamaged},
        {whole.substr(0, 16), ImportProblemKind::MidiDamaged},
        {"MThd", ImportProblemKind::MidiDamaged},
        {noEnd, ImportProblemKind::MidiDamaged},
        {escaped.Bytes(), ImportProblemKind::MidiDamaged},
        {empty.Bytes(), ImportProblemKind::NoNotes},
    };
    for (const Case& c : cases) {
        const ImportResult r = ImportSongBytes(c.bytes, {});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.failure.kind, c.kind) << EnglishText(r.failure);
    }
}

}  // namespace
