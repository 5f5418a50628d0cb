// SPDX-License-Identifier: GPL-3.0-or-later
// The tone lab and the prompt sound through a PulseAudio server of the test's
// own: what is played must be heard whole, in order, nothing cut off.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <chrono>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/fake/ScriptedDialogs.h"
#include "platform/fake/ScopedInstall.h"
#include "platform/sound/BuiltinSynthMidiOut.h"
#include "platform/sound/DefaultCue.h"
#include "platform/sound/SdlSoundPlayback.h"
#include "platform/sound/SdlWaveOut.h"
#include "platform/sound/SoundBackends.h"
#include "platform/sound/SoundIdentity.h"
#include "tests/pulse/PulseServer.h"
#include "tests/pulse/SampleSearch.h"
#include "tonelab/Synthesis.h"
#include "tonelab/TonvaleDlg.h"
#include "tonelab/WaveOutput.h"

namespace {

// The stream names the trainer gives its sounds.
constexpr char kSynthStream[] = "内置合成器";
constexpr char kPromptStream[] = "提示音";
constexpr char kListenStream[] = "试听声音";

using pulse_test::FindWithin;
using pulse_test::SinkRecording;
using pulse_test::PulseServer;

// The server mixes in floating point: one step either way.
constexpr int kTolerance = 1;

using Kind = PulseServer::Kind;
// Shared by the three instantiations below, so a kind of server added here reaches the tone lab,
// the prompt and the stream name tests alike.
const auto kServers = ::testing::Values(Kind::PulseAudio, Kind::PipeWire);
std::string ServerName(const ::testing::TestParamInfo<Kind>& info) {
    return PulseServer::Name(info.param);
}

// Each test runs through PulseAudio and through PipeWire's PulseAudio service.
class ToneLabThroughPulse : public ::testing::TestWithParam<Kind> {};
class PromptSoundThroughPulse : public ::testing::TestWithParam<Kind> {};

// Clicks the four buttons in turn, then looks for the four sounds in the recording. What is
// expected comes from the same synthesis functions on the same text, so the test judges how the
// sound is carried, not how it is made.
TEST_P(ToneLabThroughPulse, EachOfTheFourSoundsIsHeardWholeInTheOrderPlayed) {
    PulseServer server{GetParam()};
    if (!server.Ok()) GTEST_SKIP() << server.Reason();
    // Made before anything plays: it holds only what the sink plays from its construction on.
    SinkRecording recording(server);
    if (!recording.Ok()) GTEST_SKIP() << recording.Reason();

    platform::SetSoundIdentity("乐音试验程序", "tonvale");  // as the program starts

    platform::SetStreamNames({kSynthStream, kPromptStream, kListenStream});
    platform::ScriptedDialogs boxes;
    platform::ScopedDialogs scopedBoxes{boxes};
    platform::InstallRealSoundBackends();
    // The same order as `sounds` below. The search moves forward only, so swapping two entries in
    // one list alone makes it fail.
    const int buttons[] = {CTonvaleDlg::kSingleWaveId, CTonvaleDlg::kPeriodicId,
                           CTonvaleDlg::kDecayId, CTonvaleDlg::kScaleId};
    {
        // The inner block destroys the dialog while the sound backends are still installed.
        CTonvaleDlg dialog;
        // The same text is parsed into `table` below; change both together.
        qobject_cast<QPlainTextEdit*>(dialog.Control(CTonvaleDlg::kEditId))
            ->setPlainText(QStringLiteral("0 1"));
        // Each click returns once its sound has been played.
        for (int id : buttons) qobject_cast<QPushButton*>(dialog.Control(id))->click();
    }
    platform::UninstallRealSoundBackends();
    ASSERT_TRUE(recording.WaitForMore(200));
    const std::vector<int16_t> heard = recording.Stop();
    // The message after << is evaluated only when the expectation fails, so front() is never
    // called on an empty list.
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Boxes().front().text;

    tonelab::WaveTable table;
    tonelab::ParseWaveTable(L"0 1", table);
    const struct {
        const char* name;
        std::vector<int16_t> samples;
    } sounds[] = {{"single wave", tonelab::MakeSingleWave(table)},
                  {"periodic", tonelab::MakePeriodicSound(table)},
                  {"decaying", tonelab::MakeDecayingSound(table)},
                  {"eight tones", tonelab::MakeEightTones(table)}};
    // Where the next search starts. A sound of 1000 samples found at 500 moves it to 1500, so
    // sounds that overlap or come in the wrong order are not accepted.
    size_t from = 0;
    for (const auto& sound : sounds) {
        const long at = FindWithin(heard, sound.samples, kTolerance, from);
        EXPECT_GE(at, 0) << sound.name << " not heard whole after sample " << from << ": "
                         << pulse_test::WhichPartsHeard(heard, sound.samples, kTolerance) << " ("
                         << heard.size() << " samples recorded)";
        // A sound that is not found leaves `from` where it was, so the later ones are still looked
        // for and reported on their own.
        if (at >= 0) from = static_cast<size_t>(at) + sound.samples.size();
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, ToneLabThroughPulse, kServers, ServerName);

// Returns the samples with their channels interleaved: 1000 stereo frames give 2000 values. If the
// file cannot be opened the result is empty and *rate is left untouched, so check for an empty
// result before dividing by the rate.
std::vector<int16_t> ReadWav(const std::string& path, int* rate) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    std::vector<int16_t> samples(static_cast<size_t>(info.frames * info.channels));
    sf_read_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
    *rate = info.samplerate;
    return samples;
}

// Root mean square of x[begin, begin + count).
double Rms(const std::vector<int16_t>& x, size_t begin, size_t count) {
    double sum = 0;
    // Samples past the end of x add nothing to the sum but still count in the division, so a slice
    // that runs off the recording reads as quieter. With count 4 and only two samples of 100 left,
    // the result is sqrt(20000 / 4), about 71.
    for (size_t i = begin; i < begin + count && i < x.size(); ++i) sum += double(x[i]) * x[i];
    return count ? std::sqrt(sum / count) : 0.0;
}

TEST_P(PromptSoundThroughPulse, TheDefaultCueIsHeardWhole) {
    PulseServer server{GetParam()};
    if (!server.Ok()) GTEST_SKIP() << server.Reason();
    SinkRecording recording(server);
    if (!recording.Ok()) GTEST_SKIP() << recording.Reason();
    {
        platform::SdlSoundPlayback sound;
        sound.PlayFileSync("/nonexistent/prompt.wav");  // a missing file plays the cue
        EXPECT_EQ(sound.LastError(), "");
    }
    ASSERT_TRUE(recording.WaitForMore(200));
    const std::vector<int16_t> heard = recording.Stop();
    const std::vector<int16_t> cue = platform::MakeDefaultCue();
    EXPECT_GE(FindWithin(heard, cue, kTolerance), 0)
        << pulse_test::WhichPartsHeard(heard, cue, kTolerance);
}

// Compares the file and the recording by loudness in 50 ms slices, after lining them up at the
// first sample of each that reaches 200 in size.
TEST_P(PromptSoundThroughPulse, TheCommittedPromptFileIsHeardToItsEnd) {
    int rate = 0;
    const std::vector<int16_t> prompt = ReadWav(std::string(KIT_SOURCE_DIR) + "/data/sungo.wav", &rate);
    // Also keeps `rate` from being 0 in the divisions below.
    ASSERT_FALSE(prompt.empty());
    PulseServer server{GetParam()};
    if (!server.Ok()) GTEST_SKIP() << server.Reason();
    SinkRecording recording(server);
    if (!recording.Ok()) GTEST_SKIP() << recording.Reason();
    {
        platform::SdlSoundPlayback sound;
        sound.PlayFileSync(std::string(KIT_SOURCE_DIR) + "/data/sungo.wav");
        EXPECT_EQ(sound.LastError(), "");
    }
    ASSERT_TRUE(recording.WaitForMore(200));
    const std::vector<int16_t> heard = recording.Stop();

    // The server resamples the file to its own rate, so compare loudness, slice by
    // slice: a cut-off end leaves its last slices silent.
    const double scale = double(SinkRecording::kRate) / rate;
    size_t onset = 0;
    while (onset < heard.size() && std::abs(heard[onset]) < 200) ++onset;
    size_t first = 0;
    while (first < prompt.size() && std::abs(prompt[first]) < 200) ++first;
    ASSERT_LT(onset, heard.size()) << "nothing heard";
    // Goes back from the first loud sample heard by the file's own quiet lead-in, converted to the
    // sink's rate. With a scale of 2, a lead-in of 2205 samples and an onset at 10000, the file's
    // sample 0 lies at 5590.
    const size_t start = onset - static_cast<size_t>(first * scale);
    const size_t slice = static_cast<size_t>(rate / 20);  // 50 ms
    // Steps in the file's own samples; a remainder shorter than one slice at the end is not
    // compared.
    for (size_t s = 0; s + slice <= prompt.size(); s += slice) {
        const double want = Rms(prompt, s, slice);
        const double got = Rms(heard, start + static_cast<size_t>(s * scale),
                               static_cast<size_t>(slice * scale));
        // The fixed 20 gives near-silent slices some room, where a tenth of the level would be
        // next to nothing. A slice at 1000 may come out between 880 and 1120, so one that was cut
        // off, at 0, fails.
        EXPECT_NEAR(got, want, 0.1 * want + 20) << "slice at " << s * 1000 / rate << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, PromptSoundThroughPulse, kServers, ServerName);

// The block of `pactl list sink-inputs` for the stream called `name`, once it
// exists (empty if it never appears).
std::string SinkInputNamed(const PulseServer& server, const std::string& name) {
    // The closing quote is part of the key, so a longer name that merely begins with `name` does
    // not match.
    const std::string key = "media.name = \"" + name + "\"";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Asks again every 20 ms or so, as the stream appears only some time after the sound was
    // started.
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string list = server.Run({"pactl", "list", "sink-inputs"});
        size_t at = list.find(key);
        if (at != std::string::npos) {
            // The name stands inside its block, so the block runs from the last heading before it
            // to the next heading after it, or to the end of the list for the last stream.
            size_t begin = list.rfind("Sink Input #", at);
            size_t end = list.find("Sink Input #", at);
            return list.substr(begin == std::string::npos ? 0 : begin,
                               end == std::string::npos ? std::string::npos : end - begin);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

// Returns void because ASSERT_NE needs that. A failure leaves only this function; the calling test
// runs on.
void WriteWav(const std::string& path, const std::vector<int16_t>& samples) {
    SF_INFO info{};
    info.channels = 1;
    info.samplerate = 44100;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
}

// One way of making a sound and the stream name it must show. An empty function returned from
// `start` means the sound cannot be made here, and the test is skipped.
struct StreamCase {
    const char* what;
    const char* streamName;
    // Starts the sound and returns what ends it.
    std::function<std::function<void()>(const std::vector<int16_t>& quiet2s, const std::string& wav)>
        start;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.what; }

class StreamNamesThroughPulse
    : public ::testing::TestWithParam<std::tuple<Kind, StreamCase>> {
  protected:
    const StreamCase& Case() const { return std::get<1>(GetParam()); }
};

// Starts the sound, takes the server's listing while it plays, ends the sound and only then checks
// the listing.
TEST_P(StreamNamesThroughPulse, TheMixerShowsTheProgramAndWhatPlays) {
    PulseServer server{std::get<0>(GetParam())};
    if (!server.Ok()) GTEST_SKIP() << server.Reason();
    platform::SetSoundIdentity("教歌软件", "lirvane");
    platform::SetStreamNames({kSynthStream, kPromptStream, kListenStream});
    // Two seconds, so that the stream is still there when the listing is taken. The listening
    // case's thread reads this vector by reference, so it must live until finish() has returned.
    const std::vector<int16_t> quiet(2 * 44100, 100);
    const std::string wav = server.Socket() + ".wav";
    WriteWav(wav, quiet);

    std::function<void()> finish = Case().start(quiet, wav);
    if (!finish) GTEST_SKIP() << "no General MIDI soundfont is installed";
    const std::string block = SinkInputNamed(server, Case().streamName);
    // Comes before the assertions: a failed ASSERT leaves the test at once, and destroying a
    // std::thread that was not joined ends the whole program.
    finish();
    ASSERT_NE(block, "") << server.Run({"pactl", "list", "sink-inputs"});
    EXPECT_NE(block.find("application.name = \"教歌软件\""), std::string::npos) << block;
    EXPECT_NE(block.find("application.icon_name = \"lirvane\""), std::string::npos) << block;
    EXPECT_NE(block.find("media.role = \"music\""), std::string::npos) << block;
}

// Two servers times three sounds: six tests.
INSTANTIATE_TEST_SUITE_P(
    Streams, StreamNamesThroughPulse,
    ::testing::Combine(kServers, ::testing::Values(
        StreamCase{"Synthesizer", kSynthStream,
                   [](const std::vector<int16_t>&, const std::string&) -> std::function<void()> {
                       // Shared pointers, as the synthesizer and its handle must outlive this
                       // lambda: the returned function holds them until it closes the port.
                       auto synth = std::make_shared<platform::BuiltinSynthMidiOut>();
                       if (synth->Soundfont().empty()) return {};
                       auto handle = std::make_shared<platform::MidiOutHandle>();
                       EXPECT_EQ(synth->Open(handle.get(), 0, nullptr, 0), platform::kMidiOk);
                       return [synth, handle] { synth->Close(*handle); };
                   }},
        StreamCase{"Listening", kListenStream,
                   [](const std::vector<int16_t>& quiet, const std::string&) {
                       auto wave = std::make_shared<platform::SdlWaveOut>();
                       platform::InstallWaveOut(wave.get());
                       // Plays on a thread of its own, so the test can ask the server for its
                       // streams meanwhile.
                       auto player = std::make_shared<std::thread>(
                           [&quiet] { PlaySamples(quiet.data(), quiet.size()); });
                       return std::function<void()>([wave, player] {
                           // Join first: the player may still be using the wave output that the
                           // next line takes away.
                           player->join();
                           platform::InstallWaveOut(nullptr);
                       });
                   }},
        StreamCase{"Prompt", kPromptStream,
                   [](const std::vector<int16_t>&, const std::string& wav) {
                       // Both the thread and the returned function hold the player object, and the
                       // path is copied, so nothing here depends on the lambda's arguments staying
                       // alive.
                       auto sound = std::make_shared<platform::SdlSoundPlayback>();
                       auto player =
                           std::make_shared<std::thread>([sound, wav] { sound->PlayFileSync(wav); });
                       return std::function<void()>([sound, player] { player->join(); });
                   }})),
    [](const auto& info) {
        // Gives names such as "Prompt" and "Prompt_PipeWire". Only PipeWire gets a suffix; a third
        // kind of server would need its own, since test names must be unique.
        return std::string(std::get<1>(info.param).what) +
               (std::get<0>(info.param) == Kind::PipeWire ? "_PipeWire" : "");
    });

}  // namespace
