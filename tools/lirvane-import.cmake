# SPDX-License-Identifier: GPL-3.0-or-later
# lirvane-import: MusicXML, compressed MusicXML or a Standard MIDI File -> score text file.
add_executable(lirvane-import ${CMAKE_CURRENT_LIST_DIR}/lirvane-import/main.cpp)
target_link_libraries(lirvane-import PRIVATE import lirvane_export_core platform)
install(TARGETS lirvane-import RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT lirvane)
