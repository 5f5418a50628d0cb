// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/app/SettingsDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include "platform/Dialogs.h"
#include "platform/midi/MidiPorts.h"
#include "platform/qt/Fonts.h"
#include "trainer/app/Instruments.h"

namespace lirvane {
namespace {

constexpr const char* kDefaultMicrophone = "系统默认的麦克风";

QSettings Settings() { return QSettings(QStringLiteral("lirvane"), QStringLiteral("lirvane")); }

}  // namespace

QString LoadSetting(const char* key) { return Settings().value(QLatin1String(key)).toString(); }

void SaveSetting(const char* key, const QString& value) {
    QSettings settings = Settings();
    settings.setValue(QLatin1String(key), value);
    settings.sync();
}

int InstrumentFromSetting(const QString& value) {
    bool ok = false;
    const int program = value.toInt(&ok);
    if (!ok) return kPianoProgram;
    for (const Instrument& instrument : kInstruments) {
        if (instrument.program == program) return program;
    }
    return kPianoProgram;
}

SettingsDialog::SettingsDialog(QWidget* parent, const QStringList& outputs, int inUse,
                               const QStringList& microphones, OutputChooser chooseOutput)
    : QDialog(parent), chooseOutput_{std::move(chooseOutput)}, inUse_{inUse} {
    setWindowTitle(QString::fromUtf8(kSettingsCaption));
    setFont(platform::DialogFont(9));

    outputBox_ = new QComboBox(this);
    outputBox_->setObjectName(QStringLiteral("outputBox"));
    outputBox_->addItems(outputs);
    outputBox_->setCurrentIndex(inUse);
    microphoneBox_ = new QComboBox(this);
    microphoneBox_->setObjectName(QStringLiteral("microphoneBox"));
    microphoneBox_->addItem(QString::fromUtf8(kDefaultMicrophone), QString());
    const QString savedMicrophone = LoadSetting(kMicrophoneKey);
    for (const QString& name : microphones) microphoneBox_->addItem(name, name);
    if (!savedMicrophone.isEmpty()) {
        int index = microphoneBox_->findData(savedMicrophone);
        if (index < 0) {  // not plugged in now: keep showing the choice
            microphoneBox_->addItem(savedMicrophone + QStringLiteral("（未连接）"), savedMicrophone);
            index = microphoneBox_->count() - 1;
        }
        microphoneBox_->setCurrentIndex(index);
    }

    instrumentBox_ = new QComboBox(this);
    instrumentBox_->setObjectName(QStringLiteral("instrumentBox"));
    for (const Instrument& instrument : kInstruments) {
        instrumentBox_->addItem(QString::fromUtf8(instrument.name), instrument.program);
    }

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("MIDI输出："), outputBox_);
    form->addRow(QStringLiteral("乐器："), instrumentBox_);
    form->addRow(QStringLiteral("麦克风："), microphoneBox_);
    auto* buttons = new QDialogButtonBox(this);
    close_ = buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    connect(outputBox_, &QComboBox::activated, this, [this](int index) { OnOutputChosen(index); });
    connect(microphoneBox_, &QComboBox::activated, this,
            [this](int index) { OnMicrophoneChosen(index); });
    connect(instrumentBox_, &QComboBox::activated, this, [this](int index) {
        if (index < 0) return;
        const int program = instrumentBox_->itemData(index).toInt();
        SaveSetting(kInstrumentKey, QString::number(program));
        if (chooseInstrument_) chooseInstrument_(program);
    });
}

void SettingsDialog::OnOutputChosen(int index) {
    if (index < 0) return;
    const QString saved =
        index == 0 ? QString()
                   : QString::fromStdString(
                         platform::PortNameWithoutNumbers(outputBox_->itemText(index).toStdString()));
    SaveSetting(kOutputPortKey, saved);
    const QString error = chooseOutput_ ? chooseOutput_(saved) : QString();
    if (error.isEmpty()) {
        inUse_ = index;
        return;
    }
    // The built-in synthesizer plays instead; the choice stays saved for when the port is back.
    inUse_ = 0;
    outputBox_->setCurrentIndex(0);
    platform::ShowMessageBox(this, error.toStdString(), kSettingsCaption,
                             platform::kMbIconExclamation);
}

void SettingsDialog::SetInstrument(int program, std::function<void(int)> choose) {
    chooseInstrument_ = std::move(choose);
    const int index = instrumentBox_->findData(program);
    instrumentBox_->setCurrentIndex(index >= 0 ? index : 0);
}

void SettingsDialog::OnMicrophoneChosen(int index) {
    if (index < 0) return;
    SaveSetting(kMicrophoneKey, microphoneBox_->itemData(index).toString());
}

}  // namespace lirvane
