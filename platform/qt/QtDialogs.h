// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The real message boxes and file dialogs over Qt, installed by the programs at start.
#include <QString>

class QFileDialog;

#include "platform/Dialogs.h"

namespace platform {

class QtDialogs final : public DialogBackend {
public:
    int MessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                   uint32_t type) override;
    std::optional<std::string> FileDialog(QWidget* owner, const FileDialogRequest& request) override;
};

// "描述|模式|描述2|模式2||" → Qt name filters ("描述 (模式)"), one per entry.
QStringList QtNameFilters(const std::string& filter);

// Makes the detail view's columns fit their contents once the folder has been read.
void FitDetailColumns(QFileDialog& dialog);

}  // namespace platform
