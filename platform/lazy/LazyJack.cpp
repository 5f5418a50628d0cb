// SPDX-License-Identifier: GPL-3.0-or-later
// The JACK client library, opened when the JACK ports are first looked for.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <cstdarg>

#include "platform/LazyLibrary.h"

namespace {
// Lets the program call JACK's client, port, MIDI and ring buffer functions under their usual
// names through one library object. Most are plain table entries whose argument list must repeat
// the parameters in order; jack_client_open is written by hand because it takes a variable
// argument list. A client is opened, given its process callback and then activated. Port buffers
// are fetched anew in each process cycle, and a MIDI output buffer is cleared before events are
// written to it. A ring buffer serves one reading and one writing thread.
platform::LazyLibrary jack{KIT_JACK_SONAME};
}  // namespace

// The options say which strings follow `status`, in this order: the server's name, the
// internal client's name to load and its argument. They are passed on as given.
extern "C" jack_client_t* jack_client_open(const char* client_name, jack_options_t options,
                                           jack_status_t* status, ...) {
    using Open = jack_client_t* (*)(const char*, jack_options_t, jack_status_t*, ...);
    // Looked up on the first call and kept for later ones; the language runs this initialisation
    // once even if two threads arrive together. The pointer type keeps the "..." because a
    // variadic function has to be called through a variadic type.
    static const auto real = reinterpret_cast<Open>(jack.Symbol("jack_client_open"));
    // Slots for the three possible strings. Those not filled stay null, so the call below has
    // defined values to pass.
    const char* extra[3] = {nullptr, nullptr, nullptr};
    int count = 0;
    va_list args;
    va_start(args, status);
    // The loop order is the order in which the caller passed the strings. An argument is read only
    // if its option bit is set, as reading one that was not passed is undefined. The strings are
    // packed without gaps: with JackServerName and JackLoadInit set, extra becomes {server name,
    // argument, null}, which is how a direct call would have laid them out.
    for (const int option : {JackServerName, JackLoadName, JackLoadInit}) {
        if (options & option) extra[count++] = va_arg(args, const char*);
    }
    // Needed before returning, to match va_start; the strings themselves belong to the caller and
    // stay usable.
    va_end(args);
    // A va_list cannot be handed on to a "..." parameter, so three pointers are passed whatever
    // the options say. A variadic callee ignores trailing arguments it does not read.
    return real(client_name, options, status, extra[0], extra[1], extra[2]);
}

// clang-format off
KIT_LAZY(jack, int, jack_client_close, (jack_client_t* client), (client))
KIT_LAZY(jack, int, jack_activate, (jack_client_t* client), (client))
KIT_LAZY(jack, int, jack_deactivate, (jack_client_t* client), (client))
KIT_LAZY(jack, int, jack_set_process_callback,
         (jack_client_t* client, JackProcessCallback process_callback, void* arg),
         (client, process_callback, arg))
KIT_LAZY(jack, void, jack_set_error_function, (void (*func)(const char*)), (func))
KIT_LAZY(jack, void, jack_set_info_function, (void (*func)(const char*)), (func))
KIT_LAZY(jack, jack_nframes_t, jack_get_buffer_size, (jack_client_t* client), (client))
KIT_LAZY(jack, jack_nframes_t, jack_get_sample_rate, (jack_client_t* client), (client))

KIT_LAZY(jack, jack_port_t*, jack_port_register,
         (jack_client_t* client, const char* port_name, const char* port_type, unsigned long flags,
          unsigned long buffer_size),
         (client, port_name, port_type, flags, buffer_size))
KIT_LAZY(jack, jack_port_t*, jack_port_by_name, (jack_client_t* client, const char* port_name),
         (client, port_name))
KIT_LAZY(jack, const char*, jack_port_name, (const jack_port_t* port), (port))
KIT_LAZY(jack, int, jack_port_connected, (const jack_port_t* port), (port))
KIT_LAZY(jack, void*, jack_port_get_buffer, (jack_port_t* port, jack_nframes_t frames), (port, frames))
KIT_LAZY(jack, int, jack_connect,
         (jack_client_t* client, const char* source_port, const char* destination_port),
         (client, source_port, destination_port))

KIT_LAZY(jack, jack_nframes_t, jack_frame_time, (const jack_client_t* client), (client))
KIT_LAZY(jack, jack_nframes_t, jack_last_frame_time, (const jack_client_t* client), (client))
KIT_LAZY(jack, jack_time_t, jack_frames_to_time, (const jack_client_t* client, jack_nframes_t frames),
         (client, frames))
KIT_LAZY(jack, jack_time_t, jack_get_time, (void), ())
KIT_LAZY(jack, int, jack_get_cycle_times,
         (const jack_client_t* client, jack_nframes_t* current_frames, jack_time_t* current_usecs,
          jack_time_t* next_usecs, float* period_usecs),
         (client, current_frames, current_usecs, next_usecs, period_usecs))

KIT_LAZY(jack, void, jack_midi_clear_buffer, (void* port_buffer), (port_buffer))
KIT_LAZY(jack, int, jack_midi_event_write,
         (void* port_buffer, jack_nframes_t time, const jack_midi_data_t* data, size_t data_size),
         (port_buffer, time, data, data_size))
KIT_LAZY(jack, uint32_t, jack_midi_get_event_count, (void* port_buffer), (port_buffer))
KIT_LAZY(jack, int, jack_midi_event_get,
         (jack_midi_event_t* event, void* port_buffer, uint32_t event_index),
         (event, port_buffer, event_index))

KIT_LAZY(jack, jack_ringbuffer_t*, jack_ringbuffer_create, (size_t sz), (sz))
KIT_LAZY(jack, void, jack_ringbuffer_free, (jack_ringbuffer_t* rb), (rb))
KIT_LAZY(jack, int, jack_ringbuffer_mlock, (jack_ringbuffer_t* rb), (rb))
KIT_LAZY(jack, size_t, jack_ringbuffer_read, (jack_ringbuffer_t* rb, char* dest, size_t cnt),
         (rb, dest, cnt))
KIT_LAZY(jack, size_t, jack_ringbuffer_write, (jack_ringbuffer_t* rb, const char* src, size_t cnt),
         (rb, src, cnt))
KIT_LAZY(jack, size_t, jack_ringbuffer_read_space, (const jack_ringbuffer_t* rb), (rb))
KIT_LAZY(jack, size_t, jack_ringbuffer_write_space, (const jack_ringbuffer_t* rb), (rb))
// clang-format on
