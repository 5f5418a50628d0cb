# SPDX-License-Identifier: GPL-3.0-or-later
# The live pitch view in real time: pictures during a practice cycle and its figures
# (listening-view.sh).
if(TARGET lirvane_window AND TARGET platform_fake AND TARGET platform_sound)
  add_executable(listening_view ${CMAKE_CURRENT_LIST_DIR}/listening_view.cpp)
  target_link_libraries(listening_view PRIVATE lirvane_window platform_fake platform_sound)
endif()
