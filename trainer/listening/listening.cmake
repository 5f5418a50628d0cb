# SPDX-License-Identifier: GPL-3.0-or-later
# The listening engine: pitch tracking, target notes, singing evaluation, the echo canceller,
# the delay calibration's maths and reading recordings. Signal processing only: no Qt, no
# platform, no texts for people. Pure C++ over aubio, speexdsp, libsndfile and libsamplerate.
pkg_check_modules(AUBIO REQUIRED IMPORTED_TARGET aubio)
pkg_check_modules(SAMPLERATE REQUIRED IMPORTED_TARGET samplerate)
pkg_check_modules(SPEEXDSP REQUIRED IMPORTED_TARGET speexdsp)
add_library(listening STATIC
  ${CMAKE_CURRENT_LIST_DIR}/DelayCalibration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EchoCanceller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FlatSignalWatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NoteName.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PitchTracker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RecordingReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SingingEvaluation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TargetNotes.cpp)
target_include_directories(listening PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(listening PUBLIC notation playback
                      PRIVATE PkgConfig::AUBIO PkgConfig::SAMPLERATE PkgConfig::SNDFILE
                      PkgConfig::SPEEXDSP)
