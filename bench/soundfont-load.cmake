# SPDX-License-Identifier: GPL-3.0-or-later
# Soundfont loading: time and memory with dynamic sample loading and whole, and the
# window's timer while the settings load one (bench/soundfont-load.sh runs it).
if(TARGET lirvane_window AND TARGET platform_sound)
  add_executable(soundfont_load_bench ${CMAKE_CURRENT_LIST_DIR}/soundfont_load.cpp)
  target_link_libraries(soundfont_load_bench PRIVATE lirvane_window platform_sound)
endif()
