// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "trainer/midi/MidiFile.h"
#include "trainer/notation/Score.h"
#include "trainer/playback/EventList.h"

namespace {

namespace fs = std::filesystem;

// Runs the export program through a shell and compares its exit status, standard output, standard
// error and written MIDI file with expected values. Each test works in a new temporary folder: the
// score goes into score.txt, both output streams are redirected to log files beside it, and those
// are read back into a ToolRun. The expected MIDI bytes are either spelled out or built in process
// by the trainer's own library calls, so tool and library can be compared byte for byte. The
// full-width tests at the end use the same fixture from outside the anonymous namespace.
struct ToolRun {
    // Stays -1 when the shell did not exit normally; a real exit status is 0 to 255, so the two
    // cannot be confused.
    int status = -1;
    std::string out;
    std::string err;

    // Without a line feed, find gives npos and the whole text is returned; an empty stream gives
    // an empty string. Usage text and notes follow the message on later lines, so tests can check
    // the message alone.
    std::string FirstErrorLine() const { return err.substr(0, err.find('\n')); }
};

// Binary mode keeps CR and 0x1A as they are. A file that cannot be opened reads as an empty
// string, so a test that must tell missing from empty has to ask fs::exists.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces existing content. The temporary stream is closed at the end of the statement, so the
// bytes are in the file before the tool is started.
void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs the tool in a folder of its own, as a user would from a shell.
class ExportTool : public testing::Test {
  protected:
    // mkdtemp overwrites the six X's in place, so it needs a writable buffer, and pattern holds
    // the real folder name only afterwards. A failed assertion here makes GoogleTest skip the test
    // body.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "lirvane-export-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Changes into the test's folder first, so that file names in arguments and messages stay
    // short and relative. Arguments are wrapped in single quotes, which keeps spaces and an empty
    // argument intact; they must not contain a single quote themselves. LIRVANE_EXPORT has to be a
    // string literal, as it is joined to its neighbours, and it is resolved after the cd.
    ToolRun Export(const std::vector<std::string>& args) {
        std::string command = "cd '" + dir_.string() + "' && '" LIRVANE_EXPORT "'";
        for (const std::string& a : args) command += " '" + a + "'";
        command += " >out.log 2>err.log";
        ToolRun run;
        const int raw = std::system(command.c_str());
        // system returns a wait status, not the exit code: exit code 2 usually arrives as 512 and
        // WEXITSTATUS brings back the 2.
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        run.out = ReadFile(dir_ / "out.log");
        run.err = ReadFile(dir_ / "err.log");
        return run;
    }

    // The JSON form prints to standard output and names no output file; the other form asks for
    // out.mid. A second call in one test overwrites score.txt and both logs, but the ToolRun
    // already returned keeps its own copies.
    ToolRun ExportText(const std::string& score, bool json) {
        WriteFile(dir_ / "score.txt", score);
        return json ? Export({"--json", "score.txt"}) : Export({"score.txt", "out.mid"});
    }

    fs::path dir_;
};

// Lets a byte vector be compared with what ReadFile returns. The length comes from the iterators,
// so zero bytes in the middle are kept.
std::string Bytes(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }

// What the trainer's export writes for a text that it compiles.
std::string TrainerMidiBytes(const std::string& text) {
    auto score = std::make_unique<Score>();
    CompileScore(static_cast<int>(text.size()), *score, text.c_str());
    auto events = std::make_unique<EventList>();
    BuildPlayAllEvents(*score, *events);
    return Bytes(BuildMidiFileBytes(*events));
}

// The expected file is written out here instead of being built by the library, so a mistake shared
// by tool and library shows up in this test and not in those that rely on TrainerMidiBytes.
TEST_F(ExportTool, WritesTheWorkedExampleFile) {
    const ToolRun run = ExportText("1,1,1,2", false);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    const std::string expected =
        Bytes({0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01, 0x03,
               0xC0, 0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x10, 0x00, 0x90, 0x3C, 0x7F,
               0x87, 0x40, 0x3E, 0x7F, 0x87, 0x40, 0x01, 0x00, 0x00, 0xFF, 0x2F, 0x00});
    EXPECT_EQ(ReadFile(dir_ / "out.mid"), expected);
    // No trace files and no temporary files are left.
    EXPECT_FALSE(fs::exists(dir_ / "f1.txt"));
    // The folder is counted as well as searched by name, so a leftover file of unknown name also
    // fails the test.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) ++files;
    EXPECT_EQ(files, 4);  // score.txt, out.mid, out.log, err.log
}

TEST_F(ExportTool, ReadsFilesAsTheTrainerDoes) {
    // Windows line ends, a GBK comment and an end-of-file byte followed by rubbish.
    const std::string file =
        "s=100,0.1,1,0.1,2,0.1,3,0.1,4,0.1,5,0.1,6,0.1,7,1,10\r\n"
        "|0.1,1,0.1,3,0.1,5,0.1,3,1,1 /* \xb8\xe8\xc7\xfa */\r\n"
        "|1,1,1,3,1,5,1,3,0.1,1,0.1,3,0.1,5,0.1,3,10,1\r\n"
        "|0.11,10,0.01,10,0.11,5,0.01,5,0.11,3,0.01,3,0.11,1,0.01,1,0.11,5,0.01,4,0.11,3,0.01,2,"
        "10,1\r\n\x1a"
        "8,8,8";
    // The bytes reach the tool untranslated, because WriteFile is binary. Reading on past the 0x1A
    // would bring in the pitch 8, which the notation refuses, so the status check catches that
    // too.
    const ToolRun run = ExportText(file, false);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(dir_ / "out.mid"), TrainerMidiBytes(BuiltInExerciseScore));
}

TEST_F(ExportTool, JsonOfAScore) {
    const ToolRun run = ExportText("do=Bb,s=90,1,1,1,2,&1,5,1,6|3,1,3,2,3,3", true);
    ASSERT_EQ(run.status, 0) << run.err;
    // At 90 a minute a beat is 60000 / 90 = 666 whole milliseconds, so the first phrase ends at 2
    // * 666 = 1332. A length of 3 is two thirds of a beat, 444 ms, which gives 1776, 2220 and
    // 2664. The second phrase has no do= or s= and keeps those of the first. Each phrase closes
    // with -5000 at its total length, and f1 and f2 carry one voice each, with the single-voice
    // phrase in both.
    EXPECT_EQ(run.out,
              "{\"phrases\": [{\"keys\": [70, 72, 77, 79, -5000], \"onsets\": [0, 1, 0, 1, 2], "
              "\"tempo\": 90, \"key\": \"Bb\"}, {\"keys\": [70, 72, 74, -5000], \"onsets\": "
              "[0, 0.6666666666666666, 1.3333333333333333, 2], \"tempo\": 90, \"key\": \"Bb\"}], "
              "\"events\": [[70, 0], [77, 0], [72, 666], [79, 666], [-5000, 1332], [70, 1332], "
              "[72, 1776], [74, 2220], [-5000, 2664]], "
              "\"f1\": \"do=Bb,s=90,,1,1,1,2,|3,1,3,2,3,3\", "
              "\"f2\": \"do=Bb,s=90,,1,5,1,6|3,1,3,2,3,3\"}\n");
    EXPECT_FALSE(fs::exists(dir_ / "f1.txt"));
}

TEST_F(ExportTool, JsonStringsAreEscaped) {
    // GBK text between fields reaches the trace, decoded; quotes and tabs are escaped.
    const ToolRun run = ExportText("do=A,1,1,\xd6\xd0\"\t1,2", true);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\"key\": \"A\""), std::string::npos) << run.out;
    // The trace must hold a backslash and a letter or quote where the score had a tab or quote,
    // since JSON allows neither raw inside a string.
    EXPECT_NE(run.out.find("\"f1\": \"do=A,,1,1,中\\\"\\t1,2\""), std::string::npos) << run.out;
}

struct FailureCase {
    std::string what;
    std::string score;
    // Chooses the form of the command: true for --json, false for writing out.mid.
    bool json;
    int status;
    std::string firstErrorLine;  // a prefix of it when it ends in "*"
    // The whole of standard output, compared exactly; it is empty for a failing MIDI export.
    std::string out;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FailureCase. Failures then show the case's name instead of a dump of the struct's bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

class ExportFailures : public ExportTool, public testing::WithParamInterface<FailureCase> {};

TEST_P(ExportFailures, ExitStatusAndMessages) {
    const FailureCase& c = GetParam();
    // An older file stands in the place of the output, so the last check can tell a refused export
    // from one that emptied or replaced it first.
    WriteFile(dir_ / "out.mid", "previous");
    const ToolRun run = ExportText(c.score, c.json);
    EXPECT_EQ(run.status, c.status);
    const std::string line = run.FirstErrorLine();
    // A trailing "*" is cut off and only that many characters are compared. The empty check must
    // come first, because back() needs at least one character.
    if (!c.firstErrorLine.empty() && c.firstErrorLine.back() == '*') {
        EXPECT_EQ(line.substr(0, c.firstErrorLine.size() - 1),
                  c.firstErrorLine.substr(0, c.firstErrorLine.size() - 1));
    } else {
        EXPECT_EQ(line, c.firstErrorLine);
    }
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(ReadFile(dir_ / "out.mid"), "previous");  // never touched unless all went well
}

// Exactly TransferTextCapacity bytes, the shortest text that is refused. The repeated piece is 16
// bytes, so 1875 of them make 30000 and substr then cuts nothing; for a capacity that is no
// multiple of 16 it would trim the excess.
const std::string kTooLong = [] {
    std::string s;
    while (s.size() < TransferTextCapacity) s += "1,1,1,1,1,1,1,1|";
    return s.substr(0, TransferTextCapacity);
}();

// Score refusals exit with 1. In "1,1,&1,1,1,1" the first voice lasts one beat and the second two;
// in "1,1|1,8" the second phrase has no valid pitch.
INSTANTIATE_TEST_SUITE_P(
    Table, ExportFailures,
    testing::Values(
        FailureCase{"notation error", "1,1|1,8", false, 1, "error tune 1111!", ""},
        FailureCase{"notation error as JSON", "1,1|1,8", true, 1, "error tune 1111!",
                    "{\"error\": \"error tune 1111!\"}\n"},
        FailureCase{"unequal voices", "1,1,&1,1,1,1", false, 1, "234", ""},
        FailureCase{"no phrase", "|/* 1,1 */|", false, 1,
                    "lirvane-export: the score has no phrase with notes", ""},
        FailureCase{"empty file", "", true, 1, "lirvane-export: the score has no phrase with notes",
                    "{\"error\": \"the score has no phrase with notes\"}\n"},
        FailureCase{"30000 bytes", kTooLong, false, 1,
                    "lirvane-export: the score text is too long (30000 bytes)*", ""},
        // A JSON error carries the message bare, as the notation's own errors are.
        FailureCase{"30000 bytes as JSON", kTooLong, true, 1,
                    "lirvane-export: the score text is too long (30000 bytes)*",
                    "{\"error\": \"the score text is too long (30000 bytes); it must be shorter "
                    "than 30000 bytes\"}\n"}));

// Dropping one byte removes just the final "|", so 29999 bytes of complete length and pitch pairs
// remain and the length limit is the only thing tested.
TEST_F(ExportTool, TextJustBelowTheLimitIsExported) {
    const ToolRun run = ExportText(kTooLong.substr(0, TransferTextCapacity - 1), false);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(dir_ / "out.mid"));
}

TEST_F(ExportTool, BadArgumentsAndUnreadableOrUnwritableFiles) {
    WriteFile(dir_ / "score.txt", "1,1");
    // What is wrong comes first, named, then the usage.
    const std::vector<std::pair<std::vector<std::string>, std::string>> usage = {
        {{}, "the score file is missing"},
        {{"score.txt"}, "the output file is missing"},
        {{"score.txt", "a.mid", "b.mid"}, "unexpected argument 'b.mid'"},
        {{"--bogus", "score.txt"}, "unknown option '--bogus'"},
        {{"--json", "score.txt", "x.mid"}, "unexpected argument 'x.mid'"}};
    // The usage is searched with a line feed in front, so it must start a line of its own after
    // the message. Wrong arguments and file errors exit with 2, apart from the 1 of a refused
    // score.
    for (const auto& [args, named] : usage) {
        const ToolRun run = Export(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.FirstErrorLine(), "lirvane-export: " + named);
        EXPECT_NE(run.err.find("\nusage: lirvane-export SCORE.txt OUT.mid\n"), std::string::npos)
            << run.err;
        EXPECT_EQ(run.out, "");
    }

    ToolRun run = Export({"missing.txt", "out.mid"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.FirstErrorLine(),
              "lirvane-export: cannot read missing.txt: No such file or directory");

    // On Linux a folder can be opened for reading and fails only at the read, so this covers an
    // error after a successful open.
    run = Export({"--json", "."});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.FirstErrorLine(), "lirvane-export: cannot read .: Is a directory");
    EXPECT_EQ(run.out, "");

    // The score is valid here, so the failure can only come from the output path.
    run = Export({"score.txt", "no/such/folder/out.mid"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.FirstErrorLine(),
              "lirvane-export: cannot write no/such/folder/out.mid: No such file or directory");
    EXPECT_FALSE(fs::exists(dir_ / "out.mid"));
}

TEST_F(ExportTool, ReplacesAnExistingFile) {
    // The old file is longer than the new one, so writing over it without truncating would leave a
    // tail of x's.
    WriteFile(dir_ / "out.mid", std::string(1000, 'x'));
    const ToolRun run = ExportText("1,1", false);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(dir_ / "out.mid"), TrainerMidiBytes("1,1"));
}

}  // namespace

// A score typed with a Chinese input method in full-width mode gives the same music as its
// ASCII form, or the same refusal; a note on standard error says which characters were read
// as ASCII, after the result, so that a notation error keeps the first line.
struct FullWidthCase {
    // Becomes part of the test name, with its spaces replaced.
    const char* name;
    std::string typed;
    std::string ascii;
    std::string read;  // the characters the note names, each in “”
};

void PrintTo(const FullWidthCase& c, std::ostream* os) { *os << c.name; }

class FullWidthScores : public ExportTool, public testing::WithParamInterface<FullWidthCase> {};

// The ASCII form is the reference for status, output and errors. For a refused score its error
// text comes first in both runs and the note is appended after it.
TEST_P(FullWidthScores, GiveTheMusicOfTheirAsciiForm) {
    const FullWidthCase& c = GetParam();
    const ToolRun ascii = ExportText(c.ascii, true);
    const ToolRun typed = ExportText(c.typed, true);
    EXPECT_EQ(typed.status, ascii.status);
    EXPECT_EQ(typed.out, ascii.out);
    const std::string note = "lirvane-export: read the full-width characters " + c.read +
                             " as their ASCII forms\n";
    EXPECT_EQ(typed.err, ascii.err + note);

    // The MIDI file is the same too.
    const ToolRun file = ExportText(c.typed, false);
    EXPECT_EQ(file.status, ascii.status);
    // A refused score writes no file, so there is nothing to compare then.
    if (ascii.status == 0) EXPECT_EQ(ReadFile(dir_ / "out.mid"), TrainerMidiBytes(c.ascii));
}

// The note lists each character once, in the order of first appearance: "１,１,１,２" gives “１”“２”.
// Characters typed in ASCII, such as the 0.1 later in the same score, are not listed.
INSTANTIATE_TEST_SUITE_P(
    Table, FullWidthScores,
    testing::Values(
        FullWidthCase{"key", "do＝F#,1,1,1,2", "do=F#,1,1,1,2", "“＝”"},
        FullWidthCase{"phrases", "1,1｜1,2", "1,1|1,2", "“｜”"},
        FullWidthCase{"voices", "1,1,1,2,＆1,5,1,6", "1,1,1,2,&1,5,1,6", "“＆”"},
        FullWidthCase{"digits", "１,１,１,２", "1,1,1,2", "“１”“２”"},
        FullWidthCase{"commas and points", "０．１，１，１，２，0.1,3", "0.1,1,1,2,0.1,3",
                      "“０”“．”“１”“，”“２”"},
        FullWidthCase{"tempo", "s＝９０,1,1", "s=90,1,1", "“＝”“９”“０”"},
        FullWidthCase{"signs", "1,1,＋1,2－", "1,1,+1,2-", "“＋”“－”"},
        FullWidthCase{"everything in one", "do＝Bb,s=100,1,1,1,2,＆1,5,1,6｜１,３",
                      "do=Bb,s=100,1,1,1,2,&1,5,1,6|1,3", "“＝”“＆”“｜”“１”“３”"},
        // Refusals stay refusals: the same message as the ASCII form.
        FullWidthCase{"odd fields", "１,１,１", "1,1,1", "“１”"},
        FullWidthCase{"voice after a digit", "1,1＆1,1", "1,1&1,1", "“＆”"},
        FullWidthCase{"bad pitch", "1,８", "1,8", "“８”"}),
    [](const testing::TestParamInfo<FullWidthCase>& info) {
        std::string name = info.param.name;
        // GoogleTest accepts only letters, digits and underscores here, so "odd fields" becomes
        // odd_fields.
        for (char& ch : name) {
            if (ch == ' ') ch = '_';
        }
        return name;
    });

TEST_F(ExportTool, OtherFullWidthCharactersAreLeftAlone) {
    // Only digits and the notation's marks are read as ASCII, and not in comments: a full-width
    // letter or bracket and the ideographic full stop separate numbers as before, a lyric's "，"
    // in a comment is not read at all, and nothing is noted.
    const ToolRun run = ExportText("/* 小星星，一闪一闪 */1,1,1,2。1,3（Ｆ）", true);
    EXPECT_EQ(run.status, 0) << run.err;
    // An empty error stream is the real check: a character read as ASCII would have added a note
    // even though the status stayed 0.
    EXPECT_EQ(run.err, "");
}
