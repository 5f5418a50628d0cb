# SPDX-License-Identifier: GPL-3.0-or-later
# When each note starts: the trainer on the built-in synthesizer, note-ons sent at once
# against note-ons handed their due times, side by side (onset error, even-scale intervals,
# audio callback cost).
if(TARGET lirvane_window AND TARGET platform_sound)
  add_executable(onset_timing ${CMAKE_CURRENT_LIST_DIR}/onset_timing.cpp)
  target_link_libraries(onset_timing PRIVATE lirvane_window platform_sound lazy_fluidsynth)
endif()
