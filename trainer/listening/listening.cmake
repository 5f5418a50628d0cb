# SPDX-License-Identifier: GPL-3.0-or-later
# The listening engine: pitch tracking, target notes and singing evaluation, and reading
# recordings. Pure C++ over aubio, libsndfile and libsamplerate.
pkg_check_modules(AUBIO REQUIRED IMPORTED_TARGET aubio)
pkg_check_modules(SAMPLERATE REQUIRED IMPORTED_TARGET samplerate)
add_library(listening STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CalibrationRun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FlatSignalWatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LiveListening.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NoteName.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PitchTracker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PitchView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RecordingReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SingingEvaluation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TargetNotes.cpp)
target_include_directories(listening PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(listening PUBLIC notation playback_core listening_echo platform Threads::Threads
                      PRIVATE PkgConfig::AUBIO PkgConfig::SAMPLERATE PkgConfig::SNDFILE)
