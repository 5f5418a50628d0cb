// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/app/LirvaneWindowEditText.h"

#include <QPlainTextEdit>
#include <QString>
#include <QTextDocument>

namespace lirvane {

void ShowTextInBox(QPlainTextEdit& box, const std::string& utf8) {
    QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    box.setPlainText(text);
}

std::string TextFromBox(const QPlainTextEdit& box) {
    // The raw text keeps no-break spaces as they are; only the line breaks
    // (paragraph ends, and the line separator that Shift+Enter types) become LF.
    QString text = box.document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text.toStdString();
}

}  // namespace lirvane
