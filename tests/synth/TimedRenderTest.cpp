// SPDX-License-Identifier: GPL-3.0-or-later
// Timed messages on the synthesizer rendering into memory: no SDL, a clock reading
// made up for every period, the onsets found in the rendered samples.
#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/NoteOnsets.h"
#include "platform/sound/ShortMessage.h"
#include "platform/sound/Soundfonts.h"
#include "platform/sound/TimedSynthRenderer.h"

namespace {

constexpr int kRate = 44100;
constexpr int kPeriod = 512;
constexpr int32_t kDelayMs = 30;
constexpr int64_t kBaseUs = 1'000'000;  // the clock at frame 0

uint32_t NoteOn(int key) { return 0x007F0090u | (static_cast<uint32_t>(key) << 8); }

// A FluidSynth synthesizer as the built-in port makes it, without reverb and chorus so
// that silence is exactly zero.
class TimedRender : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string soundfont = platform::FindSoundfont(platform::DefaultSoundfontCandidates());
        if (soundfont.empty()) GTEST_SKIP() << "No General MIDI soundfont is installed.";
        settings_ = new_fluid_settings();
        fluid_settings_setnum(settings_, "synth.sample-rate", kRate);
        fluid_settings_setint(settings_, "synth.reverb.active", 0);
        fluid_settings_setint(settings_, "synth.chorus.active", 0);
        fluid_settings_setint(settings_, "synth.cpu-cores", 1);
        fluid_settings_setint(settings_, "synth.dynamic-sample-loading", 1);
        synth_ = new_fluid_synth(settings_);
        ASSERT_NE(synth_, nullptr);
        ASSERT_NE(fluid_synth_sfload(synth_, soundfont.c_str(), 1), FLUID_FAILED);
        renderer = std::make_unique<platform::TimedSynthRenderer>(synth_, kRate, kDelayMs);
    }
    void TearDown() override {
        renderer.reset();
        if (synth_) delete_fluid_synth(synth_);
        if (settings_) delete_fluid_settings(settings_);
    }

    // Renders `count` periods; the clock at period k is kBaseUs + k periods at usPerPeriod.
    void Render(int count, double usPerPeriod = kPeriod * 1e6 / kRate) {
        for (int i = 0; i < count; ++i, ++periods_) {
            RenderPeriodAt(kBaseUs + std::llround(periods_ * usPerPeriod));
        }
    }
    // Renders one period, the callback's clock reading `nowUs`.
    void RenderPeriodAt(int64_t nowUs) {
        std::vector<float> stereo(2 * kPeriod);
        renderer->Render(stereo.data(), kPeriod, nowUs);
        for (int f = 0; f < kPeriod; ++f) left.push_back(stereo[2 * f]);
    }

    // The first frame at or after `from` that is not silent.
    size_t FirstSound(size_t from = 0) const {
        for (size_t i = from; i < left.size(); ++i) {
            if (std::fabs(left[i]) > 1e-5f) return i;
        }
        return left.size();
    }

    std::vector<platform::NoteOnset> Onsets() const { return renderer->Onsets()->Since(0); }
    fluid_synth_t* Synth() const { return synth_; }

    std::unique_ptr<platform::TimedSynthRenderer> renderer;
    std::vector<float> left;

  private:
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    int periods_ = 0;
};

struct PlaceCase {
    int32_t dueMs;
    int64_t block;  // (due + 30 ms − 1000 ms) × 44.1 frames, to the nearest 64-frame edge
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << "due " << c.dueMs << " ms"; }

class TimedPlacement : public TimedRender, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(TimedPlacement, ANoteStartsAtTheBlockNearestItsTime) {
    ASSERT_EQ(renderer->Queue(NoteOn(60), GetParam().dueMs),
              platform::TimedSynthRenderer::Queued::Yes);
    Render(12);
    const int64_t block = GetParam().block;
    const size_t heard = FirstSound();
    EXPECT_GE(static_cast<int64_t>(heard), block);
    EXPECT_LT(static_cast<int64_t>(heard), block + platform::TimedSynthRenderer::kBlockFrames);

    const std::vector<platform::NoteOnset> onsets = Onsets();
    ASSERT_EQ(onsets.size(), 1u);
    EXPECT_EQ(onsets[0].key, 60);
    EXPECT_EQ(onsets[0].dueMs, GetParam().dueMs);
    EXPECT_EQ(onsets[0].targetUs, (GetParam().dueMs + kDelayMs) * int64_t{1000});
    EXPECT_EQ(onsets[0].startFrame, block);
    EXPECT_NEAR(static_cast<double>(onsets[0].startUs),
                kBaseUs + static_cast<double>(block) * 1e6 / kRate, 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    DueTimes, TimedPlacement,
    ::testing::Values(PlaceCase{1000, 1344},   // 1323 frames: period 2, 320 frames in
                      PlaceCase{1003, 1472},   // 1455.3
                      PlaceCase{1011, 1792},   // 1808.1: just past the block edge, rounds down
                      PlaceCase{1020, 2176},   // 2205: 29 frames past, rounds down
                      PlaceCase{1051, 3584},   // 3572.1: period 6, 512 frames in
                      PlaceCase{970, 0}),      // due now: the first frame
    [](const ::testing::TestParamInfo<PlaceCase>& info) {
        return "Due" + std::to_string(info.param.dueMs);
    });

struct LateCase {
    const char* name;
    int32_t dueMs;
};

void PrintTo(const LateCase& c, std::ostream* os) { *os << c.name; }

class LateMessages : public TimedRender, public ::testing::WithParamInterface<LateCase> {};

// After ten periods (5120 frames, to 1116 ms on the clock) a message whose place has been
// rendered already starts with the next period.
TEST_P(LateMessages, StartAtOnce) {
    Render(10);
    ASSERT_EQ(FirstSound(), left.size());
    ASSERT_EQ(renderer->Queue(NoteOn(64), GetParam().dueMs),
              platform::TimedSynthRenderer::Queued::Yes);
    Render(3);
    const size_t heard = FirstSound();
    EXPECT_GE(heard, 5120u);
    EXPECT_LT(heard, 5120u + platform::TimedSynthRenderer::kBlockFrames);
    const std::vector<platform::NoteOnset> onsets = Onsets();
    ASSERT_EQ(onsets.size(), 1u);
    EXPECT_EQ(onsets[0].startFrame, 5120);
}

INSTANTIATE_TEST_SUITE_P(Moments, LateMessages,
                         ::testing::Values(LateCase{"InTheLastPeriod", 1080},
                                           LateCase{"LongAgo", -5000},
                                           LateCase{"AtTheFirstFrame", 970}),
                         [](const ::testing::TestParamInfo<LateCase>& info) {
                             return info.param.name;
                         });

TEST_F(TimedRender, EqualTimesKeepTheOrderQueuedAndEarlierTimesGoFirst) {
    for (int key : {60, 64, 67}) renderer->Queue(NoteOn(key), 1020);
    renderer->Queue(NoteOn(72), 1010);
    renderer->Queue(NoteOn(48), 1020);
    EXPECT_EQ(renderer->Queue(0x000000F8u, 1020), platform::TimedSynthRenderer::Queued::Invalid);
    Render(8);
    std::vector<int> keys;
    std::vector<int64_t> starts;
    for (const platform::NoteOnset& o : Onsets()) {
        keys.push_back(o.key);
        starts.push_back(o.startFrame);
    }
    EXPECT_EQ(keys, (std::vector<int>{72, 60, 64, 67, 48}));
    EXPECT_EQ(starts, (std::vector<int64_t>{1792, 2176, 2176, 2176, 2176}));
    EXPECT_FALSE(renderer->HasPending());
}

// A new stream is asked for three periods in a rush (a millisecond apart) before its callbacks
// come paced. Nothing timed starts in the rush: a note already due waits for the first paced
// period, and a note later on is placed by the line through the paced callbacks alone, as if
// the rush had not been.
TEST_F(TimedRender, ANewStreamStartsNothingInItsRushAndPlacesNotesByThePacedCallbacks) {
    renderer->StreamOpened();
    ASSERT_EQ(renderer->Queue(NoteOn(60), 970), platform::TimedSynthRenderer::Queued::Yes);
    ASSERT_EQ(renderer->Queue(NoteOn(64), 1270), platform::TimedSynthRenderer::Queued::Yes);
    Render(3, 1000.0);
    EXPECT_EQ(FirstSound(), left.size()) << "a note started in the rush";
    Render(30);
    // The first paced callback: frame 1536, three nominal periods after frame 0.
    const double pacedUs = kBaseUs + std::llround(3 * kPeriod * 1e6 / kRate);
    const double frame = 1536 + (1'300'000 - pacedUs) * kRate / 1e6;
    const int64_t block = std::llround(frame / 64) * 64;
    const std::vector<platform::NoteOnset> onsets = Onsets();
    ASSERT_EQ(onsets.size(), 2u);
    EXPECT_EQ(onsets[0].startFrame, 1536);
    EXPECT_EQ(onsets[1].startFrame, block);
    const size_t heard = FirstSound();
    EXPECT_GE(heard, 1536u);
    EXPECT_LT(heard, 1536u + platform::TimedSynthRenderer::kBlockFrames);
}

struct RequestCase {
    const char* name;
    int periodsPerRequest;  // the server asks for this many periods at once
    int64_t intoRequestUs;  // the note's time, after the first paced request's moment
};

void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class FirstPacedRequest : public TimedRender, public ::testing::WithParamInterface<RequestCase> {};

// A stream opened again for a playing: a rush of four periods, then the server asks for
// several periods at a time, each request served by callbacks right after one another, as it
// did for the stream before. A note due before the first paced request lands on the frame
// the settled line gives it, as every later note does, wherever in the request it falls.
TEST_P(FirstPacedRequest, TheFirstNoteLandsOnTheSettledLinesFrame) {
    const RequestCase c = GetParam();
    const double usPerFrame = 1e6 / kRate;
    const double requestUs = c.periodsPerRequest * kPeriod * usPerFrame;
    int64_t frame = 0;
    auto renderAt = [&](int64_t nowUs) {
        RenderPeriodAt(nowUs);
        frame += kPeriod;
    };
    // A stream: the rush, then paced requests from 20 ms after it.
    auto stream = [&](int64_t rushUs, int requests) {
        renderer->StreamOpened();
        for (int k = 0; k < 4; ++k) renderAt(rushUs + 50 * k);
        for (int r = 0; r < requests; ++r) {
            const int64_t at = rushUs + 20'000 + std::llround(r * requestUs);
            for (int k = 0; k < c.periodsPerRequest; ++k) renderAt(at + 40 * k);
        }
    };
    stream(kBaseUs, 200);
    const int64_t againUs = 6'000'000;
    const int64_t pacedUs = againUs + 20'000;
    const int64_t targetUs = pacedUs + c.intoRequestUs;
    ASSERT_EQ(targetUs % 1000, 0);
    ASSERT_EQ(renderer->Queue(NoteOn(60), static_cast<int32_t>(targetUs / 1000 - kDelayMs)),
              platform::TimedSynthRenderer::Queued::Yes);
    const size_t silentUpTo = left.size();
    const int64_t pacedFrame = frame + 4 * kPeriod;
    stream(againUs, 40);
    const std::vector<platform::NoteOnset> onsets = Onsets();
    ASSERT_EQ(onsets.size(), 1u);
    const platform::FrameClock settled = renderer->Timeline();
    ASSERT_TRUE(settled.Known());
    const int64_t block = (settled.FrameAt(targetUs) + 32) / 64 * 64;
    EXPECT_EQ(onsets[0].startFrame, block)
        << "the settled line puts the note at frame " << settled.FrameAt(targetUs);
    EXPECT_EQ(static_cast<int64_t>(FirstSound(silentUpTo)) / 64 * 64, block);
    // And the line runs through the middle of each request's frames, as it would through
    // each of its callbacks (to a third of a block: the program's very first request is
    // taken before the size of a request is known).
    EXPECT_NEAR(static_cast<double>(settled.FrameAt(targetUs)),
                pacedFrame + (c.periodsPerRequest - 1) * kPeriod / 2.0 +
                    static_cast<double>(c.intoRequestUs) / usPerFrame,
                platform::TimedSynthRenderer::kBlockFrames / 3.0);
}

INSTANTIATE_TEST_SUITE_P(Requests, FirstPacedRequest,
                         ::testing::Values(RequestCase{"TwoPeriodsNoteInTheFirst", 2, 3'000},
                                           RequestCase{"TwoPeriodsNoteInTheSecond", 2, 15'000},
                                           RequestCase{"TwoPeriodsNoteInTheNextRequest", 2, 30'000},
                                           RequestCase{"ThreePeriodsNoteInTheThird", 3, 20'000},
                                           RequestCase{"OnePeriodAtATime", 1, 15'000}),
                         [](const ::testing::TestParamInfo<RequestCase>& info) {
                             return info.param.name;
                         });

// The trainer hands a note over at the first 10 ms tick that finds it due, so up to 10 ms
// late: 20 ms before it is to sound. Handed over just after the server took a request of two
// periods (23 ms of sound), the note's place must still lie ahead of what has been rendered.
TEST_F(TimedRender, ANoteHandedOverATickLateJustAfterARequestIsOnTime) {
    const double requestUs = 2 * kPeriod * 1e6 / kRate;
    std::vector<float> stereo(2 * kPeriod);
    auto request = [&](int r) {
        const int64_t at = kBaseUs + std::llround(r * requestUs);
        renderer->Render(stereo.data(), kPeriod, at);
        renderer->Render(stereo.data(), kPeriod, at + 40);
        return at;
    };
    int r = 0;
    while (r < 100) request(r++);
    const int64_t tookUs = request(r++);
    const int64_t handedUs = (tookUs / 1000 + 1) * 1000;  // the tick, just after
    const auto dueMs = static_cast<int32_t>(handedUs / 1000 - 10);
    ASSERT_EQ(renderer->Queue(NoteOn(60), dueMs), platform::TimedSynthRenderer::Queued::Yes);
    while (r < 120) request(r++);
    const std::vector<platform::NoteOnset> onsets = Onsets();
    ASSERT_EQ(onsets.size(), 1u);
    const int64_t place = renderer->Timeline().FrameAt((dueMs + kDelayMs) * int64_t{1000});
    EXPECT_EQ(onsets[0].startFrame, (place + 32) / 64 * 64) << "the note came late";
}

// A server that consumes its sink's blocks paces a stream's requests a few milliseconds
// around the steady line, in a pattern that repeats, and starts each stream the same way:
// here the first request after the rush comes 1.8 ms after the line's moment, the next ones
// 0.6 ms after, 0.6 and 1.8 ms before, and so on. The first start has nothing to go by; a
// stream started again places its first notes by how the last start's requests lay, one
// started with a longer rush, a kind not seen yet, by the nearest kind seen, and one whose
// second request comes 8 ms late once (the server was held up) by the requests on time.
struct AgainCase {
    const char* name;
    int rush;           // periods in the second start's rush
    int64_t heldUpUs;   // how late the second start's second request comes
};

void PrintTo(const AgainCase& c, std::ostream* os) { *os << c.name; }

class StartedAgain : public TimedRender, public ::testing::WithParamInterface<AgainCase> {};

TEST_P(StartedAgain, PlacesItsFirstNotesByHowTheLastStartsRequestsLay) {
    const double usPerFrame = 1e6 / kRate;
    const double requestUs = 2 * kPeriod * usPerFrame;
    constexpr int64_t kPattern[] = {1800, 600, -600, -1800};
    int64_t frame = 0;
    auto renderAt = [&](int64_t nowUs) {
        RenderPeriodAt(nowUs);
        frame += kPeriod;
    };
    // A start: the rush, then `requests` requests of two periods; returns the first paced
    // request's moment on the line and its first frame.
    auto start = [&](int64_t rushUs, int rush, int requests, int64_t heldUpUs,
                     int64_t* pacedFrame) {
        renderer->StreamOpened();
        for (int k = 0; k < rush; ++k) renderAt(rushUs + 50 * k);
        const int64_t pacedUs = rushUs + 20'000;
        *pacedFrame = frame;
        for (int r = 0; r < requests; ++r) {
            const int64_t at = pacedUs + std::llround(r * requestUs) + kPattern[r % 4] +
                               (r == 1 ? heldUpUs : 0);
            renderAt(at);
            renderAt(at + 40);
        }
        return pacedUs;
    };
    int64_t firstFrame = 0;
    start(kBaseUs, 4, 200, 0, &firstFrame);
    // Closed for idleness, opened again for a playing: its first two notes fall in the
    // first and the second request.
    const int64_t againUs = 7'000'000;
    const int64_t pacedUs = againUs + 20'000;
    const std::vector<int64_t> targets = {pacedUs + 3'000, pacedUs + 30'000};
    for (int64_t t : targets) {
        ASSERT_EQ(renderer->Queue(NoteOn(60), static_cast<int32_t>(t / 1000 - kDelayMs)),
                  platform::TimedSynthRenderer::Queued::Yes);
    }
    const uint64_t before = renderer->Onsets()->LastSequence();
    int64_t pacedFrame = 0;
    start(againUs, GetParam().rush, 200, GetParam().heldUpUs, &pacedFrame);
    const std::vector<platform::NoteOnset> onsets = renderer->Onsets()->Since(before);
    ASSERT_EQ(onsets.size(), targets.size());
    const platform::FrameClock settled = renderer->Timeline();
    for (size_t i = 0; i < targets.size(); ++i) {
        const int64_t want = settled.FrameAt(targets[i]);
        // The line itself runs through the pattern's middle (the requests' nominal moments)
        // and the middle of each request's two periods.
        EXPECT_NEAR(
            static_cast<double>(want),
            pacedFrame + kPeriod / 2.0 + static_cast<double>(targets[i] - pacedUs) / usPerFrame,
            platform::TimedSynthRenderer::kBlockFrames / 3.0);
        // The nearest block edge, give or take the third of a block by which the program's
        // very first request (taken before the size of a request is known) tilts the first
        // start's line.
        EXPECT_LE(std::abs(onsets[i].startFrame - want),
                  platform::TimedSynthRenderer::kBlockFrames * 5 / 6)
            << "note " << i << " starts at frame " << onsets[i].startFrame
            << ", the settled line puts it at " << want;
    }
}

INSTANTIATE_TEST_SUITE_P(Starts, StartedAgain,
                         ::testing::Values(AgainCase{"TheSameWay", 4, 0},
                                           AgainCase{"WithALongerRush", 6, 0},
                                           AgainCase{"WithARequestHeldUp", 4, 8'000}),
                         [](const ::testing::TestParamInfo<AgainCase>& info) {
                             return info.param.name;
                         });

// The stream runs dry for 60 ms (the callback comes that late), is refilled in a rush and goes
// on paced, 60 ms behind where it was. The next note is placed by the new pace at once.
TEST_F(TimedRender, AfterTheStreamRanDryTheNextNoteIsPlacedByTheNewPace) {
    const double usPerPeriod = kPeriod * 1e6 / kRate;
    std::vector<float> stereo(2 * kPeriod);
    int64_t frame = 0;
    auto renderAt = [&](double nowUs) {
        renderer->Render(stereo.data(), kPeriod, kBaseUs + std::llround(nowUs));
        frame += kPeriod;
    };
    for (int k = 0; k < 40; ++k) renderAt(k * usPerPeriod);
    // Period 40 comes 60 ms late, 41 and 42 right after it, then the pace again from 43.
    renderAt(40 * usPerPeriod + 60'000);
    renderAt(40 * usPerPeriod + 61'000);
    renderAt(40 * usPerPeriod + 62'000);
    const double pacedUs = 41 * usPerPeriod + 60'000;  // period 43, a period after the rush
    // Due 20 ms after the paced callback (plus the 30 ms delay).
    const int32_t dueMs = static_cast<int32_t>((kBaseUs + pacedUs) / 1000) + 20 - kDelayMs;
    ASSERT_EQ(renderer->Queue(NoteOn(60), dueMs), platform::TimedSynthRenderer::Queued::Yes);
    for (int k = 0; k < 8; ++k) renderAt(pacedUs + k * usPerPeriod);
    const double target = (dueMs + kDelayMs) * 1000.0;
    const double expectedFrame = 43 * kPeriod + (target - (kBaseUs + pacedUs)) * kRate / 1e6;
    const std::vector<platform::NoteOnset> onsets = Onsets();
    ASSERT_EQ(onsets.size(), 1u);
    EXPECT_NEAR(static_cast<double>(onsets[0].startFrame), expectedFrame, 33.0);
}

// A note handed to the synthesizer directly sounds from the next period, and is logged so.
TEST_F(TimedRender, ANotePlayedAtOnceIsLoggedAtTheNextPeriod) {
    Render(3);
    const platform::ChannelMessage note{platform::ChannelMessageKind::NoteOn, 0, 67, 127};
    fluid_synth_noteon(Synth(), 0, 67, 127);
    renderer->NotePlayedAtOnce(note, 1'034'000);
    Render(2);
    const size_t heard = FirstSound();
    EXPECT_GE(heard, 1536u);
    EXPECT_LT(heard, 1536u + platform::TimedSynthRenderer::kBlockFrames);
    const std::vector<platform::NoteOnset> onsets = Onsets();
    ASSERT_EQ(onsets.size(), 1u);
    EXPECT_EQ(onsets[0].key, 67);
    EXPECT_EQ(onsets[0].targetUs, 1'034'000);
    EXPECT_EQ(onsets[0].startFrame, 1536);
}

TEST_F(TimedRender, AFullQueueRefusesInsteadOfGrowing) {
    fluid_settings_t* s = new_fluid_settings();
    fluid_synth_t* synth = new_fluid_synth(s);
    {
        platform::TimedSynthRenderer small(synth, kRate, kDelayMs, 2);
        EXPECT_EQ(small.Queue(NoteOn(60), 5000), platform::TimedSynthRenderer::Queued::Yes);
        EXPECT_EQ(small.Queue(NoteOn(61), 5000), platform::TimedSynthRenderer::Queued::Yes);
        EXPECT_EQ(small.Queue(NoteOn(62), 5000), platform::TimedSynthRenderer::Queued::Full);
    }
    delete_fluid_synth(synth);
    delete_fluid_settings(s);
}

// A sound card running 5.5 % fast against the program clock (SDL's disk driver takes 11 ms
// for a 11.6 ms period): notes due every 300 ms for 20 s still start 300 ms of program clock
// apart, and each where the card's own pace puts its time.
TEST_F(TimedRender, NotesFollowTheProgramClockOnAFastCard) {
    const double usPerPeriod = 11000.0;
    const double framesPerUs = kPeriod / usPerPeriod;
    for (int i = 0; i < 66; ++i) renderer->Queue(NoteOn(60 + i % 12), 1000 + 300 * i);
    Render(static_cast<int>(20.5e6 / usPerPeriod), usPerPeriod);
    const std::vector<platform::NoteOnset> onsets = Onsets();
    ASSERT_EQ(onsets.size(), 66u);
    for (size_t i = 0; i < onsets.size(); ++i) {
        const double trueFrame = static_cast<double>(onsets[i].targetUs - kBaseUs) * framesPerUs;
        EXPECT_NEAR(static_cast<double>(onsets[i].startFrame), trueFrame, 33.0) << "note " << i;
        if (i > 0) {
            const double gapUs =
                static_cast<double>(onsets[i].startFrame - onsets[i - 1].startFrame) / framesPerUs;
            EXPECT_NEAR(gapUs, 300000.0, 1500.0) << "gap before note " << i;
        }
    }
}

struct DriftCase {
    const char* name;
    double usPerPeriod;  // the card's pace on the program clock
    int64_t lateUs;      // callbacks come up to this late, spread evenly
};

void PrintTo(const DriftCase& c, std::ostream* os) { *os << c.name; }

class TimelineDrift : public ::testing::TestWithParam<DriftCase> {};

// Ten minutes of callbacks: after the first second the line stays within the callbacks'
// own lateness of the card's true pace; a two-second pause starts it afresh at the same
// pace.
TEST_P(TimelineDrift, NoOffsetBuildsUpOverTenMinutes) {
    const DriftCase c = GetParam();
    platform::StreamTimeline timeline{kRate};
    const auto trueClock = [&](int64_t frame, int64_t pausedUs) {
        return kBaseUs + pausedUs + static_cast<int64_t>(std::llround(frame * c.usPerPeriod / kPeriod));
    };
    uint32_t noise = 12345;
    int64_t worst = 0;
    const int periods = static_cast<int>(600e6 / c.usPerPeriod);
    int64_t pausedUs = 0;
    for (int k = 0; k < periods; ++k) {
        if (k == periods / 2) pausedUs = 2'000'000;
        noise = noise * 1103515245u + 12345u;
        const int64_t late = c.lateUs ? (noise >> 8) % (c.lateUs + 1) : 0;
        const int64_t frame = int64_t{k} * kPeriod;
        const platform::FrameClock line = timeline.Observe(frame, trueClock(frame, pausedUs) + late);
        if (k * c.usPerPeriod < 1e6 || (k >= periods / 2 && k < periods / 2 + 16)) continue;
        // Where the line puts the next period's first frame, against the card's own time.
        const int64_t next = frame + kPeriod;
        const int64_t off = line.ClockUsAt(next) - trueClock(next, pausedUs);
        worst = std::max(worst, std::abs(off - c.lateUs / 2));
    }
    EXPECT_LE(worst, c.lateUs / 2 + 250) << "worst offset from the card's pace, in µs";
    EXPECT_EQ(timeline.Restarts(), 1);
}

INSTANTIATE_TEST_SUITE_P(Paces, TimelineDrift,
                         ::testing::Values(DriftCase{"Exact", 512e6 / kRate, 0},
                                           DriftCase{"ExactWithJitter", 512e6 / kRate, 2000},
                                           DriftCase{"DiskDriverPace", 11000.0, 1000},
                                           DriftCase{"SlowCard", 512e6 / kRate * 1.02, 1000}),
                         [](const ::testing::TestParamInfo<DriftCase>& info) {
                             return info.param.name;
                         });

}  // namespace
