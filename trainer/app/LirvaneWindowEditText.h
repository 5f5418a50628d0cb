// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Moving the score text between the edit box and UTF-8. The box's lines end
// with LF; a CR standing before a line end is shown as an ordinary line end
// (the window logic keeps it in its own copy of the text).
#include <string>

class QPlainTextEdit;

namespace lirvane {

void ShowTextInBox(QPlainTextEdit& box, const std::string& utf8);
std::string TextFromBox(const QPlainTextEdit& box);

}  // namespace lirvane
