// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up: the MIDI device, the built-in exercises, and what a failure leaves.
#include "TestFiles.h"
#include "TrainerFixture.h"
#include "trainer/practice/TrainerSetupFromProgram.h"

namespace {

namespace fs = std::filesystem;

using Startup = TrainerTest;

// Starts the trainer window over fake devices and checks what start-up leaves behind, both when it
// works and when the MIDI device or the compile trace fails. Start(false) keeps the start-up
// records so that boxes and calls can be inspected, and virtual time moves only through RunFor.
// The last tests check the order in which the prompt sound is looked for and what is played when
// its file disappears.
TEST_F(Startup, OpensTheDeviceLoadsTheFirstExerciseAndWaitsStopped) {
    Start(false);
    EXPECT_TRUE(dialogs.Boxes().empty());
    EXPECT_TRUE(midi.IsOpen());
    EXPECT_EQ(host.ShowCount(), 1);
    EXPECT_EQ(host.EditText(), "");
    EXPECT_EQ(dlg->m_score.phraseCount, 4);
    EXPECT_EQ(dlg->m_events.count, 9);
    EXPECT_EQ(dlg->m_events.cursor, 0);
    EXPECT_EQ(dlg->m_events.elapsed, 0);
    EXPECT_EQ(dlg->m_mode, PlayMode::Practice);
    EXPECT_FALSE(dlg->m_timerRunning);
    EXPECT_TRUE(dlg->m_autoPlay);
    EXPECT_EQ(dlg->m_step, 0);
    EXPECT_EQ(dlg->m_phraseIndex, 0);
    EXPECT_TRUE(host.TimerCalls().empty());
    RunFor(5000);
    EXPECT_TRUE(midi.Messages().empty());

    dlg.reset();  // the window closes its device
    EXPECT_FALSE(midi.IsOpen());
    EXPECT_EQ(midi.CloseCount(), 1);
}

TEST_F(Startup, AFailingOpenIsShownAndThePracticeRunsSilently) {
    // Has to come before Start, because the device is opened during start-up.
    midi.FailOpen(platform::kMidiErrNoSoundfont);
    Start(false);
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].text, "The recording port misses its soundfont.");
    EXPECT_EQ(dialogs.Boxes()[0].caption, "Error");
    EXPECT_EQ(dialogs.Boxes()[0].type, 0x10u);
    EXPECT_EQ(dlg->m_score.phraseCount, 4);

    dlg->OnPractice();
    RunFor(10000);
    // Counts attempts, not only messages received: with no open device the trainer does not even
    // try to send.
    EXPECT_EQ(midi.SendAttempts(), 0);
    // Reference tone waits at 1000 and 9120 ms, the prompt between them.
    ASSERT_EQ(clock.Sleeps().size(), 2u);
    // 1000 + 2000 + 2710 + 700 + 2710 = 9120, where 700 is kPromptMs, the length of the fake
    // prompt. The silent run keeps the full timing.
    EXPECT_EQ(clock.Sleeps()[1].atMs, kStartMs + 2000 + 2710 + 700 + 2710);
    EXPECT_EQ(sound.Played().size(), 1u);
    EXPECT_EQ(dlg->m_step, 3);
}

class StartupWithoutDevices : public TrainerTest {
  protected:
    // Zero devices; the base fixture would otherwise provide one.
    StartupWithoutDevices() : TrainerTest(0) {}
};

TEST_F(StartupWithoutDevices, WarnsOnceAndEveryButtonStillWorks) {
    Start(false);
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].text, "No MIDI output devices available.");
    EXPECT_EQ(dialogs.Boxes()[0].caption, "Warning");
    EXPECT_EQ(dialogs.Boxes()[0].type, 0x30u);
    // With no device there is nothing to open, so the only box is the warning and no open error
    // follows it.
    EXPECT_EQ(midi.OpenCount(), 0);

    dlg->OnContinue();
    RunFor(3000);
    EXPECT_EQ(dlg->m_step, 1);  // the list end began the practice cycle
    dlg->OnPlayAll();
    RunFor(20000);
    EXPECT_FALSE(dlg->m_timerRunning);
    // Still the one box from start-up: playing without a device does not warn again.
    EXPECT_EQ(dialogs.Boxes().size(), 1u);
}

TEST_F(Startup, ACompileThatCannotWriteItsTraceStartsWithNoScore) {
    TempFolder folder;
    // The folder is not created yet, so the trace cannot be opened. This must be set before Start,
    // which compiles the built-in score.
    SetTraceFolder((folder / "missing").string());
    Start(false);
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].text, "open fail!");
    EXPECT_EQ(dialogs.Boxes()[0].caption, "Error");
    EXPECT_EQ(dialogs.Boxes()[0].type, 0x10u);
    EXPECT_EQ(dlg->m_score.phraseCount, 0);
    EXPECT_EQ(dlg->m_events.count, 0);

    // Buttons that need phrases do nothing.
    dlg->OnPractice();
    dlg->OnTeach();
    dlg->OnPlayAll();
    dlg->OnRepeat();
    dlg->OnContinue();
    RunFor(5000);
    // Nothing was cleared since start-up, so this covers the start as well as the five buttons.
    EXPECT_TRUE(host.TimerCalls().empty());
    EXPECT_TRUE(clock.Sleeps().empty());
    EXPECT_TRUE(sound.Played().empty());

    // Once the trace can be written, a score compiles and plays.
    fs::create_directory(folder / "missing");
    // Compiles the built-in exercises again and starts playing, without a restart of the window.
    dlg->OnRestore();
    EXPECT_EQ(dlg->m_score.phraseCount, 4);
    EXPECT_TRUE(dlg->m_timerRunning);
    EXPECT_TRUE(fs::exists(folder / "missing" / "f1.txt"));
    // The temporary folder goes away with the test, so the setting must not keep pointing into it.
    SetTraceFolder(std::nullopt);
}

TEST(TrainerSetupFromProgram, NamesTheProgramAndLooksForThePromptInOrder) {
    struct Case {
        const char* argv0;
        std::string programFolder, dataFromProgram, dataFolder;
        // Expected search order; the bare file name, which means the current folder, comes first.
        std::vector<std::string> paths;
    };
    // Relative parts are resolved: /opt/kit/libexec/musickit with ../../share/musickit gives
    // /opt/kit/share/musickit. A path that comes up twice is listed once, and an empty folder adds
    // no entry.
    const Case cases[] = {
        // Installed: beside the program, then relative to it, then the configured folder.
        {"/opt/kit/bin/lirvane.bin",
         "/opt/kit/libexec/musickit",
         "../../share/musickit",
         "/usr/share/kit",
         {"sungo.wav", "/opt/kit/libexec/musickit/sungo.wav", "/opt/kit/share/musickit/sungo.wav",
          "/usr/share/kit/sungo.wav"}},
        // The installation is where it was configured for: the configured folder only once.
        {"/usr/libexec/musickit/lirvane",
         "/usr/libexec/musickit",
         "../../share/musickit",
         "/usr/share/musickit",
         {"sungo.wav", "/usr/libexec/musickit/sungo.wav", "/usr/share/musickit/sungo.wav"}},
        // The folder from the program path as started when the executable's is unknown.
        {"build/bin/lirvane", "", "", "", {"sungo.wav", "build/bin/sungo.wav"}},
        {"build/bin/lirvane",
         "",
         "../share",
         "",
         {"sungo.wav", "build/bin/sungo.wav", "build/share/sungo.wav"}},
    };
    for (const Case& c : cases) {
        const TrainerSetup setup =
            TrainerSetupFromProgram(c.argv0, c.programFolder, c.dataFromProgram, c.dataFolder);
        // The stem drops folder and extension, so "/opt/kit/bin/lirvane.bin" gives "lirvane".
        EXPECT_EQ(setup.applicationName, fs::path{c.argv0}.stem().string());
        EXPECT_EQ(setup.promptSoundPaths, c.paths) << c.argv0;
    }
}

TEST(TrainerSetupFromProgram, FindsTheFirstPromptThatIsAFile) {
    TempFolder folder;
    fs::create_directories(folder / "share");
    fs::create_directories(folder / "dir" / "sungo.wav");  // a folder of that name is no sound
    WriteAll(folder / "share" / "sungo.wav", "RIFF");
    TrainerSetup setup;
    setup.promptSoundPaths = {(folder / "missing.wav").string(),
                              (folder / "dir" / "sungo.wav").string(),
                              (folder / "share" / "sungo.wav").string()};
    EXPECT_EQ(FindPromptSound(setup), (folder / "share" / "sungo.wav").string());
    // Takes away the only real file. The missing path and the folder remain, and the result is the
    // empty string.
    setup.promptSoundPaths.pop_back();
    EXPECT_EQ(FindPromptSound(setup), "");
}

using Prompt = TrainerTest;

TEST_F(Prompt, TheFirstExistingFileIsPlayedAndAMissingOneStillPlaysTheDefaultCue) {
    TempFolder folder;
    WriteAll(folder / "sungo.wav", "RIFF");
    setup.promptSoundPaths = {(folder / "a" / "sungo.wav").string(),
                              (folder / "sungo.wav").string()};
    // SetUp already built a window with the old paths, so it is replaced before Start.
    dlg = std::make_unique<CLirvaneDlg>(host, setup);
    Start();
    dlg->OnTeach();
    RunFor(2800);
    ASSERT_EQ(sound.Played().size(), 1u);
    EXPECT_EQ(sound.Played()[0].path, (folder / "sungo.wav").string());

    // Removed while the trainer runs: the file is looked for again at each prompt, not once at
    // start-up.
    fs::remove(folder / "sungo.wav");
    RunFor(2800 + 2800);
    ASSERT_EQ(sound.Played().size(), 2u);
    // With no file found, the first path of the list is handed to the player, which keeps the cue
    // and its timing.
    EXPECT_EQ(sound.Played()[1].path, (folder / "a" / "sungo.wav").string());
}

}  // namespace
