// SPDX-License-Identifier: GPL-3.0-or-later
// The sound server's client library, opened when the first stream to it is.
#include <pulse/pulseaudio.h>

#include "platform/LazyLibrary.h"

namespace {
// Lets the program call PulseAudio's asynchronous client functions under their usual names through
// one library object. The threaded main loop runs callbacks on its own thread with its lock held,
// so other threads take the lock around context and stream calls. Waiting releases that lock until
// a callback signals; stopping the loop must be done without holding it. Drain and flush return an
// operation that the caller has to unref. Byte counts follow the sample format: 10 ms of 16-bit
// stereo at 44100 Hz is 441 frames of 4 bytes, 1764 bytes.
platform::LazyLibrary pulse{KIT_PULSE_SONAME};
}  // namespace

// clang-format off
KIT_LAZY(pulse, pa_threaded_mainloop*, pa_threaded_mainloop_new, (void), ())
KIT_LAZY(pulse, void, pa_threaded_mainloop_free, (pa_threaded_mainloop* m), (m))
KIT_LAZY(pulse, int, pa_threaded_mainloop_start, (pa_threaded_mainloop* m), (m))
KIT_LAZY(pulse, void, pa_threaded_mainloop_stop, (pa_threaded_mainloop* m), (m))
KIT_LAZY(pulse, void, pa_threaded_mainloop_lock, (pa_threaded_mainloop* m), (m))
KIT_LAZY(pulse, void, pa_threaded_mainloop_unlock, (pa_threaded_mainloop* m), (m))
KIT_LAZY(pulse, void, pa_threaded_mainloop_wait, (pa_threaded_mainloop* m), (m))
KIT_LAZY(pulse, void, pa_threaded_mainloop_signal, (pa_threaded_mainloop* m, int wait_for_accept),
         (m, wait_for_accept))
KIT_LAZY(pulse, pa_mainloop_api*, pa_threaded_mainloop_get_api, (pa_threaded_mainloop* m), (m))

KIT_LAZY(pulse, pa_context*, pa_context_new, (pa_mainloop_api* mainloop, const char* name),
         (mainloop, name))
KIT_LAZY(pulse, void, pa_context_unref, (pa_context* c), (c))
KIT_LAZY(pulse, int, pa_context_connect,
         (pa_context* c, const char* server, pa_context_flags_t flags, const pa_spawn_api* api),
         (c, server, flags, api))
KIT_LAZY(pulse, void, pa_context_disconnect, (pa_context* c), (c))
KIT_LAZY(pulse, int, pa_context_errno, (const pa_context* c), (c))
KIT_LAZY(pulse, pa_context_state_t, pa_context_get_state, (const pa_context* c), (c))
KIT_LAZY(pulse, void, pa_context_set_state_callback,
         (pa_context* c, pa_context_notify_cb_t cb, void* userdata), (c, cb, userdata))
KIT_LAZY(pulse, void, pa_operation_unref, (pa_operation* o), (o))
KIT_LAZY(pulse, const char*, pa_strerror, (int error), (error))
KIT_LAZY(pulse, size_t, pa_usec_to_bytes, (pa_usec_t t, const pa_sample_spec* spec), (t, spec))

KIT_LAZY(pulse, pa_stream*, pa_stream_new,
         (pa_context* c, const char* name, const pa_sample_spec* ss, const pa_channel_map* map),
         (c, name, ss, map))
KIT_LAZY(pulse, void, pa_stream_unref, (pa_stream* s), (s))
KIT_LAZY(pulse, int, pa_stream_connect_playback,
         (pa_stream* s, const char* dev, const pa_buffer_attr* attr, pa_stream_flags_t flags,
          const pa_cvolume* volume, pa_stream* sync_stream),
         (s, dev, attr, flags, volume, sync_stream))
KIT_LAZY(pulse, int, pa_stream_disconnect, (pa_stream* s), (s))
KIT_LAZY(pulse, pa_stream_state_t, pa_stream_get_state, (const pa_stream* p), (p))
KIT_LAZY(pulse, void, pa_stream_set_state_callback,
         (pa_stream* s, pa_stream_notify_cb_t cb, void* userdata), (s, cb, userdata))
KIT_LAZY(pulse, void, pa_stream_set_write_callback,
         (pa_stream* p, pa_stream_request_cb_t cb, void* userdata), (p, cb, userdata))
KIT_LAZY(pulse, int, pa_stream_write,
         (pa_stream* p, const void* data, size_t nbytes, pa_free_cb_t free_cb, int64_t offset,
          pa_seek_mode_t seek),
         (p, data, nbytes, free_cb, offset, seek))
KIT_LAZY(pulse, pa_operation*, pa_stream_drain,
         (pa_stream* s, pa_stream_success_cb_t cb, void* userdata), (s, cb, userdata))
KIT_LAZY(pulse, pa_operation*, pa_stream_flush,
         (pa_stream* s, pa_stream_success_cb_t cb, void* userdata), (s, cb, userdata))
// clang-format on
