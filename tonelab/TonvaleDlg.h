// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// CTonvaleDlg: the tone lab's main window. Four buttons parse the typed values,
// build a sample buffer, show it in the curve view and play it; a label counts
// the values; the edit box holds the typed numbers.
#include <QDialog>
#include <QIcon>
#include <QString>
#include <map>

#include "tonelab/Curve.h"
#include "tonelab/Synthesis.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

inline constexpr const char* kTonvaleCaption = "乐音试验程序";
inline constexpr const char* kTonvaleAboutMenuText = "关于 Tonvale(&A)...";
inline constexpr const char* kTonvaleAboutCaption = "关于 Tonvale";
inline constexpr const char* kTonvaleAboutLine1 = "Tonvale 1.0 版";
// One em tall: no full-width comma, whose tail hangs below the em box in the
// stand-in font and would be cut off.
inline constexpr const char* kTonvaleAboutLine2 = "输入波形 试听四种声音";

// The tone lab's icon, in all its sizes.
QIcon TonvaleIcon();

// Decodes the icon's images on a worker while Qt starts (call before the QApplication is
// made); the window's TonvaleIcon takes them.
void StartDecodingTonvaleIcon();

class CTonvaleDlg final : public QDialog {
  public:
    static constexpr int kSingleWaveId = 1000;
    static constexpr int kPeriodicId = 1001;
    static constexpr int kDecayId = 1002;
    static constexpr int kLabelId = 1003;
    static constexpr int kEditId = 1004;
    static constexpr int kScaleId = 1005;
    static constexpr int kCurveId = 112233;
    static constexpr int kCurveTopOffset = 250;  // pixels below the client area's top, at least

    // `available`: the screen area the window may take; by default the free
    // area of the screen it opens on. The 36-point font shrinks only as far as
    // needed for the dialog's width to fit it.
    explicit CTonvaleDlg(QWidget* parent = nullptr, QRect available = {});

    // Start-up: the About entry, the icon, maximising, and the curve view.
    bool OnInitDialog();
    void OnSysCommand(unsigned command);

    void OnSingleWave();
    void OnPeriodicSound();
    void OnDecayingPeriod();
    void OnPlayEightTones();

    QWidget* Control(int id) const;
    const tonelab::WaveTable& Table() const { return m_table; }
    const CCurve& Curve() const { return m_curve; }
    CCurve& Curve() { return m_curve; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void BuildControls();
    void UpdateData(bool saveAndValidate);
    void FillScreenIfNotMaximised();
    void CreateCurve(const QRect& client);
    void Play(const std::vector<int16_t>& samples);
    void TellIfSilent();

    QIcon m_hIcon;
    QString m_label;
    QString m_text;
    tonelab::WaveTable m_table;
    CCurve m_curve;
    QPushButton* m_btnPeriodic = nullptr;
    QPushButton* m_btnDecay = nullptr;
    QPushButton* m_btnScale = nullptr;

    QLabel* m_labelControl = nullptr;
    QPlainTextEdit* m_editControl = nullptr;
    std::map<int, QWidget*> m_controls;
    bool m_curveCreated = false;
    bool m_awaitingMaximise = false;
    bool m_toldSilent = false;
};
