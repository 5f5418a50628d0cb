# SPDX-License-Identifier: GPL-3.0-or-later
# A microphone that feeds a buffer or a WAV file on the virtual clock.
target_sources(platform_fake PRIVATE ${CMAKE_CURRENT_LIST_DIR}/FakeMicrophone.cpp)
target_link_libraries(platform_fake PRIVATE PkgConfig::SNDFILE)
