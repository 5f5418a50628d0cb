// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/midi/RtMidiPorts.h"

#include <jack/jack.h>
#include <rtmidi/RtMidi.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <utility>

#include "platform/Clock.h"
#include "platform/midi/JackMidiConnection.h"
#include "platform/midi/TimedSender.h"

#if defined(KIT_HAVE_ALSA)
#include <alsa/asoundlib.h>
#endif

namespace platform {
namespace {

struct ApiInfo {
    RtMidi::Api api;
    const char* prefix;  // shown before the port's own name
};

constexpr ApiInfo kApis[] = {{RtMidi::LINUX_ALSA, "ALSA: "}, {RtMidi::UNIX_JACK, "JACK: "}};

void SilentJack(const char*) {}
#if defined(KIT_HAVE_ALSA)
void SilentAlsa(const char*, int, const char*, int, const char*, ...) {}
#endif

// Keeps the libraries' own terminal messages quiet: a missing server or sequencer
// is an ordinary state here, reported as "no ports".
// Done at the first listing or open, not when the lister is made at the start: it loads the
// libraries.
void QuietLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function(&SilentJack);
        jack_set_info_function(&SilentJack);
#if defined(KIT_HAVE_ALSA)
        snd_lib_error_set_handler(&SilentAlsa);
#endif
    });
}

void QuietRtMidi(RtMidiError::Type, const std::string&, void*) {}

bool JackServerRunning(const std::string& clientName) {
    // RtMidi would report a missing server on the terminal (before an error callback
    // can be set) and keep buffers it never frees: ask JACK itself first.
    jack_status_t status{};
    jack_client_t* probe = jack_client_open((clientName + "-probe").c_str(), JackNoStartServer, &status);
    if (!probe) return false;
    jack_client_close(probe);
    return true;
}

bool ApiAvailable(RtMidi::Api api, const std::string& clientName) {
    // Without the sequencer device, opening ALSA's sequencer only fails (and complains).
    if (api == RtMidi::LINUX_ALSA) return access("/dev/snd/seq", R_OK | W_OK) == 0;
    if (api == RtMidi::UNIX_JACK) return JackServerRunning(clientName);
    return true;
}

// An RtMidi output of one API, with its error messages kept quiet; null when the
// API cannot be used.
std::unique_ptr<RtMidiOut> MakeOut(RtMidi::Api api, const std::string& clientName) {
    if (!ApiAvailable(api, clientName)) return nullptr;
    try {
        auto out = std::make_unique<RtMidiOut>(api, clientName);
        out->setErrorCallback(&QuietRtMidi, nullptr);
        return out;
    } catch (const RtMidiError&) {
        return nullptr;
    }
}

std::vector<std::string> PortsOf(RtMidiOut& out) {
    std::vector<std::string> names;
    try {
        const unsigned count = out.getPortCount();
        for (unsigned i = 0; i < count; ++i) names.push_back(out.getPortName(i));
    } catch (const RtMidiError&) {
    }
    return names;
}

// An ALSA sequencer port through RtMidi, which delivers what it is given at once: timed
// messages go from a sender thread of our own at their time.
class RtMidiConnection final : public MidiPortConnection {
  public:
    RtMidiConnection(std::unique_ptr<RtMidiOut> out, std::string portName)
        : out_{std::move(out)},
          portName_{std::move(portName)},
          sender_{[this](const unsigned char* bytes, std::size_t size) { Deliver(bytes, size); }} {}
    ~RtMidiConnection() override {
        sender_.reset();  // sends what is still waiting first
        try {
            out_->closePort();
        } catch (const RtMidiError&) {
        }
    }

    bool Send(const unsigned char* bytes, std::size_t size, std::string* error) override {
        return SendAt(bytes, size, ClockUs(), error);
    }

    bool SendAt(const unsigned char* bytes, std::size_t size, int64_t atUs,
                std::string* error) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!failure_.empty()) {
                if (error) *error = failure_;
                return false;
            }
        }
        sender_->SendAt(bytes, size,
                        TimedSender::Clock::now() + std::chrono::microseconds(atUs - ClockUs()));
        return true;
    }

    bool Timed() const override { return true; }

    bool StillListed() override {
        // Asked of our own client, so no new connection to the sequencer or server is made.
        for (const std::string& name : PortsOf(*out_)) {
            if (PortNameWithoutNumbers(name) == PortNameWithoutNumbers(portName_)) return true;
        }
        return false;
    }

  private:
    // On the sender's thread. A refusal is reported by the next send.
    void Deliver(const unsigned char* bytes, std::size_t size) {
        try {
            out_->sendMessage(bytes, size);
        } catch (const RtMidiError& e) {
            std::lock_guard<std::mutex> lock(mutex_);
            failure_ = e.getMessage();
        }
    }

    std::unique_ptr<RtMidiOut> out_;
    std::string portName_;
    std::mutex mutex_;
    std::string failure_;
    std::optional<TimedSender> sender_;
};

bool Compiled(RtMidi::Api api) {
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    for (RtMidi::Api a : apis) {
        if (a == api) return true;
    }
    return false;
}

}  // namespace

RtMidiPortLister::RtMidiPortLister(std::string clientName) : clientName_{std::move(clientName)} {}

std::vector<std::string> RtMidiPortLister::ListPorts() {
    QuietLibraries();
    std::vector<std::string> names;
    for (const ApiInfo& info : kApis) {
        if (!Compiled(info.api)) continue;
        std::unique_ptr<RtMidiOut> out = MakeOut(info.api, clientName_);
        if (!out) continue;
        for (const std::string& port : PortsOf(*out)) names.push_back(info.prefix + port);
    }
    return names;
}

std::unique_ptr<MidiPortConnection> RtMidiPortLister::Open(const std::string& name,
                                                           std::string* error) {
    QuietLibraries();
    for (const ApiInfo& info : kApis) {
        const std::string prefix = info.prefix;
        if (name.compare(0, prefix.size(), prefix) != 0 || !Compiled(info.api)) continue;
        const std::string portName = name.substr(prefix.size());
        if (info.api == RtMidi::UNIX_JACK) {
            // JACK ports through a client of our own, which writes each message at its frame.
            if (!JackServerRunning(clientName_)) break;
            return OpenJackMidiConnection(clientName_, portName, error);
        }
        std::unique_ptr<RtMidiOut> out = MakeOut(info.api, clientName_);
        if (!out) break;
        const std::vector<std::string> ports = PortsOf(*out);
        const int index = FindPortByName(ports, portName);
        if (index < 0) {
            if (error) *error = "端口已不存在";
            return nullptr;
        }
        try {
            out->openPort(static_cast<unsigned>(index), "out");
        } catch (const RtMidiError& e) {
            if (error) *error = e.getMessage();
            return nullptr;
        }
        if (!out->isPortOpen()) {
            if (error) *error = "端口拒绝连接";
            return nullptr;
        }
        return std::make_unique<RtMidiConnection>(std::move(out), ports[static_cast<size_t>(index)]);
    }
    if (error) *error = "找不到这个端口";
    return nullptr;
}

}  // namespace platform
