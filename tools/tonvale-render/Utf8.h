// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// UTF-8 text → wide characters, for reading a values file as the tone lab's
// edit box would hold it.
#include <string>
#include <string_view>

namespace tonvale_render {

// Malformed sequences become U+FFFD (which separates numbers like any other
// character that is not part of one).
std::wstring DecodeUtf8(std::string_view bytes);

}  // namespace tonvale_render
