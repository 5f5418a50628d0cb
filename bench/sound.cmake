# SPDX-License-Identifier: GPL-3.0-or-later
# Figures of the built-in synthesizer: start-up per soundfont, latency, render cost.
add_executable(bench_sound_figures ${CMAKE_CURRENT_LIST_DIR}/sound_figures.cpp)
target_link_libraries(bench_sound_figures PRIVATE platform_sound lazy_sdl2)
