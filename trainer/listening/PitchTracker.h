// SPDX-License-Identifier: GPL-3.0-or-later
// Pitch of a singing voice, frame by frame, from a stream of samples. The same object serves a
// live input and a recorded file: samples in, frames out, nothing else.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// One estimate. `timeMs` is when it is available in a live stream: the end of the last sample
// it used, counted from the first sample pushed. `hz` is 0 when no pitch is heard.
struct PitchFrame {
    double timeMs = 0.0;
    float hz = 0.0f;
    float confidence = 0.0f;  // periodicity of the detector's best candidate, 0 to 1
    float levelDb = -180.0f;  // RMS of the newest half window, dBFS
};

// The learner's own recent singing level, as a running estimate: what is pitched but far
// quieter than it (an instrument in the room, a buzz in a rest) is not the learner singing.
class SingingLevel final {
  public:
    static constexpr double BelowSingingDb = 30.0;
    // The estimate follows louder singing at once, and singing up to SofterSingingDb softer
    // over about SofterSingingMs (what is quieter still does not pull it down)...
    static constexpr double SofterSingingMs = 1500.0;
    static constexpr double SofterSingingDb = 12.0;
    // ...and stays this long after the last sung frame, then falls at FallDbPerSecond.
    static constexpr double HoldMs = 4000.0;
    static constexpr double FallDbPerSecond = 6.0;

    // One frame: whether the detector heard a pitch, and the frame's level (dBFS). Returns
    // whether it counts as singing.
    bool Admit(bool pitched, double levelDb);
    void Seed(double levelDb) {
        heard_ = true;
        levelDb_ = levelDb;
        sinceSungMs_ = 0.0;
    }
    // The estimate in dBFS; nullopt until the first sung frame.
    std::optional<double> LevelDb() const {
        return heard_ ? std::optional<double>{levelDb_} : std::nullopt;
    }

  private:
    bool heard_ = false;
    double levelDb_ = 0.0;
    double sinceSungMs_ = 0.0;
};

// Voices from E2 (82 Hz) to C6 (1047 Hz) with a margin either side.
class PitchTracker final {
  public:
    static constexpr int SampleRate = 44100;
    static constexpr int Hop = 256;      // one frame per 5.8 ms
    static constexpr int Window = 1536;  // 34.8 ms: lags up to 17.4 ms, below E2's period
    static constexpr float LowestHz = 70.0f;
    static constexpr float HighestHz = 1250.0f;

    PitchTracker();
    ~PitchTracker();
    PitchTracker(const PitchTracker&) = delete;
    PitchTracker& operator=(const PitchTracker&) = delete;

    // Feeds mono samples at SampleRate; appends a frame to `frames` for every Hop samples
    // completed (leftover samples wait for the next call).
    void Push(const float* samples, size_t count, std::vector<PitchFrame>& frames);

    // Starts the estimate of the learner's singing level at `levelDb` (a level measured on the
    // same recording beforehand), as if they had just sung at it.
    void SetSingingLevelDb(double levelDb) { singingLevel_.Seed(levelDb); }

    // How far a frame's time lies behind the middle of the sound it describes: the evaluation
    // moves frames back by this much before it compares them with the notes.
    static double AnalysisDelayMs();
    static constexpr double HopMs() { return 1000.0 * Hop / SampleRate; }

  private:
    struct Detector;
    PitchFrame Analyse();
    // Checks the first dip's estimate `hz` against the longer lags of the window just
    // analysed: when one is clearly more periodic, moves `hz` to the true period and returns
    // the normalised difference there; otherwise returns -1.
    double CheckPeriod(double& hz) const;

    std::unique_ptr<Detector> detector_;
    std::vector<float> history_;  // the last Window samples, oldest first
    std::vector<float> fresh_;    // samples of the frame being filled
    int64_t samplesSeen_ = 0;
    // Raw estimates of the last frames (0 = none), newest last, for the smoothing.
    std::array<float, 3> recent_{};
    float lastOutput_ = 0.0f;
    int framesSinceOutput_ = 1000;
    SingingLevel singingLevel_;
};
