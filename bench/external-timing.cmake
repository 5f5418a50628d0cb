# SPDX-License-Identifier: GPL-3.0-or-later
# When the trainer's notes reach an external port, on a JACK server's frame clock: the first
# interval of each playing, every interval of a long repeat, lateness to the due time.
if(TARGET lirvane_window AND TARGET platform_midi AND TARGET platform_fake)
  add_executable(external_timing ${CMAKE_CURRENT_LIST_DIR}/external_timing.cpp)
  target_link_libraries(external_timing PRIVATE lirvane_window platform_midi platform_fake
    PkgConfig::JACK)
endif()
