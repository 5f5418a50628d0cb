// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A scripted soundfont service: files that exist or not, loads that fail with a
// given reason, and loads held until the test lets them end (to look at what the
// window shows meanwhile). Thread-safe: loads run on the caller's worker thread.
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/SynthSoundfont.h"

namespace platform {

class FakeSynthSoundfont final : public SynthSoundfontService {
  public:
    // `defaultFile` exists and loads; empty: no default soundfont is installed.
    explicit FakeSynthSoundfont(std::string defaultFile = "/usr/share/sounds/sf2/FluidR3_GM.sf2");

    // A file that exists; `problem` non-empty: what checking it says (not a soundfont…).
    void AddFile(const std::string& path, const std::string& problem = {});
    void RemoveFile(const std::string& path);
    // The file exists and passes the check, but loading it fails for this reason.
    void FailLoad(const std::string& path, const std::string& reason);
    // Loads started from now on wait for ReleaseLoads.
    void HoldLoads();
    void ReleaseLoads();
    // Whether a load is waiting (held).
    bool LoadWaiting() const;

    std::vector<std::string> LoadsAsked() const;  // in order
    std::vector<std::string> UsesAsked() const;   // the arguments of UseSoundfont, in order

    std::string DefaultSoundfont() override;
    std::string CheckSoundfont(const std::string& path) override;
    std::string LoadSoundfont(const std::string& path) override;
    void UseSoundfont(const std::string& path) override;
    std::string SoundfontInUse() override;

  private:
    std::string Problem(const std::string& path) const;  // mutex held

    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::string default_;
    std::map<std::string, std::string> files_;        // path -> problem
    std::map<std::string, std::string> loadFailures_; // path -> reason
    bool hold_ = false;
    int waiting_ = 0;
    std::string chosen_;
    std::vector<std::string> loads_;
    std::vector<std::string> uses_;
};

}  // namespace platform
