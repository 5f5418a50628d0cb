// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "音域测试": the learner sings a low note, a high note and a glide; the range found is shown on
// a keyboard strip and kept (a new test replaces the old one).
#include <QDialog>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "trainer/journal/JournalRecords.h"
#include "trainer/listening/VoiceRange.h"
#include "trainer/live/RangeTestRun.h"

class QLabel;
class QPushButton;
class QTimer;

namespace lirvane {

inline constexpr const char* kRangeTestCaption = "音域测试";

// Keys from C2 to C6 with the range shaded and the voice's pitch as a line.
class KeyboardStrip final : public QWidget {
  public:
    static constexpr int kLowestKey = 36;
    static constexpr int kHighestKey = 84;
    explicit KeyboardStrip(QWidget* parent);
    void SetRange(std::optional<std::pair<int, int>> keys);
    void SetVoice(std::optional<double> midi);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::optional<std::pair<int, int>> range_;
    std::optional<double> voice_;
};

class VoiceRangeDialog final : public QDialog {
  public:
    // `microphone`: the capture device to listen to (empty: the system's default).
    VoiceRangeDialog(QWidget* parent, std::string microphone);
    ~VoiceRangeDialog() override;

    QPushButton* StartButton() const { return start_; }
    QPushButton* NextButton() const { return next_; }
    QPushButton* SaveButton() const { return save_; }
    QLabel* PromptLabel() const { return prompt_; }
    QLabel* ResultLabel() const { return result_; }
    KeyboardStrip* Strip() const { return strip_; }
    // Takes what the microphone gave since the last look (the timer does it every 50 ms).
    void Poll();
    // The range kept by this test, if it kept one.
    std::optional<std::pair<int, int>> Kept() const { return kept_; }
    // Told of each range as it is kept (the trainer's window writes it to the journal).
    void SetKeptListener(std::function<void(const JournalRange&)> listener) {
        keptListener_ = std::move(listener);
    }

  private:
    void OnStart();
    void OnNext();
    void OnFinish();
    void OnSave();
    void ShowSaved();

    std::string microphone_;
    std::unique_ptr<RangeTestRun> run_;
    VoiceRange found_;
    std::optional<std::pair<int, int>> kept_;
    std::function<void(const JournalRange&)> keptListener_;
    QLabel* prompt_ = nullptr;
    QLabel* heard_ = nullptr;
    QLabel* result_ = nullptr;
    KeyboardStrip* strip_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* close_ = nullptr;
    QTimer* timer_ = nullptr;
};

}  // namespace lirvane
