// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fake/FakeMidiPorts.h"

#include <algorithm>

namespace platform {

// Imitates external MIDI ports in memory: Open hands out Connection objects, and their sends all
// land in one message list kept by the FakeMidiPorts that made them. A connection holds a
// reference to that owner and locks its mutex even while being destroyed, so the owner must
// outlive its connections. The scripting calls change what later listings and opens see.
class FakeMidiPorts::Connection final : public MidiPortConnection {
  public:
    Connection(FakeMidiPorts& owner, std::string name, bool timed)
        : owner_{owner}, name_{std::move(name)}, timed_{timed} {}
    // OpenConnections drops when the holder lets go of the connection, not when the port is
    // removed from the list.
    ~Connection() override {
        std::lock_guard lock(owner_.mutex_);
        --owner_.openConnections_;
    }
    bool Send(const unsigned char* bytes, std::size_t size, std::string*) override {
        std::lock_guard lock(owner_.mutex_);
        owner_.messages_.push_back({name_, std::vector<unsigned char>(bytes, bytes + size)});
        return true;
    }
    bool SendAt(const unsigned char* bytes, std::size_t size, int64_t atUs, std::string* error) override {
        // Send locks the same non-recursive mutex, so this branch has to come before the lock. The
        // due time is dropped and the record keeps atUs at -1.
        if (!timed_) return Send(bytes, size, error);
        std::lock_guard lock(owner_.mutex_);
        owner_.messages_.push_back({name_, std::vector<unsigned char>(bytes, bytes + size), atUs});
        return true;
    }
    bool Timed() const override { return timed_; }
    bool StillListed() override {
        std::lock_guard lock(owner_.mutex_);
        return owner_.Listed(name_);
    }

  private:
    FakeMidiPorts& owner_;
    std::string name_;
    bool timed_ = false;
};

FakeMidiPorts::FakeMidiPorts(std::vector<std::string> ports) : ports_{std::move(ports)} {}

void FakeMidiPorts::SetPorts(std::vector<std::string> ports) {
    std::lock_guard lock(mutex_);
    ports_ = std::move(ports);
}

void FakeMidiPorts::Remove(const std::string& name) {
    std::lock_guard lock(mutex_);
    // Erases every entry equal to name, duplicates included; an unknown name changes nothing.
    // Connections already open stay open, but their StillListed turns false.
    ports_.erase(std::remove(ports_.begin(), ports_.end(), name), ports_.end());
}

void FakeMidiPorts::SetTimed(bool timed) {
    std::lock_guard lock(mutex_);
    timed_ = timed;
}

void FakeMidiPorts::FailOpen(const std::string& name, std::string reason) {
    std::lock_guard lock(mutex_);
    // The entry itself makes Open fail, so an empty reason fails too; a second call for the same
    // name replaces the reason.
    failures_[name] = std::move(reason);
}

std::vector<SentPortMessage> FakeMidiPorts::Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

void FakeMidiPorts::ClearMessages() {
    std::lock_guard lock(mutex_);
    messages_.clear();
}

int FakeMidiPorts::ListCount() const {
    std::lock_guard lock(mutex_);
    return listCount_;
}

int FakeMidiPorts::OpenCount() const {
    std::lock_guard lock(mutex_);
    return openCount_;
}

int FakeMidiPorts::OpenConnections() const {
    std::lock_guard lock(mutex_);
    return openConnections_;
}

// Takes no lock: StillListed and Open call it with mutex_ held, and locking again would deadlock.
bool FakeMidiPorts::Listed(const std::string& name) const {
    return std::find(ports_.begin(), ports_.end(), name) != ports_.end();
}

std::vector<std::string> FakeMidiPorts::ListPorts() {
    std::lock_guard lock(mutex_);
    ++listCount_;
    return ports_;
}

std::unique_ptr<MidiPortConnection> FakeMidiPorts::Open(const std::string& name,
                                                        std::string* error) {
    std::lock_guard lock(mutex_);
    // Looked up before the port list, so the scripted reason is reported even for a port that is
    // not listed.
    if (auto failure = failures_.find(name); failure != failures_.end()) {
        if (error) *error = failure->second;
        return nullptr;
    }
    if (!Listed(name)) {
        if (error) *error = "no such port";
        return nullptr;
    }
    // Failed opens never get here. After two opens and one destroyed connection, openCount_ is 2
    // and openConnections_ is 1.
    ++openCount_;
    ++openConnections_;
    // The connection gets its own copy of timed_, so a later SetTimed does not change it.
    return std::make_unique<Connection>(*this, name, timed_);
}

}  // namespace platform
