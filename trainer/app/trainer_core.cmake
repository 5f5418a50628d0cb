# SPDX-License-Identifier: GPL-3.0-or-later
# The trainer's behaviour: its window logic (scheduler, training modes, score
# files, MIDI export) over the platform seams, without any widget.
add_library(trainer_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/EditTextLineEnds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileBytes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LirvaneDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TrainerGlobals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TrainerSetupFromProgram.cpp)
target_include_directories(trainer_core PUBLIC ${PROJECT_SOURCE_DIR})
# Where the installed program finds the prompt sound: relative to its own folder first.
file(RELATIVE_PATH _kit_data_from_program /prefix/${CMAKE_INSTALL_LIBEXECDIR}/musickit
     /prefix/${KIT_DATA_INSTALL_DIR})
target_compile_definitions(trainer_core PRIVATE
  KIT_DATA_FROM_PROGRAM="${_kit_data_from_program}"
  KIT_DATA_INSTALL_DIR="${KIT_DATA_INSTALL_FULL_DIR}")
target_link_libraries(trainer_core PUBLIC
  platform platform_midi_core notation playback_core midifile scoretext mididevice Qt6::Core)
