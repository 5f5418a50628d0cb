// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/practice/LirvaneDlg.h"

#include <cctype>
#include <cstring>
#include <algorithm>
#include <exception>
#include <functional>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/BlockingWait.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/MidiOut.h"
#include "platform/WaveOut.h"
#include "trainer/practice/EditTextLineEnds.h"
#include "trainer/practice/FileBytes.h"
#include "trainer/scorefile/ScoreTextFile.h"
#include "trainer/import/SongImport.h"
#include "trainer/practice/TrainerGlobals.h"
#include "trainer/practice/Transposition.h"
#include "trainer/midi/MidiFile.h"
#include "trainer/notation/FullWidth.h"
#include "platform/midi/MidiPorts.h"
#include "trainer/practice/Instruments.h"

namespace {

// Runs the trainer's window: score text from the edit box, a file or the built-in exercise is
// compiled into m_score, laid out as timed events in m_events, and sent to a MIDI output by a
// periodic timer. OnTimer walks the list with its cursor; when the list runs out, OnListEnd
// chooses what follows from m_mode. The buttons, the timer and the practice steps share that list,
// m_timerRunning and m_startClock, so a list has to be built, then rewound, and only then started.
// A note that cannot be sent stops playback and shows a message box.
const char* const kTextFilter = "文本文件(*.txt)|*.txt||";
// "读入文件" also reads songs that other programs wrote, converted into score text.
const char* const kOpenFilter =
    "文本文件(*.txt)|*.txt|"
    "MusicXML/MIDI乐谱 (*.musicxml *.xml *.mxl *.mid *.midi)|*.musicxml;*.xml;*.mxl;*.mid;*.midi||";
// How many of the points that could not be carried over one message box lists.
constexpr size_t kImportPointsShown = 8;

// Only the last extension counts, in either case: "Song.MID" is a song, "song.mid.txt" is plain
// text.
bool IsSongFileName(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    // tolower is undefined for negative values, and bytes of a UTF-8 name can be negative as plain
    // char, hence the cast.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".musicxml" || extension == ".xml" || extension == ".mxl" ||
           extension == ".mid" || extension == ".midi";
}
const char* const kMidiFilter = "mid文件(*.mid)|*.mid||";
constexpr uint32_t kFileDialogFlags = platform::kOfnHideReadOnly | platform::kOfnOverwritePrompt;

// Clock readings are compared as 32-bit differences; the clock may wrap.
int32_t ClockDifference(int32_t later, int32_t earlier) {
    // Subtracting as unsigned wraps instead of overflowing: from 2147483646 to -2147483646 the
    // result is 4. It holds as long as the two readings lie less than 2^31 ms (about 24 days)
    // apart.
    return static_cast<int32_t>(static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier));
}

int32_t ClockPlus(int32_t clock, int32_t ms) {
    return static_cast<int32_t>(static_cast<uint32_t>(clock) + static_cast<uint32_t>(ms));
}

// A packed note-on carries the key as a 7-bit data byte: other keys have no note.
bool HasNote(int32_t key) { return key > 0 && key <= 127; }

}  // namespace

CLirvaneDlg::CLirvaneDlg(platform::WindowHost& host, TrainerSetup setup)
    : m_host{host}, m_setup{std::move(setup)} {}

CLirvaneDlg::~CLirvaneDlg() { m_device.Close(); }

bool CLirvaneDlg::OnInitDialog() { return InitDialog(false); }

// Leaves opening the built-in synthesizer to a later OpenStartupOutput call; a chosen port is
// still opened at once.
bool CLirvaneDlg::OnInitDialogOutputLater() { return InitDialog(true); }

void CLirvaneDlg::OpenStartupOutput() {
    if (!m_startupOutputPending) return;
    // Cleared before the attempt, so a device that fails to open is reported once and not tried
    // again from here. OpenDevice clears it too, which makes this call do nothing if something
    // else opened an output first.
    m_startupOutputPending = false;
    try {
        OpenDevice();
    } catch (const std::exception& e) {
        platform::ShowMessageBox(m_host.Owner(), e.what(), "Error", platform::kMbIconStop);
    }
}

// Device and score are set up independently: a failure in either is shown and the window still
// opens, so the result is true in every case.
bool CLirvaneDlg::InitDialog(bool outputLater) {
    TransferData(Transfer::ShowInBox);

    try {
        if (platform::MidiOut().HasDevices()) {
            if (m_portChoice.empty()) {
                if (outputLater) {
                    m_startupOutputPending = true;
                } else {
                    OpenDevice();
                }
            } else {
                const std::string error = OpenOutput(m_portChoice);
                // Not shown yet: PrepareOutput shows the notice the first time something is about
                // to play.
                if (!error.empty()) m_portNotice = error;
            }
        } else {
            platform::ShowMessageBox(m_host.Owner(), "No MIDI output devices available.", "Warning",
                                     platform::kMbIconExclamation);
        }
    } catch (const std::exception& e) {
        platform::ShowMessageBox(m_host.Owner(), e.what(), "Error", platform::kMbIconStop);
    }

    // The built-in text has no notation error; only an unwritable trace folder can fail it.
    // The trainer then starts with no score rather than with a half-compiled one.
    try {
        CompileScore(BuiltInExerciseScoreLength, m_score, BuiltInExerciseScore);
    } catch (const ScoreError& e) {
        m_score.phraseCount = 0;
        ShowError(e.what());
    }
    KeepSource(BuiltInExerciseScore);
    if (HasPhrases()) {
        // The first phrase is made ready so that OnContinue has a list to play before any other
        // button was pressed.
        BuildPhraseEvents(m_score, 0, m_events);
        ListBuilt();
        m_events.Rewind();
    }
    return true;
}

void CLirvaneDlg::TransferData(Transfer direction) {
    if (direction == Transfer::TakeFromBox) {
        // m_shownText must be the text last exchanged with the box, with its original line ends,
        // because they are restored by comparison with it. A text "a CR CR LF b" is shown with two
        // LFs, and comes back with its three bytes if the user left it alone.
        m_scoreText = RestoreLineEnds(m_host.TakeEditText(), m_shownText);
    } else {
        m_host.ShowEditText(EditBoxForm(m_scoreText));
    }
    m_shownText = m_scoreText;
}

// ---- Buttons ----------------------------------------------------------------------------------

void CLirvaneDlg::OnPractice() {
    if (!HasPhrases()) return;
    if (m_timerRunning) {
        // Read before m_mode is overwritten below. Pressed during practice, the button skips to
        // the next phrase; during another mode it practises the current phrase from its first
        // step; when nothing runs it begins at phrase 0. With 3 phrases, skipping from index 2
        // gives 3, which wraps to 0.
        const bool wasPractising = m_mode == PlayMode::Practice;
        StopTimer();
        m_step = 0;
        if (wasPractising) ++m_phraseIndex;
        if (m_phraseIndex >= m_score.phraseCount) m_phraseIndex = 0;
    } else {
        m_step = 0;
        m_phraseIndex = 0;
    }
    m_mode = PlayMode::Practice;
    LoadPhrase(m_phraseIndex);
    PracticeStep();
}

void CLirvaneDlg::OnContinue() {
    if (!HasPhrases()) return;
    // Resumes where the list stood, since StopTimer leaves cursor and elapsed alone.
    StartTimer();
}

void CLirvaneDlg::OnPause() { StopTimer(); }

void CLirvaneDlg::OnTeach() {
    if (!HasPhrases()) return;
    StopTimer();
    m_mode = PlayMode::Teach;
    m_step = 0;
    m_phraseIndex = 0;
    LoadPhrase(0);
    TeachStep();
}

void CLirvaneDlg::OnPlayAll() {
    if (!HasPhrases()) return;
    // BuildPlayAll kills the timer without telling the listener; stopping here first makes sure a
    // running playback is reported as stopped.
    StopTimer();
    BuildPlayAll();
}

// Plays the built-in exercise but leaves the text in the box as it is.
void CLirvaneDlg::OnRestore() { CompileAndPlay(BuiltInExerciseScore); }

void CLirvaneDlg::OnLoad() {
    TransferData(Transfer::TakeFromBox);
    // The text must fit the fixed transfer buffer; one that is too long is refused before the
    // current score is touched.
    if (!CopyToTransferText()) return;
    CompileAndPlay(g_transferText.data());
}

void CLirvaneDlg::OnSaveText() {
    TransferData(Transfer::TakeFromBox);
    SaveTextToChosenFile();
}

// Returns false both when the dialog is cancelled and when writing fails, so that QueryClose keeps
// the window open in either case.
bool CLirvaneDlg::SaveTextToChosenFile() {
    const std::optional<std::string> path =
        platform::Dialogs().FileDialog(m_host.Owner(), {.save = true,
                                                        .defaultExtension = "txt",
                                                        .filter = kTextFilter,
                                                        .flags = kFileDialogFlags});
    if (!path) return false;
    std::string reason;
    if (!SaveFileSafely(*path, EncodeScoreFileBytes(m_scoreText), reason)) {
        ShowNotice("无法保存文件“" + *path + "”：" + reason, platform::kMbIconStop);
        return false;
    }
    // From here on QueryClose treats this text as saved, and KeepSource uses the file's name for
    // the title while the text stays the same.
    m_keptText = m_scoreText;
    m_keptFile = *path;
    return true;
}

bool CLirvaneDlg::QueryClose() {
    // The box may hold typing that m_scoreText has not received yet, so it is fetched before the
    // comparison.
    TransferData(Transfer::TakeFromBox);
    // Only blanks, or what a file already holds: nothing to lose.
    const bool blank = m_scoreText.find_first_not_of(" \t\r\n") == std::string::npos;
    if (blank || m_scoreText == m_keptText) return true;
    switch (platform::ShowMessageBox(m_host.Owner(), "乐谱还没有保存，要保存吗？",
                                     m_setup.applicationName,
                                     platform::kMbSaveDiscardCancel | platform::kMbIconQuestion)) {
        case platform::kIdYes:
            // Choosing to save closes the window only if the save went through.
            return SaveTextToChosenFile();
        case platform::kIdNo:
            return true;
        default:
            return false;
    }
}

void CLirvaneDlg::OnReadText() {
    const std::optional<std::string> path =
        platform::Dialogs().FileDialog(m_host.Owner(), {.save = false,
                                                        .defaultExtension = "txt",
                                                        .filter = kOpenFilter,
                                                        .flags = kFileDialogFlags});
    if (!path) return;
    // Songs need conversion and have their own size limit, so they leave before the score text
    // decoding below.
    if (IsSongFileName(*path)) {
        ReadSongFile(*path);
        return;
    }
    // Each byte of text may come from a CR LF pair: twice the limit (and one pair more) is
    // enough to know whether the file holds more text than is kept.
    std::string bytes;
    std::string reason;
    if (!ReadFileStart(*path, 2 * ScoreFileReadLimit + 2, bytes, reason)) {
        ShowNotice("无法读入文件“" + *path + "”：" + reason, platform::kMbIconStop);
        return;
    }
    const ScoreFileText file = DecodeScoreFileBytes(bytes);
    m_scoreText = file.text;
    // A text just read counts as saved until it is edited.
    m_keptText = file.text;
    m_keptFile = *path;
    TransferData(Transfer::ShowInBox);
    if (file.truncated) {
        ShowNotice("文件“" + *path + "”超过" + std::to_string(ScoreFileReadLimit) +
                       "个字节，只读入了前" + std::to_string(ScoreFileReadLimit) +
                       "个字节，其余部分没有读入。",
                   platform::kMbIconExclamation);
    }
}

void CLirvaneDlg::ReadSongFile(const std::string& path) {
    constexpr size_t limit = ImportFileLimitMegabytes * 1024 * 1024;
    std::string bytes;
    std::string reason;
    // One byte beyond the limit is asked for, so a file of exactly the limit is accepted and any
    // longer one is recognised without reading it whole.
    if (!ReadFileStart(path, limit + 1, bytes, reason)) {
        ShowNotice("无法读入文件“" + path + "”：" + reason, platform::kMbIconStop);
        return;
    }
    ImportResult result;
    if (bytes.size() > limit)
        result.failure = {ImportProblemKind::FileTooLarge, {},
                          std::to_string(ImportFileLimitMegabytes), {}};
    else
        result = ImportSongBytes(bytes, {});
    if (!result.ok) {
        // Also a score beyond the trainer's limits: the message says where it would be cut,
        // and the box keeps what it held.
        ShowNotice("无法读入乐谱“" + path + "”：" + ChineseText(result.failure) + "。",
                   platform::kMbIconStop);
        return;
    }
    // m_keptText is not updated: the converted text exists in no text file yet, so closing the
    // window asks about it.
    m_scoreText = result.text;
    TransferData(Transfer::ShowInBox);
    if (result.problems.empty()) return;
    std::string text = "乐谱“" + path + "”有些地方无法照原样读入：";
    for (size_t i = 0; i < result.problems.size() && i < kImportPointsShown; ++i)
        text += "\n" + ChineseText(result.problems[i]);
    // With 11 problems, the first 8 are listed and this line gives the total of 11.
    if (result.problems.size() > kImportPointsShown)
        text += "\n……共" + std::to_string(result.problems.size()) + "处。";
    ShowNotice(text, platform::kMbIconInformation);
}

void CLirvaneDlg::OnClear() {
    // Only the text goes; the compiled score and its list stay, so a running playback continues.
    m_scoreText.clear();
    TransferData(Transfer::ShowInBox);
}

void CLirvaneDlg::OnRepeat() {
    if (!HasPhrases()) return;
    StopTimer();
    BuildPlayAll();
    // Has to follow BuildPlayAll, which sets the mode to PlayAll. OnListEnd reads it when the list
    // runs out.
    m_mode = PlayMode::Repeat;
}

void CLirvaneDlg::OnSaveMidi() {
    TransferData(Transfer::TakeFromBox);
    if (!CopyToTransferText()) return;
    if (g_transferText[0] == '\0') return;
    // CompileAndPlay ends in BuildPlayAll, which starts playing unless this is off. The list is
    // still rebuilt and whatever was playing stops.
    m_autoPlay = false;
    const bool compiled = CompileAndPlay(g_transferText.data());
    m_autoPlay = true;
    // A text that does not compile into a score is not exported: the list still holds
    // whatever was built before, which is not the score in the box.
    if (!compiled) return;

    const std::optional<std::string> path =
        platform::Dialogs().FileDialog(m_host.Owner(), {.save = true,
                                                        .defaultExtension = "mid",
                                                        .filter = kMidiFilter,
                                                        .flags = kFileDialogFlags});
    if (!path) return;
    // The score as written, whatever the transposition it is played in.
    EventList written;
    // A separate list is built because the keys in m_events already carry the transposition.
    BuildPlayAllEvents(m_score, written);
    const std::vector<uint8_t> bytes = BuildMidiFileBytes(written);
    std::string reason;
    if (!SaveFileSafely(*path,
                        std::string_view{reinterpret_cast<const char*>(bytes.data()), bytes.size()},
                        reason)) {
        ShowNotice("无法保存文件“" + *path + "”：" + reason, platform::kMbIconStop);
    }
}

// ---- Scheduler --------------------------------------------------------------------------------

void CLirvaneDlg::OnTimer(unsigned id) {
    if (id != PlaybackTimerId) return;
    // Checked before sending, so the end is handled on the tick after the last event went out.
    // Each phrase closes with an end entry whose time marks where its last note ends, so that note
    // keeps its length. An empty list ends at once.
    if (m_events.cursor == m_events.count) {
        OnListEnd();
        return;
    }
    if (!m_timerRunning) return;
    // Computed from the start clock rather than summed tick by tick, so late ticks add no drift.
    // With a start clock of 1000 and a reading of 1520, elapsed is 520: the loop sends all pending
    // events up to 520 and leaves one at 750 waiting.
    m_events.elapsed = ClockDifference(platform::ClockMs(), m_startClock);
    while (m_events.cursor < m_events.count &&
           m_events.items[m_events.cursor].time <= m_events.elapsed) {
        const NoteEvent event = m_events.items[m_events.cursor];
        // Advanced before sending, so a note that fails is not sent again when playback is
        // resumed.
        ++m_events.cursor;
        // Due at the event's own time, not the tick's: a port that can time its messages
        // then sounds every note exactly on the schedule, whenever the tick came.
        if (!SendNote(event.key, ClockPlus(m_startClock, event.time))) return;
    }
}

void CLirvaneDlg::LoadPhrase(int32_t index) {
    // An index out of range keeps the present list. Cursor and elapsed are not reset here either;
    // the caller must rewind before starting the timer.
    if (index < 0 || index >= m_score.phraseCount) return;
    BuildPhraseEvents(m_score, index, m_events);
    ListBuilt();
    m_phraseIndex = index;
}

void CLirvaneDlg::BuildPlayAll() {
    m_host.KillTimer(PlaybackTimerId);
    m_timerRunning = false;
    // Phrases are laid end to end: at tempo 120 a beat is 500 ms, so if the first phrase's end
    // entry is at beat 4, the second starts at 2000 ms.
    BuildPlayAllEvents(m_score, m_events);
    ListBuilt();
    m_mode = PlayMode::PlayAll;
    m_events.Rewind();
    if (m_autoPlay) StartTimer();
}

// Must run once after each build of m_events: a fresh list holds the written keys, so no raise
// applies any more and the transposition has to be added again.
void CLirvaneDlg::ListBuilt() {
    m_raise = 0;
    ShiftList(m_transpose);
}

void CLirvaneDlg::ShiftList(int32_t semitones) {
    if (semitones == 0) return;
    for (int32_t i = 0; i < m_events.count; ++i) {
        int32_t& key = m_events.items[i].key;
        // Keys of 0 or less are silent and stay as they are. Key 3 lowered by 5 becomes 1, not a
        // rest. There is no upper bound here; SendNote skips keys above 127.
        if (key > 0) key = std::max(1, key + semitones);  // a note stays a note
    }
}

void CLirvaneDlg::SetTranspose(int32_t semitones) {
    semitones = std::clamp(semitones, -kLargestShift, kLargestShift);
    // The list already contains the old transposition, so only the difference is applied: going
    // from 2 to 5 shifts it by 3.
    ShiftList(semitones - m_transpose);  // the list in use follows at once
    m_transpose = semitones;
}

void CLirvaneDlg::StartTimer() {
    // A second start would move the start clock under a running list.
    if (m_timerRunning) return;
    // Also opens the built-in synthesizer's output if it was closed for idleness, a tick
    // before the first note, so that note keeps the delay the others keep.
    if (!SetFullVolume()) return;
    // A list started from its beginning is a new playing unless its step announced it.
    if (m_listener && !m_playingAnnounced && m_events.cursor == 0 && m_events.elapsed == 0) {
        // In Practice and Teach, m_step already points at the following step by the time the timer
        // starts, so the one now sounding is m_step - 1. This path is taken, for example, when
        // playing is resumed after the reference tone failed to sound.
        const bool cycling = m_mode == PlayMode::Practice || m_mode == PlayMode::Teach;
        AnnouncePlaying(cycling ? m_step - 1 : 0, 0);
    }
    m_playingAnnounced = false;
    const int32_t now = platform::ClockMs();
    // Set back by the time already played: resuming at 10000 with 1500 elapsed gives 8500, so a
    // tick at 10010 reads 1510.
    m_startClock = ClockDifference(now, m_events.elapsed);
    m_timerRunning = true;
    m_host.SetTimer(PlaybackTimerId, PlaybackTimerPeriodMs);
    if (m_listener) m_listener->OnPlaybackRuns(now, m_events.elapsed);
}

void CLirvaneDlg::StopTimer() {
    // The listener hears of a stop only if something was running. The position in the list is kept
    // for resuming.
    if (!m_timerRunning) return;
    m_host.KillTimer(PlaybackTimerId);
    m_timerRunning = false;
    if (m_listener) m_listener->OnPlaybackStops(platform::ClockMs());
}

void CLirvaneDlg::AnnouncePlaying(int32_t step, int32_t referenceKey) {
    if (!m_listener) return;
    PlayingStart start;
    start.mode = m_mode;
    start.score = &m_score;
    start.phraseIndex = m_phraseIndex;
    start.source = m_source;
    start.playing = std::max<int32_t>(0, step);
    // Only practice raises the list, so in other modes the listener gets the default raise.
    if (m_mode == PlayMode::Practice) start.raise = m_raise;
    start.transpose = m_transpose;
    // Without a reference tone the reference fields keep their defaults.
    if (HasNote(referenceKey)) {
        start.referenceKey = referenceKey;
        start.referenceClockMs = platform::ClockMs();
        start.referenceLengthMs = static_cast<int32_t>(ReferenceToneWaitMs);
    }
    m_listener->OnPlayingBegins(start);
    m_playingAnnounced = true;
}

void CLirvaneDlg::Wait(uint32_t ms) {
    // Blocks the caller for the whole time; the listener can only draw through the callback.
    if (m_listener && m_listener->DrawsWhileWaiting()) {
        platform::SleepCalling(ms, [this] { m_listener->DrawWhileWaiting(); });
    } else {
        platform::Sleep(ms);
    }
}

// ---- Training modes ---------------------------------------------------------------------------

void CLirvaneDlg::OnListEnd() {
    if (m_listener) m_listener->OnPlayingEnds(platform::ClockMs());
    switch (m_mode) {
        case PlayMode::PlayAll:
            // Rewound so that OnContinue plays everything again from the start.
            m_events.Rewind();
            StopTimer();
            break;
        case PlayMode::Repeat:
            m_events.Rewind();
            StopTimer();
            Wait(RepeatGapMs);
            BuildPlayAll();
            m_mode = PlayMode::Repeat;
            break;
        case PlayMode::Practice:
            // StartTimer does nothing while the timer runs, so it must be stopped before the step
            // starts the list with a new start clock.
            StopTimer();
            PracticeStep();
            break;
        case PlayMode::Teach:
            StopTimer();
            TeachStep();
            break;
    }
}

void CLirvaneDlg::PracticeStep() {
    // The cycle for this phrase is over: move to the next one, after the last back to the first.
    // LoadPhrase rebuilds the list, which removes the raises collected so far.
    if (m_step < 0 || m_step >= static_cast<int32_t>(PracticeSteps.size())) {
        ++m_phraseIndex;
        m_step = 0;
        if (m_phraseIndex >= m_score.phraseCount) m_phraseIndex = 0;
        LoadPhrase(m_phraseIndex);
    }
    const int32_t entry = PracticeSteps[static_cast<size_t>(m_step)];
    if (entry == PromptStep) {
        PlayPrompt();
        AnnouncePlaying(m_step, 0);
    } else {
        // The raises accumulate in the list; rests and the end entry stay negative.
        if (entry != 0) {
            int32_t by = entry;
            // Within the learner's range: past the level that reaches its top, back to the first.
            if (m_practiceTop) {
                int32_t highest = 0;
                for (int32_t i = 0; i < m_events.count; ++i) {
                    highest = std::max(highest, m_events.items[i].key);
                }
                // Example with a top of 72, a raise so far of 2 and a highest key of 72: an entry
                // of 1 would reach 73, so the list goes down by 2 to its first level, where the
                // highest key is 70. Reaching 72 exactly is allowed.
                if (highest + entry > *m_practiceTop) by = -m_raise;
            }
            for (int32_t i = 0; i < m_events.count; ++i) m_events.items[i].key += by;
            m_raise += by;
        }
        // The learner hears the phrase's first key, already raised, before the phrase itself. An
        // empty list gives 0, which SendNote passes over.
        const int32_t referenceKey = m_events.count > 0 ? m_events.items[0].key : 0;
        if (!SetFullVolume()) return;
        if (!SendNote(referenceKey, platform::ClockMs())) {
            // The device failed and playback stopped: the step counts, so that "继续演奏"
            // plays this pitch level and the cycle goes on from there.
            ++m_step;
            m_events.Rewind();
            return;
        }
        AnnouncePlaying(m_step, referenceKey);
        Wait(ReferenceToneWaitMs);
    }
    // Counted before StartTimer, which relies on m_step being one ahead.
    ++m_step;
    m_events.Rewind();
    StartTimer();
}

void CLirvaneDlg::TeachStep() {
    if (m_step < 0 || m_step >= static_cast<int32_t>(TeachSteps.size())) {
        ++m_phraseIndex;
        m_step = 0;
        if (m_phraseIndex >= m_score.phraseCount) m_phraseIndex = 0;
        LoadPhrase(m_phraseIndex);
    }
    // Unlike practice, teaching never changes the list's keys: each step repeats the phrase as
    // loaded, with the cue sound first where the step asks for it.
    if (TeachSteps[static_cast<size_t>(m_step)] == PromptStep) PlayPrompt();
    AnnouncePlaying(m_step, 0);
    ++m_step;
    m_events.Rewind();
    StartTimer();
}

bool CLirvaneDlg::CompileAndPlay(const char* typed) {
    if (typed[0] == '\0') return false;
    // The box and g_transferText keep what was typed; only the compile reads the ASCII forms.
    const FullWidthReading reading = FoldFullWidth(typed);
    if (!reading.folded.empty()) {
        ShowNotice(FullWidthNotice(reading.folded), platform::kMbIconInformation);
    }
    const char* const text = reading.text.c_str();
    const size_t length = reading.text.size();
    try {
        // Compiled into a spare score first, so a text with an error leaves m_score and the
        // current playback as they were.
        CompileScore(static_cast<int>(length), g_validationScore, text);
    } catch (const ScoreError& e) {
        platform::ShowMessageBox(m_host.Owner(), e.what(), m_setup.applicationName,
                                 platform::kMbOk);
        return false;
    }
    if (g_validationScore.phraseCount == 0) return false;
    try {
        CompileScore(static_cast<int>(length), m_score, text);
    } catch (const ScoreError& e) {
        // Only a trace folder that stopped being writable since the first compile gets here.
        // The half-compiled score must not be played.
        StopTimer();
        m_score.phraseCount = 0;
        // Emptied together with the score, so no events of the old score are left to play.
        m_events.count = 0;
        m_events.Rewind();
        platform::ShowMessageBox(m_host.Owner(), e.what(), m_setup.applicationName,
                                 platform::kMbOk);
        return false;
    }
    // Must come before BuildPlayAll, which may announce the playing together with m_source. It
    // keeps the text as typed, not the folded one.
    KeepSource(typed);
    m_phraseIndex = 0;
    m_events.Rewind();
    BuildPlayAll();
    return true;
}

void CLirvaneDlg::KeepSource(const char* typed) {
    // A new object is made each time instead of changing the old one, so a holder of the earlier
    // source keeps its text and title.
    auto source = std::make_shared<ScoreSource>();
    source->text = typed;
    source->title = ScoreTitle(source->text, source->text == m_keptText ? m_keptFile : std::string{});
    m_source = std::move(source);
}

// ---- Helpers ----------------------------------------------------------------------------------

bool CLirvaneDlg::SendNote(int32_t key, int32_t dueMs) {
    // A rest or end entry counts as success; false is kept for a device failure, after which
    // callers stop.
    if (!HasNote(key)) return true;
    try {
        m_device.SendShortMessageAt(NoteOnMessage(key), dueMs);
        return true;
    } catch (const std::exception& e) {
        StopTimer();
        ShowError(e.what());
        return false;
    }
}

bool CLirvaneDlg::SetFullVolume() {
    if (!PrepareOutput()) return false;
    platform::MidiOut().SetVolume(m_device.GetHandle(), platform::kMidiFullVolume);
    return true;
}

bool CLirvaneDlg::PrepareOutput() {
    if (!m_portNotice.empty()) {
        // Emptied before the message box opens, so the notice appears once.
        const std::string notice = std::exchange(m_portNotice, {});
        ShowNotice(notice, platform::kMbIconInformation);
    }
    // The built-in synthesizer leaves m_portInUse empty and needs no check for a lost connection.
    if (m_portInUse.empty() || !m_device.IsOpen() ||
        platform::MidiOut().IsPortPresent(m_device.GetHandle())) {
        return true;
    }
    // A port whose other end went away takes messages without a word: nothing would sound.
    const std::string gone = m_portInUse;
    StopTimer();
    m_device.Close();
    m_portInUse.clear();
    std::string fallback;
    try {
        OpenDevice();
    } catch (const std::exception& e) {
        fallback = e.what();
    }
    ShowNotice("MIDI输出端口“" + gone + "”已经断开，演奏停止。" +
                   (fallback.empty() ? "再次演奏时改用内置合成器。" : "内置合成器也无法打开：" + fallback),
               platform::kMbIconExclamation);
    // False even if the synthesizer opened in its place: playback was stopped, and the user has to
    // start it again.
    return false;
}

std::string CLirvaneDlg::OpenOutput(const std::string& savedName) {
    m_device.Close();
    m_portInUse.clear();
    uint32_t device = 0;
    std::string error;
    if (!savedName.empty()) {
        std::vector<std::string> names;
        const uint32_t count = platform::MidiOut().DeviceCount();
        for (uint32_t d = 0; d < count; ++d) names.push_back(platform::MidiOut().DeviceName(d));
        const int found = platform::FindPortByName(names, savedName);
        // Device 0 is the built-in synthesizer, so only a positive index is a port found by name.
        if (found > 0) {
            device = static_cast<uint32_t>(found);
        } else {
            error = "找不到MIDI输出端口“" + platform::PortNameWithoutNumbers(savedName) +
                    "”，现在用内置合成器演奏。";
        }
    }
    if (device != 0) {
        try {
            OpenDevice(device);
            // Set only after the port really opened; if opening throws, the name stays empty and
            // the synthesizer is tried below.
            m_portInUse = platform::MidiOut().DeviceName(device);
            return {};
        } catch (const std::exception& e) {
            error = "无法打开MIDI输出端口“" + platform::PortNameWithoutNumbers(savedName) + "”（" +
                    e.what() + "），现在用内置合成器演奏。";
        }
    }
    try {
        // Reached for an empty name, a port not found or one that failed to open. If this fails
        // too, its reason is added on a second line.
        OpenDevice();
    } catch (const std::exception& e) {
        error += (error.empty() ? "" : "\n") + std::string(e.what());
    }
    return error;
}

void CLirvaneDlg::OpenDevice(uint32_t device) {
    m_startupOutputPending = false;  // whatever opens now stands in for the start-up's device
    m_device.Open(device);
    // Program 0 is the piano default and needs no message. Any other choice must be sent again
    // after each opening.
    if (m_instrument != 0) {
        try {
            m_device.SendShortMessage(lirvane::ProgramChangeMessage(m_instrument));
        } catch (const std::exception&) {
            // The device then plays its default instrument; the notes will say more if it fails.
        }
    }
}

void CLirvaneDlg::SelectInstrument(int program) {
    if (program == m_instrument) return;
    // Stored before sending, so even if the message fails the next OpenDevice applies the choice.
    // Program 40 is packed as 0x28C0.
    m_instrument = program;
    try {
        m_device.SendShortMessage(lirvane::ProgramChangeMessage(program));
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void CLirvaneDlg::ReopenBuiltinSynth() {
    if (!m_portInUse.empty()) return;  // the new soundfont waits for the next opening
    // The place in the list survives, so playback can be resumed with the reopened synthesizer.
    StopTimer();
    m_device.Close();
    try {
        OpenDevice();
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void CLirvaneDlg::AddOutputNotice(const std::string& text) {
    if (text.empty()) return;
    m_portNotice += (m_portNotice.empty() ? "" : "\n") + text;
}

std::string CLirvaneDlg::SelectOutputPort(const std::string& savedName) {
    StopTimer();
    m_portChoice = savedName;
    // A pending notice concerns the earlier output. The result of this opening goes back to the
    // caller instead of waiting for the next playing.
    m_portNotice.clear();
    return OpenOutput(savedName);
}

void CLirvaneDlg::PlayPrompt() {
    const std::vector<std::string>& paths = m_setup.promptSoundPaths;
    std::error_code ignored;
    std::function<void()> draw;
    if (m_listener && m_listener->DrawsWhileWaiting()) {
        draw = [this] { m_listener->DrawWhileWaiting(); };
    }
    for (const std::string& path : paths) {
        // The first path that is a regular file wins. With the error_code form, a path that cannot
        // be examined counts as missing instead of throwing.
        if (std::filesystem::is_regular_file(path, ignored)) {
            platform::PlaySoundFileSyncCalling(path, draw);
            return;
        }
    }
    // Nothing found: the sound service plays its default cue for a missing file.
    platform::PlaySoundFileSyncCalling(
        paths.empty() ? std::string{PromptSoundFileName} : paths.front(), draw);
}

bool CLirvaneDlg::CopyToTransferText() {
    const size_t length = m_scoreText.size();
    // One byte is reserved for the terminating zero, so a text as long as the buffer is already
    // too long.
    if (length >= g_transferText.size()) {
        ShowNotice("乐谱太长了：乐谱最多只能有" + std::to_string(g_transferText.size() - 1) +
                       "个字节，现在的乐谱有" + std::to_string(length) + "个字节。",
                   platform::kMbIconExclamation);
        return false;
    }
    std::memcpy(g_transferText.data(), m_scoreText.data(), length);
    g_transferText[length] = '\0';
    return true;
}

void CLirvaneDlg::ShowError(const std::string& text) {
    platform::ShowMessageBox(m_host.Owner(), text, "Error", platform::kMbIconStop);
}

void CLirvaneDlg::ShowNotice(const std::string& text, uint32_t type) {
    platform::ShowMessageBox(m_host.Owner(), text, m_setup.applicationName, type);
}

std::shared_ptr<const platform::NoteOnsetLog> CLirvaneDlg::OutputNoteOnsets() const {
    const platform::MidiOutHandle handle = m_device.GetHandle();
    // The result is null when no device is open or the open output offers no rendered sound to
    // take note onsets from.
    platform::RenderedOutput* rendered = handle ? platform::MidiOut().Rendered(handle) : nullptr;
    return rendered ? rendered->NoteOnsets(handle) : nullptr;
}
