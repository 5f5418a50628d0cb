// SPDX-License-Identifier: GPL-3.0-or-later
// The trainer end to end through the real sound path: the window offscreen, the
// built-in synthesizer playing into SDL's disk driver, the capture analysed.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/MidiOut.h"
#include "platform/sound/BuiltinSynthMidiOut.h"
#include "platform/sound/SoundBackends.h"
#include "tests/lirvane-window/NoteAnalysis.h"
#include "platform/fake/ScriptedDialogs.h"
#include "platform/fake/ForwardingMidiOut.h"
#include "trainer/app/LirvaneWindow.h"

namespace {

// Passes everything on to the real service and notes when each message went out.
class SentTimes final : public platform::ForwardingMidiOut {
  public:
    explicit SentTimes(platform::MidiOutService& real) : ForwardingMidiOut(real) {}

    std::vector<std::pair<int32_t, uint32_t>> Sent() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }

    platform::MidiResult ShortMessage(platform::MidiOutHandle h, uint32_t message) override {
        platform::MidiResult r = ForwardingMidiOut::ShortMessage(h, message);
        std::lock_guard<std::mutex> lock(mutex_);
        sent_.emplace_back(platform::ClockMs(), message);
        return r;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::pair<int32_t, uint32_t>> sent_;
};

std::vector<float> ReadMonoCapture(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<float> stereo;
    float frame[2];
    while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) {
        stereo.push_back(0.5f * (frame[0] + frame[1]));
    }
    return stereo;
}

TEST(SoundEndToEnd, ContinueAfterStartPlaysTheFirstExercise) {
    // SDL's disk driver stands for the sound card: it writes what is played to a file,
    // in real time.
    const char* capturePath = LIRVANE_SOUND_CAPTURE;
    ASSERT_EQ(setenv("SDL_AUDIODRIVER", "disk", 1), 0);
    ASSERT_EQ(setenv("SDL_DISKAUDIOFILE", capturePath, 1), 0);
    std::remove(capturePath);

    platform::InstallRealSoundBackends();
    auto* synth = dynamic_cast<platform::BuiltinSynthMidiOut*>(&platform::MidiOut());
    ASSERT_NE(synth, nullptr);
    if (synth->Soundfont().empty()) {
        platform::UninstallRealSoundBackends();
        GTEST_SKIP() << "No General MIDI soundfont is installed (fluid-soundfont-gm or "
                        "timgm6mb-soundfont): the built-in synthesizer cannot sound.";
    }
    SentTimes sent(*synth);
    platform::InstallMidiOut(&sent);
    platform::ScriptedDialogs dialogs;
    platform::ScopedDialogs scopedDialogs{dialogs};

    int sampleRate = 0;
    {
        lirvane::LirvaneWindow window;
        window.InitDialog();
        ASSERT_TRUE(dialogs.Boxes().empty()) << dialogs.Boxes().front().text;
        sampleRate = synth->ObtainedSampleRate();
        window.show();
        // Let the first paint finish, as it has when a user presses a button.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(300);
        qobject_cast<QPushButton*>(window.Control(1001))->click();
        // Eight notes, then time for the last one to sound before the list ends.
        QTRY_VERIFY_WITH_TIMEOUT(sent.Sent().size() >= 8, 10000);
        QTest::qWait(250);
        qobject_cast<QPushButton*>(window.Control(1002))->click();
    }  // the window closes the device
    platform::InstallMidiOut(synth);
    platform::UninstallRealSoundBackends();  // closes the output: the capture is complete

    const std::vector<float> samples = ReadMonoCapture(capturePath);
    ASSERT_GT(sampleRate, 0);
    const std::vector<lirvane_test::HeardNote> heard = lirvane_test::FindNotes(samples, sampleRate);
    std::string heardText;
    for (const auto& note : heard) {
        heardText +=
            std::to_string(note.key) + "@" + std::to_string(static_cast<int>(note.onsetMs)) + " ";
    }
    SCOPED_TRACE("heard: " + heardText);
    // A practice reference tone may follow on a slow machine; the exercise comes first.
    ASSERT_GE(heard.size(), 8u);
    const int expectedKeys[8] = {60, 62, 64, 65, 67, 69, 71, 72};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(heard[i].key, expectedKeys[i]) << "note " << i;
    // Half beats at 100 beats per minute: 300 ms apart. A note is heard from the start of
    // the audio period after its 10 ms tick, and the disk driver's pacing slips when the
    // machine is busy, so one gap may be off by a few periods; their mean may not.
    for (int i = 1; i < 8; ++i) {
        EXPECT_NEAR(heard[i].onsetMs - heard[i - 1].onsetMs, 300.0, 45.0)
            << "gap before note " << i;
    }
    EXPECT_NEAR((heard[7].onsetMs - heard[0].onsetMs) / 7, 300.0, 20.0);
}

}  // namespace
