// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The edit box knows one kind of line end, LF. A score text read from a file
// that was saved as CR CR LF keeps a CR before its line ends (and a file may
// hold a lone CR); the box shows each of them as an ordinary line end, and the
// text taken back from the box gets them again on the lines the user left as
// they were, so reading and saving again gives the same bytes.
#include <string>
#include <string_view>

// The text as the box shows it: every CR LF and every lone CR becomes LF.
std::string EditBoxForm(std::string_view text);

// The text taken from the box (LF line ends), with the line ends of `shown` (the text the box
// was last given) restored on the unchanged lines at its start and at its end.
std::string RestoreLineEnds(std::string_view fromBox, std::string_view shown);
