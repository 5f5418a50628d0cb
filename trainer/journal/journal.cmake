# SPDX-License-Identifier: GPL-3.0-or-later
# The practice journal's storage: every judged playing in one SQLite file, written on a thread
# of its own, and the figures read back from it. No Qt: the command-line tool uses it too.
find_package(SQLite3 REQUIRED)
add_library(journal STATIC
  ${CMAKE_CURRENT_LIST_DIR}/JournalExport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JournalDatabase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JournalFigures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JournalWriter.cpp)
target_include_directories(journal PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(journal PUBLIC SQLite::SQLite3 Threads::Threads)
