# SPDX-License-Identifier: GPL-3.0-or-later
# Tonvale's window over Qt (the curve view and the main window), the program
# itself and its installation.
set(_tonvale_icon_sizes 16 24 32 48 64 128 256)

add_library(tonelab_window STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Curve.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TonvaleDlg.cpp)
target_include_directories(tonelab_window PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tonelab_window PUBLIC tonelab_core tonelab_wave platform_qt Qt6::Widgets)
set(_tonvale_icon_files)
foreach(_size ${_tonvale_icon_sizes})
  list(APPEND _tonvale_icon_files icons/tonvale-${_size}.png)
endforeach()
qt_add_resources(tonelab_window tonvale_icons PREFIX /tonvale FILES ${_tonvale_icon_files})

add_executable(tonvale
  ${CMAKE_CURRENT_LIST_DIR}/TonvaleApp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(tonvale PRIVATE tonelab_window platform_wave)
target_compile_definitions(tonvale PRIVATE TONVALE_DESKTOP_ID="${KIT_TONVALE_ID}")

install(TARGETS tonvale RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tonvale)
foreach(_size ${_tonvale_icon_sizes})
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/icons/tonvale-${_size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps RENAME tonvale.png
          COMPONENT tonvale)
endforeach()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/icons/tonvale.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT tonvale)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tonvale.desktop.in
               ${CMAKE_CURRENT_BINARY_DIR}/${KIT_TONVALE_ID}.desktop @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${KIT_TONVALE_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT tonvale)
