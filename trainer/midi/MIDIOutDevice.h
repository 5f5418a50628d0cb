// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The trainer's MIDI output: one port (device 0) of the platform's MIDI output
// service, with the machinery for buffered output: a locked queue of headers
// handed to the port, a driver callback that signals each finished buffer, and
// a worker thread that releases the oldest header on each signal.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "platform/Kernel.h"
#include "platform/MidiOut.h"
#include "trainer/midi/MIDIOutException.h"

// Note-on, channel 1, velocity 127 for key. A key outside 0..127 has no note:
// its data byte becomes 0xFF, which is no valid data byte, so ports ignore the
// message instead of playing some other key or velocity.
inline uint32_t NoteOnMessage(int key) {
    const uint32_t data = (key >= 0 && key <= 127) ? static_cast<uint32_t>(key) : 0xFFu;
    return 0x007F0090u | (data << 8);
}

// A header handed to the port for buffered output, with the port it was prepared on.
struct PendingHeader {
    platform::MidiOutHandle handle = nullptr;
    platform::MidiHeader header{};
};

// Headers handed to the port and not yet released, oldest at the front. The
// queue owns its elements; one leaves only by being released (unprepared and
// freed). A null element is allowed and is simply dropped.
class CPendingHeaderQueue final {
  public:
    CPendingHeaderQueue() = default;
    ~CPendingHeaderQueue();
    CPendingHeaderQueue(const CPendingHeaderQueue&) = delete;
    CPendingHeaderQueue& operator=(const CPendingHeaderQueue&) = delete;

    // For a producer of buffered output: takes ownership of a header handed to the port.
    void Push(PendingHeader* header);
    void ReleaseFront();
    void ReleaseAll();
    std::size_t Size();

  private:
    static void Release(PendingHeader* header);

    std::deque<PendingHeader*> m_queue;
    platform::CriticalSection m_lock;
};

enum class DeviceState : int32_t { Closed = 0, Opened = 1 };

class CMIDIOutDevice final {
  public:
    // Throws midi::CMIDIOutEventFailure if the signalling event cannot be created.
    CMIDIOutDevice();
    ~CMIDIOutDevice();
    CMIDIOutDevice(const CMIDIOutDevice&) = delete;
    CMIDIOutDevice& operator=(const CMIDIOutDevice&) = delete;

    // Opens a device (0, the built-in synthesizer, unless a port was chosen), closing
    // first if open. Throws midi::CMIDIOutException.
    void Open(uint32_t device = 0);
    void Close();
    // Sends a packed short message if open; throws midi::CMIDIOutException if the port fails it.
    void SendShortMessage(uint32_t message);
    // The same, to sound at dueMs on the program clock (plus the port's fixed delay); a
    // port that cannot time messages sends it at once.
    void SendShortMessageAt(uint32_t message, int32_t dueMs);
    platform::MidiOutHandle GetHandle() const { return m_handle; }

    bool IsOpen() const { return m_state.load() == DeviceState::Opened; }
    bool WorkerRunning() const { return m_worker.Running(); }
    // The queue of headers handed to the port, for a producer of buffered output.
    CPendingHeaderQueue& PendingHeaders() { return m_pendingHeaders; }

  private:
    static void DriverCallback(platform::MidiOutHandle port, uint32_t message, uintptr_t instance,
                               uintptr_t param1, uintptr_t param2);
    static unsigned HeaderReleaseThread(void* device);

    platform::MidiOutHandle m_handle = nullptr;
    std::unique_ptr<platform::AutoResetEvent> m_event;
    platform::WorkerThread m_worker;
    CPendingHeaderQueue m_pendingHeaders;
    // Written only by the owner, read by the worker; the event orders the two.
    std::atomic<DeviceState> m_state{DeviceState::Closed};
};
