# SPDX-License-Identifier: GPL-3.0-or-later
# simulated-room: the built-in synthesizer's own sound of a score, rendered offline, and rooms
# that carry it to a microphone. Not installed: it serves the echo benchmarks and tests.
add_library(simulated_room STATIC ${CMAKE_CURRENT_LIST_DIR}/simulated-room/SimulatedRoom.cpp)
target_include_directories(simulated_room PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(simulated_room PUBLIC notation playback_core
                      PRIVATE platform_sound lazy_fluidsynth)
# Convolving long renders is slow under the sanitizers' debug build: optimised always.
target_compile_options(simulated_room PRIVATE -O2)
