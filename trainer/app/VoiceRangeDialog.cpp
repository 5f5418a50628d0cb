// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/app/VoiceRangeDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "platform/Clock.h"
#include "platform/qt/Fonts.h"
#include "trainer/journal/JournalDatabase.h"
#include "trainer/listening/NoteName.h"
#include "trainer/practice/Transposition.h"
#include "trainer/practice/VoiceRangeSettings.h"

namespace lirvane {

namespace {

// Runs the voice range test in a dialog and draws its keyboard strip. Start creates a
// RangeTestRun, a timer polls it to show the pitch heard, and the next button moves it through its
// steps until OnFinish takes the result. A clear result is saved at once, a doubtful one waits for
// the save button, and any other outcome leaves the saved range alone. run_ is set only while a
// test is going on, and found_ carries the result from OnFinish to OnSave.
bool IsBlack(int key) {
    const int n = key % 12;
    return n == 1 || n == 3 || n == 6 || n == 8 || n == 10;
}

}  // namespace

KeyboardStrip::KeyboardStrip(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(56);
}

QSize KeyboardStrip::sizeHint() const { return {560, 64}; }

void KeyboardStrip::SetRange(std::optional<std::pair<int, int>> keys) {
    range_ = keys;
    update();
}

void KeyboardStrip::SetVoice(std::optional<double> midi) {
    // Poll calls this on every timer tick, so an unchanged pitch or continued silence causes no
    // repaint.
    if (voice_ == midi) return;
    voice_ = midi;
    update();
}

void KeyboardStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    const int keys = kHighestKey - kLowestKey + 1;
    // The pixel taken off leaves room for the right border of the last column. At width 560 the 49
    // keys are 559 / 49, about 11.4 pixels wide.
    const double w = static_cast<double>(width() - 1) / keys;  // every key a column of its own
    const int h = height() - 14;
    // Both ends of the range belong to it.
    const auto inRange = [this](int key) { return range_ && key >= range_->first && key <= range_->second; };
    for (int key = kLowestKey; key <= kHighestKey; ++key) {
        const QRectF r((key - kLowestKey) * w, 0, w, h);
        QColor fill = IsBlack(key) ? QColor(60, 60, 60) : QColor(250, 250, 250);
        // Black keys get a darker green, so they can still be told apart within the range.
        if (inRange(key)) fill = IsBlack(key) ? QColor(40, 110, 60) : QColor(170, 225, 180);
        p.fillRect(r, fill);
        p.setPen(QColor(150, 150, 150));
        p.drawRect(r);
        if (key % 12 == 0) {  // the Cs named under the strip
            p.setPen(Qt::black);
            // Kept inside the strip: C2's name would lose its first letter at the left edge.
            QRectF name(r.left() - 10, h, w + 20, 14);
            if (name.left() < 0) name.moveLeft(0);
            if (name.right() > width()) name.moveRight(width());
            p.drawText(name, Qt::AlignHCenter | Qt::AlignTop, QString::fromStdString(NoteName(key)));
        }
    }
    // Half a key is allowed at either end because each column is centred on its key's pitch: 35.5
    // falls on the strip's left edge and 84.5 on its right. A pitch further out draws no line.
    if (voice_ && *voice_ >= kLowestKey - 0.5 && *voice_ <= kHighestKey + 0.5) {
        // The 0.5 puts an exact pitch in the middle of its column: 60.0 gives 24.5 columns from
        // the left, the centre of key 60.
        const double x = (*voice_ - kLowestKey + 0.5) * w;
        p.setPen(QPen(QColor(200, 30, 30), 3));
        p.drawLine(QPointF(x, 0), QPointF(x, h));
    }
}

VoiceRangeDialog::VoiceRangeDialog(QWidget* parent, std::string microphone)
    : QDialog(parent), microphone_{std::move(microphone)} {
    setWindowTitle(QString::fromUtf8(kRangeTestCaption));
    // Set before the labels' minimum heights below, which are measured with this font.
    setFont(platform::DialogFont(9));
    prompt_ = new QLabel(QStringLiteral("按“开始”，然后照着提示唱。"), this);
    prompt_->setWordWrap(true);
    heard_ = new QLabel(this);
    result_ = new QLabel(this);
    result_->setWordWrap(true);
    // Room for two lines from the start: a longer result must not squeeze the window.
    for (QLabel* label : {prompt_, result_}) label->setMinimumHeight(2 * fontMetrics().lineSpacing() + 4);
    heard_->setMinimumHeight(fontMetrics().lineSpacing() + 4);
    strip_ = new KeyboardStrip(this);
    start_ = new QPushButton(QStringLiteral("开始"), this);
    next_ = new QPushButton(QStringLiteral("下一步"), this);
    save_ = new QPushButton(QStringLiteral("保存"), this);
    close_ = new QPushButton(QStringLiteral("关闭"), this);
    next_->setEnabled(false);
    save_->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {start_, next_, save_}) buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt_);
    layout->addWidget(strip_);
    layout->addWidget(heard_);
    layout->addWidget(result_);
    layout->addLayout(buttons);
    connect(start_, &QPushButton::clicked, this, [this] { OnStart(); });
    connect(next_, &QPushButton::clicked, this, [this] { OnNext(); });
    connect(save_, &QPushButton::clicked, this, [this] { OnSave(); });
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    timer_ = new QTimer(this);
    timer_->setInterval(50);
    connect(timer_, &QTimer::timeout, this, [this] { Poll(); });
    ShowSaved();
}

VoiceRangeDialog::~VoiceRangeDialog() = default;

void VoiceRangeDialog::ShowSaved() {
    if (const std::optional<SavedVoiceRange> saved = LoadVoiceRange()) {
        result_->setText(QString::fromStdString("现在的音域：" + RangeName(saved->lowKey, saved->highKey)));
        strip_->SetRange(std::pair{saved->lowKey, saved->highKey});
    } else {
        result_->setText(QString::fromUtf8(kNoRangeYet));
    }
}

void VoiceRangeDialog::OnStart() {
    // On a restart this assignment destroys the previous run before the new one is started.
    run_ = std::make_unique<RangeTestRun>([] { return platform::ClockMs(); });
    std::string error;
    if (!run_->Start(microphone_, error)) {
        // Poll and OnNext take a non-null run_ to mean a running test, so one that failed to start
        // must not stay.
        run_.reset();
        result_->setText(QString::fromStdString(error));
        return;
    }
    // A doubtful result not yet saved is given up when a new test starts.
    save_->setEnabled(false);
    next_->setEnabled(true);
    next_->setText(QStringLiteral("下一步"));
    start_->setText(QStringLiteral("重新开始"));
    prompt_->setText(QString::fromUtf8(RangeStepPrompt(0)));
    result_->clear();
    strip_->SetRange(std::nullopt);  // the old range is not what is being sung
    timer_->start();
}

void VoiceRangeDialog::OnNext() {
    if (!run_) return;
    // The glide is the last step, so pressing the button during it ends the test instead of
    // advancing.
    if (run_->CurrentStep() == RangeTestRun::Step::Glide) {
        OnFinish();
        return;
    }
    run_->NextStep();
    // Checked after the advance: prompt 0 was shown by OnStart, 2 belongs to the glide, and 1 to
    // the step between.
    const bool last = run_->CurrentStep() == RangeTestRun::Step::Glide;
    prompt_->setText(QString::fromUtf8(RangeStepPrompt(last ? 2 : 1)));
    if (last) next_->setText(QStringLiteral("完成"));
}

void VoiceRangeDialog::Poll() {
    if (!run_) return;
    const std::optional<double> midi = run_->Update();
    strip_->SetVoice(midi);
    // Rounded to the nearest key for the name, so 59.6 is shown as key 60, while the strip gets
    // the unrounded pitch.
    heard_->setText(midi ? QString::fromStdString("听到：" + NoteName(static_cast<int>(std::lround(*midi))))
                         : QString());
}

void VoiceRangeDialog::OnFinish() {
    timer_->stop();
    // The result has to be taken before the run is destroyed.
    found_ = run_->Finish();
    run_.reset();
    next_->setEnabled(false);
    next_->setText(QStringLiteral("下一步"));
    strip_->SetVoice(std::nullopt);
    heard_->clear();
    prompt_->setText(QStringLiteral("按“重新开始”可以再测一次。"));
    result_->setText(QString::fromStdString(RangeResultSentence(found_)));
    // Without a found range the save button stays disabled, so the keys in found_ cannot reach
    // OnSave.
    if (found_.outcome != VoiceRangeOutcome::Found) return;
    strip_->SetRange(std::pair{found_.lowKey, found_.highKey});
    // A doubtful range is kept only when the learner says so.
    if (found_.doubtful) {
        save_->setEnabled(true);
    } else {
        OnSave();
    }
}

// Reached directly from OnFinish for a clear range, or from the save button for a doubtful one.
// The settings and kept_ are updated before the listener is told.
void VoiceRangeDialog::OnSave() {
    SaveVoiceRange({found_.lowKey, found_.highKey});
    kept_ = std::pair{found_.lowKey, found_.highKey};
    if (keptListener_) {
        keptListener_(JournalRange{.testedAt = JournalNow(), .low = found_.lowKey, .high = found_.highKey,
                                   .doubtful = found_.doubtful, .microphone = microphone_});
    }
    // Keeps the same result from being saved and reported twice.
    save_->setEnabled(false);
    // After a clear range the sentence from OnFinish stays; only a doubtful one needs a new text
    // to confirm that it was kept.
    if (found_.doubtful) {
        result_->setText(QString::fromStdString("已保存。你的音域：" + RangeName(found_.lowKey, found_.highKey)));
    }
}

}  // namespace lirvane
