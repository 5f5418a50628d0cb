// SPDX-License-Identifier: GPL-3.0-or-later
// External MIDI port figures:
//  1. what listing the ports adds to the trainer's start-up on a machine with no
//     ALSA sequencer and no JACK server (the lister is built and asked once);
//  2. through a JACK server with its dummy driver (started here), the time from
//     our send to the receiving client's timestamp, for 1000 note-ons.
// Prints medians and percentiles; no assertion.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/fake/RecordingMidiOut.h"
#include "platform/midi/ExternalPortsMidiOut.h"
#include "platform/midi/RtMidiPorts.h"
#include "tests/midiports/JackFixture.h"

namespace {

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

void ListingWithoutServers(int runs) {
    setenv("JACK_DEFAULT_SERVER", "kit-bench-no-server", 1);
    std::vector<double> ms;
    size_t ports = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        platform::RtMidiPortLister lister;
        platform::RecordingMidiOut builtin{1};
        platform::ExternalPortsMidiOut service{builtin, lister};  // lists once, as at start-up
        ports = service.DeviceCount() - 1;
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                               start)
                         .count());
    }
    unsetenv("JACK_DEFAULT_SERVER");
    std::printf("listing ports, no sequencer, no JACK server (%d runs, %zu ports found): "
                "median %.3f ms, p90 %.3f ms, max %.3f ms\n",
                runs, ports, Percentile(ms, 0.5), Percentile(ms, 0.9), Percentile(ms, 1.0));
}

void JackLatency(int notes, int periodFrames) {
    jacktest::JackServer server(periodFrames);
    if (!server.Running()) {
        std::printf("JACK latency: skipped, %s\n", server.Reason().c_str());
        return;
    }
    jacktest::Receiver receiver("kit-bench-receiver");
    platform::RtMidiPortLister lister;
    platform::RecordingMidiOut builtin{1};
    platform::ExternalPortsMidiOut service{builtin, lister};
    uint32_t device = 0;
    for (uint32_t d = 1; d < service.DeviceCount(); ++d) {
        if (service.DeviceName(d) == "JACK: kit-bench-receiver:in") device = d;
    }
    platform::MidiOutHandle handle = nullptr;
    if (!receiver.Ok() || device == 0 || service.Open(&handle, device, nullptr, 0) != platform::kMidiOk) {
        std::printf("JACK latency: the receiving port could not be opened\n");
        return;
    }
    receiver.WaitFor(1);  // the program change sent at open
    std::vector<jack_time_t> sent;
    for (int i = 0; i < notes; ++i) {
        sent.push_back(jack_get_time());
        service.ShortMessage(handle, 0x007F0090u | (static_cast<uint32_t>(60 + i % 12) << 8));
        // Spread over the periods, as notes of a score are.
        std::this_thread::sleep_for(std::chrono::microseconds(1500 + (i * 7919) % 3000));
    }
    receiver.WaitFor(1 + notes);
    service.Close(handle);
    const std::vector<jacktest::ReceivedEvent> got = receiver.Events();
    std::vector<double> ms;
    for (int i = 0; i < notes && i + 1 < static_cast<int>(got.size()); ++i) {
        ms.push_back(static_cast<double>(static_cast<long long>(got[static_cast<size_t>(i) + 1].usec) -
                                         static_cast<long long>(sent[static_cast<size_t>(i)])) /
                     1000.0);
    }
    std::printf("JACK dummy driver, 48000 Hz, %d-frame periods (%.2f ms): %zu of %d note-ons "
                "received; send → receiver timestamp: median %.3f ms, p99 %.3f ms, max %.3f ms\n",
                periodFrames, periodFrames * 1000.0 / 48000, ms.size(), notes, Percentile(ms, 0.5),
                Percentile(ms, 0.99), Percentile(ms, 1.0));
}

}  // namespace

int main() {
    ListingWithoutServers(50);
    JackLatency(1000, 256);
    JackLatency(1000, 64);
    return 0;
}
