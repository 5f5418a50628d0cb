# SPDX-License-Identifier: GPL-3.0-or-later
# lirvane-listen: a recording of someone singing along a score -> how each note was sung.
add_executable(lirvane-listen ${CMAKE_CURRENT_LIST_DIR}/lirvane-listen/main.cpp
                              ${CMAKE_CURRENT_LIST_DIR}/lirvane-listen/ListenReport.cpp)
target_link_libraries(lirvane-listen PRIVATE lirvane_export_core listening platform)
install(TARGETS lirvane-listen RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT lirvane)
