// SPDX-License-Identifier: GPL-3.0-or-later
// "装入", "恢复系统" and "存为midi文件".
#include "TestFiles.h"
#include "TrainerFixture.h"
#include "trainer/practice/TrainerGlobals.h"

namespace {

namespace fs = std::filesystem;

using Load = TrainerTest;

// The failed load must be invisible to playback: the running list keeps its position and timing,
// and only the message box tells of the error. Each group of checks after the load guards one part
// of that: score, mode, timer, and notes sent.
TEST_F(Load, ATextWithAnErrorShowsTheMessageAndTheOldScoreGoesOnPlaying) {
    Start();
    // Continue starts the first playing without the reference tone and its 2000 ms wait, so the
    // 400 ms run here maps straight onto list times: 60 and 62 have sounded and 64 is still due at
    // 600.
    dlg->OnContinue();
    RunFor(400);
    // The length 0.1 and the first note are valid; the digit 8 is what fails, so an error late in
    // the text must also leave the old score whole.
    host.SetEditText("0.1,1,0.1,8");
    dlg->OnLoad();

    // ASSERT rather than EXPECT, because the next lines index the first box and would read past
    // the end of an empty list.
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].text, "error tune 1111!");
    EXPECT_EQ(dialogs.Boxes()[0].caption, "lirvane");
    EXPECT_EQ(dialogs.Boxes()[0].type, 0u);
    EXPECT_EQ(dlg->m_score.phraseCount, 4);
    EXPECT_EQ(dlg->m_mode, PlayMode::Practice);
    EXPECT_TRUE(dlg->m_timerRunning);
    RunFor(400);
    EXPECT_EQ(Notes().size(), 3u);  // 60, 62, then 64 of the old scale at 600 ms
    EXPECT_EQ(Notes().back(), (SentNote{kStartMs + 600, 64}));

    // Practice still works on the old score.
    dlg->OnPause();
    dlg->OnPractice();
    // Nine entries belong to the scale of the first exercise, whose eight notes are followed by
    // one more entry, so the count shows that the event list was built from the old score.
    EXPECT_EQ(dlg->m_events.count, 9);
}

TEST_F(Load, ACorrectTextReplacesTheScoreAndPlaysIt) {
    Start();
    dlg->OnPractice();
    // The 2000 ms wait has already passed inside OnPractice. The scale ends at 2700 ms and its end
    // is noticed at 2710, so after 3000 ms the cycle is in step 2, the value checked after the
    // load.
    RunFor(3000);
    ClearRecords();
    const int32_t loadedAt = Now();
    host.SetEditText("s=60,1,5,1,3|do=D,1,1,1,3");
    dlg->OnLoad();

    EXPECT_TRUE(dialogs.Boxes().empty());
    EXPECT_EQ(dlg->m_score.phraseCount, 2);
    // A load also leaves its result in globals, the compiled score here and the raw text in
    // g_transferText, so these are checked as well as the dialog's own score.
    EXPECT_EQ(g_validationScore.phraseCount, 2);
    EXPECT_EQ(std::string{g_transferText.data()}, "s=60,1,5,1,3|do=D,1,1,1,3");
    EXPECT_EQ(dlg->m_mode, PlayMode::PlayAll);
    EXPECT_EQ(dlg->m_phraseIndex, 0);
    EXPECT_EQ(dlg->m_step, 2);  // the step is left as it was
    RunFor(4100);
    // At 60 beats per minute each one-beat note takes 1000 ms. The first goes out on the first 10
    // ms tick. The tempo carries over the phrase mark, while do=D moves the second phrase up two:
    // 1 becomes 62 and 3 becomes 66.
    EXPECT_EQ(Notes(), (std::vector<SentNote>{{loadedAt + 10, 67},
                                              {loadedAt + 1000, 64},
                                              {loadedAt + 2000, 62},
                                              {loadedAt + 3000, 66}}));
    EXPECT_FALSE(dlg->m_timerRunning);

    // Teaching now steps through the user's phrases; "恢复系统" brings the exercises back.
    dlg->OnTeach();
    EXPECT_EQ(dlg->m_events.items[0].key, 67);
    dlg->OnRestore();
    EXPECT_EQ(dlg->m_score.phraseCount, 4);
    EXPECT_EQ(dlg->m_mode, PlayMode::PlayAll);
    EXPECT_TRUE(dlg->m_timerRunning);
    EXPECT_EQ(dlg->m_events.items[0].key, 60);
}

TEST_F(Load, FullWidthDigitsAndMarksAreReadAsAsciiAndSaidOncePerLoad) {
    Start();
    const std::string typed = "do＝F,１,１,１,２｜1,3";
    host.SetEditText(typed);
    dlg->OnLoad();

    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    // Each converted character is named once, in order of first appearance, although １ was typed
    // three times.
    EXPECT_EQ(dialogs.Boxes()[0].text, "已把全角字符“＝”“１”“２”“｜”按半角处理");
    EXPECT_EQ(dialogs.Boxes()[0].caption, "lirvane");
    EXPECT_EQ(dialogs.Boxes()[0].type, platform::kMbIconInformation);
    ASSERT_EQ(dlg->m_score.phraseCount, 2);
    // With do=F the digit 1 is key 65 and 2 is 67. The setting also holds for the next phrase,
    // where 3 gives 69. Every phrase's key list closes with PhraseEndKey, which a comparison has
    // to include.
    EXPECT_EQ(dlg->m_score.phrases[0].keys, (std::vector<int>{65, 67, PhraseEndKey}));
    EXPECT_EQ(dlg->m_score.phrases[1].keys, (std::vector<int>{69, PhraseEndKey}));
    EXPECT_EQ(dlg->m_mode, PlayMode::PlayAll);
    EXPECT_TRUE(dlg->m_timerRunning);
    // What was typed stays as typed.
    EXPECT_EQ(dlg->m_scoreText, typed);
    EXPECT_EQ(std::string{g_transferText.data()}, typed);

    // The same text is still in the box, so a notice remembered from the first load would leave
    // the count at 1.
    dlg->OnLoad();
    EXPECT_EQ(dialogs.Boxes().size(), 2u) << "said again at the next load";

    // An ASCII score says nothing.
    host.SetEditText("do=F,1,1,1,2|1,3");
    dlg->OnLoad();
    EXPECT_EQ(dialogs.Boxes().size(), 2u);
    EXPECT_EQ(dlg->m_score.phrases[0].keys, (std::vector<int>{65, 67, PhraseEndKey}));
}

// Texts that change nothing: no compile into the score, no change of playback.
struct QuietLoadCase {
    const char* name;
    std::string text;
    std::string boxText;  // empty: no box
};

// GoogleTest finds this overload by argument type and prints the case by name; without it a
// failure would show the struct as raw bytes, useless for the 30003-byte text.
void PrintTo(const QuietLoadCase& c, std::ostream* os) { *os << c.name; }

class QuietLoad : public TrainerTest, public ::testing::WithParamInterface<QuietLoadCase> {};

// Practice is started first because a successful load would switch to PlayAll; a mode that is
// still Practice therefore proves that the load was dropped.
TEST_P(QuietLoad, LeavesTheTrainerAsItWas) {
    Start();
    dlg->OnContinue();
    RunFor(100);
    host.SetEditText(GetParam().text);
    dlg->OnLoad();

    if (GetParam().boxText.empty()) {
        EXPECT_TRUE(dialogs.Boxes().empty());
    } else {
        ASSERT_EQ(dialogs.Boxes().size(), 1u);
        EXPECT_EQ(dialogs.Boxes()[0].text, GetParam().boxText);
        EXPECT_EQ(dialogs.Boxes()[0].caption, "lirvane");
    }
    EXPECT_EQ(dlg->m_score.phraseCount, 4);
    EXPECT_EQ(dlg->m_mode, PlayMode::Practice);
    EXPECT_TRUE(dlg->m_timerRunning);
    EXPECT_EQ(dlg->m_events.count, 9);
}

// The long text is 30000 spaces plus the three bytes of "1,1", which gives the 30003 in the
// message. Leading spaces count towards the limit. The last argument turns the case name into the
// test name, so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Texts, QuietLoad,
    ::testing::Values(QuietLoadCase{"Empty", "", ""},
                      QuietLoadCase{"NoPhrase", "/* 只有注释 */", ""},
                      QuietLoadCase{
                          "TooLong", std::string(30000, ' ') + "1,1",
                          "乐谱太长了：乐谱最多只能有29999个字节，现在的乐谱有30003个字节。"}),
    [](const ::testing::TestParamInfo<QuietLoadCase>& info) { return info.param.name; });

TEST_F(Load, ATextJustUnderTheLimitIsLoaded) {
    Start();
    // 29996 spaces and three more bytes make 29999, the largest size accepted, so a limit that is
    // off by one fails here.
    host.SetEditText(std::string(29996, ' ') + "1,1");
    dlg->OnLoad();
    EXPECT_TRUE(dialogs.Boxes().empty());
    EXPECT_EQ(dlg->m_score.phraseCount, 1);
}

using Export = TrainerTest;

TEST_F(Export, WritesTheScoreInTheBoxAsAStandardMidiFile) {
    Start();
    // Practice is left running so that the stopped timer checked below is an effect of the export.
    dlg->OnPractice();
    TempFolder folder;
    const fs::path target = folder / "score.mid";
    // The answer has to be queued first, since OnSaveMidi opens the dialog and writes the file
    // before it returns. Without a queued answer the dialog counts as cancelled.
    dialogs.AnswerNextFileDialog(target.string());
    host.SetEditText("1,1,1,2");
    dlg->OnSaveMidi();

    ASSERT_EQ(dialogs.FileDialogs().size(), 1u);
    const platform::FileDialogRequest& request = dialogs.FileDialogs()[0].request;
    EXPECT_TRUE(request.save);
    EXPECT_EQ(request.defaultExtension, "mid");
    EXPECT_EQ(request.filter, "mid文件(*.mid)|*.mid||");
    EXPECT_EQ(request.flags, 6u);
    // The explicit length of 38 is needed because the bytes include zeros, at which a plain C
    // string would end.
    const std::string expected{
        "MThd\x00\x00\x00\x06\x00\x00\x00\x01\x03\xC0"
        "MTrk\x00\x00\x00\x10"
        "\x00\x90\x3C\x7F\x87\x40\x3E\x7F\x87\x40\x01\x00\x00\xFF\x2F\x00",
        38};
    EXPECT_EQ(ReadAll(target), expected);
    EXPECT_TRUE(dialogs.Boxes().empty());

    // The new score stands ready, not playing.
    EXPECT_TRUE(dlg->m_autoPlay);
    EXPECT_FALSE(dlg->m_timerRunning);
    EXPECT_EQ(dlg->m_mode, PlayMode::PlayAll);
    EXPECT_EQ(dlg->m_events.cursor, 0);
    EXPECT_EQ(dlg->m_score.phraseCount, 1);
}

TEST_F(Export, AScorePlayedTransposedIsSavedAsWritten) {
    Start();
    dlg->SetTranspose(-3);
    TempFolder folder;
    const fs::path target = folder / "score.mid";
    dialogs.AnswerNextFileDialog(target.string());
    host.SetEditText("1,1,1,2");
    dlg->OnSaveMidi();
    // Keys 0x3C and 0x3E, as in the file written without a transposition.
    const std::string expected{
        "MThd\x00\x00\x00\x06\x00\x00\x00\x01\x03\xC0"
        "MTrk\x00\x00\x00\x10"
        "\x00\x90\x3C\x7F\x87\x40\x3E\x7F\x87\x40\x01\x00\x00\xFF\x2F\x00",
        38};
    EXPECT_EQ(ReadAll(target), expected);
    // What plays is transposed.
    EXPECT_EQ(dlg->m_events.items[0].key, 57);
}

TEST_F(Export, ReplacesAnExistingFileOnlyWithTheNewBytes) {
    Start();
    TempFolder folder;
    const fs::path target = folder / "old.mid";
    // The old content is far longer than the new file, so bytes left over from it would show in
    // the size.
    WriteAll(target, std::string(5000, 'x'));
    dialogs.AnswerNextFileDialog(target.string());
    host.SetEditText("1,1");
    dlg->OnSaveMidi();
    // The two-note file above has 22 bytes before its track data and 16 bytes of track data. One
    // note fewer takes four bytes off, leaving 12.
    EXPECT_EQ(ReadAll(target).size(), 22u + 12u);
}

struct ExportRefusalCase {
    const char* name;
    std::string text;
    // Texts with nothing to save are passed over silently; a compile error or an overlong text is
    // reported.
    bool box;  // a message is shown
};

void PrintTo(const ExportRefusalCase& c, std::ostream* os) { *os << c.name; }

class ExportRefusal : public TrainerTest,
                      public ::testing::WithParamInterface<ExportRefusalCase> {};

TEST_P(ExportRefusal, WritesNothingAndAsksForNoFile) {
    Start();
    dlg->OnPlayAll();
    TempFolder folder;
    // A usable answer is queued on purpose: if the dialog were opened after all, x.mid would be
    // written and the checks below would fail.
    dialogs.AnswerNextFileDialog((folder / "x.mid").string());
    host.SetEditText(GetParam().text);
    dlg->OnSaveMidi();

    EXPECT_TRUE(dialogs.FileDialogs().empty());
    EXPECT_EQ(dialogs.Boxes().size(), GetParam().box ? 1u : 0u);
    EXPECT_FALSE(fs::exists(folder / "x.mid"));
    // The old score goes on playing.
    EXPECT_EQ(dlg->m_score.phraseCount, 4);
    EXPECT_TRUE(dlg->m_timerRunning);
    EXPECT_TRUE(dlg->m_autoPlay);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ExportRefusal,
    ::testing::Values(ExportRefusalCase{"Empty", "", false},
                      ExportRefusalCase{"CompileError", "1,9", true},
                      ExportRefusalCase{"NoPhrase", "|/* */|", false},
                      ExportRefusalCase{"TooLong", std::string(40000, '1'), true}),
    [](const ::testing::TestParamInfo<ExportRefusalCase>& info) { return info.param.name; });

// Compiling comes before the dialog, so cancelling does not bring the old four phrases back.
TEST_F(Export, CancelledDialogWritesNothingButTheScoreIsCompiled) {
    Start();
    host.SetEditText("1,3");
    dlg->OnSaveMidi();
    EXPECT_EQ(dialogs.FileDialogs().size(), 1u);
    EXPECT_EQ(dlg->m_score.phraseCount, 1);
    EXPECT_FALSE(dlg->m_timerRunning);
}

TEST_F(Export, AFileThatCannotBeWrittenIsReported) {
    Start();
    TempFolder folder;
    // The parent folder is never created, so opening the target for writing fails after the dialog
    // has returned a path.
    const fs::path target = folder / "missing-folder" / "x.mid";
    dialogs.AnswerNextFileDialog(target.string());
    host.SetEditText("1,3");
    dlg->OnSaveMidi();
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_NE(dialogs.Boxes()[0].text.find(target.string()), std::string::npos)
        << dialogs.Boxes()[0].text;
    EXPECT_EQ(dialogs.Boxes()[0].caption, "lirvane");
    EXPECT_FALSE(fs::exists(target));
}

}  // namespace
