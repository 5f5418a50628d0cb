// SPDX-License-Identifier: GPL-3.0-or-later
#include <string>
#include <string_view>

#include "trainer/practice/PlaybackListener.h"

namespace {

// Picks a display title for a score, taking the first source that yields one. A file name wins and
// loses its folders; otherwise the first non-blank line of the first comment is used, and failing
// that the opening of the text itself. Both text sources go through FirstCharacters, which folds
// blanks and limits the length.
constexpr size_t kTitleCharacters = 24;

std::string Trimmed(std::string_view s) {
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    const size_t e = s.find_last_not_of(" \t\r\n");
    return std::string{s.substr(b, e - b + 1)};
}

// The first `count` characters of UTF-8 text, blanks folded to one space.
std::string FirstCharacters(std::string_view text, size_t count) {
    std::string out;
    size_t characters = 0;
    bool blank = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            // Leading blanks are dropped: a space becomes pending only once something has been
            // written.
            blank = !out.empty();
            continue;
        }
        const bool starts = (c & 0xC0) != 0x80;
        if (starts) {
            // The limit is tested only at a character's first byte, so a multi-byte character is
            // never cut. The pending space counts too: with 23 of 24 used and a space due, it
            // stops at 23.
            if (characters + (blank ? 1 : 0) >= count) break;
            if (blank) {
                out += ' ';
                ++characters;
            }
            blank = false;
            ++characters;
        }
        out += static_cast<char>(c);
    }
    return out;
}

}  // namespace

std::string ScoreTitle(const std::string& text, const std::string& fileName) {
    if (!fileName.empty()) {
        const size_t slash = fileName.find_last_of('/');
        return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    }
    const size_t open = text.find("/*");
    if (open != std::string::npos) {
        const size_t close = text.find("*/", open + 2);
        // An unclosed comment runs to the end of the text.
        const std::string_view comment =
            std::string_view{text}.substr(open + 2, close == std::string::npos ? std::string::npos
                                                                               : close - open - 2);
        size_t start = 0;
        // start may equal the size after a final newline; substr then gives an empty line.
        while (start <= comment.size()) {
            const size_t end = comment.find('\n', start);
            const std::string line = Trimmed(comment.substr(start, end == std::string_view::npos
                                                                      ? std::string_view::npos
                                                                      : end - start));
            if (!line.empty()) return FirstCharacters(line, 2 * kTitleCharacters);
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
    }
    return FirstCharacters(text, kTitleCharacters);
}
