// SPDX-License-Identifier: GPL-3.0-or-later
// The live view end to end through a PulseAudio server of the test's own: the trainer window
// offscreen, the built-in synthesizer playing "演奏全部" into the server's own sink, and a
// generated singer played (paplay) into a second null sink whose monitor is the system's
// default microphone, opened through SDL's capture. What the microphone captured is kept, and
// the view's per-note results are compared with lirvane-listen's on that recording.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <atomic>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <thread>
#include <sndfile.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/Clock.h"
#include "platform/MidiOut.h"
#include "platform/capture/SdlMicrophone.h"
#include "platform/fake/ForwardingMidiOut.h"
#include "platform/fake/ScriptedDialogs.h"
#include "platform/sound/BuiltinSynthMidiOut.h"
#include "platform/sound/SdlSoundPlayback.h"
#include "platform/sound/SoundBackends.h"
#include "platform/sound/SoundIdentity.h"
#include "tests/hardening/ToolRun.h"
#include "trainer/journal/JournalDatabase.h"
#include "tests/listening/TestRecordings.h"
#include "tests/pulse/PulseServer.h"
#include "tools/synthetic-singer/SyntheticSinger.h"
#include "trainer/app/LirvaneWindow.h"
#include "trainer/live/ListeningSession.h"
#include "trainer/listening/TargetNotes.h"

extern char** environ;

namespace {

// Passes everything on to the real synthesizer and keeps the due time of the first note-on.
class FirstDue final : public platform::ForwardingMidiOut {
  public:
    explicit FirstDue(platform::MidiOutService& real) : ForwardingMidiOut(real) {}
    platform::MidiResult ShortMessageAt(platform::MidiOutHandle h, uint32_t message,
                                        int32_t dueMs) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!first_ && (message & 0xF0u) == 0x90u) first_ = dueMs;
        }
        return ForwardShortMessageAt(h, message, dueMs);
    }
    std::optional<int32_t> First() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return first_;
    }

  private:
    mutable std::mutex mutex_;
    std::optional<int32_t> first_;
};

// Everything the microphone delivered, in order, while the view tracks it unchanged.
struct CaptureCopy {
    std::mutex mutex;
    std::vector<float> samples;
};

// Eight notes of half a second, sung off by known amounts.
constexpr const char* kScore = "s=120,1,1,1,2,1,3,1,4,1,5,1,6,1,5,1,3";
constexpr double kLeadMs = 1000.0;  // silence in the singer's file before the first note

TEST(ListeningThroughPulse, ViewResultsEqualTheToolsOnWhatTheMicrophoneCaptured) {
    pulse_test::PulseServer server;
    if (!server.Ok()) GTEST_SKIP() << "No PulseAudio server could be started: " << server.Reason();
    server.Run({"pactl", "load-module", "module-null-sink", "sink_name=kit_voice", "rate=44100",
                "channels=1"});
    // A sink loaded later becomes the server's default: without this the piano would play into
    // the singer's sink and so into the microphone, where the two pitches together can read as
    // a third one.
    server.Run({"pactl", "set-default-sink", pulse_test::PulseServer::SinkName()});
    server.Run({"pactl", "set-default-source", "kit_voice.monitor"});
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("lirvane-listen-pulse-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);

    auto score = listening_test::Compile(kScore);
    const std::vector<TargetNote> targets = PlayAllTargets(*score);
    SingerOptions options;
    options.seed = 7;
    options.skipChance = 0.0;
    options.octaveLowChance = 0.15;
    options.maxDeviationCents = 45.0;
    options.quietTail = false;
    const SungRecording sung = SingTargets(targets, options);
    // A short beep marks the file's start in the capture; the voice follows a second later.
    std::vector<float> voice(static_cast<size_t>(kLeadMs * 44.1), 0.0f);
    for (size_t i = 0; i < 2205; ++i) voice[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000.0 * i / 44100.0));
    voice.insert(voice.end(), sung.samples.begin(), sung.samples.end());
    voice.resize(voice.size() + 22050, 0.0f);
    const std::string voicePath = (folder / "voice.wav").string();
    listening_test::WriteSound(voicePath, voice, 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    hardening::WriteBytes(folder / "score.txt", kScore);

    platform::InstallRealSoundBackends();
    auto* synth = dynamic_cast<platform::BuiltinSynthMidiOut*>(&platform::MidiOut());
    ASSERT_NE(synth, nullptr);
    if (synth->Soundfont().empty()) {
        platform::UninstallRealSoundBackends();
        GTEST_SKIP() << "No General MIDI soundfont is installed: the synthesizer cannot sound.";
    }
    FirstDue first(*synth);
    platform::InstallMidiOut(&first);
    platform::InstallRealMicrophone();
    platform::ScriptedDialogs dialogs;
    platform::ScopedDialogs scopedDialogs{dialogs};
    QSettings settings(QStringLiteral("lirvane"), QStringLiteral("lirvane"));
    settings.clear();
    settings.setValue(QStringLiteral("listening/delayMs"), 0);
    settings.sync();

    CaptureCopy copy;
    std::vector<NoteResult> viewResults;
    double offsetMs = 0.0;
    pid_t player = -1;
    {
        lirvane::LirvaneWindow window;
        window.SetJournalPath(QString::fromStdString((folder / "journal.sqlite").string()));
        window.InitDialog();
        window.Logic().m_autoPlay = false;
        ASSERT_TRUE(window.Logic().CompileAndPlay(kScore));
        window.Logic().m_autoPlay = true;
        ListeningSession& session = window.Session();
        session.Live().SetInputStage(
            [&copy](const float* samples, size_t count, int64_t, std::vector<float>& out) {
                out.assign(samples, samples + count);
                std::lock_guard<std::mutex> lock(copy.mutex);
                copy.samples.insert(copy.samples.end(), samples, samples + count);
            });
        window.ShowListening(true);
        ASSERT_TRUE(session.MicrophoneOpen()) << session.MicrophoneError();
        // No calibration has measured a room: the piano is handed over, nothing is taken out.
        EXPECT_FALSE(session.EchoCancelling());

        // The singer starts; the playing starts when its first note is due.
        std::vector<char*> argv{const_cast<char*>("paplay"),
                                const_cast<char*>("--device=kit_voice"),
                                const_cast<char*>(voicePath.c_str()), nullptr};
        ASSERT_EQ(posix_spawnp(&player, "paplay", nullptr, nullptr, argv.data(), environ), 0)
            << "paplay (package pulseaudio-utils) cannot be started";
        // The beep found in the capture places the voice's first note on the clock; the list
        // starts so that its first note sounds there.
        std::optional<double> beepMs;
        QElapsedTimer listen;
        listen.start();
        while (!beepMs && listen.elapsed() < 10000) {
            QTest::qWait(2);
            const std::optional<double> streamStart = session.Live().StreamStartMs();
            std::lock_guard<std::mutex> lock(copy.mutex);
            for (size_t i = 0; streamStart && i < copy.samples.size(); ++i) {
                if (std::abs(copy.samples[i]) > 0.1f) {
                    beepMs = *streamStart + 1000.0 * static_cast<double>(i) / 44100.0;
                    break;
                }
            }
        }
        ASSERT_TRUE(beepMs.has_value()) << "the singer never reached the microphone";
        const double lateness = 30.0;  // the synthesizer's timed delay, about
        while (platform::ClockMs() < *beepMs + kLeadMs - lateness) QTest::qWait(1);
        qobject_cast<QPushButton*>(window.Control(1004))->click();  // "演奏全部"
        QElapsedTimer wait;
        wait.start();
        while (!session.LastScore() && wait.elapsed() < 20000) QTest::qWait(10);
        ASSERT_TRUE(session.LastScore().has_value()) << "the playing was never scored";
        viewResults = session.Model().Results();
        ASSERT_TRUE(first.First().has_value());
        ASSERT_TRUE(session.Live().StreamStartMs().has_value());
        // The captured stream's time 0 on the clock against the list's time 0 as the
        // synthesizer sounded it: how late the voice is against the score.
        offsetMs = *first.First() + session.SoundLatenessMs() - *session.Live().StreamStartMs();
        window.ShowListening(false);
    }
    int status = 0;
    if (player > 0) waitpid(player, &status, 0);
    platform::UninstallRealMicrophone();
    platform::InstallMidiOut(nullptr);
    platform::UninstallRealSoundBackends();
    settings.clear();

    // Stretches of the captured stream, [from, to) ms, where the singer sang and what the view
    // was given is silence. An echo canceller adapting to the microphone, handed the piano as
    // the far end, took a voice singing the piano's very notes for its echo and now and then
    // wiped it out for a while, even with no piano in the microphone, as here.
    std::vector<std::pair<double, double>> holes;
    {
        std::lock_guard<std::mutex> lock(copy.mutex);
        ASSERT_FALSE(copy.samples.empty());
        listening_test::WriteSound((folder / "captured.wav").string(), copy.samples, 44100, 1,
                                   SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        // The beep's end places the singer's file on the capture (its head may be lost); a run
        // of silence of 10 ms or more where the file has sound is a hole.
        const auto beepEnd = [](const std::vector<float>& v) {
            std::ptrdiff_t last = -1;
            for (size_t k = 0; k < v.size() && k < 44100; ++k) {
                if (std::abs(v[k]) > 0.1f) last = static_cast<std::ptrdiff_t>(k);
            }
            return last;
        };
        const std::ptrdiff_t shift = beepEnd(copy.samples) - beepEnd(voice);
        const auto beepInCapture = copy.samples.begin() + std::max<std::ptrdiff_t>(0, beepEnd(copy.samples));
        const auto voiced = [&](std::ptrdiff_t from, std::ptrdiff_t to) {
            for (std::ptrdiff_t k = std::max<std::ptrdiff_t>(0, from - shift);
                 k < to - shift && k < static_cast<std::ptrdiff_t>(voice.size()); ++k) {
                if (std::abs(voice[static_cast<size_t>(k)]) > 1e-3f) return true;
            }
            return false;
        };
        for (auto at = std::find(beepInCapture, copy.samples.end(), 0.0f); at != copy.samples.end();) {
            const auto end = std::find_if(at, copy.samples.end(), [](float v) { return v != 0.0f; });
            const std::ptrdiff_t from = at - copy.samples.begin();
            const std::ptrdiff_t to = end - copy.samples.begin();
            if (to - from >= 441 && voiced(from, to)) {
                holes.emplace_back(1000.0 * static_cast<double>(from) / 44100.0,
                                   1000.0 * static_cast<double>(to) / 44100.0);
            }
            at = std::find(end, copy.samples.end(), 0.0f);
        }
    }
    const auto hasHole = [&](const TargetNote& note) {
        for (const auto& [from, to] : holes) {
            if (from < note.endMs + offsetMs && to > note.startMs + offsetMs) return true;
        }
        return false;
    };
    const hardening::ToolRun run = hardening::RunTool(
        LIRVANE_LISTEN,
        {"--json", "--offset-ms", std::to_string(std::lround(offsetMs)), "score.txt", "captured.wav"},
        folder);
    ASSERT_EQ(run.status, 0) << run.err;
    const QJsonArray notes =
        QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object()["notes"].toArray();
    ASSERT_EQ(static_cast<size_t>(notes.size()), targets.size()) << run.out;
    ASSERT_EQ(viewResults.size(), targets.size());
    int wholeNotes = 0;
    for (size_t i = 0; i < targets.size(); ++i) {
        SCOPED_TRACE(i);
        const QJsonObject tool = notes[static_cast<qsizetype>(i)].toObject();
        ASSERT_EQ(viewResults[i].sung, tool["sung"].toBool()) << run.out;
        // What the singer sang is what both heard, where the microphone got all of it.
        const bool whole = !hasHole(targets[i]);
        if (whole) {
            ++wholeNotes;
            // The singer was heard: the recording is not silence judged twice.
            EXPECT_TRUE(viewResults[i].sung) << run.out;
        }
        if (!viewResults[i].sung) continue;
        EXPECT_NEAR(viewResults[i].cents, tool["cents"].toDouble(), 5.0) << run.out;
        EXPECT_EQ(viewResults[i].octave, tool["octave"].toInt());
        if (!whole) continue;
        EXPECT_NEAR(viewResults[i].cents, sung.notes[i].cents, 15.0) << run.out;
        EXPECT_EQ(viewResults[i].octave, sung.notes[i].octave);
    }
    std::string holeText;
    for (const auto& [from, to] : holes) {
        holeText += std::to_string(std::lround(from)) + "-" + std::to_string(std::lround(to)) + " ms ";
    }
    // The voice reached the view whole.
    EXPECT_TRUE(holes.empty()) << "silenced in the capture: " << holeText;
    EXPECT_EQ(wholeNotes, static_cast<int>(targets.size())) << "holes: " << holeText;

    // The practice journal holds the one playing, its notes as the view (and the tool) judged
    // them; the window wrote it before it closed.
    {
        JournalDatabase journal{(folder / "journal.sqlite").string(), JournalDatabase::Access::ReadOnly};
        const std::vector<JournalPlaying> rows = journal.Playings(std::nullopt, std::nullopt);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].mode, "playall");
        EXPECT_TRUE(rows[0].finished);
        ASSERT_EQ(rows[0].notes.size(), targets.size());
        for (size_t i = 0; i < targets.size(); ++i) {
            SCOPED_TRACE(i);
            const JournalNote& n = rows[0].notes[i];
            const QJsonObject tool = notes[static_cast<qsizetype>(i)].toObject();
            EXPECT_EQ(n.key, targets[i].key);
            EXPECT_EQ(n.sung, tool["sung"].toBool());
            if (!n.sung) continue;
            EXPECT_DOUBLE_EQ(*n.cents, viewResults[i].cents);
            EXPECT_NEAR(*n.cents, tool["cents"].toDouble(), 5.0);
            EXPECT_EQ(n.octave, tool["octave"].toInt());
        }
    }
    if (!::testing::Test::HasFailure()) std::filesystem::remove_all(folder);
}

// The block of `pactl list source-outputs` for the recording stream called `name`, once it
// exists (empty if it never appears).
std::string SourceOutputNamed(const pulse_test::PulseServer& server, const std::string& name) {
    const std::string key = "media.name = \"" + name + "\"";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string list = server.Run({"pactl", "list", "source-outputs"});
        const size_t at = list.find(key);
        if (at != std::string::npos) {
            const size_t begin = list.rfind("Source Output #", at);
            const size_t end = list.find("Source Output #", at);
            return list.substr(begin == std::string::npos ? 0 : begin,
                               end == std::string::npos ? std::string::npos : end - begin);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

struct MicrophoneStreamCase {
    pulse_test::PulseServer::Kind server;
    const char* sdlDriver;  // SDL's backend: its PulseAudio client, or its own PipeWire client
    // The role the recording shows. SDL's PulseAudio backend gives its streams no role of their
    // own: each takes the program's ("music", for the outputs), however the role hint is set.
    const char* role;
};

void PrintTo(const MicrophoneStreamCase& c, std::ostream* os) {
    *os << pulse_test::PulseServer::Name(c.server) << " through " << c.sdlDriver;
}

// In the desktop's mixer the microphone's recording stream carries the program's name and
// icon and a name of its own, also after an output was opened (its name once stuck to the
// recording).
class MicrophoneStreamThroughPulse : public ::testing::TestWithParam<MicrophoneStreamCase> {};

// SDL's backend for as long as this lives; then the server's choice again, until it goes.
struct SdlDriverChoice {
    SdlDriverChoice(const char* driver, const std::string& runtimeDir) {
        setenv("SDL_AUDIODRIVER", driver, 1);
        setenv("PIPEWIRE_RUNTIME_DIR", runtimeDir.c_str(), 1);
    }
    ~SdlDriverChoice() {
        unsetenv("PIPEWIRE_RUNTIME_DIR");
        setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    }
};

TEST_P(MicrophoneStreamThroughPulse, TheMixerShowsTheProgramAndTheRecordingsOwnName) {
    pulse_test::PulseServer server{GetParam().server};
    if (!server.Ok()) GTEST_SKIP() << server.Reason();
    server.Run({"pactl", "set-default-source",
                std::string(pulse_test::PulseServer::SinkName()) + ".monitor"});
    const SdlDriverChoice driver{GetParam().sdlDriver, server.RuntimeDir()};
    platform::SetSoundIdentity("教歌软件", "lirvane");
    platform::SetStreamNames({"内置合成器", "提示音", "试听声音", "听音"});
    {
        platform::SdlSoundPlayback prompt;
        prompt.PlayFileSync("/nonexistent/prompt.wav");  // the built-in cue, on an output
        if (!prompt.LastError().empty()) {
            GTEST_SKIP() << "SDL's " << GetParam().sdlDriver << " backend: " << prompt.LastError();
        }
    }
    platform::SdlMicrophone microphone;
    std::atomic<int64_t> captured{0};
    std::string error;
    ASSERT_TRUE(microphone.Open(
        "", [&](const float*, size_t count, int64_t) { captured += static_cast<int64_t>(count); },
        error))
        << error;
    const std::string block = SourceOutputNamed(server, "听音");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (captured == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string all = server.Run({"pactl", "list", "source-outputs"});
    microphone.Close();
    ASSERT_NE(block, "") << all;
    EXPECT_GT(captured, 0) << "the recording delivered nothing";
    EXPECT_NE(block.find("application.name = \"教歌软件\""), std::string::npos) << block;
    EXPECT_NE(block.find("application.icon_name = \"lirvane\""), std::string::npos) << block;
    EXPECT_NE(block.find("media.role = \"" + std::string(GetParam().role) + "\""),
              std::string::npos)
        << block;
    EXPECT_EQ(all.find("media.name = \"提示音\""), std::string::npos)
        << "the recording took the output's name: " << all;
}

INSTANTIATE_TEST_SUITE_P(
    Servers, MicrophoneStreamThroughPulse,
    ::testing::Values(
        MicrophoneStreamCase{pulse_test::PulseServer::Kind::PulseAudio, "pulseaudio", "music"},
        MicrophoneStreamCase{pulse_test::PulseServer::Kind::PipeWire, "pulseaudio", "music"},
        MicrophoneStreamCase{pulse_test::PulseServer::Kind::PipeWire, "pipewire", "production"}),
    [](const ::testing::TestParamInfo<MicrophoneStreamCase>& info) {
        return std::string(pulse_test::PulseServer::Name(info.param.server)) + "_" +
               info.param.sdlDriver;
    });

}  // namespace
