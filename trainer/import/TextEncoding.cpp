// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/import/TextEncoding.h"

#include <iconv.h>

#include <string>

namespace {

// Turns text of unknown encoding into UTF-8 by trying the strictest reading first. Bytes that
// already pass as UTF-8, empty text included, come back unchanged; next a GB18030 conversion must
// consume all its input. Latin-1 comes last because it gives every byte a character and so cannot
// fail.
bool IsUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        // C0 and C1 could only begin overlong forms of ASCII characters.
        if (n == 2 && c < 0xC2) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        i += n;
    }
    return true;
}

}  // namespace

std::string TextToUtf8(std::string_view bytes) {
    if (IsUtf8(bytes)) return std::string{bytes};
    iconv_t cd = iconv_open("UTF-8", "GB18030");
    if (cd != reinterpret_cast<iconv_t>(-1)) {
        std::string in{bytes};
        std::string out(in.size() * 4 + 4, '\0');
        char* inPtr = in.data();
        size_t inLeft = in.size();
        char* outPtr = out.data();
        size_t outLeft = out.size();
        const size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        iconv_close(cd);
        if (r != static_cast<size_t>(-1) && inLeft == 0) {
            out.resize(out.size() - outLeft);
            if (IsUtf8(out)) return out;
        }
    }
    std::string latin;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            latin += static_cast<char>(c);
        } else {
            // Latin-1 bytes are code points, so two UTF-8 bytes suffice: E9 becomes C3 A9.
            latin += static_cast<char>(0xC0 | (c >> 6));
            latin += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return latin;
}
