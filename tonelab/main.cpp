// SPDX-License-Identifier: GPL-3.0-or-later
// Tonvale, the tone lab: the program start.
#include "platform/ProgramOptions.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/Translations.h"
#include "platform/sound/SoundIdentity.h"
#include "tonelab/TonvaleApp.h"
#include "tonelab/TonvaleDlg.h"

int main(int argc, char** argv) {
    // --help and --version need no display: answered before the application object exists.
    if (const auto status = platform::HandleWindowOptions(
            argc, argv,
            {"tonvale",
             "Tonvale, the tone lab: type one period of a waveform, hear it and see it."}))
        return *status;
    platform::SetSoundIdentity("乐音试验程序", "tonvale");
    platform::SetStreamNames({.synth = {}, .prompt = {}, .listen = "试听声音"});
    platform::PreferChineseSystemLocale();
    // The font configuration and the window's icon are read while Qt starts (once the
    // environment is complete: a thread reading it while another adds a variable can crash).
    platform::StartReadingFontConfiguration();
    StartDecodingTonvaleIcon();
    CTonvaleApp app(argc, argv);
    return app.InitInstance();
}
