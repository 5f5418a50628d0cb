// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/SdlPcmStream.h"

#include <algorithm>
#include <cstring>

#include "platform/Clock.h"
#include "platform/sound/SoundIdentity.h"

namespace platform {
namespace {

// A buffer copied to the device in one period is heard during the next one or
// two (the device keeps about two periods); it counts as played only after that,
// so that closing the device right after the notice cuts nothing off.
constexpr int kSettleCallbacks = 2;

}  // namespace

bool SdlPcmStream::Open(const SDL_AudioSpec& format, const char* streamName, PlayedFn played,
                        void* context, std::string* error) {
    Close();
    SDL_AudioSpec want = format;
    want.callback = &SdlPcmStream::Fill;
    want.userdata = this;
    played_ = played;
    context_ = context;
    device_ = OpenNamedOutput(streamName, want, &format_, 0);
    if (device_ == 0) {
        if (error) *error = SDL_GetError();
        return false;
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SdlPcmStream::Queue(const uint8_t* data, size_t bytes, const void* tag) {
    if (!device_) return;
    SDL_LockAudioDevice(device_);
    queue_.push_back({data, bytes, 0, tag});
    SDL_UnlockAudioDevice(device_);
}

std::vector<const void*> SdlPcmStream::Reset() {
    std::vector<const void*> dropped;
    if (!device_) return dropped;
    SDL_LockAudioDevice(device_);
    for (const Settling& s : settling_) dropped.push_back(s.tag);
    for (const Chunk& c : queue_) dropped.push_back(c.tag);
    settling_.clear();
    queue_.clear();
    starts_.clear();
    SDL_UnlockAudioDevice(device_);
    return dropped;
}

int64_t SdlPcmStream::StartedUs(const void* tag) {
    if (!device_) return 0;
    SDL_LockAudioDevice(device_);
    int64_t at = 0;
    for (const auto& [t, us] : starts_) {
        if (t == tag) at = us;
    }
    SDL_UnlockAudioDevice(device_);
    return at;
}

bool SdlPcmStream::Lost() const {
    return device_ != 0 && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED;
}

void SdlPcmStream::Close() {
    if (!device_) return;
    // Closing drops what the device still holds: let what is queued play out first.
    for (;;) {
        SDL_LockAudioDevice(device_);
        const bool pending = !queue_.empty() || !settling_.empty();
        SDL_UnlockAudioDevice(device_);
        if (!pending || Lost()) break;
        SDL_Delay(5);
    }
    SDL_CloseAudioDevice(device_);  // joins the audio thread
    device_ = 0;
    queue_.clear();
    settling_.clear();
}

void SDLCALL SdlPcmStream::Fill(void* self, Uint8* stream, int length) {
    static_cast<SdlPcmStream*>(self)->FillLocked(stream, length);
}

void SdlPcmStream::FillLocked(Uint8* stream, int length) {
    // Notices first: what was copied out kSettleCallbacks periods ago has been heard.
    size_t kept = 0;
    for (Settling& s : settling_) {
        if (--s.callbacksLeft <= 0) {
            if (played_) played_(context_, s.tag);
        } else {
            settling_[kept++] = s;
        }
    }
    settling_.resize(kept);

    size_t filled = 0;
    const size_t total = static_cast<size_t>(length);
    // This period's frames are placed on the clock from now, as the synthesizer places its own.
    const int64_t nowUs = ClockUs();
    const size_t frameBytes =
        std::max<size_t>(1, SDL_AUDIO_BITSIZE(format_.format) / 8 * format_.channels);
    while (!queue_.empty() && filled < total) {
        Chunk& chunk = queue_.front();
        size_t n = std::min(total - filled, chunk.size - chunk.offset);
        if (chunk.offset == 0 && n > 0) {
            if (starts_.size() >= kStartsKept) starts_.pop_front();
            const auto frames = static_cast<int64_t>(filled / frameBytes);
            starts_.emplace_back(chunk.tag, nowUs + frames * 1'000'000 / std::max(1, format_.freq));
        }
        if (n > 0) std::memcpy(stream + filled, chunk.data + chunk.offset, n);
        filled += n;
        chunk.offset += n;
        if (chunk.offset >= chunk.size) {
            settling_.push_back({chunk.tag, kSettleCallbacks});
            queue_.pop_front();
        }
    }
    // An empty buffer at the very end still gets its notice.
    while (!queue_.empty() && queue_.front().size == 0) {
        settling_.push_back({queue_.front().tag, kSettleCallbacks});
        queue_.pop_front();
    }
    if (filled < total) std::memset(stream + filled, format_.silence, total - filled);
}

}  // namespace platform
