// SPDX-License-Identifier: GPL-3.0-or-later
// Line-end translation and character decoding of score text files.
#include "trainer/scorefile/ScoreTextFile.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace {

constexpr char kEndOfData = 0x1A;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Text-mode reading: CR LF -> LF, 0x1A ends the data, at most ScoreFileReadLimit bytes.
std::string TranslateLineEnds(std::string_view bytes, bool& truncated) {
    std::string out;
    out.reserve(std::min(bytes.size(), ScoreFileReadLimit));
    truncated = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c == kEndOfData) break;
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            c = '\n';
            ++i;
        }
        if (out.size() == ScoreFileReadLimit) {
            truncated = true;
            break;
        }
        out.push_back(c);
    }
    return out;
}

// Length of the UTF-8 sequence starting at `i`, or 0 if it is invalid. Sets `incomplete` when
// the bytes end inside a sequence that is valid so far.
size_t CheckUtf8Sequence(std::string_view s, size_t i, bool& incomplete) {
    const auto b0 = static_cast<uint8_t>(s[i]);
    incomplete = false;
    if (b0 < 0x80) return 1;
    size_t length = 0;
    uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0) low = 0xA0;   // no overlong forms
        if (b0 == 0xED) high = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        if (i + k >= s.size()) {
            incomplete = true;
            return 0;
        }
        const auto b = static_cast<uint8_t>(s[i + k]);
        const bool ok = k == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
        if (!ok) return 0;
    }
    return length;
}

// Whether `s` is UTF-8; when `cutAtEnd`, a sequence cut off at the end is allowed and its
// bytes are counted out of `validLength`.
bool IsUtf8(std::string_view s, bool cutAtEnd, size_t& validLength) {
    size_t i = 0;
    while (i < s.size()) {
        bool incomplete = false;
        const size_t n = CheckUtf8Sequence(s, i, incomplete);
        if (n == 0) {
            if (incomplete && cutAtEnd) break;
            return false;
        }
        i += n;
    }
    validLength = i;
    return true;
}

// Without a GB18030 converter: the text's UTF-8 sequences stay, every other byte becomes U+FFFD.
std::string ReplaceInvalidUtf8(std::string_view bytes, bool cutAtEnd) {
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        bool incomplete = false;
        const size_t n = CheckUtf8Sequence(bytes, i, incomplete);
        if (n > 0) {
            out.append(bytes.substr(i, n));
            i += n;
            continue;
        }
        if (incomplete && cutAtEnd) break;
        out.append(kReplacement);
        ++i;
    }
    return out;
}

std::string DecodeGb18030(std::string_view bytes, bool cutAtEnd) {
    iconv_t cd = iconv_open("UTF-8", "GB18030");
    if (cd == reinterpret_cast<iconv_t>(-1)) return ReplaceInvalidUtf8(bytes, cutAtEnd);
    std::string out;
    char buffer[4096];
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (result != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        if (errno == EINVAL && cutAtEnd) break;  // a character cut by the read limit
        out.append(kReplacement);                // undecodable or incomplete at the end
        if (errno == EINVAL) break;
        ++in;
        --inLeft;
    }
    iconv_close(cd);
    return out;
}

}  // namespace

size_t Utf8SequenceLength(std::string_view s, size_t i) {
    bool incomplete = false;
    return i < s.size() ? CheckUtf8Sequence(s, i, incomplete) : 0;
}

ScoreFileText DecodeScoreFileBytes(std::string_view bytes) {
    ScoreFileText result;
    std::string translated = TranslateLineEnds(bytes, result.truncated);
    size_t validLength = 0;
    if (IsUtf8(translated, result.truncated, validLength)) {
        translated.resize(validLength);
        result.text = std::move(translated);
    } else {
        result.text = DecodeGb18030(translated, result.truncated);
        result.fromGb18030 = true;
    }
    return result;
}

std::string EncodeScoreFileBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}
