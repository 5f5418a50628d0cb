# SPDX-License-Identifier: GPL-3.0-or-later
# synthetic-singer: recordings with known truth for measuring and testing the listening engine.
# Not installed: it serves the benchmarks and tests.
add_library(synthetic_singer STATIC ${CMAKE_CURRENT_LIST_DIR}/synthetic-singer/SyntheticSinger.cpp)
target_include_directories(synthetic_singer PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(synthetic_singer PUBLIC listening)

add_executable(synthetic-singer ${CMAKE_CURRENT_LIST_DIR}/synthetic-singer/main.cpp)
target_link_libraries(synthetic-singer PRIVATE synthetic_singer notation PkgConfig::SNDFILE)
