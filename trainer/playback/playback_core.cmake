# SPDX-License-Identifier: GPL-3.0-or-later
# The event list and its building from a compiled score. Pure C++.
add_library(playback_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/EventBuilding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EventList.cpp)
target_include_directories(playback_core PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(playback_core PUBLIC notation)
