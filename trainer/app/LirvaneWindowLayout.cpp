// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/app/LirvaneWindowLayout.h"

namespace lirvane {
namespace {

// Label n shows entry n - 1. Neighbouring literals join into one text and only a comma ends an
// entry, so a dropped comma would merge two texts and leave the last entry null.
constexpr std::array<const char*, 12> kLabelTexts{
    "在下面的输入框你可以输入自己的乐谱，应当由一个一个的小乐句构成，各个乐句之间用字符“|"
    "”隔开，如果只有一个乐句，就不用字符“|”",
    "每一个小乐句由若干对实数构成，这些数是一对一对的，数之间用逗号隔开，第一个数代表节拍数，第二个"
    "数代表音的高低",
    "第一个数格式：1代表一拍，10代表两拍，100代表三拍，等等，0.1代表半拍，0.01代表四分之一拍，0."
    "001代表八分之一拍，0.0001代表十六分之一拍",
    "第二个数的格式：12345670代表多来米发梭拉西和休止符，再如：30代表高音3，0.3代表低音3，0."
    "35代表低音3升半调，不允许降半调",
    "1.1代表一拍加半拍，0.11代表半拍加四分之一拍，0."
    "011代表四分之一拍加八分之一拍，一般情况只能够出现字符0和1，特殊情况出现在三连音",
    "3代表三分之二拍，0.3代表三分之一拍，0.03代表半拍的三分之一，0.003表示四分之一拍的三分之一",
    "在每一个乐句的一开始可以有do=加一个大写字母的形式，如果没有，默认为C调，例如do=F就是F调，do="
    "Bb是降B调,do＝F#是升F",
    "单击存为文件按钮就可以将辛苦输入的乐谱存入文件中，需要时单击读入文件按钮将文件读回来，如果单击"
    "装入按钮，可以试试自己输入的乐谱",
    "单击清空键可将编辑框中的内容清除, "
    "在每个乐句开始输入s=后跟数字加逗号就是速度，如s=100,就是每分钟一百拍",
    "所有的表示音符的实数都用逗号隔开,无论如何先单击一下练音模式按钮试试,"
    "如果练音模式下再单击此按钮将进到下一练习曲",
    "可以有0拍，0拍音符将和紧挨其后的音符构成和弦，可以有多个0拍构成多个音的和弦",
    "每一个乐句也可以分为若干个声部，用字符 && 隔开，此字符前面不能够紧挨着数字, "
    "各个声部的时长必须一样",
};

// Every button of the table is 50 by 14 dialog units; only its place varies.
constexpr ControlSpec Button(int id, const char* caption, int x, int y) {
    return {id, ControlKind::Button, caption, QRect(x, y, 50, 14)};
}

// The number counts from 1 and must lie between 1 and 12, the size of kLabelTexts.
constexpr ControlSpec Label(int number, int x, int y, int width, int height) {
    return {kNoControlId, ControlKind::Label, kLabelTexts[number - 1], QRect(x, y, width, height)};
}

}  // namespace

// Twelve buttons, one edit box and twelve labels make up kControlCount, 25. Moving a row changes
// the tab order and, for labels, the object names counted in BuildControls. The array is built
// once, so the reference stays valid.
const std::array<ControlSpec, kControlCount>& WindowControls() {
    static const std::array<ControlSpec, kControlCount> controls{
        Button(1000, "练音模式", 19, 7),
        Button(1001, "继续演奏", 77, 7),
        Button(1002, "暂停演奏", 136, 7),
        Button(1003, "教歌模式", 19, 25),
        Button(1004, "演奏全部", 77, 25),
        Button(1011, "恢复系统", 136, 25),
        Button(1006, "装入", 7, 255),
        Button(1007, "存为文件", 78, 255),
        Button(1008, "读入文件", 149, 255),
        Button(1009, "清空", 220, 255),
        ControlSpec{kEditBoxId, ControlKind::EditBox, "", QRect(7, 275, 567, 134)},
        Label(1, 7, 43, 567, 12),
        Label(2, 7, 57, 567, 12),
        Label(3, 7, 71, 567, 12),
        Label(4, 7, 135, 488, 12),
        Label(5, 7, 101, 567, 12),
        Label(6, 7, 118, 474, 12),
        Label(7, 9, 153, 511, 12),
        Label(8, 9, 172, 565, 12),
        Label(9, 9, 192, 504, 12),
        Label(10, 7, 227, 541, 12),
        Label(11, 7, 86, 567, 15),
        Label(12, 9, 209, 506, 16),
        Button(1012, "反复演奏", 195, 7),
        Button(1013, "存为midi文件", 297, 255),
    };
    return controls;
}

// Drops each marker and keeps the character after it: "a&&b" becomes "a&b" and "a&b" becomes "ab".
// The underline itself is not reproduced.
QString StaticTextShown(const QString& stored) {
    QString shown;
    shown.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        if (stored[i] == QLatin1Char('&')) {
            ++i;  // skip the marker: the next character (a second "&" included) is shown as is
            // A marker at the very end has nothing after it; it is dropped, and stopping here
            // avoids reading past the string.
            if (i == stored.size()) break;
        }
        shown += stored[i];
    }
    return shown;
}

}  // namespace lirvane
