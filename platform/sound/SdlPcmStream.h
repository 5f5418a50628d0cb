// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A PCM stream on an SDL output device: each buffer counts as played a couple of
// device periods after it was copied out, which is exact for SDL's own outputs
// and a sound card, but not for a sound server holding more than that.
#include <SDL.h>

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/sound/PcmStream.h"

namespace platform {

class SdlPcmStream final : public PcmStream {
  public:
    SdlPcmStream() = default;
    ~SdlPcmStream() override { Close(); }
    SdlPcmStream(const SdlPcmStream&) = delete;
    SdlPcmStream& operator=(const SdlPcmStream&) = delete;

    bool Open(const SDL_AudioSpec& format, const char* streamName, PlayedFn played,
              void* context, std::string* error);
    void Queue(const uint8_t* data, size_t bytes, const void* tag) override;
    std::vector<const void*> Reset() override;
    bool Lost() const override;
    int64_t StartedUs(const void* tag) override;
    void Close();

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
    // When the latest buffers began to be taken (tag, ClockUs), newest last.
    static constexpr size_t kStartsKept = 16;
    std::deque<std::pair<const void*, int64_t>> starts_;
};

}  // namespace platform
