# SPDX-License-Identifier: GPL-3.0-or-later
# tonvale-render: writes the tone lab's four sounds of a values file as WAV files.
add_executable(tonvale-render
  ${CMAKE_CURRENT_LIST_DIR}/tonvale-render/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tonvale-render/Utf8.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tonvale-render/WavFiles.cpp
)
target_include_directories(tonvale-render PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(tonvale-render PRIVATE tonelab_core platform PkgConfig::SNDFILE)
install(TARGETS tonvale-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tonvale)
