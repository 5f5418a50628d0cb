// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as zip archives (compressed MusicXML), through the whole import into score text.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/ImportHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzImport(ReadCompressedMusicXml, data, size);
}
