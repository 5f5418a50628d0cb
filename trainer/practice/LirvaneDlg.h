// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The trainer's main window as a humble object: the whole state of the trainer
// and the handlers of its buttons and of its playback timer. Everything it asks
// of a real window (timer 1, the edit text, the owner of boxes and dialogs)
// goes through platform::WindowHost, and time, sound and MIDI go through the
// platform services, so the behaviour runs unchanged against test fakes.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/NoteOnsets.h"
#include "platform/WindowHost.h"
#include "trainer/practice/PlayMode.h"
#include "trainer/practice/PlaybackListener.h"
#include "trainer/midi/MIDIOutDevice.h"
#include "trainer/notation/Score.h"
#include "trainer/playback/EventList.h"

// How the program was started: the name that captions its message boxes and the
// places where the prompt sound is looked for.
struct TrainerSetup {
    std::string applicationName = "Lirvane";  // the program file's name without extension
    // Tried in order; the first file that exists is played. When none exists the first
    // path is played anyway, so that the sound service plays its default cue.
    std::vector<std::string> promptSoundPaths{PromptSoundFileName};
};

class CLirvaneDlg final {
  public:
    static constexpr unsigned PlaybackTimerId = 1;
    static constexpr unsigned PlaybackTimerPeriodMs = 10;
    static constexpr uint32_t ReferenceToneWaitMs = 2000;
    static constexpr uint32_t RepeatGapMs = 500;
    // Reading keeps at most this many bytes of a file's text.
    static constexpr int ReadLimitBytes = 99999;

    enum class Transfer { TakeFromBox, ShowInBox };

    // Throws midi::CMIDIOutEventFailure when the MIDI device cannot be built.
    CLirvaneDlg(platform::WindowHost& host, TrainerSetup setup = {});
    // Closes the device, then the members go in reverse order.
    ~CLirvaneDlg();
    CLirvaneDlg(const CLirvaneDlg&) = delete;
    CLirvaneDlg& operator=(const CLirvaneDlg&) = delete;

    // Start-up: the empty text into the box, the MIDI device, the built-in exercises
    // compiled, the first one loaded. Returns true (focus to the first button).
    bool OnInitDialog();
    // The same start-up with the opening of device 0 left for OpenStartupOutput, so that the
    // window can show while the built-in synthesizer finishes loading. A saved external
    // port still opens here.
    bool OnInitDialogOutputLater();
    // Opens what OnInitDialogOutputLater left (nothing otherwise, or when done already); a
    // failure is told as OnInitDialog tells it.
    void OpenStartupOutput();
    bool StartupOutputPending() const { return m_startupOutputPending; }
    // Moves the text between the edit box and m_scoreText.
    void TransferData(Transfer direction);

    // Buttons.
    void OnPractice();  // "练音模式"
    void OnContinue();  // "继续演奏"
    void OnPause();     // "暂停演奏"
    void OnTeach();     // "教歌模式"
    void OnPlayAll();   // "演奏全部"
    void OnRestore();   // "恢复系统"
    void OnLoad();      // "装入"
    void OnSaveText();  // "存为文件"
    void OnReadText();  // "读入文件"
    void OnClear();     // "清空"
    void OnRepeat();    // "反复演奏"
    void OnSaveMidi();  // "存为midi文件"

    // Escape or the close box: true when the trainer may end now. A score in the box that
    // was neither saved nor read from a file unchanged is offered for saving first
    // ("保存" runs "存为文件"'s dialog; "取消", or a save that did not happen, keeps it open).
    bool QueryClose();

    // The playback tick of timer PlaybackTimerId; other ids are ignored.
    void OnTimer(unsigned id);

    // Training modes and scheduler.
    void OnListEnd();
    void PracticeStep();
    void TeachStep();
    // Validates, compiles and lays out a score text (zero-terminated UTF-8); plays it when
    // m_autoPlay is set. Returns true when the text became the new score.
    bool CompileAndPlay(const char* text);
    void LoadPhrase(int32_t index);
    void BuildPlayAll();
    void StartTimer();
    void StopTimer();

    const TrainerSetup& Setup() const { return m_setup; }

    // Who hears of playback as it goes (null: nobody); the caller keeps it alive.
    void SetPlaybackListener(PlaybackListener* listener) { m_listener = listener; }

    // The MIDI output port saved in the settings (its name, numbers at the end
    // ignored; empty: the built-in synthesizer), for the start-up to open.
    void SetOutputPortChoice(std::string savedName) { m_portChoice = std::move(savedName); }
    // Makes a choice of the settings take effect at once: playback stops, the device
    // closes and the chosen one opens. Returns why it could not be opened (the
    // built-in synthesizer is then open instead), or an empty text.
    std::string SelectOutputPort(const std::string& savedName);
    // A new soundfont is in use: the built-in synthesizer, when it is the device
    // (or when no device could open), opens again with it. Playback stops.
    void ReopenBuiltinSynth();
    // Said once, at the next start of playback (with a port's notice, if any).
    void AddOutputNotice(const std::string& text);
    // The external port being played through; empty on the built-in synthesizer.
    const std::string& OutputPortInUse() const { return m_portInUse; }

    // The General MIDI program the exercises are played with (0, piano, by default),
    // sent on channel 1 whenever a device opens; on device 0 only when it is not piano.
    void SetInstrument(int program) { m_instrument = program; }
    int Instrument() const { return m_instrument; }
    // A choice of the settings: sent to the open device at once.
    void SelectInstrument(int program);

    // The state as the window and the measurements see it.
    platform::MidiOutHandle OutputHandle() const { return m_device.GetHandle(); }
    bool OutputOpen() const { return m_device.IsOpen(); }
    // Where the open port logs when its notes start; null when it keeps no such log.
    std::shared_ptr<const platform::NoteOnsetLog> OutputNoteOnsets() const;
    void SetAutoPlay(bool on) { m_autoPlay = on; }
    bool TimerRunning() const { return m_timerRunning; }
    int32_t StartClock() const { return m_startClock; }
    const EventList& Events() const { return m_events; }
    // The text the score in use was compiled from, and its title.
    const std::shared_ptr<const ScoreSource>& CompiledSource() const { return m_source; }

    // Transposition into the learner's range: every note played (the list, the reference tone,
    // practice's levels, what the listener is told) moves by this many semitones, -12 to +12;
    // the score text and the files saved stay as written. 0 plays the score as written.
    void SetTranspose(int32_t semitones);
    int32_t Transpose() const { return m_transpose; }
    // Practice within the learner's range: the cycle stops raising at the level whose highest
    // note reaches `highKey` and goes on from the first level. Nothing: twelve levels, always.
    void SetPracticeTop(std::optional<int32_t> highKey) { m_practiceTop = highKey; }

    // The trainer's state, in this order.
    std::string m_scoreText;  // UTF-8, lines ended by LF (a CR before a line end is kept)
    CMIDIOutDevice m_device;
    EventList m_events;
    Score m_score;
    bool m_timerRunning{false};
    bool m_autoPlay{true};
    int32_t m_step{0};
    int32_t m_phraseIndex{0};
    PlayMode m_mode{PlayMode::Practice};
    int32_t m_startClock{0};

  private:
    bool InitDialog(bool outputLater);
    bool HasPhrases() const { return m_score.phraseCount > 0; }
    // "存为文件" after the text was taken: true when the file was written.
    bool SaveTextToChosenFile();
    // The text last saved or read: what ending the trainer would not lose.
    std::string m_keptText;
    std::string m_keptFile;  // the file m_keptText was read from or saved to
    std::shared_ptr<const ScoreSource> m_source;
    void KeepSource(const char* typed);
    // Sends a note-on for a key that has one (1..127), due at dueMs on the program clock;
    // a device failure stops playback and is shown. Returns false when the device failed.
    bool SendNote(int32_t key, int32_t dueMs);
    // Before each start of playback: says once why the saved port is not in use, and
    // when the port in use has gone, stops, says so and turns to the built-in
    // synthesizer. Returns false when playback must not start.
    bool PrepareOutput();
    // Sets the volume; false when playback must not start (see PrepareOutput).
    bool SetFullVolume();
    // Opens the device numbered for this port name (0 for none); the error text, or empty.
    std::string OpenOutput(const std::string& savedName);
    // Opens a device and gives it the chosen instrument (nothing when that is piano).
    void OpenDevice(uint32_t device = 0);
    void PlayPrompt();
    // The trainer's blocking wait; a listener that draws may draw during it.
    void Wait(uint32_t ms);
    // Tells the listener that a playing of the list begins (practice and teaching: the step
    // `step` of the cycle); referenceKey > 0: its reference tone was just sent.
    void AnnouncePlaying(int32_t step, int32_t referenceKey);
    // Copies the edit text into g_transferText; false (after telling the user) when too long.
    bool CopyToTransferText();
    void ShowError(const std::string& text);
    void ShowNotice(const std::string& text, uint32_t type);
    // "读入文件" on a MusicXML or MIDI file: the song converted into the edit box, or a message
    // and nothing changed.
    void ReadSongFile(const std::string& path);

    platform::WindowHost& m_host;
    TrainerSetup m_setup;
    std::string m_shownText;  // what the box was last given, to keep its CRs on the way back
    std::string m_portChoice;  // the saved port name
    bool m_startupOutputPending = false;  // device 0 is still to open (OpenStartupOutput)
    std::string m_portInUse;   // the open external port's name; empty on the built-in synthesizer
    std::string m_portNotice;  // said at the next start of playback
    PlaybackListener* m_listener = nullptr;
    bool m_playingAnnounced = false;  // the next StartTimer continues an announced playing
    int m_instrument = 0;      // General MIDI program; 0 is piano, the device's own default
    int32_t m_transpose = 0;   // semitones every played note is moved by
    int32_t m_raise = 0;       // practice: semitones the list stands above its first level
    std::optional<int32_t> m_practiceTop;  // the highest key practice may raise to
    // A list was built from the score: it stands at its first level, transposed.
    void ListBuilt();
    // Moves every note of the list (not its rests or its end) by `semitones`.
    void ShiftList(int32_t semitones);
};
