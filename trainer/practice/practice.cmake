# SPDX-License-Identifier: GPL-3.0-or-later
# The trainer's behaviour without any widget: its window logic (scheduler, training modes,
# score files, MIDI export, start-up setup, instruments), the listening view's settings and
# what the pitch view shows, over the platform seams. Qt Core only (files, settings).
add_library(practice STATIC
  ${CMAKE_CURRENT_LIST_DIR}/EditTextLineEnds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileBytes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LirvaneDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ListeningSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PitchView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScoreTitle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TrainerGlobals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TrainerSetupFromProgram.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Transposition.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VoiceRangeSettings.cpp)
target_include_directories(practice PUBLIC ${PROJECT_SOURCE_DIR})
# Where the installed program finds the prompt sound: relative to its own folder first.
file(RELATIVE_PATH _kit_data_from_program /prefix/${CMAKE_INSTALL_LIBEXECDIR}/musickit
     /prefix/${KIT_DATA_INSTALL_DIR})
target_compile_definitions(practice PRIVATE
  KIT_DATA_FROM_PROGRAM="${_kit_data_from_program}"
  KIT_DATA_INSTALL_DIR="${KIT_DATA_INSTALL_FULL_DIR}")
target_link_libraries(practice PUBLIC
  platform platform_midi_core notation playback midi scorefile import listening Qt6::Core)
