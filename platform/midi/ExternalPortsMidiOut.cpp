// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/midi/ExternalPortsMidiOut.h"

#include <array>
#include <utility>

namespace platform {

// Joins an inner MIDI service and a lister's external ports under one device numbering, the inner
// devices first. An open external port is a heap object whose address is its handle. Calls look
// the handle up in ports_, and one not found there goes to the inner service, or gives 0 in
// TimedDelayMs. mutex_ is released before the lister, a connection, the inner service or a
// callback is called. A failed open or short message leaves its reason for ErrorText.
struct ExternalPortsMidiOut::Port {
    // Owned, so deleting the Port destroys the connection. It is never null: Open makes a Port
    // only once it has one.
    std::unique_ptr<MidiPortConnection> connection;
    std::string name;
    // Null when the opener wants no notices.
    MidiOutCallback callback = nullptr;
    uintptr_t instance = 0;
    // Starts at 0 to match the piano that Open sends; SetVolume sends it again.
    int program = 0;  // channel 1's, as last sent
    MidiOutHandle Handle() { return reinterpret_cast<MidiOutHandle>(this); }
};

// Both services are kept by reference and have to outlive this object.
ExternalPortsMidiOut::ExternalPortsMidiOut(MidiOutService& inner, MidiPortLister& lister,
                                           int32_t timedDelayMs)
    : inner_{inner}, lister_{lister}, timedDelayMs_{timedDelayMs} {}

namespace {

// Unpacks a message word, status in the lowest byte: 0x7F3C90 gives 0x90, 0x3C, 0x7F, a note-on
// for key 60 at velocity 127. The top byte is dropped.
std::array<unsigned char, 3> Bytes(uint32_t message) {
    return {static_cast<unsigned char>(message & 0xFF), static_cast<unsigned char>((message >> 8) & 0xFF),
            static_cast<unsigned char>((message >> 16) & 0xFF)};
}

}  // namespace

ExternalPortsMidiOut::~ExternalPortsMidiOut() {
    // Ports still open are freed here without the close notice that Close gives.
    for (Port* p : ports_) delete p;
}

ExternalPortsMidiOut::Port* ExternalPortsMidiOut::Find(MidiOutHandle handle) {
    std::lock_guard lock(mutex_);
    // The cast value is only compared with the set, so a null, closed or inner handle is never
    // dereferenced. The lock covers just this lookup; the result is usable until Close deletes the
    // port.
    auto* p = reinterpret_cast<Port*>(handle);
    return ports_.count(p) ? p : nullptr;
}

void ExternalPortsMidiOut::ListOnce() {
    {
        std::lock_guard lock(mutex_);
        if (listed_) return;
    }
    // Listed without the lock, so other calls are not held up meanwhile. Two threads may both get
    // here; the first to store its list wins.
    std::vector<std::string> names = lister_.ListPorts();
    std::lock_guard lock(mutex_);
    if (listed_) return;  // listed meanwhile on another thread
    names_ = std::move(names);
    // Set even for an empty list, so having no ports does not cause a new listing on each query.
    listed_ = true;
}

bool ExternalPortsMidiOut::HasDevices() {
    if (inner_.HasDevices()) return true;
    ListOnce();
    std::lock_guard lock(mutex_);
    return !names_.empty();
}

uint32_t ExternalPortsMidiOut::DeviceCount() {
    const uint32_t inner = inner_.DeviceCount();
    ListOnce();
    std::lock_guard lock(mutex_);
    return inner + static_cast<uint32_t>(names_.size());
}

std::string ExternalPortsMidiOut::DeviceName(uint32_t device) {
    const uint32_t inner = inner_.DeviceCount();
    if (device < inner) return inner_.DeviceName(device);
    ListOnce();
    std::lock_guard lock(mutex_);
    // Cannot wrap, as device is at least inner here. With one inner device, device 2 is names_[1].
    const uint32_t index = device - inner;
    return index < names_.size() ? names_[index] : std::string();
}

void ExternalPortsMidiOut::RefreshDevices() {
    std::vector<std::string> names = lister_.ListPorts();
    std::lock_guard lock(mutex_);
    // Device numbers may shift, but open ports keep working: they hold their own connection and do
    // not use this list.
    names_ = std::move(names);
    listed_ = true;
}

int ExternalPortsMidiOut::ControllerVolume(uint32_t volume) {
    const uint32_t left = volume & 0xFFFFu;
    // Scales 0..65535 to 0..127, rounding to nearest: 0x8000 gives 64 and 0xFFFF gives 127. The
    // largest sum, 8355712, fits in 32 bits.
    return static_cast<int>((left * 127u + 32767u) / 65535u);
}

MidiResult ExternalPortsMidiOut::Open(MidiOutHandle* handle, uint32_t device,
                                      MidiOutCallback callback, uintptr_t instance) {
    // Cleared first, so a failed external open leaves a null handle.
    if (handle) *handle = nullptr;
    const uint32_t inner = inner_.DeviceCount();
    if (device < inner) return inner_.Open(handle, device, callback, instance);
    ListOnce();
    std::string name;
    {
        std::lock_guard lock(mutex_);
        const uint32_t index = device - inner;
        if (index >= names_.size()) return kMidiErrBadDevice;
        // Copied under the lock, because a refresh may replace names_ before the port is opened.
        name = names_[index];
    }
    std::string error;
    std::unique_ptr<MidiPortConnection> connection = lister_.Open(name, &error);
    if (!connection) {
        std::lock_guard lock(mutex_);
        reason_ = error;
        return kMidiErrPortOpen;
    }
    // The port's default instrument may be anything: piano, as on device 0.
    const std::array<unsigned char, 2> piano{0xC0, 0x00};
    // On failure the connection is destroyed on return and no Port has been made.
    if (!connection->Send(piano.data(), piano.size(), &error)) {
        std::lock_guard lock(mutex_);
        reason_ = error;
        return kMidiErrPortOpen;
    }
    auto* port = new Port{std::move(connection), name, callback, instance};
    {
        std::lock_guard lock(mutex_);
        ports_.insert(port);
    }
    // Stored before the notice, so the callback can already find the handle in the caller's
    // variable.
    if (handle) *handle = port->Handle();
    if (callback) callback(port->Handle(), kMidiNoticeOpen, instance, 0, 0);
    return kMidiOk;
}

MidiResult ExternalPortsMidiOut::ShortMessage(MidiOutHandle handle, uint32_t message) {
    Port* port = Find(handle);
    if (!port) return inner_.ShortMessage(handle, message);
    const std::array<unsigned char, 3> bytes = Bytes(message);
    // Only 0xC0, a program change on channel 1, is remembered; 0xC1 is channel 2's. It is noted
    // before sending, so even a lost change is repeated by the next SetVolume.
    if (bytes[0] == 0xC0) port->program = bytes[1] & 0x7F;
    std::string error;
    if (!port->connection->Send(bytes.data(), ShortMessageLength(bytes[0]), &error)) {
        std::lock_guard lock(mutex_);
        reason_ = error;
        return kMidiErrPortGone;
    }
    return kMidiOk;
}

MidiResult ExternalPortsMidiOut::ShortMessageAt(MidiOutHandle handle, uint32_t message,
                                                int32_t dueMs) {
    Port* port = Find(handle);
    if (!port) return inner_.ShortMessageAt(handle, message, dueMs);
    if (!port->connection->Timed()) return ShortMessage(handle, message);
    const std::array<unsigned char, 3> bytes = Bytes(message);
    if (bytes[0] == 0xC0) port->program = bytes[1] & 0x7F;
    // Milliseconds to microseconds: due at 5000 with a delay of 30 gives 5030000. Widened first,
    // as 32 bits would overflow after about 35 minutes.
    const int64_t atUs = (static_cast<int64_t>(dueMs) + timedDelayMs_) * 1000;
    std::string error;
    if (!port->connection->SendAt(bytes.data(), ShortMessageLength(bytes[0]), atUs, &error)) {
        std::lock_guard lock(mutex_);
        reason_ = error;
        return kMidiErrPortGone;
    }
    return kMidiOk;
}

int32_t ExternalPortsMidiOut::TimedDelayMs(MidiOutHandle handle) {
    Port* port = Find(handle);
    return port && port->connection->Timed() ? timedDelayMs_ : 0;
}

RenderedOutput* ExternalPortsMidiOut::Rendered(MidiOutHandle handle) {
    if (!Find(handle)) return inner_.Rendered(handle);
    return nullptr;  // an external port's sound is made elsewhere: no timeline, no reference
}

MidiResult ExternalPortsMidiOut::SetVolume(MidiOutHandle handle, uint32_t volume) {
    Port* port = Find(handle);
    if (!port) return inner_.SetVolume(handle, volume);
    // The program again first: cheap, changes nothing that arrived, mends what did not.
    const std::array<unsigned char, 2> program{0xC0, static_cast<unsigned char>(port->program)};
    const std::array<unsigned char, 3> bytes{0xB0, 0x07,
                                             static_cast<unsigned char>(ControllerVolume(volume))};
    std::string error;
    // The volume is not sent if the program could not be.
    const bool sent = port->connection->Send(program.data(), program.size(), &error) &&
                      port->connection->Send(bytes.data(), bytes.size(), &error);
    return sent ? kMidiOk : kMidiErrPortGone;
}

MidiResult ExternalPortsMidiOut::UnprepareHeader(MidiOutHandle handle, MidiHeader* header,
                                                 uint32_t size) {
    if (!Find(handle)) return inner_.UnprepareHeader(handle, header, size);
    return kMidiOk;  // nothing is ever prepared on an external port
}

MidiResult ExternalPortsMidiOut::Close(MidiOutHandle handle) {
    Port* port = Find(handle);
    if (!port) return inner_.Close(handle);
    {
        std::lock_guard lock(mutex_);
        ports_.erase(port);
    }
    // Already out of ports_, so a call the callback makes with this handle goes to the inner
    // service. The Port is deleted only afterwards, since its callback and instance are read here.
    if (port->callback) port->callback(handle, kMidiNoticeClose, port->instance, 0, 0);
    delete port;
    return kMidiOk;
}

bool ExternalPortsMidiOut::IsPortPresent(MidiOutHandle handle) {
    Port* port = Find(handle);
    if (!port) return inner_.IsPortPresent(handle);
    // Asks the connection, not names_, which may be out of date.
    return port->connection->StillListed();
}

std::string ExternalPortsMidiOut::ErrorText(MidiResult code) {
    std::string reason;
    {
        std::lock_guard lock(mutex_);
        reason = reason_;
    }
    std::string text;
    switch (code) {
        case kMidiErrPortOpen: text = "无法打开这个MIDI输出端口"; break;
        case kMidiErrPortGone: text = "MIDI输出端口已经断开"; break;
        // Returns at once, so the inner service's texts never get an external port's reason added.
        default: return inner_.ErrorText(code);
    }
    if (!reason.empty()) text += "：" + reason;
    // The service's texts are at most 127 bytes; keep whole UTF-8 characters.
    if (text.size() > 127) {
        // Steps back over UTF-8 continuation bytes to where a character starts: if one fills bytes
        // 126 to 128, the cut moves from 127 to 126 and drops it whole.
        std::size_t cut = 127;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
    }
    return text;
}

}  // namespace platform
