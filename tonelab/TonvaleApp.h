// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// CTonvaleApp: the tone lab's application object. It sets up the platform
// services, runs the one window modally, and the program ends with it.
#include <QApplication>

#include "platform/qt/QtDialogs.h"

class CTonvaleApp final {
  public:
    CTonvaleApp(int& argc, char** argv);
    // Runs the program; returns the process's exit status.
    int InitInstance();

  private:
    QApplication m_qtApp;
    platform::QtDialogs m_dialogs;
};
