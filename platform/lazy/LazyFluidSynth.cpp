// SPDX-License-Identifier: GPL-3.0-or-later
// The built-in synthesizer's library, opened when the first synthesizer is made.
#include <fluidsynth.h>

#include "platform/LazyLibrary.h"

namespace {
// Lets the program call FluidSynth's C functions under their usual names, with one library object
// behind them. Each entry gives the return type, name, parameters and then the arguments to pass
// on; those must keep the parameters' order, since swapping two ints such as key and vel would
// still compile. Callers make settings first, then a synthesizer from them, and delete the
// synthesizer before its settings. A loader has to be added before the soundfont that needs it is
// loaded. Rendering takes an offset and a step per channel: offsets 0 and 1 with steps of 2 fill
// one interleaved stereo buffer.
platform::LazyLibrary fluidsynth{KIT_FLUIDSYNTH_SONAME};
}  // namespace

// clang-format off
KIT_LAZY(fluidsynth, fluid_log_function_t, fluid_set_log_function,
         (int level, fluid_log_function_t fun, void* data), (level, fun, data))
KIT_LAZY(fluidsynth, int, fluid_is_soundfont, (const char* filename), (filename))

KIT_LAZY(fluidsynth, fluid_settings_t*, new_fluid_settings, (void), ())
KIT_LAZY(fluidsynth, void, delete_fluid_settings, (fluid_settings_t* settings), (settings))
KIT_LAZY(fluidsynth, int, fluid_settings_setint,
         (fluid_settings_t* settings, const char* name, int val), (settings, name, val))
KIT_LAZY(fluidsynth, int, fluid_settings_setnum,
         (fluid_settings_t* settings, const char* name, double val), (settings, name, val))

KIT_LAZY(fluidsynth, fluid_sfloader_t*, new_fluid_defsfloader, (fluid_settings_t* settings),
         (settings))
KIT_LAZY(fluidsynth, int, fluid_sfloader_set_callbacks,
         (fluid_sfloader_t* loader, fluid_sfloader_callback_open_t open,
          fluid_sfloader_callback_read_t read, fluid_sfloader_callback_seek_t seek,
          fluid_sfloader_callback_tell_t tell, fluid_sfloader_callback_close_t close),
         (loader, open, read, seek, tell, close))

KIT_LAZY(fluidsynth, fluid_synth_t*, new_fluid_synth, (fluid_settings_t* settings), (settings))
KIT_LAZY(fluidsynth, void, delete_fluid_synth, (fluid_synth_t* synth), (synth))
KIT_LAZY(fluidsynth, void, fluid_synth_add_sfloader, (fluid_synth_t* synth, fluid_sfloader_t* loader),
         (synth, loader))
KIT_LAZY(fluidsynth, int, fluid_synth_sfload,
         (fluid_synth_t* synth, const char* filename, int reset_presets),
         (synth, filename, reset_presets))
KIT_LAZY(fluidsynth, int, fluid_synth_count_midi_channels, (fluid_synth_t* synth), (synth))
KIT_LAZY(fluidsynth, int, fluid_synth_program_select,
         (fluid_synth_t* synth, int chan, int sfont_id, int bank_num, int preset_num),
         (synth, chan, sfont_id, bank_num, preset_num))
KIT_LAZY(fluidsynth, fluid_preset_t*, fluid_synth_get_channel_preset,
         (fluid_synth_t* synth, int chan), (synth, chan))
KIT_LAZY(fluidsynth, void, fluid_synth_set_gain, (fluid_synth_t* synth, float gain), (synth, gain))
KIT_LAZY(fluidsynth, int, fluid_synth_get_active_voice_count, (fluid_synth_t* synth), (synth))

KIT_LAZY(fluidsynth, int, fluid_synth_noteon, (fluid_synth_t* synth, int chan, int key, int vel),
         (synth, chan, key, vel))
KIT_LAZY(fluidsynth, int, fluid_synth_noteoff, (fluid_synth_t* synth, int chan, int key),
         (synth, chan, key))
KIT_LAZY(fluidsynth, int, fluid_synth_cc, (fluid_synth_t* synth, int chan, int ctrl, int val),
         (synth, chan, ctrl, val))
KIT_LAZY(fluidsynth, int, fluid_synth_pitch_bend, (fluid_synth_t* synth, int chan, int val),
         (synth, chan, val))
KIT_LAZY(fluidsynth, int, fluid_synth_program_change, (fluid_synth_t* synth, int chan, int program),
         (synth, chan, program))
KIT_LAZY(fluidsynth, int, fluid_synth_channel_pressure, (fluid_synth_t* synth, int chan, int val),
         (synth, chan, val))
KIT_LAZY(fluidsynth, int, fluid_synth_key_pressure,
         (fluid_synth_t* synth, int chan, int key, int val), (synth, chan, key, val))
KIT_LAZY(fluidsynth, int, fluid_synth_all_sounds_off, (fluid_synth_t* synth, int chan),
         (synth, chan))
KIT_LAZY(fluidsynth, int, fluid_synth_write_float,
         (fluid_synth_t* synth, int len, void* lout, int loff, int lincr, void* rout, int roff,
          int rincr),
         (synth, len, lout, loff, lincr, rout, roff, rincr))
// clang-format on
