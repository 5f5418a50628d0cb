// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The trainer's settings "设置": the MIDI output (the built-in synthesizer or an
// external port) and the microphone of the listening view. A choice is saved at
// once and, for the MIDI output, takes effect at once.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

class QComboBox;
class QPushButton;

namespace lirvane {

inline constexpr const char* kSettingsCaption = "设置";
inline constexpr const char* kSettingsButtonText = "设置...";
inline constexpr const char* kOutputPortKey = "midi/outputPort";
inline constexpr const char* kMicrophoneKey = "listening/microphone";
inline constexpr const char* kInstrumentKey = "synth/instrument";

// Kept with QSettings, organisation and application "lirvane".
QString LoadSetting(const char* key);
void SaveSetting(const char* key, const QString& value);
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
    // The instrument in use (a General MIDI program) and what to call when the user
    // picks another one (after it is saved).
    void SetInstrument(int program, std::function<void(int program)> choose);
    QPushButton* CloseButton() const { return close_; }

  private:
    void OnOutputChosen(int index);
    void OnMicrophoneChosen(int index);

    QComboBox* outputBox_ = nullptr;
    QComboBox* microphoneBox_ = nullptr;
    QComboBox* instrumentBox_ = nullptr;
    std::function<void(int)> chooseInstrument_;
    QPushButton* close_ = nullptr;
    OutputChooser chooseOutput_;
    int inUse_ = 0;
};

}  // namespace lirvane
