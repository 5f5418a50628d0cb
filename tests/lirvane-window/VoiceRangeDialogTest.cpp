// SPDX-License-Identifier: GPL-3.0-or-later
// "音域测试" with a fake microphone that hears the synthetic singer sing the three steps, and the
// settings' range row. The settings live in this run's own folder (see QtTestMain).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <string>
#include <vector>

#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeMicrophone.h"
#include "platform/fake/ScopedInstall.h"
#include "tools/synthetic-singer/SyntheticSinger.h"
#include "trainer/app/SettingsDialog.h"
#include "trainer/app/VoiceRangeDialog.h"
#include "trainer/practice/VoiceRangeSettings.h"

namespace {

class VoiceRangeDialogTest : public ::testing::Test {
  protected:
    void SetUp() override { QSettings(QStringLiteral("lirvane"), QStringLiteral("lirvane")).clear(); }
    void TearDown() override { SetUp(); }

    // The learner sings a low note, a high note and a glide, a step each `stepMs`, pressing
    // "下一步" (then "完成") at the end of each; the dialog looks every 50 ms.
    void SingTheTest(lirvane::VoiceRangeDialog& dialog, std::vector<float> voice, int32_t stepMs) {
        microphone.Feed(std::move(voice));
        dialog.StartButton()->click();
        for (int step = 0; step < 3; ++step) {
            for (int32_t t = 0; t < stepMs; t += 50) {
                clock.Advance(50);
                microphone.Pump();
                dialog.Poll();
            }
            dialog.NextButton()->click();
        }
    }

    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    platform::FakeMicrophone microphone;
    platform::ScopedMicrophone scopedMicrophone{microphone};
};

// A low hold at `low`, a high hold at `high`, each in a step of 3 s, then the glide's step.
std::vector<float> RangeSinging(int low, int high, double holdMs = 2000.0) {
    std::vector<TargetNote> notes{{0, low, 300, static_cast<int32_t>(300 + holdMs)},
                                  {0, high, 3300, static_cast<int32_t>(3300 + holdMs)}};
    for (int key = low, t = 6300; key <= high; ++key, t += 120) notes.push_back({0, key, t, t + 120});
    SingerOptions options;
    options.seed = 3;
    options.skipChance = 0.0;
    options.octaveLowChance = 0.0;
    options.maxDeviationCents = 0.0;
    options.quietTail = false;
    return SingTargets(notes, options).samples;
}

TEST_F(VoiceRangeDialogTest, TheRangeSungIsShownAndKeptAndReplacesTheOldOne) {
    SaveVoiceRange({40, 80});
    lirvane::VoiceRangeDialog dialog(nullptr, "");
    EXPECT_EQ(dialog.ResultLabel()->text(), QStringLiteral("现在的音域：E2 – G#5"));
    SingTheTest(dialog, RangeSinging(45, 65), 3000);
    EXPECT_EQ(dialog.ResultLabel()->text(), QStringLiteral("你的音域：A2 – F4"));
    EXPECT_EQ(LoadVoiceRange(), (SavedVoiceRange{45, 65}));
    EXPECT_FALSE(dialog.SaveButton()->isEnabled());
    EXPECT_FALSE(microphone.IsOpen());
}

TEST_F(VoiceRangeDialogTest, TooLittleSingingKeepsNothingAndAsksAgain) {
    lirvane::VoiceRangeDialog dialog(nullptr, "");
    EXPECT_EQ(dialog.ResultLabel()->text(), QStringLiteral("还没有测过音域"));
    SingTheTest(dialog, RangeSinging(45, 65, 300.0), 3000);
    EXPECT_EQ(dialog.ResultLabel()->text(), QStringLiteral("没有听清，请再唱一次"));
    EXPECT_EQ(LoadVoiceRange(), std::nullopt);
}

TEST_F(VoiceRangeDialogTest, ADoubtfulRangeIsKeptOnlyWhenConfirmed) {
    lirvane::VoiceRangeDialog dialog(nullptr, "");
    SingTheTest(dialog, RangeSinging(57, 58), 3000);
    EXPECT_EQ(dialog.ResultLabel()->text(),
              QStringLiteral("你的音域：A3 – A#3。这个音域窄于三度，可能没有测准，要保存吗？"));
    EXPECT_EQ(LoadVoiceRange(), std::nullopt);
    ASSERT_TRUE(dialog.SaveButton()->isEnabled());
    dialog.SaveButton()->click();
    EXPECT_EQ(LoadVoiceRange(), (SavedVoiceRange{57, 58}));
}

TEST_F(VoiceRangeDialogTest, AMicrophoneThatCannotOpenIsSaid) {
    microphone.FailOpen("无法打开录音设备“测试麦克风”：设备正忙。");
    lirvane::VoiceRangeDialog dialog(nullptr, "测试麦克风");
    dialog.StartButton()->click();
    EXPECT_EQ(dialog.ResultLabel()->text(), QStringLiteral("无法打开录音设备“测试麦克风”：设备正忙。"));
    EXPECT_FALSE(dialog.NextButton()->isEnabled());
}

TEST_F(VoiceRangeDialogTest, TheSettingsShowTheRangeAndPracticeWithinItNeedsOne) {
    {
        lirvane::SettingsDialog settings(nullptr, {QStringLiteral("内置软件合成器")}, 0, {}, nullptr);
        EXPECT_EQ(settings.RangeLabel()->text(), QStringLiteral("还没有测过音域"));
        EXPECT_FALSE(settings.WithinRangeBox()->isEnabled());
        EXPECT_FALSE(settings.WithinRangeBox()->isChecked());
    }
    SaveVoiceRange({41, 62});
    lirvane::SettingsDialog settings(nullptr, {QStringLiteral("内置软件合成器")}, 0, {}, nullptr);
    EXPECT_EQ(settings.RangeLabel()->text(), QStringLiteral("F2 – D4"));
    ASSERT_TRUE(settings.WithinRangeBox()->isEnabled());
    settings.WithinRangeBox()->click();
    EXPECT_TRUE(LoadPracticeWithinRange());
}

}  // namespace
