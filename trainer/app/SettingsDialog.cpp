// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/app/SettingsDialog.h"
#include "trainer/app/VoiceRangeDialog.h"
#include "trainer/practice/Transposition.h"
#include "trainer/practice/VoiceRangeSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include "platform/Dialogs.h"
#include "platform/midi/MidiPorts.h"
#include "platform/qt/Fonts.h"
#include "trainer/practice/Instruments.h"
#include "trainer/app/SoundfontChoice.h"

namespace lirvane {
namespace {

// Builds the settings dialog and keeps its choices in QSettings under short keys that the free
// functions here read and write. Output, microphone, instrument, journal and range limit are saved
// as soon as the user changes them, so closing the dialog commits nothing further. Output,
// instrument and journal changes are also passed to callbacks given by the owner, while soundfont
// changes go through a SoundfontChoice that may load in the background and report back later. The
// constructor fills the controls first; SetJournal, SetInstrument and SetSoundfontChoice then put
// in the running program's state.
constexpr const char* kDefaultMicrophone = "系统默认的麦克风";
constexpr const char* kSoundfontFilter = "SoundFont音色库(*.sf2;*.sf3)|*.sf2;*.sf3||";

QSettings Settings() { return QSettings(QStringLiteral("lirvane"), QStringLiteral("lirvane")); }

}  // namespace

// A key that was never written gives an empty string, which callers take as "nothing chosen".
QString LoadSetting(const char* key) { return Settings().value(QLatin1String(key)).toString(); }

void SaveSetting(const char* key, const QString& value) {
    QSettings settings = Settings();
    settings.setValue(QLatin1String(key), value);
    // Writes to permanent storage now instead of when Qt next gets round to it.
    settings.sync();
}

// Anything but "0" means on, so the journal is kept until the user has switched it off.
bool KeepJournalSetting() { return LoadSetting(kKeepJournalKey) != QStringLiteral("0"); }

// Turns the saved text into a program number that kInstruments really holds. Empty or non-numeric
// text fails toInt, and a number absent from the table falls through the loop; both give the
// piano.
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
    // The item data, not the shown text, is what OnMicrophoneChosen saves, so the label can be
    // reworded without touching stored settings.
    microphoneBox_->addItem(QString::fromUtf8(kDefaultMicrophone), QString());
    const QString savedMicrophone = LoadSetting(kMicrophoneKey);
    for (const QString& name : microphones) microphoneBox_->addItem(name, name);
    if (!savedMicrophone.isEmpty()) {
        int index = microphoneBox_->findData(savedMicrophone);
        if (index < 0) {  // not plugged in now: keep showing the choice
            // The suffix is in the label alone; the data stays the bare name, so picking this row
            // again saves the same microphone. With one device present, the rows are default 0,
            // device 1 and this one 2, which is count 3 - 1.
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

    soundfontLabel_ = new QLabel(this);
    soundfontLabel_->setObjectName(QStringLiteral("soundfontLabel"));
    // A file name could contain characters that Qt would otherwise take for rich text.
    soundfontLabel_->setTextFormat(Qt::PlainText);
    soundfontFile_ = new QPushButton(QStringLiteral("选择文件..."), this);
    soundfontFile_->setObjectName(QStringLiteral("soundfontFile"));
    soundfontDefault_ = new QPushButton(QStringLiteral("默认音色库"), this);
    soundfontDefault_->setObjectName(QStringLiteral("soundfontDefault"));
    for (QPushButton* button : {soundfontFile_, soundfontDefault_}) {
        // Push buttons in a QDialog are auto-default, so Enter could otherwise press one of these.
        // Both stay disabled until SetSoundfontChoice supplies something to act on.
        button->setAutoDefault(false);
        button->setEnabled(false);
    }
    // FluidSynth does not tell how far a load has come: a busy bar.
    soundfontProgress_ = new QProgressBar(this);
    soundfontProgress_->setObjectName(QStringLiteral("soundfontProgress"));
    soundfontProgress_->setRange(0, 0);
    soundfontProgress_->setTextVisible(false);
    soundfontProgress_->hide();
    soundfontStatus_ = new QLabel(this);
    soundfontStatus_->setObjectName(QStringLiteral("soundfontStatus"));
    soundfontStatus_->setTextFormat(Qt::PlainText);
    soundfontStatus_->hide();
    auto* soundfontButtons = new QHBoxLayout;
    soundfontButtons->addWidget(soundfontFile_);
    soundfontButtons->addWidget(soundfontDefault_);
    soundfontButtons->addWidget(soundfontProgress_, 1);
    soundfontButtons->addStretch();
    auto* soundfontRow = new QVBoxLayout;
    soundfontRow->addWidget(soundfontLabel_);
    soundfontRow->addLayout(soundfontButtons);
    soundfontRow->addWidget(soundfontStatus_);

    keepJournal_ = new QCheckBox(QString::fromUtf8(kKeepJournalText), this);
    keepJournal_->setObjectName(QStringLiteral("keepJournal"));
    // Set before toggled is connected below, so showing the stored state does not save it again.
    keepJournal_->setChecked(KeepJournalSetting());
    clearJournal_ = new QPushButton(QString::fromUtf8(kClearJournalText), this);
    clearJournal_->setObjectName(QStringLiteral("clearJournal"));
    clearJournal_->setAutoDefault(false);
    auto* journalRow = new QHBoxLayout;
    journalRow->addWidget(keepJournal_);
    journalRow->addWidget(clearJournal_);
    journalRow->addStretch();

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("MIDI输出："), outputBox_);
    form->addRow(QStringLiteral("音色库："), soundfontRow);
    form->addRow(QStringLiteral("乐器："), instrumentBox_);
    form->addRow(QStringLiteral("麦克风："), microphoneBox_);
    form->addRow(QStringLiteral("练习记录："), journalRow);
    rangeLabel_ = new QLabel(this);
    rangeTest_ = new QPushButton(QStringLiteral("音域测试..."), this);
    auto* rangeRow = new QHBoxLayout;
    rangeRow->addWidget(rangeLabel_, 1);
    rangeRow->addWidget(rangeTest_);
    form->addRow(QStringLiteral("音域："), rangeRow);
    withinRange_ = new QCheckBox(QStringLiteral("练音不超出音域"), this);
    withinRange_->setChecked(LoadPracticeWithinRange());
    form->addRow(QString(), withinRange_);
    ShowRange();
    connect(rangeTest_, &QPushButton::clicked, this, [this] {
        // A runRangeTest_ hook takes the place of the built-in dialog. ShowRange reads the stored
        // range as soon as either returns, so a hook has to save its result before returning for
        // the label to be current.
        if (runRangeTest_) {
            runRangeTest_();
        } else {
            // The microphone is read at the click, so one chosen a moment ago in this dialog is
            // already used.
            VoiceRangeDialog test(this, LoadSetting(kMicrophoneKey).toStdString());
            test.exec();
        }
        ShowRange();
    });
    connect(withinRange_, &QCheckBox::toggled, this, [](bool on) { SavePracticeWithinRange(on); });
    auto* buttons = new QDialogButtonBox(this);
    close_ = buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // The combo boxes use activated, which Qt sends for the user's picks and not for
    // setCurrentIndex, so filling or resetting a box saves nothing. It also comes when the same
    // row is picked again, which tries that output once more.
    connect(outputBox_, &QComboBox::activated, this, [this](int index) { OnOutputChosen(index); });
    connect(microphoneBox_, &QComboBox::activated, this,
            [this](int index) { OnMicrophoneChosen(index); });
    connect(soundfontFile_, &QPushButton::clicked, this, [this] {
        const std::optional<std::string> path = platform::Dialogs().FileDialog(
            this, {.save = false, .filter = kSoundfontFilter, .flags = platform::kOfnHideReadOnly});
        if (path) ChooseSoundfont(QString::fromStdString(*path));
    });
    connect(keepJournal_, &QCheckBox::toggled, this, [this](bool on) {
        SaveSetting(kKeepJournalKey, on ? QStringLiteral("1") : QStringLiteral("0"));
        if (journalSwitched_) journalSwitched_(on);
    });
    connect(clearJournal_, &QPushButton::clicked, this, [this] {
        // Any answer other than Yes leaves the journal as it is.
        if (platform::ShowMessageBox(this, kClearJournalQuestion, kSettingsCaption,
                                     platform::kMbYesNo | platform::kMbIconQuestion) != platform::kIdYes)
            return;
        if (clearJournal) clearJournal();
    });
    // An empty path stands for the default soundfont; ShowSoundfont reads an empty Saved() the
    // same way.
    connect(soundfontDefault_, &QPushButton::clicked, this, [this] { ChooseSoundfont({}); });
    connect(instrumentBox_, &QComboBox::activated, this, [this](int index) {
        if (index < 0) return;
        const int program = instrumentBox_->itemData(index).toInt();
        // Saves the program number and not the row, so reordering kInstruments does not change the
        // user's instrument.
        SaveSetting(kInstrumentKey, QString::number(program));
        if (chooseInstrument_) chooseInstrument_(program);
    });
}

void SettingsDialog::ShowRange() {
    const std::optional<SavedVoiceRange> range = LoadVoiceRange();
    rangeLabel_->setText(range ? QString::fromStdString(RangeName(range->lowKey, range->highKey))
                               : QString::fromUtf8(kNoRangeYet));
    // Without a range there is nothing to stay within. Disabling keeps the check mark, so the
    // stored choice returns once a range has been measured.
    withinRange_->setEnabled(range.has_value());
}

// Saves the chosen output, then asks chooseOutput_ to switch to it; an empty reply means success,
// as does having no callback. For example, if row 2 fails, inUse_ and the box go back to row 0
// while the name from row 2 stays saved.
void SettingsDialog::OnOutputChosen(int index) {
    if (index < 0) return;
    // The callback gets this same shortened name, not the box's text, so it has to look the port
    // up by it.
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
    // Sends no activated signal, so this method is not entered again and the saved port is not
    // overwritten with row 0's empty name.
    outputBox_->setCurrentIndex(0);
    platform::ShowMessageBox(this, error.toStdString(), kSettingsCaption,
                             platform::kMbIconExclamation);
}

void SettingsDialog::SetJournal(bool keep, std::function<void(bool)> switched,
                                std::function<void()> clear) {
    {
        // The constructor has connected toggled to a handler that saves and calls
        // journalSwitched_. Blocking it lets the box show `keep` without writing the setting or
        // telling a callback about a change the user did not make.
        const QSignalBlocker block(keepJournal_);
        keepJournal_->setChecked(keep);
    }
    journalSwitched_ = std::move(switched);
    clearJournal = std::move(clear);
}

// Shows the program in use without saving it or calling `choose`; that waits for a pick by the
// user. A program not in the list shows the first row.
void SettingsDialog::SetInstrument(int program, std::function<void(int)> choose) {
    chooseInstrument_ = std::move(choose);
    const int index = instrumentBox_->findData(program);
    instrumentBox_->setCurrentIndex(index >= 0 ? index : 0);
}

// The pointer is kept but not owned, so it has to stay valid while the dialog may use it. Null is
// allowed: the label is cleared and the buttons stay disabled.
void SettingsDialog::SetSoundfontChoice(SoundfontChoice* choice) {
    soundfontChoice_ = choice;
    if (choice && choice->Loading()) {
        // A load started by an earlier opening of the dialog: its end shows here.
        choice->SetFinished(WhenLoaded());
    }
    ShowSoundfont();
}

void SettingsDialog::ChooseSoundfont(const QString& path) {
    if (!soundfontChoice_) return;
    // When Choose returns false the display is left as it was. A load's end is reported through
    // WhenLoaded.
    if (soundfontChoice_->Choose(path, WhenLoaded())) ShowSoundfont();
}

// Makes the callback for the end of a load. It captures guarded pointers instead of `this`, as
// QPointer turns null when its widget is destroyed. The parent is captured separately because a
// destroyed dialog can no longer be asked for it.
std::function<void(bool, const QString&)> SettingsDialog::WhenLoaded() {
    // The load may outlast the dialog: then the window says why a file did not load.
    QPointer<SettingsDialog> self(this);
    QPointer<QWidget> owner(parentWidget());
    return [self, owner](bool, const QString& message) {
        QWidget* shownBy = self ? static_cast<QWidget*>(self) : owner.data();
        // Refreshed before the message box, so the busy bar does not stay behind it. Loading()
        // must already be false when the callback runs, or the dialog would still show a load.
        if (self) self->ShowSoundfont();
        if (!message.isEmpty()) {
            platform::ShowMessageBox(shownBy, message.toStdString(), kSettingsCaption,
                                     platform::kMbIconExclamation);
        }
    };
}

// Sets all the soundfont controls from the SoundfontChoice's present state, so it has to be called
// after each change there. `loading` is true only with a choice present, which makes the Pending()
// call below valid.
void SettingsDialog::ShowSoundfont() {
    const bool loading = soundfontChoice_ && soundfontChoice_->Loading();
    soundfontFile_->setEnabled(soundfontChoice_ && !loading);
    soundfontDefault_->setEnabled(soundfontChoice_ && !loading);
    soundfontProgress_->setVisible(loading);
    soundfontStatus_->setVisible(loading);
    if (loading) {
        soundfontStatus_->setText(QStringLiteral("正在装入“%1”……")
                                      .arg(QFileInfo(soundfontChoice_->Pending()).fileName()));
    }
    if (!soundfontChoice_) {
        soundfontLabel_->clear();
        return;
    }
    const QString inUse = soundfontChoice_->InUse();
    const QString saved = soundfontChoice_->Saved();
    // With "a.sf2" in use and nothing saved, the label is "a.sf2（默认）". With "b.sf2" both saved and
    // in use, it is plain "b.sf2". With "b.sf2" saved but "a.sf2" in use, it is "a.sf2（默认）"
    // followed by the note that "b.sf2" was not found. The comparison uses full paths, though only
    // file names are shown.
    QString text = inUse.isEmpty() ? QStringLiteral("（没有音色库）") : QFileInfo(inUse).fileName();
    if (saved.isEmpty() || inUse != saved) text += QStringLiteral("（默认）");
    if (!saved.isEmpty() && inUse != saved) {
        text += QStringLiteral("，找不到所选的“%1”").arg(QFileInfo(saved).fileName());
    }
    soundfontLabel_->setText(text);
    // The label has just the file name, so the full path goes in the tooltip.
    soundfontLabel_->setToolTip(inUse);
}

// Only stores the name; no device is opened here. ListeningView::FollowSavedMicrophone is the call
// that takes up a microphone saved this way.
void SettingsDialog::OnMicrophoneChosen(int index) {
    if (index < 0) return;
    SaveSetting(kMicrophoneKey, microphoneBox_->itemData(index).toString());
}

}  // namespace lirvane
