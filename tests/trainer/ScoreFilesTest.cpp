// SPDX-License-Identifier: GPL-3.0-or-later
// "存为文件" and "读入文件": line ends, encodings, limits and failures.
#include <sys/resource.h>

#include <zip.h>

#include <csignal>
#include <functional>

#include "TestFiles.h"
#include "TrainerFixture.h"

namespace {

namespace fs = std::filesystem;

// Runs the trainer's read and save handlers against real files in a temporary folder and compares
// the edit box, m_scoreText, the message boxes and the bytes on disk. A test queues the file
// dialog's answer first and then calls the handler, which asks for it during the call. Tables of
// cases cover line ends and encodings, the size limit, and closing with a score in the box. Single
// tests cover edits, cancelled dialogs, failed reads and saves, and the conversion of songs in
// other formats.
class ScoreFiles : public TrainerTest {
  protected:
    // Start clears the records of start-up, so the boxes and dialogs a test counts are its own.
    void SetUp() override {
        TrainerTest::SetUp();
        Start();
        folder = std::make_unique<TempFolder>();
    }

    void Read(const fs::path& path) {
        dialogs.AnswerNextFileDialog(path.string());
        dlg->OnReadText();
    }
    void Save(const fs::path& path) {
        dialogs.AnswerNextFileDialog(path.string());
        dlg->OnSaveText();
    }

    // Held by pointer because it is made in SetUp and TempFolder cannot be copied. Its destruction
    // deletes every file the test wrote.
    std::unique_ptr<TempFolder> folder;
};

// Reading turns each CR LF into LF and saving turns each LF into CR LF, so a CR before the pair
// survives. "1,1\r\r\n" becomes "1,1\r\n" as text, shows as "1,1\n" in the box and is written as
// "1,1\r\r\n" again.
struct RoundTripCase {
    const char* name;
    std::string file;     // bytes on disk
    std::string text;     // the trainer's text after reading
    std::string box;      // what the edit box shows
    std::string written;  // bytes written when saved again unchanged
};

// GoogleTest finds this by argument type and prints the name in failure messages, instead of
// dumping the bytes of the case.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class ReadAndSaveAgain : public ScoreFiles, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(ReadAndSaveAgain, GivesTheExpectedTextAndBytes) {
    const RoundTripCase& c = GetParam();
    WriteAll(*folder / "in.txt", c.file);
    // Old text makes sure the read replaces the box. Without it the Empty case would pass even if
    // reading did nothing.
    host.SetEditText("旧的文字");
    Read(*folder / "in.txt");
    EXPECT_EQ(dlg->m_scoreText, c.text);
    EXPECT_EQ(host.EditText(), c.box);
    EXPECT_TRUE(dialogs.Boxes().empty());

    // The box no longer shows the extra CRs, so getting them back here proves that saving takes
    // them from the text that was read.
    Save(*folder / "out.txt");
    EXPECT_EQ(ReadAll(*folder / "out.txt"), c.written);
}

// C1 never occurs in valid UTF-8, so these bytes cannot pass as UTF-8 and must be recognised as
// the other encoding.
const std::string kGbText = "/*\xC1\xB7\xCF\xB0*/\r\n1,1";  // "练习" in GB18030

// Two rows are not written back as they were: LfOnly gains CRs, and Gb18030 comes back as UTF-8.
// In EndOfFileByte the byte 1A ends the text and the rest is dropped. Its literal is split because
// "\x1A0" would be read as one longer hex escape.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadAndSaveAgain,
    ::testing::Values(
        RoundTripCase{"SavedAsCrCrLf", "1,1\r\r\n0.1,3", "1,1\r\n0.1,3", "1,1\n0.1,3",
                      "1,1\r\r\n0.1,3"},
        RoundTripCase{"CrLf", "1,1\r\n0.1,3\r\n", "1,1\n0.1,3\n", "1,1\n0.1,3\n",
                      "1,1\r\n0.1,3\r\n"},
        RoundTripCase{"LoneCr", "1,1\r0.1,3", "1,1\r0.1,3", "1,1\n0.1,3", "1,1\r0.1,3"},
        RoundTripCase{"LfOnly", "1,1\n0.1,3", "1,1\n0.1,3", "1,1\n0.1,3", "1,1\r\n0.1,3"},
        RoundTripCase{"Utf8", "/*练习*/\r\r\n1,1", "/*练习*/\r\n1,1", "/*练习*/\n1,1",
                      "/*练习*/\r\r\n1,1"},
        RoundTripCase{"Gb18030", kGbText, "/*练习*/\n1,1", "/*练习*/\n1,1", "/*练习*/\r\n1,1"},
        RoundTripCase{"EndOfFileByte", std::string{"1,1\x1A"} + "0.1,3", "1,1", "1,1", "1,1"},
        RoundTripCase{"Empty", "", "", "", ""}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

TEST_F(ScoreFiles, SavingTypedLinesWritesCrLfAndTheDialogsAreAsSpecified) {
    host.SetEditText("1,1\n0.1,3");
    Save(*folder / "typed.txt");
    // Typed lines have no CR of their own, so each LF becomes a plain CR LF.
    EXPECT_EQ(ReadAll(*folder / "typed.txt"), "1,1\r\n0.1,3");

    Read(*folder / "typed.txt");
    // The save came first, so entry 0 is the save dialog and entry 1 the read dialog. The
    // assertion stops the test before the indexing below if one is absent.
    ASSERT_EQ(dialogs.FileDialogs().size(), 2u);
    for (const platform::RecordedFileDialog& d : dialogs.FileDialogs()) {
        EXPECT_EQ(d.request.defaultExtension, "txt");
        EXPECT_EQ(d.request.flags, 6u);
    }
    EXPECT_TRUE(dialogs.FileDialogs()[0].request.save);
    EXPECT_EQ(dialogs.FileDialogs()[0].request.filter, "文本文件(*.txt)|*.txt||");
    // Reading also offers the songs of other programs.
    EXPECT_FALSE(dialogs.FileDialogs()[1].request.save);
    EXPECT_EQ(dialogs.FileDialogs()[1].request.filter,
              "文本文件(*.txt)|*.txt|MusicXML/MIDI乐谱 (*.musicxml *.xml *.mxl *.mid *.midi)|"
              "*.musicxml;*.xml;*.mxl;*.mid;*.midi||");
}

// After reading, the text is "s=100\r\n1,1\r\n1,2\r\n1,3". Only the third line is replaced in the
// box, so lines one and two keep their extra CR and are written with CR CR LF, while the new line
// gets CR LF. The last line has no end and gets none.
TEST_F(ScoreFiles, AnEditedTextKeepsTheCrOfTheLinesLeftAsTheyWere) {
    WriteAll(*folder / "in.txt", "s=100\r\r\n1,1\r\r\n1,2\r\r\n1,3");
    Read(*folder / "in.txt");
    host.SetEditText("s=100\n1,1\n0.1,2,0.1,2\n1,3");
    Save(*folder / "out.txt");
    EXPECT_EQ(ReadAll(*folder / "out.txt"), "s=100\r\r\n1,1\r\r\n0.1,2,0.1,2\r\n1,3");
}

TEST_F(ScoreFiles, ReadingNeitherCompilesNorDisturbsPlayback) {
    // Playback has to be running before the read, or the checks on the timer and the notes below
    // would prove nothing.
    dlg->OnContinue();
    RunFor(100);
    WriteAll(*folder / "in.txt", "1,5");
    Read(*folder / "in.txt");
    EXPECT_EQ(dlg->m_scoreText, "1,5");
    // Still the four phrases of the built-in score: the read replaced m_scoreText, but the
    // compiled score stays until something compiles again.
    EXPECT_EQ(dlg->m_score.phraseCount, 4);
    EXPECT_TRUE(dlg->m_timerRunning);
    RunFor(300);
    // By now 400 ms have passed since playback began, and the latest note still comes from the
    // score compiled before the read.
    EXPECT_EQ(Notes().back().key, 62);
}

TEST_F(ScoreFiles, CancellingEitherDialogChangesNothing) {
    host.SetEditText("1,1");
    // No answer is queued for either dialog, which the scripted dialogs treat as a cancel. Both
    // requests are recorded all the same.
    dlg->OnReadText();
    dlg->OnSaveText();
    EXPECT_EQ(dialogs.FileDialogs().size(), 2u);
    EXPECT_EQ(host.EditText(), "1,1");
    EXPECT_TRUE(dialogs.Boxes().empty());
    EXPECT_TRUE(fs::is_empty(folder->Path()));
}

struct LimitCase {
    const char* name;
    std::string file;
    // Length after line ends are translated, not the size on disk.
    size_t textLength;
    bool told;  // a box says the rest was not read
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class ReadLimit : public ScoreFiles, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(ReadLimit, KeepsAtMost99999BytesAndSaysSo) {
    const fs::path path = *folder / "big.txt";
    // The limit applies to the translated text: 99999 CR LF pairs are 199998 bytes on disk but
    // only 99999 characters as text, so they fit and no box comes.
    WriteAll(path, GetParam().file);
    Read(path);
    EXPECT_EQ(dlg->m_scoreText.size(), GetParam().textLength);
    ASSERT_EQ(dialogs.Boxes().size(), GetParam().told ? 1u : 0u);
    if (GetParam().told) {
        EXPECT_EQ(dialogs.Boxes()[0].text, "文件“" + path.string() +
                                               "”超过99999个字节，只读入了前99999个字节，"
                                               "其余部分没有读入。");
        EXPECT_EQ(dialogs.Boxes()[0].caption, "lirvane");
    }
}

// The std::string constructor can only repeat a single character; a CR LF pair needs this loop.
std::string Repeat(const std::string& unit, size_t times) {
    std::string s;
    for (size_t i = 0; i < times; ++i) s += unit;
    return s;
}

// The rows stand in pairs on either side of the limit, for plain characters and for line ends.
// Huge has 4194304 bytes, far past it, and must give the same 99999 characters and the same single
// box.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ReadLimit,
    ::testing::Values(LimitCase{"Exactly99999", std::string(99999, '1'), 99999, false},
                      LimitCase{"OneMore", std::string(100000, '1'), 99999, true},
                      LimitCase{"LineEndsCountOnce", Repeat("\r\n", 99999), 99999, false},
                      LimitCase{"LineEndsOneMore", Repeat("\r\n", 100000), 99999, true},
                      LimitCase{"Huge", std::string(1 << 22, '1'), 99999, true}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

TEST_F(ScoreFiles, AFileThatCannotBeReadIsReportedAndTheTextStays) {
    host.SetEditText("1,1");
    // Loading puts the box's text into m_scoreText, so the last check has a known value that a
    // failed read could spoil.
    dlg->OnLoad();
    const fs::path missing = *folder / "gone.txt";
    Read(missing);
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    // rfind with position 0 tests for a prefix. The reason after the colon comes from the system
    // and may differ, so the next check only asks that there is one.
    EXPECT_EQ(dialogs.Boxes()[0].text.rfind("无法读入文件“" + missing.string() + "”：", 0), 0u)
        << dialogs.Boxes()[0].text;
    EXPECT_GT(dialogs.Boxes()[0].text.size(), ("无法读入文件“" + missing.string() + "”：").size());
    EXPECT_EQ(host.EditText(), "1,1");
    EXPECT_EQ(dlg->m_scoreText, "1,1");
}

TEST_F(ScoreFiles, AFolderThatDoesNotExistIsReported) {
    host.SetEditText("1,1");
    const fs::path target = *folder / "no-folder" / "x.txt";
    Save(target);
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].text.rfind("无法保存文件“" + target.string() + "”：", 0), 0u)
        << dialogs.Boxes()[0].text;
    // A failed save must not create the folder or the file on the way.
    EXPECT_FALSE(fs::exists(target));
}

// Makes writing a file beyond a size fail (as a full disk would) for the life of the object.
class FileSizeLimit {
  public:
    // Lowers only the soft limit, because an unprivileged process could not raise a lowered hard
    // limit again. The signal is ignored first: by default SIGXFSZ ends the process, while an
    // ignored one lets the write fail with an error. Both settings apply to the whole process, so
    // keep the object's life short.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores in reverse order, so the signal stays ignored for as long as the small limit is in
    // force.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

  private:
    // Keeps both soft and hard limit, since setrlimit takes the two together.
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

TEST_F(ScoreFiles, AFailedSaveLeavesTheOldFileAsItWas) {
    const fs::path target = *folder / "score.txt";
    WriteAll(target, "1,1\r\n");
    // 200000 bytes against a limit of 4096, so the write fails part of the way through and not at
    // the opening of the file.
    host.SetEditText(std::string(200000, '1'));
    {
        // The inner block ends the limit right after the save, before the checks read files or
        // print anything.
        FileSizeLimit limit{4096};
        Save(target);
    }
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].text.rfind("无法保存文件“" + target.string() + "”：", 0), 0u)
        << dialogs.Boxes()[0].text;
    EXPECT_EQ(ReadAll(target), "1,1\r\n");
    // One entry means that only the old file is there and no partly written helper file was left
    // beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder->Path()), fs::directory_iterator()), 1);
}

// A compressed MusicXML song: a quintuplet in bar 2, a tempo of 90 and F major.
std::string SongMxl(const fs::path& folder) {
    // Durations count in the song's divisions, 5 to a beat: 10 is two beats, and a quintuplet note
    // of 1 is a fifth of a beat.
    auto note = [](const char* step, int octave, int duration, const std::string& extra = "") {
        return std::string("<note><pitch><step>") + step + "</step><octave>" +
               std::to_string(octave) + "</octave></pitch><duration>" + std::to_string(duration) +
               "</duration>" + extra + "</note>";
    };
    const std::string five = "<time-modification><actual-notes>5</actual-notes></time-modification>";
    std::string bar2;
    // Five notes of duration 1 fill one beat, and the C of 15 added below fills the other three of
    // the bar.
    for (const char* step : {"C", "D", "E", "F", "G"}) bar2 += note(step, 5, 1, five);
    const std::string xml =
        "<score-partwise><work><work-title>Lied</work-title></work><part-list><score-part "
        "id=\"P1\"><part-name>Voice</part-name></score-part></part-list><part id=\"P1\">"
        "<measure number=\"1\"><attributes><divisions>5</divisions><key><fifths>-1</fifths>"
        "</key></attributes><direction><sound tempo=\"90\"/></direction>" +
        note("F", 4, 10) + note("A", 4, 10) + "</measure><measure number=\"2\">" + bar2 +
        note("C", 5, 15) + "</measure></part></score-partwise>";
    const fs::path path = folder / "song.mxl";
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // The container names the score inside the archive, so the reader can find lied.xml by this
    // entry.
    const std::string container =
        "<container><rootfiles><rootfile full-path=\"lied.xml\"/></rootfiles></container>";
    zip_file_add(z, "META-INF/container.xml",
                 zip_source_buffer(z, container.data(), container.size(), 0), 0);
    // The last argument 0 leaves the buffers with the caller, and libzip reads them only in
    // zip_close. Both strings must therefore live until then.
    zip_file_add(z, "lied.xml", zip_source_buffer(z, xml.data(), xml.size(), 0), 0);
    EXPECT_EQ(zip_close(z), 0);
    return path.string();
}

TEST_F(ScoreFiles, ASongOfAnotherProgramIsConvertedIntoTheBoxAndPlays) {
    host.SetEditText("1,1");
    const std::string song = SongMxl(folder->Path());
    dialogs.AnswerNextFileDialog(song);
    dlg->OnReadText();
    // Lengths are binary fractions of a beat: 0.001101 is 13/64 and 0.0011 is 12/64. The
    // quintuplet becomes 13+13+12+13+13 = 64 sixty-fourths, exactly one beat, so rounding does not
    // shift the notes after it.
    const std::string converted =
        "/* Lied */\ndo=F,s=90,10,1,10,3,0.001101,5,0.001101,6,0.0011,7,0.001101,10,0.001101,20,"
        "100,5,\n";
    EXPECT_EQ(dlg->m_scoreText, converted);
    EXPECT_EQ(host.EditText(), converted);
    // One message box lists what was approximated.
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].text,
              "乐谱“" + song + "”有些地方无法照原样读入：\n第2小节：五连音按最接近的时值记入");

    // "装入" plays it: F major at 90 (666 ms a beat). Each note within a tick (10 ms) and half
    // of 1/64 beat (5.2 ms) of its place: the quintuplet's notes too.
    dlg->OnLoad();
    RunFor(10000);
    const std::vector<SentNote> notes = Notes();
    ASSERT_EQ(notes.size(), 8u);
    const int keys[] = {65, 69, 72, 74, 76, 77, 79, 72};
    // Two notes of two beats at 666 ms put the quintuplet at 2664. Its notes follow about 133 ms
    // apart, and the last note starts after five beats, at 3330.
    const int times[] = {0, 1332, 2664, 2797, 2930, 3063, 3196, 3330};
    for (size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(notes[i].key, keys[i]) << i;
        // Times are taken from the first note, since the first tick comes one period after the
        // timer is set. The tolerance of 16 is 10 + 5.2, rounded up.
        EXPECT_NEAR(notes[i].timeMs - notes[0].timeMs, times[i], 16) << i;
    }

    // "存为文件" saves the converted text; the song file itself is never written.
    const std::string before = ReadAll(song);
    Save(folder->Path() / "lied.txt");
    EXPECT_EQ(ReadAll(folder->Path() / "lied.txt"),
              "/* Lied */\r\ndo=F,s=90,10,1,10,3,0.001101,5,0.001101,6,0.0011,7,0.001101,10,"
              "0.001101,20,100,5,\r\n");
    EXPECT_EQ(ReadAll(song), before);
}

TEST_F(ScoreFiles, ASongFileThatCannotBeReadChangesNothing) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string says;
    } cases[] = {
        {"cut.mid", std::string("MThd\0\0\0\6\0\0\0\1\1\xE0MTrk\0\0\0\x20\0\x90\x3C", 25),
         "MIDI文件已损坏或不完整"},
        {"drums.mid",
         std::string("MThd\0\0\0\6\0\0\0\1\1\xE0MTrk\0\0\0\x0C\0\x99\x24\x64\x60\x89\x24\0"
                     "\0\xFF\x2F\0", 34),
         "MIDI文件中只有打击乐（第10通道），没有可唱的旋律"},
        {"page.xml", "<html><body>Lied</body></html>", "XML文件不是MusicXML乐谱（根元素为<html>）"},
        {"empty.mxl", "PK\x05\x06" + std::string(18, '\0'), "压缩文件中没有MusicXML乐谱"},
    };
    for (const Case& c : cases) {
        host.SetEditText("1,1,1,2");
        const fs::path path = folder->Path() / c.name;
        WriteAll(path, c.bytes);
        // The cases share one window and its records, so each checks that exactly one box was
        // added.
        const size_t boxes = dialogs.Boxes().size();
        Read(path);
        EXPECT_EQ(host.EditText(), "1,1,1,2") << c.name;
        ASSERT_EQ(dialogs.Boxes().size(), boxes + 1) << c.name;
        EXPECT_EQ(dialogs.Boxes().back().text,
                  "无法读入乐谱“" + path.string() + "”：" + c.says + "。")
            << c.name;
    }
}

}  // namespace

namespace {

// Ending the trainer (Escape, the close box) with a score in the box.
struct CloseCase {
    const char* name;
    // Takes the base fixture because Closing is declared further down. Cases that need its helpers
    // cast the reference, which is valid since the test body passes a Closing.
    std::function<void(ScoreFiles&)> before;  // what happened to the box before closing
    // Empty means that no box may come at all, and the test then checks for that.
    std::optional<int> answer;                // the box's answer, if a box comes
    // Relative to the test's folder. Empty together with the answer Yes means that the save dialog
    // is cancelled.
    std::optional<std::string> savePath;      // the save dialog's answer after "保存"
    bool closes;
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

// Read and Save are protected, so the lambdas of the table cannot call them. These public methods
// wrap them with fixed file names.
class Closing : public ScoreFiles, public ::testing::WithParamInterface<CloseCase> {
  public:
    void ReadFile(const std::string& bytes) {
        WriteAll(*folder / "in.txt", bytes);
        Read(*folder / "in.txt");
    }
    void SaveFile() { Save(*folder / "saved.txt"); }
};

TEST_P(Closing, AsksFirstOnlyWhenAScoreWouldBeLost) {
    const CloseCase& c = GetParam();
    c.before(*this);
    // Preparing the box may itself have opened file dialogs, for example in ReadFile. Their
    // records go before the close is tried.
    dialogs.ClearRecords();
    if (c.answer) dialogs.AnswerNextMessageBox(*c.answer);
    if (c.savePath) dialogs.AnswerNextFileDialog((*folder / *c.savePath).string());
    // Taken before closing, so the last check can show that the question and the save left the box
    // alone.
    const std::string typed = host.EditText();

    EXPECT_EQ(dlg->QueryClose(), c.closes);

    if (!c.answer) {
        EXPECT_TRUE(dialogs.Boxes().empty());
        EXPECT_TRUE(dialogs.FileDialogs().empty());
        return;
    }
    // The question; a save that fails says why in a second box, and the trainer stays.
    ASSERT_EQ(dialogs.Boxes().size(), c.answer == platform::kIdYes && c.savePath && !c.closes ? 2u : 1u);
    EXPECT_EQ(dialogs.Boxes()[0].text, "乐谱还没有保存，要保存吗？");
    EXPECT_EQ(dialogs.Boxes()[0].caption, "lirvane");
    EXPECT_EQ(dialogs.Boxes()[0].type, platform::kMbSaveDiscardCancel | platform::kMbIconQuestion);
    // "保存" is "存为文件": its dialog, and the text written as it writes it.
    EXPECT_EQ(dialogs.FileDialogs().size(), *c.answer == platform::kIdYes ? 1u : 0u);
    if (*c.answer == platform::kIdYes && c.savePath && c.closes) {
        EXPECT_EQ(dialogs.FileDialogs()[0].request.defaultExtension, "txt");
        EXPECT_TRUE(dialogs.FileDialogs()[0].request.save);
        // A direct comparison works because the saved cases hold a single line. A line end would
        // be LF in the box and CR LF in the file.
        EXPECT_EQ(ReadAll(*folder / *c.savePath), typed);
    }
    // Whatever the answer, the box keeps the score.
    EXPECT_EQ(host.EditText(), typed);
}

// The question depends on whether the box holds something that is in no file. Blanks alone do not
// count, nor does text equal to what was last read or saved, nor a box cleared after saving.
INSTANTIATE_TEST_SUITE_P(
    Table, Closing,
    ::testing::Values(
        CloseCase{"EmptyBox", [](ScoreFiles&) {}, std::nullopt, std::nullopt, true},
        CloseCase{"OnlyBlanks", [](ScoreFiles& t) { t.host.SetEditText(" \n\t"); }, std::nullopt,
                  std::nullopt, true},
        CloseCase{"TypedDiscard", [](ScoreFiles& t) { t.host.SetEditText("1,1,1,2"); },
                  platform::kIdNo, std::nullopt, true},
        CloseCase{"TypedCancel", [](ScoreFiles& t) { t.host.SetEditText("1,1,1,2"); },
                  platform::kIdCancel, std::nullopt, false},
        CloseCase{"TypedSave", [](ScoreFiles& t) { t.host.SetEditText("1,1,1,2"); },
                  platform::kIdYes, std::string{"kept.txt"}, true},
        CloseCase{"TypedSaveDialogCancelled", [](ScoreFiles& t) { t.host.SetEditText("1,1,1,2"); },
                  platform::kIdYes, std::nullopt, false},
        CloseCase{"TypedSaveIntoAMissingFolder",
                  [](ScoreFiles& t) { t.host.SetEditText("1,1,1,2"); }, platform::kIdYes,
                  std::string{"no/such/folder/kept.txt"}, false},
        CloseCase{"ReadUnchanged",
                  [](ScoreFiles& t) { static_cast<Closing&>(t).ReadFile("1,1\r\n1,2"); },
                  std::nullopt, std::nullopt, true},
        CloseCase{"ReadThenEdited",
                  [](ScoreFiles& t) {
                      static_cast<Closing&>(t).ReadFile("1,1\r\n1,2");
                      // The added note makes the box differ from the file just read, so the
                      // question has to come.
                      t.host.SetEditText(t.host.EditText() + ",1,3");
                  },
                  platform::kIdNo, std::nullopt, true},
        CloseCase{"SavedUnchanged",
                  [](ScoreFiles& t) {
                      t.host.SetEditText("1,1,1,2");
                      static_cast<Closing&>(t).SaveFile();
                  },
                  std::nullopt, std::nullopt, true},
        CloseCase{"SavedThenCleared",
                  [](ScoreFiles& t) {
                      t.host.SetEditText("1,1,1,2");
                      static_cast<Closing&>(t).SaveFile();
                      t.dlg->OnClear();
                  },
                  std::nullopt, std::nullopt, true}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

}  // namespace
