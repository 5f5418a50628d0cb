# SPDX-License-Identifier: GPL-3.0-or-later
# Lirvane's widgets (windows, dialogs, the pitch view's painting), the program itself and its
# installation. The behaviour behind them is the practice library's.
set(_lirvane_icon_sizes 16 24 32 48 64 128 256)

add_library(app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/JournalWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LirvaneWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LirvaneWindowEditText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LirvaneWindowLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ListeningView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SettingsDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VoiceRangeDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TransposeBar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SoundfontChoice.cpp)
target_include_directories(app PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(app PUBLIC practice live platform_qt Qt6::Widgets)
set(_lirvane_icon_files)
foreach(_size ${_lirvane_icon_sizes})
  list(APPEND _lirvane_icon_files icons/lirvane-${_size}.png)
endforeach()
qt_add_resources(app lirvane_icons PREFIX /lirvane FILES ${_lirvane_icon_files})

add_executable(lirvane ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(lirvane PRIVATE app platform_sound platform_midi platform_capture)
target_compile_definitions(lirvane PRIVATE LIRVANE_DESKTOP_ID="${KIT_LIRVANE_ID}")

# The prompt sound beside the built program, so a build started from anywhere finds it.
set(_lirvane_prompt ${PROJECT_SOURCE_DIR}/data/sungo.wav)
if(EXISTS ${_lirvane_prompt})
  add_custom_command(TARGET lirvane POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_lirvane_prompt} $<TARGET_FILE_DIR:lirvane>/sungo.wav
    VERBATIM)
endif()

# Installation. The program writes its compile trace files into the folder it was
# started from; the launcher in the binaries folder starts the real program under a
# path in a folder of the user's own, so an installed copy can write them there.
set(LIRVANE_PROGRAM_DIR ${CMAKE_INSTALL_LIBEXECDIR}/musickit)
# The launcher finds the program from its own folder, wherever the installation is put.
file(RELATIVE_PATH LIRVANE_PROGRAM_FROM_BINDIR /prefix/${CMAKE_INSTALL_BINDIR}
     /prefix/${LIRVANE_PROGRAM_DIR})
install(TARGETS lirvane RUNTIME DESTINATION ${LIRVANE_PROGRAM_DIR} COMPONENT lirvane)
configure_file(${CMAKE_CURRENT_LIST_DIR}/lirvane-launcher.in
               ${CMAKE_CURRENT_BINARY_DIR}/lirvane-launcher @ONLY)
install(PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/lirvane-launcher
        DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME lirvane COMPONENT lirvane)
if(EXISTS ${_lirvane_prompt})
  install(FILES ${_lirvane_prompt} DESTINATION ${KIT_DATA_INSTALL_DIR} COMPONENT lirvane)
endif()
foreach(_size ${_lirvane_icon_sizes})
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/icons/lirvane-${_size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps RENAME lirvane.png
          COMPONENT lirvane)
endforeach()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/icons/lirvane.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT lirvane)
configure_file(${CMAKE_CURRENT_LIST_DIR}/lirvane.desktop.in
               ${CMAKE_CURRENT_BINARY_DIR}/${KIT_LIRVANE_ID}.desktop @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${KIT_LIRVANE_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT lirvane)
