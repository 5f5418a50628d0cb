// SPDX-License-Identifier: GPL-3.0-or-later
// MusicXML into score text: each mapping choice, checked on the compiled result.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/import/ImportTestSupport.h"
#include "trainer/import/SongImport.h"

using import_test::Compile;
using import_test::Note;
using import_test::PartwiseXml;
using import_test::Played;

namespace {

// Feeds small MusicXML documents, put together from strings, to the importer and judges most
// results by compiling the score text that comes back, so that a test compares keys, milliseconds
// and phrases. The builders at the top make bars and parts, Import runs a document and compiles
// the text of a success, and the small readers below it pull keys, phrase counts or listed
// problems out of a result. Tests of damaged or oversized input call ImportSongBytes directly. The
// attributes here are shared by many tests: with 4 divisions a quarter note lasts 4, a sixteenth 1
// and a bar of 4/4 lasts 16.
const std::string kAttributes =
    "<attributes><divisions>4</divisions><key><fifths>0</fifths></key>"
    "<time><beats>4</beats><beat-type>4</beat-type></time></attributes>";

// The content goes in unescaped, so it must already be valid XML. The number is what an
// ImportProblem later names as its bar, which lets a test start at bar 12 and expect "12".
std::string Measure(int number, const std::string& content) {
    return "<measure number=\"" + std::to_string(number) + "\">" + content + "</measure>";
}

// Four quarter notes C D E F in each of `bars` bars.
std::string Quarters(int bars, const std::string& first = kAttributes) {
    std::string m;
    // Bar 1 alone carries the attributes, since divisions, key and time stay in force in MusicXML
    // until they are changed. The brackets around the conditional are needed, because + binds more
    // tightly than ?: does.
    for (int b = 1; b <= bars; ++b)
        m += Measure(b, (b == 1 ? first : "") + Note("C4", 4) + Note("D4", 4) + Note("E4", 4) +
                            Note("F4", 4));
    return m;
}

// A failed result comes back unchecked, so tests that expect a refusal can use this too. The check
// has to be an EXPECT: a gtest ASSERT returns without a value and would not compile in a function
// that returns a result.
ImportResult Import(const std::string& xml, ImportOptions options = {}) {
    ImportResult r = ImportSongBytes(xml, options);
    if (r.ok) {
        EXPECT_EQ(Compile(r.text).error, "") << r.text;
    }
    return r;
}

// With an empty bar a problem of this kind counts wherever it was found; otherwise the bar must
// match as text.
bool Lists(const ImportResult& r, ImportProblemKind kind, const std::string& bar = "") {
    return std::any_of(r.problems.begin(), r.problems.end(), [&](const ImportProblem& p) {
        return p.kind == kind && (bar.empty() || p.bar == bar);
    });
}

// Leaves out the onset times. A chord gives one entry for each of its notes, so the order of the
// keys matters in the comparisons.
std::vector<int> Keys(const std::string& text) {
    std::vector<int> keys;
    for (const Played& p : Compile(text).notes) keys.push_back(p.key);
    return keys;
}

// Call this with text that compiles: the score is used without a look at the error.
int PhraseCount(const std::string& text) { return Compile(text).score->phraseCount; }

// The same two pitches are imported under each key signature, so that a change of do can be told
// apart from a change of sound. Two sharps in minor is B minor, whose relative major is D, hence
// do=D.
TEST(MusicXmlImport, KeySignatureBecomesDo) {
    struct Case {
        int fifths;
        const char* mode;
        const char* directive;
    } cases[] = {{0, "major", "do=C,"}, {-3, "major", "do=Eb,"}, {4, "major", "do=E,"},
                 {6, "major", "do=F#,"}, {-7, "major", "do=Cb,"},
                 // minor keys: do is the relative major's tonic, the song's tonic is la
                 {2, "minor", "do=D,"}, {-1, "minor", "do=F,"}};
    for (const Case& c : cases) {
        const std::string attributes = "<attributes><divisions>1</divisions><key><fifths>" +
                                       std::to_string(c.fifths) + "</fifths><mode>" + c.mode +
                                       "</mode></key></attributes>";
        const ImportResult r =
            Import(PartwiseXml(Measure(1, attributes + Note("Eb4", 1) + Note("A4", 1))));
        ASSERT_TRUE(r.ok);
        // Cuts the text after its first comma, so the directive has to be the very first thing in
        // it, with no title comment ahead.
        EXPECT_EQ(r.text.substr(0, r.text.find(',') + 1), c.directive) << r.text;
        // Eb4 is key 63 and A4 is 69 under all the signatures; the key alters how a pitch is
        // written, not what sounds.
        EXPECT_EQ(Keys(r.text), (std::vector<int>{63, 69})) << r.text;
    }
}

TEST(MusicXmlImport, TransposingPartIsWrittenAtSoundingPitch) {
    // A B-flat instrument: written D major (2 sharps), D5 sounds C5.
    const std::string attributes =
        "<attributes><divisions>1</divisions><key><fifths>2</fifths></key>"
        "<transpose><diatonic>-1</diatonic><chromatic>-2</chromatic></transpose></attributes>";
    const ImportResult r = Import(PartwiseXml(Measure(1, attributes + Note("D5", 1))));
    ASSERT_TRUE(r.ok);
    // The key signature has to move by the same two semitones as the notes: D major becomes C
    // major.
    EXPECT_TRUE(r.text.starts_with("do=C,")) << r.text;
    // D5 is key 74, and 74 - 2 = 72.
    EXPECT_EQ(Keys(r.text), std::vector<int>{72});
}

// The three bars hold no breath marks, rests or slurs, so the phrase starts at bars 2 and 3 come
// from the tempo changes.
TEST(MusicXmlImport, TempoMarksBecomeTempoAndAChangeStartsAPhrase) {
    const std::string m =
        Measure(1, kAttributes + "<direction><sound tempo=\"90\"/></direction>" + Note("C4", 8) +
                       Note("D4", 8)) +
        Measure(2, "<direction><direction-type><metronome><beat-unit>quarter</beat-unit>"
                   "<beat-unit-dot/><per-minute>40</per-minute></metronome></direction-type>"
                   "</direction>" +
                       Note("E4", 8) + Note("F4", 8)) +
        Measure(3, "<direction><sound tempo=\"92.5\"/></direction>" + Note("G4", 16));
    const ImportResult r = Import(PartwiseXml(m));
    ASSERT_TRUE(r.ok);
    import_test::Compiled c = Compile(r.text);
    // Has to be an ASSERT, because the lines below index the second and third phrase.
    ASSERT_EQ(c.score->phraseCount, 3) << r.text;
    EXPECT_EQ(c.score->phrases[0].tempo, 90);
    EXPECT_EQ(c.score->phrases[1].tempo, 60);  // dotted quarter = 40: 60 quarters a minute
    // A phrase's tempo is a whole number here, so 92.5 goes up to 93 and the change is reported
    // for bar 3. Bar 2 works out at 40 * 1.5 = 60 exactly and must not be reported.
    EXPECT_EQ(c.score->phrases[2].tempo, 93);
    EXPECT_TRUE(Lists(r, ImportProblemKind::TempoRounded, "3"));
    EXPECT_FALSE(Lists(r, ImportProblemKind::TempoRounded, "2"));
}

// Uses 6 divisions a quarter instead of the shared 4, because a third of a beat is then a whole
// number, 2.
TEST(MusicXmlImport, TiesMergeDotsAndTripletsAreExact) {
    const std::string triplets =
        "<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes>"
        "</time-modification>";
    const std::string xml = PartwiseXml(
        Measure(1, "<attributes><divisions>6</divisions></attributes>" +
                       Note("C4", 6, "<tie type=\"start\"/>") +
                       Note("C4", 6, "<tie type=\"stop\"/>") + Note("D4", 9) + Note("E4", 3)) +
        Measure(2, Note("F4", 2, triplets) + Note("G4", 2, triplets) + Note("A4", 2, triplets) +
                       Note("B4", 18)));
    const ImportResult r = Import(xml);
    ASSERT_TRUE(r.ok);
    // Fields alternate between length and pitch. The tied C lasts 6 + 6 divisions, two beats,
    // written once as 10; D is 9/6 = 1.5 beats, 1.1; E is half a beat, 0.1; each triplet note is
    // 2/6 = 1/3 beat, 0.3; B is 18/6 = 3 beats, 100.
    EXPECT_NE(r.text.find("10,1,1.1,2,0.1,3,0.3,4,0.3,5,0.3,6,100,7,"), std::string::npos)
        << r.text;
    // Triplets have an exact spelling, so they must not be listed as approximated the way
    // quintuplets are.
    EXPECT_TRUE(r.problems.empty());
}

TEST(MusicXmlImport, QuintupletsTakeTheNearestLengthsAndLaterNotesKeepTheirPlace) {
    const std::string five =
        "<time-modification><actual-notes>5</actual-notes><normal-notes>4</normal-notes>"
        "</time-modification>";
    std::string notes;
    for (int i = 0; i < 5; ++i) notes += Note("C5", 1, five);  // divisions 5: 1/5 beat each
    // The one bar is numbered 12 although it comes first, which shows that problems quote the
    // number in the file and not the position of the bar.
    const std::string xml = PartwiseXml(
        Measure(12, "<attributes><divisions>5</divisions></attributes>" + notes +
                        Note("D5", 5) + Note("E5", 10)),
        "Voice", "<work><work-title>Five</work-title></work>");
    const ImportResult r = Import(xml, {.part = {}, .voice = {}, .phraseBars = 4});
    ASSERT_TRUE(r.ok);
    ASSERT_FALSE(r.problems.empty());
    // The fields are the kind, the bar, and the 5 from actual-notes that makes it a quintuplet.
    EXPECT_EQ(r.problems.front(), (ImportProblem{ImportProblemKind::TupletNearest, "12", "5", {}}));
    EXPECT_EQ(ChineseText(r.problems.front()), "第12小节：五连音按最接近的时值记入");
    import_test::Compiled c = Compile(r.text);
    // 120 a minute: the quintuplet notes within 4 ms of their place, D and E exactly on theirs.
    const int expected[] = {0, 100, 200, 300, 400, 500, 1000};
    ASSERT_EQ(c.notes.size(), 7u);
    // A tolerance of 4 ms covers half of the 1/64 beat step: at 120 a minute a beat is 500 ms,
    // 1/64 of it about 7.8 ms, and half of that about 3.9 ms.
    for (size_t i = 0; i < 7; ++i) EXPECT_NEAR(c.notes[i].ms, expected[i], 4) << i;
    // Exact on purpose. Five notes of 13/64, the nearest length to 1/5, would add up to 65/64 of a
    // beat and push D and E about 8 ms late, so rounding errors must not pile up from note to
    // note.
    EXPECT_EQ(c.notes[5].ms, 500);
    EXPECT_EQ(c.notes[6].ms, 1000);
}

TEST(MusicXmlImport, GraceNotesAreDroppedAndListed) {
    const ImportResult r = Import(PartwiseXml(
        Measure(3, kAttributes + "<note><grace/><pitch><step>B</step><octave>3</octave></pitch>"
                                 "<voice>1</voice></note>" +
                       Note("C4", 4))));
    ASSERT_TRUE(r.ok);
    // C4 alone is left, key 60; a grace note that had been kept would put B3, key 59, in front of
    // it.
    EXPECT_EQ(Keys(r.text), std::vector<int>{60});
    EXPECT_TRUE(Lists(r, ImportProblemKind::GraceDropped, "3"));
}

TEST(MusicXmlImport, ChordsAreZeroBeatNotesWithTheHighestLast) {
    // The chord is given as G, C, E, so its order in the file is neither rising nor falling and
    // the importer has to sort it.
    const ImportResult r = Import(PartwiseXml(Measure(
        1, kAttributes + Note("G4", 4) + Note("C4", 4, "<chord/>") + Note("E4", 4, "<chord/>") +
               Note("D4", 4))));
    ASSERT_TRUE(r.ok);
    // Length and pitch in pairs: C and E have length 0, so the next note starts together with
    // them, and G, the highest, comes last with the whole beat. D therefore starts one beat later,
    // at 500 ms.
    EXPECT_NE(r.text.find("0,1,0,3,1,5,1,2,"), std::string::npos) << r.text;
    import_test::Compiled c = Compile(r.text);
    EXPECT_EQ(c.notes, (std::vector<Played>{{0, 60}, {0, 64}, {0, 67}, {500, 62}}));
}

// The backup of 16 divisions goes back to the start of the bar, so voice 2 sounds against voice 1
// instead of following it.
TEST(MusicXmlImport, FirstVoiceOrTheVoiceAsked) {
    const std::string m = Measure(
        1, kAttributes + Note("E5", 16, "<voice>1</voice>") + "<backup><duration>16</duration></backup>" +
               Note("C4", 8, "<voice>2</voice>") + Note("G4", 8, "<voice>2</voice>"));
    const ImportResult first = Import(PartwiseXml(m));
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(Keys(first.text), std::vector<int>{76});
    // A voice that is passed over is not an error, but the user has to be told about it.
    EXPECT_TRUE(Lists(first, ImportProblemKind::OtherVoicesLeft));
    const ImportResult second = Import(PartwiseXml(m), {.part = {}, .voice = "2", .phraseBars = 4});
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(Keys(second.text), (std::vector<int>{60, 67}));
    // Asking for a voice that does not exist is refused; there is no falling back to the first
    // one.
    const ImportResult none = Import(PartwiseXml(m), {.part = {}, .voice = "7", .phraseBars = 4});
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.failure.kind, ImportProblemKind::NoSuchVoice);
}

// The parts hold one note each, C3 (key 48) and A4 (key 69), so a single key tells which part was
// taken. The names go in unescaped.
std::string TwoParts(const std::string& name1, const std::string& name2, bool lyricsIn2) {
    const std::string lyric = lyricsIn2 ? "<lyric><syllabic>single</syllabic><text>la</text></lyric>" : "";
    return R"(<score-partwise><part-list><score-part id="P1"><part-name>)" + name1 +
           R"(</part-name></score-part><score-part id="P2"><part-name>)" + name2 +
           R"(</part-name></score-part></part-list><part id="P1">)" +
           Measure(1, kAttributes + Note("C3", 16)) + R"(</part><part id="P2">)" +
           Measure(1, kAttributes + Note("A4", 16, lyric)) + "</part></score-partwise>";
}

// The cases fix an order of precedence: lyrics win over a name that sounds sung, such a name wins
// over the first place, and a request by number or by name wins over the guess from names. "piano"
// finds "Piano", so case is ignored.
TEST(MusicXmlImport, TheSungPartIsChosen) {
    struct Case {
        std::string xml;
        std::string request;
        int key;  // the part taken: 48 the first, 69 the second
    } cases[] = {
        {TwoParts("Piano", "Flute", false), "", 48},      // nothing says sung: the first
        {TwoParts("Piano", "Soprano", false), "", 69},    // by its name
        {TwoParts("Piano", "女声部", false), "", 69},
        {TwoParts("Piano", "Flute", true), "", 69},       // by its lyrics
        {TwoParts("Soprano", "Flute", true), "", 69},     // lyrics before names
        {TwoParts("Piano", "Soprano", false), "1", 48},   // asked by number
        {TwoParts("Piano", "Soprano", false), "piano", 48},  // asked by name
    };
    for (const Case& c : cases) {
        const ImportResult r = Import(c.xml, {.part = c.request, .voice = {}, .phraseBars = 4});
        ASSERT_TRUE(r.ok) << c.request;
        EXPECT_EQ(Keys(r.text), std::vector<int>{c.key}) << c.xml;
        // The part left behind is listed even when the user asked for the other one.
        EXPECT_TRUE(Lists(r, ImportProblemKind::OtherPartsLeft));
    }
    // An unknown part fails instead of falling back to the guess, and the problem carries the
    // request so that the message can repeat it. It belongs to no bar, so that field stays empty.
    const ImportResult missing =
        Import(TwoParts("Piano", "Soprano", false), {.part = "Tuba", .voice = {}, .phraseBars = 4});
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.failure, (ImportProblem{ImportProblemKind::NoSuchPart, {}, "Tuba", {}}));
    const SongReadResult read = ReadSong(TwoParts("Piano", "Flute", true));
    ASSERT_TRUE(read.ok);
    // Tabs separate the columns. The leading number is the one a request such as "1" refers to,
    // and the lyrics column appears just for parts that have them.
    EXPECT_EQ(DescribeParts(read.song),
              (std::vector<std::string>{"1\tPiano\tvoices 1", "2\tFlute\tvoices 1\tlyrics"}));
}

// Most cases hold a single kind of mark in fewer bars than phraseBars, so that the count cannot
// come from the bar limit. In the slur case the first slur spans 2 beats and is ignored; the
// second spans 4 + 12 = 16 divisions, a full bar, and ends a phrase, which gives 2 phrases and not
// 3.
TEST(MusicXmlImport, PhrasesEndAtMarksRestsBreaksAndAfterSoManyBars) {
    struct Case {
        std::string measures;
        int phraseBars;
        int phrases;
        const char* what;
    } cases[] = {
        {Quarters(8), 4, 2, "every 4 bars without marks"},
        {Quarters(8), 2, 4, "every 2 bars when asked"},
        {Quarters(3), 4, 1, "fewer bars than a phrase holds"},
        {Measure(1, kAttributes + Note("C4", 4) +
                        Note("D4", 4, "<notations><articulations><breath-mark/></articulations></notations>") +
                        Note("E4", 4) + Note("F4", 4)),
         4, 2, "a breath mark"},
        {Measure(1, kAttributes + Note("C4", 4) + Note("D4", 4, "<notations><fermata/></notations>") +
                        Note("E4", 4) + Note("F4", 4)),
         4, 2, "a fermata"},
        {Measure(1, kAttributes + Note("C4", 4) + Note("r", 4) + Note("E4", 4) + Note("F4", 4)),
         4, 2, "a rest of one beat"},
        {Measure(1, kAttributes + Note("C4", 4) + Note("r", 2) + Note("E4", 6) + Note("F4", 4)),
         4, 1, "a rest of half a beat does not"},
        {Quarters(1) + Measure(2, "<print new-system=\"yes\"/>" + Note("C4", 16)), 4, 2,
         "a system break"},
        {Measure(1, kAttributes + Note("C4", 4, "<notations><slur type=\"start\"/></notations>") +
                        Note("D4", 4, "<notations><slur type=\"stop\"/></notations>") +
                        Note("E4", 8)) +
             Measure(2, Note("C4", 4, "<notations><slur type=\"start\"/></notations>") +
                            Note("D4", 12, "<notations><slur type=\"stop\"/></notations>")) +
             Measure(3, Note("C4", 16)),
         4, 2, "a slur end after a bar or more, not a short one"},
    };
    for (const Case& c : cases) {
        const ImportResult r = Import(PartwiseXml(c.measures), {.part = {}, .voice = {},
                                                                 .phraseBars = c.phraseBars});
        ASSERT_TRUE(r.ok) << c.what;
        EXPECT_EQ(PhraseCount(r.text), c.phrases) << c.what << "\n" << r.text;
    }
}

TEST(MusicXmlImport, TitleAndLyricsGoIntoComments) {
    const std::string lyric1 = "<lyric><syllabic>begin</syllabic><text>Hal</text></lyric>";
    const std::string lyric2 = "<lyric><syllabic>end</syllabic><text>lo*/</text></lyric>";
    const std::string lyric3 = "<lyric><syllabic>single</syllabic><text>world</text></lyric>";
    const std::string lyric4 = "<lyric><syllabic>single</syllabic><text>你</text></lyric>";
    const std::string lyric5 = "<lyric><syllabic>single</syllabic><text>好</text></lyric>";
    const ImportResult r = Import(PartwiseXml(
        Measure(1, kAttributes + Note("C4", 4, lyric1) + Note("D4", 4, lyric2) +
                       Note("E4", 4, lyric3) + Note("F4", 4, lyric4)) +
            Measure(2, Note("G4", 16, lyric5)),
        "Voice", "<work><work-title>Song | of s=1 do=C */</work-title></work>"));
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.text.starts_with("/* Song | of s=1 do=C / */\n")) << r.text;
    EXPECT_NE(r.text.find("/* Hallo/ world你好 */"), std::string::npos) << r.text;
    import_test::Compiled c = Compile(r.text);
    // One phrase at 120 shows that the bar line, s=1 and do=C in the title stayed inside the
    // comment; had s=1 counted, the tempo would be 1.
    EXPECT_EQ(c.score->phraseCount, 1);
    EXPECT_EQ(c.score->phrases[0].tempo, 120);
    EXPECT_EQ(c.notes.size(), 5u);
}

TEST(MusicXmlImport, PitchesOutOfRangeMoveByOctaves) {
    const ImportResult r = Import(PartwiseXml(
        Measure(5, kAttributes + Note("C-1", 4) + Note("Cb-1", 4) + Note("G9", 4) +
                       Note("A9", 4))));
    ASSERT_TRUE(r.ok);
    // C-1 is key 0 and Cb-1 is -1, both below the lowest usable key 1, and go up an octave to 12
    // and 11. G9 is 127, the top, and stays. A9 is 129 and comes down to 117.
    EXPECT_EQ(Keys(r.text), (std::vector<int>{12, 11, 127, 117}));
    EXPECT_TRUE(Lists(r, ImportProblemKind::PitchMoved, "5"));
}

// Timewise puts parts inside measures, partwise measures inside parts. Both documents hold the
// same music and part name, so the texts must agree to the last character.
TEST(MusicXmlImport, TimewiseReadsAsPartwise) {
    const std::string timewise =
        R"(<score-timewise><part-list><score-part id="P1"><part-name>Melody</part-name></score-part>
        </part-list><measure number="1"><part id="P1">)" +
        kAttributes + Note("C4", 8) + Note("E4", 8) + R"(</part></measure><measure number="2">
        <part id="P1">)" + Note("G4", 16) + "</part></measure></score-timewise>";
    const std::string partwise =
        PartwiseXml(Measure(1, kAttributes + Note("C4", 8) + Note("E4", 8)) +
                    Measure(2, Note("G4", 16)), "Melody");
    const ImportResult a = Import(timewise);
    const ImportResult b = Import(partwise);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(Compile(a.text).notes, (std::vector<Played>{{0, 60}, {1000, 64}, {2000, 67}}));
}

// The rests before the first note add up to 16 + 8 divisions, 6 beats, yet C4 must start at 0 and
// not at 3000 ms.
TEST(MusicXmlImport, ALeadingRestIsLeftOutAndSaid) {
    const ImportResult r = Import(PartwiseXml(
        Measure(1, kAttributes + Note("r", 16)) + Measure(2, Note("r", 8) + Note("C4", 8))));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(Compile(r.text).notes, (std::vector<Played>{{0, 60}}));
    EXPECT_TRUE(Lists(r, ImportProblemKind::LeadingRestDropped));
}

// The kinds follow how far reading gets: not XML at all, XML with another root element, MusicXML
// that breaks off, and sound MusicXML without a note to play. Rests alone count as no notes.
TEST(MusicXmlImport, BadInputSaysWhatIsWrong) {
    struct Case {
        std::string bytes;
        ImportProblemKind kind;
    } cases[] = {
        {"", ImportProblemKind::NotMusic},
        {"Dies ist kein Lied.", ImportProblemKind::NotMusic},
        {"<html><body>hello</body></html>", ImportProblemKind::NotMusicXml},
        {"<score-partwise><part id=\"P1\"><measure><note>", ImportProblemKind::XmlDamaged},
        {"<score-partwise></score-partwise>", ImportProblemKind::NoNotes},
        {PartwiseXml(Measure(1, kAttributes + Note("r", 16))), ImportProblemKind::NoNotes},
    };
    for (const Case& c : cases) {
        const ImportResult r = ImportSongBytes(c.bytes, {});
        EXPECT_FALSE(r.ok) << c.bytes;
        EXPECT_EQ(r.failure.kind, c.kind) << c.bytes << " " << EnglishText(r.failure);
        // These failures give no text, unlike running into a size limit, where the part that fits
        // is returned.
        EXPECT_TRUE(r.text.empty());
    }
    const ImportResult html = ImportSongBytes("<html/>", {});
    EXPECT_EQ(EnglishText(html.failure), "the XML is not MusicXML (root element <html>)");
}

TEST(MusicXmlImport, AScoreBeyondTheTrainersLimitsIsCutAtABarAndSaysWhere) {
    // One whole note a bar, each ending in a breath mark: one phrase a bar.
    std::string bars;
    for (int b = 1; b <= 3100; ++b)
        bars += Measure(b, (b == 1 ? kAttributes : "") +
                               Note("C4", 16, "<notations><articulations><breath-mark/>"
                                              "</articulations></notations>"));
    // Called directly, since the result is not ok and Import would skip compiling its text; the
    // test compiles it below.
    const ImportResult phrases = ImportSongBytes(PartwiseXml(bars), {});
    EXPECT_FALSE(phrases.ok);
    // Bar 3001 is the first one left out, and 3000 is the limit it ran into.
    EXPECT_EQ(phrases.failure, (ImportProblem{ImportProblemKind::TooManyPhrases, "3001", "3000", {}}));
    import_test::Compiled c = Compile(phrases.text);
    EXPECT_EQ(c.error, "");
    EXPECT_EQ(c.score->phraseCount, 3000);

    // Sixteen sixteenths a bar: the text runs out first.
    std::string dense;
    // At four bars a phrase, 400 bars make just 100 phrases, far from the limit of 3000, so the
    // size of the text is what stops the import.
    for (int b = 1; b <= 400; ++b) {
        std::string notes;
        for (int i = 0; i < 16; ++i) notes += Note(i % 2 ? "C6" : "D#6", 1);
        dense += Measure(b, (b == 1 ? kAttributes : "") + notes);
    }
    const ImportResult bytes = ImportSongBytes(PartwiseXml(dense), {});
    EXPECT_FALSE(bytes.ok);
    EXPECT_EQ(bytes.failure.kind, ImportProblemKind::TooManyBytes);
    EXPECT_LT(bytes.text.size(), 30000u);
    import_test::Compiled d = Compile(bytes.text);
    EXPECT_EQ(d.error, "");
    // The cut lies on a phrase start: every bar before it came over whole.
    const int barsKept = std::stoi(bytes.failure.bar) - 1;
    // The failure names the first bar left out, so the bars before it, with 16 notes each, must
    // all be there.
    EXPECT_EQ(static_cast<int>(d.notes.size()), 16 * barsKept);
    // Without marks a phrase holds four bars, so a cut on a phrase start leaves a multiple of
    // four.
    EXPECT_EQ(barsKept % 4, 0);
}

}  // namespace
