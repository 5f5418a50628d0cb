// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/app/LirvaneWindow.h"

#include <QAction>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <utility>

#include "platform/Clock.h"
#include "platform/MidiOut.h"
#include "trainer/journal/JournalWriter.h"
#include "trainer/live/JournalRecorder.h"
#include "trainer/live/ListeningSession.h"
#include "trainer/practice/ListeningSettings.h"
#include "trainer/app/ListeningView.h"
#include "platform/qt/AboutBox.h"
#include "platform/qt/DialogUnits.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/PngIcon.h"
#include "platform/qt/WindowTimers.h"
#include "trainer/app/JournalWindow.h"
#include "trainer/app/LirvaneWindowEditText.h"
#include "trainer/app/LirvaneWindowLayout.h"
#include "trainer/app/SettingsDialog.h"
#include "trainer/app/TransposeBar.h"
#include "trainer/app/VoiceRangeDialog.h"
#include "trainer/listening/TargetNotes.h"
#include "trainer/practice/VoiceRangeSettings.h"
#include "trainer/app/SoundfontChoice.h"

namespace lirvane {
namespace {

using Handler = void (CLirvaneDlg::*)();

// Ties the layout's button ids to the logic's methods. RouteButton looks an id up with at(), which
// throws for an unknown one, so each button in the layout table needs a row here. The map is built
// on the first call and shared afterwards.
const std::map<int, Handler>& ButtonHandlers() {
    static const std::map<int, Handler> handlers{
        {1000, &CLirvaneDlg::OnPractice}, {1001, &CLirvaneDlg::OnContinue},
        {1002, &CLirvaneDlg::OnPause},    {1003, &CLirvaneDlg::OnTeach},
        {1004, &CLirvaneDlg::OnPlayAll},  {1006, &CLirvaneDlg::OnLoad},
        {1007, &CLirvaneDlg::OnSaveText}, {1008, &CLirvaneDlg::OnReadText},
        {1009, &CLirvaneDlg::OnClear},    {1011, &CLirvaneDlg::OnRestore},
        {1012, &CLirvaneDlg::OnRepeat},   {1013, &CLirvaneDlg::OnSaveMidi},
    };
    return handlers;
}

// The practice button, which InitDialog gives the focus to.
constexpr int kFirstButtonId = 1000;

// A push button of a dialog that has no default button: Enter or Space presses
// the button that has the focus, and no button ever takes the default role
// (Qt would otherwise make one the dialog's default when the window is shown).
class DialogButton final : public QPushButton {
  public:
    DialogButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
        setAutoDefault(false);
        setDefault(false);
    }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        // The Enter key of the number pad carries KeypadModifier, so that one is masked out before
        // the test for no modifiers. Enter together with Ctrl, Shift or Alt goes on to the base
        // class, as does Space.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

}  // namespace

namespace {
// One pattern for both functions below, with %1 standing for the size.
const QString kIconFiles = QStringLiteral(":/lirvane/icons/lirvane-%1.png");
}  // namespace

QIcon LirvaneIcon() { return platform::PngIcon(kIconFiles, platform::kProgramIconSizes); }

// Has to name the same files and sizes as LirvaneIcon, so the two change together.
void StartDecodingLirvaneIcon() { platform::StartDecodingPngIcon(kIconFiles, platform::kProgramIconSizes); }

// Sets up in the order things depend on each other: font, window size, controls, menu entries,
// then timers, session and logic. The session and the logic need each other, so the session gets
// callbacks that look the logic up when called, and the logic is given the finished session
// afterwards. Starting the logic's dialog is left to InitDialog.
LirvaneWindow::LirvaneWindow(TrainerSetup setup, QWidget* parent)
    : QDialog(parent), icon_(LirvaneIcon()) {
    // Caption, window menu and close box; a fixed frame, no minimise or maximise box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromUtf8(kWindowCaption));
    // Set before the base units are measured: the window size here and the control positions in
    // BuildControls are converted with this font.
    setFont(platform::DialogFont(kDialogFontPoints));
    const platform::DialogBaseUnits units = platform::BaseUnitsFor(font());
    setFixedSize(platform::DuToPixels(units, 0, 0, kWindowWidthDu, kWindowHeightDu).size());
    BuildControls();

    aboutAction_ = platform::AddSystemMenuEntry(this, QString::fromUtf8(kAboutMenuText),
                                                platform::kAboutCommandId,
                                                [this](int command) { OnSysCommand(command); });
    // "设置..." in the same menu, before the About entry's separator.
    settingsAction_ = new QAction(QString::fromUtf8(kSettingsButtonText), this);
    connect(settingsAction_, &QAction::triggered, this, [this] { OnSettings(); });
    const QList<QAction*> menu = actions();
    // The last two actions are the separator and the About entry, so the one at size - 2 is the
    // separator and Settings goes in front of it. With fewer than two actions, the null pointer
    // makes insertAction append.
    insertAction(menu.size() >= 2 ? menu[menu.size() - 2] : nullptr, settingsAction_);
    // "练习记录" after it.
    journalAction_ = new QAction(QString::fromUtf8(kJournalButtonText), this);
    connect(journalAction_, &QAction::triggered, this, [this] { OnJournal(); });
    // Read again because the list has grown. Settings, separator, About makes three, so index 1 is
    // the separator and the journal entry lands between it and Settings.
    const QList<QAction*> withSettings = actions();
    insertAction(withSettings.size() >= 2 ? withSettings[withSettings.size() - 2] : nullptr,
                 journalAction_);
    // The big and the small icon are one QIcon here.
    setWindowIcon(icon_);

    // Made before the logic, as SetTimer refuses while timers_ is null. The callback uses logic_
    // unchecked, so timers have to end before the logic does; the destructor sees to that.
    timers_ = new platform::WindowTimers([this](unsigned id) { logic_->OnTimer(id); }, this);
    // logic_ is still null at this point, so the callback tests it at each call instead of keeping
    // a pointer.
    session_ = std::make_unique<ListeningSession>([this] {
        return logic_ ? logic_->OutputNoteOnsets() : nullptr;
    });
    // The port the trainer plays through: its own sound is taken out of the microphone.
    session_->SetOutputPort([this] { return logic_ ? logic_->OutputHandle() : nullptr; });
    logic_ = std::make_unique<CLirvaneDlg>(*this, std::move(setup));
    // The logic gets a plain pointer to the session, which therefore has to outlive it.
    logic_->SetPlaybackListener(session_.get());
    session_->SetJudgedListener([this](const JudgedPlaying& judged) { OnJudged(judged); });
    journalProblems_ = new QTimer(this);
    // Only the interval is set here. The timer starts when OpenJournal creates the writer, as
    // there can be no problem to tell before that.
    journalProblems_->setInterval(500);
    connect(journalProblems_, &QTimer::timeout, this, [this] { TellJournalProblems(); });
    logic_->SetOutputPortChoice(LoadSetting(kOutputPortKey).toStdString());
    logic_->SetInstrument(InstrumentFromSetting(LoadSetting(kInstrumentKey)));
    soundfontChoice_ = new SoundfontChoice([this] { logic_->ReopenBuiltinSynth(); }, this);
    logic_->AddOutputNotice(soundfontChoice_->StartUp().toStdString());
}

// Takes things down by hand because the default order would not do: members go before child
// widgets, yet the timers, the view and the soundfont choice are child widgets that use members.
LirvaneWindow::~LirvaneWindow() {
    if (calibration_.joinable()) calibration_.join();  // it uses the session
    // The playing under way is kept too, unfinished.
    session_->EndPlayings();
    // The playback timer belongs to the window and ends before the logic's own clean-up;
    // a soundfont load still running ends first, and its result is dropped.
    delete timers_;
    // From now on SetTimer, KillTimer and IsTimerSet answer false, so the logic may still call
    // them during its clean-up.
    timers_ = nullptr;
    // The view draws the session, which goes with the members, before the child widgets.
    session_->SetWaitDrawer(nullptr);
    delete view_;
    view_ = nullptr;
    delete soundfontChoice_;
    soundfontChoice_ = nullptr;
    // The edit box and the other controls still exist here, should the logic use its window while
    // it ends. reset() clears the pointer before destroying the object, so the session's callbacks
    // already find null.
    logic_.reset();
}

// Creates the controls in the order of the layout table, which also becomes their tab order, then
// adds the settings, listening and journal buttons behind them. Controls with an id can be found
// later through Control().
void LirvaneWindow::BuildControls() {
    const platform::DialogBaseUnits units = platform::BaseUnitsFor(font());
    int labelNumber = 0;
    for (const ControlSpec& spec : WindowControls()) {
        QWidget* control = nullptr;
        const QString text = QString::fromUtf8(spec.text);
        switch (spec.kind) {
            case ControlKind::Button: {
                auto* button = new DialogButton(text, this);
                // Runs before logic_ exists, so RouteButton may only store what to call.
                RouteButton(button, spec.id);
                control = button;
                break;
            }
            case ControlKind::EditBox: {
                editBox_ = new QPlainTextEdit(this);
                editBox_->setLineWrapMode(QPlainTextEdit::NoWrap);
                editBox_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
                editBox_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
                // Tab moves on to the next control, as in any dialog.
                editBox_->setTabChangesFocus(true);
                control = editBox_;
                break;
            }
            case ControlKind::Label: {
                auto* label = new QLabel(StaticTextShown(text), this);
                label->setTextFormat(Qt::PlainText);
                label->setWordWrap(true);
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                // ShowListening finds the labels to hide by this prefix. A label with an id of its
                // own is renamed below and so stays visible.
                label->setObjectName(QStringLiteral("label%1").arg(++labelNumber));
                control = label;
                break;
            }
        }
        control->setGeometry(platform::DuToPixels(units, spec.du.x(), spec.du.y(), spec.du.width(),
                                                  spec.du.height()));
        if (auto* label = qobject_cast<QLabel*>(control)) platform::FitLabelInkToEmBox(label);
        control->setProperty("controlId", spec.id);
        // Controls without an id share one value and would overwrite each other in the map.
        if (spec.id != kNoControlId) {
            control->setObjectName(QString::number(spec.id));
            controls_[spec.id] = control;
        }
    }
    // These three buttons are connected straight to the window's own methods, as they are not
    // commands of the logic and have no row in ButtonHandlers.
    auto* settings = new DialogButton(QString::fromUtf8(kSettingsButtonText), this);
    settings->setGeometry(platform::DuToPixels(units, kSettingsButtonDu.x(), kSettingsButtonDu.y(),
                                               kSettingsButtonDu.width(),
                                               kSettingsButtonDu.height()));
    settings->setObjectName(QString::number(kSettingsButtonId));
    settings->setProperty("controlId", kSettingsButtonId);
    controls_[kSettingsButtonId] = settings;
    connect(settings, &QPushButton::clicked, this, [this] { OnSettings(); });

    auto* listen = new DialogButton(QString::fromUtf8(kListenButtonText), this);
    listen->setGeometry(platform::DuToPixels(units, kListenButtonDu.x(), kListenButtonDu.y(),
                                             kListenButtonDu.width(), kListenButtonDu.height()));
    listen->setObjectName(QString::number(kListenButtonId));
    listen->setProperty("controlId", kListenButtonId);
    listen->setCheckable(true);  // pressed in while the view is shown
    controls_[kListenButtonId] = listen;
    connect(listen, &QPushButton::clicked, this, [this] { OnListen(); });

    auto* journal = new DialogButton(QString::fromUtf8(kJournalButtonText), this);
    journal->setGeometry(platform::DuToPixels(units, kJournalButtonDu.x(), kJournalButtonDu.y(),
                                              kJournalButtonDu.width(), kJournalButtonDu.height()));
    journal->setObjectName(QString::number(kJournalButtonId));
    journal->setProperty("controlId", kJournalButtonId);
    controls_[kJournalButtonId] = journal;
    connect(journal, &QPushButton::clicked, this, [this] { OnJournal(); });
}

// A path set on the window wins over the default one. The writer and the journal window both ask
// here, so they use the same file.
QString LirvaneWindow::JournalPath() const {
    return journalPath_.isEmpty() ? QString::fromStdString(DefaultJournalPath()) : journalPath_;
}

// Creates the writer on first use, so a window that never records or clears anything makes none.
// The problem timer starts with it.
JournalWriter& LirvaneWindow::OpenJournal() {
    if (!journal_) {
        journal_ = std::make_unique<JournalWriter>(JournalWriterOptions{.path = JournalPath().toStdString()});
        journalProblems_->start();
    }
    return *journal_;
}

void LirvaneWindow::OnJudged(const JudgedPlaying& judged) {
    // The setting is read for each playing, so a change in the settings dialog counts from the
    // next one on.
    if (!KeepJournalSetting()) return;
    OpenJournal().Add(JournalEntryOf(judged, platform::ClockMs()));
}

// Called by the timer. Takes problems until none is left, since several may have gathered between
// two ticks.
void LirvaneWindow::TellJournalProblems() {
    if (!journal_) return;
    while (const std::optional<JournalProblem> problem = journal_->TakeProblem()) {
        const QString text = JournalProblemText(*problem);
        if (view_ && listeningShown_) {
            // Playings are judged while the view is shown: its advice line says it without a
            // new window (building a box mid-playing would delay the ticks).
            view_->SetAdvice(text);
            continue;
        }
        // Practice goes on: the message does not hold the window.
        auto* box = new QMessageBox(QMessageBox::Warning, QString::fromUtf8(kJournalCaption), text,
                                    QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("journalProblem"));
        // Nobody keeps a pointer to the box: it deletes itself when closed, or goes with the
        // window as its parent.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
    }
}

// Only the setting changes. A writer that is already open stays, and OnJudged simply stops adding
// to it.
void LirvaneWindow::KeepJournal(bool on) {
    SaveSetting(kKeepJournalKey, on ? QStringLiteral("1") : QStringLiteral("0"));
}

// Goes through the writer even if nothing was recorded in this run, which opens it first.
void LirvaneWindow::ClearJournal() { OpenJournal().Clear(); }

void LirvaneWindow::OnJournal() {
    // What was just sung is in the window too.
    if (journal_) journal_->Flush(std::chrono::milliseconds(500));
    JournalWindow window(this, JournalPath());
    window.exec();
}

void LirvaneWindow::OnListen() { ShowListening(!listeningShown_); }

// Swaps the labels for the listening view or back, and starts or stops the view to match. The view
// is built at the first showing and kept when hidden.
void LirvaneWindow::ShowListening(bool shown) {
    if (shown && !view_) {
        // Built on first use, after every control: its choosers follow them in the tab order.
        const QStringList microphones = microphoneLister_ ? microphoneLister_() : QStringList();
        view_ = new ListeningView(*session_, microphones, defaultDelay_ ? defaultDelay_() : 0, this);
        const platform::DialogBaseUnits units = platform::BaseUnitsFor(font());
        view_->setGeometry(platform::DuToPixels(units, kHelpAreaDu.x(), kHelpAreaDu.y(),
                                                kHelpAreaDu.width(), kHelpAreaDu.height()));
        ListeningView* view = view_;
        // Captures the view itself, so the drawer has to be taken out of the session before the
        // view is deleted, as the destructor does.
        session_->SetWaitDrawer([view] { view->Canvas()->repaint(); });
        view_->SetCalibrationRunner([this] { StartCalibration(); });
        // The three callbacks fetch the notes, read the transposition and set it. They ask the
        // logic each time, so a newly loaded score is seen; one without phrases gives an empty
        // list.
        view_->Transpose()->SetScore(
            [this] { return logic_->m_score.phraseCount > 0 ? PlayAllTargets(logic_->m_score)
                                                            : std::vector<TargetNote>{}; },
            [this] { return static_cast<int>(logic_->Transpose()); },
            [this](int semitones) { logic_->SetTranspose(semitones); });
        view_->Transpose()->SetRangeTestRunner([this] { RunRangeTest(); });
        if (LoadListeningSettings(0).headphonesAdvised) {
            view_->SetAdvice(QString::fromStdString(HeadphonesAdviceText()));
        }
    }
    listeningShown_ = shown;
    // A click has already toggled the button and this changes nothing then. It matters when
    // InitDialog shows the view without a click.
    if (auto* button = qobject_cast<QPushButton*>(Control(kListenButtonId))) button->setChecked(shown);
    // children() lists direct children only, so labels inside the view are not touched.
    for (QObject* child : children()) {
        auto* label = qobject_cast<QLabel*>(child);
        if (label && label->objectName().startsWith(QStringLiteral("label"))) label->setVisible(!shown);
    }
    if (view_) {
        view_->setVisible(shown);
        if (shown) {
            view_->Start();
        } else {
            view_->Stop();
        }
    }
    session_->SetDrawingWhileWaiting(shown);
    // Written only when it differs, so restoring the view at start-up does not save the setting
    // again.
    if (LoadListeningSettings(0).viewShown != shown) SaveListeningViewShown(shown);
}

// Measures on a thread of its own, because the window has to stay alive meanwhile, and brings the
// outcome back to the window's thread. A thread still joinable means the last run has not been
// handed over yet, and a second start is ignored.
void LirvaneWindow::StartCalibration() {
    if (!view_ || calibration_.joinable()) return;
    // The delay box and the output handle are read here, as widgets may only be used from the
    // window's thread.
    const int previous = view_->DelayBox()->value();
    // Reported through ApplyCalibration like any other outcome. Its status is neither Measured nor
    // NotHeard, so the saved values stay as they are and only the message appears.
    if (!session_->MicrophoneOpen()) {
        CalibrationOutcome none;
        none.status = CalibrationOutcome::Status::NoMicrophone;
        none.delayMs = previous;
        none.message = std::string(kNoMicrophone) + session_->MicrophoneError();
        ApplyCalibration(none);
        return;
    }
    view_->CalibrateButton()->setEnabled(false);
    view_->SetAdvice(QStringLiteral("正在校准延迟，请保持安静……"));
    const platform::MidiOutHandle port = logic_ ? logic_->OutputHandle() : nullptr;
    calibration_ = std::thread([this, port, previous] {
        const CalibrationOutcome outcome = session_->Calibrate(port, previous);
        // Dropped by Qt should the window be gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, outcome] {
                if (calibration_.joinable()) calibration_.join();
                ApplyCalibration(outcome);
            },
            Qt::QueuedConnection);
    });
}

// Stores what a calibration found and tells the user. Measured saves the delay and the room,
// NotHeard clears both, and any other status changes only the advice line and the button.
void LirvaneWindow::ApplyCalibration(const CalibrationOutcome& outcome) {
    if (!view_) return;
    view_->CalibrateButton()->setEnabled(true);
    const int defaultDelay = defaultDelay_ ? defaultDelay_() : 0;
    using Status = CalibrationOutcome::Status;
    if (outcome.status == Status::Measured) {
        KeepCalibration(outcome.delayMs, !outcome.headphonesAdvice.empty(), defaultDelay);
        SaveListeningEchoRoom(outcome.result.room);
        session_->SetEchoRoom(outcome.result.room);
        // The box shows the rounded delay, while the setting above was given the value as it came.
        view_->DelayBox()->setValue(RoundDelay(outcome.delayMs));
    } else if (outcome.status == Status::NotHeard) {
        // Nothing of the speakers reached the microphone: no advice any more, and nothing to
        // take out of the voice.
        KeepCalibration(std::nullopt, false, defaultDelay);
        SaveListeningEchoRoom(std::nullopt);
        session_->SetEchoRoom(std::nullopt);
    }
    QString line = QString::fromStdString(outcome.message);
    if (!outcome.headphonesAdvice.empty()) {
        line += QStringLiteral(" ") + QString::fromStdString(outcome.headphonesAdvice);
    }
    view_->SetAdvice(line);
}

// Collects the devices, runs the dialog and then brings the window in line with whatever was
// changed in it. The dialog acts through callbacks while it is open.
void LirvaneWindow::OnSettings() {
    OpenStartupOutput();  // the dialog shows the device in use
    platform::MidiOut().RefreshDevices();
    QStringList outputs;
    int inUse = 0;
    const uint32_t count = platform::MidiOut().DeviceCount();
    for (uint32_t d = 0; d < count; ++d) {
        const QString name = QString::fromStdString(platform::MidiOut().DeviceName(d));
        // The list is in device order, so the index serves for both. Device 0 is left out of the
        // comparison and is what remains when no name matches. Should two devices share the name,
        // the later one is taken.
        if (d > 0 && name.toStdString() == logic_->OutputPortInUse()) inUse = static_cast<int>(d);
        outputs << name;
    }
    const QStringList microphones = microphoneLister_ ? microphoneLister_() : QStringList();
    SettingsDialog dialog(this, outputs, inUse, microphones, [this](const QString& saved) {
        return QString::fromStdString(logic_->SelectOutputPort(saved.toStdString()));
    });
    dialog.SetSoundfontChoice(soundfontChoice_);
    dialog.SetInstrument(logic_->Instrument(),
                         [this](int program) { logic_->SelectInstrument(program); });
    dialog.SetJournal(KeepJournalSetting(), [this](bool on) { KeepJournal(on); },
                      [this] { ClearJournal(); });
    dialog.SetRangeTestRunner([this] { RunRangeTest(); });
    dialog.exec();
    // The range test can be run from the dialog and the practice option may have changed, so the
    // limit is worked out again before the transpose bar refreshes.
    FollowVoiceRange();
    if (view_) view_->Transpose()->Refresh();
    // The microphone may have been chosen there too: the view follows.
    if (view_ && listeningShown_) view_->FollowSavedMicrophone();
}

// The handler is looked up now, so an id missing from the table shows at start-up and not at the
// first click. logic_ is read at the click, as it does not exist yet while the controls are built.
void LirvaneWindow::RouteButton(QPushButton* button, int id) {
    const Handler handler = ButtonHandlers().at(id);
    connect(button, &QPushButton::clicked, this, [this, handler] {
        OpenStartupOutput();  // a click before the start-up's device opened
        (logic_.get()->*handler)();
        // A new score may stand in the box now: the range line follows it.
        if (view_) view_->Transpose()->Refresh();
    });
}

void LirvaneWindow::RunRangeTest() {
    // The test listens to the microphone itself: the view lets it go meanwhile.
    const bool listening = view_ && listeningShown_;
    if (listening) view_->Stop();
    VoiceRangeDialog test(this, LoadSetting(kMicrophoneKey).toStdString());
    test.SetKeptListener([this](const JournalRange& range) {
        // A range goes into the journal under the same setting as the playings.
        if (KeepJournalSetting()) OpenJournal().AddRange(range);
    });
    test.exec();
    if (listening) view_->Start();
    FollowVoiceRange();
}

// Hands the logic the highest key for practice. With a saved high key of 67 and the option on, the
// top is 67; with the option off or no range saved, the empty value lifts the limit.
void LirvaneWindow::FollowVoiceRange() {
    const std::optional<SavedVoiceRange> range = LoadVoiceRange();
    logic_->SetPracticeTop(range && LoadPracticeWithinRange() ? std::optional<int32_t>{range->highKey}
                                                             : std::nullopt);
}

// Starts the logic, with the output opened now or after the first paint. The caller's wish to wait
// is granted only if the listening view is not coming back: with AfterFirstPaint and the view
// hidden the opening waits, in the other cases it happens at once.
void LirvaneWindow::InitDialog(OutputOpening opening) {
    FollowVoiceRange();
    const bool viewShown = LoadListeningSettings(0).viewShown;
    const bool later = opening == OutputOpening::AfterFirstPaint && !viewShown;
    if (!later) PrepareOutput();
    // A true result means the focus is left to the window, which gives it to the first button.
    if (later ? logic_->OnInitDialogOutputLater() : logic_->OnInitDialog()) {
        if (QWidget* first = Control(kFirstButtonId)) first->setFocus(Qt::OtherFocusReason);
    }
    // Asked of the logic instead of taken from the local flag, so paintEvent acts only if
    // something is really left to open.
    openAfterPaint_ = logic_->StartupOutputPending();
    if (viewShown) ShowListening(true);
}

void LirvaneWindow::PrepareOutput() {
    // The function is moved out of the member before it runs, so it runs once even if it leads
    // back here. An empty one is skipped.
    if (prepareOutput_) std::exchange(prepareOutput_, nullptr)();
}

// May be called at any time and any number of times: it does nothing unless the logic still has an
// opening pending. Clearing the flag first keeps a later paint from posting another call.
void LirvaneWindow::OpenStartupOutput() {
    openAfterPaint_ = false;
    if (!logic_ || !logic_->StartupOutputPending()) return;
    PrepareOutput();
    logic_->OpenStartupOutput();
}

void LirvaneWindow::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    if (!openAfterPaint_) return;
    // Cleared before posting, so further paints do not post again. If a click opens the output
    // before the posted call runs, that call finds nothing pending.
    openAfterPaint_ = false;
    PrepareOutput();
    // Posted: it runs once this paint has been flushed to the screen.
    QTimer::singleShot(0, this, [this] { OpenStartupOutput(); });
}

void LirvaneWindow::OnSysCommand(unsigned command) {
    // The low four bits of a system command belong to Windows and are masked out: 0x13 counts as
    // 0x10. The About id therefore has to have those bits zero.
    if ((command & ~0xFu) != static_cast<unsigned>(platform::kAboutCommandId)) return;
    platform::AboutBoxLayout layout;
    layout.width = 324;
    layout.height = 56;
    layout.icon = QRect(11, 17, 21, 21);
    layout.line1 = QRect(40, 10, 119, 8);
    layout.line2 = QRect(40, 25, 227, 8);
    layout.okButton = QRect(267, 7, 50, 16);
    platform::AboutBox about(this, QString::fromUtf8(kAboutCaption), icon_,
                             QString::fromUtf8(kAboutLine1), QString::fromUtf8(kAboutLine2),
                             layout);
    about.exec();
}

// QDialog sends both Escape and the close box here, so this one check covers both. A false answer
// from the logic keeps the window open.
void LirvaneWindow::reject() {
    if (logic_ && !logic_->QueryClose()) return;
    QDialog::reject();
}

// Null for an id that is not in the map, so callers have to test the result.
QWidget* LirvaneWindow::Control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

// This and the next two answer false while timers_ is null, which is the case early in the
// constructor and late in the destructor.
bool LirvaneWindow::IsTimerSet(unsigned id) const { return timers_ && timers_->IsSet(id); }

bool LirvaneWindow::SetTimer(unsigned id, unsigned periodMs) {
    return timers_ && timers_->Set(id, periodMs);
}

bool LirvaneWindow::KillTimer(unsigned id) { return timers_ && timers_->Kill(id); }

// Relies on the layout table holding an edit box, since editBox_ is set only there and is not
// checked here or below.
std::string LirvaneWindow::TakeEditText() { return TextFromBox(*editBox_); }

void LirvaneWindow::ShowEditText(const std::string& text) { ShowTextInBox(*editBox_, text); }

}  // namespace lirvane
