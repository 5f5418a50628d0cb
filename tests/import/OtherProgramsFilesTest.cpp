// SPDX-License-Identifier: GPL-3.0-or-later
// Files that other programs wrote from small songs: abc2midi and LilyPond write MIDI files,
// MuseScore 3 turns those into MusicXML and compressed MusicXML. Each imported score must play
// the notes the source file holds, at the same beats; the source's note list is read with
// mftext (from the abc2midi tools), not with the importer's own reader.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/import/ImportTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Checks the importer from outside: each test has another program write a file, runs
// lirvane-import on it as a separate process, and compares the compiled score with the notes
// mftext finds in the source MIDI file. Both sides are brought into this common form, a beat in
// quarter notes and a MIDI key, before they are matched. The generated files live in a temporary
// directory that belongs to one test, and a test skips itself when a program it needs is not
// installed.
struct SourceNote {
    double beat = 0;
    int key = 0;
};

// Binary mode keeps carriage returns as they are. A file that cannot be opened gives an empty
// string, so a missing output shows up in the checks of the caller.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The shell's own command -v does the lookup, so the program is searched for on the same path as
// in the later commands and is not started.
bool Have(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// std::system gives a wait status, not an exit code, so the code has to be unpacked. A command
// ended by a signal gives -1, which no check here takes for success.
int Shell(const std::string& command) {
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The helpers put paths between single quotes in shell commands, so neither the temporary
// directory nor the songs directory may contain a single quote.
class OtherProgramsFiles : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "import-files-XXXXXX").string();
        // mkdtemp replaces the X characters inside the string's own buffer, so the pattern becomes
        // the real path, and dir_ can be set only afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The MIDI file's notes as mftext prints them: beats from the first note, keys.
    std::vector<SourceNote> SourceNotes(const fs::path& midi, int* tempo = nullptr) {
        EXPECT_EQ(Shell("mftext '" + midi.string() + "' >'" + (dir_ / "mftext.txt").string() + "'"), 0);
        std::istringstream lines(ReadFile(dir_ / "mftext.txt"));
        const std::regex header(R"(division=(\d+))"), note(R"(^Time=(\d+)\s+Note on, chan=\d+ pitch=(\d+) vol=(\d+))"),
            tempoLine(R"(microseconds-per-MIDI-quarter-note=(\d+))");
        double division = 0;
        std::vector<SourceNote> notes;
        std::smatch m;
        for (std::string line; std::getline(lines, line);) {
            // The division is the number of ticks in a quarter note. It must be read before the
            // first note line, as the times are divided by it.
            if (std::regex_search(line, m, header)) division = std::stod(m[1]);
            // Takes the first tempo in the file and ignores later ones, so the caller has to start
            // with 0. For example 600000 microseconds a quarter gives 60e6 / 600000 = 100.
            if (tempo && *tempo == 0 && std::regex_search(line, m, tempoLine))
                *tempo = static_cast<int>(std::lround(60e6 / std::stod(m[1])));
            // In MIDI a note-on with volume 0 is a note-off, so it must not count as a note.
            if (std::regex_search(line, m, note) && std::stoi(m[3]) > 0)
                notes.push_back({std::stod(m[1]) / division, std::stoi(m[2])});
        }
        // Tracks are printed one after another, each with times from its own start, so the notes
        // are merged by beat; the stable sort keeps the printed order within one beat.
        std::stable_sort(notes.begin(), notes.end(),
                         [](const SourceNote& a, const SourceNote& b) { return a.beat < b.beat; });
        for (SourceNote& n : notes) n.beat -= notes.empty() ? 0 : notes.front().beat;
        return notes;
    }

    // The imported score, read with lirvane-import and compiled as the trainer compiles it.
    import_test::Compiled Imported(const fs::path& file, std::string* messages = nullptr) {
        const fs::path out = dir_ / "imported.txt";
        // A test imports several files to the same output name. Without this a failed run would
        // leave the score of the song before it to be compared.
        fs::remove(out);
        const int status = Shell("'" LIRVANE_IMPORT "' -o '" + out.string() + "' '" + file.string() +
                               "' 2>'" + (dir_ / "messages.txt").string() + "'");
        EXPECT_EQ(status, 0) << ReadFile(dir_ / "messages.txt");
        if (messages) *messages = ReadFile(dir_ / "messages.txt");
        std::string text = ReadFile(out);
        // Carriage returns are taken out before compiling, so the text has plain line ends
        // whichever kind the program wrote.
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        import_test::Compiled c = import_test::Compile(text);
        EXPECT_EQ(c.error, "") << text;
        return c;
    }

    // Every note of the source at its beat (within 1/128 beat and a tick), and nothing else.
    static void ExpectSameNotes(const std::vector<SourceNote>& source, const Score& score,
                                const std::string& what) {
        std::vector<SourceNote> played;
        double start = 0;
        for (int p = 0; p < score.phraseCount; ++p) {
            const Phrase& phrase = score.phrases[p];
            // Onsets count from the start of their phrase, so the running start is added to place
            // a note in the whole song. Entries without a positive key are no notes and are left
            // out.
            for (int i = 0; i < phrase.noteCount; ++i)
                if (phrase.keys[i] > 0) played.push_back({start + phrase.onsets[i], phrase.keys[i]});
            // The onset after the last note is the end of the phrase, which is where the next one
            // starts.
            start += phrase.onsets[phrase.noteCount];
        }
        ASSERT_FALSE(played.empty()) << what;
        // A copy, because the loop below sets the first note's beat to 0.
        const double first = played.front().beat;
        for (SourceNote& n : played) n.beat -= first;
        // With equal counts and each played note used once, finding all source notes also proves
        // that there are no extra ones.
        ASSERT_EQ(played.size(), source.size()) << what;
        for (const SourceNote& s : source) {
            auto match = std::find_if(played.begin(), played.end(), [&](const SourceNote& p) {
                // 1/128 is half of the 1/64 beat step in which lengths are written; with the tick
                // the tolerance comes to about 0.0104 beat.
                return p.key == s.key && std::fabs(p.beat - s.beat) <= 1.0 / 128 + 1.0 / 384;
            });
            ASSERT_NE(match, played.end()) << what << ": key " << s.key << " at beat " << s.beat;
            // Marks the note as used, so that two equal source notes need two played ones.
            match->key = -1;
        }
    }

    // MuseScore 3's conversion, headless.
    fs::path MuseScore(const fs::path& midi, const std::string& extension) {
        // MuseScore picks the output format from the extension, so this one name decides between
        // plain and compressed MusicXML.
        const fs::path out = dir_ / (midi.stem().string() + extension);
        // HOME and the runtime directory point into the test's directory, which keeps MuseScore's
        // settings out of the user's own, and the offscreen platform lets Qt start without a
        // display.
        EXPECT_EQ(Shell("cd '" + dir_.string() + "' && HOME='" + dir_.string() +
                      "' XDG_RUNTIME_DIR='" + dir_.string() +
                      "' QT_QPA_PLATFORM=offscreen mscore3 -o '" + out.string() + "' '" +
                      midi.string() + "' >/dev/null 2>&1"),
                  0);
        return out;
    }

    fs::path dir_;
};

const fs::path kSongs = SONGS_DIR;

TEST_F(OtherProgramsFiles, Abc2midiFilesPlayTheirNotesAtTheirTempo) {
    if (!Have("abc2midi") || !Have("mftext")) GTEST_SKIP() << "abc2midi (package abcmidi) is not installed";
    for (const char* song : {"twinkle", "amazing-grace"}) {
        const fs::path midi = dir_ / (std::string(song) + ".mid");
        ASSERT_EQ(Shell("abc2midi '" + (kSongs / (std::string(song) + ".abc")).string() + "' -o '" +
                      midi.string() + "' >/dev/null 2>&1"),
                  0);
        // Must be 0, or SourceNotes would leave it as it is.
        int tempo = 0;
        const std::vector<SourceNote> source = SourceNotes(midi, &tempo);
        import_test::Compiled c = Imported(midi);
        ExpectSameNotes(source, *c.score, song);
        EXPECT_EQ(c.score->phrases[0].tempo, tempo) << song;
    }
}

TEST_F(OtherProgramsFiles, LilyPondFilesPlayTheirNotes) {
    if (!Have("lilypond") || !Have("mftext")) GTEST_SKIP() << "lilypond is not installed";
    for (const char* song : {"ode-to-joy", "tuplets"}) {
        const fs::path base = dir_ / song;
        ASSERT_EQ(Shell("lilypond -s -o '" + base.string() + "' '" +
                      (kSongs / (std::string(song) + ".ly")).string() + "'"),
                  0);
        // LilyPond adds the .midi ending itself to the base name given with -o.
        const fs::path midi = base.string() + ".midi";
        int tempo = 0;
        const std::vector<SourceNote> source = SourceNotes(midi, &tempo);
        std::string messages;
        import_test::Compiled c = Imported(midi, &messages);
        ExpectSameNotes(source, *c.score, song);
        EXPECT_EQ(c.score->phrases[0].tempo, tempo) << song;
        if (std::string(song) == "tuplets") {
            // The quintuplet in bar 2 is written with the nearest lengths, and said so.
            EXPECT_NE(messages.find("bar 2: a length the notation cannot write"), std::string::npos)
                << messages;
        } else {
            // The other song has nothing to approximate, so the importer must print nothing at
            // all.
            EXPECT_EQ(messages, "");
        }
    }
}

TEST_F(OtherProgramsFiles, MuseScoreMusicXmlAndCompressedMusicXmlPlayTheSourcesNotes) {
    if (!Have("mscore3") || !Have("abc2midi") || !Have("mftext"))
        GTEST_SKIP() << "mscore3 (package musescore3) or abc2midi is not installed";
    for (const char* song : {"twinkle", "amazing-grace"}) {
        const fs::path midi = dir_ / (std::string(song) + ".mid");
        ASSERT_EQ(Shell("abc2midi '" + (kSongs / (std::string(song) + ".abc")).string() + "' -o '" +
                      midi.string() + "' >/dev/null 2>&1"),
                  0);
        // Read from the MIDI file that MuseScore is given, so the comparison covers its conversion
        // and the import together.
        const std::vector<SourceNote> source = SourceNotes(midi);
        for (const char* extension : {".musicxml", ".mxl"}) {
            const fs::path converted = MuseScore(midi, extension);
            ASSERT_TRUE(fs::exists(converted)) << converted;
            import_test::Compiled c = Imported(converted);
            ExpectSameNotes(source, *c.score, std::string(song) + extension);
        }
    }
}

}  // namespace
