// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of the windows as a user sees them: each window (or the trainer's
// save dialog) is shown on the display the program runs on, then the whole
// screen is grabbed into a PNG. Sound and MIDI are recording fakes, so nothing
// sounds and no device box interrupts.
//
//   window_shots trainer|tonelab|save-dialog|settings|settings-loading|trainer-about|tonelab-about|
//                save-prompt|save-dialog-detail|listening-no-microphone|listening-numbered|
//                listening-letters|range-test-singing|range-test-result|listening-transposed OUT.png
// ("settings-loading": "设置" while a soundfont chosen in it loads; "save-prompt": Escape with
// the typed score; "save-dialog-detail": the save dialog's detail view of a folder of scores;
// "listening-*": "听音反馈" while the trainer plays, without a microphone, or with a singer and
// the rows named in numbered notation or by note names; "range-test-*": "音域测试" opened from the
// view while a baritone sings its second step, and its result; "listening-transposed": a score
// above the saved range A2 – F4 after "适合我的音域")
#include <QApplication>
#include <array>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <cmath>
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
#include "platform/fake/FakeMicrophone.h"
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
#include "trainer/practice/ListeningSettings.h"
#include "trainer/app/ListeningView.h"
#include "trainer/app/SettingsDialog.h"
#include "trainer/app/TransposeBar.h"
#include "trainer/app/VoiceRangeDialog.h"
#include "trainer/practice/VoiceRangeSettings.h"
#include "tools/synthetic-singer/SyntheticSinger.h"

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
    platform::PreferChineseSystemLocale();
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
    // A singer for the view: C major's do-re-mi-sol, a quarter tone sharp on re.
    platform::FakeMicrophone microphone;
    std::unique_ptr<platform::ScopedMicrophone> scopedMicrophone;
    const bool rangeTest = what.rfind("range-test-", 0) == 0;
    const bool transposed = what == "listening-transposed";
    const bool listening = what.rfind("listening-", 0) == 0 || rangeTest;
    if (rangeTest) {
        // The three steps as a baritone sings them (A2 – F4): each hold 2 s in a step of 3 s,
        // then the glide.
        const std::vector<TargetNote> notes = RangeTestNotes(45, 65, 2000, 3000);
        SingerOptions singer = SteadySinger(3);
        singer.quietTail = false;
        SaveListeningViewShown(true);
        microphone.Feed(SingTargets(notes, singer).samples);
        scopedMicrophone = std::make_unique<platform::ScopedMicrophone>(microphone);
    } else if (transposed) {
        SaveListeningViewShown(true);
        SaveListeningNumberedNames(true);
        SaveVoiceRange({45, 65});
        // The learner sings the shifted tune (G3 B3 D4 G4) along the playing, which starts with
        // "演奏全部" (a beat is 500 ms), a little late.
        std::vector<TargetNote> notes;
        for (int n = 0; n < 4; ++n) notes.push_back({0, std::array{55, 59, 62, 67}[n], 500 * n + 60, 500 * n + 480});
        SingerOptions singer;
        singer.seed = 5;
        singer.skipChance = 0.0;
        singer.octaveLowChance = 0.0;
        microphone.Feed(SingTargets(notes, singer).samples);
        scopedMicrophone = std::make_unique<platform::ScopedMicrophone>(microphone);
    } else if (listening) {
        SaveListeningViewShown(true);
        SaveListeningNumberedNames(what != "listening-letters");
        if (what == "listening-no-microphone") {
            // As SDL says it on a machine whose audio driver is set to one that is missing.
            microphone.FailOpen(
                "无法打开录音设备“系统默认的麦克风”：Audio subsystem is not initialized; audio "
                "target 'nosuchdriver' not available");
            scopedMicrophone = std::make_unique<platform::ScopedMicrophone>(microphone);
        } else {
            std::vector<float> voice;
            for (const double semitones : {5.0, 7.5, 9.0, 12.0, 5.0, 7.0, 9.0, 12.0}) {
                const double hz = 261.63 * std::pow(2.0, semitones / 12.0);
                for (int i = 0; i < 22050; ++i) {
                    voice.push_back(static_cast<float>(0.3 * std::sin(2 * M_PI * hz * i / 44100.0)));
                }
            }
            microphone.Feed(std::move(voice));
            scopedMicrophone = std::make_unique<platform::ScopedMicrophone>(microphone);
        }
    }
    QTemporaryDir scores;
    lirvane::LirvaneWindow window;
    window.InitDialog();
    window.ShowEditText(transposed  ? std::string{"do=G,1,1,1,3,1,5,1,10"}
                        : listening ? std::string{"do=F,s=120,0.1,1,0.1,2,0.1,3,0.1,5,0.1,1,0.1,2,0.1,3,0.1,5"}
                                    : std::string{kScore});
    QTimer::singleShot(300, [&] {
        if (songShot) {
            // The converted song in the box and the message of what was approximated.
            static SongFileAnswer answer{argv[3]};
            platform::InstallDialogs(&answer);
            GrabLater(out, [&] {
                closeModal();
                window.done(QDialog::Rejected);
            });
            qobject_cast<QPushButton*>(window.Control(1008))->click();
        } else if (rangeTest) {
            // Virtual time runs with real time; the learner presses "开始", then "下一步" after
            // each step ("完成" after the glide).
            static QTimer ticker;
            QObject::connect(&ticker, &QTimer::timeout, [&] {
                clock.Set(clock.NowMs() + 16);
                microphone.Pump();
            });
            const auto test = [] {
                return dynamic_cast<lirvane::VoiceRangeDialog*>(QApplication::activeModalWidget());
            };
            QTimer::singleShot(200, [&, test] {
                if (!test()) return;
                test()->StartButton()->click();
                ticker.start(16);
                QTimer::singleShot(3000, [&, test] {
                    if (test()) test()->NextButton()->click();
                    if (what == "range-test-singing") {
                        QTimer::singleShot(1000, [&] {
                            GrabLater(out, [&] {
                                ticker.stop();
                                closeModal();
                                window.done(QDialog::Rejected);
                            });
                        });
                        return;
                    }
                    QTimer::singleShot(3000, [&, test] {
                        if (test()) test()->NextButton()->click();
                        QTimer::singleShot(3200, [&, test] {
                            if (test()) test()->NextButton()->click();  // "完成"
                            GrabLater(out, [&] {
                                ticker.stop();
                                closeModal();
                                window.done(QDialog::Rejected);
                            });
                        });
                    });
                });
            });
            window.ListeningViewWidget()->Transpose()->RangeTestButton()->click();
        } else if (transposed) {
            qobject_cast<QPushButton*>(window.Control(1006))->click();  // "装入"
            window.ListeningViewWidget()->Transpose()->FitButton()->click();
            qobject_cast<QPushButton*>(window.Control(1004))->click();  // "演奏全部", shifted
            static QTimer ticker;
            QObject::connect(&ticker, &QTimer::timeout, [&] {
                clock.Set(clock.NowMs() + 16);
                microphone.Pump();
            });
            ticker.start(16);
            QTimer::singleShot(1100, [&] {  // the grab comes in the last note
                GrabLater(out, [&] {
                    ticker.stop();
                    window.done(QDialog::Rejected);
                });
            });
        } else if (listening) {
            qobject_cast<QPushButton*>(window.Control(1006))->click();  // "装入" plays it
            // The fake clock stands still: move it on with real time while the view runs.
            static QTimer ticker;
            QObject::connect(&ticker, &QTimer::timeout, [&] {
                clock.Set(clock.NowMs() + 16);
                microphone.Pump();
            });
            ticker.start(16);
            QTimer::singleShot(1400, [&] {
                GrabLater(out, [&] {
                    ticker.stop();
                    window.done(QDialog::Rejected);
                });
            });
        } else if (what == "save-prompt") {
            GrabLater(out, [&] {
                closeModal();
                window.done(QDialog::Rejected);
            });
            window.close();  // as the close box or Escape: the typed score is offered for saving
        } else if (what == "save-dialog-detail") {
            for (const char* name : {"小星星.txt", "欢乐颂 — 第一段.txt", "练习一.txt"}) {
                QFile file(QDir(scores.path()).filePath(QString::fromUtf8(name)));
                if (file.open(QIODevice::WriteOnly)) file.write(QByteArray(217, '1'));
            }
            QTimer::singleShot(100, [&] {
                if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                    dialog->setViewMode(QFileDialog::Detail);
                    dialog->setDirectory(scores.path());
                }
            });
            GrabLater(out, [&] {
                closeModal();
                window.done(QDialog::Rejected);
            });
            qobject_cast<QPushButton*>(window.Control(1007))->click();
        } else if (what == "save-dialog" || what == "open-dialog") {
            GrabLater(out, [&] {
                closeModal();
                window.done(QDialog::Rejected);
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
                window.done(QDialog::Rejected);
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
                window.done(QDialog::Rejected);
            });
            window.OnSysCommand(16);
        } else {
            GrabLater(out, [&] { window.done(QDialog::Rejected); });
        }
    });
    window.exec();
    return 0;
}
