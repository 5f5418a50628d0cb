# SPDX-License-Identifier: GPL-3.0-or-later
# The event list and its building from a compiled score. Pure C++.
add_library(playback STATIC
  ${CMAKE_CURRENT_LIST_DIR}/EventBuilding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EventList.cpp)
target_include_directories(playback PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(playback PUBLIC notation)
