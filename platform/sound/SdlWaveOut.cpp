// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/SdlWaveOut.h"

#include <SDL.h>

#include "platform/sound/SdlAudioSession.h"
#include "platform/sound/PcmStream.h"
#include "platform/sound/SoundIdentity.h"

namespace platform {
namespace {

// Header flags of ours.
constexpr uint32_t kHeaderDone = 0x1;
constexpr uint32_t kHeaderPrepared = 0x2;
constexpr uint32_t kHeaderQueued = 0x10;

}  // namespace

// One open output. Its heap address is both the handle given to the caller and the context of the
// stream's callback, so it must not move or be freed while the stream exists.
struct SdlWaveOut::Device {
    std::unique_ptr<PcmStream> stream;
    WaveOutCallback callback = nullptr;
    uintptr_t instance = 0;

    WaveOutHandle Handle() { return reinterpret_cast<WaveOutHandle>(this); }

    // Marks the header finished before telling the caller, so that the callback already sees it as
    // free to write again. A playing header with flags 0x12 (prepared and queued) becomes 0x3
    // (prepared and done).
    void Done(WaveHeader* header) {
        header->flags = (header->flags & ~kHeaderQueued) | kHeaderDone;
        if (callback) {
            callback(Handle(), kWaveNoticeDone, instance, reinterpret_cast<uintptr_t>(header), 0);
        }
    }

    // The tag is the header pointer that Write passed to Queue; the stream carries it as const,
    // hence the cast back.
    static void Played(void* context, const void* tag) {
        static_cast<Device*>(context)->Done(static_cast<WaveHeader*>(const_cast<void*>(tag)));
    }
};

std::string NoSoundOutputText(const std::string& reason) {
    std::string text = "没有可用的声音输出设备，所以听不到声音。";
    if (!reason.empty()) text += "（" + reason + "）";
    return text;
}

// The sound system comes up at the first open, not with the program: a window that
// has not played yet costs nothing of it.
SdlWaveOut::SdlWaveOut() = default;

// Devices still open are deleted without a close notice. session_ is a member, so it outlives
// every stream destroyed here.
SdlWaveOut::~SdlWaveOut() {
    for (Device* d : devices_) delete d;
}

WaveResult SdlWaveOut::Fail(WaveResult code, std::string reason) {
    std::lock_guard<std::mutex> lock(reasonMutex_);
    reason_ = std::move(reason);
    return code;
}

// The handle is only compared as an address and not dereferenced, so null or the handle of a
// closed device gives null instead of a read of freed memory.
SdlWaveOut::Device* SdlWaveOut::Find(WaveOutHandle handle) {
    auto it = devices_.find(reinterpret_cast<Device*>(handle));
    return it == devices_.end() ? nullptr : *it;
}

WaveResult SdlWaveOut::Open(WaveOutHandle* handle, const WaveFormat& format,
                            WaveOutCallback callback, uintptr_t instance) {
    // Cleared first, so that after any failure below the caller holds a null handle.
    if (handle) *handle = nullptr;
    if (!handle) return Fail(kWaveErrFailed, "no handle");
    if (format.formatTag != 1 || format.channels == 0 || format.channels > 8 ||
        (format.bitsPerSample != 8 && format.bitsPerSample != 16) || format.samplesPerSec == 0) {
        return Fail(kWaveErrFailed, "unsupported format");
    }
    if (!session_ || !session_->Ok()) {
        // Kept from here on; after a failure, retried: the sound system may have come
        // up since (SDL counts the sessions).
        session_ = std::make_unique<SdlAudioSession>();
        if (!session_->Ok()) return Fail(kWaveErrNoDevice, session_->Error());
    }
    SDL_AudioSpec spec{};
    spec.freq = static_cast<int>(format.samplesPerSec);
    spec.format = format.bitsPerSample == 16 ? AUDIO_S16SYS : AUDIO_U8;
    spec.channels = static_cast<Uint8>(format.channels);
    spec.samples = 512;  // 11.6 ms at 44100 Hz

    // The unique_ptr owns the device until its stream is open, so a failed open frees it and
    // devices_ holds only devices with a stream.
    auto device = std::make_unique<Device>();
    device->callback = callback;
    device->instance = instance;
    std::string error;
    device->stream = OpenPcmStream(spec, ListenStreamName().c_str(), &Device::Played, device.get(), &error);
    if (!device->stream) return Fail(kWaveErrNoDevice, error);
    Device* d = device.release();
    devices_.insert(d);
    *handle = d->Handle();
    // Sent last, when the handle is stored and registered, so the callback can already use it.
    if (callback) callback(d->Handle(), kWaveNoticeOpen, instance, 0, 0);
    return kWaveOk;
}

// Overwrites all flags, so a header needs no particular flags beforehand. The size check rejects a
// caller whose header layout has a different size.
WaveResult SdlWaveOut::Prepare(WaveOutHandle handle, WaveHeader* header, uint32_t size) {
    if (!Find(handle) || !header || size != sizeof(WaveHeader)) return kWaveErrFailed;
    header->flags = kHeaderPrepared;
    return kWaveOk;
}

WaveResult SdlWaveOut::Write(WaveOutHandle handle, WaveHeader* header, uint32_t size) {
    Device* d = Find(handle);
    if (!d || !header || size != sizeof(WaveHeader)) return kWaveErrFailed;
    // A header must be prepared, and can be in the queue only once at a time, because its address
    // is what identifies the buffer.
    if (!(header->flags & kHeaderPrepared) || (header->flags & kHeaderQueued)) {
        return kWaveErrFailed;
    }
    // A null buffer is accepted only with length zero.
    if (!header->data && header->bufferLength > 0) return kWaveErrFailed;
    // Checked before the flags change: after this failure the header is still prepared and not
    // queued, and no done notice follows for it.
    if (d->stream->Lost()) return Fail(kWaveErrFailed, "声音输出设备已断开");
    // Set before Queue, because the buffer may finish at any time after it; setting the flag later
    // could mark a finished header as queued for good. Reusing a played header turns 0x3 into
    // 0x12.
    header->flags = (header->flags & ~kHeaderDone) | kHeaderQueued;
    d->stream->Queue(reinterpret_cast<const uint8_t*>(header->data), header->bufferLength, header);
    return kWaveOk;
}

WaveResult SdlWaveOut::Reset(WaveOutHandle handle) {
    Device* d = Find(handle);
    if (!d) return kWaveErrFailed;
    // Buffers cut short count as done, so nobody waits for them.
    for (const void* tag : d->stream->Reset()) {
        // These notices run on the thread that called Reset, before it returns.
        d->Done(static_cast<WaveHeader*>(const_cast<void*>(tag)));
    }
    return kWaveOk;
}

// Clears only the prepared flag, so a played header goes from 0x3 to 0x1 and Write refuses it
// until it is prepared again.
WaveResult SdlWaveOut::Unprepare(WaveOutHandle handle, WaveHeader* header, uint32_t size) {
    if (!Find(handle) || !header || size != sizeof(WaveHeader)) return kWaveErrFailed;
    if (header->flags & kHeaderQueued) return kWaveErrFailed;  // still playing
    header->flags &= ~kHeaderPrepared;
    return kWaveOk;
}

int64_t SdlWaveOut::StartedUs(WaveOutHandle handle, const WaveHeader* header) {
    Device* d = Find(handle);
    return d && header ? d->stream->StartedUs(header) : 0;
}

WaveResult SdlWaveOut::Close(WaveOutHandle handle) {
    Device* d = Find(handle);
    if (!d) return kWaveErrFailed;
    // Must come first: buffers that finish here still call Done, which needs the device's callback
    // and instance.
    d->stream.reset();  // plays what is still queued to its end
    devices_.erase(d);
    // Copied out because the close notice is sent after the device is deleted. By then the handle
    // is only a value that Find no longer knows.
    WaveOutCallback callback = d->callback;
    uintptr_t instance = d->instance;
    delete d;
    if (callback) callback(handle, kWaveNoticeClose, instance, 0, 0);
    return kWaveOk;
}

std::string SdlWaveOut::ErrorText(WaveResult code) {
    std::string reason;
    {
        // The lock covers only the copy; the text is built from it afterwards.
        std::lock_guard<std::mutex> lock(reasonMutex_);
        reason = reason_;
    }
    switch (code) {
        case kWaveOk:
            return {};
        case kWaveErrNoDevice:
            return NoSoundOutputText(reason);
        default: {
            std::string text = "声音输出出错，声音没有放出来。";
            if (!reason.empty()) text += "（" + reason + "）";
            return text;
        }
    }
}

}  // namespace platform
