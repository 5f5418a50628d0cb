// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The programs' About boxes and the window's "system menu" entry that opens one.
// A title-bar menu does not belong to the program here, so the entry is offered
// as the window's context menu, keeping its text and command id.
#include <QDialog>
#include <QIcon>
#include <QRect>
#include <functional>

class QAction;
class QLabel;
class QPushButton;

namespace platform {

inline constexpr int kAboutCommandId = 16;

struct AboutBoxLayout {  // all in dialog units
    int width = 0, height = 0;
    QRect icon, line1, line2, okButton;
};

class AboutBox final : public QDialog {
public:
    AboutBox(QWidget* parent, const QString& caption, const QIcon& icon, const QString& line1,
             const QString& line2, const AboutBoxLayout& layout);
    QLabel* line1() const { return line1_; }
    QLabel* line2() const { return line2_; }
    QPushButton* okButton() const { return ok_; }

private:
    QLabel* line1_ = nullptr;
    QLabel* line2_ = nullptr;
    QPushButton* ok_ = nullptr;
};

// Appends a separator and an entry with the given text (command id kept in the
// action's data) to the window's context menu; triggering it calls onCommand(id).
QAction* AddSystemMenuEntry(QWidget* window, const QString& text, int commandId,
                            std::function<void(int)> onCommand);

}  // namespace platform
