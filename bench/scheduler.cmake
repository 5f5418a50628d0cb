# SPDX-License-Identifier: GPL-3.0-or-later
# Scheduler accuracy: the built-in score played with "演奏全部" on the real Qt
# timer against a recording MIDI port; prints the lateness of every note-on.
if(TARGET trainer_core AND TARGET platform_qt AND TARGET platform_fake)
  add_executable(scheduler_accuracy ${CMAKE_CURRENT_LIST_DIR}/scheduler_accuracy.cpp)
  target_link_libraries(scheduler_accuracy PRIVATE trainer_core platform_qt platform_fake)
endif()
