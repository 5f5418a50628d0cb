// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/hardening/ToolRun.h"
#include "tests/listening/TestRecordings.h"
#include "tools/synthetic-singer/SyntheticSinger.h"
#include "trainer/listening/TargetNotes.h"

namespace {

namespace fs = std::filesystem;

using hardening::ToolRun;

// A parse error is recorded without ending the test, and object() then yields an empty object, so
// later lookups return Qt's defaults. The failure shows only the first 200 characters, as a report
// with a track can be long.
QJsonObject ParseJson(const std::string& text) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.substr(0, 200);
    return doc.object();
}

// Runs the tool in a folder of its own, as a user would from a shell.
class ListenTool : public testing::Test {
  protected:
    // mkdtemp replaces the XXXXXX inside the string it is given, so the pattern has to be writable
    // and dir_ can be set only afterwards. If the ASSERT fails, GoogleTest skips the test body, so
    // no test runs without its folder.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "lirvane-listen-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The tests name files without a path, the same names WriteText and Sing create under dir_, so
    // the tool has to run with dir_ as its working folder. They hold it to three exit codes: 0 for
    // a report, 1 when the score or the recording gives no result, 2 for arguments or files it
    // cannot use.
    ToolRun Listen(const std::vector<std::string>& args) {
        return hardening::RunTool(LIRVANE_LISTEN, args, dir_);
    }

    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file before the tool starts. An existing file is replaced, which the loop in
    // ScoresThatAreNoMusic relies on.
    void WriteText(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }

    // A synthetic singer singing `text`, written as `name`; returns what it sang.
    SungRecording Sing(const std::string& text, const std::string& name, SingerOptions options,
                       int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
        // ReportsWhatTheSingerSang repeats these Compile and PlayAllTargets steps on the same
        // text, so that targets[i] and rec.notes[i] belong to the same note. A change here has to
        // be made there too.
        auto score = listening_test::Compile(text);
        SungRecording rec = SingTargets(PlayAllTargets(*score), options);
        listening_test::WriteSound((dir_ / name).string(), rec.samples, rec.sampleRate,
                                   rec.channels, format);
        return rec;
    }

    fs::path dir_;
};

constexpr const char* kMelody =
    "do=D,s=90,1,1,1,2,1.1,3,0.1,2,|s=120,1,5,1,0,0,1,1,3,10,2,&10,0.5,10,0.3,1,0.1";

// a.wav and b.wav are never created, so the messages also show that the arguments are checked
// before a recording is opened. The expected texts leave out the program's name, which the loop
// puts in front.
TEST_F(ListenTool, BadArgumentsAreNamedBeforeTheUsage) {
    WriteText("score.txt", "1,1");
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "the score and the recording are missing"},
        {{"score.txt"}, "the recording is missing"},
        {{"score.txt", "a.wav", "b.wav"}, "unexpected argument 'b.wav'"},
        {{"--loud", "score.txt", "a.wav"}, "unknown option '--loud'"},
        {{"--offset-ms", "score.txt", "a.wav"},
         "the option '--offset-ms' needs a whole number of milliseconds, not 'score.txt'"},
        {{"--offset-ms", "12ms", "score.txt", "a.wav"},
         "the option '--offset-ms' needs a whole number of milliseconds, not '12ms'"},
        {{"--offset-ms=", "score.txt", "a.wav"},
         "the option '--offset-ms' needs a whole number of milliseconds, not ''"},
        {{"--offset-ms", "abc", "score.txt", "a.wav"},
         "the option '--offset-ms' needs a whole number of milliseconds, not 'abc'"},
        {{"score.txt", "a.wav", "--offset-ms"}, "the option '--offset-ms' needs a value"},
        {{"--tolerance-ms", "-10", "score.txt", "a.wav"},
         "the option '--tolerance-ms' needs a whole number of milliseconds from 0 to 1000, not "
         "'-10'"},
        {{"--tolerance-ms=1001", "score.txt", "a.wav"},
         "the option '--tolerance-ms' needs a whole number of milliseconds from 0 to 1000, not "
         "'1001'"},
        {{"score.txt", "a.wav", "--tolerance-ms"}, "the option '--tolerance-ms' needs a value"},
        {{"--track", "score.txt", "a.wav"}, "the option '--track' needs '--json'"},
        {{"--range"}, "the recording is missing"},
        {{"--range", "a.wav", "b.wav"}, "unexpected argument 'b.wav'"},
        {{"--range", "--json", "a.wav"}, "the option '--range' takes no other option"},
    };
    for (const auto& [args, named] : cases) {
        const ToolRun run = Listen(args);
        EXPECT_EQ(run.status, 2) << named;
        EXPECT_EQ(run.FirstErrorLine(), "lirvane-listen: " + named);
        EXPECT_NE(run.err.find("\nusage: lirvane-listen [--json] [--track] [--offset-ms N] "
                               "[--tolerance-ms N] SCORE.txt SINGING.wav\n"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// In the first case text.wav is no sound either, yet the message has to name the score, so a
// missing score is reported first. The third case separates a failed decoding from a missing file.
TEST_F(ListenTool, FilesThatCannotBeReadOrDecoded) {
    WriteText("score.txt", "1,1");
    WriteText("text.wav", "this is no sound\n");
    struct Case {
        std::vector<std::string> args;
        std::string errorStart;
    };
    const Case cases[] = {
        {{"missing.txt", "text.wav"}, "lirvane-listen: cannot read missing.txt: "},
        {{"score.txt", "missing.wav"}, "lirvane-listen: cannot read missing.wav: "},
        {{"--json", "score.txt", "text.wav"}, "lirvane-listen: cannot read text.wav: "},
        {{"score.txt", "."}, "lirvane-listen: cannot read .: it is a folder, not a sound file"},
    };
    for (const Case& c : cases) {
        const ToolRun run = Listen(c.args);
        EXPECT_EQ(run.status, 2) << c.errorStart;
        // rfind with position 0 can match only at the start, so this tests for a prefix. Where
        // that prefix ends in a colon and a space, the wording of the reason is left open and the
        // next check only asks that there is one.
        EXPECT_EQ(run.FirstErrorLine().rfind(c.errorStart, 0), 0u) << run.err;
        if (c.errorStart.ends_with(": ")) {
            EXPECT_GT(run.FirstErrorLine().size(), c.errorStart.size()) << "a reason follows";
        }
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(ListenTool, ARecordingCutShortIsReportedWithHowMuchWasRead) {
    // Four seconds of sound, of which the file keeps the first quarter or so.
    listening_test::WriteSound((dir_ / "whole.wav").string(),
                               listening_test::HarmonicTone(261.6, 4.0), 44100, 1,
                               SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::uintmax_t bytes = fs::file_size(dir_ / "whole.wav");
    fs::copy_file(dir_ / "whole.wav", dir_ / "cut.wav");
    // Keeps the 44 bytes of the WAV header and a quarter of the sound data. Four seconds of 16-bit
    // mono at 44100 Hz are 352800 bytes; a quarter is 88200 bytes or 44100 samples, the 1.00 s in
    // the warning. The header is not changed and still announces 4.00 s, which is how the cut can
    // be noticed.
    fs::resize_file(dir_ / "cut.wav", 44 + (bytes - 44) / 4);
    WriteText("score.txt", "1,1,1,1,1,1,1,1");

    ToolRun run = Listen({"score.txt", "cut.wav"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              "lirvane-listen: warning: cut.wav is cut short: read 1.00 s of the 4.00 s its "
              "header announces; notes after that count as not sung\n");
    EXPECT_NE(run.out.find("phrase 1: score"), std::string::npos) << run.out;

    run = Listen({"score.txt", "whole.wav"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
}

TEST_F(ListenTool, ScoresThatAreNoMusic) {
    // A valid recording with no samples, so that the failures below come from the score alone.
    // They end with status 1, while files that cannot be read give 2.
    listening_test::WriteSound((dir_ / "empty.wav").string(), {}, 44100, 1,
                               SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    struct Case {
        std::string text;
        std::string message;
    };
    // The first two messages are expected without the program's name, the other two with it. The
    // last text has 30000 characters, the shortest length that is refused, so a limit that is off
    // by one would show.
    const Case cases[] = {
        {"1,1,1", "error4"},
        {"do=H,1,1,1,2", "error tune"},
        {"||", "lirvane-listen: the score has no phrase with notes"},
        {std::string(30000, '1'),
         "lirvane-listen: the score text is too long (30000 bytes); it must be shorter than "
         "30000 bytes"},
    };
    for (const Case& c : cases) {
        WriteText("score.txt", c.text);
        ToolRun run = Listen({"score.txt", "empty.wav"});
        EXPECT_EQ(run.status, 1) << c.message;
        EXPECT_EQ(run.FirstErrorLine(), c.message);
        EXPECT_EQ(run.out, "");
        run = Listen({"--json", "score.txt", "empty.wav"});
        EXPECT_EQ(run.status, 1) << c.message;
        // The JSON error carries the message without the program's name.
        const std::string bare = c.message.starts_with("lirvane-listen: ")
                                     ? c.message.substr(std::string{"lirvane-listen: "}.size())
                                     : c.message;
        EXPECT_EQ(run.out, "{\"error\": \"" + bare + "\"}\n");
    }
}

TEST_F(ListenTool, EmptyRecordingLeavesEveryNoteUnsung) {
    listening_test::WriteSound((dir_ / "empty.wav").string(), {}, 22050, 2,
                               SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    WriteText("score.txt", "1,1,1,2|1,0");
    ToolRun run = Listen({"--json", "--track", "score.txt", "empty.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Comparing the full text fixes the order of the fields, the number of decimals and the use of
    // null for values an unsung note does not have. The second phrase, 1,0, adds no entry to the
    // notes and still scores 100.0.
    EXPECT_EQ(run.out,
              "{\"notes\": [{\"phrase\": 0, \"key\": 60, \"start_ms\": 0, \"end_ms\": 500, "
              "\"sung\": false, \"cents\": null, \"octave\": null, \"voiced\": 0.000, "
              "\"onset_ms\": null}, "
              "{\"phrase\": 0, \"key\": 62, \"start_ms\": 500, \"end_ms\": 1000, "
              "\"sung\": false, \"cents\": null, \"octave\": null, \"voiced\": 0.000, "
              "\"onset_ms\": null}], "
              "\"phrases\": [{\"score\": 0.0}, {\"score\": 100.0}], \"track\": []}\n");
    run = Listen({"score.txt", "empty.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "C4           0 ms  not sung\n"
              "D4         500 ms  not sung\n"
              "phrase 1: score 0.0\n"
              "phrase 2: score 100.0\n");
}

TEST_F(ListenTool, ReportsWhatTheSingerSang) {
    // The skip and octave chances let the performance contain unsung notes and notes an octave
    // low, so the loop below can meet both. The file is 48 kHz stereo, yet the track is expected
    // in steps of 44100 Hz, so the input has to be converted.
    SingerOptions options;
    options.seed = 5;
    options.sampleRate = 48000;
    options.channels = 2;
    options.skipChance = 0.2;
    options.octaveLowChance = 0.2;
    const SungRecording rec = Sing(kMelody, "sung.wav", options, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    WriteText("score.txt", kMelody);
    const ToolRun run = Listen({"--json", "--track", "score.txt", "sung.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    const QJsonObject report = ParseJson(run.out);
    const QJsonArray notes = report["notes"].toArray();
    ASSERT_EQ(static_cast<size_t>(notes.size()), rec.notes.size());
    auto score = listening_test::Compile(kMelody);
    const std::vector<TargetNote> targets = PlayAllTargets(*score);
    for (size_t i = 0; i < rec.notes.size(); ++i) {
        const QJsonObject n = notes[static_cast<int>(i)].toObject();
        const SungNote& truth = rec.notes[i];
        EXPECT_EQ(n["phrase"].toInt(), targets[i].phrase);
        EXPECT_EQ(n["key"].toInt(), targets[i].key);
        EXPECT_EQ(n["start_ms"].toInt(), targets[i].startMs);
        EXPECT_EQ(n["end_ms"].toInt(), targets[i].endMs);
        // Whether a note was sung is settled first, because it decides which fields may hold
        // values: an unsung note must have null for cents and octave, and there is nothing more to
        // compare.
        ASSERT_EQ(n["sung"].toBool(), truth.sung) << "note " << i;
        const double voiced = n["voiced"].toDouble();
        EXPECT_TRUE(voiced >= 0.0 && voiced <= 1.0);
        if (!truth.sung) {
            EXPECT_TRUE(n["cents"].isNull());
            EXPECT_TRUE(n["octave"].isNull());
            continue;
        }
        EXPECT_EQ(n["octave"].toInt(), truth.octave) << "note " << i;
        // The comparison is with what the singer did, not with the target: a note sung 30 cents
        // flat has to be reported between -35 and -25, not near 0.
        EXPECT_NEAR(n["cents"].toDouble(), truth.cents, 5.0) << "note " << i;
    }
    EXPECT_EQ(report["phrases"].toArray().size(), 2);
    for (const QJsonValue& p : report["phrases"].toArray()) {
        // A missing or non-numeric score becomes -1 and fails the range check; Qt's usual default
        // of 0 would pass it.
        const double s = p.toObject()["score"].toDouble(-1.0);
        EXPECT_TRUE(s >= 0.0 && s <= 100.0);
    }
    // The track covers the whole recording, frame by frame, on the recording's own time.
    const QJsonArray track = report["track"].toArray();
    // samples holds the values of all channels, so its size is divided by the channels as well as
    // by the rate. The track should have 44100 / 256 frames a second, about 172.3, whatever the
    // file's rate, with two frames of slack.
    const double seconds = static_cast<double>(rec.samples.size()) / rec.channels / rec.sampleRate;
    EXPECT_NEAR(track.size(), seconds * 44100.0 / 256.0, 2.0);
    for (int i = 0; i < track.size(); ++i) {
        const QJsonArray f = track[i].toArray();
        ASSERT_EQ(f.size(), 3);
        // Frame i is stamped with the end of its block of 256 samples: about 5.80 ms for i = 0 and
        // 11.61 ms for i = 1. The expected time comes from the index, so an error adding up along
        // the track would be found; 0.006 ms leaves room for rounding to two decimals.
        EXPECT_NEAR(f[0].toDouble(), 256000.0 * (i + 1) / 44100.0, 0.006);
        EXPECT_GE(f[1].toDouble(), 0.0);
        EXPECT_TRUE(f[2].toDouble() >= 0.0 && f[2].toDouble() <= 1.0);
    }
}

TEST_F(ListenTool, OffsetMovesTheVoiceAgainstTheNotes) {
    // With no skipped notes and none an octave low, the notes differ from their targets by little
    // but the timing. The singer's offsetMs and the tool's --offset-ms are both 350 and have to
    // cancel out.
    SingerOptions options;
    options.seed = 8;
    options.skipChance = 0.0;
    options.octaveLowChance = 0.0;
    options.offsetMs = 350.0;
    const SungRecording rec = Sing(kMelody, "late.wav", options);
    WriteText("score.txt", kMelody);
    // Without the offset and without a timing tolerance (which follows a steady lateness) the
    // notes are judged on their own time.
    for (const std::string& offset : {std::string("--offset-ms=350"), std::string("")}) {
        std::vector<std::string> args = {"--json", "score.txt", "late.wav"};
        args.insert(args.begin(), offset.empty() ? std::string("--tolerance-ms=0") : offset);
        const ToolRun run = Listen(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const QJsonArray notes = ParseJson(run.out)["notes"].toArray();
        int matching = 0;
        for (int i = 0; i < notes.size(); ++i) {
            const QJsonObject n = notes[i].toObject();
            const SungNote& truth = rec.notes[static_cast<size_t>(i)];
            if (n["sung"].toBool() && n["octave"].toInt() == truth.octave &&
                std::abs(n["cents"].toDouble() - truth.cents) <= 5.0) {
                ++matching;
            }
        }
        if (offset.empty()) {
            // One miss is enough here, as a shift of 350 ms need not spoil every note; with the
            // offset no miss is allowed.
            EXPECT_LT(matching, notes.size()) << "without the offset the voice misses its notes";
        } else {
            EXPECT_EQ(matching, notes.size());
        }
    }
    // An early voice: a negative offset is accepted.
    EXPECT_EQ(Listen({"--offset-ms", "-20", "score.txt", "late.wav"}).status, 0);
}

// The range test sung by a baritone (A2 to F4) and by nobody: the keys of the lowest and highest
// held pitch, or a clear refusal.
TEST_F(ListenTool, RangeReportsTheLowestAndHighestHeldPitch) {
    const std::vector<TargetNote> steps = RangeTestNotes(45, 65, 1500, 2100);
    SingerOptions options = SteadySinger(11);
    options.sampleRate = 48000;
    const SungRecording rec = SingTargets(steps, options);
    listening_test::WriteSound((dir_ / "range.wav").string(), rec.samples, rec.sampleRate,
                               rec.channels, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // --range prints JSON by itself; adding --json is refused, as
    // BadArgumentsAreNamedBeforeTheUsage checks.
    ToolRun run = Listen({"--range", "range.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    const QJsonObject range = ParseJson(run.out);
    EXPECT_NEAR(range["low"].toInt(), 45, 1) << run.out;
    EXPECT_NEAR(range["high"].toInt(), 65, 1) << run.out;
    EXPECT_FALSE(range["doubtful"].toBool());

    // One second of silence, longer than the half second a pitch has to be held, so the refusal
    // comes from the missing pitch and not from the length.
    listening_test::WriteSound((dir_ / "quiet.wav").string(), std::vector<float>(48000, 0.0f),
                               48000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    run = Listen({"--range", "quiet.wav"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.FirstErrorLine(), "lirvane-listen: quiet.wav: no pitch is held steadily for half a second");
    EXPECT_EQ(ParseJson(run.out)["error"].toString().toStdString(),
              "no pitch is held steadily for half a second");
}

}  // namespace
