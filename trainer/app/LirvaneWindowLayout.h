// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The trainer window's layout: its size, font and controls in template order
// (which is also their creation and tab order), in dialog units.
#include <QRect>
#include <QString>
#include <array>

namespace lirvane {

inline constexpr int kWindowWidthDu = 581;
inline constexpr int kWindowHeightDu = 416;
inline constexpr int kDialogFontPoints = 9;

// "教歌软件" followed by "---" and our dedication.
inline constexpr const char* kWindowCaption = "教歌软件---献给每一位爱唱歌的人";

// Controls without an id of their own (the help labels) carry this one.
inline constexpr int kNoControlId = -1;
inline constexpr int kEditBoxId = 1005;

enum class ControlKind { Button, EditBox, Label };

struct ControlSpec {
    int id = kNoControlId;
    ControlKind kind = ControlKind::Label;
    const char* text = "";  // the stored caption, UTF-8
    QRect du;               // x, y, width, height in dialog units
};

inline constexpr int kControlCount = 25;
const std::array<ControlSpec, kControlCount>& WindowControls();

// A static text control shows its stored text with mnemonic markers processed:
// "&&" shows one "&", a single "&" only underlines the next character.
QString StaticTextShown(const QString& stored);

// Our additions beside the template's controls, after them in creation and tab
// order, in the free area right of the top two rows of buttons: "设置...", and
// left of it "听音反馈", which puts the live pitch view in place of the help
// labels (the window keeps its size).
inline constexpr int kSettingsButtonId = 1020;
inline constexpr QRect kSettingsButtonDu{313, 7, 50, 14};
inline constexpr int kListenButtonId = 1021;
inline constexpr QRect kListenButtonDu{254, 7, 50, 14};
// "练习记录" right of "设置...": the progress window.
inline constexpr int kJournalButtonId = 1022;
inline constexpr QRect kJournalButtonDu{372, 7, 50, 14};
// Where the twelve help labels are, and the live view when it is shown.
inline constexpr QRect kHelpAreaDu{7, 43, 567, 198};

// The About box.
inline constexpr const char* kAboutMenuText = "关于 Lirvane(&A)...";
inline constexpr const char* kAboutCaption = "关于 Lirvane";
inline constexpr const char* kAboutLine1 = "Lirvane 1.0 版";
// One em tall: no full-width comma, whose tail hangs below the em box in the
// stand-in font and would be cut off.
inline constexpr const char* kAboutLine2 = "唱准每一个音：边听边唱 一步一步升高";

}  // namespace lirvane
