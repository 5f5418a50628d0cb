# SPDX-License-Identifier: GPL-3.0-or-later
# lirvane-export: score text file -> Standard MIDI File (or JSON), as the trainer exports it.
add_library(lirvane_export_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/lirvane-export/FileAccess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lirvane-export/JsonOutput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lirvane-export/ScoreInput.cpp)
target_include_directories(lirvane_export_core PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(lirvane_export_core PUBLIC notation playback_core scoretext)

add_executable(lirvane-export ${CMAKE_CURRENT_LIST_DIR}/lirvane-export/main.cpp)
target_link_libraries(lirvane-export PRIVATE lirvane_export_core midifile platform)
if(NOT KIT_SANITIZE)
  # A conversion takes well under a millisecond; loading and relocating the shared C++ runtime
  # took several times that. Linked in, the runtime costs only the pages the tool uses.
  target_link_options(lirvane-export PRIVATE -static-libstdc++ -static-libgcc)
endif()
install(TARGETS lirvane-export RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT lirvane)
