// SPDX-License-Identifier: GPL-3.0-or-later
// The live listening behind the trainer's pitch view, driven by the trainer itself in virtual
// time: a singer that follows the sound into a fake microphone, a port that logs when its
// notes really start, and the scores of each playing, of a practice cycle and of teaching.
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TrainerFixture.h"
#include "platform/Microphone.h"
#include "platform/fake/ForwardingMidiOut.h"
#include "platform/fake/ScopedInstall.h"
#include "platform/fake/RecordingMidiOut.h"
#include "platform/fake/FakeMicrophone.h"
#include "platform/fake/FakeClock.h"
#include "trainer/journal/JournalWriter.h"
#include "trainer/live/JournalRecorder.h"
#include "trainer/live/ListeningSession.h"

namespace {

// Timed notes go to the recording port; each is logged as starting `latenessMs` after its due
// time, as the built-in synthesizer logs the frame where it started a note.
class LateLoggingMidiOut final : public platform::ForwardingMidiOut {
  public:
    LateLoggingMidiOut(platform::RecordingMidiOut& real, int32_t latenessMs, bool logs)
        : ForwardingMidiOut(real), lateness_{latenessMs}, logs_{logs} {}

    platform::MidiResult ShortMessageAt(platform::MidiOutHandle handle, uint32_t message,
                                        int32_t dueMs) override {
        const platform::MidiResult result = ForwardShortMessageAt(handle, message, dueMs);
        if ((message & 0xF0u) == 0x90u) {
            platform::NoteOnset onset;
            onset.key = static_cast<int>((message >> 8) & 0x7F);
            onset.dueMs = dueMs;
            onset.targetUs = (static_cast<int64_t>(dueMs) + lateness_) * 1000;
            onset.startUs = onset.targetUs;
            log_->Add(onset);
        }
        return result;
    }
    std::shared_ptr<const platform::NoteOnsetLog> NoteOnsets(platform::MidiOutHandle) override {
        return logs_ ? log_ : nullptr;
    }

  private:
    int32_t lateness_;
    bool logs_;
    std::shared_ptr<platform::NoteOnsetLog> log_ = std::make_shared<platform::NoteOnsetLog>();
};

// A learner who sings every note the port sounds, from the moment it is heard: the key of the
// latest note-on due `lagMs` ago, detuned by `detuneCents(key)`. Blocks are delivered as the
// virtual clock passes their last sample.
class FollowingSinger final : public platform::MicrophoneService {
  public:
    FollowingSinger(const platform::RecordingMidiOut& midi, int32_t lagMs,
                    std::function<double(int)> detuneCents)
        : midi_{midi}, lag_{lagMs}, detune_{std::move(detuneCents)} {}

    std::vector<std::string> DeviceNames() override { return {"跟唱的人"}; }
    bool Open(const std::string&, platform::CaptureCallback onBlock, std::string&) override {
        onBlock_ = std::move(onBlock);
        openedAt_ = platform::ClockMs();
        delivered_ = 0;
        open_ = true;
        return true;
    }
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }

    void Pump() {
        if (!open_) return;
        const std::vector<platform::RecordedMidiMessage> messages = midi_.Messages();
        const int64_t captured =
            (static_cast<int64_t>(platform::ClockMs()) - openedAt_) * platform::kCaptureRate / 1000;
        std::vector<float> block(kBlock);
        while (delivered_ + kBlock <= captured) {
            for (int64_t i = 0; i < kBlock; ++i) {
                const double t = openedAt_ + 1000.0 * static_cast<double>(delivered_ + i) /
                                                 platform::kCaptureRate;
                int key = 0;
                for (const platform::RecordedMidiMessage& m : messages) {
                    const int32_t sounds = m.timed ? m.dueMs : m.timeMs;
                    if (sounds + lag_ <= t) key = static_cast<int>((m.message >> 8) & 0x7F);
                }
                float sample = 0.0f;
                if (key > 0) {
                    const double hz =
                        440.0 * std::pow(2.0, (key - 69 + detune_(key) / 100.0) / 12.0);
                    phase_ += 2.0 * M_PI * hz / platform::kCaptureRate;
                    if (phase_ > 2.0 * M_PI) phase_ -= 2.0 * M_PI;
                    sample = static_cast<float>(0.3 * std::sin(phase_) + 0.1 * std::sin(2 * phase_));
                }
                block[static_cast<size_t>(i)] = sample;
            }
            onBlock_(block.data(), block.size(), delivered_);
            delivered_ += kBlock;
        }
    }

  private:
    static constexpr int64_t kBlock = 512;
    const platform::RecordingMidiOut& midi_;
    int32_t lag_;
    std::function<double(int)> detune_;
    platform::CaptureCallback onBlock_;
    int32_t openedAt_ = 0;
    int64_t delivered_ = 0;
    double phase_ = 0.0;
    bool open_ = false;
};

// Four notes of a quarter second: C4 D4 E4 G4.
constexpr const char* kPhrase = "s=240,1,1,1,2,1,3,1,5";

class ListeningSessionTest : public TrainerTest {
  public:
    void Begin(int32_t latenessMs, bool logs, int32_t singerLagMs,
               std::function<double(int)> detune) {
        port = std::make_unique<LateLoggingMidiOut>(midi, latenessMs, logs);
        scopedPort = std::make_unique<platform::ScopedMidiOut>(*port);
        singer = std::make_unique<FollowingSinger>(midi, singerLagMs, std::move(detune));
        scopedSinger = std::make_unique<platform::ScopedMicrophone>(*singer);
        Start();
        session = std::make_unique<ListeningSession>(
            [this] { return dlg->OutputNoteOnsets(); });
        ASSERT_TRUE(session->StartMicrophone(""));
        // During the trainer's waits the singer goes on and the view is brought up to date.
        session->SetWaitDrawer([this] { Feed(); });
        session->SetDrawingWhileWaiting(true);
        dlg->SetPlaybackListener(session.get());
        dlg->m_autoPlay = false;
        ASSERT_TRUE(dlg->CompileAndPlay(kPhrase));
        dlg->m_autoPlay = true;
    }

    void TearDown() override {
        if (dlg) dlg->SetPlaybackListener(nullptr);
        session.reset();
        dlg.reset();
    }

    // As Begin, with `quietMicrophone` (set up beforehand; it may fail to open).
    void BeginWith(bool opens) {
        scopedFake = std::make_unique<platform::ScopedMicrophone>(quietMicrophone);
        fake = &quietMicrophone;
        Start();
        session = std::make_unique<ListeningSession>();
        ASSERT_EQ(session->StartMicrophone(""), opens);
        session->SetWaitDrawer([this] { Feed(); });
        session->SetDrawingWhileWaiting(true);
        dlg->SetPlaybackListener(session.get());
        dlg->m_autoPlay = false;
        ASSERT_TRUE(dlg->CompileAndPlay(kPhrase));
        dlg->m_autoPlay = true;
    }

    void Feed() {
        if (singer) singer->Pump();
        if (fake) fake->Pump();
        session->Live().Drain();
    }

    // Moves virtual time on, tick by tick, with the singer singing and the view updated.
    void Run(int32_t ms) {
        const int32_t until = clock.NowMs() + ms;
        while (clock.NowMs() < until) {
            const std::optional<int32_t> due = host.NextTick(CLirvaneDlg::PlaybackTimerId);
            const int32_t next = due ? std::min(*due, until) : std::min(clock.NowMs() + 10, until);
            if (next > clock.NowMs()) clock.Set(next);
            Feed();
            if (due && *due == next) {
                host.TickDelivered(CLirvaneDlg::PlaybackTimerId);
                dlg->OnTimer(CLirvaneDlg::PlaybackTimerId);
            }
            Feed();
            session->Update(clock.NowMs());
        }
    }

    std::unique_ptr<LateLoggingMidiOut> port;
    std::unique_ptr<platform::ScopedMidiOut> scopedPort;
    std::unique_ptr<FollowingSinger> singer;
    std::unique_ptr<platform::ScopedMicrophone> scopedSinger;
    std::unique_ptr<ListeningSession> session;
    platform::FakeMicrophone quietMicrophone;  // kept until the session has closed it
    platform::FakeMicrophone* fake = nullptr;
    std::unique_ptr<platform::ScopedMicrophone> scopedFake;
};

// The voice reaches up to B-flat 4; above it every note is 80 cents flat (out of tune).
double StopsReaching(int key) { return key > 70 ? -80.0 : 0.0; }

TEST_F(ListeningSessionTest, PracticeCycleScoresEveryPlayingAndChartsWhereTheVoiceStops) {
    Begin(0, false, 0, StopsReaching);
    dlg->OnPractice();
    // 24 playings of about a second, 12 reference waits of two, 12 prompts of 0.7: until the
    // last playing's score is in (the next cycle's first playing begins meanwhile).
    const int32_t limit = clock.NowMs() + 90000;
    while (!session->PracticeScores().At(23) && clock.NowMs() < limit) Run(100);
    ASSERT_EQ(session->ShownMode(), PlayMode::Practice);
    const PlayingScores& scores = session->PracticeScores();
    // Level k raises C4 D4 E4 G4 by k semitones: the notes above 70 are out of tune.
    for (int playing = 0; playing < PlayingScores::PracticePlayings; ++playing) {
        SCOPED_TRACE(playing);
        const int level = playing / 2;
        int inTune = 0;
        for (int key : {60, 62, 64, 67}) inTune += key + level <= 70 ? 1 : 0;
        ASSERT_TRUE(scores.At(playing).has_value());
        EXPECT_NEAR(*scores.At(playing), 25.0 * inTune, 0.5);
    }
    EXPECT_NEAR(*scores.Level(3), 100.0, 0.5);
    EXPECT_NEAR(*scores.Level(4), 75.0, 0.5);
    EXPECT_NEAR(*scores.Level(11), 0.0, 0.5);
}

TEST_F(ListeningSessionTest, TeachingScoresBothPlayingsOfThePhrase) {
    Begin(0, false, 0, [](int) { return 0.0; });
    dlg->OnTeach();
    Run(1000 + 700 + 1000 + 500);
    ASSERT_TRUE(session->TeachScore(0).has_value());
    ASSERT_TRUE(session->TeachScore(1).has_value());
    EXPECT_NEAR(*session->TeachScore(0), 100.0, 0.5);
    EXPECT_NEAR(*session->TeachScore(1), 100.0, 0.5);
    EXPECT_EQ(session->LastScoredMode(), PlayMode::Teach);
}

// The learner sings what is played; played transposed, the notes to sing move with it.
TEST_F(ListeningSessionTest, ATransposedPlayingIsJudgedAgainstTheTransposedNotes) {
    Begin(0, false, 0, [](int) { return 0.0; });
    dlg->SetTranspose(-4);
    dlg->OnTeach();
    Run(1000 + 700 + 1000 + 500);
    ASSERT_TRUE(session->TeachScore(0).has_value());
    EXPECT_NEAR(*session->TeachScore(0), 100.0, 0.5);
    EXPECT_NEAR(*session->TeachScore(1), 100.0, 0.5);

    dlg->SetTranspose(5);
    dlg->OnPlayAll();
    Run(1500);
    ASSERT_EQ(session->LastScoredMode(), PlayMode::PlayAll);
    ASSERT_TRUE(session->LastScore().has_value());
    EXPECT_NEAR(*session->LastScore(), 100.0, 0.5);
}

TEST_F(ListeningSessionTest, NothingListenedToGivesNoScoreAndNoChartEntry) {
    quietMicrophone.FailOpen("无法打开录音设备“测试麦克风”：设备正忙。");
    BeginWith(false);
    dlg->OnPractice();
    Run(2000 + 1000 + 700 + 1000 + 500);  // two playings of the cycle and their tails
    ASSERT_TRUE(session->HasPlaying());
    EXPECT_FALSE(session->ShownListened());
    // Not a red 0 for every playing: no score at all ("--"), and the chart stays empty.
    EXPECT_FALSE(session->LastScore().has_value());
    EXPECT_FALSE(session->PracticeScores().At(0).has_value());
    EXPECT_FALSE(session->PracticeScores().At(1).has_value());
    EXPECT_FALSE(session->TakeFlatMicrophoneNotice()) << "no microphone is no silent microphone";

    // Teaching alike.
    dlg->OnTeach();
    Run(1000 + 700 + 1000 + 500);
    EXPECT_FALSE(session->TeachScore(0).has_value());
    EXPECT_FALSE(session->TeachScore(1).has_value());
    EXPECT_FALSE(session->LastScore().has_value());
}

TEST_F(ListeningSessionTest, AMicrophoneGivingOnlySilenceIsToldOnceWhilePlaying) {
    BeginWith(true);  // the microphone is fed nothing: digital silence
    Run(4000);  // silent, but nothing plays: nothing to say
    EXPECT_FALSE(session->TakeFlatMicrophoneNotice());

    dlg->OnRepeat();  // one-second playings, again and again
    Run(500);
    EXPECT_TRUE(session->TakeFlatMicrophoneNotice()) << "silent for over three seconds by now";
    EXPECT_FALSE(session->TakeFlatMicrophoneNotice()) << "told once";
    Run(5000);
    EXPECT_FALSE(session->TakeFlatMicrophoneNotice());
    // It was listened to: what was not sung scores 0.
    EXPECT_TRUE(session->ShownListened());
    ASSERT_TRUE(session->LastScore().has_value());
    EXPECT_EQ(*session->LastScore(), 0.0);

    // Opened again (another device, the view shown again), it may be told again.
    ASSERT_TRUE(session->StartMicrophone(""));
    Run(3500);
    EXPECT_TRUE(session->TakeFlatMicrophoneNotice());
}

TEST_F(ListeningSessionTest, AMicrophoneThatHearsTheRoomIsNotToldSilent) {
    // The quietest room still moves the samples: a faint hiss is no flat signal.
    std::vector<float> hiss(44100 * 12);
    uint32_t seed = 1;
    for (float& x : hiss) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(static_cast<int32_t>(seed >> 8) - (1 << 23)) / float(1 << 23) * 1e-4f;
    }
    quietMicrophone.Feed(std::move(hiss));
    BeginWith(true);
    dlg->OnRepeat();
    Run(8000);
    EXPECT_FALSE(session->TakeFlatMicrophoneNotice());
}

struct LatenessCase {
    const char* name;
    int32_t lateness;  // how late the port starts its notes
    bool logs;         // whether it logs when they start
    double score;      // a singer on time with the sound
};

class SoundTimeline : public ListeningSessionTest,
                      public ::testing::WithParamInterface<LatenessCase> {};

// Notes a quarter second long, sung exactly as they sound. When the port says how late its
// notes start, the view's timeline is the sound's and the singer is in tune throughout; the
// same lateness unknown puts the first half of each note onto the one before. (Judged without
// a timing tolerance: with one, the notes started 140 ms late would be judged from there.)
TEST_P(SoundTimeline, BarsFollowTheFramesWhereTheNotesStarted) {
    const LatenessCase& c = GetParam();
    Begin(c.lateness, c.logs, c.lateness, [](int) { return 0.0; });
    session->SetTimingToleranceMs(0);
    dlg->OnPlayAll();
    Run(1000 + 1000);
    EXPECT_NEAR(session->SoundLatenessMs(), c.logs ? c.lateness : 0.0, 1e-9);
    ASSERT_TRUE(session->LastScore().has_value());
    EXPECT_NEAR(*session->LastScore(), c.score, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Lateness, SoundTimeline,
                         ::testing::Values(LatenessCase{"OnTime", 0, true, 100.0},
                                           LatenessCase{"LateAndLogged", 140, true, 100.0},
                                           LatenessCase{"LateUnknown", 140, false, 0.0}),
                         [](const ::testing::TestParamInfo<LatenessCase>& info) {
                             return std::string(info.param.name);
                         });

// Paused in the middle of the second note for 700 ms, then continued: the list goes on from
// where it stopped, and the notes after the pause are judged on the sound's new times.
TEST_F(ListeningSessionTest, APauseMovesTheRestOfThePlayingWithTheSound) {
    Begin(0, false, 0, [](int) { return 0.0; });
    dlg->OnPlayAll();
    Run(380);
    dlg->OnPause();
    Run(700);
    EXPECT_FALSE(session->LastScore().has_value());
    dlg->OnContinue();
    Run(1000);
    ASSERT_TRUE(session->LastScore().has_value());
    EXPECT_NEAR(*session->LastScore(), 100.0, 0.5);
    const std::vector<NoteResult> results = session->Model().Results();
    ASSERT_EQ(results.size(), 4u);
    for (const NoteResult& r : results) {
        EXPECT_TRUE(r.sung);
        EXPECT_NEAR(r.cents, 0.0, 5.0);
    }
}

TEST_F(ListeningSessionTest, TheReferenceToneIsReadWhileTheTrainerWaits) {
    Begin(0, false, 0, [](int key) { return key == 60 ? 30.0 : 0.0; });
    std::vector<std::string> readings;
    std::vector<double> nows;
    session->SetWaitDrawer([&] {
        Feed();
        if (session->NowListMs()) {
            nows.push_back(*session->NowListMs());
            readings.push_back(session->Model().CurrentDeviation(*session->ReadingListMs()).text);
        }
    });
    dlg->OnPractice();  // the reference tone C4, then two seconds of waiting
    ASSERT_FALSE(readings.empty());
    // The list time runs through the reference (before the list's start) as the clock moves.
    EXPECT_LT(nows.front(), -1900.0);
    EXPECT_GT(nows.back(), -100.0);
    EXPECT_LT(nows.back(), 0.0);
    ASSERT_TRUE(session->Model().Reference().has_value());
    EXPECT_EQ(session->Model().Reference()->key, 60);
    EXPECT_EQ(readings.back(), "偏高 30 音分");
}

// A port whose sound is made elsewhere (an external MIDI port): nothing to hand over.
class ExternalPort final : public platform::ForwardingMidiOut {
  public:
    using ForwardingMidiOut::ForwardingMidiOut;
    bool AttachFarEnd(platform::MidiOutHandle, std::shared_ptr<platform::FarEndTap>) override {
        ++attempts;
        return false;
    }
    int attempts = 0;
};

TEST(ListeningSessionEcho, TheOutputsOwnSoundIsTakenOutOnlyWhileTheMicrophoneIsOpen) {
    platform::FakeClock clock{0};
    platform::ScopedClock scopedClock{clock};
    platform::RecordingMidiOut builtin{1};
    platform::ScopedMidiOut scopedMidi{builtin};
    platform::FakeMicrophone microphone;
    platform::ScopedMicrophone scopedMicrophone{microphone};
    platform::MidiOutHandle port = nullptr;
    ASSERT_EQ(builtin.Open(&port, 0, nullptr, 0), platform::kMidiOk);

    ListeningSession session;
    session.SetOutputPort([&] { return port; });
    EXPECT_EQ(builtin.AttachedFarEnd(), nullptr) << "no microphone yet";
    ASSERT_TRUE(session.StartMicrophone(""));
    const std::shared_ptr<platform::FarEndTap> tap = builtin.AttachedFarEnd();
    ASSERT_NE(tap, nullptr);
    // Only at the microphone's rate (the port says its rate on the tap).
    EXPECT_FALSE(session.EchoCancelling());
    EXPECT_FALSE(session.Live().EchoCancelling());
    tap->SetSampleRate(44100);
    session.Update(0);
    // Never calibrated: no room known to take out, the voice passes as it is.
    EXPECT_FALSE(session.EchoCancelling());
    EXPECT_FALSE(session.Live().EchoCancelling());
    EchoRoom room;
    room.response = {0.0f, 0.4f};
    room.levelDb = -20.0;
    session.SetEchoRoom(room);
    EXPECT_TRUE(session.EchoCancelling());
    EXPECT_TRUE(session.Live().EchoCancelling());
    // Calibrated again with headphones on: the speakers far under any voice.
    EchoRoom faint = room;
    faint.levelDb = -70.0;
    session.SetEchoRoom(faint);
    EXPECT_FALSE(session.EchoCancelling());
    EXPECT_FALSE(session.Live().EchoCancelling());
    session.SetEchoRoom(room);
    session.Update(0);
    EXPECT_TRUE(session.EchoCancelling());
    EXPECT_TRUE(session.Live().EchoCancelling());
    EXPECT_EQ(builtin.AttachedFarEnd(), tap) << "the same tap";

    // The trainer closed its port: nothing to take out any more.
    ASSERT_EQ(builtin.Close(port), platform::kMidiOk);
    port = nullptr;
    session.Update(0);
    EXPECT_FALSE(session.Live().EchoCancelling());
    EXPECT_EQ(builtin.AttachedFarEnd(), nullptr);
    ASSERT_EQ(builtin.Open(&port, 0, nullptr, 0), platform::kMidiOk);
    session.Update(0);
    ASSERT_NE(builtin.AttachedFarEnd(), nullptr);
    EXPECT_NE(builtin.AttachedFarEnd(), tap) << "a port opened anew, a fresh tap";
    session.StopMicrophone();
    EXPECT_EQ(builtin.AttachedFarEnd(), nullptr);
    EXPECT_FALSE(session.Live().EchoCancelling());

    // An external port gives no reference; the session asks it once, not at every frame.
    ExternalPort external{builtin};
    platform::ScopedMidiOut scopedExternal{external};
    ASSERT_TRUE(session.StartMicrophone(""));
    session.Update(0);
    session.Update(10);
    EXPECT_EQ(external.attempts, 1);
    EXPECT_FALSE(session.EchoCancelling());
    EXPECT_FALSE(session.Live().EchoCancelling());
    session.StopMicrophone();
}

}  // namespace

// ---- The practice journal ---------------------------------------------------------------------

// Every judged playing goes into the journal as the view scored it.
class JournalHook : public ListeningSessionTest {
  public:
    void SetUp() override {
        ListeningSessionTest::SetUp();
        char folder[] = "/tmp/journal-hook-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        folder_ = folder;
        writer = std::make_unique<JournalWriter>(JournalWriterOptions{.path = folder_ + "/journal.sqlite"});
    }
    void TearDown() override {
        ListeningSessionTest::TearDown();
        writer.reset();
        std::filesystem::remove_all(folder_);
    }
    void Record() {
        session->SetJudgedListener([this](const JudgedPlaying& judged) {
            writer->Add(JournalEntryOf(judged, clock.NowMs()));
        });
    }
    std::vector<JournalPlaying> Stored() {
        EXPECT_TRUE(writer->Flush(std::chrono::seconds(10)));
        JournalDatabase db{writer->Path(), JournalDatabase::Access::ReadOnly};
        // In the order they were judged: on the virtual clock, the wall-clock starts the
        // journal gives them are seconds apart only in virtual time.
        std::vector<JournalPlaying> rows = db.Playings(std::nullopt, std::nullopt);
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        return rows;
    }

    std::unique_ptr<JournalWriter> writer;

  private:
    std::string folder_;
};

// One practice cycle: 24 rows, each with the score the view showed for it and the notes as
// the singer sang them (in tune up to B-flat 4, 80 cents flat above).
TEST_F(JournalHook, APracticeCycleIsTwentyFourRowsWithTheViewsScores) {
    Begin(0, false, 0, StopsReaching);
    Record();
    dlg->OnPractice();
    const int32_t limit = clock.NowMs() + 90000;
    while (!session->PracticeScores().At(23) && clock.NowMs() < limit) Run(100);
    dlg->OnPause();
    const std::vector<JournalPlaying> rows = Stored();
    ASSERT_GE(rows.size(), 24u);
    const std::string sha = ScoreKey(kPhrase);
    for (int step = 0; step < 24; ++step) {
        SCOPED_TRACE(step);
        const JournalPlaying& p = rows[static_cast<size_t>(step)];
        EXPECT_EQ(p.mode, "practice");
        EXPECT_EQ(p.level, step);
        EXPECT_EQ(p.phrase, 0);
        EXPECT_EQ(p.raise, step / 2);
        EXPECT_TRUE(p.finished);
        EXPECT_EQ(p.scoreSha256, sha);
        EXPECT_EQ(p.scoreTitle, kPhrase);  // no file, no comment: its first characters
        ASSERT_TRUE(p.score.has_value());
        EXPECT_EQ(*p.score, std::lround(*session->PracticeScores().At(step)));
        ASSERT_EQ(p.notes.size(), 4u);
        const int keys[] = {60, 62, 64, 67};
        for (size_t i = 0; i < 4; ++i) {
            const JournalNote& n = p.notes[i];
            EXPECT_EQ(n.key, keys[i] + step / 2);
            EXPECT_EQ(n.startMs, 250 * static_cast<int>(i));
            ASSERT_TRUE(n.sung);
            EXPECT_NEAR(*n.cents, n.key > 70 ? -80.0 : 0.0, 5.0);
            EXPECT_EQ(n.octave, 0);
        }
    }
    // Local time with its offset.
    EXPECT_EQ(rows[0].startedAt.size(), std::string{"2026-12-16T20:15:03+08:00"}.size());
    EXPECT_EQ(rows[0].startedAt[10], 'T');
}

// Played transposed into the learner's range: the journal keeps the shift as the raise and
// the keys as played.
TEST_F(JournalHook, ATransposedPlayingKeepsItsShiftAsTheRaise) {
    Begin(0, false, 0, [](int) { return 0.0; });
    Record();
    dlg->SetTranspose(-3);
    dlg->OnTeach();
    Run(1000 + 700 + 1000 + 500);
    session->EndPlayings();
    const std::vector<JournalPlaying> rows = Stored();
    ASSERT_GE(rows.size(), 1u);
    EXPECT_EQ(rows[0].mode, "teaching");
    EXPECT_EQ(rows[0].raise, -3);
    ASSERT_EQ(rows[0].notes.size(), 4u);
    EXPECT_EQ(rows[0].notes[0].key, 57);
    EXPECT_EQ(rows[0].score, 100);
}

// A playing stopped before its end is kept, unfinished, with the notes judged by then; a
// playing nobody listened to (the last play-all) is not judged and not kept.
TEST_F(JournalHook, AStoppedPlayingIsKeptUnfinished) {
    Begin(0, false, 0, [](int) { return 0.0; });
    Record();
    dlg->OnPlayAll();
    Run(600);  // two of the four notes are over
    dlg->OnTeach();  // a new playing: the first is over unfinished
    Run(1000 + 700 + 1000 + 500);
    session->StopMicrophone();
    dlg->OnPlayAll();
    Run(1500);
    session->EndPlayings();
    const std::vector<JournalPlaying> rows = Stored();
    // Teaching goes on with the phrase again after its two playings: that third one was under
    // way, listened to, when play-all replaced it.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3].mode, "teaching");
    EXPECT_FALSE(rows[3].finished);
    EXPECT_EQ(rows[0].mode, "playall");
    EXPECT_FALSE(rows[0].finished);
    EXPECT_FALSE(rows[0].score.has_value());
    EXPECT_FALSE(rows[0].phrase.has_value());
    EXPECT_GE(rows[0].notes.size(), 1u);
    EXPECT_LE(rows[0].notes.size(), 2u);
    for (int k = 1; k <= 2; ++k) {
        EXPECT_EQ(rows[static_cast<size_t>(k)].mode, "teaching");
        EXPECT_TRUE(rows[static_cast<size_t>(k)].finished);
        EXPECT_EQ(rows[static_cast<size_t>(k)].score, 100);
        EXPECT_FALSE(rows[static_cast<size_t>(k)].level.has_value());
    }
}
