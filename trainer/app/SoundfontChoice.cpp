// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/app/SoundfontChoice.h"

#include <QMetaObject>
#include <string>
#include <utility>

#include "platform/SynthSoundfont.h"
#include "trainer/app/SettingsDialog.h"

namespace lirvane {

// Nothing is loaded or read from the settings here; that waits for StartUp or Choose.
SoundfontChoice::SoundfontChoice(Apply apply, QObject* parent)
    : QObject(parent), apply_{std::move(apply)} {}

// Joining is required because destroying a joinable std::thread ends the process, and the worker
// still uses this object when it posts its result.
SoundfontChoice::~SoundfontChoice() {
    // A result posted meanwhile goes with this object, unread.
    if (worker_.joinable()) worker_.join();
}

QString SoundfontChoice::StartUp() {
    platform::SynthSoundfontService& service = platform::SynthSoundfont();
    const QString saved = Saved();
    // An empty setting stands for the default, which the service also takes as an empty path.
    if (saved.isEmpty()) {
        service.UseSoundfont({});
        return {};
    }
    const std::string problem = service.CheckSoundfont(saved.toStdString());
    if (problem.empty()) {
        service.UseSoundfont(saved.toStdString());
        return {};
    }
    service.UseSoundfont({});
    // The two-argument arg fills both places in one pass, so a path that itself contains "%2"
    // stays intact.
    return QStringLiteral("音色库文件“%1”无法使用（%2），现在用默认音色库。")
        .arg(saved, QString::fromStdString(problem));
}

// loading_ and finished_ are changed on this object's thread alone, so they need no lock; the
// worker has its own copies of path and file.
bool SoundfontChoice::Choose(const QString& path, Finished finished) {
    if (loading_) return false;
    // Assigning to a std::thread that is still joinable would end the process, so the old worker
    // is joined first.
    if (worker_.joinable()) worker_.join();  // ended: its result has been delivered
    loading_ = true;
    // Two values are kept: file is what gets loaded, while path stays empty for the default, so
    // that the setting follows the default instead of fixing today's file name.
    const std::string file =
        path.isEmpty() ? platform::SynthSoundfont().DefaultSoundfont() : path.toStdString();
    finished_ = std::move(finished);
    pending_ = QString::fromStdString(file);
    worker_ = std::thread([this, path, file] {
        const std::string reason = file.empty()
                                       ? std::string("没有安装默认的音色库（fluid-soundfont-gm）")
                                       : platform::SynthSoundfont().LoadSoundfont(file);
        // The queued call runs in this object's event loop, so everything below happens after the
        // worker's load and off its thread.
        QMetaObject::invokeMethod(
            this,
            [this, path, file, reason] {
                loading_ = false;
                if (!reason.empty()) {
                    const QString shown =
                        file.empty() ? QStringLiteral("默认音色库") : QString::fromStdString(file);
                    if (finished_) {
                        finished_(false, QStringLiteral("无法装入音色库文件“%1”：%2。仍然使用原来的音色库。")
                                            .arg(shown, QString::fromStdString(reason)));
                    }
                    // Leaving here skips the save and the switch, so both the setting and the
                    // soundfont in use stay as they were.
                    return;
                }
                SaveSetting(kSoundfontKey, path);
                platform::SynthSoundfont().UseSoundfont(path.toStdString());
                // The order matters: apply_ reopens the synthesizer, so the new soundfont must
                // already be in use, and finished_ reports success only after that.
                if (apply_) apply_();
                if (finished_) finished_(true, {});
            },
            Qt::QueuedConnection);
    });
    return true;
}

// finished_ is looked up when the result arrives, so a replacement made before then gets the
// message; an empty function silences it.
void SoundfontChoice::SetFinished(Finished finished) { finished_ = std::move(finished); }

QString SoundfontChoice::Saved() const { return LoadSetting(kSoundfontKey); }

QString SoundfontChoice::InUse() const {
    return QString::fromStdString(platform::SynthSoundfont().SoundfontInUse());
}

QString SoundfontChoice::Default() const {
    return QString::fromStdString(platform::SynthSoundfont().DefaultSoundfont());
}

}  // namespace lirvane
