# SPDX-License-Identifier: GPL-3.0-or-later
# lirvane-journal: the practice journal read from the command line (list, show, export, ranges).
# The note names come from the listening engine's one source file that needs nothing else: the
# tool stays free of its sound libraries.
add_executable(lirvane-journal ${CMAKE_CURRENT_LIST_DIR}/lirvane-journal/main.cpp
                               ${PROJECT_SOURCE_DIR}/trainer/listening/NoteName.cpp)
target_link_libraries(lirvane-journal PRIVATE journal platform)
install(TARGETS lirvane-journal RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT lirvane)
