# SPDX-License-Identifier: GPL-3.0-or-later
# Tone lab figures: the eight-tone buffer and the curve view's paint, each next to its floor.
if(TARGET tonelab_window)
  add_executable(tonelab_bench ${CMAKE_CURRENT_LIST_DIR}/tonelab.cpp)
  target_link_libraries(tonelab_bench PRIVATE tonelab_window benchmark::benchmark)
endif()
