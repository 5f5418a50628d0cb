// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A PCM stream of the PulseAudio server's own (PipeWire's PulseAudio service
// serves it the same way). Each buffer is handed to the server as a whole as
// soon as it is queued, so no stall of ours can run the stream dry, and its
// notice comes once the server reports everything queued so far played (the
// stream is drained after each buffer).
#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/sound/PcmStream.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace platform {

class PulsePcmStream final : public PcmStream {
  public:
    // Null when no PulseAudio server answers or it refuses the format; *error says why.
    static std::unique_ptr<PulsePcmStream> Open(const SDL_AudioSpec& format, const char* streamName,
                                                PlayedFn played, void* context,
                                                std::string* error);
    // Plays what is still queued to its end, then closes.
    ~PulsePcmStream() override;

    void Queue(const uint8_t* data, size_t bytes, const void* tag) override;
    std::vector<const void*> Reset() override;
    bool Lost() const override { return lost_.load(); }

  private:
    PulsePcmStream(PlayedFn played, void* context) : played_{played}, context_{context} {}
    bool Connect(const SDL_AudioSpec& format, const char* streamName, std::string* error);
    // With the main loop locked:
    void Pump(size_t room);
    void NoticeAll();
    static void StreamState(pa_stream* s, void* self);
    static void WriteMore(pa_stream* s, size_t bytes, void* self);
    static void Drained(pa_stream* s, int success, void* self);

    struct Chunk {
        const uint8_t* data = nullptr;
        size_t size = 0;
        size_t offset = 0;
        const void* tag = nullptr;
    };

    PlayedFn played_ = nullptr;
    void* context_ = nullptr;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* pa_ = nullptr;
    pa_stream* stream_ = nullptr;
    // Guarded by the main loop's lock:
    std::deque<Chunk> pending_;         // not yet handed to the server in full
    std::vector<const void*> written_;  // handed over, waiting for the drain
    int drains_ = 0;                    // drain requests not yet answered
    std::atomic<bool> lost_{false};
};

}  // namespace platform
