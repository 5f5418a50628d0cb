// SPDX-License-Identifier: GPL-3.0-or-later
#include "tonelab/TonvaleDlg.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "platform/Dialogs.h"
#include "platform/qt/AboutBox.h"
#include "platform/qt/DialogUnits.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/PngIcon.h"
#include "tonelab/WaveOutput.h"

namespace {

constexpr int kDialogFontPoints = 36;
// The rightmost control in kControls ends at 155 + 57 = 212 units and the lowest at 16 + 22 = 38,
// so the rows fit the width of 214 and most of the height of 167 is left to the curve view.
constexpr int kDialogWidthDu = 214;
constexpr int kDialogHeightDu = 167;
// How long to wait for the window system to maximise the window before the
// curve view is placed in whatever size the window has.
constexpr int kMaximiseGraceMs = 500;

enum class Kind { Button, Label, Edit };

// One row of kControls; BuildControls turns each row into a child widget. Text is UTF-8, and a
// label row's text is not used.
struct ControlSpec {
    int id;
    Kind kind;
    const char* text;
    int x, y, width, height;  // dialog units
    bool enabled;
};

// The three sound buttons start disabled because they play m_table, which OnSingleWave fills
// before it enables them.
constexpr ControlSpec kControls[] = {
    {CTonvaleDlg::kSingleWaveId, Kind::Button, "单个波形", 1, 1, 37, 14, true},
    {CTonvaleDlg::kPeriodicId, Kind::Button, "周期声音", 38, 1, 37, 14, false},
    {CTonvaleDlg::kDecayId, Kind::Button, "衰减周期", 75, 1, 34, 14, false},
    {CTonvaleDlg::kScaleId, Kind::Button, "演奏八音", 110, 1, 43, 14, false},
    {CTonvaleDlg::kLabelId, Kind::Label, "", 155, 8, 57, 8, true},
    {CTonvaleDlg::kEditId, Kind::Edit, "", 1, 16, 152, 22, true},
};

}  // namespace

namespace {
// Shared by the two functions below, so that the icons decoded ahead are the same ones TonvaleIcon
// loads.
const QString kIconFiles = QStringLiteral(":/tonvale/icons/tonvale-%1.png");
}  // namespace

QIcon TonvaleIcon() { return platform::PngIcon(kIconFiles, platform::kProgramIconSizes); }

void StartDecodingTonvaleIcon() { platform::StartDecodingPngIcon(kIconFiles, platform::kProgramIconSizes); }

// The order matters: the font is settled first, then the dialog units are measured from it, and
// the window size and control positions follow from those units. An empty available rectangle
// means the free area of the window's screen.
CTonvaleDlg::CTonvaleDlg(QWidget* parent, QRect available)
    : QDialog(parent), m_hIcon(TonvaleIcon()) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromUtf8(kTonvaleCaption));
    if (available.isEmpty()) {
        if (const QScreen* screen = this->screen()) available = screen->availableGeometry();
    }
    const QFont designed = platform::DialogFont(kDialogFontPoints);
    // With no screen area known, the designed font is kept as it is; otherwise the font is chosen
    // so that the dialog's 214 units fit the available width.
    setFont(available.isEmpty()
                ? designed
                : platform::FontFittingWidth(designed, kDialogWidthDu, available.width()));
    const platform::DialogBaseUnits units = platform::BaseUnitsFor(font());
    // The designed height is taller than small screens; restoring the maximised
    // window must not put its lower part off screen.
    QSize designedSize = platform::DuToPixels(units, 0, 0, kDialogWidthDu, kDialogHeightDu).size();
    if (!available.isEmpty()) designedSize = designedSize.boundedTo(available.size());
    resize(designedSize);
    BuildControls();
}

void CTonvaleDlg::BuildControls() {
    const platform::DialogBaseUnits units = platform::BaseUnitsFor(font());
    for (const ControlSpec& spec : kControls) {
        QWidget* control = nullptr;
        switch (spec.kind) {
            case Kind::Button: {
                auto* button = new QPushButton(QString::fromUtf8(spec.text), this);
                // Push buttons in a QDialog are auto-default unless told otherwise, and Enter
                // could then press one.
                button->setAutoDefault(false);
                control = button;
                break;
            }
            case Kind::Label: {
                m_labelControl = new QLabel(this);
                m_labelControl->setTextFormat(Qt::PlainText);
                m_labelControl->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                control = m_labelControl;
                break;
            }
            case Kind::Edit: {
                // Multi-line; Enter breaks the line; no wrapping, the view follows the caret.
                m_editControl = new QPlainTextEdit(this);
                m_editControl->setLineWrapMode(QPlainTextEdit::NoWrap);
                m_editControl->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                m_editControl->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                // Tab moves on to the next control instead of typing a tab character, so the
                // keyboard can leave the edit box.
                m_editControl->setTabChangesFocus(true);
                control = m_editControl;
                break;
            }
        }
        control->setGeometry(platform::DuToPixels(units, spec.x, spec.y, spec.width, spec.height));
        if (spec.kind == Kind::Label) platform::FitLabelInkToEmBox(m_labelControl);
        control->setEnabled(spec.enabled);
        control->setObjectName(QString::number(spec.id));
        control->setProperty("controlId", spec.id);
        // The map only borrows the pointers; each widget is a child of the dialog, which deletes
        // it.
        m_controls[spec.id] = control;
    }
    // The casts rely on these ids being Button rows in kControls; at() throws if a row is missing.
    m_btnPeriodic = static_cast<QPushButton*>(m_controls.at(kPeriodicId));
    m_btnDecay = static_cast<QPushButton*>(m_controls.at(kDecayId));
    m_btnScale = static_cast<QPushButton*>(m_controls.at(kScaleId));
    const auto route = [this](int id, void (CTonvaleDlg::*handler)()) {
        connect(static_cast<QPushButton*>(m_controls.at(id)), &QPushButton::clicked, this,
                [this, handler] { (this->*handler)(); });
    };
    route(kSingleWaveId, &CTonvaleDlg::OnSingleWave);
    route(kPeriodicId, &CTonvaleDlg::OnPeriodicSound);
    route(kDecayId, &CTonvaleDlg::OnDecayingPeriod);
    route(kScaleId, &CTonvaleDlg::OnPlayEightTones);
}

// Returns null for an id that is not in kControls.
QWidget* CTonvaleDlg::Control(int id) const {
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

bool CTonvaleDlg::OnInitDialog() {
    platform::AddSystemMenuEntry(this, QString::fromUtf8(kTonvaleAboutMenuText),
                                 platform::kAboutCommandId,
                                 [this](int command) { OnSysCommand(command); });
    // One QIcon serves as the big and the small icon.
    setWindowIcon(m_hIcon);

    // The view fills the maximised client area below the controls. Some window
    // systems maximise later: the view is placed when the maximised size arrives.
    m_awaitingMaximise = true;
    // The flag above has to be set first, as the maximised size may arrive in a resize event
    // during this call.
    showMaximized();
    // With this as its context, the timer is dropped if the dialog is destroyed before it fires.
    QTimer::singleShot(kMaximiseGraceMs, this, [this] { FillScreenIfNotMaximised(); });
    return true;
}

// Places the view at the first resize that finds the window both maximised and visible.
// CreateCurve clears the flag, so later resizes leave the view alone.
void CTonvaleDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (m_awaitingMaximise && (windowState() & Qt::WindowMaximized) && isVisible()) {
        CreateCurve(rect());
    }
}

// The fallback for the grace period: does nothing if resizeEvent has already placed the view.
void CTonvaleDlg::FillScreenIfNotMaximised() {
    if (m_curveCreated) return;
    // Without a window manager (a bare X server) nothing maximises the window,
    // and its designed size may not even fit the screen: fill the screen's free
    // area ourselves, as maximising would have.
    QSize client = size();
    if (const QScreen* screen = this->screen()) {
        const QRect free = screen->availableGeometry();
        // resize() takes the size without the frame, so the frame's share is deducted: a free area
        // of 1024x768 with a frame adding 2x30 leaves 1022x738.
        client = free.size() - (frameGeometry().size() - geometry().size());
        move(free.topLeft());
        resize(client);
    }
    // Uses the computed size rather than rect(), since the window system may not have applied the
    // resize yet.
    CreateCurve(QRect(QPoint(0, 0), client));
}

// Reached from resizeEvent or from the timer, whichever comes first; the flag makes the second
// call harmless.
void CTonvaleDlg::CreateCurve(const QRect& client) {
    if (m_curveCreated) return;
    m_curveCreated = true;
    m_awaitingMaximise = false;
    // 250 pixels leave room for the controls at the dialog font's designed
    // metrics; a font with taller line metrics (the CJK fonts here) pushes the
    // edit box lower, and the view must not cover it.
    const int editBottom = m_editControl->geometry().bottom() + 1;
    QRect area = client;
    // setTop moves only the upper edge, so the view gets shorter and its bottom stays put. In a
    // client 768 high, an edit box ending at 200 gives a view from 250, 518 high; one ending at
    // 300 gives a view from 300, 468 high.
    area.setTop(client.top() + std::max(kCurveTopOffset, editBottom));
    m_curve.Create(this, area, kCurveId);
}

void CTonvaleDlg::OnSysCommand(unsigned command) {
    // The low four bits of a system command are reserved for the system, so they are masked off
    // before comparing.
    if ((command & 0xFFF0u) != static_cast<unsigned>(platform::kAboutCommandId)) return;
    platform::AboutBoxLayout layout;
    layout.width = 235;
    layout.height = 55;
    layout.icon = QRect(11, 17, 21, 21);
    layout.line1 = QRect(40, 10, 119, 8);
    layout.line2 = QRect(40, 25, 119, 8);
    layout.okButton = QRect(178, 7, 50, 16);
    platform::AboutBox about(this, QString::fromUtf8(kTonvaleAboutCaption), m_hIcon,
                             QString::fromUtf8(kTonvaleAboutLine1),
                             QString::fromUtf8(kTonvaleAboutLine2), layout);
    about.exec();
}

// True copies the controls into m_label and m_text; false writes both members back to the
// controls.
void CTonvaleDlg::UpdateData(bool saveAndValidate) {
    if (saveAndValidate) {
        m_label = m_labelControl->text();
        m_text = m_editControl->toPlainText();
    } else {
        m_labelControl->setText(m_label);
        m_editControl->setPlainText(m_text);
    }
}

// Reads the typed numbers into m_table, which the other three buttons then play. For "0 1 0" the
// table holds 0, 1, 0 and a closing 0: count is 4, four points are plotted and the label reports
// 3.
void CTonvaleDlg::OnSingleWave() {
    UpdateData(true);
    tonelab::ParseWaveTable(m_text.toStdWString(), m_table);
    // The closing copy is always counted, so 1 means that no number was read.
    if (m_table.count <= 1) return;
    m_btnPeriodic->setEnabled(true);
    m_btnDecay->setEnabled(true);
    m_btnScale->setEnabled(true);
    const std::vector<double> values(m_table.values.begin(),
                                     m_table.values.begin() + m_table.count);
    m_curve.SetData(values.data(), m_table.count, 1.0, 0.0);
    const std::vector<int16_t> samples = tonelab::MakeSingleWave(m_table);
    PlaySamples(samples.data(), samples.size());
    m_label = QStringLiteral("共%1个数据").arg(m_table.count - 1);
    UpdateData(false);
    // Comes last, so the curve and the label are already up to date when the message box blocks.
    TellIfSilent();
}

void CTonvaleDlg::Play(const std::vector<int16_t>& samples) {
    m_curve.SetData(samples.data(), static_cast<int>(samples.size()), 1.0, 0.0);
    PlaySamples(samples.data(), samples.size());
    TellIfSilent();
}

// Like the two handlers below, this uses the table from the last press of the single-wave button,
// not what the edit box holds now.
void CTonvaleDlg::OnPeriodicSound() { Play(tonelab::MakePeriodicSound(m_table)); }

// The envelope falls to 1/e after 11025 samples, a quarter of a second, where the peak is about
// 11036 instead of 30000.
void CTonvaleDlg::OnDecayingPeriod() { Play(tonelab::MakeDecayingSound(m_table)); }

// Eight notes of 22050 samples make 176400, four seconds in all.
void CTonvaleDlg::OnPlayEightTones() { Play(tonelab::MakeEightTones(m_table)); }

void CTonvaleDlg::TellIfSilent() {
    if (!LastPlaybackFailed() || m_toldSilent) return;
    // Set before the box opens, so the message appears at most once per dialog.
    m_toldSilent = true;
    std::string reason = LastPlaybackError();
    if (reason.empty()) reason = "没有可用的声音输出设备，所以听不到声音。";
    platform::ShowMessageBox(this, reason + "\n波形照常显示，其余功能照常可用。本次运行不再提示。",
                             kTonvaleCaption, platform::kMbIconExclamation);
}
