// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The built-in synthesizer's soundfont as the user chose it: the default one or a
// file, kept with QSettings (synth/soundfont, empty for the default). A new file
// loads on a worker thread while the window goes on; only a file that loaded is
// saved and played, anything else leaves the soundfont in use as it was.
#include <QObject>
#include <QString>
#include <functional>
#include <thread>

namespace lirvane {

inline constexpr const char* kSoundfontKey = "synth/soundfont";

class SoundfontChoice final : public QObject {
  public:
    // Told when a load ends: whether the file is now in use, and what to tell the user
    // when it is not.
    using Finished = std::function<void(bool loaded, const QString& message)>;
    // Called on the window's thread after a new soundfont is in use, to reopen the
    // built-in synthesizer with it.
    using Apply = std::function<void()>;

    explicit SoundfontChoice(Apply apply = {}, QObject* parent = nullptr);
    // Waits for a load still running: a soundfont load cannot be interrupted.
    ~SoundfontChoice() override;

    // At start: gives the saved file to the synthesizer. A saved file that cannot be
    // played leaves the default in use (the choice stays saved, for when the file is
    // back); the returned text says so, empty otherwise.
    QString StartUp();

    // Starts loading a file (empty: the default soundfont). False when a load is
    // running already. `finished` is called on this object's thread.
    bool Choose(const QString& path, Finished finished);
    bool Loading() const { return loading_; }
    // The file being loaded (the default's when that is what loads); empty when none.
    QString Pending() const { return loading_ ? pending_ : QString(); }
    // Who is told when the running load ends, in place of the one given to Choose
    // (a settings dialog opened again while a load runs).
    void SetFinished(Finished finished);

    // The saved choice (empty: the default) and the file the synthesizer plays.
    QString Saved() const;
    QString InUse() const;
    // The default soundfont's file; empty when none is installed.
    QString Default() const;

  private:
    Apply apply_;
    bool loading_ = false;
    QString pending_;
    Finished finished_;
    std::thread worker_;
};

}  // namespace lirvane
