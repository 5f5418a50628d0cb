// SPDX-License-Identifier: GPL-3.0-or-later
#include "tonelab/TonvaleApp.h"

#include "platform/Dialogs.h"
#include "platform/qt/DesktopIdentity.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/Translations.h"
#include "platform/sound/WaveBackends.h"
#include "tonelab/TonvaleDlg.h"

CTonvaleApp::CTonvaleApp(int& argc, char** argv) : m_qtApp(argc, argv) {
    // Lets the desktop match the window with the installed menu entry and its icon.
    platform::SetDesktopIdentity(TONVALE_DESKTOP_ID);
}

int CTonvaleApp::InitInstance() {
    platform::InstallChineseFontSubstitutions();
    // Qt's file dialogs and standard buttons in Chinese, whatever the locale.
    platform::InstallQtChineseTranslations();
    platform::InstallDialogs(&m_dialogs);
    platform::InstallWaveBackends();
    {
        CTonvaleDlg dialog;
        dialog.OnInitDialog();
        dialog.exec();
    }  // the window goes before the services it used
    platform::UninstallWaveBackends();
    platform::InstallDialogs(nullptr);
    return 0;
}
