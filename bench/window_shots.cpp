// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of the windows as a user sees them: each window (or the trainer's
// save dialog) is shown on the display the program runs on, then the whole
// screen is grabbed into a PNG. Sound and MIDI are recording fakes, so nothing
// sounds and no device box interrupts.
//
//   window_shots trainer|tonelab|save-dialog|settings|settings-loading|trainer-about|tonelab-about OUT.png
// ("settings-loading": "设置" while a soundfont chosen in it loads)
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeMidiPorts.h"
#include "platform/fake/FakeSynthSoundfont.h"
#include "platform/fake/RecordingMidiOut.h"
#include "platform/fake/RecordingSoundPlayback.h"
#include "platform/fake/RecordingWaveOut.h"
#include "platform/fake/ScopedInstall.h"
#include "platform/fake/ScriptedDialogs.h"
#include "platform/midi/ExternalPortsMidiOut.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/QtDialogs.h"
#include "platform/qt/Translations.h"
#include "tonelab/TonvaleDlg.h"
#include "trainer/app/LirvaneWindow.h"
#include "trainer/app/SettingsDialog.h"

namespace {

constexpr const char* kScore =
    "do=C s=96, 1,1,1,1,1,5,1,5,1,6,1,6,10,5 | 1,4,1,4,1,3,1,3,1,2,1,2,10,1\n"
    "/* 小星星 */ | 0.1,3,0.1,2,1,1,0,3,1,5 & 1,1,1,1";

// Grabs the screen once the window system has drawn, then calls done().
void GrabLater(const QString& out, std::function<void()> done) {
    QTimer::singleShot(800, [out, done] {
        QScreen* screen = QGuiApplication::primaryScreen();
        const bool saved = screen->grabWindow(0).save(out);
        std::fprintf(stderr, "%s: screen %dx%d, scale %.2f\n", saved ? "saved" : "NOT saved",
                     screen->geometry().width(), screen->geometry().height(),
                     screen->devicePixelRatio());
        done();
    });
}

// Real message boxes, and a file dialog that answers with a song file: what "读入文件" shows
// after converting a song.
class SongFileAnswer final : public platform::DialogBackend {
  public:
    explicit SongFileAnswer(std::string path) : path_(std::move(path)) {}
    int MessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                   uint32_t type) override {
        return real_.MessageBox(owner, text, caption, type);
    }
    std::optional<std::string> FileDialog(QWidget*, const platform::FileDialogRequest&) override {
        return path_;
    }

  private:
    platform::QtDialogs real_;
    std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
    const bool songShot = argc == 4 && std::strcmp(argv[1], "import-song") == 0;
    if (argc != 3 && !songShot) {
        std::fprintf(stderr,
                     "usage: %s trainer|tonelab|save-dialog|open-dialog|settings|settings-loading|"
                     "trainer-about|tonelab-about OUT.png\n"
                     "       %s import-song OUT.png SONG\n",
                     argv[0], argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    platform::InstallChineseFontSubstitutions();
    platform::InstallQtChineseTranslations();
    platform::QtDialogs dialogs;
    platform::ScopedDialogs scopedDialogs{dialogs};
    platform::FakeClock clock;
    platform::RecordingMidiOut midi{1};
    platform::RecordingSoundPlayback sounds{&clock, 0};
    platform::RecordingWaveOut wave;
    platform::ScopedClock scopedClock{clock};
    // Two example external ports behind the built-in device, as "设置" would list them.
    platform::FakeMidiPorts ports{
        {"ALSA: Digital Piano:Digital Piano MIDI 1 20:0", "JACK: fluidsynth-midi:midi_00"}};
    platform::ExternalPortsMidiOut external{midi, ports};
    platform::ScopedMidiOut scopedMidi{external};
    platform::ScopedSoundPlayback scopedSounds{sounds};
    platform::ScopedWaveOut scopedWave{wave};
    platform::FakeSynthSoundfont soundfonts;
    soundfonts.AddFile("/home/user/音色/Grand Piano.sf2");
    platform::ScopedSynthSoundfont scopedSoundfonts{soundfonts};

    const std::string what = argv[1];
    const QString out = QString::fromLocal8Bit(argv[2]);
    const auto closeModal = [] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    };
    if (what == "tonelab" || what == "tonelab-about") {
        CTonvaleDlg dialog;
        dialog.OnInitDialog();
        QTimer::singleShot(300, [&] {
            qobject_cast<QPlainTextEdit*>(dialog.Control(CTonvaleDlg::kEditId))
                ->setPlainText(QStringLiteral("0 1"));
            qobject_cast<QPushButton*>(dialog.Control(CTonvaleDlg::kSingleWaveId))->click();
            if (what == "tonelab-about") {
                GrabLater(out, [&] {
                    closeModal();
                    dialog.close();
                });
                dialog.OnSysCommand(16);
            } else {
                GrabLater(out, [&] { dialog.close(); });
            }
        });
        dialog.exec();
        return 0;
    }
    lirvane::LirvaneWindow window;
    window.InitDialog();
    window.ShowEditText(kScore);
    QTimer::singleShot(300, [&] {
        if (songShot) {
            // The converted song in the box and the message of what was approximated.
            static SongFileAnswer answer{argv[3]};
            platform::InstallDialogs(&answer);
            GrabLater(out, [&] {
                closeModal();
                window.close();
            });
            qobject_cast<QPushButton*>(window.Control(1008))->click();
        } else if (what == "save-dialog" || what == "open-dialog") {
            GrabLater(out, [&] {
                closeModal();
                window.close();
            });
            qobject_cast<QPushButton*>(window.Control(what == "save-dialog" ? 1007 : 1008))->click();
        } else if (what == "settings" || what == "settings-loading") {
            if (what == "settings-loading") {
                // The file dialog answers by script; the load waits until the grab.
                static platform::ScriptedDialogs scripted;
                scripted.AnswerNextFileDialog("/home/user/音色/Grand Piano.sf2");
                platform::InstallDialogs(&scripted);
                soundfonts.HoldLoads();
            }
            GrabLater(out, [&] {
                soundfonts.ReleaseLoads();
                closeModal();
                window.close();
            });
            if (what == "settings-loading") {
                QTimer::singleShot(100, [] {
                    auto* dialog =
                        dynamic_cast<lirvane::SettingsDialog*>(QApplication::activeModalWidget());
                    if (dialog) dialog->SoundfontFileButton()->click();
                });
            }
            window.OnSettings();
        } else if (what == "trainer-about") {
            GrabLater(out, [&] {
                closeModal();
                window.close();
            });
            window.OnSysCommand(16);
        } else {
            GrabLater(out, [&] { window.close(); });
        }
    });
    window.exec();
    return 0;
}
