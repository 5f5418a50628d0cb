// SPDX-License-Identifier: GPL-3.0-or-later
// The trainer through a PulseAudio server of the test's own: the window
// offscreen, the built-in synthesizer playing to the server, the server's sink
// recorded and its notes found.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/MidiOut.h"
#include "platform/fake/ScriptedDialogs.h"
#include "platform/sound/BuiltinSynthMidiOut.h"
#include "platform/sound/SoundBackends.h"
#include "platform/sound/SoundIdentity.h"
#include "tests/lirvane-window/NoteAnalysis.h"
#include "tests/pulse/PulseServer.h"
#include "trainer/app/LirvaneWindow.h"

namespace {

// The stream names the trainer gives its sounds.
constexpr char kSynthStream[] = "内置合成器";
constexpr char kPromptStream[] = "提示音";
constexpr char kListenStream[] = "试听声音";

using pulse_test::SinkRecording;
using pulse_test::PulseServer;

std::vector<float> ToFloat(const std::vector<int16_t>& samples) {
    std::vector<float> out(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) out[i] = samples[i] / 32768.0f;
    return out;
}

bool SynthStreamListed(const PulseServer& server) {
    const std::string list = server.Run({"pactl", "list", "sink-inputs"});
    return list.find(std::string("media.name = \"") + kSynthStream + "\"") !=
           std::string::npos;
}

// Through PulseAudio and through PipeWire's PulseAudio service.
class TrainerThroughPulse : public ::testing::TestWithParam<PulseServer::Kind> {};

TEST_P(TrainerThroughPulse, TheFirstExerciseIsHeardInOrderAndTheIdleSynthesizerLeavesTheServer) {
    PulseServer server{GetParam()};
    if (!server.Ok()) GTEST_SKIP() << server.Reason();
    SinkRecording recording(server);
    if (!recording.Ok()) GTEST_SKIP() << recording.Reason();

    platform::SetSoundIdentity("教歌软件", "lirvane");  // as the program starts

    platform::SetStreamNames({kSynthStream, kPromptStream, kListenStream});
    platform::InstallRealSoundBackends();
    auto* synth = dynamic_cast<platform::BuiltinSynthMidiOut*>(&platform::MidiOut());
    ASSERT_NE(synth, nullptr);
    if (synth->Soundfont().empty()) {
        platform::UninstallRealSoundBackends();
        GTEST_SKIP() << "No General MIDI soundfont is installed: the built-in synthesizer "
                        "cannot sound.";
    }
    platform::ScriptedDialogs dialogs;
    platform::ScopedDialogs scopedDialogs{dialogs};
    std::vector<float> heard;
    {
        lirvane::LirvaneWindow window;
        window.InitDialog();
        ASSERT_TRUE(dialogs.Boxes().empty()) << dialogs.Boxes().front().text;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(SynthStreamListed(server)) << "the synthesizer's stream is missing while open";
        QTest::qWait(300);
        qobject_cast<QPushButton*>(window.Control(1001))->click();
        QTest::qWait(8 * 300 + 400);
        qobject_cast<QPushButton*>(window.Control(1002))->click();
        ASSERT_TRUE(recording.WaitForMore(300));
        heard = ToFloat(recording.Stop());

        // Nothing plays: a few seconds later no stream of ours is left at the server,
        // and the next notes bring it back.
        QTRY_VERIFY_WITH_TIMEOUT(!SynthStreamListed(server), 15000);
        qobject_cast<QPushButton*>(window.Control(1001))->click();
        QTRY_VERIFY_WITH_TIMEOUT(SynthStreamListed(server), 5000);
        qobject_cast<QPushButton*>(window.Control(1002))->click();
    }
    platform::UninstallRealSoundBackends();

    const std::vector<lirvane_test::HeardNote> notes =
        lirvane_test::FindNotes(heard, SinkRecording::kRate);
    std::string text;
    std::vector<int> keys;
    std::vector<double> onsets;
    for (const auto& note : notes) {
        text += std::to_string(note.key) + "@" + std::to_string(static_cast<int>(note.onsetMs)) + " ";
        // A stall of the output on a busy machine can show one note as two onsets.
        if (keys.empty() || keys.back() != note.key) {
            keys.push_back(note.key);
            onsets.push_back(note.onsetMs);
        }
    }
    std::printf("heard (key@ms): %s\n", text.c_str());
    SCOPED_TRACE("heard: " + text);
    ASSERT_GE(keys.size(), 8u);
    const std::vector<int> expected = {60, 62, 64, 65, 67, 69, 71, 72};
    EXPECT_EQ(std::vector<int>(keys.begin(), keys.begin() + 8), expected);
    // An even scale, its first step included (the note search finds onsets to a few ms).
    for (size_t i = 1; i < 8; ++i) {
        EXPECT_NEAR(onsets[i] - onsets[i - 1], 300.0, 8.0) << "step " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, TrainerThroughPulse,
                         ::testing::Values(PulseServer::Kind::PulseAudio, PulseServer::Kind::PipeWire),
                         [](const auto& info) { return std::string(PulseServer::Name(info.param)); });

}  // namespace
