// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The names of the system's sound capture devices (microphones), as SDL lists them.
#include <string>
#include <vector>

namespace platform {

std::vector<std::string> CaptureDeviceNames();

}  // namespace platform
