// SPDX-License-Identifier: GPL-3.0-or-later
// Every fixed capacity at its edge, through "装入", "存为midi文件" and the command-line tools,
// with the sanitizers watching the buffers.
#include <filesystem>
#include <memory>
#include <string>

#include "tests/hardening/ToolRun.h"
#include "tests/trainer/TestFiles.h"
#include "tests/trainer/TrainerFixture.h"
#include "trainer/midi/MidiFile.h"

namespace {

namespace fs = std::filesystem;
using hardening::RunTool;
using hardening::ToolRun;

std::string Repeat(const std::string& unit, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += unit;
    return s;
}

// A score text at or near one of the compiler's limits, and what becomes of it: either a score
// of `phrases` phrases whose play-all list holds `events` events, or the message `error`.
struct LimitCase {
    const char* name;
    std::string text;
    int phrases = 0;
    int events = 0;
    std::string error;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

const char kTooManyPhrases[] = "乐句太多：一个乐谱最多只能有3000个乐句";
const char kTooManyFields[] = "一个乐句中的数太多：一个乐句最多只能有10000个数";
const char kPitchTooLarge[] = "音高的数太大：无法确定是哪个八度";

LimitCase Compiles(const char* name, std::string text, int phrases, int events) {
    return {name, std::move(text), phrases, events, {}};
}
LimitCase Refused(const char* name, std::string text, std::string error) {
    return {name, std::move(text), 0, 0, std::move(error)};
}

class CompilerLimit : public TrainerTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(CompilerLimit, LoadGivesTheChosenResult) {
    const LimitCase& c = GetParam();
    ASSERT_LT(c.text.size(), static_cast<size_t>(TransferTextCapacity));
    Start();
    dlg->OnContinue();
    RunFor(100);
    host.SetEditText(c.text);
    dlg->OnLoad();

    if (c.error.empty()) {
        EXPECT_TRUE(dialogs.Boxes().empty());
        EXPECT_EQ(dlg->m_score.phraseCount, c.phrases);
        EXPECT_EQ(dlg->m_events.count, c.events);
        EXPECT_EQ(dlg->m_mode, PlayMode::PlayAll);
    } else {
        ASSERT_EQ(dialogs.Boxes().size(), 1u);
        EXPECT_EQ(dialogs.Boxes()[0].text, c.error);
        EXPECT_EQ(dialogs.Boxes()[0].caption, "lirvane");
        // The built-in exercises go on playing.
        EXPECT_EQ(dlg->m_score.phraseCount, 4);
        EXPECT_EQ(dlg->m_events.count, 9);
        EXPECT_EQ(dlg->m_mode, PlayMode::Practice);
    }
    EXPECT_TRUE(dlg->m_timerRunning);
    RunFor(2000);  // ticks through whichever list now plays, under the sanitizers
}

TEST_P(CompilerLimit, ExportToolGivesTheSameResult) {
    const LimitCase& c = GetParam();
    TempFolder folder;
    hardening::WriteBytes(folder / "score.txt", c.text);
    const ToolRun run = RunTool(LIRVANE_EXPORT, {"--json", "score.txt"}, folder.Path());
    if (c.error.empty()) {
        ASSERT_EQ(run.status, 0) << run.err;
        size_t phrases = 0;
        for (size_t at = run.out.find("\"keys\""); at != std::string::npos;
             at = run.out.find("\"keys\"", at + 1)) {
            ++phrases;
        }
        EXPECT_EQ(phrases, static_cast<size_t>(c.phrases));
    } else {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.FirstErrorLine(), c.error);
    }
}

const std::string kZeros998(998, '0');

INSTANTIATE_TEST_SUITE_P(
    Edges, CompilerLimit,
    ::testing::Values(Compiles("Phrases2999", Repeat("1,1|", 2999), 2999, 2 * 2999),
                      Compiles("Phrases3000", Repeat("1,1|", 3000), 3000, 2 * 3000),
                      Refused("Phrases3001", Repeat("1,1|", 3001), kTooManyPhrases),
                      Compiles("Fields9998", Repeat("1,1,", 4999), 1, 4999 + 1),
                      Compiles("Fields10000", Repeat("1,1,", 5000), 1, 5000 + 1),
                      Refused("Fields10002", Repeat("1,1,", 5001), kTooManyFields),
                      Compiles("Voices48", "1,1" + Repeat(",&1,1", 47), 1, 48 + 1),
                      Refused("Voices49", "1,1" + Repeat(",&1,1", 48), "error3"),
                      // A field of 999 characters is read: as a number it is infinite.
                      Refused("BeatField999", "1" + kZeros998 + ",1", "error timing 004"),
                      Refused("PitchField999", "1,1" + kZeros998, kPitchTooLarge),
                      // Longer fields read as 0: a chord note, or a rest.
                      Compiles("BeatField1000", "1" + kZeros998 + "0,1,1,2", 1, 3),
                      Compiles("BeatField1001", "1" + kZeros998 + "00,1,1,2", 1, 3),
                      Compiles("PitchField1000", "1,1" + kZeros998 + "0", 1, 2),
                      Compiles("PitchField1001", "1,1" + kZeros998 + "00", 1, 2)),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

using LongFields = TrainerTest;

TEST_F(LongFields, FieldsOfAThousandCharactersAreAChordNoteAndARest) {
    Start();
    host.SetEditText("1" + kZeros998 + "0,1,1,2|1,1" + kZeros998 + "00");
    dlg->OnLoad();
    ASSERT_EQ(dlg->m_score.phraseCount, 2);
    const Phrase& chord = dlg->m_score.phrases[0];
    EXPECT_EQ(chord.fields[0].length, 1000);
    EXPECT_EQ(chord.beats, (std::vector<double>{0, 1}));
    EXPECT_EQ(chord.keys, (std::vector<int>{60, 62, PhraseEndKey}));
    const Phrase& rest = dlg->m_score.phrases[1];
    EXPECT_EQ(rest.fields[1].length, 1001);
    EXPECT_EQ(rest.keys, (std::vector<int>{RestKey, PhraseEndKey}));
}

// ---- Score texts at the transfer buffer's size ---------------------------------------------

// A score of exactly `bytes` bytes that makes as many events as a text of that size can:
// 2999 one-note phrases (each a note and an end entry), then one long phrase of notes, padded
// with spaces.
std::string DenseScore(size_t bytes) {
    std::string text = Repeat("1,1|", 2999);
    while (text.size() + 4 <= bytes) text += "1,1,";
    text.resize(bytes, ' ');
    return text;
}

const char kTooLong30000[] = "乐谱太长了：乐谱最多只能有29999个字节，现在的乐谱有30000个字节。";

using TextSize = TrainerTest;

TEST_F(TextSize, LoadRefusesExactly30000BytesAndChangesNothing) {
    Start();
    dlg->OnContinue();
    host.SetEditText(DenseScore(30000));
    dlg->OnLoad();
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].text, kTooLong30000);
    EXPECT_EQ(dlg->m_score.phraseCount, 4);
    EXPECT_TRUE(dlg->m_timerRunning);
}

TEST_F(TextSize, ExportOf29999BytesWritesEveryEventBeyondTheOldTrackBuffer) {
    Start();
    TempFolder folder;
    const fs::path target = folder / "dense.mid";
    dialogs.AnswerNextFileDialog(target.string());
    const std::string text = DenseScore(29999);
    host.SetEditText(text);
    dlg->OnSaveMidi();
    ASSERT_TRUE(dialogs.Boxes().empty()) << dialogs.Boxes()[0].text;

    auto score = std::make_unique<Score>();
    CompileScore(static_cast<int>(text.size()), *score, text.c_str());
    auto events = std::make_unique<EventList>();
    BuildPlayAllEvents(*score, *events);
    const std::vector<uint8_t> expected = BuildMidiFileBytes(*events);
    const std::string written = hardening::ReadBytes(target);
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == std::string(expected.begin(), expected.end()));
    ASSERT_GT(written.size(), 22u);
    const uint32_t trackLength = (uint32_t{static_cast<uint8_t>(written[18])} << 24) |
                                 (uint32_t{static_cast<uint8_t>(written[19])} << 16) |
                                 (uint32_t{static_cast<uint8_t>(written[20])} << 8) |
                                 uint32_t{static_cast<uint8_t>(written[21])};
    EXPECT_EQ(trackLength, written.size() - 22);
    EXPECT_GT(trackLength, static_cast<uint32_t>(TransferTextCapacity));
}

TEST_F(TextSize, ExportRefusesExactly30000BytesBeforeAnyDialog) {
    Start();
    host.SetEditText(DenseScore(30000));
    dlg->OnSaveMidi();
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].text, kTooLong30000);
    EXPECT_TRUE(dialogs.FileDialogs().empty());
    EXPECT_EQ(dlg->m_score.phraseCount, 4);
}

// ---- Trace texts at their capacity ----------------------------------------------------------

// Every "s=" puts six characters into the trace for two of text, so a text of about 20000
// bytes reaches the trace's 60000 characters. This one gives 59985 + `spaces` characters:
// 3 x 3332 directives in the first phrase (18 characters per six of text, and "=,1,1" after
// the last directive's end), "|", then "1,1" and the spaces.
std::string TraceFiller(int spaces) {
    return Repeat("s=", 3 * 3332) + ",1,1|1,1" + std::string(static_cast<size_t>(spaces), ' ');
}

class TraceCapacityTest : public TrainerTest {
  protected:
    void TearDown() override { SetTraceFolder(std::nullopt); }
};

TEST_F(TraceCapacityTest, TracesJustUnderAtAndOverTheCapacity) {
    TempFolder folder;
    SetTraceFolder(folder.Path().string());
    Start();
    std::string traces[3];
    for (int i = 0; i < 3; ++i) {
        host.SetEditText(TraceFiller(14 + i));
        dlg->OnLoad();
        ASSERT_TRUE(dialogs.Boxes().empty()) << dialogs.Boxes()[0].text;
        traces[i] = ReadAll(folder / "f1.txt");
        EXPECT_EQ(ReadAll(folder / "f2.txt"), traces[i]);
    }

    ASSERT_EQ(traces[0].size(), 59999u);
    EXPECT_EQ(traces[0].substr(59999 - 18), "|1,1" + std::string(14, ' '));
    EXPECT_EQ(traces[1], traces[0] + " ");  // exactly full
    EXPECT_EQ(traces[2], traces[0] + " ");  // one more: cut at the capacity
}

// ---- Wave values ----------------------------------------------------------------------------

struct WaveCountCase {
    int values;
    int count;  // the table's count: values read plus the closing copy
};

void PrintTo(const WaveCountCase& c, std::ostream* os) { *os << c.values << " values"; }

class WaveValueLimit : public ::testing::TestWithParam<WaveCountCase> {};

TEST_P(WaveValueLimit, RenderToolReadsAtMostAThousand) {
    // Zeros and ones, then a half: read only if it lies within the first thousand.
    std::string text;
    for (int k = 0; k + 1 < GetParam().values; ++k) text += k % 2 ? "1 " : "0 ";
    text += "0.5";
    TempFolder folder;
    hardening::WriteBytes(folder / "values.txt", text);
    const ToolRun run = RunTool(TONVALE_RENDER, {"--json", "values.txt"}, folder.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("{\"count\": " + std::to_string(GetParam().count) + ",", 0), 0u)
        << run.out.substr(0, 40);
    EXPECT_EQ(run.out.find("0.5") != std::string::npos, GetParam().values <= 1000);
}

INSTANTIATE_TEST_SUITE_P(Edges, WaveValueLimit,
                         ::testing::Values(WaveCountCase{999, 1000}, WaveCountCase{1000, 1001},
                                           WaveCountCase{1001, 1001}),
                         [](const ::testing::TestParamInfo<WaveCountCase>& info) {
                             return "Values" + std::to_string(info.param.values);
                         });

}  // namespace
