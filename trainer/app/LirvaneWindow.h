// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The trainer's real window: the dialog with its buttons, help labels and edit
// box laid out in dialog units, routing each button and timer tick to the
// window logic (CLirvaneDlg) and serving that logic as its WindowHost.
#include <QDialog>
#include <QIcon>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "platform/WindowHost.h"
#include "trainer/practice/LirvaneDlg.h"
#include "trainer/live/CalibrationRun.h"

class JournalWriter;
class ListeningSession;
struct JudgedPlaying;
class QAction;
class QTimer;
class QPlainTextEdit;
class QPushButton;

namespace platform {
class WindowTimers;
}

namespace lirvane {

class ListeningView;
class SoundfontChoice;

// Lirvane's icon at every size we ship, from the compiled-in resources.
QIcon LirvaneIcon();

// Decodes the icon's images on a worker while Qt starts (call before the QApplication is
// made); the window's LirvaneIcon takes them.
void StartDecodingLirvaneIcon();

class LirvaneWindow final : public QDialog, public platform::WindowHost {
  public:
    // Throws midi::CMIDIOutEventFailure when the logic's MIDI device cannot be built.
    explicit LirvaneWindow(TrainerSetup setup = {}, QWidget* parent = nullptr);
    // Timers stop first, then the logic closes its device, then the controls go.
    ~LirvaneWindow() override;

    // How InitDialog opens the MIDI device: at once, or once the window has been painted for
    // the first time (the program's start), so that the window shows while the built-in
    // synthesizer finishes loading. With the listening view shown at start it opens at once:
    // the view takes the output's latency as it is built.
    enum class OutputOpening { AtOnce, AfterFirstPaint };
    // The logic's start-up; focus goes to the first button.
    void InitDialog(OutputOpening opening = OutputOpening::AtOnce);
    // Run once, before device 0 first opens: starts what the output needs (the synthesizer's
    // loading, the sound system), which at the program's start waits for the first paint
    // so as not to slow the window's.
    void SetOutputPreparation(std::function<void()> prepare) { prepareOutput_ = std::move(prepare); }
    // Opens the device InitDialog left for later, if it still waits: a command needs it now.
    void OpenStartupOutput();
    bool StartupOutputPending() const { return logic_ && logic_->StartupOutputPending(); }
    // A command of the window menu; the About command (16, low four bits ignored)
    // shows the About box modally.
    void OnSysCommand(unsigned command);

    CLirvaneDlg& Logic() { return *logic_; }
    // The control with this id, or null.
    QWidget* Control(int id) const;
    QPlainTextEdit* EditBox() const { return editBox_; }
    QAction* AboutAction() const { return aboutAction_; }
    QAction* SettingsAction() const { return settingsAction_; }
    // Opens "设置" modally: the MIDI output and the microphone.
    void OnSettings();
    // Where the settings dialog gets the microphones' names (none by default).
    void SetMicrophoneLister(std::function<QStringList()> lister) {
        microphoneLister_ = std::move(lister);
    }
    bool IsTimerSet(unsigned id) const;

    // "听音反馈": the live pitch view in place of the help labels, or the labels again. The
    // choice is kept in the settings and restored at start (InitDialog).
    void OnListen();
    void ShowListening(bool shown);
    bool ListeningShown() const { return listeningShown_; }
    // The view (null until first shown) and what it draws.
    ListeningView* ListeningViewWidget() const { return view_; }
    ListeningSession& Session() { return *session_; }
    // The delay the view offers when none was saved (the output's latency), read when the
    // view is first shown.
    void SetDefaultDelaySource(std::function<int()> source) { defaultDelay_ = std::move(source); }

    // "校准延迟" in the view: runs a calibration on the view's microphone off this thread; the
    // outcome comes back here (ApplyCalibration), is kept and shown in the view's line.
    void StartCalibration();
    bool Calibrating() const { return calibration_.joinable(); }
    void ApplyCalibration(const CalibrationOutcome& outcome);

    // The practice journal: every judged playing and every voice range kept is written there
    // (on the journal's own thread) while "保存练习记录" is on. The path is read when the
    // first of them is written.
    void SetJournalPath(QString path) { journalPath_ = std::move(path); }
    QString JournalPath() const;
    JournalWriter* Journal() const { return journal_.get(); }
    QAction* JournalAction() const { return journalAction_; }
    // "练习记录": the progress window, modal.
    void OnJournal();
    // A problem of the journal, told once: a message that does not stop practice.
    void TellJournalProblems();

    // Escape and the close box: a score that would be lost is offered for saving first.
    void reject() override;

    // platform::WindowHost
    bool SetTimer(unsigned id, unsigned periodMs) override;
    bool KillTimer(unsigned id) override;
    std::string TakeEditText() override;
    void ShowEditText(const std::string& text) override;
    QWidget* Owner() override { return this; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void PrepareOutput();
    // Practice keeps within the saved voice range when the settings say so.
    void FollowVoiceRange();
    // "音域测试" from the settings or the view.
    void RunRangeTest();
    void BuildControls();
    void RouteButton(QPushButton* button, int id);
    void OnJudged(const JudgedPlaying& judged);
    // The journal's writer, started on first use (its problems are told from then on).
    JournalWriter& OpenJournal();
    void KeepJournal(bool on);
    void ClearJournal();

    QIcon icon_;
    std::map<int, QWidget*> controls_;
    QPlainTextEdit* editBox_ = nullptr;
    QAction* aboutAction_ = nullptr;
    QAction* settingsAction_ = nullptr;
    std::function<QStringList()> microphoneLister_;
    SoundfontChoice* soundfontChoice_ = nullptr;
    platform::WindowTimers* timers_ = nullptr;
    std::unique_ptr<ListeningSession> session_;  // outlives the logic that tells it of playback
    ListeningView* view_ = nullptr;
    bool listeningShown_ = false;
    bool openAfterPaint_ = false;  // InitDialog left the device to the first paint
    std::function<void()> prepareOutput_;  // emptied when run
    std::function<int()> defaultDelay_;
    std::unique_ptr<CLirvaneDlg> logic_;
    std::thread calibration_;  // joined before the session goes
    QAction* journalAction_ = nullptr;
    QString journalPath_;
    std::unique_ptr<JournalWriter> journal_;  // written to from the trainer's thread
    QTimer* journalProblems_ = nullptr;
};

}  // namespace lirvane
