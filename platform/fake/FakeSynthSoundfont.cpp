// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fake/FakeSynthSoundfont.h"

#include <utility>

namespace platform {

// Answers soundfont requests from a scripted table of path to problem, where an empty problem
// means that the file passes the check. Loads can be held on a condition variable while the test
// looks on, then released together. One mutex guards the tables, the hold state and the records of
// what was asked.
FakeSynthSoundfont::FakeSynthSoundfont(std::string defaultFile) : default_{std::move(defaultFile)} {
    if (!default_.empty()) files_[default_] = {};
}

void FakeSynthSoundfont::AddFile(const std::string& path, const std::string& problem) {
    std::lock_guard lock(mutex_);
    files_[path] = problem;
}

void FakeSynthSoundfont::RemoveFile(const std::string& path) {
    std::lock_guard lock(mutex_);
    files_.erase(path);
}

void FakeSynthSoundfont::FailLoad(const std::string& path, const std::string& reason) {
    std::lock_guard lock(mutex_);
    // Clears any check problem, which LoadSoundfont would otherwise return before it reached the
    // load reason.
    files_[path] = {};
    loadFailures_[path] = reason;
}

void FakeSynthSoundfont::HoldLoads() {
    std::lock_guard lock(mutex_);
    hold_ = true;
}

void FakeSynthSoundfont::ReleaseLoads() {
    {
        std::lock_guard lock(mutex_);
        hold_ = false;
    }
    // Wakes all held loads, after the lock is dropped so that they need not wait for it again.
    released_.notify_all();
}

bool FakeSynthSoundfont::LoadWaiting() const {
    std::lock_guard lock(mutex_);
    return waiting_ > 0;
}

std::vector<std::string> FakeSynthSoundfont::LoadsAsked() const {
    std::lock_guard lock(mutex_);
    return loads_;
}

std::vector<std::string> FakeSynthSoundfont::UsesAsked() const {
    std::lock_guard lock(mutex_);
    return uses_;
}

std::string FakeSynthSoundfont::DefaultSoundfont() {
    std::lock_guard lock(mutex_);
    return default_;
}

std::string FakeSynthSoundfont::Problem(const std::string& path) const {
    auto it = files_.find(path);
    return it == files_.end() ? "文件不存在" : it->second;
}

std::string FakeSynthSoundfont::CheckSoundfont(const std::string& path) {
    std::lock_guard lock(mutex_);
    return Problem(path);
}

std::string FakeSynthSoundfont::LoadSoundfont(const std::string& path) {
    std::unique_lock lock(mutex_);
    loads_.push_back(path);
    // The mutex is given up only inside the wait, so LoadWaiting sees a count above zero only for
    // a load that is really held.
    ++waiting_;
    released_.wait(lock, [this] { return !hold_; });
    --waiting_;
    // Looked up after the wait, so files added, removed or made to fail during the hold affect the
    // result.
    if (std::string problem = Problem(path); !problem.empty()) return problem;
    auto failure = loadFailures_.find(path);
    return failure == loadFailures_.end() ? std::string() : failure->second;
}

void FakeSynthSoundfont::UseSoundfont(const std::string& path) {
    std::lock_guard lock(mutex_);
    uses_.push_back(path);
    chosen_ = path;
}

std::string FakeSynthSoundfont::SoundfontInUse() {
    std::lock_guard lock(mutex_);
    // A chosen file that has been removed or fails the check gives way to the default; a scripted
    // load failure does not matter here.
    if (!chosen_.empty() && Problem(chosen_).empty()) return chosen_;
    return default_;
}

}  // namespace platform
