// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up baseline: a bare Qt 6 dialog with a Chinese label, started and
// shown by the same method as the programs (bench/lirvane-startup.sh).
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("空白对话框"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("请输入简谱，然后按“装入”。"), &dialog));
    dialog.resize(420, 200);
    dialog.show();
    return app.exec();
}
