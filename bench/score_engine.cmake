# SPDX-License-Identifier: GPL-3.0-or-later
# Compile, play-all event building and MIDI writing of score texts up to just under 30000 bytes.
add_executable(score_engine_bench ${CMAKE_CURRENT_LIST_DIR}/score_engine.cpp)
target_link_libraries(score_engine_bench PRIVATE notation playback_core midifile
                      benchmark::benchmark)
