# SPDX-License-Identifier: GPL-3.0-or-later
# A scripted list of external MIDI ports.
target_sources(platform_fake PRIVATE ${CMAKE_CURRENT_LIST_DIR}/FakeMidiPorts.cpp)
target_link_libraries(platform_fake PUBLIC platform_midi_core)
