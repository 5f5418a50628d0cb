// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whole-file reading and writing for the trainer's file buttons, with the
// system's reason when it fails. Saving is safe: the bytes go to a temporary
// file in the same folder, which then replaces the target, so a failed save
// leaves an existing file as it was.
#include <cstddef>
#include <string>
#include <string_view>

// Reads at most maxBytes from the start of the file at path (UTF-8). On failure returns false
// and puts the reason into error.
bool ReadFileStart(const std::string& path, size_t maxBytes, std::string& bytes,
                   std::string& error);

// Replaces (or creates) the file at path with exactly these bytes. On failure returns false,
// puts the reason into error and leaves the file on disk untouched.
bool SaveFileSafely(const std::string& path, std::string_view bytes, std::string& error);
