// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Ties a program's windows to its installed menu entry: the desktop shell finds the entry (its
// name, icon and launcher) from the window's app id on Wayland and its class on X11.

namespace platform {

// id: the program's reverse-DNS id, which is also its desktop file's name without ".desktop"
// and the StartupWMClass there. Sets the desktop file name (the Wayland app id) and the
// application name, from which Qt takes the X11 window class. Our settings name their
// organisation and application explicitly, so they do not move with it.
// Call after the QApplication exists and before the first window is shown.
void SetDesktopIdentity(const char* id);

}  // namespace platform
