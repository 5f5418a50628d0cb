#pragma once
// A dialogs backend for window tests: records every box and file dialog and
// answers them at once (OK; file dialogs cancelled), so no test ever waits on a
// real modal window.
#include <string>
#include <vector>

#include "platform/Dialogs.h"

namespace lirvane_test {

struct RecordedBox {
    std::string text;
    std::string caption;
    uint32_t type = 0;
};

class RecordingDialogs final : public platform::DialogBackend {
  public:
    RecordingDialogs() { platform::InstallDialogs(this); }
    ~RecordingDialogs() override { platform::InstallDialogs(nullptr); }
    RecordingDialogs(const RecordingDialogs&) = delete;
    RecordingDialogs& operator=(const RecordingDialogs&) = delete;

    int MessageBox(QWidget*, const std::string& text, const std::string& caption,
                   uint32_t type) override {
        boxes.push_back({text, caption, type});
        return platform::kIdOk;
    }
    std::optional<std::string> FileDialog(QWidget*,
                                          const platform::FileDialogRequest& request) override {
        fileDialogs.push_back(request);
        return std::nullopt;
    }

    std::vector<RecordedBox> boxes;
    std::vector<platform::FileDialogRequest> fileDialogs;
};

}  // namespace lirvane_test
