# SPDX-License-Identifier: GPL-3.0-or-later
# The bare Qt dialog that bench/lirvane-startup.sh measures the programs against.
add_executable(startup_baseline ${CMAKE_CURRENT_LIST_DIR}/startup_baseline.cpp)
target_link_libraries(startup_baseline PRIVATE Qt6::Widgets)
