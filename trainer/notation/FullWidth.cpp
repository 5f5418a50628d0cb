// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/notation/FullWidth.h"

#include <algorithm>

namespace {

// The full-width forms U+FF01..U+FF5E are the ASCII characters 0x21..0x7E plus 0xFEE0; in
// UTF-8 they are EF BC 81..BF (U+FF01..U+FF3F) and EF BD 80..9E (U+FF40..U+FF5E).
char AsciiOf(unsigned char second, unsigned char third) {
    unsigned code = 0;
    if (second == 0xBC && third >= 0x81 && third <= 0xBF) code = 0xFF00u + (third - 0x80u);
    if (second == 0xBD && third >= 0x80 && third <= 0x9E) code = 0xFF40u + (third - 0x80u);
    if (code == 0) return '\0';
    const char ascii = static_cast<char>(code - 0xFEE0u);
    const bool digit = ascii >= '0' && ascii <= '9';
    const bool mark = std::string_view{"=|&,.+-"}.find(ascii) != std::string_view::npos;
    return digit || mark ? ascii : '\0';
}

}  // namespace

FullWidthReading FoldFullWidth(std::string_view utf8) {
    FullWidthReading reading;
    reading.text.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        // A comment is not read at all (a lyric in it may well hold "，"): it stays as it is,
        // from "/*" to the next "*/" or to the end, as the compiler blanks it.
        if (utf8[i] == '/' && i + 1 < utf8.size() && utf8[i + 1] == '*') {
            const size_t close = utf8.find("*/", i + 2);
            const size_t end = close == std::string_view::npos ? utf8.size() : close + 2;
            reading.text.append(utf8.substr(i, end - i));
            i = end - 1;
            continue;
        }
        if (static_cast<unsigned char>(utf8[i]) == 0xEF && i + 2 < utf8.size()) {
            const char ascii = AsciiOf(static_cast<unsigned char>(utf8[i + 1]),
                                       static_cast<unsigned char>(utf8[i + 2]));
            if (ascii != '\0') {
                std::string character{utf8.substr(i, 3)};
                if (std::find(reading.folded.begin(), reading.folded.end(), character) ==
                    reading.folded.end()) {
                    reading.folded.push_back(std::move(character));
                }
                reading.text += ascii;
                i += 2;
                continue;
            }
        }
        reading.text += utf8[i];
    }
    return reading;
}

std::string FullWidthNotice(const std::vector<std::string>& folded) {
    if (folded.empty()) return {};
    std::string notice = "已把全角字符";
    for (const std::string& character : folded) notice += "“" + character + "”";
    return notice + "按半角处理";
}
