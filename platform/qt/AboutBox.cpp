// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/AboutBox.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>

#include "platform/qt/DialogUnits.h"
#include "platform/qt/Fonts.h"

namespace platform {

// Builds a fixed-size modal box with an icon, two text lines and an OK button, and adds context
// menu entries that run a command callback. The constructor sets the font first, because the pixel
// rectangles of the box and its children are derived from that font's base units. The menu helper
// is independent of the box; its caller supplies what the command does.
AboutBox::AboutBox(QWidget* parent, const QString& caption, const QIcon& icon, const QString& line1,
                   const QString& line2, const AboutBoxLayout& layout)
    : QDialog(parent) {
    setWindowTitle(caption);
    setModal(true);
    QFont font = DialogFont(9);
    setFont(font);
    DialogBaseUnits units = BaseUnitsFor(font);
    QRect box = DuToPixels(units, 0, 0, layout.width, layout.height);
    // The children have absolute positions and no layout manager, so the size is fixed.
    setFixedSize(box.size());

    auto* iconLabel = new QLabel(this);
    QRect iconRect = DuToPixels(units, layout.icon.x(), layout.icon.y(), layout.icon.width(),
                                layout.icon.height());
    iconLabel->setGeometry(iconRect);
    // Sharp on high-density screens: the pixmap at the screen's pixel ratio.
    iconLabel->setPixmap(icon.pixmap(iconRect.size(), devicePixelRatioF()));

    line1_ = new QLabel(line1, this);
    // Plain text shows characters such as "<" literally instead of as markup.
    line1_->setTextFormat(Qt::PlainText);
    line1_->setGeometry(DuToPixels(units, layout.line1.x(), layout.line1.y(), layout.line1.width(),
                                   layout.line1.height()));
    // The fit reads the label's font, inherited from the dialog, and its height, so both must be
    // set by now.
    FitLabelInkToEmBox(line1_);
    line2_ = new QLabel(line2, this);
    line2_->setTextFormat(Qt::PlainText);
    line2_->setGeometry(DuToPixels(units, layout.line2.x(), layout.line2.y(), layout.line2.width(),
                                   layout.line2.height()));
    FitLabelInkToEmBox(line2_);

    ok_ = new QPushButton(QStringLiteral("确定"), this);
    ok_->setObjectName(QStringLiteral("1"));
    ok_->setGeometry(DuToPixels(units, layout.okButton.x(), layout.okButton.y(),
                                layout.okButton.width(), layout.okButton.height()));
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
}

QAction* AddSystemMenuEntry(QWidget* window, const QString& text, int commandId,
                            std::function<void(int)> onCommand) {
    auto* separator = new QAction(window);
    separator->setSeparator(true);
    auto* entry = new QAction(text, window);
    entry->setData(commandId);
    // The window is the context object, so the connection ends with it.
    QObject::connect(entry, &QAction::triggered, window,
                     [onCommand = std::move(onCommand), commandId] { onCommand(commandId); });
    window->addAction(separator);
    window->addAction(entry);
    // This policy builds the menu from the window's own action list, so actions added elsewhere
    // appear in it too.
    window->setContextMenuPolicy(Qt::ActionsContextMenu);
    return entry;
}

}  // namespace platform
