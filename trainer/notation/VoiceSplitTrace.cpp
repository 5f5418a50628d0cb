// SPDX-License-Identifier: GPL-3.0-or-later
// The compile's voice-split trace and the folder its files go to.
#include <algorithm>
#include <cstring>

#include "trainer/notation/Score.h"

// Collects the two trace texts of a compile in fixed storage and keeps the folder they are written
// to. Text that no longer fits is cut off without an error, and each of the two texts fills up on
// its own. A compile has to clear the trace first, since appends continue where the last one
// stopped.
void TraceText::Append(const char* chars, int count) {
    const int room = TraceCapacity - length_;
    const int n = std::min(count, room);
    if (n <= 0) return;
    std::memcpy(chars_.data() + length_, chars, static_cast<size_t>(n));
    length_ += n;
}

void VoiceSplitTrace::Clear() {
    firstVoices.Clear();
    otherVoices.Clear();
}

void VoiceSplitTrace::AppendToBoth(const char* chars, int count) {
    firstVoices.Append(chars, count);
    otherVoices.Append(chars, count);
}

void VoiceSplitTrace::AppendToBoth(std::string_view chars) {
    AppendToBoth(chars.data(), static_cast<int>(chars.size()));
}

VoiceSplitTrace& TheVoiceSplitTrace() {
    static VoiceSplitTrace trace;
    return trace;
}

namespace {
std::optional<std::string>& TraceFolderSetting() {
    // Empty until SetTraceFolder is called, which means no files.
    static std::optional<std::string> folder;
    return folder;
}
}  // namespace

void SetTraceFolder(std::optional<std::string> folder) { TraceFolderSetting() = std::move(folder); }

const std::optional<std::string>& TraceFolder() { return TraceFolderSetting(); }

std::string TraceFolderFromProgramPath(const char* argv0) {
    if (argv0 == nullptr) return ".";
    const std::string path{argv0};
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // For "/trainer" the part before the slash is empty, so the root is named explicitly;
    // "bin/trainer" gives "bin".
    if (slash == 0) return "/";
    return path.substr(0, slash);
}
