# SPDX-License-Identifier: GPL-3.0-or-later
# Screen pictures of both windows, for checking their looks by eye (window-shots.sh).
if(TARGET lirvane_window AND TARGET tonelab_window AND TARGET platform_fake AND TARGET synthetic_singer)
  add_executable(window_shots ${CMAKE_CURRENT_LIST_DIR}/window_shots.cpp)
  target_link_libraries(window_shots PRIVATE lirvane_window tonelab_window platform_fake synthetic_singer)
endif()
