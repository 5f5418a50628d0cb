# SPDX-License-Identifier: GPL-3.0-or-later
# The trainer's real window repeating the built-in score on the built-in synthesizer for a
# given number of minutes: resident size and note-on lateness per minute (bench/long-run.sh).
if(TARGET lirvane_window AND TARGET platform_sound)
  add_executable(long_run ${CMAKE_CURRENT_LIST_DIR}/long-run.cpp)
  target_link_libraries(long_run PRIVATE lirvane_window platform_sound)
endif()
