# SPDX-License-Identifier: GPL-3.0-or-later
# The trainer's MIDI output device and its exceptions, over the platform's MIDI service.
add_library(mididevice STATIC
  ${CMAKE_CURRENT_LIST_DIR}/MIDIOutDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MIDIOutException.cpp)
target_include_directories(mididevice PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(mididevice PUBLIC platform)
