// SPDX-License-Identifier: GPL-3.0-or-later
// Tempo digits after "s=" are stored 20 character codes lower while a score is compiled, so
// that they belong to no number field. These helpers hide, recognise and restore them.
#pragma once

inline constexpr int HiddenTempoShift = 20;

// A digit or a space that may be hidden.
inline bool IsHideableTempoChar(char c) { return (c >= '0' && c <= '9') || c == ' '; }

inline char HideTempoChar(char c) { return static_cast<char>(c - HiddenTempoShift); }

inline bool IsHiddenDigit(char c) {
    return c >= '0' - HiddenTempoShift && c <= '9' - HiddenTempoShift;
}

inline bool IsHiddenTempoChar(char c) { return IsHiddenDigit(c) || c == ' ' - HiddenTempoShift; }

inline int HiddenDigitValue(char c) { return c + HiddenTempoShift - '0'; }

inline char RestoreHiddenTempoChar(char c) { return static_cast<char>(c + HiddenTempoShift); }
