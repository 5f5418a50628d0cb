// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/PulsePcmStream.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>

#include "platform/sound/SoundIdentity.h"

namespace platform {
namespace {

// Plays caller-owned buffers through a PulseAudio playback stream and reports their tags once they
// have been played. Connect starts a threaded main loop and waits for the context, then the
// stream, to become ready. Queue appends to pending_, Pump writes to the server and moves finished
// tags to written_, and Drained gives their notices. Callbacks run on the loop's thread with its
// lock held, so the caller's side takes that lock before touching the lists.
bool ToPulseFormat(SDL_AudioFormat format, pa_sample_format_t* out) {
    switch (format) {
        case AUDIO_U8: *out = PA_SAMPLE_U8; return true;
        case AUDIO_S16LSB: *out = PA_SAMPLE_S16LE; return true;
        case AUDIO_S16MSB: *out = PA_SAMPLE_S16BE; return true;
        case AUDIO_S32LSB: *out = PA_SAMPLE_S32LE; return true;
        case AUDIO_S32MSB: *out = PA_SAMPLE_S32BE; return true;
        case AUDIO_F32LSB: *out = PA_SAMPLE_FLOAT32LE; return true;
        case AUDIO_F32MSB: *out = PA_SAMPLE_FLOAT32BE; return true;
        // Formats without a counterpart here, such as AUDIO_S8 or AUDIO_U16LSB, make Connect fail
        // before it creates anything.
        default: return false;
    }
}

// How far ahead of the server's request a buffer is written at once: a tone-lab
// sound (4 s) or a prompt sound whole; a longer one follows as the server asks.
constexpr size_t kWriteAheadBytes = 2 * 1024 * 1024;

// Runs on the loop's thread; the signal wakes the wait in Connect, which then reads the new state
// itself.
void ContextState(pa_context*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

}  // namespace

std::unique_ptr<PulsePcmStream> PulsePcmStream::Open(const SDL_AudioSpec& format,
                                                      const char* streamName, PlayedFn played,
                                                      void* context, std::string* error) {
    std::unique_ptr<PulsePcmStream> stream(new PulsePcmStream(played, context));
    // A failed Connect leaves its partly built handles in the object; destroying it here releases
    // whichever exist.
    if (!stream->Connect(format, streamName, error)) return nullptr;
    return stream;
}

bool PulsePcmStream::Connect(const SDL_AudioSpec& format, const char* streamName,
                             std::string* error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return false;
    };
    pa_sample_spec spec{};
    if (!ToPulseFormat(format.format, &spec.format) || format.channels == 0 || format.freq <= 0) {
        return fail("unsupported format");
    }
    spec.channels = format.channels;
    spec.rate = static_cast<uint32_t>(format.freq);

    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return fail("pa_threaded_mainloop_new failed");
    const std::string app = SoundAppName();
    pa_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), app.empty() ? nullptr : app.c_str());
    if (!pa_) return fail("pa_context_new failed");
    pa_context_set_state_callback(pa_, &ContextState, loop_);
    if (pa_context_connect(pa_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
        return fail(pa_strerror(pa_context_errno(pa_)));
    }
    // Locked before the loop starts, so no state change can slip in between reading the state and
    // waiting for its signal.
    pa_threaded_mainloop_lock(loop_);
    if (pa_threaded_mainloop_start(loop_) < 0) {
        pa_threaded_mainloop_unlock(loop_);
        return fail("pa_threaded_mainloop_start failed");
    }
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(pa_);
        if (state == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            pa_threaded_mainloop_unlock(loop_);
            return fail(pa_strerror(pa_context_errno(pa_)));
        }
        pa_threaded_mainloop_wait(loop_);
    }
    stream_ = pa_stream_new(pa_, streamName, &spec, nullptr);
    if (!stream_) {
        pa_threaded_mainloop_unlock(loop_);
        return fail(pa_strerror(pa_context_errno(pa_)));
    }
    pa_stream_set_state_callback(stream_, &StreamState, this);
    pa_stream_set_write_callback(stream_, &WriteMore, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    // Asks for 50 ms buffered at the server: at 44100 Hz mono 16-bit that is 2205 frames, or 4410
    // bytes. The fields set to -1 are left to the server.
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(50 * 1000, &spec));
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    bool ok = pa_stream_connect_playback(stream_, nullptr, &attr, PA_STREAM_NOFLAGS, nullptr,
                                         nullptr) == 0;
    while (ok) {
        const pa_stream_state_t state = pa_stream_get_state(stream_);
        if (state == PA_STREAM_READY) break;
        if (!PA_STREAM_IS_GOOD(state)) ok = false;
        else pa_threaded_mainloop_wait(loop_);
    }
    if (!ok) {
        const std::string why = pa_strerror(pa_context_errno(pa_));
        pa_threaded_mainloop_unlock(loop_);
        if (error) *error = why;
        return false;
    }
    pa_threaded_mainloop_unlock(loop_);
    return true;
}

PulsePcmStream::~PulsePcmStream() {
    if (loop_) {
        pa_threaded_mainloop_lock(loop_);
        if (stream_) {
            // Closing never drops what was queued: wait until it has been played.
            while (!lost_.load() && (!pending_.empty() || !written_.empty())) {
                pa_threaded_mainloop_wait(loop_);
            }
            // Disconnecting changes the stream's state; with the callbacks removed, that no longer
            // reaches this object as a loss.
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        if (pa_) pa_context_disconnect(pa_);
        pa_threaded_mainloop_unlock(loop_);
        // Stopping joins the loop's thread, which may need the lock to finish, so the lock is
        // released first; the contexts and loop are freed only once that thread is gone.
        pa_threaded_mainloop_stop(loop_);
    }
    if (pa_) pa_context_unref(pa_);
    if (loop_) pa_threaded_mainloop_free(loop_);
}

void PulsePcmStream::Queue(const uint8_t* data, size_t bytes, const void* tag) {
    pa_threaded_mainloop_lock(loop_);
    pending_.push_back({data, bytes, 0, tag});
    if (lost_.load()) {
        NoticeAll();  // nothing will play: nobody waits
    } else {
        Pump(kWriteAheadBytes);
    }
    pa_threaded_mainloop_unlock(loop_);
}

// Hands over at most room bytes, front buffer first. With 2 MiB of room, a 3 MiB buffer is written
// up to offset 2 MiB and stays at the front; WriteMore continues from there. An empty buffer skips
// the write but still gets a drain request.
void PulsePcmStream::Pump(size_t room) {
    while (!pending_.empty()) {
        Chunk& c = pending_.front();
        const size_t n = std::min(room, c.size - c.offset);
        // The server takes a copy: the caller's buffer is needed only until then.
        if (n > 0 && pa_stream_write(stream_, c.data + c.offset, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            lost_.store(true);
            NoticeAll();
            return;
        }
        c.offset += n;
        room -= n;
        if (c.offset < c.size) return;  // the rest when the server asks for it
        written_.push_back(c.tag);
        pending_.pop_front();
        // Its notice comes when the server has played everything handed over so far.
        if (pa_operation* op = pa_stream_drain(stream_, &Drained, this)) {
            // The lock is held, so Drained cannot run before this request is counted.
            ++drains_;
            pa_operation_unref(op);
        }
    }
}

void PulsePcmStream::NoticeAll() {
    for (const void* tag : written_) {
        if (played_) played_(context_, tag);
    }
    for (const Chunk& c : pending_) {
        if (played_) played_(context_, c.tag);
    }
    written_.clear();
    pending_.clear();
    pa_threaded_mainloop_signal(loop_, 0);
}

std::vector<const void*> PulsePcmStream::Reset() {
    pa_threaded_mainloop_lock(loop_);
    // drains_ is left as it is, because Drained still counts the answers to requests made before
    // the reset.
    std::vector<const void*> dropped = written_;
    for (const Chunk& c : pending_) dropped.push_back(c.tag);
    written_.clear();
    pending_.clear();
    if (!lost_.load()) {
        if (pa_operation* op = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(op);
    }
    pa_threaded_mainloop_unlock(loop_);
    return dropped;
}

void PulsePcmStream::StreamState(pa_stream* s, void* self) {
    auto* me = static_cast<PulsePcmStream*>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s))) {
        me->lost_.store(true);
        me->NoticeAll();
    }
    // Signalled on good changes as well as bad ones, since Connect waits for readiness too.
    pa_threaded_mainloop_signal(me->loop_, 0);
}

// The server asks for more: with nothing pending the request is let go, and a later Queue writes
// without waiting for another.
void PulsePcmStream::WriteMore(pa_stream*, size_t bytes, void* self) {
    auto* me = static_cast<PulsePcmStream*>(self);
    if (!me->pending_.empty() && !me->lost_.load()) me->Pump(bytes);
}

void PulsePcmStream::Drained(pa_stream*, int, void* self) {
    auto* me = static_cast<PulsePcmStream*>(self);
    // Only when every drain asked for has been answered has all of it been played.
    if (--me->drains_ > 0) return;
    // With two buffers queued back to back drains_ is 2: the first answer lowers it to 1 and
    // returns, the second reaches 0 and gives both notices in order.
    for (const void* tag : me->written_) {
        if (me->played_) me->played_(me->context_, tag);
    }
    me->written_.clear();
    pa_threaded_mainloop_signal(me->loop_, 0);
}

}  // namespace platform
