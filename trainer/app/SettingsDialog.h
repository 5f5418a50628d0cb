// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The trainer's settings "设置": the MIDI output (the built-in synthesizer or an
// external port), the built-in synthesizer's soundfont, the instrument, and the
// microphone of the listening view. A choice is saved at once and, but for the
// microphone, takes effect at once; a soundfont only once it has loaded.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace lirvane {

class SoundfontChoice;

inline constexpr const char* kSettingsCaption = "设置";
inline constexpr const char* kSettingsButtonText = "设置...";
inline constexpr const char* kOutputPortKey = "midi/outputPort";
inline constexpr const char* kMicrophoneKey = "listening/microphone";
inline constexpr const char* kInstrumentKey = "synth/instrument";
inline constexpr const char* kKeepJournalKey = "journal/keep";
inline constexpr const char* kKeepJournalText = "保存练习记录";
inline constexpr const char* kClearJournalText = "清空练习记录…";
inline constexpr const char* kClearJournalQuestion =
    "要清空练习记录吗？所有乐谱的全部演奏记录都会删除，不能恢复。";

// Kept with QSettings, organisation and application "lirvane".
QString LoadSetting(const char* key);
void SaveSetting(const char* key, const QString& value);
// "保存练习记录": on unless switched off.
bool KeepJournalSetting();
// The saved instrument: one of the list's programs, piano for anything else.
int InstrumentFromSetting(const QString& value);

class SettingsDialog final : public QDialog {
  public:
    // Opens the chosen output (empty name: built-in) and returns why it could not, or "".
    using OutputChooser = std::function<QString(const QString& savedName)>;

    // `outputs`: the MIDI output devices now present, device 0 first; `inUse`:
    // the index of the one open now. `microphones`: capture device names.
    SettingsDialog(QWidget* parent, const QStringList& outputs, int inUse,
                   const QStringList& microphones, OutputChooser chooseOutput);

    QComboBox* OutputBox() const { return outputBox_; }
    QComboBox* MicrophoneBox() const { return microphoneBox_; }
    QComboBox* InstrumentBox() const { return instrumentBox_; }
    QLabel* SoundfontLabel() const { return soundfontLabel_; }
    QPushButton* SoundfontFileButton() const { return soundfontFile_; }
    QPushButton* SoundfontDefaultButton() const { return soundfontDefault_; }
    // Shown while a soundfont loads.
    QProgressBar* SoundfontProgress() const { return soundfontProgress_; }
    QLabel* SoundfontStatus() const { return soundfontStatus_; }
    // The soundfont's choice to show and change; without one its buttons stay disabled.
    void SetSoundfontChoice(SoundfontChoice* choice);
    // The instrument in use (a General MIDI program) and what to call when the user
    // picks another one (after it is saved).
    void SetInstrument(int program, std::function<void(int program)> choose);
    QPushButton* CloseButton() const { return close_; }
    // "保存练习记录" and "清空练习记录…": what to call when it is switched (after it is saved)
    // and when emptying is confirmed.
    void SetJournal(bool keep, std::function<void(bool)> switched, std::function<void()> clear);
    QCheckBox* KeepJournalBox() const { return keepJournal_; }
    QPushButton* ClearJournalButton() const { return clearJournal_; }
    // The voice range: what was found last ("还没有测过音域"), the test, and whether practice
    // keeps within it (saved at once).
    QLabel* RangeLabel() const { return rangeLabel_; }
    QPushButton* RangeTestButton() const { return rangeTest_; }
    QCheckBox* WithinRangeBox() const { return withinRange_; }
    // What "音域测试..." runs; without one it opens the test with the saved microphone.
    void SetRangeTestRunner(std::function<void()> run) { runRangeTest_ = std::move(run); }

  private:
    void ShowRange();
    QLabel* rangeLabel_ = nullptr;
    QPushButton* rangeTest_ = nullptr;
    QCheckBox* withinRange_ = nullptr;
    std::function<void()> runRangeTest_;
    void OnOutputChosen(int index);
    void OnMicrophoneChosen(int index);
    void ChooseSoundfont(const QString& path);
    void ShowSoundfont();
    // What a soundfont load tells when it ends: this dialog if still open, else its owner.
    std::function<void(bool, const QString&)> WhenLoaded();

    QComboBox* outputBox_ = nullptr;
    QComboBox* microphoneBox_ = nullptr;
    QComboBox* instrumentBox_ = nullptr;
    QLabel* soundfontLabel_ = nullptr;
    QPushButton* soundfontFile_ = nullptr;
    QPushButton* soundfontDefault_ = nullptr;
    QProgressBar* soundfontProgress_ = nullptr;
    QLabel* soundfontStatus_ = nullptr;
    SoundfontChoice* soundfontChoice_ = nullptr;
    std::function<void(int)> chooseInstrument_;
    QPushButton* close_ = nullptr;
    QCheckBox* keepJournal_ = nullptr;
    QPushButton* clearJournal_ = nullptr;
    std::function<void(bool)> journalSwitched_;
    std::function<void()> clearJournal;
    OutputChooser chooseOutput_;
    int inUse_ = 0;
};

}  // namespace lirvane
