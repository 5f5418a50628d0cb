// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The live listening behind the trainer's pitch view, free of widgets: the microphone feeds the
// tracker (on its own thread), playback tells which list is played when, the sound's note
// starts place the list on the clock, and each playing gets its notes, the sung line, the
// engine's results and a score. The view draws what this holds.
#include <cstdint>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/FarEndTap.h"
#include "platform/MidiOut.h"
#include "platform/NoteOnsets.h"
#include "trainer/listening/FlatSignalWatch.h"
#include "trainer/live/CalibrationRun.h"
#include "trainer/live/LiveListening.h"
#include "trainer/practice/PitchView.h"
#include "trainer/practice/PlaybackListener.h"

// A playing the session judged: scored at its end, or stopped before it (unfinished, judged on
// the notes completed by then).
struct JudgedPlaying {
    PlayMode mode = PlayMode::PlayAll;
    int32_t phraseIndex = 0;
    int32_t step = 0;  // practice: 0..23; teaching: 0 or 1
    int32_t raise = 0;
    bool finished = false;
    std::optional<double> score;  // finished playings
    int delayMs = 0;
    std::vector<TargetNote> targets;
    std::vector<NoteResult> results;  // the first results.size() targets were judged
    std::shared_ptr<const ScoreSource> source;
    int32_t beganClockMs = 0;
    std::string microphone;  // the capture device's name; empty: the system's default
};

class ListeningSession final : public PlaybackListener {
  public:
    // Where the port being played through logs its note starts (null: it does not).
    using OnsetSource = std::function<std::shared_ptr<const platform::NoteOnsetLog>()>;

    explicit ListeningSession(OnsetSource onsets = {});
    ~ListeningSession() override;
    ListeningSession(const ListeningSession&) = delete;
    ListeningSession& operator=(const ListeningSession&) = delete;

    // Opens the capture device (empty: the system's default) through the platform's
    // microphone service. False with MicrophoneError() set when there is none or it fails;
    // never waits for a device.
    bool StartMicrophone(const std::string& device);
    void StopMicrophone();
    bool MicrophoneOpen() const { return microphoneOpen_; }
    const std::string& MicrophoneError() const { return microphoneError_; }
    LiveListening& Live() { return *live_; }

    // Who is told of every judged playing (the practice journal); called on the trainer's thread.
    void SetJudgedListener(std::function<void(const JudgedPlaying&)> listener) {
        judged_ = std::move(listener);
    }
    // The trainer closes: the playing whose tail is coming in is judged on what was heard, the
    // one under way is told as unfinished.
    void EndPlayings();

    // How late the voice reaches the microphone against the sound; from the next playing on.
    void SetDelayMs(int ms);
    // The way from the speakers to the microphone as the last calibration measured it: the
    // output's sound is taken out of the microphone only with a room whose bleed is worth it
    // (none, or a quiet one such as with headphones, leaves the voice untouched).
    void SetEchoRoom(std::optional<EchoRoom> room);
    // How far a note's start may lie from its onset and still be judged from there; for the
    // playings that begin after the call.
    void SetTimingToleranceMs(int ms) { timingToleranceMs_ = ms; }

    // The trainer's open MIDI output port (null: none). While the microphone is open, a port
    // whose sound the program renders (the built-in synthesizer) hands that sound over, and it
    // is taken out of the microphone before tracking; an external port gives nothing to take.
    // Asked again at every Update: the trainer opens another port when the settings change.
    using PortSource = std::function<platform::MidiOutHandle()>;
    void SetOutputPort(PortSource port);
    bool EchoCancelling() const;

    // Delay calibration on the open microphone: the tones through `port` when it is the
    // built-in synthesizer, else through the wave output. Blocks for about five seconds: call
    // it off the drawing thread (the microphone's blocks keep going to the view meanwhile).
    CalibrationOutcome Calibrate(platform::MidiOutHandle port, int previousDelayMs,
                                 std::chrono::milliseconds microphoneWait = std::chrono::seconds(2));
    int DelayMs() const { return delayMs_; }

    // Takes the frames tracked so far onto their playings and ends playings whose sung tail is
    // in; call before drawing. `nowMs` is the program clock. True when anything shown changed.
    bool Update(int32_t nowMs);

    // What the view shows: the playing under way (or the last one).
    bool HasPlaying() const { return Shown() != nullptr; }
    const PitchViewModel& Model() const;
    PlayMode ShownMode() const;
    // The key sung as "1" in the shown playing: its phrase's key (the first phrase's when the
    // whole score plays), raised with the practice's pitch levels.
    int ShownDoKey() const;
    int32_t ShownPlaying() const;
    // The shown playing's list time heard now (frozen while stopped); nullopt before it runs.
    std::optional<double> NowListMs() const { return nowListMs_; }
    // Where the sung line has got to by now: the voice's delay and the tracker's behind the
    // sound. The current note is read there, so a note just begun is not shown as not sung.
    std::optional<double> ReadingListMs() const;
    // Whether the shown playing was listened to (the microphone was open); one that was not
    // gets no score and no chart entry, and its notes are not judged.
    bool ShownListened() const;
    // True once per opened microphone, when it has delivered one flat value (digital silence,
    // a constant level) for FlatNoticeSeconds while the trainer played.
    bool TakeFlatMicrophoneNotice();
    static constexpr int FlatNoticeSeconds = 3;

    // The last playing that was scored, and its score.
    std::optional<double> LastScore() const { return lastScore_; }
    PlayMode LastScoredMode() const { return lastScoredMode_; }
    // Practice: the 24 playings of the phrase's cycle; teaching: its two playings. The cycle
    // shown is the one of the last playing scored, so a finished cycle stays in view until the
    // next one has a score.
    const PlayingScores& PracticeScores() const;
    std::optional<double> TeachScore(int playing) const;
    // How much later than due the sound's notes started (from the port's note starts; 0 when
    // the port does not log them).
    double SoundLatenessMs() const { return latenessMs_; }

    // Drawing during the trainer's blocking waits: `draw` draws the view at once.
    void SetWaitDrawer(std::function<void()> draw) { waitDrawer_ = std::move(draw); }
    void SetDrawingWhileWaiting(bool on) { drawWhileWaiting_ = on; }

    // PlaybackListener
    void OnPlayingBegins(const PlayingStart& start) override;
    void OnPlaybackRuns(int32_t clockMs, int32_t listMs) override;
    void OnPlaybackStops(int32_t clockMs) override;
    void OnPlayingEnds(int32_t clockMs) override;
    bool DrawsWhileWaiting() override { return drawWhileWaiting_ && waitDrawer_ != nullptr; }
    void DrawWhileWaiting() override;

  private:
    struct Playing {
        PitchViewModel model;
        PlaybackTimeline timeline;
        PlayMode mode = PlayMode::PlayAll;
        int32_t index = 0;
        std::optional<double> endClockMs;  // sound clock at which its list ended
        std::shared_ptr<PlayingScores> cycle;  // practice and teaching: where its score goes
        bool listened = false;  // the microphone was open while it played
        int doKey = 60;
        int32_t phraseIndex = 0;
        int32_t raise = 0;
        std::shared_ptr<const ScoreSource> source;
        int32_t beganClockMs = 0;
        int delayMs = 0;
    };

    const Playing* Shown() const { return current_ ? current_.get() : previous_.get(); }
    double GraceMs() const;
    void Finish(Playing& playing);
    void TellJudged(const Playing& playing, bool finished);
    void ReadOnsets();
    // Attaches the far-end tap to the current port (or detaches it) as the microphone and the
    // port are now.
    void UpdateEchoReference();
    static constexpr int kEchoRate = 44100;

    OnsetSource onsets_;
    std::unique_ptr<LiveListening> live_;
    FlatSignalWatch flat_;  // fed on the capture thread
    bool running_ = false;  // playback runs (between its start and its stop or end)
    bool flatTold_ = false;
    bool flatNotice_ = false;
    bool microphoneOpen_ = false;
    std::string microphoneError_;
    std::string microphoneName_;
    std::function<void(const JudgedPlaying&)> judged_;
    int delayMs_ = 0;
    int timingToleranceMs_ = static_cast<int>(DefaultTimingToleranceMs);
    std::unique_ptr<Playing> current_;
    std::unique_ptr<Playing> previous_;  // its list ended; its sung tail is still coming in
    std::optional<double> nowListMs_;
    std::optional<double> lastScore_;
    PlayMode lastScoredMode_ = PlayMode::PlayAll;
    std::shared_ptr<PlayingScores> practiceCycle_;  // what new practice playings join
    std::shared_ptr<PlayingScores> teachCycle_;
    std::shared_ptr<const PlayingScores> shownPractice_;
    std::shared_ptr<const PlayingScores> shownTeach_;
    std::shared_ptr<const platform::NoteOnsetLog> log_;
    uint64_t logSequence_ = 0;
    std::vector<double> recentLateness_;
    double latenessMs_ = 0.0;
    std::function<void()> waitDrawer_;
    bool drawWhileWaiting_ = false;
    PortSource port_;
    platform::MidiOutHandle consideredPort_ = nullptr;  // the port last looked at
    platform::MidiOutHandle echoPort_ = nullptr;        // the port the tap is attached to
    int echoRate_ = 0;
    std::shared_ptr<platform::FarEndTap> tap_;
    std::shared_ptr<const EchoRoom> room_;
    // A calibration under way gets the microphone's blocks too (capture thread).
    std::mutex calibrationMutex_;
    std::shared_ptr<DelayCalibrationRun> calibration_;
};
