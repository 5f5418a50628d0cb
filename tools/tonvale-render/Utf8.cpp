// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/tonvale-render/Utf8.h"

#include <cstdint>

namespace tonvale_render {

// Each pass reads a lead byte, gathers its continuation bytes six bits at a time and emits one
// character, or U+FFFD if the sequence is malformed. C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
std::wstring DecodeUtf8(std::string_view bytes) {
    constexpr wchar_t kReplacement = 0xFFFD;
    std::wstring out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<uint8_t>(bytes[i]);
        int extra = 0;
        uint32_t code = 0;
        uint32_t minimum = 0;
        if (lead < 0x80) {
            out.push_back(static_cast<wchar_t>(lead));
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, code = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, code = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, code = lead & 0x07, minimum = 0x10000;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        // Counts the bytes used, lead included. In E2 82 41 the 41 stops the loop at k = 2, so two
        // bytes become one U+FFFD and 41 is read afresh as "A".
        size_t k = 1;
        for (; k <= static_cast<size_t>(extra) && i + k < bytes.size(); ++k) {
            const auto next = static_cast<uint8_t>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) break;
            code = (code << 6) | (next & 0x3F);
        }
        // The minimum refuses overlong forms: C0 80 decodes to 0, below 0x80.
        if (k <= static_cast<size_t>(extra) || code < minimum || code > 0x10FFFF ||
            (code >= 0xD800 && code <= 0xDFFF)) {
            out.push_back(kReplacement);
            i += k;  // skip the lead and the continuation bytes seen
            continue;
        }
        out.push_back(static_cast<wchar_t>(code));
        i += k;
    }
    return out;
}

}  // namespace tonvale_render
