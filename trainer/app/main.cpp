// SPDX-License-Identifier: GPL-3.0-or-later
// Lirvane, the singing trainer: the program start.
#include <QApplication>
#include <memory>
#include <utility>
#include <vector>
#include <string>

#include "platform/Dialogs.h"
#include "platform/ProgramOptions.h"
#include "platform/qt/DesktopIdentity.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/QtDialogs.h"
#include "platform/qt/Translations.h"
#include "platform/capture/SdlMicrophone.h"
#include "platform/midi/ScopedExternalPorts.h"
#include "platform/sound/BuiltinSynthMidiOut.h"
#include "platform/sound/CaptureDevices.h"
#include "platform/sound/SdlAudioSession.h"
#include "platform/sound/SoundBackends.h"
#include "platform/sound/SoundIdentity.h"
#include "platform/sound/Soundfonts.h"
#include "trainer/app/LirvaneWindow.h"
#include "trainer/app/SettingsDialog.h"
#include "trainer/app/SoundfontChoice.h"
#include "trainer/practice/TrainerSetupFromProgram.h"
#include "trainer/midi/MIDIOutException.h"
#include "trainer/notation/Score.h"

namespace {

// The help's lines about the files the trainer uses.
std::string FilesHelp(const char* argv0) {
    const std::string prompt = FindPromptSound(TrainerSetupFromProgram(argv0));
    return "Prompt sound: " + (prompt.empty() ? std::string{"none found"} : prompt) + "\n";
}

// The application object: sets up the platform services, then runs the one
// window modally; when it closes, the program ends.
class CLirvaneApp final {
  public:
    CLirvaneApp(int& argc, char** argv) : qtApp_(argc, argv), programPath_(argv[0]) {
        // Lets the desktop match the window with the installed menu entry and its icon.
        platform::SetDesktopIdentity(LIRVANE_DESKTOP_ID);
    }

    // Returns the process's exit status.
    int InitInstance() {
        platform::InstallChineseFontSubstitutions();
        // Qt's file dialogs and standard buttons in Chinese, whatever the locale.
        platform::InstallQtChineseTranslations();
        platform::InstallDialogs(&dialogs_);
        platform::InstallRealSoundBackends();
        platform::InstallRealMicrophone();
        // The compile writes its trace files beside the program as it was started.
        SetTraceFolder(TraceFolderFromProgramPath(programPath_.c_str()));

        int status = 0;
        {
            // External MIDI ports follow the built-in synthesizer in the device list.
            platform::ScopedExternalPorts externalPorts{"Lirvane"};
            std::unique_ptr<lirvane::LirvaneWindow> window;
            try {
                window = std::make_unique<lirvane::LirvaneWindow>(
                    TrainerSetupFromProgram(programPath_.c_str()));
            } catch (const midi::CMIDIOutEventFailure& failure) {
                platform::ShowMessageBox(nullptr, failure.what(), "Error", platform::kMbIconStop);
                status = 1;
            }
            if (window) {
                // SDL's audio and the soundfont load once the window has been painted (beside
                // Qt's start they slowed it); device 0's opening takes them over. The user's
                // soundfont comes first; should it be unusable, the default is what plays.
                window->SetOutputPreparation([] {
                    std::vector<std::string> soundfonts = platform::DefaultSoundfontCandidates();
                    if (const QString chosen = lirvane::LoadSetting(lirvane::kSoundfontKey);
                        !chosen.isEmpty()) {
                        soundfonts.insert(soundfonts.begin(), chosen.toStdString());
                    }
                    platform::PreloadBuiltinSynth(std::move(soundfonts));
                    platform::InitSdlAudioAhead();
                });
                window->SetMicrophoneLister([] {
                    QStringList names;
                    for (const std::string& name : platform::CaptureDeviceNames()) {
                        names << QString::fromStdString(name);
                    }
                    return names;
                });
                // Unless one was saved, the view's delay is the output's own latency.
                window->SetDefaultDelaySource([] { return platform::BuiltinOutputLatencyMs(); });
                // The window shows first; device 0 opens once it has been painted.
                window->InitDialog(lirvane::LirvaneWindow::OutputOpening::AfterFirstPaint);
                window->exec();
            }
        }  // the window (and with it the MIDI device) goes before the services it used
        platform::UninstallRealMicrophone();
        platform::UninstallRealSoundBackends();
        platform::InstallDialogs(nullptr);
        return status;
    }

  private:
    QApplication qtApp_;
    std::string programPath_;
    platform::QtDialogs dialogs_;
};

}  // namespace

int main(int argc, char** argv) {
    // --help and --version need no display: answered before the application object exists.
    if (const auto status = platform::HandleWindowOptions(
            argc, argv,
            {"lirvane", "Lirvane, the singing trainer: type a score and practise singing it.",
             FilesHelp(argv[0])}))
        return *status;
    // The environment is complete before any worker starts: a thread reading it while another
    // adds a variable can crash.
    platform::SetSoundIdentity("教歌软件", "lirvane");
    platform::SetStreamNames({"内置合成器", "提示音", "试听声音", "听音"});
    platform::PreferChineseSystemLocale();
    // The font configuration and the window's icon load while Qt starts.
    platform::StartReadingFontConfiguration();
    lirvane::StartDecodingLirvaneIcon();
    CLirvaneApp app(argc, argv);
    return app.InitInstance();
}
