# SPDX-License-Identifier: GPL-3.0-or-later
# Echo cancellation in simulated rooms: the piano bleeding into a silent or a singing
# microphone, with and without the canceller, and the canceller's cost while live.
add_executable(bench_echo_rooms ${CMAKE_CURRENT_LIST_DIR}/echo_rooms.cpp)
target_link_libraries(bench_echo_rooms PRIVATE listening listening_echo synthetic_singer
                      simulated_room notation Threads::Threads)
