// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/QtDialogs.h"

#include <algorithm>

#include <QAbstractButton>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTreeView>
#include <QMessageBox>
#include <QStringList>

namespace platform {

// Shows the program's message boxes and file choices as modal Qt dialogs and turns the answers
// back into the program's own codes and UTF-8 strings. Both QtDialogs methods build their dialog
// on the stack, so nothing is kept between calls. FileDialog passes the filter string through
// QtNameFilters and has FitDetailColumns prepare the detail view before it runs the dialog. A
// cancelled file dialog gives an empty optional.
QStringList QtNameFilters(const std::string& filter) {
    QStringList parts = QString::fromUtf8(filter).split(QLatin1Char('|'));
    QStringList result;
    // Descriptions and patterns alternate. "文本|*.txt;*.md||" splits into four parts: the first
    // pair becomes "文本 (*.txt *.md)", the second has an empty description and ends the loop. A
    // last part without a partner is ignored.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        const QString pattern = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        if (description.isEmpty()) break;  // the closing "||"
        // Qt reads the patterns from the trailing parentheses of the entry.
        if (description.endsWith(QLatin1Char('(') + pattern + QLatin1Char(')')))
            result << description;
        else
            result << description + QStringLiteral(" (") + pattern + QLatin1Char(')');
    }
    return result;
}

void FitDetailColumns(QFileDialog& dialog) {
    // The detail view's columns fit what they show ("217 字节", "纯文本文档", a date) once the
    // folder is read, instead of cutting it off; the dialog is wide enough for them.
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* model = dialog.findChild<QFileSystemModel*>();
    // Without both widgets there is nothing to fit, and the dialog keeps its size.
    if (!tree || !model) return;
    // The tree is the connection's context object, so the connection ends with it and the captured
    // pointer is not used afterwards.
    QObject::connect(model, &QFileSystemModel::directoryLoaded, tree, [tree] {
        for (int column = 0; column < tree->header()->count(); ++column) {
            tree->resizeColumnToContents(column);
        }
    });
    // Only ever enlarges: 640 by 480 becomes 760 by 480.
    dialog.resize(std::max(dialog.width(), 760), std::max(dialog.height(), 460));
}

int QtDialogs::MessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                          uint32_t type) {
    QMessageBox box(owner);
    box.setWindowTitle(QString::fromUtf8(caption));
    box.setText(QString::fromUtf8(text));
    box.setTextFormat(Qt::PlainText);
    // The type packs two choices: bits 4 to 7 pick the icon, the low four bits the buttons.
    switch (type & 0xF0) {
        case kMbIconStop: box.setIcon(QMessageBox::Critical); break;
        case kMbIconQuestion: box.setIcon(QMessageBox::Question); break;
        case kMbIconExclamation: box.setIcon(QMessageBox::Warning); break;
        case kMbIconInformation: box.setIcon(QMessageBox::Information); break;
        default: box.setIcon(QMessageBox::NoIcon); break;
    }
    if ((type & 0x0F) == kMbSaveDiscardCancel) {
        box.setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        box.button(QMessageBox::Save)->setText(QStringLiteral("保存"));
        box.button(QMessageBox::Discard)->setText(QStringLiteral("不保存"));
        box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
        box.setDefaultButton(QMessageBox::Save);
        box.setEscapeButton(QMessageBox::Cancel);
        // Escape and closing the window count as Cancel, which falls to the default case.
        switch (box.exec()) {
            case QMessageBox::Save: return kIdYes;
            case QMessageBox::Discard: return kIdNo;
            default: return kIdCancel;
        }
    }
    if ((type & 0x0F) == kMbYesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
        box.button(QMessageBox::No)->setText(QStringLiteral("否"));
        // What cannot be undone is not the default.
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? kIdYes : kIdNo;
    }
    // Other button values get a single OK, so the result of exec needs no look.
    box.setStandardButtons(QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.exec();
    return kIdOk;
}

std::optional<std::string> QtDialogs::FileDialog(QWidget* owner, const FileDialogRequest& request) {
    QFileDialog dialog(owner);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters(QtNameFilters(request.filter));
    dialog.setDefaultSuffix(QString::fromUtf8(request.defaultExtension));
    // The option is a negative: Qt asks before overwriting only when saving with
    // kOfnOverwritePrompt set.
    dialog.setOption(QFileDialog::DontConfirmOverwrite,
                     !(request.save && (request.flags & kOfnOverwritePrompt)));
    // Must come before exec, which does not return until the dialog is closed.
    FitDetailColumns(dialog);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return files.first().toStdString();
}

}  // namespace platform
