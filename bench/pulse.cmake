# SPDX-License-Identifier: GPL-3.0-or-later
# Figures of the sound path through a PulseAudio server of the bench's own.
if(TARGET pulse_test_server AND TARGET tonelab_wave)
  add_executable(bench_pulse_figures ${CMAKE_CURRENT_LIST_DIR}/pulse_figures.cpp)
  target_link_libraries(bench_pulse_figures PRIVATE pulse_test_server platform_sound platform_fake
    tonelab_wave)
endif()
