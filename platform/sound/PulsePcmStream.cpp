#include "platform/sound/PulsePcmStream.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>

#include "platform/sound/SoundIdentity.h"

namespace platform {
namespace {

bool ToPulseFormat(SDL_AudioFormat format, pa_sample_format_t* out) {
    switch (format) {
        case AUDIO_U8: *out = PA_SAMPLE_U8; return true;
        case AUDIO_S16LSB: *out = PA_SAMPLE_S16LE; return true;
        case AUDIO_S16MSB: *out = PA_SAMPLE_S16BE; return true;
        case AUDIO_S32LSB: *out = PA_SAMPLE_S32LE; return true;
        case AUDIO_S32MSB: *out = PA_SAMPLE_S32BE; return true;
        case AUDIO_F32LSB: *out = PA_SAMPLE_FLOAT32LE; return true;
        case AUDIO_F32MSB: *out = PA_SAMPLE_FLOAT32BE; return true;
        default: return false;
    }
}

// The server holds this much ahead of what is heard: enough that a busy machine
// does not run it dry, little enough that a sound starts promptly.
constexpr int kTargetLatencyMs = 50;
// Written in pieces, so that a reset never waits for a whole long buffer.
constexpr size_t kPieceBytes = 4096;

}  // namespace

std::unique_ptr<PulsePcmStream> PulsePcmStream::Open(const SDL_AudioSpec& format,
                                                      const char* streamName, PlayedFn played,
                                                      void* context, std::string* error) {
    pa_sample_spec spec{};
    if (!ToPulseFormat(format.format, &spec.format) || format.channels == 0 || format.freq <= 0) {
        if (error) *error = "unsupported format";
        return nullptr;
    }
    spec.channels = format.channels;
    spec.rate = static_cast<uint32_t>(format.freq);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kTargetLatencyMs * 1000, &spec));
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    const std::string app = SoundAppName();
    int code = 0;
    pa_simple* stream = pa_simple_new(nullptr, app.empty() ? nullptr : app.c_str(),
                                      PA_STREAM_PLAYBACK, nullptr, streamName, &spec, nullptr,
                                      &attr, &code);
    if (!stream) {
        if (error) *error = pa_strerror(code);
        return nullptr;
    }
    return std::unique_ptr<PulsePcmStream>(new PulsePcmStream(stream, played, context));
}

PulsePcmStream::PulsePcmStream(pa_simple* stream, PlayedFn played, void* context)
    : stream_{stream}, played_{played}, context_{context} {
    thread_ = std::thread([this] { Run(); });
}

PulsePcmStream::~PulsePcmStream() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    pa_simple_free(stream_);
}

void PulsePcmStream::Queue(const uint8_t* data, size_t bytes, const void* tag) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back({data, bytes, 0, tag});
    }
    wake_.notify_all();
}

std::vector<const void*> PulsePcmStream::Reset() {
    std::unique_lock<std::mutex> lock(mutex_);
    std::vector<const void*> dropped = written_;
    for (const Chunk& c : queue_) dropped.push_back(c.tag);
    written_.clear();
    queue_.clear();
    flush_ = true;
    wake_.notify_all();
    // The server drops what it holds before this returns: the caller may free the buffers.
    flushed_.wait(lock, [this] { return !flush_; });
    return dropped;
}

bool PulsePcmStream::Lost() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lost_;
}

void PulsePcmStream::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || flush_ || !queue_.empty(); });
        if (flush_) {
            lock.unlock();
            pa_simple_flush(stream_, nullptr);
            lock.lock();
            flush_ = false;
            flushed_.notify_all();
            continue;
        }
        if (queue_.empty()) break;  // stopping, and everything has been played

        Chunk& chunk = queue_.front();
        const uint8_t* piece = chunk.data + chunk.offset;
        const size_t n = std::min(kPieceBytes, chunk.size - chunk.offset);
        int code = 0;
        bool ok = true;
        if (n > 0 && !lost_) {
            // The buffer stays valid while queued; Reset waits for this write to end.
            lock.unlock();
            ok = pa_simple_write(stream_, piece, n, &code) == 0;
            lock.lock();
        }
        if (!ok) lost_ = true;
        if (flush_ || queue_.empty()) continue;  // reset meanwhile: the chunk is gone
        chunk.offset += n;
        if (chunk.offset >= chunk.size || lost_) {
            written_.push_back(chunk.tag);
            queue_.pop_front();
        }
        if (!queue_.empty()) continue;

        // Nothing more to write: wait until the server has played it all (this also
        // starts a sound shorter than the server's start threshold).
        if (!lost_) {
            lock.unlock();
            ok = pa_simple_drain(stream_, &code) == 0;
            lock.lock();
            if (!ok) lost_ = true;
        }
        if (flush_) continue;
        // A lost server plays nothing more: every buffer gets its notice, so nobody waits.
        for (const void* tag : written_) {
            if (played_) played_(context_, tag);
        }
        written_.clear();
    }
}

}  // namespace platform
