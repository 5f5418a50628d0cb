// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/midi/MIDIOutDevice.h"

#include <new>

namespace {
// Opens a MIDI output port, sends short messages through it and frees the headers of buffered
// output when the port reports a buffer done. That notice sets an event, on which the worker
// thread wakes and releases the oldest header in a locked queue. The state flag governs both
// sides: messages are dropped unless it is Opened, and the worker runs only while it is. Closing
// therefore changes the flag, wakes and joins the worker, releases the remaining headers and
// closes the port last.
constexpr char kWorkerFailureText[] =
    "Unable to start the header release thread for CMIDIOutDevice object.";
}

CPendingHeaderQueue::~CPendingHeaderQueue() { ReleaseAll(); }

// Ownership passes even on failure: if the queue cannot grow, the header is released before the
// exception goes on, so the caller must not free it.
void CPendingHeaderQueue::Push(PendingHeader* header) {
    m_lock.Enter();
    try {
        m_queue.push_back(header);
    } catch (...) {
        m_lock.Leave();
        Release(header);
        throw;
    }
    m_lock.Leave();
}

void CPendingHeaderQueue::ReleaseFront() {
    m_lock.Enter();
    // A signal may find nothing queued, and then nothing happens.
    if (!m_queue.empty()) {
        Release(m_queue.front());
        m_queue.pop_front();
    }
    m_lock.Leave();
}

void CPendingHeaderQueue::ReleaseAll() {
    m_lock.Enter();
    while (!m_queue.empty()) {
        Release(m_queue.front());
        m_queue.pop_front();
    }
    m_lock.Leave();
}

std::size_t CPendingHeaderQueue::Size() {
    m_lock.Enter();
    std::size_t size = m_queue.size();
    m_lock.Leave();
    return size;
}

void CPendingHeaderQueue::Release(PendingHeader* header) {
    if (!header) return;
    // Unprepared on the port it was prepared on, and before the delete, while its memory still
    // exists.
    platform::MidiOut().UnprepareHeader(header->handle, &header->header,
                                     static_cast<uint32_t>(sizeof(platform::MidiHeader)));
    delete header;
}

CMIDIOutDevice::CMIDIOutDevice() {
    m_event.reset(new (std::nothrow) platform::AutoResetEvent);
    // The members, the queue among them, are destroyed as the exception leaves.
    if (!m_event) throw midi::CMIDIOutEventFailure();
}

CMIDIOutDevice::~CMIDIOutDevice() {
    Close();
    m_event.reset();
    // m_pendingHeaders then releases whatever is left as the members go.
}

void CMIDIOutDevice::Open(uint32_t device) {
    if (m_state.load() == DeviceState::Opened) Close();

    platform::MidiOutHandle handle = nullptr;
    platform::MidiResult result = platform::MidiOut().Open(&handle, device, &CMIDIOutDevice::DriverCallback,
                                                        reinterpret_cast<uintptr_t>(this));
    if (result != platform::kMidiOk) {
        m_handle = nullptr;
        throw midi::CMIDIOutException(result);
    }
    m_handle = handle;
    // Set before the worker starts, because its loop ends as soon as it reads anything but Opened.
    m_state.store(DeviceState::Opened);
    platform::MidiOut().SetVolume(m_handle, platform::kMidiFullVolume);
    if (!m_worker.Start([this] { return HeaderReleaseThread(this); })) {
        // Without its worker the device would never release a header: give the port back.
        m_state.store(DeviceState::Closed);
        platform::MidiOut().Close(m_handle);
        m_handle = nullptr;
        throw midi::CMIDIOutException(kWorkerFailureText);
    }
}

void CMIDIOutDevice::Close() {
    if (m_state.load() != DeviceState::Opened) return;
    // The order matters: were the event set first, the worker could still read Opened, go back to
    // waiting and never be joined.
    m_state.store(DeviceState::Closed);
    m_event->Set();
    m_worker.Join();
    // The port is still open here, as unpreparing the headers needs its handle.
    m_pendingHeaders.ReleaseAll();
    platform::MidiOut().Close(m_handle);
    m_handle = nullptr;
}

void CMIDIOutDevice::SendShortMessage(uint32_t message) {
    if (m_state.load() != DeviceState::Opened) return;
    platform::MidiResult result = platform::MidiOut().ShortMessage(m_handle, message);
    if (result != platform::kMidiOk) throw midi::CMIDIOutException(result);
}

void CMIDIOutDevice::SendShortMessageAt(uint32_t message, int32_t dueMs) {
    if (m_state.load() != DeviceState::Opened) return;
    platform::MidiResult result = platform::MidiOut().ShortMessageAt(m_handle, message, dueMs);
    if (result != platform::kMidiOk) throw midi::CMIDIOutException(result);
}

void CMIDIOutDevice::DriverCallback(platform::MidiOutHandle, uint32_t message, uintptr_t instance,
                                    uintptr_t, uintptr_t) {
    // Other notices are ignored. The callback only signals, leaving the release to the worker;
    // `instance` is the pointer given in Open().
    if (message != platform::kMidiNoticeDone) return;
    reinterpret_cast<CMIDIOutDevice*>(instance)->m_event->Set();
}

unsigned CMIDIOutDevice::HeaderReleaseThread(void* parameter) {
    auto* device = static_cast<CMIDIOutDevice*>(parameter);
    while (device->m_state.load() == DeviceState::Opened) {
        device->m_event->Wait();
        // Close() sets the same event, so the state is read again to tell its wake-up from a
        // finished buffer.
        if (device->m_state.load() != DeviceState::Opened) break;
        device->m_pendingHeaders.ReleaseFront();
    }
    return 0;
}
