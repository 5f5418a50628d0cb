// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The live pitch view "听音反馈": the microphone and delay choosers, one line of status, and a
// canvas with the notes being played as bars, the sung line over them, the current note's
// deviation, each playing's score and the practice or teaching chart. It draws what a
// ListeningSession holds; the settings are kept with QSettings.
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>

#include "trainer/practice/ListeningSettings.h"

class ListeningSession;
class QComboBox;
class QPainter;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;

namespace lirvane {
class TransposeBar;
}

namespace lirvane {

inline constexpr const char* kListenButtonText = "听音反馈";
inline constexpr const char* kNoMicrophone = "没有找到麦克风：";
inline constexpr const char* kCalibrateText = "校准延迟";
inline constexpr const char* kFlatMicrophone = "麦克风没有声音（静音了吗？）";

// The canvas: everything below the choosers.
class PitchCanvas final : public QWidget {
  public:
    PitchCanvas(const ListeningSession& session, QWidget* parent);
    ~PitchCanvas() override;
    // Rows named in numbered notation in the playing's key (简谱), else by note names (音名).
    void SetNumberedNames(bool numbered);
    // What scrolls (the grid, the bars, their marks and the sung line) is kept on a strip wider
    // than the view and only what changed is drawn on it; off, every frame draws it all (the
    // same picture, for comparison).
    void SetKeepsDrawnLayer(bool keep);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    struct Scroller;
    // What the panel shows, as text: the panel is drawn again only when it changes.
    QString PanelKey(int w, int h) const;
    // The notes, the sung line and the now line, left of the panel.
    void PaintPlot(QPainter& p, int plotWidth, int h);
    void DrawPanel(QPainter& p, int x0, int w, int h) const;

    const ListeningSession& session_;
    bool numbered_ = true;
    QPixmap panel_;
    QString panelKey_;
    QPixmap rows_;
    QString rowsKey_;
    bool keepLayer_ = true;
    std::unique_ptr<Scroller> scroller_;
};

class ListeningView final : public QWidget {
  public:
    // `microphones`: the capture devices' names now present.
    ListeningView(ListeningSession& session, QStringList microphones, int defaultDelayMs,
                  QWidget* parent);
    ~ListeningView() override;

    // Opens the saved microphone and starts drawing; Stop closes it and stops drawing.
    void Start();
    void Stop();
    // Takes up the microphone saved elsewhere (the settings dialog), if it changed.
    void FollowSavedMicrophone();
    // Takes the newest frames and draws the canvas at once, outside the event loop (the
    // trainer's blocking waits).
    void DrawNow();

    // A stage of others may offer delay calibration ("校准延迟") and a line of advice (on
    // headphones, say): the button shows once a runner is given.
    void SetCalibrationRunner(std::function<void()> run);
    void SetAdvice(const QString& advice);

    QComboBox* MicrophoneBox() const { return microphoneBox_; }
    QComboBox* NoteNamesBox() const { return noteNamesBox_; }
    QSpinBox* DelayBox() const { return delayBox_; }
    QSpinBox* TimingToleranceBox() const { return toleranceBox_; }
    QLabel* StatusLine() const { return status_; }
    QPushButton* CalibrateButton() const { return calibrate_; }
    PitchCanvas* Canvas() const { return canvas_; }
    // "移调" and the learner's range, under the choosers.
    TransposeBar* Transpose() const { return transpose_; }

  private:
    void OpenMicrophone();
    void SelectMicrophone(const QString& saved);
    void ShowStatus();
    // The frame timer: draws while no frames come in (no microphone, a pause in the stream).
    void Tick();
    // New frames: drawn at once, unless the last frame was drawn less than a frame period ago
    // and the voice is still on the note last drawn.
    void OnFrames();
    void Draw();
    // Whether the newest point of the sung line is on another note than the newest one drawn
    // (or one of them is silence).
    bool VoiceMoved() const;

    ListeningSession& session_;
    ListeningSettings settings_;
    QComboBox* microphoneBox_ = nullptr;
    QSpinBox* delayBox_ = nullptr;
    QSpinBox* toleranceBox_ = nullptr;
    QPushButton* calibrate_ = nullptr;
    QComboBox* noteNamesBox_ = nullptr;
    QLabel* status_ = nullptr;
    PitchCanvas* canvas_ = nullptr;
    TransposeBar* transpose_ = nullptr;
    QTimer* frameTimer_ = nullptr;
    std::function<void()> calibrationRunner_;
    QString advice_;
    bool drewPlaying_ = false;
    bool undrawn_ = false;  // frames were taken into the session but not drawn yet
    double drawnKey_ = std::nan("");  // the newest point of the sung line when last drawn
    std::chrono::steady_clock::time_point lastDraw_{};
    std::chrono::steady_clock::time_point lastFrames_{};
    std::atomic<bool> framesPosted_{false};
};

}  // namespace lirvane
