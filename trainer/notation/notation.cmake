# SPDX-License-Identifier: GPL-3.0-or-later
# The score notation: records, number fields, phrase parser, score compiler. Pure C++.
add_library(notation STATIC
  ${CMAKE_CURRENT_LIST_DIR}/BuiltInExercises.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FullWidth.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NumberFields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PhraseParser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PhraseSlots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZeroedBlock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScoreCompiler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VoiceSplitTrace.cpp)
target_include_directories(notation PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_features(notation PUBLIC cxx_std_20)
