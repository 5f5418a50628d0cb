# SPDX-License-Identifier: GPL-3.0-or-later
# Score text files: line ends and character decoding. Pure C++ (glibc's iconv for GB18030).
add_library(scorefile STATIC ${CMAKE_CURRENT_LIST_DIR}/ScoreTextFile.cpp)
target_include_directories(scorefile PUBLIC ${PROJECT_SOURCE_DIR})
