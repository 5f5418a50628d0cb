# SPDX-License-Identifier: GPL-3.0-or-later
# Live listening glue that opens devices through the platform: the session behind the pitch
# view (microphone, tracking, playings and their scores), the live tracker with its far-end
# tap, the delay calibration run, and each judged playing turned into a journal entry.
add_library(live STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CalibrationRun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JournalRecorder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ListeningSession.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LiveListening.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RangeTestRun.cpp)
target_include_directories(live PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(live PUBLIC practice listening journal platform notation Threads::Threads)
