# SPDX-License-Identifier: GPL-3.0-or-later
# Removing the program's own output from the microphone signal, and finding how late the
# microphone hears the output. Pure C++ over speexdsp.
pkg_check_modules(SPEEXDSP REQUIRED IMPORTED_TARGET speexdsp)
add_library(listening_echo STATIC
  ${CMAKE_CURRENT_LIST_DIR}/DelayCalibration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EchoCanceller.cpp)
target_include_directories(listening_echo PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(listening_echo PRIVATE PkgConfig::SPEEXDSP)
