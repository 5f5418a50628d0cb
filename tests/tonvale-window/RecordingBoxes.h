#pragma once
// A dialogs backend for the tone lab's window tests: records every message box
// and answers OK at once, so no test waits on a real modal window.
#include <string>
#include <vector>

#include "platform/Dialogs.h"

namespace tonvale_test {

struct RecordedBox {
    std::string text;
    std::string caption;
    uint32_t type = 0;
};

class RecordingBoxes final : public platform::DialogBackend {
  public:
    RecordingBoxes() { platform::InstallDialogs(this); }
    ~RecordingBoxes() override { platform::InstallDialogs(nullptr); }
    RecordingBoxes(const RecordingBoxes&) = delete;
    RecordingBoxes& operator=(const RecordingBoxes&) = delete;

    int MessageBox(QWidget*, const std::string& text, const std::string& caption,
                   uint32_t type) override {
        boxes.push_back({text, caption, type});
        return platform::kIdOk;
    }
    std::optional<std::string> FileDialog(QWidget*, const platform::FileDialogRequest&) override {
        return std::nullopt;
    }

    std::vector<RecordedBox> boxes;
};

}  // namespace tonvale_test
