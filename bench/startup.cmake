# SPDX-License-Identifier: GPL-3.0-or-later
# The bare Qt dialog that bench/lirvane-startup.sh measures the programs against.
add_executable(startup_baseline ${CMAKE_CURRENT_LIST_DIR}/startup_baseline.cpp)
target_link_libraries(startup_baseline PRIVATE Qt6::Widgets)

# Waits for the window on the display's own events (libxcb, which Qt's X11 platform brings).
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(KIT_XCB QUIET IMPORTED_TARGET xcb)
endif()
if(KIT_XCB_FOUND)
  add_executable(window_shown ${CMAKE_CURRENT_LIST_DIR}/window_shown.cpp)
  target_link_libraries(window_shown PRIVATE PkgConfig::KIT_XCB)
endif()
