// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <QSettings>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "trainer/practice/ListeningSettings.h"
#include "trainer/practice/VoiceRangeSettings.h"

namespace {

namespace fs = std::filesystem;

// Settings go to a folder of this test program's own, set before anything reads settings and
// removed when the program ends.
struct ConfigHome {
    // Runs while the program's globals are set up, before main. It aborts if there is no temporary
    // folder, because the tests would otherwise write to the user's real settings. The 1 lets
    // setenv replace a value already in the environment.
    ConfigHome() {
        std::string pattern = (fs::temp_directory_path() / "lirvane-settings-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
        path = pattern;
    }
    ~ConfigHome() { fs::remove_all(path); }
    fs::path path;
};
const ConfigHome kConfigHome;
// Has to stay below kConfigHome: globals of one file are initialised in the order of their
// definitions, and this reference points into that object.
const fs::path& kHome = kConfigHome.path;

fs::path File() { return kHome / "lirvane" / "lirvane.conf"; }

class ListeningSettingsTest : public testing::Test {
  protected:
    // Clears only the program's folder and keeps the temporary home, so each test starts without a
    // settings file, as DefaultsWithoutAFile needs.
    void SetUp() override { fs::remove_all(kHome / "lirvane"); }
    void TearDown() override { fs::remove_all(kHome / "lirvane"); }
    static void WriteFile(const std::string& text) {
        fs::create_directories(File().parent_path());
        std::ofstream(File(), std::ios::binary) << text;
    }
};

TEST_F(ListeningSettingsTest, DefaultsWithoutAFile) {
    const ListeningSettings s = LoadListeningSettings(87);
    EXPECT_EQ(s.microphone, "");
    EXPECT_EQ(s.delayMs, 90);  // the output's latency, to the step
    EXPECT_FALSE(s.viewShown);
    EXPECT_FALSE(fs::exists(File())) << "reading writes nothing";
}

TEST_F(ListeningSettingsTest, RoundTripThroughTheUsersConfigFile) {
    SaveListeningSettings({"USB 麦克风", 120, true});
    ASSERT_TRUE(fs::exists(File()));
    // The fallback passed in differs from the saved delay both times: 120 is expected and not 0
    // here, 0 and not 50 below. A saved 0 is therefore a choice and not a missing value.
    const ListeningSettings s = LoadListeningSettings(0);
    EXPECT_EQ(s.microphone, "USB 麦克风");
    EXPECT_EQ(s.delayMs, 120);
    EXPECT_TRUE(s.viewShown);
    SaveListeningSettings({"", 0, false});
    const ListeningSettings back = LoadListeningSettings(50);
    EXPECT_EQ(back.microphone, "");
    EXPECT_EQ(back.delayMs, 0);
    EXPECT_FALSE(back.viewShown);
}

TEST_F(ListeningSettingsTest, DamagedFilesAndValuesGiveTheDefaults) {
    struct Case {
        const char* what;
        std::string file;
        int delay;
        bool shown;
    };
    // The fallback is 40 throughout. A delay that cannot be read or lies out of range gives 40 and
    // is not clamped: -30 does not become 0, nor 100000 become 1000, as RoundDelay would make
    // them. 134 is in range and only rounded to 130. The third case shows that a bad delay does
    // not discard viewShown.
    const Case cases[] = {
        {"binary garbage", std::string("\x00\xff\xfe[[[=\n\x01", 10), 40, false},
        {"values of the wrong kind", "[listening]\ndelayMs=abc\nviewShown=maybe\n", 40, false},
        {"a delay out of range", "[listening]\ndelayMs=-30\nviewShown=true\n", 40, true},
        {"a delay far too long", "[listening]\ndelayMs=100000\n", 40, false},
        {"a delay between steps", "[listening]\ndelayMs=134\n", 130, false},
    };
    for (const Case& c : cases) {
        WriteFile(c.file);
        const ListeningSettings s = LoadListeningSettings(40);
        EXPECT_EQ(s.delayMs, c.delay) << c.what;
        EXPECT_EQ(s.viewShown, c.shown) << c.what;
    }
}

TEST_F(ListeningSettingsTest, TheCalibratedRoomIsKeptExactlyAndADamagedOneIsNone) {
    EXPECT_FALSE(LoadListeningSettings(0).echoRoom.has_value()) << "never calibrated";
    EchoRoom room;
    room.delaySamples = 4012;
    room.leadSamples = 441;
    room.levelDb = -23.5;
    // The tiny 1e-7 and the exact comparison below would expose samples rounded on their way
    // through the file.
    room.response = {0.0f, 0.25f, -0.125f, 1e-7f, 0.5f};
    SaveListeningEchoRoom(room);
    SaveListeningSettings({"USB 麦克风", 120, true});  // the other choices leave it alone
    const std::optional<EchoRoom> back = LoadListeningSettings(0).echoRoom;
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->sampleRate, 44100);
    EXPECT_EQ(back->delaySamples, 4012);
    EXPECT_EQ(back->leadSamples, 441);
    EXPECT_DOUBLE_EQ(back->levelDb, -23.5);
    EXPECT_EQ(back->response, room.response);
    SaveListeningEchoRoom(std::nullopt);
    EXPECT_FALSE(LoadListeningSettings(0).echoRoom.has_value()) << "forgotten";
    EXPECT_EQ(LoadListeningSettings(0).microphone, "USB 麦克风");

    const std::string whole =
        "[listening]\nechoRoom\\sampleRate=44100\nechoRoom\\delaySamples=100\n"
        "echoRoom\\leadSamples=441\nechoRoom\\levelDb=-20\n";
    // Each entry has one fault, and that has to lose the whole room. A float takes 4 bytes: abcde
    // leaves one byte over, while abcd is a complete value, so in the last two cases only the
    // delay or the level is wrong.
    const struct { const char* what; std::string file; } damaged[] = {
        {"no response", whole},
        {"a response cut mid-value", whole + "echoRoom\\response=@ByteArray(abcde)\n"},
        {"a negative delay",
         "[listening]\nechoRoom\\sampleRate=44100\nechoRoom\\delaySamples=-5\n"
         "echoRoom\\leadSamples=441\nechoRoom\\levelDb=-20\n"
         "echoRoom\\response=@ByteArray(abcd)\n"},
        {"a level of the wrong kind",
         "[listening]\nechoRoom\\sampleRate=44100\nechoRoom\\delaySamples=5\n"
         "echoRoom\\leadSamples=441\nechoRoom\\levelDb=loud\n"
         "echoRoom\\response=@ByteArray(abcd)\n"},
    };
    for (const auto& c : damaged) {
        WriteFile(c.file);
        EXPECT_FALSE(LoadListeningSettings(0).echoRoom.has_value()) << c.what;
    }
}

TEST(RoundDelay, StepsOfTenWithinRange) {
    // Halves go up, so 4 gives 0 and 5 gives 10. Results are held between 0 and 1000: -5 gives 0
    // and 2000 gives 1000.
    const int cases[][2] = {{0, 0}, {4, 0}, {5, 10}, {134, 130}, {-5, 0}, {1000, 1000}, {2000, 1000}};
    for (const auto& c : cases) EXPECT_EQ(RoundDelay(c[0]), c[1]) << c[0];
}

TEST_F(ListeningSettingsTest, ACalibrationKeepsItsDelayUnderTheManualKeyAndTheHeadphonesAdvice) {
    SaveListeningSettings({"USB 麦克风", 120, true});
    struct Case {
        std::optional<int> measured;
        bool advised;
        int delay;  // as kept
    };
    // The cases build on each other and have to stay in this order: the second expects the 80 left
    // by the first, not the fallback 40, and the check after the loop expects the 1000 left by the
    // last.
    const Case cases[] = {
        {83, true, 80},              // measured: to the step, under the manual delay's key
        {std::nullopt, false, 80},   // not heard: the delay stays, the advice goes
        {1234, false, 1000},         // beyond the longest delay offered
    };
    for (const Case& c : cases) {
        const ListeningSettings kept = KeepCalibration(c.measured, c.advised, 40);
        EXPECT_EQ(kept.delayMs, c.delay);
        const ListeningSettings read = LoadListeningSettings(40);
        EXPECT_EQ(read.delayMs, c.delay);
        EXPECT_EQ(read.headphonesAdvised, c.advised);
        EXPECT_EQ(read.microphone, "USB 麦克风");
        EXPECT_TRUE(read.viewShown);
    }
    // Reads the file directly, since loading through the code that saved it would not notice a
    // changed key.
    EXPECT_EQ(QSettings(QString::fromStdString(File().string()), QSettings::IniFormat)
                  .value("listening/delayMs")
                  .toInt(),
              1000);
}

}  // namespace

namespace {

using VoiceRangeSettingsTest = ListeningSettingsTest;

TEST_F(VoiceRangeSettingsTest, TheRangeIsKeptAndANewTestReplacesIt) {
    EXPECT_EQ(LoadVoiceRange(), std::nullopt);  // not tested yet
    EXPECT_FALSE(LoadPracticeWithinRange());     // off by default
    SaveVoiceRange({41, 62});
    SaveVoiceRange({45, 65});
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(LoadVoiceRange(), (SavedVoiceRange{45, 65}));
    SavePracticeWithinRange(true);
    EXPECT_TRUE(LoadPracticeWithinRange());
    // Kept beside the view's other settings, under the names a teacher may read.
    QSettings file(QString::fromStdString(File().string()), QSettings::IniFormat);
    EXPECT_EQ(file.value("listening/rangeLow").toInt(), 45);
    EXPECT_EQ(file.value("listening/rangeHigh").toInt(), 65);
}

TEST_F(VoiceRangeSettingsTest, WhatIsNoRangeOfKeysCountsAsNoRange) {
    // In turn: one end missing, an end that is no number, the ends swapped, a key below and a key
    // above the MIDI range of 0 to 127. None is repaired by clamping or swapping; the whole range
    // is dropped.
    for (const char* values : {"rangeLow=40\n", "rangeLow=x\nrangeHigh=60\n",
                               "rangeLow=70\nrangeHigh=60\n", "rangeLow=-3\nrangeHigh=60\n",
                               "rangeLow=40\nrangeHigh=140\n"}) {
        WriteFile(std::string("[listening]\n") + values + "practiceWithinRange=maybe\n");
        EXPECT_EQ(LoadVoiceRange(), std::nullopt) << values;
        EXPECT_FALSE(LoadPracticeWithinRange()) << values;
    }
}

}  // namespace
