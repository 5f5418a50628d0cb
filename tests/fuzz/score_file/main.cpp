// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary file bytes through the score-file reading: line ends, 0x1A, the
// read limit and the UTF-8 / GB18030 decision; the result must be valid UTF-8
// and survive a save and a second read unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "trainer/scorefile/ScoreTextFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ScoreFileText read = DecodeScoreFileBytes(bytes);
    if (read.text.size() > ScoreFileReadLimit * 4) __builtin_trap();
    for (size_t i = 0; i < read.text.size();) {
        size_t n = Utf8SequenceLength(read.text, i);
        if (n == 0) __builtin_trap();
        i += n;
    }
    if (read.text.find('\x1A') != std::string::npos) __builtin_trap();
    if (!read.truncated && read.text.size() <= ScoreFileReadLimit / 2) {
        ScoreFileText again = DecodeScoreFileBytes(EncodeScoreFileBytes(read.text));
        if (again.text != read.text || again.fromGb18030) __builtin_trap();
    }
    return 0;
}
