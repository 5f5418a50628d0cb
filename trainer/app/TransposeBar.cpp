// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/app/TransposeBar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <optional>

#include "trainer/practice/Transposition.h"
#include "trainer/practice/VoiceRangeSettings.h"

namespace lirvane {

// Offers a choice of key shift and shows in one line how the score fits the learner's saved voice
// range. The bar holds no shift of its own: it asks the callbacks given to SetScore for the notes
// and the shift in use, and reads the range from the settings each time. A choice in the box or a
// press of the fit button goes through Apply, which hands the shift on and then calls Refresh.
// Refresh also works before SetScore, with shift 0 and no notes.
TransposeBar::TransposeBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("transposeBar"));
    shiftBox_ = new QComboBox(this);
    shiftBox_->setObjectName(QStringLiteral("shiftBox"));
    for (int s = -kLargestShift; s <= kLargestShift; ++s) {
        const QString name = s == 0  ? QStringLiteral("原调")
                             : s < 0 ? QStringLiteral("降%1个半音").arg(-s)
                                     : QStringLiteral("升%1个半音").arg(s);
        shiftBox_->addItem(name, s);
    }
    // Items run from -kLargestShift upwards, so a shift's index is shift + kLargestShift, and this
    // index is shift 0. Refresh relies on the same order.
    shiftBox_->setCurrentIndex(kLargestShift);
    fit_ = new QPushButton(QStringLiteral("适合我的音域"), this);
    fit_->setObjectName(QStringLiteral("fitButton"));
    fit_->setAutoDefault(false);
    rangeTest_ = new QPushButton(QStringLiteral("音域测试..."), this);
    rangeTest_->setObjectName(QStringLiteral("viewRangeTestButton"));
    rangeTest_->setAutoDefault(false);
    line_ = new QLabel(this);
    line_->setObjectName(QStringLiteral("rangeLine"));
    line_->setTextFormat(Qt::PlainText);
    line_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(QStringLiteral("移调："), this));
    row->addWidget(shiftBox_);
    row->addWidget(fit_);
    row->addSpacing(8);
    row->addWidget(line_, 1);
    row->addWidget(rangeTest_);

    // activated fires only for the user's choice, so the setCurrentIndex in Refresh does not call
    // Apply again.
    connect(shiftBox_, &QComboBox::activated, this,
            [this](int index) { Apply(shiftBox_->itemData(index).toInt()); });
    connect(fit_, &QPushButton::clicked, this, [this] {
        const std::optional<SavedVoiceRange> range = LoadVoiceRange();
        if (!range || !notes_) return;
        Apply(BestShift(notes_(), range->lowKey, range->highKey).shift);
    });
    connect(rangeTest_, &QPushButton::clicked, this, [this] {
        if (runRangeTest_) runRangeTest_();
        // Picks up a range that the runner saved before it returned.
        Refresh();
    });
    Refresh();
}

void TransposeBar::SetScore(NotesOfScore notes, ShiftInUse current, ApplyShift apply) {
    notes_ = std::move(notes);
    current_ = std::move(current);
    apply_ = std::move(apply);
    Refresh();
}

void TransposeBar::SetRangeTestRunner(std::function<void()> run) { runRangeTest_ = std::move(run); }

void TransposeBar::Apply(int semitones) {
    if (apply_) apply_(semitones);
    // Reads the shift back through current_, so the box shows what is really in use even if the
    // callback did not take the requested one.
    Refresh();
}

void TransposeBar::Refresh() {
    const int shift = current_ ? current_() : 0;
    shiftBox_->setCurrentIndex(shift + kLargestShift);
    const std::optional<SavedVoiceRange> range = LoadVoiceRange();
    fit_->setEnabled(range.has_value() && notes_);
    if (!range) {
        line_->setText(QString::fromUtf8(kNoRangeYet));
        return;
    }
    const std::vector<TargetNote> notes = notes_ ? notes_() : std::vector<TargetNote>{};
    if (notes.empty()) {
        line_->clear();
        return;
    }
    // As written, a score out of the range is pointed out; transposed, what the shift leaves out.
    if (shift == 0) {
        // An empty sentence means nothing lies outside; the general sentence below is then shown
        // for shift 0 too.
        const std::string outside = OutOfRangeSentence(notes, range->lowKey, range->highKey);
        if (!outside.empty()) {
            line_->setText(QString::fromStdString(outside));
            return;
        }
    }
    line_->setText(QString::fromStdString(ShiftSentence(FitOf(notes, shift, range->lowKey, range->highKey))));
}

}  // namespace lirvane
