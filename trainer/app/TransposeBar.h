// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The listening view's line for the learner's range: "移调" (原调, or up or down by up to twelve
// semitones), "适合我的音域", what the shift leaves outside the range, and "音域测试...".
#include <QWidget>
#include <functional>
#include <vector>

#include "trainer/listening/TargetNotes.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace lirvane {

class TransposeBar final : public QWidget {
  public:
    explicit TransposeBar(QWidget* parent);

    // The notes of the score as written, the shift in use, and how to apply another shift.
    using NotesOfScore = std::function<std::vector<TargetNote>()>;
    using ShiftInUse = std::function<int()>;
    using ApplyShift = std::function<void(int semitones)>;
    void SetScore(NotesOfScore notes, ShiftInUse current, ApplyShift apply);
    // What "音域测试..." runs (the window stops the view's microphone around it).
    void SetRangeTestRunner(std::function<void()> run);
    // The score, the shift or the saved range may have changed: the line follows.
    void Refresh();

    QComboBox* ShiftBox() const { return shiftBox_; }
    QPushButton* FitButton() const { return fit_; }
    QPushButton* RangeTestButton() const { return rangeTest_; }
    QLabel* Line() const { return line_; }

  private:
    void Apply(int semitones);

    QComboBox* shiftBox_ = nullptr;
    QPushButton* fit_ = nullptr;
    QPushButton* rangeTest_ = nullptr;
    QLabel* line_ = nullptr;
    NotesOfScore notes_;
    ShiftInUse current_;
    ApplyShift apply_;
    std::function<void()> runRangeTest_;
};

}  // namespace lirvane
