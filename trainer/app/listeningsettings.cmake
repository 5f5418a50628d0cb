# SPDX-License-Identifier: GPL-3.0-or-later
# The listening view's settings (QSettings).
add_library(listening_settings STATIC ${CMAKE_CURRENT_LIST_DIR}/ListeningSettings.cpp)
target_include_directories(listening_settings PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(listening_settings PUBLIC Qt6::Core)

# The live listening behind the pitch view: microphone, tracking, playings and their scores.
add_library(listening_session STATIC ${CMAKE_CURRENT_LIST_DIR}/ListeningSession.cpp)
target_include_directories(listening_session PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(listening_session PUBLIC listening platform notation)
