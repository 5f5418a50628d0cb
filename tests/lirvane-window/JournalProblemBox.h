// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "trainer/app/LirvaneWindow.h"

// Waits until the window tells that the journal at `path` cannot be written, and checks that it
// is told once, in a message that does not hold the window; the message is closed afterwards.
inline void ExpectJournalUnwritableToldOnce(lirvane::LirvaneWindow& window, const QString& path) {
    QList<QMessageBox*> boxes;
    for (int i = 0; i < 500 && boxes.isEmpty(); ++i) {
        QTest::qWait(10);
        window.TellJournalProblems();
        boxes = window.findChildren<QMessageBox*>(QStringLiteral("journalProblem"));
    }
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_FALSE(boxes[0]->isModal());
    EXPECT_TRUE(boxes[0]->text().startsWith(QStringLiteral("无法写入练习记录文件“%1”").arg(path)))
        << boxes[0]->text().toStdString();
    QTest::qWait(200);
    window.TellJournalProblems();
    EXPECT_EQ(window.findChildren<QMessageBox*>(QStringLiteral("journalProblem")).size(), 1)
        << "told once";
    boxes[0]->close();
}

// A journal path no file can be made at: its folder is a plain file. Empty if that file could
// not be written.
inline QString UnwritableJournalPath(const QTemporaryDir& folder) {
    QFile notAFolder(folder.filePath(QStringLiteral("file")));
    if (!notAFolder.open(QIODevice::WriteOnly)) return {};
    notAFolder.close();
    return folder.filePath(QStringLiteral("file/journal.sqlite"));
}
