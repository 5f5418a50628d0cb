// SPDX-License-Identifier: GPL-3.0-or-later
// ALSA's library, opened when its terminal messages are first silenced (as the sound or the
// MIDI ports start).
#include <alsa/asoundlib.h>

#include "platform/LazyLibrary.h"

namespace {
platform::LazyLibrary alsa{KIT_ALSA_SONAME};
}  // namespace

KIT_LAZY(alsa, int, snd_lib_error_set_handler, (snd_lib_error_handler_t handler), (handler))
