# SPDX-License-Identifier: GPL-3.0-or-later
# The trainer's MIDI output device and its exceptions, over the platform's MIDI service, and
# Standard MIDI File bytes from an event list. No Qt.
add_library(midi STATIC
  ${CMAKE_CURRENT_LIST_DIR}/MIDIOutDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MIDIOutException.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MidiFile.cpp)
target_include_directories(midi PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(midi PUBLIC platform playback)
