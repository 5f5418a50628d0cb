// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A Chinese input method in full-width mode types "１，２｜do＝F" where the notation expects
// ASCII. The compiler itself reads bytes and leaves such characters as separators, which turns
// a sensible score into different music without a word. Callers that compile what a person
// typed read it through FoldFullWidth first and say which characters were read that way; the
// text as typed (edit box, saved file) stays untouched.
#include <string>
#include <string_view>
#include <vector>

struct FullWidthReading {
    std::string text;                 // the UTF-8 text with the full-width forms made ASCII
    std::vector<std::string> folded;  // each full-width character met (UTF-8), in first-seen order
};

// Reads the full-width digits ０-９ and the marks ＝ ｜ ＆ ， ． ＋ － as their ASCII forms,
// outside comments (/* ... */, which the compiler ignores). Every other byte stays as it is, so
// an ASCII text comes back unchanged.
FullWidthReading FoldFullWidth(std::string_view utf8);

// "已把全角字符“＝”“｜”按半角处理": the window's notice; empty when nothing was folded.
std::string FullWidthNotice(const std::vector<std::string>& folded);
