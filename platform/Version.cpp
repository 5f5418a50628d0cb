// SPDX-License-Identifier: GPL-3.0-or-later
// Apart from the option reading, so that the command-line tools get the version line without
// the standard streams' start-up.
#include "platform/ProgramOptions.h"

namespace platform {

std::string VersionLine(std::string_view program) {
    return std::string(program) + " " + KIT_VERSION;
}

}  // namespace platform
