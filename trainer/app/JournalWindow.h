// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "练习记录": the learner's progress read from the practice journal. A score is chosen (those
// practised, newest first), then a phrase; a chart shows the best and the mean score of each
// day, a strip the phrase's notes coloured by how often each was sung in tune, and a table the
// last playings.
#include <QDialog>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "trainer/journal/JournalDatabase.h"
#include "trainer/journal/JournalWriter.h"

class QComboBox;
class QLabel;
class QTableWidget;

namespace lirvane {

inline constexpr const char* kJournalCaption = "练习记录";
inline constexpr const char* kJournalButtonText = "练习记录";

// Best and mean score per day.
class DailyChart final : public QWidget {
  public:
    explicit DailyChart(QWidget* parent);
    void SetDays(std::vector<JournalDay> days);
    const std::vector<JournalDay>& Days() const { return days_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    std::vector<JournalDay> days_;
};

// One cell per note: its colour from the share of playings sung within 50 cents, its median
// deviation written in it.
class NoteStrip final : public QWidget {
  public:
    explicit NoteStrip(QWidget* parent);
    void SetNotes(std::vector<JournalNoteFigure> notes);
    const std::vector<JournalNoteFigure>& Notes() const { return notes_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    std::vector<JournalNoteFigure> notes_;
};

class JournalWindow final : public QDialog {
  public:
    // Reads the journal at `path` (read only).
    JournalWindow(QWidget* parent, const QString& path);
    ~JournalWindow() override;

    QComboBox* ScoreBox() const { return scoreBox_; }
    QComboBox* PhraseBox() const { return phraseBox_; }
    DailyChart* Chart() const { return chart_; }
    NoteStrip* Strip() const { return strip_; }
    QTableWidget* Table() const { return table_; }
    // What is said instead of the figures (no journal yet, a file that cannot be read).
    QLabel* Status() const { return status_; }

    static constexpr int LastPlayingsShown = 20;

  private:
    void ShowScore(int index);
    void ShowPhrase(int index);

    std::unique_ptr<JournalDatabase> db_;
    std::vector<JournalScoreSummary> scores_;
    std::vector<std::optional<int>> phrases_;
    QComboBox* scoreBox_ = nullptr;
    QComboBox* phraseBox_ = nullptr;
    DailyChart* chart_ = nullptr;
    NoteStrip* strip_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* status_ = nullptr;
};

// What the window says about a journal problem: the file and the reason.
QString JournalProblemText(const JournalProblem& problem);
QString JournalReadProblemText(const QString& path, const JournalError& error);

}  // namespace lirvane
