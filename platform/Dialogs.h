// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Modal boxes and file dialogs, behind a process-wide backend so that tests
// script the answers and never open a real modal window.
#include <cstdint>
#include <optional>
#include <string>

class QWidget;

namespace platform {

// Message box types, as combinations of a button set and an icon.
inline constexpr uint32_t kMbOk = 0x00;
// Three buttons "保存", "不保存", "取消": answered with kIdYes, kIdNo or kIdCancel.
inline constexpr uint32_t kMbSaveDiscardCancel = 0x03;
// Two buttons "是", "否" ("否" is the default): answered with kIdYes or kIdNo.
inline constexpr uint32_t kMbYesNo = 0x04;
inline constexpr uint32_t kMbIconStop = 0x10;
inline constexpr uint32_t kMbIconQuestion = 0x20;
inline constexpr uint32_t kMbIconExclamation = 0x30;
inline constexpr uint32_t kMbIconInformation = 0x40;
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// Flags of the file dialogs.
inline constexpr uint32_t kOfnHideReadOnly = 0x4;
inline constexpr uint32_t kOfnOverwritePrompt = 0x2;

struct FileDialogRequest {
    bool save = false;             // save dialog, else open dialog
    std::string defaultExtension;  // "txt": appended when the typed name has none
    std::string filter;            // "描述(*.ext)|*.ext||"
    uint32_t flags = 0;
};

class DialogBackend {
public:
    virtual ~DialogBackend() = default;
    // Shows a modal message box owned by owner (may be null); returns the button pressed.
    virtual int MessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                           uint32_t type) = 0;
    // Shows a modal file dialog; the chosen path (UTF-8), or nothing when cancelled.
    virtual std::optional<std::string> FileDialog(QWidget* owner, const FileDialogRequest& request) = 0;
};

// nullptr restores the default, which answers OK and cancels every file dialog
// (the real Qt backend is installed by the programs at start).
void InstallDialogs(DialogBackend* backend);
DialogBackend& Dialogs();

inline int ShowMessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                          uint32_t type) {
    return Dialogs().MessageBox(owner, text, caption, type);
}

}  // namespace platform
