# SPDX-License-Identifier: GPL-3.0-or-later
# External MIDI port figures: listing cost with no servers, latency through JACK's dummy driver.
if(TARGET platform_midi AND TARGET platform_fake)
  add_executable(midi_ports_bench ${CMAKE_CURRENT_LIST_DIR}/midi_ports.cpp)
  target_link_libraries(midi_ports_bench PRIVATE platform_midi platform_fake PkgConfig::JACK)
endif()
