// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An output stream of caller-owned PCM buffers played one after another, with a
// notice when each buffer has been heard.
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class PcmStream {
  public:
    // Called on the stream's own thread: keep it short.
    using PlayedFn = void (*)(void* context, const void* tag);

    virtual ~PcmStream() = default;
    // Queues bytes that stay valid until their notice (or Reset, or Close).
    virtual void Queue(const uint8_t* data, size_t bytes, const void* tag) = 0;
    // Drops every queued buffer; returns the tags that got no notice.
    virtual std::vector<const void*> Reset() = 0;
    // True when the output went away (unplugged, server gone).
    virtual bool Lost() const = 0;
    // The program-clock time (ClockUs) at which the output took the first sample of a queued
    // buffer, on the same terms as the built-in synthesizer's periods; 0 while it has not, or
    // when the stream cannot tell.
    virtual int64_t StartedUs(const void* tag) {
        (void)tag;
        return 0;
    }
};

// Opens the default output for exactly this format (converted where the output
// differs) and starts it, silent until something is queued. Through a PulseAudio
// server (or PipeWire's PulseAudio service) the stream is the server's own, so
// that a notice means the sound has been played, not merely handed over; other
// outputs go through SDL. Null, with the reason in *error, when none opens.
std::unique_ptr<PcmStream> OpenPcmStream(const SDL_AudioSpec& format, const char* streamName,
                                         PcmStream::PlayedFn played, void* context,
                                         std::string* error);

}  // namespace platform
