// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Message boxes and file dialogs for tests: nothing is shown. Every box is
// recorded with its text, caption, type and clock time and answered with OK;
// file dialogs are recorded and answered from a script (a path, or a cancel
// once the script is used up).
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/Dialogs.h"
#include "platform/fake/ScopedInstall.h"

namespace platform {

struct RecordedMessageBox {
    int32_t timeMs = 0;
    std::string text;
    std::string caption;
    uint32_t type = 0;
};

struct RecordedFileDialog {
    int32_t timeMs = 0;
    FileDialogRequest request;
};

class ScriptedDialogs final : public DialogBackend {
  public:
    // The next file dialog answers with this path (UTF-8); nullopt answers with a cancel.
    void AnswerNextFileDialog(std::optional<std::string> path);
    // The next message box answers with this button id (boxes without a script answer OK).
    void AnswerNextMessageBox(int id);

    const std::vector<RecordedMessageBox>& Boxes() const { return boxes_; }
    const std::vector<RecordedFileDialog>& FileDialogs() const { return fileDialogs_; }
    void ClearRecords();

    int MessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                   uint32_t type) override;
    std::optional<std::string> FileDialog(QWidget* owner,
                                          const FileDialogRequest& request) override;

  private:
    std::deque<std::optional<std::string>> answers_;
    std::deque<int> boxAnswers_;
    std::vector<RecordedMessageBox> boxes_;
    std::vector<RecordedFileDialog> fileDialogs_;
};

using ScopedDialogs = ScopedBackend<DialogBackend, &InstallDialogs>;

}  // namespace platform
