# SPDX-License-Identifier: GPL-3.0-or-later
# Standard MIDI File bytes from an event list. Pure C++.
add_library(midifile STATIC ${CMAKE_CURRENT_LIST_DIR}/MidiFile.cpp)
target_include_directories(midifile PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(midifile PUBLIC playback_core)
