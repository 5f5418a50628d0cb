// SPDX-License-Identifier: GPL-3.0-or-later
// Tonvale, the tone lab: the program start.
#include "platform/ProgramOptions.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/Translations.h"
#include "platform/sound/SoundIdentity.h"
#include "tonelab/TonvaleApp.h"

int main(int argc, char** argv) {
    // --help and --version need no display: answered before the application object exists.
    if (const auto status = platform::HandleWindowOptions(
            argc, argv,
            {"tonvale",
             "Tonvale, the tone lab: type one period of a waveform, hear it and see it."}))
        return *status;
    platform::SetSoundIdentity("乐音试验程序", "tonvale");
    platform::SetStreamNames({.synth = {}, .prompt = {}, .listen = "试听声音"});
    // The font configuration is read while Qt starts.
    platform::StartReadingFontConfiguration();
    platform::PreferChineseSystemLocale();
    CTonvaleApp app(argc, argv);
    return app.InitInstance();
}
