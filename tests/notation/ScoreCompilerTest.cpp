// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "trainer/notation/Score.h"

namespace {

namespace fs = std::filesystem;

// Each test writes its trace files into a folder of its own.
class ScoreCompiler : public testing::Test {
  protected:
    // mkdtemp replaces the six X characters inside the buffer it is given, so the pattern has to
    // be a writable string, and folder_ may take its value only after the call. If the assertion
    // fails, GoogleTest skips the test body but still runs TearDown.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "score-compiler-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        SetTraceFolder(folder_.string());
    }
    void TearDown() override {
        // The trace folder outlives the fixture object, so it is cleared here. Otherwise the next
        // compile outside this fixture would try to write into a folder that is about to be
        // deleted.
        SetTraceFolder(std::nullopt);
        std::error_code ignored;
        // Owner rights come back first so that the folder's entries can be deleted. Both calls
        // report into an error code instead of throwing, which keeps a cleanup problem from
        // failing the test.
        fs::permissions(folder_, fs::perms::owner_all, ignored);
        fs::remove_all(folder_, ignored);
    }

    // Each call compiles into a new Score, so nothing from an earlier compile can show up in later
    // slots. The length passed leaves out the terminating zero. A ScoreError passes through to the
    // test.
    std::unique_ptr<Score> Compile(const std::string& text) {
        auto score = std::make_unique<Score>();
        CompileScore(static_cast<int>(text.size()), *score, text.c_str());
        return score;
    }

    // A file that cannot be opened gives "<missing>", which keeps it apart from a file that exists
    // but is empty and gives "". Binary mode compares the bytes as they were written.
    std::string ReadTrace(const char* name) const {
        std::ifstream in(folder_ / name, std::ios::binary);
        if (!in) return "<missing>";
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path folder_;
};

// Copies the whole key array, including the closing PhraseEndKey, so an expected list is one entry
// longer than the notes of the phrase.
std::vector<int> Keys(const Phrase& p) { return {p.keys.begin(), p.keys.end()}; }

// Stops at phraseCount because slots past it may still hold phrases of an earlier, longer compile.
std::vector<int> Tempi(const Score& s) {
    std::vector<int> tempi;
    for (int p = 0; p < s.phraseCount; ++p) tempi.push_back(s.phrases[p].tempo);
    return tempi;
}

TEST_F(ScoreCompiler, PhraseCountsAfterBarsCommentsAndEmptyPhrases) {
    const std::pair<const char*, int> cases[] = {{"1,1|", 1},
                                                 {"|1,1|", 1},
                                                 {"|1,1|1,2|", 2},
                                                 {"1,1||1,2", 2},
                                                 {"|", 0},
                                                 {"||", 0},
                                                 {"s=100,", 0},
                                                 {"1,1|/* x | y */|1,2", 2},
                                                 {"1,1|/* 1,2|1,3", 1},
                                                 {"/*/1,1*/1,2", 1},
                                                 {"1,1|s=100,|1,2", 2}};
    for (const auto& [text, count] : cases) {
        EXPECT_EQ(Compile(text)->phraseCount, count) << text;
    }
}

// With do=F, degree 1 is key 65, degree 2 is 67 and degree 3 is 69. The second phrase names no key
// and still gives 69, so the directive carries over the bar until do=C brings degree 1 back to 60.
TEST_F(ScoreCompiler, KeysAreInheritedAndTransposed) {
    const auto a = Compile("do=F,1,1,1,2|1,3|do=C,1,1,1,5");
    ASSERT_EQ(a->phraseCount, 3);
    EXPECT_EQ(Keys(a->phrases[0]), (std::vector<int>{65, 67, PhraseEndKey}));
    EXPECT_EQ(Keys(a->phrases[1]), (std::vector<int>{69, PhraseEndKey}));
    EXPECT_EQ(a->phrases[1].keyLetter, 'F');
    EXPECT_EQ(Keys(a->phrases[2]), (std::vector<int>{60, 67, PhraseEndKey}));

    const auto b = Compile("do=Bb,1,1,1,2|1,3");
    // Bb raises degree 1 from 60 to 70, and degree 3 lies four semitones above that: 74.
    EXPECT_EQ(Keys(b->phrases[1]), (std::vector<int>{74, PhraseEndKey}));
    EXPECT_EQ(b->phrases[1].accidental, -1);

    // A rest stays below zero after transposition.
    const auto c = Compile("do=F,1,0,1,1,1,2");
    // F adds 5 to each entry, turning 60 into 65. The same 5 is added to a rest, so -9995 here
    // means a rest of -10000 before transposition.
    EXPECT_EQ(Keys(c->phrases[0]), (std::vector<int>{-9995, 65, 67, PhraseEndKey}));
}

TEST_F(ScoreCompiler, TemposAreInherited) {
    EXPECT_EQ(Tempi(*Compile("s=60,1,1|1,2")), (std::vector<int>{60, 60}));
    // A phrase before the first "s=" gets 120, and a later tempo does not reach back to it.
    EXPECT_EQ(Tempi(*Compile("1,1|s=90,1,2")), (std::vector<int>{120, 90}));
    // A phrase of directives only is empty: its tempo is lost.
    EXPECT_EQ(Tempi(*Compile("1,1|s=90,|1,2")), (std::vector<int>{120, 120}));
    // "s=000" reads as no tempo.
    EXPECT_EQ(Tempi(*Compile("s=80,1,1|s=000,1,2")), (std::vector<int>{80, 80}));
}

TEST_F(ScoreCompiler, BuiltInExercises) {
    ASSERT_EQ(std::string(BuiltInExerciseScore).size(), 216u);
    const auto score = Compile(BuiltInExerciseScore);
    ASSERT_EQ(score->phraseCount, 4);
    EXPECT_EQ(Tempi(*score), (std::vector<int>{100, 100, 100, 100}));
    const Phrase& first = score->phrases[0];
    EXPECT_EQ(Keys(first), (std::vector<int>{60, 62, 64, 65, 67, 69, 71, 72, PhraseEndKey}));
    // Onsets run parallel to the keys, so the ninth value belongs to PhraseEndKey and marks where
    // the phrase ends: the eighth note starts at 3.5 and lasts 1, giving 4.5. That is why
    // onsets.back() below is the length of a phrase.
    EXPECT_EQ(std::vector<double>(first.onsets.begin(), first.onsets.end()),
              (std::vector<double>{0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4.5}));
    EXPECT_DOUBLE_EQ(score->phrases[2].onsets.back(), 8.0);
    EXPECT_DOUBLE_EQ(score->phrases[3].onsets.back(), 8.0);
}

// Text before "&" goes to f1 and text after it to f2, while directives and phrases without "&" go
// to both. In the first case f1 gets "1,1,1,2," and f2 gets "1,5,1,6", and both get "|1,3".
TEST_F(ScoreCompiler, TraceTextsAndFiles) {
    struct Case {
        const char* text;
        const char* f1;
        const char* f2;
    };
    const Case cases[] = {
        {"do=Bb,s=90,1,1,1,2,&1,5,1,6|1,3", "do=Bb,s=90,,1,1,1,2,|1,3", "do=Bb,s=90,,1,5,1,6|1,3"},
        {"1,1||1,2", "1,1|1,2", "1,1|1,2"},
        {"|", "", ""},
        // Directive copies of an empty phrase stay; text in front of a directive does not.
        {"s=100,|1,1,do=G,1,2", "s=100,do=G,,1,2", "s=100,do=G,,1,2"},
        // Hidden tempo characters are restored in the copy.
        {"s= 90,1,1", "s= 90,,1,1", "s= 90,,1,1"},
        // An "s=" at the end: only the characters before the terminator are copied.
        {"1,1,1,s=1", "s=1,", "s=1,"},
    };
    // Every compile starts the trace afresh, so no case may contain remains of the one before. The
    // copy in memory and the files must agree byte for byte.
    for (const Case& c : cases) {
        const auto score = Compile(c.text);
        const VoiceSplitTrace& trace = TheVoiceSplitTrace();
        EXPECT_EQ(trace.firstVoices.View(), c.f1) << c.text;
        EXPECT_EQ(trace.otherVoices.View(), c.f2) << c.text;
        EXPECT_EQ(ReadTrace("f1.txt"), c.f1) << c.text;
        EXPECT_EQ(ReadTrace("f2.txt"), c.f2) << c.text;
    }
}

TEST_F(ScoreCompiler, TraceIsCutAtItsCapacity) {
    // Every "s=" copies six characters for two of text.
    std::string text;
    while (text.size() < 30000) text += "s=";
    // By now the text holds 15000 directives, which ask for 90000 trace characters. The note after
    // them shows that a full trace does not stop the compile: the phrase is still counted.
    text += ",1,1";
    const auto score = Compile(text);
    EXPECT_EQ(score->phraseCount, 1);
    EXPECT_EQ(TheVoiceSplitTrace().firstVoices.Length(), TraceCapacity);
    EXPECT_EQ(ReadTrace("f2.txt").size(), static_cast<size_t>(TraceCapacity));
}

// The trace in memory is filled with or without a folder; only the files depend on it.
TEST_F(ScoreCompiler, NoTraceFilesWithoutAFolder) {
    SetTraceFolder(std::nullopt);
    Compile("1,1");
    EXPECT_FALSE(fs::exists(folder_ / "f1.txt"));
    EXPECT_EQ(TheVoiceSplitTrace().firstVoices.View(), "1,1");
}

TEST_F(ScoreCompiler, UnwritableTraceFiles) {
    SetTraceFolder((folder_ / "missing").string());
    try {
        Compile("1,1");
        ADD_FAILURE() << "compiled without error";
    } catch (const ScoreError& e) {
        EXPECT_STREQ(e.what(), "open fail!");
    }

    SetTraceFolder(folder_.string());
    // A directory of that name cannot be opened for writing, even by root, whom missing write
    // permission would not stop. f1.txt can still be opened, so the second message is the one
    // expected.
    fs::create_directory(folder_ / "f2.txt");
    try {
        Compile("1,1");
        ADD_FAILURE() << "compiled without error";
    } catch (const ScoreError& e) {
        EXPECT_STREQ(e.what(), "open fail 2!");
    }
    // An empty text, not "<missing>", shows that f1.txt was opened before f2.txt failed and that
    // nothing had been written by then.
    EXPECT_EQ(ReadTrace("f1.txt"), "");
}

// The length decides, not the text: with 0, "1,3" is ignored and the earlier phrases, text and
// keys all stay.
TEST_F(ScoreCompiler, LengthZeroLeavesTheScoreUntouched) {
    auto score = Compile("1,1|1,2");
    const Phrase& p0 = score->phrases[0];
    const std::vector<int> keysBefore = Keys(p0);
    CompileScore(0, *score, "1,3");
    EXPECT_EQ(score->phraseCount, 2);
    EXPECT_EQ(std::string(score->text.data()), "1,1|1,2");
    EXPECT_EQ(Keys(p0), keysBefore);
}

TEST_F(ScoreCompiler, ShorterRecompileKeepsLaterSlotsUntilReused) {
    auto score = std::make_unique<Score>();
    const std::string five = "1,1|1,2|1,3|1,4|1,5";
    const std::string three = "1,6|1,7|1,1";
    CompileScore(static_cast<int>(five.size()), *score, five.c_str());
    CompileScore(static_cast<int>(three.size()), *score, three.c_str());
    // Only the first three slots belong to the new text. Slot 4 still holds key 67 from "1,5" of
    // the first one, so readers must stop at phraseCount.
    EXPECT_EQ(score->phraseCount, 3);
    EXPECT_EQ(score->phrases[0].keys[0], 69);
    EXPECT_EQ(score->phrases[3].noteCount, 1);  // still the old arrays; released with the score
    EXPECT_EQ(score->phrases[4].keys[0], 67);
}

TEST_F(ScoreCompiler, PhraseLimit) {
    std::string text;
    for (int p = 0; p < MaxPhrases; ++p) text += "1,1|";
    text += "|||";  // empty phrases after the last slot are fine
    EXPECT_EQ(Compile(text)->phraseCount, MaxPhrases);

    // The bars alone needed no slot, but this note needs one more than MaxPhrases. The expected
    // message spells out 3000, so it has to change together with the constant.
    text += "1,2";
    try {
        Compile(text);
        FAIL() << "compiled without error";
    } catch (const ScoreError& e) {
        EXPECT_STREQ(e.what(), "乐句太多：一个乐谱最多只能有3000个乐句");
    }
}

TEST_F(ScoreCompiler, TextBeyondTheCapacityIsRefused) {
    // A length equal to the capacity is already too long. The refusal must come before the text is
    // stored, which is why textLength is still 0.
    const std::string text(ScoreTextCapacity, ' ');
    auto score = std::make_unique<Score>();
    EXPECT_THROW(CompileScore(ScoreTextCapacity, *score, text.c_str()), ScoreError);
    EXPECT_EQ(score->textLength, 0);
}

// A program directly under the root must give "/" and not an empty path. A bare name or a null
// pointer falls back to the current directory.
TEST(TraceFolderFromProgramPath, DirectoryPartOrCurrentDirectory) {
    EXPECT_EQ(TraceFolderFromProgramPath("/usr/bin/lirvane"), "/usr/bin");
    EXPECT_EQ(TraceFolderFromProgramPath("build/bin/lirvane"), "build/bin");
    EXPECT_EQ(TraceFolderFromProgramPath("./lirvane"), ".");
    EXPECT_EQ(TraceFolderFromProgramPath("/lirvane"), "/");
    EXPECT_EQ(TraceFolderFromProgramPath("lirvane"), ".");
    EXPECT_EQ(TraceFolderFromProgramPath(nullptr), ".");
}

// Because a Score can be neither copied nor moved, the tests keep it behind a unique_ptr, and the
// Compile helper returns that pointer instead of the object.
static_assert(!std::is_copy_constructible_v<Score> && !std::is_move_constructible_v<Score> &&
              !std::is_copy_assignable_v<Score> && !std::is_move_assignable_v<Score>);

}  // namespace

// Phrase slots come alive as compiles reach them: a slot never reached reads as an empty phrase,
// and a shorter compile into a used score leaves the later slots as the longer one left them.
TEST_F(ScoreCompiler, SlotsBeyondTheCompiledPhrases) {
    auto score = std::make_unique<Score>();
    const std::string three = "s=90,1,1|1,2|1,3";
    CompileScore(static_cast<int>(three.size()), *score, three.c_str());
    const Score& read = *score;
    // Slot 3 is the first one past the three compiled phrases and MaxPhrases - 1 is the last one
    // there is, so both ends of the unused range are tried.
    for (const size_t slot : {size_t{3}, size_t{MaxPhrases - 1}}) {
        EXPECT_EQ(read.phrases[slot].noteCount, 0) << slot;
        EXPECT_TRUE(read.phrases[slot].keys.empty()) << slot;
        EXPECT_EQ(read.phrases[slot].tempo, 0) << slot;
        EXPECT_EQ(read.phrases[slot].text, nullptr) << slot;
    }
    const std::string one = "1,5";
    CompileScore(static_cast<int>(one.size()), *score, one.c_str());
    EXPECT_EQ(score->phraseCount, 1);
    EXPECT_EQ(Keys(score->phrases[0]), (std::vector<int>{67, PhraseEndKey}));
    // Slot 2 still holds "1,3" of the longer text, key 64, together with the tempo 90 it had
    // inherited there, although phraseCount is now 1.
    EXPECT_EQ(Keys(read.phrases[2]), (std::vector<int>{64, PhraseEndKey}));
    EXPECT_EQ(read.phrases[2].tempo, 90);
}
