# SPDX-License-Identifier: GPL-3.0-or-later
# Songs from other programs' files into score text: MusicXML through Qt Core's stream reader
# (no Widgets, no Gui), compressed MusicXML through libzip, Standard MIDI Files through libsmf.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(LIBSMF REQUIRED IMPORTED_TARGET smf)
add_library(import STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CompressedMusicXmlReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImportProblems.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MidiFileReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MusicXmlReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NotationFields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScoreTextWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SongImport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextEncoding.cpp)
target_include_directories(import PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(import PRIVATE Qt6::Core PkgConfig::LIBZIP PkgConfig::LIBSMF)
