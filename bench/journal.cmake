# SPDX-License-Identifier: GPL-3.0-or-later
# The practice journal's figures (journal.sh): note-on lateness with the journal off, on, and
# on with the file held by another program, side by side; a year of practice's size and the
# progress window's opening time.
if(TARGET lirvane_window AND TARGET platform_fake)
  add_executable(journal_figures ${CMAKE_CURRENT_LIST_DIR}/journal_figures.cpp)
  target_include_directories(journal_figures PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(journal_figures PRIVATE lirvane_window platform_fake journal)
endif()
