// SPDX-License-Identifier: GPL-3.0-or-later
// "设置": the settings kept with QSettings, the dialog's lists and choices, and the
// trainer window opening the saved port at start. Ports, MIDI and dialogs are fakes;
// the settings live in this run's own folder (XDG_CONFIG_HOME, see QtTestMain).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QSettings>
#include <memory>

#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeMidiPorts.h"
#include "platform/fake/RecordingMidiOut.h"
#include "platform/fake/RecordingSoundPlayback.h"
#include "platform/fake/ScopedInstall.h"
#include "platform/fake/ScriptedDialogs.h"
#include "platform/midi/ExternalPortsMidiOut.h"
#include "trainer/practice/Instruments.h"
#include "trainer/app/LirvaneWindow.h"
#include "trainer/app/SettingsDialog.h"
#include "tests/lirvane-window/TrainerFakes.h"

namespace {

using lirvane::LoadSetting;
using lirvane::SaveSetting;
using lirvane::SettingsDialog;

// The tests work at three levels: LoadSetting and SaveSetting alone, a SettingsDialog whose
// choices are made through its boxes, and a whole LirvaneWindow started with a value already
// saved. They share one settings store, which the fixture clears before and after each test, and a
// scripted dialog backend that collects the message boxes. The dialog reports a choice through a
// callback, so the tests can stand in for the trainer and accept or refuse a port.
const QString kPiano = QStringLiteral("ALSA: Digital Piano:Digital Piano MIDI 1 20:0");
const QString kSynth = QStringLiteral("JACK: fluidsynth:midi_00");

class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override { QSettings(QStringLiteral("lirvane"), QStringLiteral("lirvane")).clear(); }
    // Nothing saved here reaches the window tests run after these in the same process.
    void TearDown() override { SetUp(); }

    // Picks an entry of a box as the user does.
    static void Choose(QComboBox* box, int index) {
        // Changing the index from code does not make Qt send activated, which is kept for the
        // user's own choice, so the signal is sent by hand after the index is set.
        box->setCurrentIndex(index);
        emit box->activated(index);
    }

    // Declared before scopedDialogs, which refers to it: members are destroyed in reverse order,
    // so the scope ends while the backend still exists.
    platform::ScriptedDialogs dialogs;
    platform::ScopedDialogs scopedDialogs{dialogs};
};

TEST_F(SettingsTest, DefaultsAreTheBuiltInSynthesizerAndTheDefaultMicrophone) {
    EXPECT_EQ(LoadSetting(lirvane::kOutputPortKey), QString());
    EXPECT_EQ(LoadSetting(lirvane::kMicrophoneKey), QString());
    SettingsDialog dialog(nullptr, {QStringLiteral("内置软件合成器"), kPiano}, 0, {}, nullptr);
    EXPECT_EQ(dialog.OutputBox()->currentIndex(), 0);
    // No microphones are passed in, yet the box has one entry. Its empty data is the same value
    // that an unsaved setting reads as.
    EXPECT_EQ(dialog.MicrophoneBox()->count(), 1);
    EXPECT_EQ(dialog.MicrophoneBox()->currentData().toString(), QString());
}

TEST_F(SettingsTest, SettingsAreKeptUnderLirvaneAndReadBack) {
    SaveSetting(lirvane::kOutputPortKey, QStringLiteral("JACK: qsynth:midi"));
    SaveSetting(lirvane::kMicrophoneKey, QStringLiteral("USB Mic"));
    // Reads the store directly with the literal key, so a change to the key's name, which would
    // lose users' saved ports, fails here even though SaveSetting and LoadSetting would still
    // agree.
    const QSettings settings(QStringLiteral("lirvane"), QStringLiteral("lirvane"));
    EXPECT_TRUE(settings.fileName().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")))
        << settings.fileName().toStdString();
    EXPECT_EQ(settings.value(QStringLiteral("midi/outputPort")).toString(),
              QStringLiteral("JACK: qsynth:midi"));
    EXPECT_EQ(LoadSetting(lirvane::kMicrophoneKey), QStringLiteral("USB Mic"));
}

struct OutputCase {
    const char* name;
    int index;              // chosen in the list
    const char* refusal;    // what the trainer answers ("" = opened)
    const char* saved;      // midi/outputPort afterwards
    int shownAfter;         // the list's entry afterwards
    size_t boxes;
};

class OutputChoiceTest : public SettingsTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(OutputChoiceTest, IsSavedWithoutNumbersAndTakesEffect) {
    const OutputCase& c = GetParam();
    QStringList chosen;
    // The dialog opens on entry 2, so both entries used by the cases, 0 and 1, are real changes.
    SettingsDialog dialog(nullptr, {QStringLiteral("内置软件合成器"), kPiano, kSynth}, 2, {},
                          [&](const QString& saved) {
                              chosen << saved;
                              return QString::fromUtf8(c.refusal);
                          });
    Choose(dialog.OutputBox(), c.index);
    // The callback runs once and gets the name without its trailing client and port numbers: "...
    // MIDI 1 20:0" arrives as "... MIDI 1".
    EXPECT_EQ(chosen, QStringList{QString::fromUtf8(c.saved)});
    EXPECT_EQ(LoadSetting(lirvane::kOutputPortKey), QString::fromUtf8(c.saved));
    // After a refusal the list goes back to entry 0, while the setting checked above still holds
    // the refused port. What is saved and what is in use may therefore differ.
    EXPECT_EQ(dialog.OutputBox()->currentIndex(), c.shownAfter);
    ASSERT_EQ(dialogs.Boxes().size(), c.boxes);
    if (c.boxes) {
        EXPECT_EQ(dialogs.Boxes()[0].text, c.refusal);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, OutputChoiceTest,
    ::testing::Values(
        OutputCase{"Piano", 1, "", "ALSA: Digital Piano:Digital Piano MIDI 1", 1, 0},
        OutputCase{"BuiltIn", 0, "", "", 0, 0},
        OutputCase{"RefusedPortShowsWhyAndTheBuiltInPlays", 1, "无法打开MIDI输出端口",
                   "ALSA: Digital Piano:Digital Piano MIDI 1", 0, 1}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, MicrophoneChoiceIsSavedAndAnAbsentOneStillShown) {
    {
        SettingsDialog dialog(nullptr, {QStringLiteral("内置软件合成器")}, 0,
                              {QStringLiteral("Built-in Audio"), QStringLiteral("USB Mic")},
                              nullptr);
        // The two devices follow the entry for the default microphone, so index 2 is "USB Mic".
        ASSERT_EQ(dialog.MicrophoneBox()->count(), 3);
        Choose(dialog.MicrophoneBox(), 2);
        EXPECT_EQ(LoadSetting(lirvane::kMicrophoneKey), QStringLiteral("USB Mic"));
        Choose(dialog.MicrophoneBox(), 0);
        EXPECT_EQ(LoadSetting(lirvane::kMicrophoneKey), QString());
        // Chosen again because the step before saved the default; the second dialog needs "USB
        // Mic" in the settings.
        Choose(dialog.MicrophoneBox(), 2);
    }
    SettingsDialog unplugged(nullptr, {QStringLiteral("内置软件合成器")}, 0,
                             {QStringLiteral("Built-in Audio")}, nullptr);
    // The data must be exactly the saved name, while the text need only begin with it, which
    // leaves room for a remark after the name.
    EXPECT_EQ(unplugged.MicrophoneBox()->currentData().toString(), QStringLiteral("USB Mic"));
    EXPECT_TRUE(unplugged.MicrophoneBox()->currentText().startsWith(QStringLiteral("USB Mic")));
}

TEST_F(SettingsTest, TheWindowOpensTheSavedPortAtStart) {
    SaveSetting(lirvane::kOutputPortKey, QStringLiteral("ALSA: Digital Piano:Digital Piano MIDI 1"));
    platform::FakeClock clock;
    platform::RecordingMidiOut midi{1};
    platform::RecordingSoundPlayback sounds{&clock, 700};
    // The port is listed with its numbers, but the saved name above has none, so the window has to
    // match the two.
    platform::FakeMidiPorts ports{{kPiano.toStdString(), kSynth.toStdString()}};
    platform::ExternalPortsMidiOut service{midi, ports};
    platform::ScopedClock scopedClock{clock};
    platform::ScopedMidiOut scopedMidi{service};
    platform::ScopedSoundPlayback scopedSounds{sounds};
    auto window = std::make_unique<lirvane::LirvaneWindow>();
    window->InitDialog();
    // The full name as listed is in use, with "20:0", not the shorter saved one.
    EXPECT_EQ(window->Logic().OutputPortInUse(), kPiano.toStdString());
    // midi stands for the built-in synthesizer here: with an external port in use it must not be
    // opened at all.
    EXPECT_EQ(midi.OpenCount(), 0);
    EXPECT_EQ(ports.OpenConnections(), 1);
    // Destroying the window must close the port, so it goes while ports is still there to be
    // asked.
    window.reset();
    EXPECT_EQ(ports.OpenConnections(), 0);
}

TEST_F(SettingsTest, InstrumentChoiceIsSavedAndGivenToTheTrainer) {
    SettingsDialog dialog(nullptr, {QStringLiteral("内置软件合成器")}, 0, {}, nullptr);
    std::vector<int> chosen;
    dialog.SetInstrument(0, [&](int program) { chosen.push_back(program); });
    QComboBox* box = dialog.InstrumentBox();
    ASSERT_EQ(box->count(), static_cast<int>(lirvane::kInstruments.size()));
    EXPECT_EQ(box->currentText(), QStringLiteral("钢琴"));
    const int flute = box->findText(QStringLiteral("长笛"));
    // findText gives -1 for a text it does not find, and choosing that index would make the checks
    // below misleading.
    ASSERT_GE(flute, 0);
    Choose(box, flute);
    EXPECT_EQ(chosen, std::vector<int>{73});
    EXPECT_EQ(LoadSetting(lirvane::kInstrumentKey), QStringLiteral("73"));

    SettingsDialog again(nullptr, {QStringLiteral("内置软件合成器")}, 0, {}, nullptr);
    // Takes the way back from the saved text to a program number and then to a list entry, so the
    // round trip is covered, not just the saved value.
    again.SetInstrument(lirvane::InstrumentFromSetting(LoadSetting(lirvane::kInstrumentKey)), {});
    EXPECT_EQ(again.InstrumentBox()->currentText(), QStringLiteral("长笛"));
}

TEST(InstrumentSetting, OnlyListedProgramsAreTaken) {
    // Text that is empty, not a number, negative or a program outside the list falls back to 0.
    // "5" is a plain number and is still refused, because it is not listed.
    const std::pair<const char*, int> cases[] = {{"", 0},   {"73", 73}, {"52", 52},
                                                 {"5", 0},  {"-1", 0},  {"piano", 0}};
    for (const auto& [saved, program] : cases) {
        EXPECT_EQ(lirvane::InstrumentFromSetting(QString::fromUtf8(saved)), program) << saved;
    }
}

TEST_F(SettingsTest, TheWindowPlaysTheSavedInstrumentFromTheStart) {
    SaveSetting(lirvane::kInstrumentKey, QStringLiteral("73"));
    TrainerFakes fakes;
    platform::RecordingMidiOut& midi = fakes.midi;
    auto window = std::make_unique<lirvane::LirvaneWindow>();
    window->InitDialog();
    ASSERT_EQ(midi.Messages().size(), 1u);
    // A program change on the first channel: the low byte 0xC0 is the status, and the next byte,
    // 0x49, is 73, the saved program. It is the one message sent by the time InitDialog returns.
    EXPECT_EQ(midi.Messages()[0].message, 0x49C0u);
    window.reset();
}

}  // namespace
