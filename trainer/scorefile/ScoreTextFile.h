// SPDX-License-Identifier: GPL-3.0-or-later
// Score text files: the bytes on disk and the trainer's UTF-8 text.
//
// On disk, line ends are CR LF (written for every LF of the text) and a byte 0x1A ends the data.
// Files written on Chinese Windows systems are GB18030 (GBK); the trainer's text is UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Most bytes of text read from one file (counted after the line-end translation).
inline constexpr size_t ScoreFileReadLimit = 99999;

struct ScoreFileText {
    std::string text;          // UTF-8
    bool truncated = false;    // the file held more than ScoreFileReadLimit bytes of text
    bool fromGb18030 = false;  // the bytes were not UTF-8 and were decoded as GB18030
};

// Decodes a file's bytes as the trainer reads them: CR LF becomes LF (a lone CR stays), a byte
// 0x1A ends the data, at most ScoreFileReadLimit bytes are taken, and text that is not valid
// UTF-8 is decoded from GB18030 (undecodable bytes become U+FFFD). A character cut by the
// limit is left out.
ScoreFileText DecodeScoreFileBytes(std::string_view bytes);

// The bytes to write for a text: every LF becomes CR LF; nothing else changes.
std::string EncodeScoreFileBytes(std::string_view text);

// Length of the valid UTF-8 sequence that starts at s[i] (1 to 4), or 0 when the bytes there
// are not one (also when the sequence is cut off by the end of `s`).
size_t Utf8SequenceLength(std::string_view s, size_t i);
