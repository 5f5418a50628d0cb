# SPDX-License-Identifier: GPL-3.0-or-later
# Fakes of the window services: scripted message boxes and file dialogs, and a
# window host that holds the edit text and keeps timers in virtual time.
target_sources(platform_fake PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FakeWindowHost.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScriptedDialogs.cpp)
