// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A scripted list of external MIDI ports: ports appear and vanish on command,
// an open can be made to fail, and every message sent to a port is recorded.
// As with real ports, sends to a port that has vanished do not fail.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/midi/MidiPorts.h"

namespace platform {

struct SentPortMessage {
    std::string port;
    std::vector<unsigned char> bytes;
    int64_t atUs = -1;  // the program-clock time it was to arrive at; -1: sent at once
    bool operator==(const SentPortMessage&) const = default;
};

class FakeMidiPorts final : public MidiPortLister {
  public:
    explicit FakeMidiPorts(std::vector<std::string> ports = {});

    // --- scripting
    void SetPorts(std::vector<std::string> ports);
    void Remove(const std::string& name);
    // Opening this port fails with the reason from now on.
    void FailOpen(const std::string& name, std::string reason);
    // Connections opened from now on time their messages (and record each one's time).
    void SetTimed(bool timed);

    // --- observations
    std::vector<SentPortMessage> Messages() const;
    void ClearMessages();
    int ListCount() const;  // calls of ListPorts
    int OpenCount() const;  // successful opens
    int OpenConnections() const;

    std::vector<std::string> ListPorts() override;
    std::unique_ptr<MidiPortConnection> Open(const std::string& name, std::string* error) override;

  private:
    class Connection;
    bool Listed(const std::string& name) const;

    mutable std::mutex mutex_;
    std::vector<std::string> ports_;
    std::map<std::string, std::string> failures_;
    std::vector<SentPortMessage> messages_;
    int listCount_ = 0;
    int openCount_ = 0;
    int openConnections_ = 0;
    bool timed_ = false;
};

}  // namespace platform
