// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a whole file and replacing a file safely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The file's bytes, at most `maxBytes` of them, or nullopt with the system's reason in `error`.
std::optional<std::string> ReadWholeFile(const std::string& path, std::string& error,
                                         size_t maxBytes = SIZE_MAX);

// Writes `bytes` to a temporary file in the target's folder and renames it over `path`, so a
// failed write never destroys an existing file. On failure returns false with the system's
// reason in `error` and leaves no temporary file behind. A target that exists but may not be
// written (a read-only file) is refused, not replaced.
bool WriteFileSafely(const std::string& path, std::string_view bytes, std::string& error);
