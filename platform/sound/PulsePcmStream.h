#pragma once
// A PCM stream of the PulseAudio server's own (PipeWire's PulseAudio service
// serves it the same way). Buffers are written from a thread of the stream's,
// and a buffer's notice comes once the server reports it played: after the
// last buffer queued so far, the stream is drained.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound/PcmStream.h"

struct pa_simple;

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
    bool Lost() const override;

  private:
    PulsePcmStream(pa_simple* stream, PlayedFn played, void* context);
    void Run();

    struct Chunk {
        const uint8_t* data = nullptr;
        size_t size = 0;
        size_t offset = 0;
        const void* tag = nullptr;
    };

    pa_simple* stream_ = nullptr;
    PlayedFn played_ = nullptr;
    void* context_ = nullptr;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable flushed_;
    std::deque<Chunk> queue_;             // not yet written in full
    std::vector<const void*> written_;    // written, waiting for the drain
    bool flush_ = false;
    bool stop_ = false;
    bool lost_ = false;
    std::thread thread_;
};

}  // namespace platform
