// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fake/ScriptedDialogs.h"

#include <utility>

#include "platform/Clock.h"

namespace platform {

// Answers wait in two separate queues, one for file dialogs and one for message boxes, and are
// used up in the order they were added. There is no lock, so scripting, dialogs and reading belong
// on one thread.
void ScriptedDialogs::AnswerNextFileDialog(std::optional<std::string> path) {
    answers_.push_back(std::move(path));
}

void ScriptedDialogs::AnswerNextMessageBox(int id) { boxAnswers_.push_back(id); }

// Answers not yet used stay queued.
void ScriptedDialogs::ClearRecords() {
    boxes_.clear();
    fileDialogs_.clear();
}

int ScriptedDialogs::MessageBox(QWidget*, const std::string& text, const std::string& caption,
                                uint32_t type) {
    // Recorded before the answer is chosen, so unscripted boxes are listed too.
    boxes_.push_back({ClockMs(), text, caption, type});
    if (boxAnswers_.empty()) return kIdOk;
    const int answer = boxAnswers_.front();
    boxAnswers_.pop_front();
    return answer;
}

std::optional<std::string> ScriptedDialogs::FileDialog(QWidget*, const FileDialogRequest& request) {
    fileDialogs_.push_back({ClockMs(), request});
    if (answers_.empty()) return std::nullopt;
    std::optional<std::string> answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
}

}  // namespace platform
