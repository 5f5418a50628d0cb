// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/live/ListeningSession.h"

#include <algorithm>
#include <utility>

#include "platform/Clock.h"
#include "platform/Microphone.h"
#include "trainer/listening/RoomEchoCanceller.h"
#include "trainer/listening/TargetNotes.h"
#include "trainer/notation/Score.h"

namespace {
// Note starts looked at for the sound's lateness: the recent ones, so a port opened anew
// takes over quickly, and a median, so one odd start does not move the view.
constexpr size_t kLatenessSamples = 9;
// Beyond the voice's delay and the tracker's own, how long after a list's end its last note
// may still be heard in the frames (the capture's blocks and the tracker's thread).
constexpr double kTailMarginMs = 150.0;
}  // namespace

ListeningSession::ListeningSession(OnsetSource onsets)
    : onsets_{std::move(onsets)},
      live_{std::make_unique<LiveListening>([] { return platform::ClockMs(); })} {}

// Closes the microphone before the members go, because the capture callback holds `this` and a
// bare pointer to the LiveListening.
ListeningSession::~ListeningSession() { StopMicrophone(); }

bool ListeningSession::StartMicrophone(const std::string& device) {
    StopMicrophone();
    live_->Restart();
    flat_.Reset();
    flatTold_ = false;
    flatNotice_ = false;
    std::string error;
    LiveListening* live = live_.get();
    microphoneOpen_ = platform::Microphone().Open(
        device,
        [this, live](const float* samples, size_t count, int64_t position) {
            live->OnCapture(samples, count, position);
            flat_.Add(samples, count);
            // Calibrate sets and clears calibration_ under the same lock, so the run cannot be
            // swapped or dropped in the middle of a block.
            std::lock_guard<std::mutex> lock{calibrationMutex_};
            if (calibration_) calibration_->OnCapture(samples, count, position);
        },
        error);
    microphoneError_ = microphoneOpen_ ? std::string{} : error;
    microphoneName_ = device;
    // A playing already under way counts as listened to from here on, and so will be scored.
    // Closing the microphone later does not take this back.
    if (microphoneOpen_ && current_) current_->listened = true;
    UpdateEchoReference();
    return microphoneOpen_;
}

void ListeningSession::StopMicrophone() {
    // The echo reference is updated after microphoneOpen_ is cleared: it then sees no port and
    // detaches the tap from the old one.
    if (microphoneOpen_) platform::Microphone().Close();
    microphoneOpen_ = false;
    UpdateEchoReference();
}

void ListeningSession::SetDelayMs(int ms) {
    delayMs_ = ms;
}

void ListeningSession::SetEchoRoom(std::optional<EchoRoom> room) {
    room_ = room ? std::make_shared<const EchoRoom>(std::move(*room)) : nullptr;
    // Handed over directly, since UpdateEchoReference returns early while port and rate are
    // unchanged and would not pass on a new room.
    if (echoPort_) live_->SetEchoReference(EchoReference{tap_, echoRate_, room_});
}

bool ListeningSession::EchoCancelling() const {
    return echoPort_ != nullptr && echoRate_ == kEchoRate && room_ &&
           RoomEchoCanceller::Worth(*room_);
}

void ListeningSession::SetOutputPort(PortSource port) {
    port_ = std::move(port);
    UpdateEchoReference();
}

// Brings the echo tap in line with the open port; Update calls it each time, so a port opened anew
// or a changed sample rate is picked up without being announced. A closed microphone counts as no
// port.
void ListeningSession::UpdateEchoReference() {
    const platform::MidiOutHandle port = microphoneOpen_ && port_ ? port_() : nullptr;
    const int rate = tap_ ? tap_->SampleRate() : 0;
    if (port == consideredPort_ && rate == echoRate_) return;
    // When only the rate changed, the port is the same one and its tap stays attached; it is
    // merely attached again below.
    if (echoPort_ && port != echoPort_) {
        if (platform::RenderedOutput* old = platform::MidiOut().Rendered(echoPort_)) {
            old->AttachFarEnd(echoPort_, nullptr);
        }
    }
    // Another port gets a fresh tap: what is queued in the old one is the old port's sound.
    if (port != consideredPort_) tap_.reset();
    // consideredPort_ also remembers a port that took no tap, while echoPort_ names only a port
    // that did.
    consideredPort_ = port;
    echoPort_ = nullptr;
    echoRate_ = 0;
    if (port) {
        if (!tap_) tap_ = std::make_shared<platform::FarEndTap>();
        platform::RenderedOutput* rendered = platform::MidiOut().Rendered(port);
        if (rendered && rendered->AttachFarEnd(port, tap_)) {
            echoPort_ = port;
            echoRate_ = tap_->SampleRate();
        }
    }
    // Another rate than the microphone's is not cancelled (LiveListening leaves it).
    live_->SetEchoReference(echoPort_ ? std::optional<EchoReference>{EchoReference{
                                            tap_, echoRate_, room_}}
                                      : std::nullopt);
}

// Blocks until the run is over. It does not open the microphone itself: the blocks reach the run
// through the callback installed by StartMicrophone.
CalibrationOutcome ListeningSession::Calibrate(platform::MidiOutHandle port, int previousDelayMs,
                                               std::chrono::milliseconds microphoneWait) {
    auto run = std::make_shared<DelayCalibrationRun>(previousDelayMs);
    {
        std::lock_guard<std::mutex> lock{calibrationMutex_};
        calibration_ = run;
    }
    CalibrationPlayer player{port};
    // The lock must not be held here: the capture callback needs it to deliver the very blocks
    // that Run waits for.
    CalibrationOutcome outcome = run->Run(player, microphoneWait);
    {
        std::lock_guard<std::mutex> lock{calibrationMutex_};
        calibration_.reset();
    }
    return outcome;
}

const PitchViewModel& ListeningSession::Model() const {
    static const PitchViewModel empty;
    const Playing* shown = Shown();
    return shown ? shown->model : empty;
}

PlayMode ListeningSession::ShownMode() const {
    const Playing* shown = Shown();
    return shown ? shown->mode : PlayMode::PlayAll;
}

int32_t ListeningSession::ShownPlaying() const {
    const Playing* shown = Shown();
    return shown ? shown->index : 0;
}

const PlayingScores& ListeningSession::PracticeScores() const {
    static const PlayingScores none;
    return shownPractice_ ? *shownPractice_ : none;
}

std::optional<double> ListeningSession::TeachScore(int playing) const {
    return shownTeach_ ? shownTeach_->At(playing) : std::nullopt;
}

std::optional<double> ListeningSession::ReadingListMs() const {
    if (!nowListMs_) return std::nullopt;
    // The list time of the sound that the newest frames describe, which trails what is playing
    // now. With the list at 5000 ms, a voice delay of 120 and an analysis delay of, say, 50, this
    // gives 4830.
    return *nowListMs_ - delayMs_ - PitchTracker::AnalysisDelayMs();
}

double ListeningSession::GraceMs() const {
    return delayMs_ + PitchTracker::AnalysisDelayMs() + kTailMarginMs;
}

void ListeningSession::ReadOnsets() {
    std::shared_ptr<const platform::NoteOnsetLog> log = onsets_ ? onsets_() : nullptr;
    // Another log means another source of sound, so its onsets are read from the start and the old
    // lateness samples dropped. latenessMs_ itself keeps its last value until the new log has an
    // onset.
    if (log != log_) {
        log_ = std::move(log);
        logSequence_ = 0;
        recentLateness_.clear();
    }
    if (!log_) {
        latenessMs_ = 0.0;
        return;
    }
    for (const platform::NoteOnset& onset : log_->Since(logSequence_)) {
        logSequence_ = onset.sequence;
        // Microseconds against milliseconds: a start at 1012000 us that was due at 1000 ms is 12
        // ms late.
        recentLateness_.push_back(static_cast<double>(onset.startUs) / 1000.0 - onset.dueMs);
        if (recentLateness_.size() > kLatenessSamples) recentLateness_.erase(recentLateness_.begin());
    }
    if (recentLateness_.empty()) return;
    // The median is taken on a copy because recentLateness_ must stay in order of arrival for the
    // oldest to be dropped first. With an even count it is the upper of the two middle values:
    // index 2 of four.
    std::vector<double> sorted = recentLateness_;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2),
                     sorted.end());
    latenessMs_ = sorted[sorted.size() / 2];
}

// Lateness is read before the frames are placed, and the frames are placed before an ended playing
// is finished, so that its last frames still count in its score. Returns whether anything shown
// may have changed.
bool ListeningSession::Update(int32_t nowMs) {
    UpdateEchoReference();
    ReadOnsets();
    const double grace = GraceMs();
    // After a stop, a frame stands for the sound before it only while its delay lasts.
    const double follow = delayMs_ + PitchTracker::AnalysisDelayMs() + PitchTracker::HopMs();
    const std::vector<TimedFrame> frames = live_->TakeFrames();
    bool changed = !frames.empty();
    for (const TimedFrame& f : frames) {
        // The sound this frame's capture time stands against on the clock of due times.
        const double heard = f.clockMs - latenessMs_;
        // Just after a playing ends, frames still belong to its tail and go to it first. With an
        // end at 10000 and a grace of 320, those heard before 10320 are tried there; one its
        // timeline cannot place falls through to the current playing.
        if (previous_ && previous_->endClockMs && heard < *previous_->endClockMs + grace) {
            if (const auto t = previous_->timeline.ListTimeFollowing(heard, follow)) {
                previous_->model.AddFrame(*t, f.frame);
                continue;
            }
        }
        if (current_) {
            if (const auto t = current_->timeline.ListTimeFollowing(heard, follow)) {
                current_->model.AddFrame(*t, f.frame);
            }
        }
    }
    // Told once per opening of the microphone: only StartMicrophone clears flatTold_, while
    // flatNotice_ goes when the notice is taken.
    if (microphoneOpen_ && running_ && !flatTold_ &&
        flat_.FlatSamples() >= int64_t{FlatNoticeSeconds} * platform::kCaptureRate) {
        flatTold_ = true;
        flatNotice_ = true;
    }
    const double heardNow = nowMs - latenessMs_;
    if (previous_ && previous_->endClockMs && heardNow >= *previous_->endClockMs + grace &&
        previous_->model.Playing()) {
        Finish(*previous_);
        changed = true;
    }
    if (const Playing* shown = Shown()) {
        // When the timeline has no list time for this moment, the last one is kept.
        if (const auto t = shown->timeline.ListTimeAt(heardNow); t && nowListMs_ != t) {
            nowListMs_ = *t;
            changed = true;
        }
    }
    return changed;
}

void ListeningSession::Finish(Playing& playing) {
    // Several paths can reach the same playing, so one already ended is left alone and is neither
    // told nor recorded twice.
    if (!playing.model.Playing()) return;
    playing.model.EndPlaying();
    if (!playing.listened) {
        // Nothing was heard, so nothing can be judged: no score of 0, no entry in the chart.
        lastScore_.reset();
        lastScoredMode_ = playing.mode;
        return;
    }
    const std::optional<double> score = playing.model.Score();
    if (!score) return;
    lastScore_ = score;
    lastScoredMode_ = playing.mode;
    TellJudged(playing, true);
    if (playing.cycle) {
        playing.cycle->Record(playing.index, *score);
        if (playing.mode == PlayMode::Practice) {
            // The shown scores switch to a new cycle only with its first score; until then the
            // previous cycle's stay in view.
            shownPractice_ = playing.cycle;
        } else {
            shownTeach_ = playing.cycle;
        }
    }
}

void ListeningSession::OnPlayingBegins(const PlayingStart& start) {
    // Whatever was still coming in for older playings is judged on what was heard.
    Update(platform::ClockMs());
    // A playing still in current_ never reached OnPlayingEnds. After a regular end there is none,
    // and previous_ is left in place so that its tail can still come in while the new playing
    // starts.
    if (current_) {
        // Stopped before its end: not scored, a score of half a playing would mislead.
        if (previous_) Finish(*previous_);
        if (current_->listened) TellJudged(*current_, false);
        previous_.reset();
        current_.reset();
    }
    auto playing = std::make_unique<Playing>();
    playing->mode = start.mode;
    playing->index = start.playing;
    playing->listened = microphoneOpen_;
    playing->phraseIndex = start.phraseIndex;
    // What the journal keeps as the raise: every semitone the playing stood from the score as
    // written, the practice level's and the transposition into the learner's range.
    playing->raise = start.raise + start.transpose;
    playing->source = start.source;
    playing->beganClockMs = platform::ClockMs();
    playing->delayMs = delayMs_;
    std::vector<TargetNote> targets;
    if (start.score && start.score->phraseCount > 0) {
        const bool onePhrase = start.mode == PlayMode::Practice || start.mode == PlayMode::Teach;
        // Clamped only to choose the phrase for doKey. PhraseTargets gets the index as it came and
        // returns no notes when it is out of range.
        const int index = onePhrase ? std::clamp(start.phraseIndex, 0, start.score->phraseCount - 1) : 0;
        const Phrase& phrase = start.score->phrases[index];
        playing->doKey = 60 + KeyOffset(phrase.keyLetter, phrase.accidental) +
                         (onePhrase ? start.raise : 0) + start.transpose;
    }
    if (start.score) {
        if (start.mode == PlayMode::Practice || start.mode == PlayMode::Teach) {
            targets = PhraseTargets(*start.score, start.phraseIndex, start.raise + start.transpose);
        } else {
            targets = PlayAllTargets(*start.score);
            // PlayAllTargets takes no raise, so the keys are moved afterwards; rests are already
            // left out by then.
            for (TargetNote& t : targets) t.key += start.transpose;
        }
    }
    playing->model.BeginPlaying(std::move(targets), delayMs_, timingToleranceMs_);
    // The reference tone lies before the list's zero: one of 1000 ms runs from -1000 to 0, so the
    // notes keep their own times.
    if (start.referenceKey > 0) {
        playing->model.SetReference(start.referenceKey, -start.referenceLengthMs, 0.0);
        playing->timeline.Start(start.referenceClockMs, -start.referenceLengthMs);
    }
    if (start.mode == PlayMode::Practice) {
        // Playing 0 opens a new cycle. The old one is shared, not overwritten, so a previous
        // playing still to be finished records into its own cycle.
        if (start.playing == 0 || !practiceCycle_) practiceCycle_ = std::make_shared<PlayingScores>();
        playing->cycle = practiceCycle_;
    } else if (start.mode == PlayMode::Teach) {
        if (start.playing == 0 || !teachCycle_) teachCycle_ = std::make_shared<PlayingScores>();
        playing->cycle = teachCycle_;
    }
    current_ = std::move(playing);
    nowListMs_.reset();
    if (start.referenceKey > 0) nowListMs_ = -start.referenceLengthMs;
}

void ListeningSession::OnPlaybackRuns(int32_t clockMs, int32_t listMs) {
    running_ = true;
    if (current_) current_->timeline.Start(clockMs, listMs);
}

// Leaves endClockMs unset and the playing current, so OnPlaybackRuns can take it up again; only
// OnPlayingEnds sends it on to be scored.
void ListeningSession::OnPlaybackStops(int32_t clockMs) {
    running_ = false;
    if (current_) current_->timeline.Stop(clockMs);
}

int ListeningSession::ShownDoKey() const {
    const Playing* shown = Shown();
    return shown ? shown->doKey : 60;
}

bool ListeningSession::ShownListened() const {
    const Playing* shown = Shown();
    return shown ? shown->listened : microphoneOpen_;
}

bool ListeningSession::TakeFlatMicrophoneNotice() { return std::exchange(flatNotice_, false); }

void ListeningSession::OnPlayingEnds(int32_t clockMs) {
    running_ = false;
    if (!current_) return;
    current_->timeline.Stop(clockMs);
    current_->endClockMs = clockMs;
    // Only one ended playing is held at a time, so an older one still waiting is judged now on
    // what it has. The playing ending here waits in previous_ until Update finds its grace over.
    if (previous_) Finish(*previous_);
    previous_ = std::move(current_);
}

void ListeningSession::TellJudged(const Playing& playing, bool finished) {
    if (!judged_) return;
    JudgedPlaying judged;
    judged.mode = playing.mode;
    judged.phraseIndex = playing.phraseIndex;
    judged.step = playing.index;
    judged.raise = playing.raise;
    judged.finished = finished;
    // A playing that was broken off is told with its notes but without a score.
    if (finished) judged.score = playing.model.Score();
    judged.delayMs = playing.delayMs;
    judged.targets = playing.model.Targets();
    judged.results = playing.model.Results();
    judged.source = playing.source;
    judged.beganClockMs = playing.beganClockMs;
    judged.microphone = microphoneName_;
    judged_(judged);
}

void ListeningSession::EndPlayings() {
    // Takes in the frames that have already arrived before judging, since both playings are
    // dropped below and later frames would have nowhere to go.
    Update(platform::ClockMs());
    if (previous_) Finish(*previous_);
    previous_.reset();
    if (current_ && current_->listened && current_->model.Playing()) TellJudged(*current_, false);
    current_.reset();
}

void ListeningSession::DrawWhileWaiting() {
    // Keeps frames and list time moving while the caller waits, so the drawer has something
    // current to show.
    Update(platform::ClockMs());
    if (waitDrawer_) waitDrawer_();
}
