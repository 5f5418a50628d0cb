# SPDX-License-Identifier: GPL-3.0-or-later
# Echo cancellation in simulated rooms: the piano bleeding into a silent or a singing
# microphone, with and without the canceller, and the canceller's cost while live.
# It compares the trainer's canceller with WebRTC's audio processing, which only this
# benchmark uses (deps.sh: KIT_BENCH_PACKAGES).
pkg_check_modules(WEBRTC_AP QUIET IMPORTED_TARGET webrtc-audio-processing)
if(WEBRTC_AP_FOUND)
  add_executable(bench_echo_rooms ${CMAKE_CURRENT_LIST_DIR}/echo_rooms.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/WebRtcEchoCanceller.cpp)
  target_link_libraries(bench_echo_rooms PRIVATE listening listening_echo synthetic_singer
                        simulated_room notation Threads::Threads PkgConfig::WEBRTC_AP)
else()
  message(STATUS "bench_echo_rooms left out: libwebrtc-audio-processing-dev is not installed")
endif()

# The live path's cost with the far-end tap and the canceller, against tracking alone.
add_executable(bench_live_echo_cost ${CMAKE_CURRENT_LIST_DIR}/live_echo_cost.cpp)
target_link_libraries(bench_live_echo_cost PRIVATE live simulated_room Threads::Threads)
