// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as MusicXML documents, through the whole import into score text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tests/fuzz/ImportHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    SongReadResult read = ReadMusicXml(bytes);
    if (!read.ok) {
        if (!IsFailure(read.failure.kind)) __builtin_trap();
        return 0;
    }
    CheckImport(ConvertSong(read.song, {}));
    CheckImport(ConvertSong(read.song, {.part = "2", .voice = "2", .phraseBars = 1}));
    return 0;
}
