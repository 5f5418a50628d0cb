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
  ${CMAKE_CURRENT_LIST_DIR}/EchoFrames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Fft.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FlatSignalWatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NoteName.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PitchTracker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RecordingReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RoomEchoCanceller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SingingEvaluation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TargetNotes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VoiceRange.cpp)
target_include_directories(listening PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(listening PUBLIC notation playback
                      PRIVATE PkgConfig::SAMPLERATE PkgConfig::SNDFILE PkgConfig::SPEEXDSP)
# aubio's pitch code from its static archive (libaubio-dev ships it): only the objects we call
# are linked. Debian's shared libaubio is built with FFmpeg for reading sound files, which we
# never do, and loading it maps some 140 shared libraries and costs 130-240 ms at start.
find_library(KIT_AUBIO_STATIC NAMES libaubio.a HINTS ${AUBIO_LIBRARY_DIRS})
find_library(KIT_FFTW3F NAMES fftw3f libfftw3f.so.3)
if(KIT_AUBIO_STATIC AND KIT_FFTW3F)
  target_include_directories(listening PRIVATE ${AUBIO_INCLUDE_DIRS})
  target_link_libraries(listening PRIVATE ${KIT_AUBIO_STATIC} ${KIT_FFTW3F} m)
else()
  target_link_libraries(listening PRIVATE PkgConfig::AUBIO)
endif()
