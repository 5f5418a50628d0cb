# SPDX-License-Identifier: GPL-3.0-or-later
# When the built-in synthesizer's notes are heard through a PulseAudio pipe sink: the first
# interval after the idle close, and gaps under load.
if(TARGET pulse_test_server AND TARGET platform_sound)
  add_executable(synth_timing ${CMAKE_CURRENT_LIST_DIR}/synth_timing.cpp)
  target_link_libraries(synth_timing PRIVATE pulse_test_server platform_sound lazy_fluidsynth)
endif()
