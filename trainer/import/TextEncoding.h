// SPDX-License-Identifier: GPL-3.0-or-later
// Names and lyrics in MIDI files come in whatever encoding their program used.
#pragma once

#include <string>
#include <string_view>

// The text as UTF-8: kept when it already is, else read as GB18030 (Chinese files), else as
// Latin-1.
std::string TextToUtf8(std::string_view bytes);
