# SPDX-License-Identifier: GPL-3.0-or-later
# Blocking wave output of the tone lab, over the platform's wave output service.
add_library(tonelab_wave STATIC ${CMAKE_CURRENT_LIST_DIR}/WaveOutput.cpp)
target_include_directories(tonelab_wave PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tonelab_wave PUBLIC platform)
