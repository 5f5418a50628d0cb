// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An SDL output stream of caller-owned buffers played one after another, with
// a notice from the audio thread when each buffer has been played out.
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace platform {

class SdlPcmStream final {
  public:
    // Called on the audio thread, with the device locked: keep it short.
    using PlayedFn = void (*)(void* context, const void* tag);

    SdlPcmStream() = default;
    ~SdlPcmStream() { Close(); }
    SdlPcmStream(const SdlPcmStream&) = delete;
    SdlPcmStream& operator=(const SdlPcmStream&) = delete;

    // Opens the default output device for exactly this format (SDL converts when
    // the hardware differs) and starts it; silence until something is queued.
    bool Open(const SDL_AudioSpec& format, PlayedFn played, void* context, std::string* error);
    // Queues bytes that stay valid until their notice (or Reset, or Close).
    void Queue(const uint8_t* data, size_t bytes, const void* tag);
    // Drops every queued buffer; returns the tags that got no notice.
    std::vector<const void*> Reset();
    bool IsOpen() const { return device_ != 0; }
    // True when the device went away (unplugged, server gone).
    bool Lost() const;
    void Close();

    const SDL_AudioSpec& Format() const { return format_; }

  private:
    static void SDLCALL Fill(void* self, Uint8* stream, int length);
    void FillLocked(Uint8* stream, int length);

    struct Chunk {
        const uint8_t* data = nullptr;
        size_t size = 0;
        size_t offset = 0;
        const void* tag = nullptr;
    };
    struct Settling {
        const void* tag = nullptr;
        int callbacksLeft = 0;
    };

    SDL_AudioDeviceID device_ = 0;
    SDL_AudioSpec format_{};
    PlayedFn played_ = nullptr;
    void* context_ = nullptr;
    std::deque<Chunk> queue_;
    std::vector<Settling> settling_;
};

}  // namespace platform
