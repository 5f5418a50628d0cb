# SPDX-License-Identifier: GPL-3.0-or-later
# Tonvale's pure computation: waveform synthesis and the curve view's arithmetic.
add_library(tonelab_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Synthesis.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CurveModel.cpp
)
target_include_directories(tonelab_core PUBLIC ${PROJECT_SOURCE_DIR})
