# SPDX-License-Identifier: GPL-3.0-or-later
# Echo cancellation in simulated rooms: the piano bleeding into a silent or a singing
# microphone, with and without the canceller, and the canceller's cost while live.
add_executable(bench_echo_rooms ${CMAKE_CURRENT_LIST_DIR}/echo_rooms.cpp)
target_link_libraries(bench_echo_rooms PRIVATE listening listening_echo synthetic_singer
                      simulated_room notation Threads::Threads)

# The live path's cost with the far-end tap and the canceller, against tracking alone.
add_executable(bench_live_echo_cost ${CMAKE_CURRENT_LIST_DIR}/live_echo_cost.cpp)
target_link_libraries(bench_live_echo_cost PRIVATE live simulated_room Threads::Threads)
