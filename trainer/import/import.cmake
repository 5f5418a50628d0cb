# SPDX-License-Identifier: GPL-3.0-or-later
# Songs from other programs' files into score text: MusicXML through Qt Core's stream reader
# (no Widgets, no Gui), compressed MusicXML through libzip (loaded when a compressed file is
# first read: libzip brings OpenSSL's libcrypto, which the trainer's start need not map and
# relocate), Standard MIDI Files through libsmf.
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
target_include_directories(import SYSTEM PRIVATE ${LIBZIP_INCLUDE_DIRS})
target_compile_definitions(import PRIVATE KIT_LIBZIP_SONAME="${KIT_LIBZIP_SONAME}")
target_link_libraries(import PRIVATE Qt6::Core PkgConfig::LIBSMF ${CMAKE_DL_LIBS})
